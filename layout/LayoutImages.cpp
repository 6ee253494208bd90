// Block images: turns, sharing between blocks of one file, releases, mirroring
// and the copying of block properties.
#include <algorithm>
#include <vector>

#include "core/ops/ImageToolkit.h"
#include "core/ops/QuarterTurn.h"
#include "core/tiles/TiledImage.h"
#include "imageio/RasterImage.h"
#include "layout/BlockFields.h"
#include "layout/LayoutModel.h"

namespace {

// Gives a white image with the depth and attributes of the source but none of its pixels; the
// callers fill it by a turn or a copy. The size is passed apart because a quarter turn swaps the
// sides.
ImageRef NewLike(const CTiledImage& source, int width, int height) {
    auto image = std::make_shared<CTiledImage>();
    image->CreateFilled(width, height, source.m_nBits, 0xFFFFFF);
    ImageToolkit().CopyImageAttributes(*image, source);
    return image;
}

// The result is a raster of its own even at angle 0, so FlipForMirror can later change it in place
// without touching the block it came from.
RasterRef TurnedRasterCopy(const RasterRef& raster, int angle) {
    if (!raster) {
        return nullptr;
    }
    auto copy = std::make_shared<CRasterImage>(*raster);
    if (angle != 0) {
        copy->Rotate(angle);
    }
    return copy;
}

// Mirrors an image and its raster for a block turned by rotation: across the
// rows when the picture stands on its side, else across the columns.
void FlipForMirror(CTiledImage& image, CRasterImage* raster, int rotation) {
    // On its side, the picture's left-right axis runs down the rows, so the flip has to change its
    // axis too.
    const bool side = rotation == 90 || rotation == 270;
    ImageToolkit().MirrorImage(&image, side ? 1 : 0);
    if (raster != nullptr) {
        if (side) {
            // Mirror takes no axis here, so the flip across the rows is made of three steps: a
            // quarter turn, a mirror, and the remaining 270 degrees, which bring the raster back
            // to its old width and height.
            raster->Rotate(90);
            raster->Mirror();
            raster->Rotate(270);
        } else {
            raster->Mirror();
        }
    }
}

// Reflects the crop about the middle of m_rcFull and keeps its width. With a full range of 0 to
// 1000, a crop of 100 to 400 becomes 600 to 900. The copy c is needed because left is overwritten
// before the new right is worked out.
void MirrorCrop(PrintBlock& b) {
    const int sum = b.m_rcFull.left + b.m_rcFull.right;
    const PixelRect c = b.m_rcCrop;
    b.m_rcCrop.left = sum - c.right;
    b.m_rcCrop.right = sum - c.left;
}

}  // namespace

// ---- Turns ------------------------------------------------------------------------------

namespace {

// A null source means the block's own m_pImage; if that is null too, the result is null. The block
// itself is not changed. A half turn keeps the sides, while a quarter turn makes a 200 x 300 image
// out of a 300 x 200 one.
ImageRef TurnedCopy(const PrintBlock& b, const CTiledImage* source, orv::QuarterTurn turn) {
    const CTiledImage* src = source != nullptr ? source : b.m_pImage.get();
    if (src == nullptr) {
        return nullptr;
    }
    const bool half = turn == orv::QuarterTurn::Half;
    ImageRef out =
        NewLike(*src, half ? src->m_nWidth : src->m_nHeight, half ? src->m_nHeight : src->m_nWidth);
    orv::TurnImage(*src, *out, turn);
    return out;
}

}  // namespace

ImageRef CLayoutModel::RotateImage90(const PrintBlock& b, const CTiledImage* source) const {
    return TurnedCopy(b, source, orv::QuarterTurn::Clockwise90);
}

ImageRef CLayoutModel::RotateImage180(const PrintBlock& b, const CTiledImage* source) const {
    return TurnedCopy(b, source, orv::QuarterTurn::Half);
}

ImageRef CLayoutModel::RotateImage270(const PrintBlock& b, const CTiledImage* source) const {
    return TurnedCopy(b, source, orv::QuarterTurn::CounterClockwise90);
}

namespace {

// Expects an angle already brought into 0 to 359. Null is caught here because the Rotate methods
// would take it as a request for the block's own image.
ImageRef TurnBy(const CLayoutModel& model, const PrintBlock& b, const CTiledImage* source,
                int angle) {
    if (source == nullptr) {
        return nullptr;
    }
    switch (angle) {
        case 90:
            return model.Images().RotateImage90(b, source);
        case 180:
            return model.Images().RotateImage180(b, source);
        case 270:
            return model.Images().RotateImage270(b, source);
        default: {
            // Angle 0 also yields a new image and not the source itself, so callers may flip the
            // result in place.
            ImageRef copy = NewLike(*source, source->m_nWidth, source->m_nHeight);
            model.Images().CopyBlockImage(*source, *copy);
            return copy;
        }
    }
}

}  // namespace

// Turns what the block shows now: the derived image if there is one, else the source. The block
// loses its derived image and does not receive the new one; storing it is up to the caller.
ImageRef CLayoutModel::RotateDerivedImage90(PrintBlock& b) {
    const CTiledImage* shown = b.m_pRotImage ? b.m_pRotImage.get() : b.m_pImage.get();
    ImageRef turned = RotateImage90(b, shown);
    // Only after the turn: shown points into the derived image, which may be destroyed here.
    FreeDerivedImage(b);
    return turned;
}

void CLayoutModel::CopyBlockImage(const CTiledImage& source, CTiledImage& target) const {
    // Copying rows is tried first; if it is refused, resampling does the work, and a nonzero
    // result there is reported as lack of memory.
    if (!target.CopyRowsFrom(source, false)) {
        if (ImageToolkit().ResampleImage(source, target, 0) != 0) {
            throw std::bad_alloc();
        }
    }
    ImageToolkit().CopyImageAttributes(target, source);
    // Set after the attributes so that nothing copied from the source can replace the layout's
    // resolution.
    target.m_nDpi = m_media.m_nLayoutDpi;
}

// ---- Release --------------------------------------------------------------------------------

bool CLayoutModel::UsesImage(const PrintBlock& other, const CTiledImage* image) const {
    // Images are compared by address. A block in combine mode 2 also counts as a user through the
    // first image of its list.
    return image != nullptr && (other.m_pImage.get() == image || other.m_pRotImage.get() == image ||
                                (other.m_nCombineMode == 2 && !other.m_pCombineImages.empty() &&
                                 other.m_pCombineImages.front().get() == image));
}

// Returns 1 when no other block in m_pBlocks held the image, 0 when one did or there was none. The
// pointers are dropped in both cases; the shared count decides whether the memory goes.
int CLayoutModel::FreeDerivedImage(PrintBlock& b) {
    if (!b.m_pRotImage) {
        return 0;
    }
    const CTiledImage* image = b.m_pRotImage.get();
    const bool shared = std::any_of(m_pBlocks.begin(), m_pBlocks.end(), [&](const auto& o) {
        return o.get() != &b && (o->m_pImage.get() == image || o->m_pRotImage.get() == image);
    });
    b.m_pRotImage.reset();
    b.m_pRotRaster.reset();
    return shared ? 0 : 1;
}

int CLayoutModel::ReleaseSourceImage(PrintBlock& b, bool copyRaster) {
    if (!b.m_pImage) {
        return 0;
    }
    const CTiledImage* image = b.m_pImage.get();
    // In combine mode 2 the source can be the first image of the block's own list; it then stays
    // where it is.
    if (b.m_nCombineMode == 2 && !b.m_pCombineImages.empty() &&
        b.m_pCombineImages.front().get() == image) {
        return 0;
    }
    const bool shared = std::any_of(m_pBlocks.begin(), m_pBlocks.end(), [&](const auto& o) {
        return o.get() != &b && UsesImage(*o, image);
    });
    // A shared image stays in the block as well, for the caller to replace. With copyRaster the
    // block gets its own raster, so that turning it in place does not turn the one other blocks
    // hold.
    if (shared) {
        if (copyRaster && b.m_pRaster) {
            b.m_pRaster = std::make_shared<CRasterImage>(*b.m_pRaster);
        }
        return 0;
    }
    // Only the image is dropped. The raster is left to the caller: RotateBlockImage still needs it
    // to turn.
    b.m_pImage.reset();
    return 1;
}

int CLayoutModel::IsImageSharedOutsideGroup(const PrintBlock& b) const {
    const CTiledImage* image = b.m_pImage.get();
    if (image == nullptr) {
        return 0;
    }
    for (const auto& o : m_pBlocks) {
        // Tiles with the same head as b do not count. The null test matters because two untiled
        // blocks both have a null head and would otherwise pass for one group.
        if (o.get() != &b && (o->m_pImage.get() == image || o->m_pRotImage.get() == image) &&
            (b.m_pTileHead == nullptr || o->m_pTileHead != b.m_pTileHead)) {
            return 1;
        }
    }
    return 0;
}

int CLayoutModel::IsRotImageSharedOutsideGroup(const PrintBlock& b) const {
    const CTiledImage* image = b.m_pRotImage.get();
    if (image == nullptr) {
        return 0;
    }
    for (const auto& o : m_pBlocks) {
        // A match with another block's source image counts as well, since flipping the derived
        // image in place would change that block's picture too.
        if (o.get() != &b && (o->m_pImage.get() == image || o->m_pRotImage.get() == image) &&
            (b.m_pTileHead == nullptr || o->m_pTileHead != b.m_pTileHead)) {
            return 1;
        }
    }
    return 0;
}

// ---- Sharing --------------------------------------------------------------------------------

namespace {

// The candidate pair of another block of the same file, mirror state and page
// that fits a rotation: its source pair first, else its derived pair.
bool FindFittingPair(const BlockList& blocks, const PrintBlock& b, int rotation, ImageRef& image,
                     RasterRef& raster) {
    // Without the null test, blocks that have no file would match each other.
    auto candidate = [&](const PrintBlock& o) {
        return &o != &b && o.m_pszFile != nullptr && o.m_pszFile == b.m_pszFile &&
               o.m_bMirror == b.m_bMirror && o.m_nPage == b.m_nPage;
    };
    // The whole list is searched for a source pair before any derived pair is looked at, so a
    // later block's source wins over an earlier block's derived image.
    for (const auto& o : blocks) {
        if (candidate(*o) && o->m_pImage && o->m_nRotation == rotation) {
            image = o->m_pImage;
            raster = o->m_pRaster;
            return true;
        }
    }
    // A derived pair is judged by the display rotation: a block with rotation 0 shown at 90 offers
    // an image that fits 90.
    for (const auto& o : blocks) {
        if (candidate(*o) && o->m_pRotImage && o->m_nDisplayRotation == rotation) {
            image = o->m_pRotImage;
            raster = o->m_pRotRaster;
            return true;
        }
    }
    return false;
}

}  // namespace

// Returns 0 when a pair was taken over and 1 when none fits, with the block then unchanged. The
// search uses the block's current m_nRotation and m_bMirror, so a caller must set these to the
// wanted state first.
int CLayoutModel::ShareSourceImage(PrintBlock& b) {
    if (b.m_nCombineMode == 2) {
        return 1;
    }
    ImageRef image;
    RasterRef raster;
    if (!FindFittingPair(m_pBlocks, b, b.m_nRotation, image, raster)) {
        return 1;
    }
    if (ReleaseSourceImage(b, false) == 1) {
        b.m_pRaster.reset();
    }
    b.m_pImage = std::move(image);
    b.m_pRaster = std::move(raster);
    return 0;
}

// Works like ShareSourceImage but searches for the display rotation and fills the derived pair. On
// 1 the old derived pair is still in place.
int CLayoutModel::ShareDerivedImage(PrintBlock& b) {
    ImageRef image;
    RasterRef raster;
    if (!FindFittingPair(m_pBlocks, b, b.m_nDisplayRotation, image, raster)) {
        return 1;
    }
    FreeDerivedImage(b);
    b.m_pRotImage = std::move(image);
    b.m_pRotRaster = std::move(raster);
    return 0;
}

int CLayoutModel::ApplyBlockRotation(PrintBlock& b) {
    b.m_pRotImage.reset();
    b.m_pRotRaster.reset();
    // With equal rotations the source serves for display and no derived image is kept.
    if (b.m_nDisplayRotation == b.m_nRotation) {
        return 1;
    }
    if (ShareDerivedImage(b) == 0) {
        return 0;
    }
    // The remainder keeps the sign in C++, hence the second step: shown at 0 with a source at 90
    // gives -90, then 270.
    const int angle = ((b.m_nDisplayRotation - b.m_nRotation) % 360 + 360) % 360;
    b.m_pRotImage = TurnBy(*this, b, b.m_pImage.get(), angle);
    b.m_pRotRaster = TurnedRasterCopy(b.m_pRaster, angle);
    return 1;
}

// m_nRotation must already hold the new rotation, because the search for a ready image goes by it;
// angle is the turn from the present image to that rotation. Returns 0 when another block's pair
// was used, 1 when the image was turned here.
int CLayoutModel::RotateBlockImage(PrintBlock& b, int angle) {
    if (ShareSourceImage(b) == 0) {
        return 0;
    }
    // Turned before the release, which may destroy the source.
    ImageRef turned = TurnBy(*this, b, b.m_pImage.get(), angle);
    ReleaseSourceImage(b, true);
    b.m_pImage = std::move(turned);
    if (b.m_pRaster) {
        // The raster can have other holders even when the image has none, so it is copied before
        // the turn in place.
        if (b.m_pRaster.use_count() > 1) {
            b.m_pRaster = std::make_shared<CRasterImage>(*b.m_pRaster);
        }
        b.m_pRaster->Rotate(angle);
    }
    return 1;
}

// Fills b from a block that already has the fitting picture, else from a turned and, if needed,
// mirrored copy of source. A nonzero listFlag searches the template blocks and makes the copy
// without a raster.
void CLayoutModel::AcquireBlockImage(PrintBlock& b, const PrintBlock& source, int listFlag) {
    const BlockList& list = listFlag ? m_pTemplateBlocks : m_pBlocks;
    for (const auto& o : list) {
        if (o.get() == &b || o->m_pszFile != b.m_pszFile || o->m_bMirror != b.m_bMirror ||
            o->m_nPage != b.m_nPage) {
            continue;
        }
        if (o->m_pImage && o->m_nRotation == b.m_nRotation) {
            b.m_pImage = o->m_pImage;
            b.m_pRaster = o->m_pRaster;
            return;
        }
        if (o->m_pRotImage && o->m_nDisplayRotation == b.m_nRotation) {
            b.m_pImage = o->m_pRotImage;
            b.m_pRaster = o->m_pRotRaster;
            return;
        }
    }
    // The turn from the source's rotation to b's: from 270 to 90 gives -180, then 180.
    const int angle = ((b.m_nRotation - source.m_nRotation) % 360 + 360) % 360;
    ImageRef image = TurnBy(*this, source, source.m_pImage.get(), angle);
    RasterRef raster = listFlag ? nullptr : TurnedRasterCopy(source.m_pRaster, angle);
    // Image and raster are fresh copies at this point, so the flip reaches b alone. The axis
    // follows b's rotation because the turn is already done.
    if (image && b.m_bMirror != source.m_bMirror) {
        FlipForMirror(*image, raster.get(), b.m_nRotation);
    }
    b.m_pImage = std::move(image);
    b.m_pRaster = std::move(raster);
}

// Delivers the picture at rotation 0 in the mirror state m_bMirrorNew. The block b is itself a
// candidate. A pair found in the list stays shared with its block, so changing it in place would
// change that block too.
void CLayoutModel::GetUnturnedImage(const PrintBlock& b, ImageRef& image, RasterRef& raster) {
    for (const auto& o : m_pBlocks) {
        if (o->m_pszFile != b.m_pszFile || o->m_bMirror != m_media.m_bMirrorNew ||
            o->m_nPage != b.m_nPage) {
            continue;
        }
        if (o->m_pImage && o->m_nRotation == 0) {
            image = o->m_pImage;
            raster = o->m_pRaster;
            return;
        }
        if (o->m_pRotImage && o->m_nDisplayRotation == 0) {
            image = o->m_pRotImage;
            raster = o->m_pRotRaster;
            return;
        }
    }
    // The turn that undoes the rotation: 90 gives 270, -90 gives 90, and the outer remainder turns
    // 360 into 0.
    const int back = (360 - ((b.m_nRotation % 360) + 360) % 360) % 360;
    image = TurnBy(*this, b, b.m_pImage.get(), back);
    raster = TurnedRasterCopy(b.m_pRaster, back);
    if (image && b.m_bMirror != m_media.m_bMirrorNew) {
        FlipForMirror(*image, raster.get(), 0);
    }
}

// ---- Mirroring ----------------------------------------------------------------------------

void CLayoutModel::ApplyMirror() {
    PrintBlock* sel = m_pSel;
    MirrorTileGroup();
    m_pSel = sel;
    if (sel == nullptr) {
        return;
    }
    // The marks and the bar print mirrored with their block. One left as it
    // was would be flipped by the next rebuild of the marks instead, and the
    // undo of this mirror would then bring back flipped marks.
    for (PrintBlock* a : {sel->m_pHeadMark, sel->m_pFootMark, sel->m_pColorBar}) {
        if (a != nullptr) {
            // Must come after MirrorTileGroup, since it compares with the selection's new mirror
            // state.
            MatchOwnerMirror(*sel, *a);
        }
    }
}

// Mirrors the selected block, or its whole tile group: first a ready image in the new state is
// sought, else the present one is flipped. Mirror flags, crops and derived images then follow for
// each tile.
void CLayoutModel::MirrorTileGroup() {
    PrintBlock* b = m_pSel;
    if (b == nullptr) {
        return;
    }
    m_bModified = 1;
    PrintBlock* t = b->m_pTileHead;
    // Look for an image of the file in the new mirror state, the other tiles
    // of the group set aside so that they do not offer their own.
    std::vector<std::pair<PrintBlock*, std::pair<ImageRef, RasterRef>>> parked;
    if (t != nullptr) {
        for (const auto& o : m_pBlocks) {
            if (o.get() != b && o->m_pTileHead == t) {
                parked.push_back({o.get(), {std::move(o->m_pImage), std::move(o->m_pRaster)}});
            }
        }
    }
    // The flag is switched only for the search, which compares mirror states, and switched back;
    // the final change is made below together with the crop.
    b->m_bMirror ^= 1;
    const bool found = ShareSourceImage(*b) == 0;
    b->m_bMirror ^= 1;
    for (auto& [o, pair] : parked) {
        // Each parked tile gets the pair b has now, whether just found or still to be flipped.
        o->m_pImage = b->m_pImage;
        o->m_pRaster = b->m_pRaster;
    }
    if (!found && b->m_pImage) {
        // The flip works in place, so an image used outside the group is copied first, with its
        // raster.
        if (IsImageSharedOutsideGroup(*b)) {
            ImageRef copy = NewLike(*b->m_pImage, b->m_pImage->m_nWidth, b->m_pImage->m_nHeight);
            CopyBlockImage(*b->m_pImage, *copy);
            b->m_pImage = std::move(copy);
            if (b->m_pRaster) {
                b->m_pRaster = std::make_shared<CRasterImage>(*b->m_pRaster);
            }
        } else if (b->m_pRaster && b->m_pRaster.use_count() > 1 && t == nullptr) {
            // Tiles of a group hold one raster together and it is to be flipped for all of them,
            // so a holder count above one leads to a copy only for an untiled block.
            b->m_pRaster = std::make_shared<CRasterImage>(*b->m_pRaster);
        }
        FlipForMirror(*b->m_pImage, b->m_pRaster.get(),
                      t != nullptr ? t->m_nRotation : b->m_nRotation);
    }
    if (t == nullptr) {
        b->m_bMirror ^= 1;
        MirrorCrop(*b);
        // The derived image still shows the old mirror state; it is dropped here, not flipped.
        FreeDerivedImage(*b);
    } else {
        for (const auto& o : m_pBlocks) {
            if (o->m_pTileHead != t) {
                continue;
            }
            // Assigned again because b may have received a copy since the tiles were last given
            // its pair. The loop also meets b itself.
            o->m_pImage = b->m_pImage;
            o->m_pRaster = b->m_pRaster;
            // Switched before ShareDerivedImage, which searches for the new state. A later tile of
            // the same file, page and display rotation then takes the derived image an earlier
            // tile has flipped, and that image is not flipped twice.
            o->m_bMirror ^= 1;
            MirrorCrop(*o);
            if (o->m_nDisplayRotation == o->m_nRotation) {
                FreeDerivedImage(*o);
            } else if (ShareDerivedImage(*o) != 0 && o->m_pRotImage) {
                // As with the source, a derived image used outside the group is copied before the
                // flip.
                if (IsRotImageSharedOutsideGroup(*o)) {
                    ImageRef copy = NewLike(*o->m_pRotImage, o->m_pRotImage->m_nWidth,
                                            o->m_pRotImage->m_nHeight);
                    CopyBlockImage(*o->m_pRotImage, *copy);
                    o->m_pRotImage = std::move(copy);
                    if (o->m_pRotRaster) {
                        o->m_pRotRaster = std::make_shared<CRasterImage>(*o->m_pRotRaster);
                    }
                }
                FlipForMirror(*o->m_pRotImage, o->m_pRotRaster.get(), o->m_nDisplayRotation);
            }
        }
        // Removed tiles change only their flag and crop, which keeps them in step with the group.
        for (const auto& o : m_pRemovedTiles) {
            if (o->m_pTileHead == t) {
                o->m_bMirror ^= 1;
                MirrorCrop(*o);
            }
        }
    }
    m_host->Invalidate();
}

// Flips the image in place and leaves m_bMirror to the caller.
void CLayoutModel::MirrorBlockImage(PrintBlock& b) {
    m_bModified = 1;
    if (b.m_pImage) {
        ImageToolkit().MirrorImage(b.m_pImage.get(),
                                   (b.m_nRotation == 90 || b.m_nRotation == 270) ? 1 : 0);
    }
    // The reflection takes m_rcFull.left to be 0: with a full right of 500, a crop of 50 to 200
    // becomes 300 to 450. The old left is saved because it is overwritten first.
    const int left = b.m_rcCrop.left;
    b.m_rcCrop.left = b.m_rcFull.right - b.m_rcCrop.right;
    b.m_rcCrop.right = b.m_rcFull.right - left;
}

void CLayoutModel::MatchOwnerMirror(const PrintBlock& owner, PrintBlock& attached) {
    // With equal states nothing happens, so a repeated call does not flip the picture back.
    if (attached.m_bMirror != owner.m_bMirror) {
        attached.m_bMirror = owner.m_bMirror;
        MirrorBlockImage(attached);
    }
}

void CLayoutModel::CopyBlockProperties(const PrintBlock& s, PrintBlock& d) const {
    CopyBlockFields(s, d);
}

// ---- Template images --------------------------------------------------------------------

void CLayoutModel::LightenTemplatePalette(CTiledImage& image) {
    if (image.m_nBits != 8 || image.m_pPalette == nullptr) {
        return;
    }
    for (int i = 0; i < 256; ++i) {
        // Takes the index itself as the grey value and squeezes it into the light half: 0 becomes
        // 127, 128 becomes 191 and 255 stays 255. The old colours are not read, so the grey
        // conversion has to come first.
        const auto v = static_cast<BYTE>(static_cast<int>(i / 255.0 * 128 + 127));
        image.m_pPalette[i] = RGBQUAD{v, v, v, 0};
    }
}

void CLayoutModel::ToTemplateImage(ImageRef& image) const {
    if (!image) {
        return;
    }
    if (image->m_nBits == 24) {
        std::unique_ptr<CTiledImage> grey = ImageToolkit().ConvertToGray(*image);
        if (!grey) {
            throw ErrorId(kErrUserBreak);  // Esc: the image is not added
        }
        // Only this pointer moves to the grey image; other holders keep the colour one. An 8-bit
        // image, by contrast, is changed in place for all its holders.
        image = std::shared_ptr<CTiledImage>(std::move(grey));
    } else if (image->m_nBits == 8) {
        ImageToolkit().PaletteToGray(*image);
    }
    LightenTemplatePalette(*image);
}
