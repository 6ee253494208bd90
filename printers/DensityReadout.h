#pragma once
// The read-outs of the Density Adjust dialog: the cursor over the curve
// area in steps of 0 to 255 and in percent, the 256-step display table of
// the shown curve, and the read-out of one input level with the place of
// its marker on the curve area.

#include <array>

class CDensityCurves;

struct DensityReadout {
    int input = 0;          // static 115, 0..255
    int output = 0;         // static 116, 0..255
    int inputPercent = 0;   // static 117
    int outputPercent = 0;  // static 119
};

// The cursor (px, py) over a drawing area of w x h pixels; a side of 0
// reads as 0.
DensityReadout CursorReadout(int px, int py, int w, int h);

// Output level per input level of the curve the control holds; the identity
// when no table can be built.
std::array<int, 256> DisplayTable(CDensityCurves& curves);

struct LevelReadout {
    DensityReadout values;
    int markerX = 0;  // the marker's centre on a w x h area
    int markerY = 0;
};

// The read-out of an input level (limited to 0..255) through the table.
LevelReadout ReadLevel(int level, const std::array<int, 256>& table, int w, int h);
