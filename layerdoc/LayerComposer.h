#pragma once
// Composes the layers a view shows into one picture: each layer scaled from
// its own resolution and the view's zoom, blended by its opacity and the
// document's blend mode. The view paints the picture; the same composition can
// be made into an image. Only the area asked for is composed.

#include <cstdint>
#include <span>
#include <vector>

#include "layerdoc/MeasureAids.h"
#include "layerdoc/ViewGeometry.h"
#include "platform/DibHeaders.h"

class CTiledImage;

namespace orv {

// Document blend modes.
enum class LayerBlend { Mixture = 0, Overlay = 1, Transparent = 2 };

// What composing reads of the document and the view.
struct LayerStackView {
    std::span<CTiledImage* const> layers;
    int activeLayer = -1;
    int blendMode = 0;
    std::vector<int> shownLayers;  // indices, in any order
};

// The stretch blend modes for the first drawn layer and for the ones after.
struct BlendPair {
    int first;
    int others;
};
BlendPair BlendModesFor(int documentBlendMode);

struct ComposedPicture {
    // Width, height and depth of the picture; the colour table is set for a
    // single 1- or 8-bit layer.
    BITMAPINFO256 info{};
    // Rows bottom-up, each padded to 4 bytes, as a device-independent bitmap.
    std::vector<std::uint8_t> bits;
    // Where the picture goes in the client area.
    ClientRect destination{};
    // The layer when exactly one is shown, else null.
    const CTiledImage* singleLayer = nullptr;
    // Parts of the painted area the image does not cover: RGB(192, 192, 192).
    std::vector<ClientRect> margins;
};

// DIB row length in bytes.
std::int64_t DibRowBytes(int width, int bits);

// 0 with the picture composed; -1 when nothing is to be drawn (no layers, no
// active layer, nothing shown, the image outside `clip`, or a stretch
// failure); the margins are filled in either way. The picture's own buffer
// is sized to it, so no view size can overrun it.
int ComposeVisibleLayers(const ViewState& view, const LayerStackView& stack, const ClientRect& clip,
                         ComposedPicture& picture);

// The same composition of `source` (active-layer pixels) into `destination`
// of `target`; 0 or -1.
int ComposeIntoImage(const LayerStackView& stack, const ClientRect& source,
                     const ClientRect& destination, CTiledImage& target);

}  // namespace orv
