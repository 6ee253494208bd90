/*
 * Cuts a picture, scaled to its physical size in printer dots, into a grid of page-sized cells,
 * and works out for each cell which source pixels it needs and where they land. Cells are built
 * row by row. Adjoining pages may both hold a pixel that straddles their border, and each page's
 * clip trims the excess.
 */
#include "layerdoc/PrintPages.h"

#include <algorithm>
#include <cmath>

namespace orv {

std::vector<PrintPage> PlanPrintPages(int width, int height, double dpi, int resolution,
                                      int pageWidth, int pageHeight) {
    std::vector<PrintPage> pages;
    // Written as !(dpi > 0) so that NaN fails too; an infinite dpi would make scale 0 and the
    // divisions by it below meaningless.
    if (width <= 0 || height <= 0 || !(dpi > 0) || !std::isfinite(dpi) || resolution <= 0 ||
        pageWidth <= 0 || pageHeight <= 0) {
        return pages;
    }
    const double scale = resolution / dpi;  // printer dots per picture pixel
    const double dotsWide = std::ceil(width * scale);
    const double dotsHigh = std::ceil(height * scale);
    const double columns = std::ceil(dotsWide / pageWidth);
    const double rows = std::ceil(dotsHigh / pageHeight);
    // Compared as doubles before the casts to int below, so a huge grid is refused instead of
    // overflowing.
    if (!(columns * rows <= static_cast<double>(kMaxPrintPages))) {
        return pages;
    }
    // Both neighbours of a border round a shared pixel edge through this one function, so it falls
    // on the same dot of the paper.
    const auto toDots = [&](int pixel) { return static_cast<int>(std::lround(pixel * scale)); };
    for (int r = 0; r < static_cast<int>(rows); ++r) {
        for (int c = 0; c < static_cast<int>(columns); ++c) {
            const double x0 = static_cast<double>(c) * pageWidth;
            const double y0 = static_cast<double>(r) * pageHeight;
            const double x1 = std::min(x0 + pageWidth, dotsWide);
            const double y1 = std::min(y0 + pageHeight, dotsHigh);
            PrintPage p;
            p.column = c;
            p.row = r;
            // Whole pixels that touch the page, so no seam opens between pages.
            p.source.left = std::clamp(static_cast<int>(std::floor(x0 / scale)), 0, width - 1);
            p.source.top = std::clamp(static_cast<int>(std::floor(y0 / scale)), 0, height - 1);
            p.source.right =
                std::clamp(static_cast<int>(std::ceil(x1 / scale)), p.source.left + 1, width);
            p.source.bottom =
                std::clamp(static_cast<int>(std::ceil(y1 / scale)), p.source.top + 1, height);
            const int ox = static_cast<int>(x0);
            const int oy = static_cast<int>(y0);
            p.device = {toDots(p.source.left) - ox, toDots(p.source.top) - oy,
                        toDots(p.source.right) - ox, toDots(p.source.bottom) - oy};
            p.clip = {0, 0, static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
            pages.push_back(p);
        }
    }
    return pages;
}

}  // namespace orv
