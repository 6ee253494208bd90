/*
 * Converts between client pixels and layer pixels for a zoomed and scrolled view, and derives
 * visible rectangles, scroll ranges and scroll steps from the same mapping. A positive zoom
 * enlarges by that factor and a negative one reduces by its magnitude; 0 must not reach the
 * conversions, which divide by it. The scroll position is the image coordinate shown at the middle
 * of the client area. Endlessly repeating layers accept points outside their own size and count
 * whole tiles in the view's repeatX and repeatY, while other layers are limited to the size from
 * ExtentOf.
 */
#include "layerdoc/ViewGeometry.h"

#include <cstdlib>

#include "core/tiles/TiledImage.h"

namespace orv {
namespace {

// A layer without a resolution counts as 300 dpi, so ratios never divide by 0.
double Dpi(const CTiledImage& layer) {
    return layer.m_nDpi > 0 ? layer.m_nDpi : 300.0;
}

// The image coordinate under client coordinate c along one axis.
int ClientToImageAxis(int zoom, int position, int clientSize, int c) {
    if (zoom == 1)
        return position + c - clientSize / 2;
    if (zoom < 0) {
        // The position is cut to a whole group of n pixels, just as ClientOrigin does, so both
        // agree. With zoom -4, position 103, client size 200 and c = 110 this gives 4 * (110 - 100
        // + 25) = 140.
        const int n = -zoom;
        return n * (c - clientSize / 2 + position / n);
    }
    return position + c / zoom - CeilZoom(clientSize, zoom) / 2;
}

// The reverse of ClientToImageAxis, with origin being the image coordinate at the client area's
// start as ClientOrigin gives it.
int ImageToClientAxis(int zoom, int origin, int v) {
    const int d = v - origin;
    if (zoom == 1)
        return d;
    if (zoom < 0) {
        const int n = -zoom;
        // Plain division would round towards 0 and put the pixels just before the origin at client
        // 0. With n = 4, a d of -1 becomes -4 / 4 = -1, which is outside the view.
        return (d < 0 ? d - (n - 1) : d) / n;  // rounding downwards
    }
    return d * zoom;
}

bool InsideExtent(const CTiledImage& layer, int x, int y) {
    const LayerExtent e = ExtentOf(layer);
    return x >= 0 && y >= 0 && x < e.width && y < e.height;
}

// Brings a point of the active layer to the target's resolution.
void ToTargetResolution(const CTiledImage& active, const CTiledImage& target, ImagePoint& p) {
    // Equal resolutions return early, so coordinates pass through without any rounding.
    if (Dpi(target) == Dpi(active))
        return;
    const double r = Dpi(target) / Dpi(active);
    p.x = static_cast<int>(p.x * r + 0.5);
    p.y = static_cast<int>(p.y * r + 0.5);
}

ImagePoint ClientToActive(const ViewState& view, int x, int y) {
    return {ClientToImageAxis(view.zoom, view.hpos, view.clientWidth, x),
            ClientToImageAxis(view.zoom, view.vpos, view.clientHeight, y)};
}

int ImageToClientImpl(const ViewState& view, const CTiledImage* active, int x, int y,
                      ImagePoint& out, const CTiledImage* target, bool tileOffsets) {
    // The result is -1 without both layers, 1 when the point falls in the client area and 0 when
    // it does not; out is filled in for 0 as well.
    if (active == nullptr || target == nullptr)
        return -1;
    if (Dpi(*target) != Dpi(*active)) {
        // Points arrive in the target's resolution, so they are brought back to the active layer's
        // before the view mapping, undoing ToTargetResolution.
        const double r = Dpi(*target) / Dpi(*active);
        x = static_cast<int>(x / r + 0.5);
        y = static_cast<int>(y / r + 0.5);
    }
    if (tileOffsets && RepeatsEndlessly(*active)) {
        x -= target->m_nWidth * view.repeatX;
        y -= target->m_nHeight * view.repeatY;
    }
    out.x = ImageToClientAxis(view.zoom, ClientOrigin(view.zoom, view.hpos, view.clientWidth), x);
    out.y = ImageToClientAxis(view.zoom, ClientOrigin(view.zoom, view.vpos, view.clientHeight), y);
    return out.x >= 0 && out.x < view.clientWidth && out.y >= 0 && out.y < view.clientHeight ? 1
                                                                                             : 0;
}

// One axis of the visible rectangle: [lo, hi) in relative image units is
// clipped to [0, extent) after adding the origin.
bool ClipAxis(int origin, int extent, int& lo, int& hi, int& dstLo, int& dstHi, int& flags,
              int startFlag, int endFlag) {
    // The destination stays relative to the view while lo and hi become image coordinates. With
    // origin -30, extent 100 and a range of 0 to 200, the source becomes 0 to 100 and the
    // destination 30 to 130.
    dstLo = lo;
    dstHi = hi;
    lo += origin;
    hi += origin;
    if (lo < 0) {
        lo = 0;
        flags |= startFlag;
        dstLo = -origin;
    }
    if (hi > extent) {
        hi = extent;
        flags |= endFlag;
        dstHi = extent - origin;
    }
    return hi > lo;
}

// Turns view-relative image units back into client pixels, undoing the scaling with which
// GetVisibleRects starts.
int ToClientUnits(int zoom, int v) {
    if (zoom > 1)
        return v * zoom;
    if (zoom < 0)
        return v / -zoom;
    return v;
}

// The shift of a mode 1 or 2 repeat, in pixels of `size`; none for a
// denominator that cannot divide.
int RepeatShift(const CTiledImage& layer, int size) {
    if (layer.m_nShiftDen <= 0)
        return 0;
    return static_cast<int>(static_cast<double>(layer.m_nShiftNum) * size / layer.m_nShiftDen +
                            0.5);
}

int WrapInto(int v, int size) {
    if (size <= 0)
        return 0;
    v %= size;
    // The remainder takes the sign of v in C++, so negative values need one more size: -30 in 100
    // gives 70.
    return v < 0 ? v + size : v;
}

}  // namespace

bool RepeatsEndlessly(const CTiledImage& layer) {
    return layer.m_bEdgeEnable == 1 && (layer.m_nEdgeMode == 1 || layer.m_nEdgeMode == 2);
}

// Edge modes 3 and 4 double both sides, 5 to 12 the height only and 13 to 20 the width only. Modes
// 1 and 2 keep the size of a single tile, because their repetition has no end.
LayerExtent ExtentOf(const CTiledImage& layer) {
    LayerExtent e{layer.m_nWidth, layer.m_nHeight};
    if (layer.m_bEdgeEnable != 1)
        return e;
    const int m = layer.m_nEdgeMode;
    if (m == 3 || m == 4 || (m >= 13 && m <= 20))
        e.width *= 2;
    if (m >= 3 && m <= 12)
        e.height *= 2;
    return e;
}

// Rounds up, so a partly visible pixel counts as a whole one: 101 at zoom 4 gives 26. This holds
// for a positive zoom and a v that is not negative.
int CeilZoom(int v, int zoom) {
    return (v + zoom - 1) / zoom;
}

int VisibleSpan(int zoom, int clientSize) {
    return zoom < 0 ? -zoom * clientSize : CeilZoom(clientSize, zoom);
}

// Gives the image coordinate at the client area's left or top edge. It has to match the rounding
// in ClientToImageAxis, or drawing and pointer hits would drift apart.
int ClientOrigin(int zoom, int position, int clientSize) {
    if (zoom == 1)
        return position - clientSize / 2;
    if (zoom < 0) {
        const int n = -zoom;
        return n * (position / n) - n * (clientSize / 2);
    }
    return position - CeilZoom(clientSize, zoom) / 2;
}

// Returns -1 without both layers, 0 for a point outside and 1 for a hit. With 0, out still holds
// the converted point in the target's resolution.
int ClientToImage(const ViewState& view, const CTiledImage* active, int x, int y, ImagePoint& out,
                  const CTiledImage* target) {
    if (active == nullptr || target == nullptr)
        return -1;
    out = ClientToActive(view, x, y);
    if (RepeatsEndlessly(*active)) {
        // Whole tiles are added before the change of resolution, because they are counted in the
        // active layer's pixels.
        out.x += active->m_nWidth * view.repeatX;
        out.y += active->m_nHeight * view.repeatY;
    } else if (!InsideExtent(*active, out.x, out.y)) {
        ToTargetResolution(*active, *target, out);
        return 0;
    }
    ToTargetResolution(*active, *target, out);
    return RepeatsEndlessly(*target) || InsideExtent(*target, out.x, out.y) ? 1 : 0;
}

int ClientToRepeatImage(const ViewState& view, const CTiledImage* active, int x, int y,
                        ImagePoint& out, const CTiledImage* target) {
    if (active == nullptr || target == nullptr)
        return -1;
    // Unlike ClientToImage, this leaves out the view's tile offsets, so out stays relative to the
    // tile on which the view is positioned.
    out = ClientToActive(view, x, y);
    const bool endless = RepeatsEndlessly(*active);
    if (!endless && !InsideExtent(*active, out.x, out.y)) {
        ToTargetResolution(*active, *target, out);
        return 0;
    }
    ToTargetResolution(*active, *target, out);
    if (!endless && !RepeatsEndlessly(*target) && !InsideExtent(*target, out.x, out.y))
        return 0;
    int copy = 1;
    if (!endless && !RepeatsEndlessly(*target)) {
        // Tells which copy of a mirrored or doubled target was hit: 1 the first, 2 below, 3 to the
        // right, 4 diagonal. For a 100 x 80 target the point (120, 90) gives 4. When either layer
        // repeats endlessly the answer stays 1.
        const bool right = out.x >= target->m_nWidth;
        const bool below = out.y >= target->m_nHeight;
        copy = right ? (below ? 4 : 3) : (below ? 2 : 1);
    }
    if (target->m_bEdgeEnable == 1 && target->MapPoint(out.x, out.y) == 4)
        return 0;
    return copy;
}

int ImageToClient(const ViewState& view, const CTiledImage* active, int x, int y, ImagePoint& out,
                  const CTiledImage* target) {
    return ImageToClientImpl(view, active, x, y, out, target, true);
}

int ImageToClientPlain(const ViewState& view, const CTiledImage* active, int x, int y,
                       ImagePoint& out, const CTiledImage* target) {
    return ImageToClientImpl(view, active, x, y, out, target, false);
}

// Scales the client rectangle to image units, clips it on each axis unless the layer repeats
// endlessly, and scales the result back for drawing. Returns the edge flags, or -1 when nothing is
// visible; destination is then not written, though source may already be changed.
int GetVisibleRects(const ViewState& view, const CTiledImage& active, const ClientRect& client,
                    ClientRect& destination, ClientRect& source) {
    const int z = view.zoom;
    ClientRect r = client;
    if (z < 0) {
        r = {client.left * -z, client.top * -z, client.right * -z, client.bottom * -z};
    } else if (z > 1) {
        // Left and top round down while right and bottom round up, so pixels cut by the border are
        // drawn too: 5 to 18 at zoom 4 covers image pixels 1 to 5, the end exclusive.
        r = {client.left / z, client.top / z, CeilZoom(client.right, z),
             CeilZoom(client.bottom, z)};
    }
    const int x0 = ClientOrigin(z, view.hpos, view.clientWidth);
    const int y0 = ClientOrigin(z, view.vpos, view.clientHeight);
    int flags = 0;
    ClientRect dst = r;
    if (RepeatsEndlessly(active)) {
        // Nothing is clipped here, so source can reach past one tile and no flag is set.
        const int dx = x0 + active.m_nWidth * view.repeatX;
        const int dy = y0 + active.m_nHeight * view.repeatY;
        source = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    } else {
        const LayerExtent e = ExtentOf(active);
        // A reduced view draws whole groups of n pixels only.
        const int ew = z < 0 ? e.width / -z * -z : e.width;
        const int eh = z < 0 ? e.height / -z * -z : e.height;
        source = r;
        if (!ClipAxis(x0, ew, source.left, source.right, dst.left, dst.right, flags,
                      kImageStartsRight, kImageEndsLeft) ||
            !ClipAxis(y0, eh, source.top, source.bottom, dst.top, dst.bottom, flags,
                      kImageStartsBelow, kImageEndsAbove))
            return -1;
    }
    destination = {ToClientUnits(z, dst.left), ToClientUnits(z, dst.top),
                   ToClientUnits(z, dst.right), ToClientUnits(z, dst.bottom)};
    return flags;
}

ScrollRange ComputeScrollRange(int zoom, int clientSize, int extent, int plainSize) {
    const int shown = clientSize < plainSize ? clientSize : plainSize;
    ScrollRange r;
    r.page = zoom < 0 ? -zoom * shown : CeilZoom(shown, zoom);
    // A Windows scroll bar stops at maximum - page + 1, which makes extent - 1 the last reachable
    // position. A page of 400 with an extent of 1000 gives a maximum of 1398 and a last position
    // of 999.
    r.maximum = r.page + extent - 2;
    return r;
}

// Since the position is the middle of the view, half the visible span puts the start of a large
// image at the client's edge, while half the extent centres a small one.
int InitialScrollPosition(int zoom, int clientSize, int extent) {
    const int span = VisibleSpan(zoom, clientSize);
    return (extent < span ? extent : span) / 2;
}

// Steps through ..., -4, -2, 1, 2, 4, ... up to 64; -2 goes straight to 1, as -1 would be the same
// size. ZoomOut takes the same steps backwards, down to -64.
int ZoomIn(int zoom) {
    if (zoom <= 0)
        return zoom < -2 ? zoom / 2 : 1;
    return zoom < 64 ? zoom * 2 : 64;
}

int ZoomOut(int zoom) {
    if (zoom >= 2)
        return zoom / 2;
    if (zoom >= 0)
        return -2;
    return zoom < -63 ? -64 : zoom * 2 < -64 ? -64 : zoom * 2;
}

int ScrollLineStep(int zoom) {
    // A reduced view moves by one whole group of pixels, the smallest step that changes what it
    // shows.
    return zoom < 0 ? -zoom : 1;
}

int ScrollPageStep(int zoom, int clientSize, int extent) {
    const int span = VisibleSpan(zoom, clientSize);
    // Three quarters of the visible span keeps some overlap between pages; once the span reaches a
    // third of the extent, a quarter of the extent is used instead. An extent of 1000 gives 150
    // for a span of 200 and 250 for a span of 400.
    const int page = span < extent / 3 ? static_cast<int>(span * 0.75) : extent / 4;
    return page < 1 ? 1 : page;
}

// Leaves the view untouched and returns the new positions along with the distance the drawn
// content moves, for the caller to apply. Codes other than EndScroll set moved, even if the
// position ends up unchanged.
ScrollResult Scroll(const ViewState& view, const CTiledImage& active, bool horizontal,
                    ScrollCode code, int thumbPosition) {
    ScrollResult result;
    result.hpos = view.hpos;
    result.vpos = view.vpos;
    if (code == ScrollCode::EndScroll)
        return result;
    const LayerExtent e = ExtentOf(active);
    const int extent = horizontal ? e.width : e.height;
    const int clientSize = horizontal ? view.clientWidth : view.clientHeight;
    const int old = horizontal ? view.hpos : view.vpos;
    int pos = old;
    switch (code) {
        case ScrollCode::LineBack:
            pos -= ScrollLineStep(view.zoom);
            break;
        case ScrollCode::LineForward:
            pos += ScrollLineStep(view.zoom);
            break;
        case ScrollCode::PageBack:
            pos -= ScrollPageStep(view.zoom, clientSize, extent);
            break;
        case ScrollCode::PageForward:
            pos += ScrollPageStep(view.zoom, clientSize, extent);
            break;
        case ScrollCode::Thumb:
        case ScrollCode::ThumbTrack:
            pos = thumbPosition;
            break;
        case ScrollCode::Start:
            pos = 0;
            break;
        case ScrollCode::End:
            pos = extent - 1;
            break;
        case ScrollCode::EndScroll:
            break;
    }
    const bool endless = RepeatsEndlessly(active);
    if (!endless) {
        if (pos >= extent)
            pos = extent - 1;
        if (pos < 0)
            pos = 0;
    }

    const int z = view.zoom;
    // Client pixels, positive when the content moves right or down. In a reduced view both
    // positions are divided separately to match ClientOrigin's whole groups: from 100 to 104 at
    // zoom -4 gives -26 + 25 = -1. It must be taken before the wrap below, which makes pos jump by
    // a whole extent.
    result.shift = z == 1 ? old - pos : z < 0 ? pos / z - old / z : (old - pos) * z;
    result.wholeView = std::abs(result.shift) >= clientSize;

    int other = horizontal ? view.vpos : view.hpos;
    if (endless && extent > 0 && (pos < 0 || pos >= extent)) {
        const bool backwards = pos < 0;
        pos = backwards ? pos + extent : pos - extent;
        // A shifted repeat continues one tile over, offset along the other axis.
        const int mode = active.m_nEdgeMode;
        if ((horizontal && mode == 2) || (!horizontal && mode == 1)) {
            const int size = horizontal ? active.m_nHeight : active.m_nWidth;
            const int s = RepeatShift(active, size);
            // Going backwards adds the shift and going forwards takes it off, so returning over
            // the same border restores the old value. With a size of 80 and a shift of 40, a
            // position of 50 becomes 90 and wraps to 10.
            other = WrapInto(backwards ? other + s : other - s, size);
        }
    }
    (horizontal ? result.hpos : result.vpos) = pos;
    (horizontal ? result.vpos : result.hpos) = other;
    result.moved = true;
    return result;
}

void ApplyPosition(ViewState& view, const CTiledImage* active, PositionCommand command) {
    const int sw = VisibleSpan(view.zoom, view.clientWidth);
    const int sh = VisibleSpan(view.zoom, view.clientHeight);
    // These three commands depend on the visible span alone, so they work without a layer; the
    // others need its extent.
    const bool needsExtent = command != PositionCommand::TopLeft &&
                             command != PositionCommand::TopEdge &&
                             command != PositionCommand::LeftEdge;
    if (needsExtent && active == nullptr)
        return;
    const LayerExtent e = active != nullptr ? ExtentOf(*active) : LayerExtent{};
    const int left = sw / 2;
    // Half a span back from the end shows the image's last pixel at the client's edge: an extent
    // of 1000 with a span of 400 gives 800. An image shorter than half the span gets 0 instead of
    // a negative position.
    const int right = e.width < sw / 2 ? 0 : e.width - sw / 2;
    const int top = sh / 2;
    const int bottom = e.height < sh / 2 ? 0 : e.height - sh / 2;
    switch (command) {
        case PositionCommand::Centre:
            view.hpos = e.width / 2;
            view.vpos = e.height / 2;
            break;
        case PositionCommand::TopLeft:
            view.hpos = left;
            view.vpos = top;
            break;
        case PositionCommand::BottomLeft:
            view.hpos = left;
            view.vpos = bottom;
            break;
        case PositionCommand::TopRight:
            view.hpos = right;
            view.vpos = top;
            break;
        case PositionCommand::BottomRight:
            view.hpos = right;
            view.vpos = bottom;
            break;
        case PositionCommand::TopEdge:
            view.vpos = top;
            break;
        case PositionCommand::BottomEdge:
            view.vpos = bottom;
            break;
        case PositionCommand::LeftEdge:
            view.hpos = left;
            break;
        case PositionCommand::RightEdge:
            view.hpos = right;
            break;
    }
}

}  // namespace orv
