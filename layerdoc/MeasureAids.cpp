/*
 * Turns the view's scale and client size into lines and labels in client pixels. ComputeUnitScale
 * comes first, and its result feeds both the ruler and the grid layout. These two start at the
 * multiple of their step at or before the client's corner and step across from there, so the marks
 * stay tied to the image's origin while the view scrolls. The pointer marks and the hair cross
 * need only pixel positions. No state is kept between calls.
 */
#include "layerdoc/MeasureAids.h"

#include <cmath>

#include "platform/CLocale.h"

namespace orv {
namespace {

// Denser grid lines would cover the picture rather than measure it.
constexpr double kMinGridPixels = 8.0;

// Units per inch; 0 marks image pixels, which need no resolution, and ComputeUnitScale branches on
// it.
double UnitFactor(MeasureUnit unit) {
    switch (unit) {
        case MeasureUnit::Millimetres:
            return 25.4;
        case MeasureUnit::Centimetres:
            return 2.54;
        case MeasureUnit::Inches:
            return 1.0;
        case MeasureUnit::Pixels:
            break;
    }
    return 0.0;
}

// One ruler along an axis: `origin` is the unit coordinate of the client's
// first pixel, `length` the client extent; `line` takes a position along the
// axis and the two band coordinates across it, `label` a position and value.
template <typename MakeLine, typename MakeLabel>
void LayoutOneRuler(double origin, int length, double u, double step, int subdivisions,
                    int rulerWidth, MakeLine&& line, MakeLabel&& label) {
    // floor also rounds down for negative origins, so the first tick is never after the client's
    // start. Origin 130, step 100, u 1 and length 300 give first 100, firstPixel -30 and count 5:
    // ticks at -30, 70, 170, 270 and 370, labelled 100 to 500.
    const double first = std::floor(origin / step) * step;
    const int firstPixel = NearestInt((first - origin) / u);
    // The extra 2 make up for the truncation and for a first tick that lies before the client;
    // ticks may therefore fall outside it at both ends.
    const int count = static_cast<int>(length * u / step + 2);
    for (int i = 0; i < count; ++i) {
        // Each position is computed from i rather than added to the last one, so rounding errors
        // do not build up.
        const int at = NearestInt(i * step / u + firstPixel);
        line(at, rulerWidth - 1, 0);
        // Values before the image's origin are labelled without their minus sign.
        label(at, std::fabs(first + i * step));
        // With j = 0 the short tick falls on the major one.
        for (int j = 0; j < subdivisions; ++j) {
            const int minor = NearestInt((j * step / subdivisions + i * step) / u + firstPixel);
            line(minor, rulerWidth - 1, rulerWidth - 6);
        }
        // Only ten subdivisions have a tick in the middle (j = 5), which is drawn again here with
        // its own length.
        if (subdivisions == 10) {
            const int half = NearestInt((step / 2 + i * step) / u + firstPixel);
            line(half, rulerWidth - 1, 5);
        }
    }
}

}  // namespace

MeasureUnit MeasureUnitFromWord(int unitWord) {
    // Higher bits are masked off, so 0x12 still means centimetres.
    switch (unitWord & 0x0F) {
        case 1:
            return MeasureUnit::Millimetres;
        case 2:
            return MeasureUnit::Centimetres;
        case 3:
            return MeasureUnit::Inches;
        default:
            return MeasureUnit::Pixels;
    }
}

int NearestInt(double v) {
    return static_cast<int>(std::lround(v));
}

std::optional<UnitScale> ComputeUnitScale(double x0, double y0, double x1, double cx0, double cx1,
                                          int dpi, MeasureUnit unit) {
    // Guards the division below.
    if (cx1 == cx0)
        return std::nullopt;
    // A layer without a resolution is measured as 300 dpi, never divided by 0.
    const double resolution = dpi > 0 ? dpi : 300.0;
    UnitScale s{};
    s.pixelsPerClient = (x1 - x0) / (cx1 - cx0);
    const double f = UnitFactor(unit);
    if (f == 0.0) {
        s.u = s.pixelsPerClient;
        s.X = x0;
        s.Y = y0;
    } else {
        // 600 image pixels over 300 client pixels give 2 per client pixel; at 300 dpi in
        // millimetres u is 2 / 300 * 25.4, about 0.169. This u comes from the horizontal extent
        // and serves both axes.
        s.u = s.pixelsPerClient / resolution * f;
        s.X = x0 / resolution * f;
        s.Y = y0 / resolution * f;
    }
    return s;
}

double RulerMajorStep(double unitsPer64Pixels) {
    static constexpr double kSteps[] = {1,     2,      5,      10,     20,      50,     100,
                                        200,   500,    1000,   2000,   5000,    10000,  20000,
                                        50000, 100000, 200000, 500000, 1000000, 2000000};
    for (double step : kSteps) {
        // Strictly greater: a span of exactly 50 gives 100. All steps are whole numbers, so labels
        // without decimals are exact.
        if (step > unitsPer64Pixels)
            return step;
    }
    return 5000000;
}

// Bounds are half-open: with a band of 20, an area starting at row 20 does not meet the top ruler.
bool RulersMeetArea(const ClientRect& area, int width, int height, int rulerWidth) {
    const ClientRect a = area.IsEmpty() ? ClientRect{0, 0, width, height} : area;
    const bool meetsTop = a.top < rulerWidth && a.bottom > 0 && a.left < width && a.right > 0;
    const bool meetsLeft = a.left < rulerWidth && a.right > 0 && a.top < height && a.bottom > 0;
    return meetsTop || meetsLeft;
}

RulerDrawing LayoutRulers(const UnitScale& scale, int width, int height, int rulerWidth) {
    RulerDrawing d;
    const double u = scale.u;
    // Written as a negation so that NaN is refused too.
    if (!(u > 0) || !std::isfinite(u))
        return d;
    d.majorStep = RulerMajorStep(64 * u);
    d.majorPixels = static_cast<int>(d.majorStep / u);
    if (d.majorPixels == 0)
        return d;
    // Picks the finest division whose ticks stay at least 5 pixels apart, else 2. With u 0.17 the
    // step is 20 and majorPixels 117, so ten parts of 11 pixels.
    d.subdivisions = d.majorPixels / 10 >= 5 ? 10 : d.majorPixels / 5 >= 5 ? 5 : 2;

    d.lines.push_back({0, rulerWidth - 1, width, rulerWidth - 1});
    LayoutOneRuler(
        scale.X, width, u, d.majorStep, d.subdivisions, rulerWidth,
        [&](int x, int from, int to) {
            d.lines.push_back({x, from, x, to});
        },
        [&](int x, double value) {
            d.labels.push_back({x + 1, 1, FormatC("%0.0f", value), false});
        });
    // The same layout with the axes swapped: the position along the ruler is now y.
    LayoutOneRuler(
        scale.Y, height, u, d.majorStep, d.subdivisions, rulerWidth,
        [&](int y, int from, int to) {
            d.lines.push_back({from, y, to, y});
        },
        [&](int y, double value) {
            d.labels.push_back({1, y + 2, FormatC("%0.0f", value), true});
        });
    return d;
}

// Erasing by a second drawing needs the same position and width as the first, so that the lines
// match.
std::vector<ClientLine> RulerPointerMarks(int px, int py, int rulerWidth, bool gridShown) {
    if (gridShown)
        return {};
    return {{px, 0, px, rulerWidth - 1}, {0, py, rulerWidth - 1, py}};
}

GridLineStyle GridLineStyleFromSetting(int style) {
    return style == 1   ? GridLineStyle::Dashed
           : style == 2 ? GridLineStyle::Dotted
                        : GridLineStyle::Solid;
}

GridDrawing LayoutGrid(const UnitScale& scale, double spacing, int width, int height,
                       const ClientRect& area) {
    GridDrawing g;
    const double u = scale.u;
    if (scale.pixelsPerClient < 0.000001 || !(u > 0) || !std::isfinite(u))
        return g;
    // A spacing of 0 or less could never be doubled up to the minimum.
    if (!(spacing > 0) || !std::isfinite(spacing))
        spacing = 1.0;
    double pixels = spacing / u;
    // Doubling keeps every line on a multiple of the spacing: spacing 1 at u 0.5 is 2 pixels,
    // doubled to 8, so stepUnits becomes 4.
    while (pixels < kMinGridPixels)
        pixels *= 2;
    g.stepPixels = pixels;
    g.stepUnits = pixels * u;

    // The area limits only the length of the lines; their positions still run over the whole
    // client.
    const ClientRect a = area.IsEmpty() ? ClientRect{0, 0, width, height} : area;
    const double G = g.stepUnits;
    {
        const double first = std::floor(scale.X / G) * G;
        const int firstPixel = NearestInt((first - scale.X) / u);
        const int count = static_cast<int>(width * u / G + 2);
        for (int i = 0; i < count; ++i) {
            const int x = NearestInt(i * G / u + firstPixel);
            // The ends reach slightly beyond the area on both sides.
            g.lines.push_back({x, a.top - 1, x, a.bottom + 2});
        }
    }
    {
        const double first = std::floor(scale.Y / G) * G;
        const int firstPixel = NearestInt((first - scale.Y) / u);
        const int count = static_cast<int>(height * u / G + 2);
        for (int i = 0; i < count; ++i) {
            const int y = NearestInt(i * G / u + firstPixel);
            g.lines.push_back({a.left - 1, y, a.right + 2, y});
        }
    }
    return g;
}

std::vector<ClientLine> HairCrossLines(int x, int y, const ClientRect& window) {
    if (x < window.left || x >= window.right || y < window.top || y >= window.bottom)
        return {};
    // right and bottom are exclusive, so the lines end one pixel before them.
    return {{window.left, y, window.right - 1, y}, {x, window.top, x, window.bottom - 1}};
}

}  // namespace orv
