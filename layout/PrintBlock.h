#pragma once
// The records of a print layout that the print engine reads: one image block
// placed on the media (PrintBlock), the check-bar settings handed to the engine
// by value (CheckBarSettings), and an entry of a block's colour combination
// (ColorCombineItem).
//
// Positions and sizes are centimetres from the media's top-left corner; the
// crop and full rectangles are inclusive source pixels of the block's image at
// the block's own resolution m_dResolution. Images, rasters, the path and the
// open file are shared between the tiles of a tile group and between blocks of
// one file (shared_ptr: a path pointer compares as "the same file").
//
// The print engine reads the blocks, front first (colour-bar and mark blocks
// included), and the check bar through the layout's read-only view
// (CLayoutReadView); it changes nothing in the list.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "color/MappedColor.h"
#include "platform/File.h"
#include "platform/WinTypes.h"

class CTiledImage;
class CRasterImage;

// The ten 32-bit words handed to the print engine: bar width (mm), bar colour
// (percent), bar position, distance (mm) and four reserved words (zero).
struct CheckBarSettings {
    double dWidth = 0;
    std::int32_t nColor = 0;
    std::int32_t nPosition = 0;
    double dDistance = 0;
    std::int32_t nReserved[4] = {};
};
static_assert(sizeof(CheckBarSettings) == 40, "ten 32-bit words");

// One ink combination of a colour-combined block: a name (mode 2: the file of
// the item's image; mode 1 items have none), a palette index and 20 ink values.
struct ColorCombineItem {
    std::optional<std::string> m_pszName;
    std::int32_t m_nIndex = 0;
    std::array<std::int32_t, 20> m_nInks{};
};

// Inclusive rectangle of source pixels.
struct PixelRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const PixelRect&) const = default;
};

using ImageRef = std::shared_ptr<CTiledImage>;
using RasterRef = std::shared_ptr<CRasterImage>;
using PathRef = std::shared_ptr<const std::string>;
using FileRef = std::shared_ptr<CFile>;

// A block's own values: what a copy of the block keeps without its images,
// file and links to other blocks. The undo's snapshot holds these too; which
// of them the undo and the job file keep is said once, in BlockFields.h.
struct PrintBlockValues {
    // ---- Source ---------------------------------------------------------------
    double m_dResolution = 0;  // dpi of the source pixels (72 for PostScript pages)
    PixelRect m_rcCrop;        // shown part of the source
    // ---- Placement (cm) -----------------------------------------------------
    double m_dX = 0;
    double m_dY = 0;
    double m_dWidth = 0;
    double m_dHeight = 0;
    std::int32_t m_nDisplayRotation = 0;  // 0, 90, 180, 270
    std::int32_t m_bMirror = 0;
    PixelRect m_rcFull;
    double m_dFullWidth = 0;
    double m_dFullHeight = 0;
    // Layout pixels, kept in step with the centimetre fields.
    std::int32_t m_nX = 0;
    std::int32_t m_nY = 0;
    std::int32_t m_nWidth = 0;
    std::int32_t m_nHeight = 0;
    std::int32_t m_nRotation = 0;  // applied to m_pImage and m_pRaster
    double m_dTileOverlapX = 0;
    double m_dTileOverlapY = 0;
    // ---- PostScript pages ---------------------------------------------------
    std::int32_t m_nPsPixelWidth = 0;
    std::int32_t m_nPsPixelHeight = 0;
    double m_dPsPageWidth = 0;
    double m_dPsPageHeight = 0;
    std::int32_t m_nPage = -1;
    // ---- Groups -----------------------------------------------------------------
    std::int32_t m_nGroup = 0;                   // outermost multi-block group, 0 none
    std::vector<std::int32_t> m_pEarlierGroups;  // inner groups, most recent first
    std::int32_t m_bRepeat = 0;
    // ---- Colour combination ---------------------------------------------------
    std::vector<ColorCombineItem> m_pCombineItems;
    std::vector<BYTE> m_pInks;  // the ink numbers (count = size), at most 20
    std::int32_t m_nCombineMode = 0;
    // ---- Colour bar ---------------------------------------------------------------
    std::int32_t m_nBarPatchWidth = 0;  // whole millimetres
    std::int32_t m_nBarPatchHeight = 0;
    std::int32_t m_nBarFontSize = 0;
    std::int32_t m_nBarPatchSpace = 0;
    std::int32_t m_nBarLabelSpace = 0;
    std::int32_t m_nBarLength = 0;
    BYTE m_bBarVertical = 0;
    std::int32_t m_nBarWidth = 0;
    std::int32_t m_nBarHeight = 0;
    std::int32_t m_bBarNumbered = 0;
    std::int32_t m_nBarSide = 0;
    double m_dBarDistance = 0;
    std::int32_t m_bIsColorBar = 0;
    // ---- Crop reference -------------------------------------------------------------
    PixelRect m_rcUncropped;
    double m_dUncroppedWidth = 0;  // 0: never cropped, m_rcFull serves
    double m_dUncroppedHeight = 0;
    // ---- Margins (cm) -----------------------------------------------------------------
    double m_dMarginLeft = 0;
    double m_dMarginRight = 0;
    double m_dMarginTop = 0;
    double m_dMarginBottom = 0;
    // ---- Marks ----------------------------------------------------------------------------
    std::int32_t m_bIsMark = 0;
    std::int32_t m_bMarks = 0;
    double m_dStampResX = 0;
    double m_dStampResY = 0;
    std::int32_t m_nStampYear = 0;
    std::int32_t m_nStampMonth = 0;
    std::int32_t m_nStampDay = 0;
    std::int32_t m_nStampHour = 0;
    std::int32_t m_nStampMinute = 0;
    // ---- Printing ---------------------------------------------------------------------------
    MappedColorList m_pMappedColors;
    std::int32_t m_bUseEmbedProfile = 0;
    std::int32_t m_bPictureBox = 0;

    // Until the mark and colour-bar blocks are built, a block read from a file
    // remembers that it had them, so a save writes the flags back.
    std::int32_t m_bKeptColorBarFlag = 0;
    std::int32_t m_bKeptMarksFlag = 0;
};

// A block with its images, file and links to the blocks it belongs with.
struct PrintBlock : PrintBlockValues {
    ImageRef m_pImage;     // display image, already turned by m_nRotation
    ImageRef m_pRotImage;  // m_pImage turned on to m_nDisplayRotation; null when equal
    RasterRef m_pRaster;   // print raster of the source; null when none was kept
    RasterRef m_pRotRaster;
    PathRef m_pszFile;                  // null: none ("(null)" in files)
    PrintBlock* m_pTileHead = nullptr;  // first tile (the head points to itself); null untiled
    std::vector<ImageRef> m_pCombineImages;
    PrintBlock* m_pColorBar = nullptr;
    PrintBlock* m_pHeadMark = nullptr;
    PrintBlock* m_pFootMark = nullptr;
    FileRef m_pFile;  // the image file kept open for reading

    bool IsAttachment() const { return m_bIsColorBar != 0 || m_bIsMark != 0; }
    // A block made from a copy of another starts without the other's
    // attached blocks and without remembering them.
    void ForgetAttachedBlocks() {
        m_pColorBar = m_pHeadMark = m_pFootMark = nullptr;
        m_bKeptColorBarFlag = m_bKeptMarksFlag = 0;
    }
    bool HasColorBarFlag() const { return m_pColorBar != nullptr || m_bKeptColorBarFlag != 0; }
    bool HasMarksFlag() const {
        return m_pHeadMark != nullptr || m_pFootMark != nullptr || m_bKeptMarksFlag != 0;
    }
};

// The view's block lists: the front is the head (newest block, drawn last is
// the tail). Owns its records; pointers stay valid while a record is listed.
class BlockList {
public:
    using Storage = std::deque<std::unique_ptr<PrintBlock>>;

    bool empty() const { return m_blocks.empty(); }
    std::size_t size() const { return m_blocks.size(); }
    PrintBlock* front() const { return m_blocks.empty() ? nullptr : m_blocks.front().get(); }
    PrintBlock* at(std::size_t i) const { return m_blocks[i].get(); }
    Storage::const_iterator begin() const { return m_blocks.begin(); }
    Storage::const_iterator end() const { return m_blocks.end(); }

    PrintBlock* PushFront(std::unique_ptr<PrintBlock> block);
    // Index of the block, or -1.
    std::ptrdiff_t IndexOf(const PrintBlock* block) const;
    // Takes the block out of the list (null when not listed).
    std::unique_ptr<PrintBlock> Remove(const PrintBlock* block);
    void MoveToFront(const PrintBlock* block);
    // Puts the records in the given order (a permutation of the list's records).
    template <class Range>
    void Reorder(const Range& order) {
        Storage sorted;
        std::unordered_map<const PrintBlock*, std::size_t> index;
        index.reserve(m_blocks.size());
        for (std::size_t i = 0; i < m_blocks.size(); ++i) {
            index.emplace(m_blocks[i].get(), i);
        }
        for (const PrintBlock* b : order) {
            sorted.push_back(std::move(m_blocks[index.at(b)]));
        }
        m_blocks = std::move(sorted);
    }
    void clear() { m_blocks.clear(); }
    Storage TakeAll() { return std::exchange(m_blocks, {}); }

private:
    Storage m_blocks;
};
