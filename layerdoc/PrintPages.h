#pragma once
// Where a picture goes on paper at its physical size: its resolution gives
// its size in inches, and a picture larger than the printable area runs over
// as many pages as it needs, left to right, then down.

#include <vector>

#include "layerdoc/MeasureAids.h"

namespace orv {

struct PrintPage {
    int column = 0;
    int row = 0;
    // The picture's pixels the page shows (right and bottom exclusive).
    ClientRect source{};
    // Where those pixels go, in printer dots from the printable area's
    // top-left corner; they may reach past `clip`, which is what the page shows.
    ClientRect device{};
    ClientRect clip{};
};

// The pages of a width x height picture at dpi on a printer of `resolution`
// dots per inch with a printable area of pageWidth x pageHeight dots. Empty
// when a size or resolution is not positive or the picture would take more
// than kMaxPrintPages pages.
constexpr long long kMaxPrintPages = 10000;
std::vector<PrintPage> PlanPrintPages(int width, int height, double dpi, int resolution,
                                      int pageWidth, int pageHeight);

}  // namespace orv
