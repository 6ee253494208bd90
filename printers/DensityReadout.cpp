/*
 * Turns cursor positions and input levels into read-outs in steps of 0 to 255 and in percent.
 * DisplayTable has the curve's density table rebuilt and reduces it to 256 levels, and ReadLevel
 * looks a level up in such a table and places its marker. Pixel rows count downwards, so outputs
 * are measured from the bottom edge.
 */
#include "printers/DensityReadout.h"

#include <algorithm>
#include <cmath>

#include "printers/DensityCurves.h"

namespace {

// Nearest integer, halves upwards.
int RoundUp(double v) {
    return static_cast<int>(std::floor(v + 0.5));
}

// Nearest integer, halves away from zero, then limited to a percent.
int Percent(double v) {
    return std::clamp(static_cast<int>(std::lround(v)), 0, 100);
}

}  // namespace

DensityReadout CursorReadout(int px, int py, int w, int h) {
    DensityReadout r;
    if (w > 0) {
        r.input = RoundUp(px * 255.0 / w);
        r.inputPercent = Percent(px * 100.0 / w);
    }
    if (h > 0) {
        r.output = RoundUp((h - py) * 255.0 / h);
        r.outputPercent = Percent((h - py) * 100.0 / h);
    }
    return r;
}

std::array<int, 256> DisplayTable(CDensityCurves& curves) {
    std::array<int, 256> table{};
    // The result must be checked, because after a failure the curve object may still hold an older
    // table.
    const bool built = curves.BuildDensityTable() == 0;
    for (int level = 0; level < 256; ++level) {
        // Every tenth entry is taken, so level 255 reads entry 2550, the last one.
        const int v =
            built ? curves.DensityTable()[static_cast<std::size_t>(level * 10)] : level * 10;
        table[static_cast<std::size_t>(level)] = std::clamp(RoundUp(v / 10.0), 0, 255);
    }
    return table;
}

LevelReadout ReadLevel(int level, const std::array<int, 256>& table, int w, int h) {
    LevelReadout r;
    level = std::clamp(level, 0, 255);
    const int output = table[static_cast<std::size_t>(level)];
    r.values.input = level;
    r.values.output = output;
    r.values.inputPercent = Percent(level * 100.0 / 255);
    r.values.outputPercent = Percent(output * 100.0 / 255);
    r.markerX = static_cast<int>(std::lround(level * static_cast<double>(w) / 255));
    // Output 255 puts the marker at the top, row 0, and output 0 at row h.
    r.markerY = static_cast<int>(std::lround((255 - output) * static_cast<double>(h) / 255));
    return r;
}
