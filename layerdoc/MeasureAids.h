#pragma once
// Where the view's measuring aids go: ruler ticks and labels, grid lines, the
// hair cross and the ruler pointer marks, as client-pixel geometry. Computing
// them apart from painting keeps the arithmetic testable without a window.

#include <optional>
#include <string>
#include <vector>

namespace orv {

// Units of the rulers and the grid (the low 4 bits of the unit word); any
// other value counts image pixels.
enum class MeasureUnit { Pixels = 0, Millimetres = 1, Centimetres = 2, Inches = 3 };
MeasureUnit MeasureUnitFromWord(int unitWord);

struct ClientLine {
    int x0, y0, x1, y1;
    bool operator==(const ClientLine&) const = default;
};

struct ClientRect {
    int left, top, right, bottom;  // right and bottom exclusive
    bool IsEmpty() const { return right <= left || bottom <= top; }
};

// How client pixels map to units: u units per client pixel, and (X, Y) the
// units of the client's top-left corner, measured from the image's origin.
struct UnitScale {
    double pixelsPerClient;  // image pixels per client pixel
    double u;
    double X;
    double Y;
};

// The view maps client (0, 0) to image (x0, y0) and client (W, H) to image
// (x1, y1); cx0 and cx1 are x0 and x1 mapped back to the client. Nothing when
// the image spans no client pixel.
std::optional<UnitScale> ComputeUnitScale(double x0, double y0, double x1, double cx0, double cx1,
                                          int dpi, MeasureUnit unit);

// Rounding to the nearest integer, halves away from zero.
int NearestInt(double v);

// The first step of 1, 2, 5, 10, ... 5000000 greater than the span that 64
// client pixels cover, so labels stand at least 64 pixels apart.
double RulerMajorStep(double unitsPer64Pixels);

struct RulerLabel {
    int x, y;
    std::string text;
    bool vertical;  // the left ruler writes one character under the other
};

struct RulerDrawing {
    double majorStep = 0;
    int majorPixels = 0;
    int subdivisions = 0;
    std::vector<ClientLine> lines;  // ticks and the top ruler's bottom line
    std::vector<RulerLabel> labels;
};

// Whether the rulers need drawing for a repaint of `area` (the whole client
// when empty) of a W x H client with ruler band R.
bool RulersMeetArea(const ClientRect& area, int width, int height, int rulerWidth);

// The ticks and labels of both rulers; empty when the major step is under
// one pixel.
RulerDrawing LayoutRulers(const UnitScale& scale, int width, int height, int rulerWidth);

// The pointer marks in the two ruler bands (drawn inverted, so twice removes
// them); none while the grid is shown.
std::vector<ClientLine> RulerPointerMarks(int px, int py, int rulerWidth, bool gridShown);

enum class GridLineStyle { Solid, Dashed, Dotted };
GridLineStyle GridLineStyleFromSetting(int style);

struct GridDrawing {
    double stepUnits = 0;
    double stepPixels = 0;
    std::vector<ClientLine> lines;
};

// Grid lines on whole multiples of the spacing from the image's origin, at
// least 8 pixels apart; a spacing of 0 or less counts as 1.0.
GridDrawing LayoutGrid(const UnitScale& scale, double spacing, int width, int height,
                       const ClientRect& area);

// The hair cross through `point` (client coordinates) across `window`; none
// when the point lies outside the window.
std::vector<ClientLine> HairCrossLines(int x, int y, const ClientRect& window);

}  // namespace orv
