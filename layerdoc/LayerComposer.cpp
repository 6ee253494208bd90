/*
 * Stacks the shown layers into a bitmap or a target image, working from the top of the stack down.
 * Both ways convert the wanted rectangle from active-layer pixels to each layer's own, cut it to
 * the layer's extent and stretch the rest into the matching part of the picture. The topmost layer
 * gets one blend mode and those under it another, so the loop order matters. Placement counts rows
 * from the bottom, which the image variant has to turn over.
 */
#include "layerdoc/LayerComposer.h"

#include <algorithm>
#include <cstring>

#include "core/ops/Stretch.h"
#include "core/tiles/TiledImage.h"

namespace orv {
namespace {

// A layer without a positive resolution counts as 300, so the ratio of two resolutions never
// divides by zero.
double Dpi(const CTiledImage& layer) {
    return layer.m_nDpi > 0 ? layer.m_nDpi : 300.0;
}

bool IsShown(const LayerStackView& stack, int index) {
    return std::find(stack.shownLayers.begin(), stack.shownLayers.end(), index) !=
           stack.shownLayers.end();
}

// Shown indices from the top of the stack down.
std::vector<int> ShownTopDown(const LayerStackView& stack) {
    std::vector<int> order;
    // Walking the layers instead of the shown list drops duplicate and out-of-range indices.
    for (int i = static_cast<int>(stack.layers.size()) - 1; i >= 0; --i) {
        if (IsShown(stack, i) && stack.layers[static_cast<std::size_t>(i)] != nullptr)
            order.push_back(i);
    }
    return order;
}

// The active layer's rectangle in another layer's pixels.
ClientRect LayerSource(const CTiledImage& layer, const CTiledImage& active, const ClientRect& src) {
    if (Dpi(layer) == Dpi(active))
        return src;
    // Scaling the last included pixel and then adding 1 keeps a non-empty rectangle non-empty. At
    // half the resolution, 0 to 100 becomes 0 to 50, and 11 to 12 becomes 5 to 6.
    const double r = Dpi(layer) / Dpi(active);
    return {static_cast<int>(src.left * r), static_cast<int>(src.top * r),
            static_cast<int>((src.right - 1) * r) + 1, static_cast<int>((src.bottom - 1) * r) + 1};
}

// Where one layer lands in a picture of width x height: its source rectangle
// cut to its extent and the destination cut in proportion (memory rows count
// from the bottom). False when nothing of it is drawn.
struct Placement {
    ClientRect source;
    // Columns dx to dr and rows dy to dt, ends excluded; the callers skip the layer when either
    // range is empty or reversed.
    int dx, dy, dr, dt;
    bool cut;
};

Placement PlaceLayer(const CTiledImage& layer, ClientRect s, int width, int height) {
    Placement p{s, 0, 0, width, height, false};
    // An endlessly repeating layer fills the whole picture, so its source stays uncut even beyond
    // the extent.
    if (RepeatsEndlessly(layer))
        return p;
    const LayerExtent e = ExtentOf(layer);
    const double w0 = s.right - s.left;
    const double h0 = s.bottom - s.top;
    if (w0 <= 0 || h0 <= 0) {
        // An empty column range makes the callers skip the layer, and leaving here avoids dividing
        // by zero below.
        p.dr = p.dx;
        return p;
    }
    // For a picture 200 wide and a source from -50 to 50, dx becomes 100, so the left half stays
    // free. Likewise, rows -25 to 75 in a height of 200 give dt 150, which frees the top 50 rows.
    if (s.left < 0)
        p.dx = static_cast<int>(0.5 - width * s.left / w0);
    if (s.right > e.width)
        p.dr = static_cast<int>(width * (e.width - s.left) / w0 + 0.5);
    if (s.top < 0)
        p.dt = static_cast<int>(height * s.bottom / h0 + 0.5);
    if (s.bottom > e.height)
        p.dy = static_cast<int>(height * (s.bottom - e.height) / h0 + 0.5);
    p.cut = s.left < 0 || s.top < 0 || s.right > e.width || s.bottom > e.height;
    p.source = {std::max(s.left, 0), std::max(s.top, 0), std::min(s.right, e.width),
                std::min(s.bottom, e.height)};
    return p;
}

int EdgeModeOf(const CTiledImage& layer) {
    return layer.m_bEdgeEnable == 1 ? layer.m_nEdgeMode : 0;
}

void AddMargins(const ClientRect& c, const ClientRect& dest, int flags,
                std::vector<ClientRect>& margins) {
    if (flags < 0) {
        margins.push_back(c);
        return;
    }
    // The side strips take the full height and the upper and lower ones just the width of dest, so
    // no corner is covered twice.
    if (flags & kImageStartsRight)
        margins.push_back({c.left, c.top, dest.left, c.bottom});
    if (flags & kImageEndsLeft)
        margins.push_back({dest.right, c.top, c.right, c.bottom});
    if (flags & kImageStartsBelow)
        margins.push_back({dest.left, c.top, dest.right, dest.top});
    if (flags & kImageEndsAbove)
        margins.push_back({dest.left, dest.bottom, dest.right, c.bottom});
}

// Enlarges a bottom-up 24-bit picture z times by pixel replication.
void Replicate(const std::vector<std::uint8_t>& in, int width, int height, int zoom,
               std::vector<std::uint8_t>& out) {
    const std::int64_t inRow = DibRowBytes(width, 24);
    const int outWidth = width * zoom;
    const int outHeight = height * zoom;
    const std::int64_t outRow = DibRowBytes(outWidth, 24);
    out.assign(static_cast<std::size_t>(outRow * outHeight), 0);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(outRow), 0);
    for (int y = 0; y < height; ++y) {
        // Each source row is widened once and then copied zoom times. Input and output rows are
        // padded separately: 3 pixels take 12 bytes, and the 6 they become at zoom 2 take 20.
        const std::uint8_t* s = in.data() + y * inRow;
        std::uint8_t* d = row.data();
        for (int x = 0; x < width; ++x, s += 3) {
            for (int k = 0; k < zoom; ++k, d += 3) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
        }
        for (int k = 0; k < zoom; ++k)
            std::memcpy(out.data() + (static_cast<std::int64_t>(y) * zoom + k) * outRow, row.data(),
                        static_cast<std::size_t>(outRow));
    }
}

}  // namespace

BlendPair BlendModesFor(int documentBlendMode) {
    switch (documentBlendMode) {
        case 1:
            return {1, 4};
        case 2:
            return {0, 3};
        default:
            return {1, 2};
    }
}

// Rounds up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, hence 16 bytes. The 64-bit
// product keeps wide rows from overflowing.
std::int64_t DibRowBytes(int width, int bits) {
    return (static_cast<std::int64_t>(width) * bits + 31) / 32 * 4;
}

int ComposeVisibleLayers(const ViewState& view, const LayerStackView& stack, const ClientRect& clip,
                         ComposedPicture& picture) {
    picture.margins.clear();
    picture.singleLayer = nullptr;
    if (stack.layers.empty() || stack.activeLayer < 0 ||
        stack.activeLayer >= static_cast<int>(stack.layers.size()) ||
        stack.layers[static_cast<std::size_t>(stack.activeLayer)] == nullptr ||
        stack.shownLayers.empty())
        return -1;
    const CTiledImage& active = *stack.layers[static_cast<std::size_t>(stack.activeLayer)];

    ClientRect dest{}, src{};
    const int flags = GetVisibleRects(view, active, clip, dest, src);
    // Collected before the flags test, so an image outside clip still reports all of clip as
    // margin.
    AddMargins(clip, dest, flags, picture.margins);
    if (flags < 0)
        return -1;
    const std::vector<int> order = ShownTopDown(stack);
    if (order.empty())
        return -1;

    const bool single = stack.shownLayers.size() == 1;
    const int z = view.zoom;
    // Several layers at a zoom above 1 are blended at source size and enlarged once at the end:
    // 100 x 50 source pixels at zoom 4 become 400 x 200.
    const bool replicate = !single && z > 1;
    int width = replicate ? src.right - src.left : dest.right - dest.left;
    int height = replicate ? src.bottom - src.top : dest.bottom - dest.top;
    if (width <= 0 || height <= 0)
        return -1;

    BITMAPINFOHEADER& h = picture.info.bmiHeader;
    h = BITMAPINFOHEADER{};
    h.biWidth = width;
    h.biHeight = height;
    BlendPair blend{0, 0};
    if (single) {
        const CTiledImage& layer = *stack.layers[static_cast<std::size_t>(order.front())];
        h.biBitCount = layer.m_nBits;
        if ((layer.m_nBits == 1 || layer.m_nBits == 8) && layer.m_pPalette != nullptr)
            std::copy_n(layer.m_pPalette, layer.m_nBits == 1 ? 2 : 256,
                        picture.info.bmiColors.begin());
        picture.singleLayer = &layer;
    } else {
        h.biBitCount = 24;
        blend = BlendModesFor(stack.blendMode);
    }
    picture.bits.assign(static_cast<std::size_t>(DibRowBytes(width, h.biBitCount) * height), 0);

    bool first = true;
    for (int index : order) {
        const CTiledImage& layer = *stack.layers[static_cast<std::size_t>(index)];
        const Placement p = PlaceLayer(layer, LayerSource(layer, active, src), width, height);
        // The buffer starts at zero, which would show black in 24 bits where the topmost layer
        // does not reach. Only the first layer may trigger this fill, since a later one would wipe
        // out what is already drawn.
        if (first && p.cut)
            std::fill(picture.bits.begin(), picture.bits.end(), std::uint8_t{255});
        if (p.dr - p.dx > 0 && p.dt - p.dy > 0) {
            const int mode = first ? blend.first : blend.others;
            if (StretchToDC(layer, h, picture.bits, p.dx, p.dy, p.dr - p.dx, p.dt - p.dy,
                            p.source.left, p.source.top, p.source.right - p.source.left,
                            p.source.bottom - p.source.top, EdgeModeOf(layer), mode) != 0)
                return -1;
        }
        first = false;
    }

    // The header keeps the small size until all layers are drawn, because StretchToDC is given it
    // along with the buffer.
    if (replicate) {
        std::vector<std::uint8_t> enlarged;
        Replicate(picture.bits, width, height, z, enlarged);
        picture.bits.swap(enlarged);
        h.biWidth = width * z;
        h.biHeight = height * z;
    }
    picture.destination = dest;
    return 0;
}

int ComposeIntoImage(const LayerStackView& stack, const ClientRect& source,
                     const ClientRect& destination, CTiledImage& target) {
    if (source.IsEmpty() || destination.IsEmpty() || destination.left < 0 || destination.top < 0 ||
        destination.right > target.m_nWidth || destination.bottom > target.m_nHeight)
        return -1;
    if (stack.layers.empty() || stack.activeLayer < 0 ||
        stack.activeLayer >= static_cast<int>(stack.layers.size()) ||
        stack.layers[static_cast<std::size_t>(stack.activeLayer)] == nullptr)
        return -1;
    const CTiledImage& active = *stack.layers[static_cast<std::size_t>(stack.activeLayer)];
    const std::vector<int> order = ShownTopDown(stack);
    if (order.empty())
        return -1;
    const bool single = order.size() == 1;
    // A target that is not 24-bit takes only a single layer, and the active layer must have the
    // target's depth.
    if (target.m_nBits != 24 && (!single || active.m_nBits != target.m_nBits))
        return -1;
    const BlendPair blend = single ? BlendPair{0, 0} : BlendModesFor(stack.blendMode);
    const int width = destination.right - destination.left;
    const int height = destination.bottom - destination.top;
    bool first = true;
    // Nothing is filled beforehand, so target keeps its pixels where no layer lands. A failure at
    // a later layer leaves the earlier ones drawn.
    for (int index : order) {
        const CTiledImage& layer = *stack.layers[static_cast<std::size_t>(index)];
        Placement p = PlaceLayer(layer, LayerSource(layer, active, source), width, height);
        // The image target's rows run top-down: turn the bottom-up cut over.
        const int top = height - p.dt;
        // With height 200, dt 150 and dy 0, rows 50 to 200 are drawn.
        const int bottom = height - p.dy;
        if (p.dr - p.dx > 0 && bottom - top > 0) {
            const int mode = first ? blend.first : blend.others;
            if (StretchToImage(layer, target, destination.left + p.dx, destination.top + top,
                               p.dr - p.dx, bottom - top, p.source.left, p.source.top,
                               p.source.right - p.source.left, p.source.bottom - p.source.top,
                               EdgeModeOf(layer), mode) != 0)
                return -1;
        }
        first = false;
    }
    return 0;
}

}  // namespace orv
