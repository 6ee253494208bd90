#pragma once
// What the layer view can draw besides the layers themselves: the colour
// statistics of an 8-bit layer by colour range, their legend, the "COLOR"
// label and colour-code chart pages. They draw into a 24-bit image, which
// the view shows or prints like any composed picture.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinTypes.h"

class CTiledImage;

namespace orv {

// One colour range of a layer: its palette values first..last, the colour of
// its middle value and its share of the image in percent.
struct ColorRangeStat {
    int first = 0;
    int last = 0;
    COLORREF colour = 0;  // 0x00BBGGRR
    double percent = 0.0;
};

// One record per range of the layer's colour-range block, in block order.
// Nothing without a layer, when no layer is shown or for a layer that is
// not 8-bit (only palette values can fall into ranges).
std::optional<std::vector<ColorRangeStat>> GetColorStatistics(const CTiledImage* active,
                                                              bool anyLayerShown);

// Draws the records in a grid of `columns` cells, each cellWidth wide and
// rowHeight high, from (left, top): a swatch a quarter of the cell wide in
// the range's colour, then the value ("%d" or "%d-%d") and the share
// ("%.3f") on one line and the colour ("R%d,G%d,B%d") on the next, in
// "Arial" of height 2 x rowHeight / 5 - 1. Returns false for a target that
// is not 24-bit or a grid without room.
bool DrawColorLegend(CTiledImage& target, int left, int top, int columns, int cellWidth,
                     int rowHeight, std::span<const ColorRangeStat> records);

enum class LabelBackground {
    Keep,   // only the black text pixels are set, as on an image
    White,  // the label's box is cleared to white first, as on a window
};

// "COLOR" in heavy "Times New Roman" of height 3 x height / 2 at (x, y),
// then after `spacing` pixels the text in regular weight at two thirds of
// that height, black. Returns the label's width in pixels, 0 when nothing
// could be drawn.
int DrawColorLabel(CTiledImage& target, int x, int y, int spacing, int height,
                   std::string_view text, LabelBackground background = LabelBackground::Keep);

// The code of chart cell (row, column): prefix, row, column, suffix.
std::string ColorCodeForCell(std::string_view prefix, int row, int column, std::string_view suffix);

// One block of 9 x 9 patches (rows and columns 1-9) in the area, each in the
// colour of its code and labelled with the code under it; a code that names
// no colour leaves its patch white with its label. False for a target that
// is not 24-bit or an area too small for 9 x 9 patches.
bool DrawColorCodeCard(CTiledImage& target, const RECT& area, std::string_view prefix,
                       std::string_view suffix);

// A page: the "COLOR" heading with the two prefixes, then their two blocks
// side by side over the rest of the target.
bool DrawColorCodePage(CTiledImage& target, std::string_view firstPrefix,
                       std::string_view secondPrefix, std::string_view suffix);

}  // namespace orv
