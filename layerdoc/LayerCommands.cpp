#include "layerdoc/LayerCommands.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/tiles/TiledImage.h"
#include "layerdoc/LayerDocModel.h"
#include "platform/Progress.h"

namespace orv {
namespace {

constexpr int kEsc = 27;

int BytesPerPixel(const CTiledImage& image) {
    return image.m_nBits == 24 ? 3 : 1;
}

// The new image takes over what the layer is besides its pixels.
void CopyLayerAttributes(const CTiledImage& from, CTiledImage& to) {
    to.m_nDpi = from.m_nDpi;
    to.m_nOpacity = from.m_nOpacity;
    to.m_bEdgeEnable = from.m_bEdgeEnable;
    to.m_nEdgeMode = from.m_nEdgeMode;
    to.m_nShiftNum = from.m_nShiftNum;
    to.m_nShiftDen = from.m_nShiftDen;
    to.m_crInk = from.m_crInk;
    to.m_colorRanges = from.m_colorRanges;
    if (from.m_nBits != 24 && from.m_pPalette != nullptr && to.m_pPalette != nullptr)
        std::copy_n(from.m_pPalette, 256, to.m_pPalette);
    to.UpdateBitmapInfo();
}

std::unique_ptr<CTiledImage> WhiteLike(const CTiledImage& layer, int width, int height) {
    auto image = std::make_unique<CTiledImage>();
    image->CreateFilled(width, height, layer.m_nBits, RGB(255, 255, 255));
    CopyLayerAttributes(layer, *image);
    return image;
}

void Reverse(std::vector<BYTE>& pixels, int bpp) {
    const std::size_t n = pixels.size() / static_cast<std::size_t>(bpp);
    for (std::size_t i = 0; i < n / 2; ++i)
        std::swap_ranges(pixels.begin() + static_cast<std::ptrdiff_t>(i * bpp),
                         pixels.begin() + static_cast<std::ptrdiff_t>((i + 1) * bpp),
                         pixels.begin() + static_cast<std::ptrdiff_t>((n - 1 - i) * bpp));
}

// A quarter turn swaps horizontal and vertical repeat.
void SwapRepeatAxes(CTiledImage& image) {
    if (image.m_nEdgeMode == 1)
        image.m_nEdgeMode = 2;
    else if (image.m_nEdgeMode == 2)
        image.m_nEdgeMode = 1;
}

enum class Turn { Half, Clockwise, CounterClockwise };

int RotateActive(CLayerDocModel& doc, Turn turn) {
    CTiledImage* layer = doc.Layer(doc.GetActiveLayerIndex());
    if (layer == nullptr)
        return -1;
    const int w = layer->m_nWidth;
    const int h = layer->m_nHeight;
    const int bpp = BytesPerPixel(*layer);
    const bool half = turn == Turn::Half;
    std::unique_ptr<CTiledImage> rotated = WhiteLike(*layer, half ? w : h, half ? h : w);
    const int lines = half ? h : w;
    std::vector<BYTE> line(static_cast<std::size_t>(half ? w : h) * bpp);
    CProgressWnd progress(lines);
    for (int i = 0; i < lines; ++i) {
        if (progress.StepIt(i) == kEsc)
            return kEsc;
        switch (turn) {
            case Turn::Half:
                layer->GetRow(line.data(), h - 1 - i);
                Reverse(line, bpp);
                break;
            case Turn::Clockwise:
                layer->GetColumn(line.data(), i);
                Reverse(line, bpp);  // read from the bottom up
                break;
            case Turn::CounterClockwise:
                layer->GetColumn(line.data(), w - 1 - i);
                break;
        }
        rotated->PutRow(line.data(), i);
    }
    if (!half)
        SwapRepeatAxes(*rotated);
    rotated->m_bModified = 1;
    doc.ReplaceActiveLayer(std::move(rotated));
    return 0;
}

}  // namespace

int RotateActiveLayer180(CLayerDocModel& doc) {
    return RotateActive(doc, Turn::Half);
}

int RotateActiveLayer90Clockwise(CLayerDocModel& doc) {
    return RotateActive(doc, Turn::Clockwise);
}

int RotateActiveLayer90CounterClockwise(CLayerDocModel& doc) {
    return RotateActive(doc, Turn::CounterClockwise);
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
    CopyLayerAttributes(*layer, *image);
    image->m_bModified = 1;
    doc.AddLayer(std::move(image), true);
    return 0;
}

void ToggleRepeatDisplay(CLayerDocModel& doc, const std::vector<int>& shownLayers) {
    CTiledImage* active = doc.Layer(doc.GetActiveLayerIndex());
    if (active == nullptr)
        return;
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
