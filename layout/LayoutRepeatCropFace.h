#pragma once
// The layout's repeat and crop face: tile groups (a picture cut into tiles
// that print side by side with an overlap), repeat sets (a group of copies
// of one block), and the crop of a block within its picture.

#include <cstdint>
#include <vector>

struct PrintBlock;

// One column or row of a tile group: its start in source pixels and its size (cm).
struct TileStrip {
    std::int32_t nStart = 0;
    double dSize = 0;
};

struct TileLayout {
    std::vector<TileStrip> columns;
    std::vector<TileStrip> rows;
    double dOverlapX = 0;
    double dOverlapY = 0;
    double dTotalWidth = 0;
    double dTotalHeight = 0;
};

class ILayoutRepeatCrop {
public:
    virtual ~ILayoutRepeatCrop() = default;

    // ---- Tiles -------------------------------------------------------------------
    virtual void AutoTileBlock(PrintBlock& b) = 0;
    virtual void UntileGroup(PrintBlock* tileHead) = 0;
    // The columns and rows of the selected block's tile group, in the layout's
    // units of centimetres (the Tile dialog converts and shows them).
    virtual TileLayout ComputeTileLayout(const PrintBlock& b) const = 0;
    virtual int CountTileGroupBlocks(const PrintBlock& b) const = 0;
    // Every other tile of sel's tile group leaves all its groups (each
    // UnGroup its own step); sel is selected again.
    virtual void ReleaseTileMatesFromGroups(PrintBlock& sel) = 0;

    // ---- Repeat sets -------------------------------------------------------------
    virtual const PrintBlock* GetRepeatSetAnchor(const PrintBlock* b) const = 0;
    virtual const PrintBlock* GetRepeatSetLastBlock(const PrintBlock& b) const = 0;
    virtual int IsPlainRepeatSet(const PrintBlock& b) const = 0;

    // ---- Crop --------------------------------------------------------------------
    // Reference extent of a block: m_rcUncropped with m_dUncroppedWidth/Height
    // when the block was cropped (m_dUncroppedWidth != 0), else m_rcFull with
    // m_dFullWidth/Height.
    //
    // Where the shown part (m_rcCrop) starts inside the reference extent, in cm
    // along the block as shown (turned by m_nRotation, mirrored by m_bMirror):
    // the crop offset of the colour mapping preview and the print engine.
    virtual void GetBlockSize(const PrintBlock& b, double& x, double& y) const = 0;
    // Where m_rcFull starts inside m_rcUncropped (cm, as shown); meaningful
    // only for a cropped block.
    virtual void GetBlockPrintSize(const PrintBlock& b, double& x, double& y) const = 0;
    // Sets m_rcCrop, m_dWidth and m_dHeight from a rectangle in cm of the
    // reference extent as shown; a side narrower than one source pixel gets
    // size 0. The layout pixels are the caller's to recompute.
    virtual void MapBlockRect(PrintBlock& b, double left, double right, double top,
                              double bottom) const = 0;
};
