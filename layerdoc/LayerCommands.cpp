/*
 * Turns the active layer by a quarter, a half or 45 degrees, switches its repeat display and drops
 * the region. Quarter and half turns share one routine that fills a new image and puts it in place
 * of the active layer, while the 45-degree turn adds its result as a further layer. The document
 * is touched only after the pixel work has finished, so Esc just discards the new image.
 */
#include "layerdoc/LayerCommands.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/ops/ImageToolkit.h"
#include "core/ops/QuarterTurn.h"
#include "core/tiles/TiledImage.h"
#include "layerdoc/LayerDocModel.h"
#include "platform/Progress.h"

namespace orv {
namespace {

constexpr int kEsc = 27;

// The new image takes over what the layer is besides its pixels.
std::unique_ptr<CTiledImage> WhiteLike(const CTiledImage& layer, int width, int height) {
    auto image = std::make_unique<CTiledImage>();
    image->CreateFilled(width, height, layer.m_nBits, RGB(255, 255, 255));
    ImageToolkit().CopyImageAttributes(*image, layer);
    return image;
}

// A quarter turn swaps horizontal and vertical repeat.
void SwapRepeatAxes(CTiledImage& image) {
    // Only modes 1 and 2 trade places; any other value stays as it is.
    if (image.m_nEdgeMode == 1)
        image.m_nEdgeMode = 2;
    else if (image.m_nEdgeMode == 2)
        image.m_nEdgeMode = 1;
}

int RotateActive(CLayerDocModel& doc, QuarterTurn turn) {
    CTiledImage* layer = doc.Layer(doc.GetActiveLayerIndex());
    if (layer == nullptr)
        return -1;
    const int w = layer->m_nWidth;
    const int h = layer->m_nHeight;
    const bool half = turn == QuarterTurn::Half;
    // A quarter turn exchanges the sides: a 300 x 200 layer gets a 200 x 300 image, and the
    // progress range is 300, the new height.
    std::unique_ptr<CTiledImage> rotated = WhiteLike(*layer, half ? w : h, half ? h : w);
    CProgressWnd progress(half ? h : w);
    if (TurnImage(*layer, *rotated, turn, &progress) == kEsc)
        return kEsc;
    if (!half)
        SwapRepeatAxes(*rotated);
    rotated->m_bModified = 1;
    doc.ReplaceActiveLayer(std::move(rotated));
    return 0;
}

}  // namespace

int RotateActiveLayer180(CLayerDocModel& doc) {
    return RotateActive(doc, QuarterTurn::Half);
}

int RotateActiveLayer90Clockwise(CLayerDocModel& doc) {
    return RotateActive(doc, QuarterTurn::Clockwise90);
}

int RotateActiveLayer90CounterClockwise(CLayerDocModel& doc) {
    return RotateActive(doc, QuarterTurn::CounterClockwise90);
}

int RotateActiveLayer45Smoothly(CLayerDocModel& doc) {
    CTiledImage* layer = doc.Layer(doc.GetActiveLayerIndex());
    if (layer == nullptr || layer->m_nBits != 8)
        return -1;
    const int w = layer->m_nWidth;
    const int h = layer->m_nHeight;
    const int side = (w + h) / 2;
    auto image = std::make_unique<CTiledImage>();
    image->CreateFilled(side, side, 8, RGB(255, 255, 255));
    const int halfHeight = h / 2;
    std::vector<BYTE> even(static_cast<std::size_t>(w));
    std::vector<BYTE> odd(static_cast<std::size_t>(w));
    CProgressWnd progress(halfHeight);
    // Only pixels whose coordinates are both even or both odd are used. In a 4 x 4 layer
    // halfHeight is 2, so pixel (0, 0) lands on (2, 0), (1, 1) on (2, 1) and (2, 2) on (2, 2). An
    // odd last row or column is left out.
    for (int i = 0; i < halfHeight; ++i) {
        if (progress.StepIt(i) == kEsc)
            return kEsc;
        layer->GetRow(even.data(), 2 * i);
        layer->GetRow(odd.data(), 2 * i + 1);
        for (int k = 0; k < w / 2; ++k) {
            image->SetPixelValue(halfHeight - i + k, i + k, even[static_cast<std::size_t>(2 * k)]);
            image->SetPixelValue(halfHeight - i + k, i + k + 1,
                                 odd[static_cast<std::size_t>(2 * k + 1)]);
        }
    }
    ImageToolkit().CopyImageAttributes(*image, *layer);
    image->m_bModified = 1;
    doc.AddLayer(std::move(image), true);
    return 0;
}

void ToggleRepeatDisplay(CLayerDocModel& doc, const std::vector<int>& shownLayers) {
    CTiledImage* active = doc.Layer(doc.GetActiveLayerIndex());
    if (active == nullptr)
        return;
    // The other layers take the active layer's new value instead of flipping their own, so layers
    // that differed before agree afterwards.
    active->m_bEdgeEnable = active->m_bEdgeEnable ? 0 : 1;
    for (int index : shownLayers) {
        if (CTiledImage* layer = doc.Layer(index))
            layer->m_bEdgeEnable = active->m_bEdgeEnable;
    }
}

void SelectNone(CLayerDocModel& doc) {
    doc.m_pRegionImage.reset();
    std::fill(std::begin(doc.m_regionRect), std::end(doc.m_regionRect), 0);
    doc.m_bRegionValid = 0;
}

}  // namespace orv
