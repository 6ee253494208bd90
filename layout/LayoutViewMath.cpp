/*
 * Does the arithmetic for a zoomable, scrollable view of a print layout: coordinate conversion,
 * scrolling, rulers, check bar placement, zoom steps, block drawing and status texts. Block
 * positions are in centimetres; CmToLayout turns them into layout pixels, and LayoutToClient then
 * applies scroll, zoom and origin to reach client pixels. A positive zoom is client pixels per
 * layout pixel, while a negative one is layout pixels per client pixel, so -4 shows a quarter
 * size. No state is kept between calls: scroll positions and fractions come in as arguments and go
 * back in the result, FitCheckBarWord writes to the model, and HoverTick updates the caller's
 * state.
 */
#include "layout/LayoutViewMath.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <optional>

#include "imageio/formats/ImageFormat.h"
#include "imageio/formats/TiffReader.h"
#include "layout/LayoutModel.h"
#include "platform/CLocale.h"

namespace LayoutViewMath {

namespace {

// Saturates at the int limits, because casting a double that does not fit is undefined. The range
// test is negated so that NaN also takes this branch, where it ends as the smallest int.
int Trunc(double value) {
    if (!(value > -2147483648.0 && value < 2147483647.0)) {
        return value > 0 ? 2147483647 : -2147483647 - 1;
    }
    return static_cast<int>(value);
}

// Boxes that do not overlap give a zero or negative width or height here, so the result has to be
// tested with Empty() before use, as PlanBlockDraw does.
PixelBox Intersect(const PixelBox& a, const PixelBox& b) {
    const int left = std::max(a.x, b.x);
    const int top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width);
    const int bottom = std::min(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

// The client shift of a move from old to new along an axis, with the carried
// fraction: whole pixels move, the rest is kept.
void ApplyShift(double zoom, int oldPosition, int newPosition, double fraction,
                ScrollOutcome& out) {
    // Scrolling forward gives a negative shift. At zoom -4, going from 10 to 13 is -0.75 client
    // pixels: nothing moves and -0.75 is kept. The next three layout pixels bring the total to
    // -1.5, so the shift is -1 and -0.5 is carried. Without the carry, small steps at a reduced
    // zoom would never move the picture.
    double shift = 0;
    if (zoom < 0) {
        shift = oldPosition / -zoom - newPosition / -zoom;
    } else {
        shift = (oldPosition - newPosition) * zoom;
    }
    const double total = shift + fraction;
    out.shift = Trunc(total);
    out.fraction = total - out.shift;
}

}  // namespace

// ---- Geometry -------------------------------------------------------------------------

double LeftOrigin(const ViewGeometry& g) {
    // A reduced surface narrower than the client area is centred, but never placed left of
    // originX. With a client width of 1000, a surface of 2400 and zoom -4, the surface takes 600
    // pixels and starts at 200.
    if (g.zoom < 0) {
        return std::max<double>(g.originX, (g.clientWidth - g.surfaceWidth / -g.zoom) / 2);
    }
    return g.originX;
}

double LayoutSpanToClient(double zoom, double layoutPixels) {
    return zoom < 0 ? layoutPixels / -zoom : layoutPixels * zoom;
}

// Inverse of LayoutSpanToClient. A zoom of 0 would divide by zero, so callers have to rule it out
// first.
double ClientSpanToLayout(double zoom, double clientPixels) {
    return zoom < 0 ? clientPixels * -zoom : clientPixels / zoom;
}

double CmToLayout(double cm, int dpi) {
    return cm * dpi / 2.54;
}

// Returns -1 without touching x and y when there is no surface or zoom, 1 for a point on the
// layout and 0 for one outside it. With 0 the coordinates are still written, and the ruler and
// centring code rely on such outside values.
int ClientToLayout(const ViewGeometry& g, double clientX, double clientY, double& x, double& y) {
    if (g.surfaceWidth <= 0 || g.zoom == 0) {
        return -1;
    }
    // The fraction is the part of earlier scrolling not yet moved on screen. Adding it here, and
    // subtracting it in LayoutToClient, keeps coordinates in step with where the pixels really are
    // after whole-pixel shifts.
    x = g.scrollX + ClientSpanToLayout(g.zoom, clientX + g.fractionX - LeftOrigin(g));
    y = g.scrollY + ClientSpanToLayout(g.zoom, clientY + g.fractionY - g.originY);
    return x >= 0 && x < g.surfaceWidth && y >= 0 && y < g.layoutLength ? 1 : 0;
}

void LayoutToClient(const ViewGeometry& g, double x, double y, double& clientX, double& clientY) {
    clientX = LeftOrigin(g) + LayoutSpanToClient(g.zoom, x - g.scrollX) - g.fractionX;
    clientY = g.originY + LayoutSpanToClient(g.zoom, y - g.scrollY) - g.fractionY;
}

// ---- Scrolling --------------------------------------------------------------------------

ScrollRange ComputeScrollRange(double zoom, int clientExtent, int extent) {
    ScrollRange r;
    r.page = std::min(Trunc(ClientSpanToLayout(zoom, clientExtent)), extent);
    // Chosen so that maximum - page + 1 equals extent - 1, the last position Scroll accepts. A
    // page of 200 and an extent of 1000 give 1198, and 1198 - 200 + 1 is 999.
    r.maximum = r.page + extent - 2;
    return r;
}

int LineStep(double zoom) {
    // At a reduced zoom one line is about one client pixel: -4 steps by 4 layout pixels. When
    // enlarged, one layout pixel already covers at least that much for zooms from 1 up.
    return zoom > 0 ? 1 : std::max(1, Trunc(-zoom));
}

int PageStep(double zoom, int clientExtent, int extent) {
    // A page is three quarters of the visible span, or a quarter of the extent once the view shows
    // a third or more of it. With 800 layout pixels visible, an extent of 3000 gives 600 and an
    // extent of 2000 gives 500.
    const int m = Trunc(ClientSpanToLayout(zoom, clientExtent));
    const int step = m < extent / 3 ? Trunc(0.75 * m) : extent / 4;
    return std::max(1, step);
}

ScrollOutcome Scroll(double zoom, int extent, int position, int clientExtent, double fraction,
                     ScrollCode code, int thumb, bool vertical) {
    ScrollOutcome out;
    out.position = position;
    out.fraction = fraction;
    // An empty extent would make last equal to -1, and std::clamp must not be called with an upper
    // bound below the lower one.
    if (extent <= 0) {
        return out;
    }
    const int last = extent - 1;
    int q = position;
    switch (code) {
        case ScrollCode::LineBack:
            q = std::max(position - LineStep(zoom), 0);
            break;
        case ScrollCode::LineForward:
            q = std::min(position + LineStep(zoom), last);
            break;
        case ScrollCode::PageBack:
            q = std::max(position - PageStep(zoom, clientExtent, extent), 0);
            break;
        case ScrollCode::PageForward:
            q = std::min(position + PageStep(zoom, clientExtent, extent), last);
            break;
        case ScrollCode::Start:
            q = 0;
            break;
        case ScrollCode::End:
            q = last;
            break;
        case ScrollCode::ThumbTrack:
        case ScrollCode::ThumbPosition: {
            int t = thumb;
            if (t < 0) {
                // A vertical position past 32767 arrives as a negative 16-bit number.
                t = vertical ? t + 65536 : 0;
            }
            q = std::clamp(t, 0, last);
            break;
        }
        case ScrollCode::EndScroll:
            return out;
    }
    // At either end the clamped target equals the old position, so the carried fraction goes back
    // unchanged and no move is reported.
    if (q == position) {
        return out;
    }
    out.moved = true;
    out.position = q;
    ApplyShift(zoom, position, q, fraction, out);
    // A shift of at least the client extent leaves none of the old picture in view, so there is
    // nothing left to move.
    out.whole = std::abs(out.shift) >= clientExtent;
    return out;
}

ScrollOutcome AutoScrollVertical(double zoom, int position, int length, int clientHeight,
                                 double fraction, bool up) {
    ScrollOutcome out;
    out.position = position;
    out.fraction = fraction;
    const double visible = ClientSpanToLayout(zoom, clientHeight);
    // Same rule as PageStep, but kept in doubles until the division by 8, so one tick moves an
    // eighth of a page. With 800 visible of 3000 the step is 600 / 8 = 75.
    const double stride = visible < length / 3.0 ? 0.75 * visible : length / 4.0;
    const int step = std::max(1, Trunc(stride / 8));
    const int q = up ? std::max(position - step, 0) : std::min(position + step, length - 1);
    // With a length of 0 the forward bound is -1, so this test must come before q is stored as the
    // position.
    if (q == position || length <= 0) {
        return out;
    }
    out.moved = true;
    out.position = q;
    ApplyShift(zoom, position, q, fraction, out);
    out.whole = std::abs(out.shift) >= clientHeight;
    return out;
}

// ---- Rulers ---------------------------------------------------------------------------------

namespace {

// The unit factor from layout pixels: units per layout pixel.
double UnitsPerLayoutPixel(int dpi, int unit) {
    // Unit 0 is layout pixels, 1 millimetres, 3 inches, and any other value centimetres.
    // UnitValueToCm, UnitName and CursorPositionText use the same numbering and must change
    // together with this switch.
    switch (unit) {
        case 0:
            return 1.0;
        case 1:
            return 25.4 / dpi;
        case 3:
            return 1.0 / dpi;
        default:
            return 2.54 / dpi;
    }
}

double UnitValueToCm(double value, int dpi, int unit) {
    switch (unit) {
        case 0:
            return value * 2.54 / dpi;
        case 1:
            return value / 10;
        case 3:
            return value * 2.54;
        default:
            return value;
    }
}

const char* UnitName(int unit) {
    switch (unit) {
        case 0:
            return "";
        case 1:
            return "Millimeter";
        case 3:
            return "Inch";
        default:
            return "Centimeter";
    }
}

}  // namespace

// One client pixel is first turned into layout pixels, then into units. At zoom -4, 300 dpi and
// centimetres this is 4 * 2.54 / 300, about 0.034 cm.
double RulerUnitsPerPixel(double zoom, int dpi, int unit) {
    return ClientSpanToLayout(zoom, 1.0) * UnitsPerLayoutPixel(dpi, unit);
}

RulerSteps ComputeRulerSteps(double unitsPerPixel) {
    static constexpr std::array<double, 21> kSteps = {
        1,    2,     5,     10,    20,     50,     100,    200,     500,     1000,   2000,
        5000, 10000, 20000, 50000, 100000, 200000, 500000, 1000000, 2000000, 5000000};
    RulerSteps s;
    // The largest step stays in force when no table entry is wide enough.
    s.step = kSteps.back();
    for (double v : kSteps) {
        // Takes the first step wider than 64 client pixels, which keeps the labels apart. At 0.034
        // units per pixel the limit is about 2.17, so the step is 5. The table must stay in
        // ascending order for this to find the smallest one.
        if (v > 64 * unitsPerPixel) {
            s.step = v;
            break;
        }
    }
    // Integer division decides the subdivision: table steps up to 20 are split into 2 parts and
    // those from 50 up into 10. For 20, 20 / 10 is 2 and 20 / 5 is 4, both below 5, so it ends at
    // 2.
    const long long step = static_cast<long long>(s.step);
    s.minor = 10;
    if (step / 10 < 5) {
        s.minor = 5;
        if (step / 5 < 5) {
            s.minor = 2;
        }
    }
    return s;
}

RulerDrawing LayoutRuler(const ViewGeometry& g, int dpi, int unit, int rulerSize,
                         double mediaWidthCm, bool horizontal) {
    RulerDrawing d;
    // Both values are divided by further down, so without them the drawing is returned empty.
    if (dpi <= 0 || g.zoom == 0) {
        return d;
    }
    const double perLayout = UnitsPerLayoutPixel(dpi, unit);
    const RulerSteps steps = ComputeRulerSteps(RulerUnitsPerPixel(g.zoom, dpi, unit));
    const int extent = horizontal ? g.clientWidth : g.clientHeight;
    const int t = rulerSize - 6;
    // The client position of a ruler value.
    auto at = [&](double value) {
        double cx = 0, cy = 0;
        const double layout = value / perLayout;
        // The same value is passed for both axes and only the ruler's own axis is read from the
        // result.
        LayoutToClient(g, layout, layout, cx, cy);
        return RoundHalfAway(horizontal ? cx : cy);
    };
    auto line = [&](int p, int from, int to) {
        d.lines.push_back(horizontal ? ClientLine{p, from, p, to} : ClientLine{from, p, to, p});
    };
    // The base line along the whole ruler.
    d.lines.push_back(horizontal ? ClientLine{0, t + 5, extent, t + 5}
                                 : ClientLine{t + 5, 0, t + 5, extent});
    double x0 = 0, y0 = 0;
    ClientToLayout(g, 0, 0, x0, y0);
    const double first = (horizontal ? x0 : y0) * perLayout;
    // Starts at the labelled step at or before the client edge, since the small ticks of an
    // interval that begins off screen may still be visible. The loop has no condition of its own
    // and ends at the far client edge or, on the horizontal ruler, at the media width.
    for (long long k = static_cast<long long>(std::floor(first / steps.step));; ++k) {
        const double value = k * steps.step;
        const int p = at(value);
        if (p > extent) {
            break;
        }
        // Nothing before the start of the layout.
        if (value < 0) {
            continue;
        }
        if (p >= 0) {
            line(p, t + 5, 0);
            RulerLabel label;
            label.text = orv::FormatC("%0.0f", value);
            label.vertical = !horizontal;
            label.x = horizontal ? p + 1 : 1;
            label.y = horizontal ? 1 : p + 2;
            d.labels.push_back(std::move(label));
        }
        // The first step at or past the media width closes the horizontal ruler. Its own tick and
        // label are already drawn, and the unit name goes just after them, so no small ticks
        // follow.
        if (horizontal && UnitValueToCm(value, dpi, unit) >= mediaWidthCm) {
            d.unitName = UnitName(unit);
            d.unitNameX = p + 22;
            break;
        }
        for (int j = 1; j < steps.minor; ++j) {
            const int q = at(value + j * steps.step / steps.minor);
            // Skips rather than stops, because in an interval that starts before the client edge
            // the later ticks can still be visible.
            if (q < 0 || q > extent) {
                continue;
            }
            line(q, t + 5, t);
            // With ten parts, the middle tick is drawn again further towards the outer edge, so
            // its length lies between a small tick and a labelled one.
            if (steps.minor == 10 && j == 5) {
                line(q, t + 5, 5);
            }
        }
    }
    return d;
}

std::vector<ClientLine> RulerCursorMarks(int x, int y, int rulerSize, bool gridShown) {
    if (gridShown) {
        return {};
    }
    return {{x, 0, x, rulerSize - 1}, {0, y, rulerSize - 1, y}};
}

// ---- Check bar ------------------------------------------------------------------------------

CheckBarFit FitCheckBar(const CLayoutModel& model) {
    CheckBarFit f;
    auto& marks = model.Marks().Settings();
    f.position = marks.m_checkBar.nPosition;
    // Block and media positions are in centimetres, so the distance is divided by 10 to match
    // them.
    const double d = marks.m_dTestBarDis / 10;
    const double region = 0.6 * marks.m_dTestBarWidth;
    bool any = false;
    double minX = 0, maxRight = 0;
    for (const auto& b : model.m_pBlocks) {
        const double right = b->m_dX + b->m_dWidth;
        const double bottom = b->m_dY + b->m_dHeight;
        if (!any) {
            minX = b->m_dX;
            maxRight = right;
            f.top = b->m_dY;
            f.bottom = bottom;
            any = true;
            continue;
        }
        minX = std::min(minX, b->m_dX);
        maxRight = std::max(maxRight, right);
        f.top = std::min(f.top, b->m_dY);
        f.bottom = std::max(f.bottom, bottom);
    }
    const int wanted = marks.m_nTestBarPos;
    // Bit 1 of the position stands for the left bar and bit 2 for the right; the wanted value 3
    // asks for both. The bit of a side that is not wanted keeps the value it had in the settings.
    if (wanted == 1 || wanted == 3) {
        double r = model.Media().m_dMediaLeftMargin - d;
        double l = r - region;
        // A bar that would start before the media edge is pushed to 0, and r moves with it so that
        // the overlap test below uses the real right edge.
        if (l < 0) {
            l = 0;
            r = region;
        }
        // A block reaching into the bar's region switches that side off. With a margin of 2,
        // distance 0.5 and region 1, the bar takes 0.5 to 1.5, so a block starting at 1.5 already
        // removes it.
        if (any && minX <= r) {
            f.position &= ~1;
        } else {
            f.position |= 1;
            f.left = any;
            // With enough room the bar moves up to the blocks: if they start at 5 in the example
            // above, it takes 3.5 to 4.5.
            if (any && minX - d >= r) {
                l = minX - d - region;
            }
            f.leftX = l;
        }
    }
    if (wanted == 2 || wanted == 3) {
        auto& media = model.Media();
        double l = media.m_dMediaWidth - media.m_dMediaRightMargin + d;
        if (l + region > media.m_dMediaWidth) {
            l = media.m_dMediaWidth - region;
        }
        // Mirror image of the left side: blocks reaching the region drop the bar, and otherwise it
        // moves in to the distance d after the rightmost block when that lies further left.
        if (any && maxRight >= l) {
            f.position &= ~2;
        } else {
            f.position |= 2;
            f.right = any;
            f.rightX = any && maxRight + d <= l ? maxRight + d : l;
        }
    }
    return f;
}

// Stores the fitted bits in the settings, where the next FitCheckBar call picks them up as its
// starting value.
CheckBarFit FitCheckBarWord(CLayoutModel& model) {
    const CheckBarFit f = FitCheckBar(model);
    model.Marks().Settings().m_checkBar.nPosition = f.position;
    return f;
}

// ---- Zoom -----------------------------------------------------------------------------------

double ClampZoom(double zoom) {
    // std::clamp would pass NaN through, since both of its comparisons fail.
    if (std::isnan(zoom)) {
        return 1.0;
    }
    return std::clamp(zoom, kMinZoom, kMaxZoom);
}

// Walks the steps -16, -8, -4, -2, 1, 1.25, 1.5, 2, 4, 8, 16. A value between two steps goes to
// the next larger one, and a value on a step moves on: 1.5 gives 2 and -8 gives -4.
double ZoomIn(double a) {
    if (a > 0) {
        for (double step : {1.25, 1.5, 2.0, 4.0, 8.0}) {
            if (a < step) {
                return step;
            }
        }
        return 16;
    }
    if (a >= -2) {
        return 1;
    }
    if (a >= -4) {
        return -2;
    }
    if (a >= -8) {
        return -4;
    }
    return -8;
}

// Goes down the same steps as ZoomIn, so 3 gives 2 and 2 gives 1.5. From 1 it goes straight to -2,
// because -1 would be the same scale as 1. The last step, -16, repeats itself.
double ZoomOut(double a) {
    if (a > 1) {
        if (a <= 1.25) {
            return 1;
        }
        if (a <= 1.5) {
            return 1.25;
        }
        if (a <= 2) {
            return 1.5;
        }
        if (a <= 4) {
            return 2;
        }
        if (a <= 8) {
            return 4;
        }
        return 8;
    }
    if (a > -2) {
        return -2;
    }
    if (a > -4) {
        return -4;
    }
    if (a > -8) {
        return -8;
    }
    return -16;
}

// The fraction is in client pixels, so it goes through layout pixels to keep its meaning when the
// zoom changes. From 2 to -4, 0.5 becomes 0.25 layout pixels and then 0.0625 client pixels.
double RescaleFraction(double fraction, double from, double to) {
    double f = from > 0 ? fraction / from : fraction * -from;
    return to > 0 ? f * to : f / -to;
}

std::string ZoomComboText(double zoom) {
    // Shows only the decimals needed: -4 gives 25%, -8 gives 12.5% and -3 gives 33.33%, each
    // padded on the left. A fraction that rounds to 100 hundredths is printed as a whole number,
    // so 99.996 reads 100%.
    const double p = zoom >= 0 ? zoom * 100 : (-1 / zoom) * 100;
    const double f = p - std::floor(p);
    const long hundredths = std::lround(f * 100);
    if (hundredths == 0 || hundredths >= 100) {
        return orv::FormatC("%5.0f%%", p);
    }
    if (hundredths % 10 != 0) {
        return orv::FormatC("%6.2f%%", p);
    }
    return orv::FormatC("%5.1f%%", p);
}

// Reads a leading number and ignores what follows, so "50%" gives 50. An exponent is not taken in:
// "1e3" gives 1. Text without a digit gives no value.
std::optional<double> ParseZoomPercent(std::string_view text) {
    std::size_t i = 0;
    // The character functions are undefined for negative values, which a plain char can hold, so
    // each character is cast first.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    std::string number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        number += text[i++];
    }
    bool digits = false;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        number += text[i++];
        digits = true;
    }
    if (i < text.size() && text[i] == '.') {
        number += text[i++];
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            number += text[i++];
            digits = true;
        }
    }
    if (!digits) {
        return std::nullopt;
    }
    const std::optional<double> value = orv::ParseDouble(number);
    if (!value || !std::isfinite(*value)) {
        return std::nullopt;
    }
    return value;
}

double ZoomFromPercent(double percent) {
    // Written as a negated test so that NaN also ends at the smallest zoom, and so that -1 / v
    // below never divides by zero.
    if (!(percent > 0)) {
        return kMinZoom;
    }
    double v = percent / 100;
    // Reductions are stored as negative reciprocals: 50 percent is 0.5 and becomes -2, while 250
    // percent stays 2.5.
    if (v < 1) {
        v = -1 / v;
    }
    return ClampZoom(v);
}

double ZoomFromComboSelection(std::string_view text) {
    // Text that cannot be read counts as 0 percent and so selects kMinZoom.
    return ZoomFromPercent(ParseZoomPercent(text).value_or(0));
}

double ZoomFromComboText(std::string_view text) {
    const std::optional<double> p = ParseZoomPercent(text);
    // Unreadable, zero or negative input falls back to 6.25 percent, which is a zoom of -16 before
    // clamping.
    return ZoomFromPercent(p && *p > 0 ? *p : 6.25);
}

double AdaptToWidthZoom(int clientWidth, bool rulers, int rulerSize, int surfaceWidth) {
    if (surfaceWidth <= 0) {
        return 0;
    }
    // Takes off 8 pixels and any ruler, and keeps at least 1 so that r is never 0 in -1 / r. A
    // client width of 1000 with a 20 pixel ruler leaves 972; for a surface of 3888 that is 0.25, a
    // zoom of -4.
    const int w = std::max(1, clientWidth - 8 - (rulers ? rulerSize : 0));
    const double r = static_cast<double>(w) / surfaceWidth;
    return ClampZoom(r >= 1 ? r : -1 / r);
}

double AdaptToHeightZoom(int clientHeight, bool rulers, int rulerSize, int contentHeight) {
    if (contentHeight <= 0) {
        return 0;
    }
    const int h = std::max(1, clientHeight - 8 - (rulers ? rulerSize : 0));
    const double r = static_cast<double>(h) / contentHeight;
    return ClampZoom(r >= 1 ? r : -1 / r);
}

int AdaptContentHeight(const CLayoutModel& model, int surfaceHeight) {
    if (model.Media().m_nLayoutLength > surfaceHeight) {
        return model.Media().m_nLayoutLength;
    }
    double bottom = 0;
    for (const auto& b : model.m_pBlocks) {
        bottom = std::max(bottom, b->m_dY + b->m_dHeight);
    }
    // When the layout is no longer than the surface, the height ends 2 pixels below the lowest
    // block. At 254 dpi, a bottom at 10 cm gives 1002, and no blocks at all give 2, so
    // AdaptToHeightZoom still has a height to divide by.
    return Trunc(model.Media().m_nLayoutDpi * bottom / 2.54 + 2);
}

// ---- Layout length and scrolling into view ------------------------------------------------

std::optional<int> RecomputeLayoutLength(const CLayoutModel& model, int surfaceHeight) {
    if (model.m_pBlocks.empty()) {
        return surfaceHeight;
    }
    double bottom = -100;
    for (const auto& b : model.m_pBlocks) {
        bottom = std::max(bottom, b->m_dY + b->m_dHeight);
    }
    // No value means the length should stay as it is, which covers blocks ending at or above the
    // top edge as well as an unchanged result.
    if (!(bottom > 0)) {
        return std::nullopt;
    }
    const int n =
        std::max(RoundHalfAway(model.Media().m_nLayoutDpi * bottom / 2.54) + 10, surfaceHeight);
    if (n == model.Media().m_nLayoutLength) {
        return std::nullopt;
    }
    return n;
}

ScrollIntoView ScrollToTarget(const ViewGeometry& g, int dpi, double left, double top, double right,
                              double bottom, double referenceX, double referenceY) {
    ScrollIntoView s;
    double cl = 0, ct = 0, cr = 0, cb = 0;
    LayoutToClient(g, CmToLayout(left, dpi), CmToLayout(top, dpi), cl, ct);
    LayoutToClient(g, CmToLayout(right, dpi), CmToLayout(bottom, dpi), cr, cb);
    const int l = RoundHalfAway(cl), t = RoundHalfAway(ct);
    const int r = RoundHalfAway(cr), b = RoundHalfAway(cb);
    // An axis is scrolled only when the target lies wholly outside the client on it; a partly
    // visible target stays put. The distance runs from the reference point to the target's left or
    // top edge, in layout pixels.
    if (r < 0 || l >= g.clientWidth) {
        s.horizontal = true;
        s.dx = RoundHalfAway((left - referenceX) * dpi / 2.54);
    }
    if (b < 0 || t >= g.clientHeight) {
        s.vertical = true;
        s.dy = RoundHalfAway((top - referenceY) * dpi / 2.54);
    }
    return s;
}

void ClientCentreCm(const ViewGeometry& g, int dpi, double& x, double& y) {
    double lx = 0, ly = 0;
    // If ClientToLayout refuses the geometry, the zeros above remain and the centre is reported as
    // 0, 0.
    ClientToLayout(g, g.clientWidth / 2.0, g.clientHeight / 2.0, lx, ly);
    x = lx * 2.54 / dpi;
    y = ly * 2.54 / dpi;
}

// Takes x and y in layout pixels, unlike the centimetres of ClientCentreCm, and sets both axes
// even when the distance is 0.
ScrollIntoView ScrollToCentre(const ViewGeometry& g, double x, double y) {
    double cx = 0, cy = 0;
    ClientToLayout(g, g.clientWidth / 2.0, g.clientHeight / 2.0, cx, cy);
    ScrollIntoView s;
    s.horizontal = true;
    s.dx = RoundHalfAway(x - cx);
    s.vertical = true;
    s.dy = RoundHalfAway(y - cy);
    return s;
}

// ---- Drawing a block ---------------------------------------------------------------------------

bool BlockIsEmpty(const PrintBlock& b) {
    // Crop edges are inclusive, so equal left and right is still one pixel column and not empty.
    // The negated size tests also count NaN as empty.
    return b.m_rcCrop.right < b.m_rcCrop.left || b.m_rcCrop.bottom < b.m_rcCrop.top ||
           !(b.m_dWidth > 0) || !(b.m_dHeight > 0);
}

PixelBox BlockClientBox(const ViewGeometry& g, int dpi, double mediaWidthCm, double x, double y,
                        double width, double height) {
    const double right = std::min(x + width, mediaWidthCm);
    double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
    LayoutToClient(g, CmToLayout(x, dpi), CmToLayout(y, dpi), cx0, cy0);
    LayoutToClient(g, CmToLayout(right, dpi), CmToLayout(y + height, dpi), cx1, cy1);
    const int l = RoundHalfAway(cx0), t = RoundHalfAway(cy0);
    // The size is the difference of two rounded edges, not a rounded size, so blocks sharing an
    // edge meet without a gap or overlap. A block starting beyond the media width cannot get a
    // positive width.
    return {l, t, RoundHalfAway(cx1) - l, RoundHalfAway(cy1) - t};
}

std::optional<BlockDrawPlan> PlanBlockDraw(const ViewGeometry& g, int dpi, double mediaWidthCm,
                                           const PrintBlock& b, int imageWidth, int imageHeight,
                                           const PixelBox& clip) {
    if (dpi <= 0) {
        return std::nullopt;
    }
    const PixelBox box =
        BlockClientBox(g, dpi, mediaWidthCm, b.m_dX, b.m_dY, b.m_dWidth, b.m_dHeight);
    const PixelBox part = Intersect(box, clip);
    if (part.Empty()) {
        return std::nullopt;
    }
    BlockDrawPlan plan;
    plan.client = part;
    // Something is visible but there are no usable pixels, so the caller gets a plan marked white
    // instead of no plan.
    if (BlockIsEmpty(b) || imageWidth <= 0 || imageHeight <= 0) {
        plan.white = true;
        return plan;
    }
    // Only the part on the media comes from the image.
    double mx = 0, my = 0;
    LayoutToClient(g, 0, 0, mx, my);
    PixelBox inner = part;
    const int mediaLeft = RoundHalfAway(mx);
    const int mediaTop = RoundHalfAway(my);
    if (inner.x < mediaLeft) {
        // The width shrinks by as much as the left edge moves, which keeps the right edge in
        // place; it must be done before x is overwritten.
        inner.width -= mediaLeft - inner.x;
        inner.x = mediaLeft;
    }
    if (inner.y < mediaTop) {
        inner.height -= mediaTop - inner.y;
        inner.y = mediaTop;
    }
    if (inner.Empty()) {
        plan.white = true;
        return plan;
    }
    plan.image = inner;

    // The visible part relative to the block's top-left corner, layout pixels.
    const double bx = CmToLayout(b.m_dX, dpi);
    const double by = CmToLayout(b.m_dY, dpi);
    double lx0 = 0, ly0 = 0, lx1 = 0, ly1 = 0;
    ClientToLayout(g, inner.x, inner.y, lx0, ly0);
    ClientToLayout(g, inner.x + inner.width, inner.y + inner.height, lx1, ly1);
    const int vx0 = RoundHalfAway(lx0 - bx);
    const int vy0 = RoundHalfAway(ly0 - by);
    const int vx1 = RoundHalfAway(lx1 - bx);
    const int vy1 = RoundHalfAway(ly1 - by);

    // Where the shown part starts inside the turned reference extent.
    const bool cropped = b.m_dUncroppedWidth > 0;
    // The pixel rectangle and the centimetre size have to come from the same pair: the first
    // places the crop, the second sets the scale of the image, which is taken to cover this whole
    // extent.
    const PixelRect ref = cropped ? b.m_rcUncropped : b.m_rcFull;
    const double refWidth = cropped ? b.m_dUncroppedWidth : b.m_dFullWidth;
    const double refHeight = cropped ? b.m_dUncroppedHeight : b.m_dFullHeight;
    int l = b.m_rcCrop.left;
    int r = b.m_rcCrop.right;
    if (b.m_bMirror) {
        // Mirroring swaps the distances to the two sides. In a reference from 0 to 999, a crop of
        // 100 to 299 becomes 700 to 899 and keeps its width of 200.
        l = ref.right - b.m_rcCrop.right;
        r = ref.right - b.m_rcCrop.left;
    }
    const int t = b.m_rcCrop.top;
    const int bt = b.m_rcCrop.bottom;
    double offsetX = 0, offsetY = 0, spanX = r - l + 1.0, spanY = bt - t + 1.0;
    // Offsets are measured from the corner that is top left after turning. For a reference of 0 to
    // 999 by 0 to 799 and a crop of 100 to 299 by 50 to 449, a turn of 90 gives offsets 350 and
    // 100. The spans swap to 400 and 200, since the block's width then comes from the crop's
    // height.
    switch (b.m_nDisplayRotation) {
        case 90:
            offsetX = ref.bottom - bt;
            offsetY = l - ref.left;
            std::swap(spanX, spanY);
            break;
        case 180:
            offsetX = ref.right - r;
            offsetY = ref.bottom - bt;
            break;
        case 270:
            offsetX = t - ref.top;
            offsetY = ref.right - r;
            std::swap(spanX, spanY);
            break;
        default:
            offsetX = l - ref.left;
            offsetY = t - ref.top;
            break;
    }
    const double blockWidth = CmToLayout(b.m_dWidth, dpi);
    const double blockHeight = CmToLayout(b.m_dHeight, dpi);
    // Converts the offset from crop pixels to layout pixels: 350 pixels, where 400 fill a block
    // 200 wide, become 175. The spans are at least 1 because BlockIsEmpty has already turned away
    // reversed crops.
    offsetX *= blockWidth / spanX;
    offsetY *= blockHeight / spanY;
    const double refLayoutWidth = CmToLayout(refWidth, dpi);
    const double refLayoutHeight = CmToLayout(refHeight, dpi);
    if (!(refLayoutWidth > 0) || !(refLayoutHeight > 0)) {
        plan.white = true;
        // The image box was filled in above, so it is cleared again to match the white plan.
        plan.image = {};
        return plan;
    }
    const double sx = imageWidth / refLayoutWidth;
    const double sy = imageHeight / refLayoutHeight;
    // Block-relative position plus offset is the place in the reference extent, which sx and sy
    // scale to image pixels. With vx0 20, offset 175 and sx 2, the source starts at 390.
    int x0 = Trunc((vx0 + offsetX) * sx);
    int y0 = Trunc((vy0 + offsetY) * sy);
    int w = Trunc((vx1 - vx0) * sx + 0.5);
    int h = Trunc((vy1 - vy0) * sy + 0.5);
    // The start is clamped before the size, so that at least one pixel remains after it and the
    // upper bounds for w and h cannot fall below 1.
    x0 = std::clamp(x0, 0, imageWidth - 1);
    y0 = std::clamp(y0, 0, imageHeight - 1);
    w = std::clamp(w, 1, imageWidth - x0);
    h = std::clamp(h, 1, imageHeight - y0);
    plan.source = {x0, y0, w, h};
    return plan;
}

unsigned char BlendOverTemplate(unsigned char block, unsigned char background) {
    const int a = 255 - background;
    const int c = 255 - block;
    // Both values are white, and the division below would be by zero.
    if (a + c == 0) {
        return 255;
    }
    // Works on darkness, 255 minus the value, and averages the two with each weighted by itself,
    // so the darker one dominates. A block of 155 on a background of 205 has darkness 100 and 50:
    // 12500 / 150 is 83, giving 172. White on either side leaves the other value unchanged.
    return static_cast<unsigned char>(255 - (a * a + c * c) / (a + c));
}

// ---- Status texts ------------------------------------------------------------------------------

std::string CursorPositionText(int unit, double x, double y, int dpi) {
    // Keeps the divisions below defined when the resolution is missing.
    const double r = dpi > 0 ? dpi : 1;
    switch (unit) {
        case 0:
            return orv::FormatC("%6d x %6d Pixel", RoundHalfAway(x), RoundHalfAway(y));
        case 1:
            return orv::FormatC("%6.2f x %6.2f mm", x * 25.4 / r, y * 25.4 / r);
        case 3:
            return orv::FormatC("%6.2f x %6.2f inch", x / r, y / r);
        default:
            return orv::FormatC("%6.2f x %6.2f cm", x * 2.54 / r, y * 2.54 / r);
    }
}

std::string HoverText(const std::string& fileName, double widthCm, double heightCm, int unit,
                      bool cmyk) {
    std::string text;
    // Unlike the ruler functions, this one falls back to millimetres, so unit 0 is shown in
    // millimetres too. Areas are in square metres, or in square feet for inches, at 12 inches to
    // the foot.
    if (unit == 2) {
        text = orv::FormatC("%s  %.2f X %.2f cm (%.2f m2) ", fileName.c_str(), widthCm, heightCm,
                            widthCm / 100 * heightCm / 100);
    } else if (unit == 3) {
        const double w = widthCm / 2.54;
        const double h = heightCm / 2.54;
        text = orv::FormatC("%s  %.2f X %.2f inch (%.2f feet2) ", fileName.c_str(), w, h,
                            w / 12 * h / 12);
    } else {
        text = orv::FormatC("%s  %.2f X %.2f mm (%.2f m2) ", fileName.c_str(), widthCm * 10,
                            heightCm * 10, widthCm / 100 * heightCm / 100);
    }
    if (cmyk) {
        text += "CMYK";
    }
    return text;
}

bool IsCmykTiff(const std::string& path) {
    // Only a file the TIFF reader reads in place has the tags asked for.
    const std::optional<orv::ImageFormat> format =
        orv::ImageFormatRegistry::Default().FindFile(path);
    if (!format || format->printSource != orv::PrintSource::TiffInPlace) {
        return false;
    }
    try {
        const std::unique_ptr<orv::TiffClient> tiff = OpenTiffReadOnly(path, "rb");
        if (!tiff || tiff->get() == nullptr) {
            return false;
        }
        std::uint16_t photometric = 0;
        std::uint16_t samples = 0;
        std::uint16_t extra = 0;
        std::uint16_t* extraTypes = nullptr;
        if (TIFFGetField(tiff->get(), TIFFTAG_PHOTOMETRIC, &photometric) != 1) {
            return false;
        }
        // The defaulted getter supplies the standard value when a tag is absent. EXTRASAMPLES
        // returns a count and a pointer to the types, so both arguments are required even though
        // only the count is used.
        TIFFGetFieldDefaulted(tiff->get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tiff->get(), TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
        // Extra channels such as alpha are taken off first: 5 samples with 1 extra still count as
        // CMYK, while a separated image with 6 inks does not.
        return photometric == PHOTOMETRIC_SEPARATED && samples - extra == 4;
    } catch (...) {
        return false;
    }
}

HoverStep HoverTick(HoverState& state, int screenX, int screenY) {
    // The first tick at a new place only records it, the second at the same place asks for the
    // text once, and later ones are idle until the pointer moves again.
    if (screenX != state.x || screenY != state.y) {
        state.x = screenX;
        state.y = screenY;
        state.wait = true;
        return HoverStep::Moved;
    }
    if (state.wait) {
        state.wait = false;
        return HoverStep::Show;
    }
    return HoverStep::Idle;
}

std::string RecentImageMenuText(const std::string& path) {
    constexpr std::size_t kLongest = 48;
    if (path.size() <= kLongest) {
        return path;
    }
    const std::string name = std::filesystem::path(path).filename().string();
    const std::string shortened = "/.../" + name;
    // Lengths are in bytes. The prefix takes 5, so names of up to 43 bytes keep it; a longer name
    // is returned alone, uncut, even if it exceeds the limit.
    return shortened.size() <= kLongest ? shortened : name;
}

}  // namespace LayoutViewMath
