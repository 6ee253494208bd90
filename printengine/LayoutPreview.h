#pragma once
// The small picture of a whole print layout that a RIP file carries: every
// placed image and the check bar composed into a white 24-bit page of a given
// width, made smaller when the page would exceed the preview memory budget.

#include <memory>

class CLayoutReadView;
class CTiledImage;

namespace orv {

// Rows and width of the page for a layout extent (cm) and a width in pixels,
// and the pixels per inch used; the budget in megabytes.
struct PreviewSize {
    int width = 0;
    int rows = 0;
    double scale = 0;  // pixels per inch
};
PreviewSize PreviewPageSize(double extentWidthCm, double extentHeightCm, int width,
                            double budgetMB);

// The page, or null when the layout has no block. The budget is the layout's
// preview memory in megabytes (2, or 10 with high-resolution views).
std::unique_ptr<CTiledImage> RenderLayoutPage(const CLayoutReadView& layout, int width,
                                              double budgetMB);

}  // namespace orv
