// CTiledImage's passes over every pixel through pixel access: the copy of
// another image, an image created filled with one colour, and the palette
// sorted by use. They stand above pixel access, which stands on the image's
// storage.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <optional>
#include <vector>

#include "core/tiles/TiledImage.h"
#include "platform/Errors.h"
#include "platform/Progress.h"

// Delegating to the default constructor means the object counts as built before the body runs, so
// its destructor still runs when CopyRowsFrom throws on Esc.
CTiledImage::CTiledImage(const CTiledImage& source, bool showProgress) : CTiledImage() {
    m_nDpi = source.m_nDpi;
    m_nShiftNum = source.m_nShiftNum;
    m_nShiftDen = source.m_nShiftDen;
    m_nEdgeMode = source.m_nEdgeMode;
    m_bEdgeEnable = source.m_bEdgeEnable;
    m_nOpacity = source.m_nOpacity;
    m_nLayerFlags = source.m_nLayerFlags;
    m_crInk = source.m_crInk;
    m_nLoadStatus = source.m_nLoadStatus;
    m_colorRanges = source.m_colorRanges;
    m_nProtectMode = source.m_nProtectMode;
    m_nProtectCount = source.m_nProtectCount;
    m_nPaintOverCount = source.m_nPaintOverCount;
    m_aProtectList = source.m_aProtectList;
    m_aPaintOverList = source.m_aPaintOverList;
    m_nBits = source.m_nBits;
    m_nWidth = source.m_nWidth;
    m_nHeight = source.m_nHeight;
    if (source.m_bStorageCreated) {
        Create(source.m_nWidth, source.m_nHeight, source.m_nBits, 4);
    }
    // After Create, which drops the lists and resets the palette.
    m_colorRecords1 = source.m_colorRecords1;
    m_colorRecords2 = source.m_colorRecords2;
    if (m_nBits != 24) {
        std::copy_n(source.m_pPalette, 256, m_pPalette);
    }
    m_bModified = 1;
    if (source.m_bStorageCreated) {
        (void)CopyRowsFrom(source, showProgress);
        m_bModified = 1;
    }
    UpdateBitmapInfo();
}

// Works by whole rows, so size and depth have to agree but the tile layouts need not. False means
// nothing was copied; Esc throws instead and leaves the rows above y written.
bool CTiledImage::CopyRowsFrom(const CTiledImage& source, bool showProgress) {
    if (!m_pTiles || !source.m_pTiles || source.m_nWidth != m_nWidth ||
        source.m_nHeight != m_nHeight || source.m_nBits != m_nBits) {
        return false;
    }
    std::optional<CProgressWnd> progress;
    if (showProgress) {
        progress.emplace(m_nHeight);
    }
    // One buffer serves all rows: packed bits at depth 1, otherwise BufferBytesPerPixel bytes a
    // pixel, multiplied in 64 bits so that a wide row can't overflow int.
    std::vector<BYTE> row(static_cast<std::size_t>(
        m_nBits == 1 ? GetRowBytes() : m_nWidth * std::int64_t{BufferBytesPerPixel()}));
    for (int y = 0; y < m_nHeight; ++y) {
        if (progress && progress->StepIt(y) == kEscapeKey) {
            throw ErrorId(kErrUserBreak);
        }
        if (m_nBits == 1) {
            source.GetBitRow(row.data(), y);
            PutBitRow(row.data(), y);
        } else {
            source.GetRow(row.data(), y);
            PutRow(row.data(), y);
        }
    }
    return true;
}

void CTiledImage::CreateFilled(int width, int height, int bits, COLORREF colour) {
    if (width <= 0) {
        width = 1000;
    }
    if (height <= 0) {
        height = 1000;
    }
    // Rounds up to a depth in use: 4 becomes 8 and 16 becomes 24.
    bits = bits <= 1 ? 1 : bits <= 8 ? 8 : 24;
    Create(width, height, bits, 4);

    const BYTE red = GetRValue(colour);
    const BYTE green = GetGValue(colour);
    const BYTE blue = GetBValue(colour);
    // At 8 bits the pixel value is the low byte, the red part: RGB(40, 90, 200) fills with 40.
    const BYTE low = static_cast<BYTE>(colour & 0xFF);
    // A colour equal to the blank value of its depth skips the fill, which relies on Create
    // leaving tiles and preview in that state. A change to what Create leaves needs a change here.
    const bool blank = bits == 1   ? colour == 0
                       : bits == 8 ? low == 255
                                   : (colour & 0xFFFFFF) == 0xFFFFFF;
    if (!blank) {
        for (int i = 0; i < TileCount(); ++i) {
            TileRecord& tile = m_pTiles[i];
            CTileLock lock(*this, tile, true);
            BYTE* data = lock.PlainData();
            if (bits == 1) {
                std::memset(data, 0xFF, tile.nDataSize);
            } else if (bits == 8) {
                std::memset(data, low, tile.nDataSize);
            } else if (red == green && green == blue) {
                // Equal parts make all three bytes of a pixel the same, so one fill covers the
                // tile.
                std::memset(data, red, tile.nDataSize);
            } else {
                for (int r = 0; r < tile.nRows; ++r) {
                    // The distance between rows is nRowBytes, not three times nWidth, so p is set
                    // anew for each row.
                    BYTE* p = data + r * tile.nRowBytes;
                    for (int x = 0; x < tile.nWidth; ++x, p += 3) {
                        p[0] = blue;
                        p[1] = green;
                        p[2] = red;
                    }
                }
            }
        }
        ImagePreview& pv = *m_pPreview;
        for (int j = 0; j < pv.nHeight; ++j) {
            for (int i = 0; i < pv.nWidth; ++i) {
                // Here red is the high byte, the reverse of COLORREF: RGB(255, 128, 0) is 0x0080FF
                // in colour but goes in as 0xFF8000.
                SetPreviewPixel(i, j,
                                bits == 1   ? 1u
                                : bits == 8 ? low
                                            : (blue | green << 8 | red << 16));
            }
        }
    }

    if (bits == 1) {
        m_pPalette[0] = RGBQUAD{0, 0, 0, 0};
        m_pPalette[1] = RGBQUAD{255, 255, 255, 0};
    } else if (bits == 8) {
        SetGrayPalette();
        m_colorRanges.m_nRangeKind = 2;
        m_colorRanges.m_nRangeCount = 1;
        m_colorRanges.m_aRanges[0][0] = 0;
        m_colorRanges.m_aRanges[0][1] = 255;
    }
    UpdateBitmapInfo();
}

// Counts each index, orders the entries from first to last by falling count and rewrites the
// pixels to match, so the picture looks the same. Returns the first unused index, last + 1 if
// there is none, or -1 for a bad range, another depth or no tiles.
int CTiledImage::SortPaletteByUse(int first, int last) {
    if (m_nBits != 8 || last < first || first < 0 || last > 255 || !m_pTiles) {
        return -1;
    }
    std::array<std::uint64_t, 256> counts{};
    {
        CProgressWnd progress(TileCount());
        for (int i = 0; i < TileCount(); ++i) {
            if (progress.StepIt(i) == kEscapeKey) {
                break;  // the counts so far decide
            }
            TileRecord& tile = m_pTiles[i];
            CTileLock lock(static_cast<const CTiledImage&>(*this), tile);
            for (int r = 0; r < tile.nRows; ++r) {
                const BYTE* p = lock.PlainData() + r * tile.nRowBytes;
                for (int x = 0; x < tile.nWidth; ++x) {
                    ++counts[p[x]];
                }
            }
        }
    }

    std::vector<int> order(static_cast<std::size_t>(last - first + 1));
    std::iota(order.begin(), order.end(), first);
    // Equal counts keep their old order. With first 0, last 2 and counts 5, 0, 9 the order is 2,
    // 0, 1, so map sends 2 to 0, 0 to 1 and 1 to 2.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return counts[a] > counts[b]; });
    std::array<BYTE, 256> map{};
    // Starting from the identity leaves pixels outside the range as they are.
    std::iota(map.begin(), map.end(), 0);
    std::array<RGBQUAD, 256> palette{};
    // Colours are read from a copy, since moving them within m_pPalette would overwrite some still
    // to be moved.
    std::copy_n(m_pPalette, 256, palette.begin());
    for (std::size_t k = 0; k < order.size(); ++k) {
        const int to = first + static_cast<int>(k);
        map[order[k]] = static_cast<BYTE>(to);
        m_pPalette[to] = palette[order[k]];
    }

    // Once the palette is reordered every pixel must follow it, so Esc is no
    // longer heard: half-rewritten pixels would show wrong colours.
    const int blockWidth = m_nTileWidth;
    // Taken in 64 bits, like y, so that neither the product nor the step past the last row
    // overflows int.
    const std::int64_t blockHeight = static_cast<std::int64_t>(m_nInterleave) * m_nTileHeight;
    std::vector<BYTE> block;
    {
        CProgressWnd progress(m_nHeight);
        for (std::int64_t y = 0; y < m_nHeight; y += blockHeight) {
            const int h = static_cast<int>(std::min<std::int64_t>(blockHeight, m_nHeight - y));
            for (int x = 0; x < m_nWidth; x += blockWidth) {
                const int w = std::min(blockWidth, m_nWidth - x);
                block.resize(static_cast<std::size_t>(w) * h);
                GetRect(x, static_cast<int>(y), w, h, block.data());
                for (BYTE& v : block) {
                    v = map[v];
                }
                PutRectUnclipped(x, static_cast<int>(y), w, h, block.data());
            }
            (void)progress.StepIt(static_cast<int>(y + h));
        }
    }

    // The sort has put zero counts last, so the entries from the returned one up to last are
    // unused; in the example above that is entry 2 alone. After Esc this holds for the counted
    // tiles.
    for (int k = 0; k < static_cast<int>(order.size()); ++k) {
        if (counts[order[k]] == 0) {
            return first + k;
        }
    }
    return last + 1;
}
