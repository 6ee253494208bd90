/*
 * Carries out the colour commands on the selected block and passes the outcome on to the other
 * tiles of its group. A command checks the selection, lets its dialog return a plain record, and
 * hands that to an Apply function, which marks the model modified and makes the changes inside one
 * undo step. There the recipe list goes in before the colour bar is drawn again, since the bar
 * shows the recipes. The small copy and free helpers move combine and mapped-colour lists between
 * blocks and undo snapshots.
 */
#include "layout/LayoutColorCombine.h"

#include <algorithm>

#include "core/tiles/TiledImage.h"
#include "layout/LayoutModel.h"
#include "layout/LayoutUndo.h"
#include "platform/Messages.h"

namespace {

// Every other tile of b's tile group (none when b is untiled).
std::vector<PrintBlock*> OtherTiles(const CLayoutModel& model, const PrintBlock& b) {
    // The pointers are borrowed from the model's block list and hold only while those blocks stay
    // in it.
    std::vector<PrintBlock*> tiles;
    // Untiled blocks all have a null head, so without this test the comparison below would take
    // them for one group.
    if (b.m_pTileHead == nullptr) {
        return tiles;
    }
    for (const auto& q : model.m_pBlocks) {
        if (q.get() != &b && q->m_pTileHead == b.m_pTileHead) {
            tiles.push_back(q.get());
        }
    }
    return tiles;
}

void ClearPatchSize(PrintBlock& b) {
    b.m_nBarPatchWidth = 0;
    b.m_nBarPatchHeight = 0;
}

// The dialogs give centimetres; the block keeps whole millimetres.
void TakeSampleSettings(PrintBlock& b, const ColorSampleSettings& s) {
    // For example, a patch 0.84 cm wide gives 8.4 and is kept as 8 mm. The distance further down
    // is taken over unconverted.
    b.m_nBarPatchWidth = RoundHalfAway(s.patchWidth * 10);
    b.m_nBarPatchHeight = RoundHalfAway(s.patchHeight * 10);
    b.m_nBarFontSize = RoundHalfAway(s.fontSize * 10);
    b.m_nBarPatchSpace = RoundHalfAway(s.patchSpace * 10);
    b.m_nBarLabelSpace = RoundHalfAway(s.labelSpace * 10);
    b.m_dBarDistance = s.distance;
    b.m_nBarSide = s.side;
}

// The colour-bar half of both sample settings. A combined block renders its
// bar again in place (its recipes changed); a card page's bar is made anew.
// A tiled block without a bar passes its settings on but gets none.
void ApplySampleToBar(CLayoutModel& model, PrintBlock& b, const ColorSampleSettings& s,
                      bool renderInPlace) {
    if (s.print) {
        // The marks calls below get only the block, so the settings must be in it before the bar
        // is drawn.
        TakeSampleSettings(b, s);
        if (b.m_pColorBar != nullptr) {
            if (renderInPlace) {
                model.Marks().RenderColorBar(b);
                model.Marks().FillColorBarInks(b);
            } else {
                model.Marks().DeleteColorBar(b);
                model.Marks().RebuildColorBar(b);
            }
        } else if (b.m_pTileHead == nullptr) {
            model.Marks().RebuildColorBar(b);
        }
        for (PrintBlock* q : OtherTiles(model, b)) {
            CLayoutModel::CopyBlockPlacement(*q, b);
        }
        return;
    }
    // Printing is off from here on. A block with a bar loses the bar and its patch size and is
    // done; without a bar, the patch size is cleared throughout the tile group.
    if (b.m_pColorBar != nullptr) {
        model.Marks().DeleteColorBar(b);
        ClearPatchSize(b);
        return;
    }
    for (PrintBlock* q : OtherTiles(model, b)) {
        ClearPatchSize(*q);
    }
    ClearPatchSize(b);
}

}  // namespace

std::vector<ColorCombineItem> CopyColorCombineList(const std::vector<ColorCombineItem>& list,
                                                   int n) {
    // An n of 5 keeps five ink values, -3 keeps none and 25 keeps 20. The values after those stay
    // as a new item has them.
    const auto kept = static_cast<std::ptrdiff_t>(std::clamp(n, 0, 20));
    std::vector<ColorCombineItem> copy;
    copy.reserve(list.size());
    for (const ColorCombineItem& item : list) {
        ColorCombineItem c;
        c.m_pszName = item.m_pszName;
        c.m_nIndex = item.m_nIndex;
        std::copy_n(item.m_nInks.begin(), kept, c.m_nInks.begin());
        copy.push_back(std::move(c));
    }
    return copy;
}

std::vector<ImageRef> CopyImageList(const std::vector<ImageRef>& list) {
    // Each entry adds an owner to its image, so an image lives until the last list or block
    // holding it lets go.
    return list;
}

void FreeMappedColorList(MappedColorList& list) {
    list.clear();
}

MappedColorList CopyMappedColorList(const MappedColorList& list, int) {
    return list;
}

// A null block is accepted and ignored.
void FreeBlockColorMap(PrintBlock* b) {
    if (b != nullptr) {
        FreeMappedColorList(b->m_pMappedColors);
    }
}

void CopyColorMap(const PrintBlock& source, PrintBlock& destination) {
    destination.m_pMappedColors = CopyMappedColorList(source.m_pMappedColors);
}

void CopyColorMapToSnapshot(const PrintBlock& b, UndoBlockSnapshot& snapshot) {
    snapshot.m_pMappedColors = CopyMappedColorList(b.m_pMappedColors);
}

void CopyColorMapFromSnapshot(const UndoBlockSnapshot& snapshot, PrintBlock& b) {
    b.m_pMappedColors = CopyMappedColorList(snapshot.m_pMappedColors);
}

void FreeSnapshotColorMap(UndoBlockSnapshot& snapshot) {
    FreeMappedColorList(snapshot.m_pMappedColors);
}

std::optional<std::string> ColorCombineRefusal(const PrintBlock& b) {
    // A block that already has recipes passes whatever its image is. A mode-2 block needs this: it
    // shows a 24-bit composite, which the 8-bit test below would refuse.
    if (!b.m_pCombineItems.empty()) {
        return std::nullopt;
    }
    // The null test also guards the colour check below, which dereferences the image.
    if (!b.m_pImage || b.m_pImage->m_nBits != 8) {
        return std::string(kEightBitImageAsked);
    }
    if (HasTooManyColors(*b.m_pImage) != 0) {
        return std::string(kTooManyColors);
    }
    return std::nullopt;
}

// In mode 2 the separations must already be in the block's combined-image list, as nothing here
// loads them; without the first one the block keeps its present image. Any mode other than 2 is
// stored as 1 and leaves the images alone.
void ApplyColorCombine(CLayoutModel& model, PrintBlock& b, std::vector<ColorCombineItem> items,
                       int mode) {
    // The list and the inks go in before the composite is built, because the tints are computed
    // from them.
    b.m_pCombineItems = std::move(items);
    b.m_pInks = {1, 2, 3, 4, 5};
    if (mode == 2) {
        b.m_nCombineMode = 2;
        model.Images().CloneRotatedImage(b);
        if (b.m_pRotImage) {
            model.Images().UpdateBlockRotation(b);
        }
        b.m_pszFile.reset();
    } else {
        b.m_nCombineMode = 1;
    }
    // This is 5, from the list set above, so the tiles' items keep five ink values each while the
    // block keeps its items as they were handed in.
    const int n = static_cast<int>(b.m_pInks.size());
    for (PrintBlock* q : OtherTiles(model, b)) {
        q->m_pInks = b.m_pInks;
        q->m_pCombineItems = CopyColorCombineList(b.m_pCombineItems, n);
        if (mode != 2) {
            q->m_nCombineMode = 1;
            continue;
        }
        q->m_nCombineMode = 2;
        // The tile's own image goes unless it is the first separation, which
        // its combined-image list still holds.
        const bool ownFirst = !q->m_pCombineImages.empty() && q->m_pImage == q->m_pCombineImages[0];
        // The release acts on the tile's present image and so has to come before the new one is
        // assigned. A tile that already shares the block's image has nothing to give up.
        if (!ownFirst && q->m_pImage != b.m_pImage) {
            model.Images().ReleaseSourceImage(*q, false);
        }
        q->m_pImage = b.m_pImage;
        if (q->m_pRotImage) {
            model.Images().UpdateBlockRotation(*q);
        }
        q->m_pszFile.reset();
    }
}

void ApplyColorCombineResult(CLayoutModel& model, PrintBlock& b, const ColorCombineResult& result) {
    model.m_bModified = 1;
    model.Undo().History().BeginStep(kUndoColorCombine);
    // The block's own mode is passed back in, so the dialog can't switch it, but a block in
    // neither mode becomes a mode-1 block.
    ApplyColorCombine(model, b, result.items, b.m_nCombineMode);
    ApplySampleToBar(model, b, result.sample, true);
    model.Undo().History().EndStep();
}

void ApplyColorCardSample(CLayoutModel& model, PrintBlock& b, const ColorSampleSettings& sample) {
    model.m_bModified = 1;
    model.Undo().History().BeginStep(kUndoCardSample);
    ApplySampleToBar(model, b, sample, false);
    model.Undo().History().EndStep();
}

void OnColorCombine(CLayoutModel& model, const LayoutColorDialogs& dialogs) {
    PrintBlock* b = model.m_pSel;
    if (b == nullptr) {
        return;
    }
    // Tested before the combine dialog is looked at, so a card page gets its sample settings even
    // when no combine dialog is supplied.
    if (CLayoutModel::HasFileExt(b, ".xjs") != 0) {
        OnColorCardSample(model, dialogs);
        return;
    }
    if (!dialogs.colorCombine) {
        return;
    }
    // A mode-2 block hands its list to the dialog; a mode-1 list the dialog
    // reads from the block itself.
    std::vector<ColorCombineItem> given;
    if (b->m_nCombineMode == 2) {
        given = CopyColorCombineList(b->m_pCombineItems, static_cast<int>(b->m_pInks.size()));
    }
    // The refusal comes before the dialog opens, and neither it nor a Cancel starts an undo step
    // or marks the model modified.
    if (const std::optional<std::string> refusal = ColorCombineRefusal(*b)) {
        ShowMessageBox(*refusal, MB_OK | MB_ICONWARNING);
        return;
    }
    if (const std::optional<ColorCombineResult> result = dialogs.colorCombine(*b, given)) {
        ApplyColorCombineResult(model, *b, *result);
    }
}

void OnColorCardSample(CLayoutModel& model, const LayoutColorDialogs& dialogs) {
    PrintBlock* b = model.m_pSel;
    if (b == nullptr || !dialogs.colorSample) {
        return;
    }
    if (const std::optional<ColorSampleSettings> s = dialogs.colorSample(*b)) {
        ApplyColorCardSample(model, *b, *s);
    }
}

void OnColorMatch(CLayoutModel& model, const LayoutColorDialogs& dialogs) {
    // No undo step or modified mark is made here; the dialog function gets the whole model to work
    // on.
    if (model.m_pSel != nullptr && dialogs.mappingColor) {
        dialogs.mappingColor(model);
    }
}
