// The shown image of a colour-combined block made of separations: each item
// names a grey separation printed in the item's ink recipe; the block shows
// the separations in their recipes' tints laid over each other.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "core/ops/ImageToolkit.h"
#include "core/ops/Stretch.h"
#include "core/tiles/TiledImage.h"
#include "layout/LayoutColorCombine.h"
#include "layout/LayoutModel.h"

namespace {

// Lends a separation the tint palette of its item while it is drawn; its own
// palette comes back afterwards, also when the drawing throws.
class ScopedCombinePalette {
public:
    // A separation can be shared by several blocks, so the tint must not outlast the drawing.
    // Without an item or a palette, or at a depth other than 1 or 8 bits, m_entries stays 0 and
    // the destructor restores nothing.
    ScopedCombinePalette(CTiledImage& image, const ColorCombineItem* item, int inkCount)
        : m_image(image) {
        if (item == nullptr || image.m_pPalette == nullptr ||
            (image.m_nBits != 1 && image.m_nBits != 8)) {
            return;
        }
        m_entries = image.m_nBits == 8 ? 256 : 2;
        // The 2 or 256 entries are saved before the tint overwrites them.
        std::copy_n(image.m_pPalette, m_entries, m_saved.begin());
        SetCombinePalette(image, *item, inkCount);
    }
    ~ScopedCombinePalette() {
        if (m_entries > 0) {
            std::copy_n(m_saved.begin(), m_entries, m_image.m_pPalette);
        }
    }
    // A copy would write the saved palette back a second time, possibly over a later tint.
    ScopedCombinePalette(const ScopedCombinePalette&) = delete;
    ScopedCombinePalette& operator=(const ScopedCombinePalette&) = delete;

private:
    CTiledImage& m_image;
    std::array<RGBQUAD, 256> m_saved{};
    int m_entries = 0;
};

bool SameTileGroup(const PrintBlock& a, const PrintBlock& b) {
    // Two untiled blocks both have a null head and must not pass for one group.
    return a.m_pTileHead != nullptr && a.m_pTileHead == b.m_pTileHead;
}

}  // namespace

// Slot 0 takes the block's present image, so this has to run before CloneRotatedImage puts the
// composite there; otherwise the composite would become its own first separation. The new list is
// built aside and replaces the old one at the end, so a load that throws leaves the block as it
// was.
void CLayoutModel::LoadCombineImages(PrintBlock& b) {
    std::vector<ImageRef> images;
    images.push_back(b.m_pImage);
    for (std::size_t i = 1; i < b.m_pCombineItems.size(); ++i) {
        const ColorCombineItem& item = b.m_pCombineItems[i];
        if (!item.m_pszName || item.m_pszName->empty()) {
            // An item without a file keeps its place so items and images pair up.
            images.push_back(nullptr);
            continue;
        }
        LayoutImage loaded = Loader().Load(*item.m_pszName);
        if (m_bTemplate) {
            ToTemplateImage(loaded.image);
        }
        images.push_back(std::move(loaded.image));
    }
    b.m_pCombineImages = std::move(images);
}

// Both rectangles include their last pixel, and the source one is in pixels of the first
// separation. The result is -1 without a first separation or when a stretch fails, else 0, even if
// no separation met the rectangle.
int CLayoutModel::RenderCombinedImage(int x0, int y0, int x1, int y1, int tx0, int ty0, int tx1,
                                      int ty1, CTiledImage& target, const PrintBlock& b) const {
    if (b.m_pCombineImages.empty() || !b.m_pCombineImages.front()) {
        return -1;
    }
    const CTiledImage& first = *b.m_pCombineImages.front();
    const int inkCount = static_cast<int>(b.m_pInks.size());
    bool drawn = false;
    for (std::size_t i = 0; i < b.m_pCombineImages.size(); ++i) {
        CTiledImage* image = b.m_pCombineImages[i].get();
        if (image == nullptr || image->m_nWidth <= 0 || image->m_nHeight <= 0) {
            continue;
        }
        // An image beyond the end of the item list has no recipe and is drawn in its own palette.
        const ColorCombineItem* item =
            i < b.m_pCombineItems.size() ? &b.m_pCombineItems[i] : nullptr;
        // Lives for one pass of the loop, so the palette is back before the next separation is
        // drawn, also after a continue or an early return.
        ScopedCombinePalette tint(*image, item, inkCount);

        // The rectangle in this separation's pixels.
        double sx0 = x0;
        double sy0 = y0;
        double sx1 = x1;
        double sy1 = y1;
        if (image->m_nDpi != first.m_nDpi && first.m_nDpi > 0 && image->m_nDpi > 0) {
            // With the first separation at 300 dpi and this one at 150 the ratio is 0.5, and
            // columns 0..99 become 0..49. The max below keeps at least one pixel: column 2 alone
            // starts at 1 but would end at 0.
            const double ratio = static_cast<double>(image->m_nDpi) / first.m_nDpi;
            sx0 = std::trunc(x0 * ratio);
            sy0 = std::trunc(y0 * ratio);
            // The last pixel is the one before the scaled end, so a whole
            // image maps onto a whole image.
            sx1 = std::max(sx0, std::trunc((x1 + 1.0) * ratio) - 1);
            sy1 = std::max(sy0, std::trunc((y1 + 1.0) * ratio) - 1);
        }
        double dx0 = tx0;
        double dy0 = ty0;
        double dx1 = tx1;
        double dy1 = ty1;
        // A separation with a repeating edge keeps the whole rectangle, even past its borders, and
        // leaves the rest to the stretch through its edge mode.
        const bool repeats =
            image->m_bEdgeEnable == 1 && (image->m_nEdgeMode == 1 || image->m_nEdgeMode == 2);
        if (!repeats) {
            // Clipped to the separation; the target shrinks in proportion.
            const double sw = sx1 - sx0 + 1;
            const double sh = sy1 - sy0 + 1;
            const double tw = dx1 - dx0 + 1;
            const double th = dy1 - dy0 + 1;
            const double cx0 = std::max(sx0, 0.0);
            const double cy0 = std::max(sy0, 0.0);
            const double cx1 = std::min(sx1, image->m_nWidth - 1.0);
            const double cy1 = std::min(sy1, image->m_nHeight - 1.0);
            // A separation wholly outside the rectangle is skipped and is no failure.
            if (cx0 > cx1 || cy0 > cy1) {
                continue;
            }
            // Source columns -10..89 onto target 0..199 for an image 80 wide: 10 columns are cut
            // at each end, at 2 target pixels apiece, so columns 0..79 land on 20..179.
            dx0 = tx0 + RoundHalfAway((cx0 - sx0) * tw / sw);
            dy0 = ty0 + RoundHalfAway((cy0 - sy0) * th / sh);
            dx1 = tx1 - RoundHalfAway((sx1 - cx1) * tw / sw);
            dy1 = ty1 - RoundHalfAway((sy1 - cy1) * th / sh);
            sx0 = cx0;
            sy0 = cy0;
            sx1 = cx1;
            sy1 = cy1;
            // Rounding can leave a thin strip without any target pixel.
            if (dx0 > dx1 || dy0 > dy1) {
                continue;
            }
        }
        // The first separation is copied; the others add their ink to it.
        const int blend = drawn ? 2 : 0;
        if (StretchToImage(*image, target, static_cast<int>(dx0), static_cast<int>(dy0),
                           static_cast<int>(dx1 - dx0 + 1), static_cast<int>(dy1 - dy0 + 1),
                           static_cast<int>(sx0), static_cast<int>(sy0),
                           static_cast<int>(sx1 - sx0 + 1), static_cast<int>(sy1 - sy0 + 1),
                           image->m_nEdgeMode, blend) != 0) {
            return -1;
        }
        drawn = true;
    }
    return 0;
}

// Draws the separations at the first one's size onto a white 24-bit image, so uncovered parts stay
// white. A missing first separation gives null, while a failed drawing throws.
ImageRef CLayoutModel::BuildCombinedImage(const PrintBlock& b) const {
    if (b.m_pCombineImages.empty() || !b.m_pCombineImages.front()) {
        return nullptr;
    }
    const CTiledImage& first = *b.m_pCombineImages.front();
    auto image = std::make_shared<CTiledImage>();
    image->CreateFilled(first.m_nWidth, first.m_nHeight, 24, 0xFFFFFF);
    if (RenderCombinedImage(0, 0, first.m_nWidth - 1, first.m_nHeight - 1, 0, 0, first.m_nWidth - 1,
                            first.m_nHeight - 1, *image, b) != 0) {
        throw std::bad_alloc();
    }
    ImageToolkit().CopyImageAttributes(*image, first);
    return image;
}

void CLayoutModel::CloneRotatedImage(PrintBlock& b) {
    ImageRef composite = BuildCombinedImage(b);
    if (!composite) {
        return;
    }
    // The composite is built from unturned separations, so mirror and rotation are applied anew.
    // The mirror comes first; swapping the two would give a different picture at 90 and 270
    // degrees.
    if (b.m_bMirror) {
        ImageToolkit().MirrorImage(composite.get(), 0);
    }
    if (b.m_nRotation != 0) {
        // Any angle other than 0, 90 and 180 is treated as 270.
        const int angle = b.m_nRotation == 90 ? 90 : b.m_nRotation == 180 ? 180 : 270;
        composite = angle == 90    ? RotateImage90(b, composite.get())
                    : angle == 180 ? RotateImage180(b, composite.get())
                                   : RotateImage270(b, composite.get());
    }
    // The previous composite goes with its last user; the first separation
    // stays with the list.
    b.m_pImage = std::move(composite);
    b.m_pRaster.reset();
}

// ApplyColorCombine calls this after the block has its new image, so that the turned image follows
// it.
void CLayoutModel::UpdateBlockRotation(PrintBlock& b) {
    FreeDerivedImage(b);
    ApplyBlockRotation(b);
}

// Tells who else uses the first separation: 0 when another mode-2 block has it as its first
// separation too, 2 when another block merely shows it as its image or rotated image, and 1 when
// neither holds or there is no first separation. A 0 returns at once and so wins over a 2 found
// earlier.
int CLayoutModel::GetCombineImageUse(const PrintBlock& b) const {
    const CTiledImage* first = b.m_pCombineImages.empty() ? nullptr : b.m_pCombineImages[0].get();
    if (first == nullptr) {
        return 1;
    }
    int use = 1;
    for (const auto& o : m_pBlocks) {
        if (o.get() == &b) {
            continue;
        }
        if (o->m_nCombineMode == 2 && !o->m_pCombineImages.empty() &&
            o->m_pCombineImages.front().get() == first) {
            return 0;
        }
        if (o->m_pImage.get() == first || o->m_pRotImage.get() == first) {
            use = 2;
        }
    }
    return use;
}

// Empties the block's list, and those of tile mates with the same first separation, and returns
// how many images of the block's own list were really destroyed.
int CLayoutModel::FreeCombineImages(PrintBlock& b, const PrintBlock* from) {
    if (b.m_pCombineImages.empty()) {
        return 0;
    }
    const CTiledImage* first = b.m_pCombineImages.front().get();
    std::size_t start = 0;
    if (from != nullptr) {
        // The scan for tile mates starts at the given block, or finds none if that block is not in
        // the model. Without one it starts just after b, or at the beginning when b itself is not
        // in the model.
        const std::ptrdiff_t at = m_pBlocks.IndexOf(from);
        start = at >= 0 ? static_cast<std::size_t>(at) : m_pBlocks.size();
    } else if (const std::ptrdiff_t at = m_pBlocks.IndexOf(&b); at >= 0) {
        start = static_cast<std::size_t>(at) + 1;
    }
    for (std::size_t i = start; i < m_pBlocks.size(); ++i) {
        PrintBlock& o = *m_pBlocks.at(i);
        if (&o != &b && first != nullptr && o.m_nCombineMode == 2 && !o.m_pCombineImages.empty() &&
            o.m_pCombineImages.front().get() == first && SameTileGroup(o, b)) {
            // A tile mate goes with the block: its references go too.
            o.m_pCombineImages.clear();
        }
    }
    // What another block still holds stays alive through its reference;
    // the rest goes with this list.
    std::vector<std::weak_ptr<CTiledImage>> watched;
    // Weak references let the images be checked after the list is cleared without keeping them
    // alive. With three separations, the first still shown by some block and the others held
    // nowhere else, the result is 2.
    for (const ImageRef& image : b.m_pCombineImages) {
        if (image) {
            watched.push_back(image);
        }
    }
    b.m_pCombineImages.clear();
    int released = 0;
    for (const auto& w : watched) {
        released += w.expired() ? 1 : 0;
    }
    return released;
}
