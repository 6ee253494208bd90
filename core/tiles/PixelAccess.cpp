// Pixel, row, column and rectangle access of CTiledImage, raw and through the
// edge mapping, with the preview kept in step and the line cache.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/tiles/BitOps.h"
#include "core/tiles/MemoryManager.h"
#include "core/tiles/TiledImage.h"

namespace {

// Moves pixels between callers' buffers and an image held as tiles, singly, in row or column
// segments and in rectangles. A mapped rectangle goes row by row: each row is clipped, cut into
// runs that lie along one image row or column, and each run is handed to a raw segment method,
// which pins the tiles it crosses, copies and releases them. The raw writers refuse a segment that
// is not wholly inside the image, store to the tiles first and then put the same values into the
// preview, if there is one. The line cache is a separate copy of a window of the image, taken when
// it is filled; the writers here do not update it.
inline std::uint32_t Pixel24(const BYTE* p) {
    return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16);
}

// Byte 0 takes the lowest 8 bits, the order Pixel24 reads back; bits 24 to 31 of v are dropped.
// GetPixelColor relies on this order to return 24-bit pixels in the same layout as palette
// colours, blue lowest.
inline void Store24(BYTE* p, std::uint32_t v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
}

// Exchanges bytes 0 and 2 and clears the top byte, so 0x00112233 becomes 0x00332211. Applying it
// twice gives the low 24 bits back, which is why SetPixel and GetPixel can share it.
inline std::uint32_t SwapRedBlue(std::uint32_t c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Reverses the order of whole pixels and keeps the byte order inside each one. A bpp other than 1
// is taken as 3. A count of 0 or 1 changes nothing.
void ReversePixels(BYTE* buffer, int count, int bpp) {
    if (bpp == 1) {
        std::reverse(buffer, buffer + count);
        return;
    }
    for (int i = 0, j = count - 1; i < j; ++i, --j) {
        std::swap_ranges(buffer + 3 * static_cast<std::int64_t>(i),
                         buffer + 3 * static_cast<std::int64_t>(i) + 3,
                         buffer + 3 * static_cast<std::int64_t>(j));
    }
}

bool Transposing(int mode) {
    // The even modes from 4 to 20 turn a plane row into an image column in at least part of the
    // plane, so they need a square image; see TransposingModeUnusable.
    return mode >= 4 && mode <= 20 && mode % 2 == 0;
}

// The value a pixel keeps at the image's depth.
inline std::uint32_t StoredValue(int bits, std::uint32_t v) {
    // Writers pass this value to the preview so that it matches what the tile holds. The value 256
    // becomes 1 at 1 bit, 0 at 8 bits and stays 256 at 24 bits.
    return bits == 1 ? (v != 0) : bits == 8 ? (v & 0xFF) : (v & 0xFFFFFF);
}

// A pixel of a tile row, at column at of the tile.
inline std::uint32_t LoadPixel(const BYTE* row, int at, int bits) {
    if (bits == 1) {
        // The leftmost pixel is the top bit of its byte: column 10 lies in byte 1, and the shift
        // of 7 - 2 = 5 brings its bit down to bit 0.
        return (row[at >> 3] >> (7 - (at & 7))) & 1u;
    }
    if (bits == 8) {
        return row[at];
    }
    return Pixel24(row + 3 * static_cast<std::int64_t>(at));
}

// Any nonzero value sets a 1-bit pixel; deeper ones keep their low bytes.
inline void StorePixel(BYTE* row, int at, int bits, std::uint32_t value) {
    if (bits == 1) {
        // Column 10 gives the mask 0x20 in byte 1. Only that bit changes, since the other seven
        // belong to neighbouring pixels.
        const auto mask = static_cast<BYTE>(0x80u >> (at & 7));
        row[at >> 3] = static_cast<BYTE>(value ? row[at >> 3] | mask : row[at >> 3] & ~mask);
    } else if (bits == 8) {
        row[at] = static_cast<BYTE>(value);
    } else {
        Store24(row + 3 * static_cast<std::int64_t>(at), value);
    }
}

// Pixel k of a caller's buffer in the row-buffer layout, where a 1-bit pixel
// takes a whole byte.
inline std::uint32_t BufferPixel(const BYTE* buffer, std::int64_t k, int bits) {
    if (bits == 24) {
        return Pixel24(buffer + 3 * k);
    }
    // At 1 bit each nonzero byte counts as 1, the same rule by which StorePixel sets a bit.
    return bits == 8 ? buffer[k] : std::uint32_t{buffer[k] != 0};
}

// The counterpart of BufferPixel. At 1 and 8 bits a pixel takes one byte, so k is also the byte
// offset.
inline void SetBufferPixel(BYTE* buffer, std::int64_t k, int bits, std::uint32_t value) {
    if (bits == 24) {
        Store24(buffer + 3 * k, value);
    } else {
        buffer[k] = static_cast<BYTE>(value);
    }
}

// The preview cell that samples image line `line` of `size` lines shown in
// `cells` cells, or -1 when the preview samples no cell from that line.
std::int64_t PreviewCellOf(std::int64_t line, std::int64_t size, std::int64_t cells) {
    std::int64_t cell = line * cells / size;
    if (cell * size / cells != line) {
        ++cell;
        if (cell >= cells || cell * size / cells != line) {
            return -1;
        }
    }
    return cell;
}

// visit(cell, k) for each preview cell along a line that samples pixel
// start + k of the run [start, start + n).
template <class Visit>
void ForPreviewCellsOfRun(std::int64_t start, int n, std::int64_t size, std::int64_t cells,
                          Visit visit) {
    const std::int64_t end = start + n;
    // The bounds are a slightly wide estimate, and the test on c inside the loop decides. For
    // pixels 3 to 6 of a 10 pixel line in 4 cells, cells 1 to 3 are tried; they sample 2, 5 and 7,
    // so only cell 2 is visited, with k = 5 - 3 = 2.
    const std::int64_t last = std::min(cells * end / size + 1, cells - 1);
    for (std::int64_t cell = start * cells / size; cell <= last; ++cell) {
        const std::int64_t c = cell * size / cells;
        if (c >= start && c < end) {
            visit(cell, static_cast<int>(c - start));
        }
    }
}

// Walks [x, x + n) of plane row y through the edge mapping in runs that each
// lie along one row or column of the image: fn(dir, mx, my, c, offset) with
// dir as MapPoint gives it, (mx, my) the run's lowest image pixel, c its length
// and offset its first pixel's place in the walk. A pixel that maps to nothing
// is passed over.
template <class Fn>
void ForMappedRuns(const CTiledImage& image, int x, int y, int n, Fn fn) {
    // Only the first pixel of a run is mapped; the rest follows from dir, where 0 runs right, 1
    // left, 2 down and 3 up. A run ends at the image's edge because the mapping can change there,
    // and the next pixel is then mapped afresh.
    for (int offset = 0; offset < n;) {
        const int rest = n - offset;
        int mx = x + offset;
        int my = y;
        const int dir = image.MapPoint(mx, my);
        int c = 1;
        switch (dir) {
            case 0:
                c = std::min(image.m_nWidth - mx, rest);
                break;
            case 1:
                // The walk goes left from mx, so mx + 1 pixels are left before the image's edge.
                // If a walk of 30 pixels starts at column 99, c is 30 and mx moves back to 70, the
                // lowest column of the run.
                c = std::min(mx + 1, rest);
                mx -= c - 1;
                break;
            case 2:
                c = std::min(image.m_nHeight - my, rest);
                break;
            case 3:
                c = std::min(my + 1, rest);
                my -= c - 1;
                break;
            // An unmapped pixel keeps c = 1, so the walk moves on by one and tries again. The
            // offsets of later runs still count the skipped pixels.
            default:
                break;
        }
        if (dir >= 0 && dir <= 3) {
            fn(dir, mx, my, c, offset);
        }
        offset += c;
    }
}

// Turns a visit per pixel of a column segment, fn(tile row data, column in
// the tile, place in the segment), into the visit per tile that
// ForColumnTiles makes.
template <class Fn>
auto ColumnPixels(int x, int y, int interleave, Fn fn) {
    // Row j of a tile is image row nFirstRow + j * interleave, since a tile holds every
    // interleave-th row. With first row 1, interleave 2 and a segment from y = 5, j = 3 is image
    // row 7 and place 2. The returned visitor holds a copy of fn, but what fn itself captured by
    // reference must outlive the walk.
    return [=](const TileRecord& tile, BYTE* data, int j0, int count) {
        const int at = x - tile.nFirstColumn;
        for (int j = j0; j < j0 + count; ++j) {
            fn(data + j * tile.nRowBytes, at,
               tile.nFirstRow + static_cast<std::int64_t>(j) * interleave - y);
        }
    };
}

}  // namespace

// ---- Locating -------------------------------------------------------------------

int CTiledImage::TileRowOf(int y) const {
    // Rows are dealt out to d tile rows in turn, and a band of d * m_nTileHeight image rows fills
    // d tile rows. With d = 2 and a tile height of 4, row 11 lies in band 1 and is odd, which
    // gives 1 + 2 * (5 / 4) = 3. ForColumnTiles numbers tile rows by the same rule, so the two
    // must change together.
    const int d = m_nInterleave;
    return y % d + d * ((y / d) / m_nTileHeight);
}

// The sum is taken in 64 bits so that a large x plus n cannot overflow and pass. An empty or
// negative n counts as outside, so callers do nothing for it. ForRowTiles relies on this check
// having been made.
bool CTiledImage::RowSegmentInside(int y, int x, int n) const {
    return m_pTiles && n > 0 && y >= 0 && y < m_nHeight && x >= 0 &&
           static_cast<std::int64_t>(x) + n <= m_nWidth;
}

bool CTiledImage::ColumnSegmentInside(int x, int y, int n) const {
    return m_pTiles && n > 0 && x >= 0 && x < m_nWidth && y >= 0 &&
           static_cast<std::int64_t>(y) + n <= m_nHeight;
}

// Visits the tiles that hold rows y to y + n - 1 of column x and calls fn with each tile, its
// data, the first tile row wanted and the number of them. The interleaved tiles of a band come one
// after another, so image rows are not visited from top to bottom. Callers must have checked the
// segment with ColumnSegmentInside.
template <class Fn>
void CTiledImage::ForColumnTiles(int x, int y, int n, bool write, Fn fn) const {
    const std::int64_t d = m_nInterleave;
    const std::int64_t band = d * m_nTileHeight;
    const std::int64_t last = static_cast<std::int64_t>(y) + n - 1;
    for (std::int64_t b = y / band; b <= last / band; ++b) {
        for (std::int64_t k = 0; k < d; ++k) {
            const std::int64_t t = b * d + k;
            // The last band may have fewer than d tile rows.
            if (t >= m_nTilesDown) {
                break;
            }
            TileRecord& tile = TileAt(static_cast<int>(t), x);
            const std::int64_t f = tile.nFirstRow;
            // j0 rounds up to the tile's first row at or below y, and j1 rounds down to its last
            // one not past the segment. For rows 3 to 6 with d = 2, the tile starting at row 0
            // gives j 2 to 3, rows 4 and 6, and the tile starting at row 1 gives j 1 to 2, rows 3
            // and 5. The case last < f needs its own -1, because -1 / 2 truncates to 0 and would
            // take in a row below the segment.
            const std::int64_t j0 = y <= f ? 0 : (y - f + d - 1) / d;
            const std::int64_t j1 =
                last < f ? -1 : std::min<std::int64_t>((last - f) / d, tile.nRows - 1);
            if (j0 > j1) {
                continue;
            }
            BYTE* data = PinTile(tile, write);
            // Each pin is matched by one UnlockTile, also when fn throws; a tile left pinned could
            // not be paged out again.
            try {
                fn(tile, data, static_cast<int>(j0), static_cast<int>(j1 - j0 + 1));
            } catch (...) {
                UnlockTile(tile);
                throw;
            }
            UnlockTile(tile);
        }
    }
}

// Visits the tiles that hold columns x to x + n - 1 of row y and calls fn with the tile, the
// address of row y in it, the first column inside the tile, the pixel count and the run's place in
// the segment. The segment must already have passed RowSegmentInside, since the tile indices are
// not checked here.
template <class Fn>
void CTiledImage::ForRowTiles(int y, int x, int n, bool write, Fn fn) const {
    // Pinning a row's tiles together takes the lock once per batch instead of
    // once per tile, and their releases follow one another after the copies.
    constexpr int kBatch = 64;
    TileRecord* tiles[kBatch];
    BYTE* data[kBatch];
    const std::int64_t base = static_cast<std::int64_t>(TileRowOf(y)) * m_nTilesAcross;
    const int firstColumn = x / m_nTileWidth;
    const int lastColumn = static_cast<int>((static_cast<std::int64_t>(x) + n - 1) / m_nTileWidth);
    for (int c0 = firstColumn; c0 <= lastColumn; c0 += kBatch) {
        // The last batch takes what is left: 70 tiles are pinned as 64 and then 6.
        const int count = std::min(kBatch, lastColumn - c0 + 1);
        for (int k = 0; k < count; ++k) {
            tiles[k] = &m_pTiles[static_cast<std::size_t>(base + c0 + k)];
        }
        // This stands outside the try block, so the catch below releases tiles only after the
        // whole batch has been pinned.
        PinTiles(tiles, count, write, data);
        try {
            for (int k = 0; k < count; ++k) {
                const TileRecord& tile = *tiles[k];
                // Clips the segment to this tile. With tiles 256 wide, x = 250 and n = 20, the
                // first tile gets column 250, 6 pixels, offset 0, and the second gets column 0, 14
                // pixels, offset 6.
                const int from = std::max(x, tile.nFirstColumn);
                const int to = static_cast<int>(std::min<std::int64_t>(
                    static_cast<std::int64_t>(x) + n, tile.nFirstColumn + tile.nWidth));
                fn(tile, RowPointer(data[k], tile, y), from - tile.nFirstColumn, to - from,
                   from - x);
            }
        } catch (...) {
            for (int k = 0; k < count; ++k) {
                UnlockTile(*tiles[k]);
            }
            throw;
        }
        for (int k = 0; k < count; ++k) {
            UnlockTile(*tiles[k]);
        }
    }
}

// ---- Preview upkeep --------------------------------------------------------------

void CTiledImage::SetPreviewPixel(std::int64_t i, std::int64_t j, std::uint32_t value) {
    // The caller has checked that a preview exists and that cell (i, j) lies in it. A preview that
    // is not 24-bit keeps one byte per pixel, also for a 1-bit image.
    ImagePreview& p = *m_pPreview;
    BYTE* row = p.data.data() + j * p.nRowBytes;
    if (p.nBits == 24) {
        Store24(row + 3 * i, value);
    } else {
        row[i] = static_cast<BYTE>(value);
    }
}

// Brings the preview up to date after a write to a row segment. pixel(k) returns the stored value
// of the segment's k-th pixel and is called only for the pixels the preview samples, so most
// writes to a large image cost little here. A row that no preview row samples ends the work at
// once.
template <class Pixel>
void CTiledImage::UpdatePreviewRow(int y, int x, int n, Pixel pixel) {
    if (!m_pPreview || n <= 0) {
        return;
    }
    const std::int64_t j = PreviewCellOf(y, m_nHeight, m_pPreview->nHeight);
    if (j < 0) {
        return;
    }
    ForPreviewCellsOfRun(x, n, m_nWidth, m_pPreview->nWidth,
                         [&](std::int64_t i, int k) { SetPreviewPixel(i, j, pixel(k)); });
}

// The same as UpdatePreviewRow with the axes exchanged: the preview column is fixed and the cells
// run down it.
template <class Pixel>
void CTiledImage::UpdatePreviewColumn(int x, int y, int n, Pixel pixel) {
    if (!m_pPreview || n <= 0) {
        return;
    }
    const std::int64_t i = PreviewCellOf(x, m_nWidth, m_pPreview->nWidth);
    if (i < 0) {
        return;
    }
    ForPreviewCellsOfRun(y, n, m_nHeight, m_pPreview->nHeight,
                         [&](std::int64_t j, int k) { SetPreviewPixel(i, j, pixel(k)); });
}

// ---- Raw pixels -----------------------------------------------------------------------

void CTiledImage::SetPixelRaw(int value, int x, int y) {
    if (!RowSegmentInside(y, x, 1)) {
        return;
    }
    TileRecord& tile = TileAt(TileRowOf(y), x);
    const std::uint32_t stored = StoredValue(m_nBits, static_cast<std::uint32_t>(value));
    {
        // The inner block ends the tile lock before the preview is updated, so the tile is not
        // held longer than the store needs.
        CTileLock lock(*this, tile, true);
        StorePixel(RowPointer(lock.PlainData(), tile, y), x - tile.nFirstColumn, m_nBits, stored);
    }
    UpdatePreviewRow(y, x, 1, [stored](int) { return stored; });
}

void CTiledImage::GetPixelRaw(int& value, int x, int y) const {
    if (!RowSegmentInside(y, x, 1)) {
        // A read outside the image, or of an image without tiles, gives 0, so value is set on
        // every path.
        value = 0;
        return;
    }
    TileRecord& tile = TileAt(TileRowOf(y), x);
    CTileLock lock(*this, tile);
    value = static_cast<int>(
        LoadPixel(RowPointer(lock.PlainData(), tile, y), x - tile.nFirstColumn, m_nBits));
}

// ---- Row segments -----------------------------------------------------------------------

void CTiledImage::PutRowSegment(const BYTE* buffer, int y, int x, int n) {
    if (!RowSegmentInside(y, x, n)) {
        return;
    }
    // Set only after the range check, so a refused segment does not mark the image as modified.
    m_bModified = 1;
    const int bpp = BufferBytesPerPixel();
    ForRowTiles(y, x, n, true, [&](const TileRecord&, BYTE* row, int at, int c, int offset) {
        if (m_nBits == 1) {
            // At 1 bit the buffer holds a byte per pixel and the tile a bit per pixel. The run may
            // start inside a byte, so the byte address and the starting bit are passed separately.
            FlagsToBits(row + (at >> 3), buffer + offset, at & 7, c);
        } else {
            std::memcpy(row + static_cast<std::int64_t>(at) * bpp,
                        buffer + static_cast<std::int64_t>(offset) * bpp,
                        static_cast<std::size_t>(c) * bpp);
        }
    });
    const int bits = m_nBits;
    // The values come from the caller's buffer, so the tiles need not be pinned again. BufferPixel
    // turns each nonzero byte of a 1-bit row into 1, as the tile stores it.
    UpdatePreviewRow(y, x, n, [buffer, bits](int k) { return BufferPixel(buffer, k, bits); });
}

void CTiledImage::PutRow(const BYTE* buffer, int y) {
    PutRowSegment(buffer, y, 0, m_nWidth);
}

void CTiledImage::PutRowSegmentStrided(const BYTE* buffer, int y, int x, int n, int step) {
    // At 1 bit the step is ignored and the buffer is read as consecutive bytes.
    if (m_nBits == 1 || step == 1) {
        PutRowSegment(buffer, y, x, n);
        return;
    }
    if (!RowSegmentInside(y, x, n) || step < 1) {
        return;
    }
    m_bModified = 1;
    // The step counts pixels, not bytes: a step of 3 at 24 bits reads a pixel every 9 bytes. Only
    // the source is strided; the tile row is written without gaps.
    const std::int64_t stride = static_cast<std::int64_t>(step) * BufferBytesPerPixel();
    ForRowTiles(y, x, n, true, [&](const TileRecord&, BYTE* row, int at, int c, int offset) {
        const BYTE* src = buffer + offset * stride;
        if (m_nBits == 8) {
            for (int k = 0; k < c; ++k, src += stride) {
                row[at + k] = *src;
            }
        } else {
            BYTE* d = row + 3 * static_cast<std::int64_t>(at);
            for (int k = 0; k < c; ++k, src += stride, d += 3) {
                d[0] = src[0];
                d[1] = src[1];
                d[2] = src[2];
            }
        }
    });
    if (m_nBits == 24) {
        UpdatePreviewRow(y, x, n, [&](int k) { return Pixel24(buffer + k * stride); });
    } else {
        // Only 8-bit images get here, as 1-bit ones left at the top, so the byte is the pixel's
        // value.
        UpdatePreviewRow(y, x, n, [&](int k) { return std::uint32_t{buffer[k * stride]}; });
    }
}

void CTiledImage::PutRowStrided(const BYTE* buffer, int y, int step) {
    PutRowSegmentStrided(buffer, y, 0, m_nWidth, step);
}

void CTiledImage::GetRowSegment(BYTE* buffer, int y, int x, int n) const {
    // A refused segment leaves the buffer as it was. The segment must fit as a whole; it is not
    // cut to the image.
    if (!RowSegmentInside(y, x, n)) {
        return;
    }
    const int bpp = BufferBytesPerPixel();
    ForRowTiles(y, x, n, false, [&](const TileRecord&, BYTE* row, int at, int c, int offset) {
        if (m_nBits == 1) {
            BitsToFlags(buffer + offset, row + (at >> 3), at & 7, c);
        } else {
            std::memcpy(buffer + static_cast<std::int64_t>(offset) * bpp,
                        row + static_cast<std::int64_t>(at) * bpp,
                        static_cast<std::size_t>(c) * bpp);
        }
    });
}

void CTiledImage::GetRow(BYTE* buffer, int y) const {
    GetRowSegment(buffer, y, 0, m_nWidth);
}

void CTiledImage::PutBitRowSegment(const BYTE* bits, int y, int x, int n) {
    if (m_nBits != 1 || !RowSegmentInside(y, x, n)) {
        return;
    }
    m_bModified = 1;
    ForRowTiles(y, x, n, true, [&](const TileRecord&, BYTE* row, int at, int c, int offset) {
        // Bit 0 of the buffer is the segment's first pixel, whatever x is. Tile and buffer can
        // therefore be at different places in a byte: offset 13 reads from bit 5 of buffer byte 1,
        // while at & 7 gives the bit in the tile.
        CopyBitRun(row + (at >> 3), bits + (offset >> 3), at & 7, offset & 7, c);
    });
    UpdatePreviewRow(y, x, n,
                     [bits](int k) { return std::uint32_t{(bits[k >> 3] >> (7 - (k & 7))) & 1u}; });
}

void CTiledImage::PutBitRow(const BYTE* bits, int y) {
    PutBitRowSegment(bits, y, 0, m_nWidth);
}

void CTiledImage::GetBitRowSegment(BYTE* bits, int y, int x, int n) const {
    if (m_nBits != 1 || !RowSegmentInside(y, x, n)) {
        return;
    }
    ForRowTiles(y, x, n, false, [&](const TileRecord&, BYTE* row, int at, int c, int offset) {
        CopyBitRun(bits + (offset >> 3), row + (at >> 3), offset & 7, at & 7, c);
    });
    if (n % 8 != 0) {
        // For n = 13 the shift leaves 0xF8 in the low byte, which keeps the five pixels of byte 1
        // and clears the three bits behind them.
        bits[n / 8] &= static_cast<BYTE>(0xFF00u >> (n % 8));  // the tail bits read as 0
    }
}

void CTiledImage::GetBitRow(BYTE* bits, int y) const {
    GetBitRowSegment(bits, y, 0, m_nWidth);
}

// Takes packed rows whose bytes lie step apart, as when several bit planes are interleaved, and
// closes the gaps in the caller's buffer before storing. The buffer's contents are therefore
// changed, even when y turns out to be outside the image.
void CTiledImage::PutBitRowStrided(BYTE* bytes, int y, int step) {
    if (m_nBits != 1 || !m_pTiles) {
        return;
    }
    if (step > 1) {
        const std::int64_t count = DibRowBytes(m_nWidth, 1);
        // Going upwards is what makes the move in place work: the source i * step lies ahead of i,
        // so no byte is overwritten before it has been read. The buffer must reach to byte (count
        // - 1) * step.
        for (std::int64_t i = 1; i < count; ++i) {
            bytes[i] = bytes[i * step];
        }
    }
    PutBitRow(bytes, y);
}

void CTiledImage::FillRowSegment(int value, int y, int x, int n) {
    if (!RowSegmentInside(y, x, n)) {
        return;
    }
    m_bModified = 1;
    const auto v = static_cast<std::uint32_t>(value);
    ForRowTiles(y, x, n, true, [&](const TileRecord&, BYTE* row, int at, int c, int) {
        if (m_nBits == 1) {
            // The whole value is tested, not its low byte, so 256 sets the bits of a 1-bit image
            // but stores 0 in an 8-bit one. StoredValue follows the same rule for the preview
            // below.
            if (v != 0) {
                SetBitRun(row + (at >> 3), at & 7, c);
            } else {
                ClearBitRun(row + (at >> 3), at & 7, c);
            }
        } else if (m_nBits == 8) {
            std::memset(row + at, static_cast<BYTE>(v), static_cast<std::size_t>(c));
        } else {
            BYTE* d = row + 3 * static_cast<std::int64_t>(at);
            for (int k = 0; k < c; ++k, d += 3) {
                Store24(d, v);
            }
        }
    });
    const std::uint32_t stored = StoredValue(m_nBits, v);
    UpdatePreviewRow(y, x, n, [stored](int) { return stored; });
}

// ---- Column segments ------------------------------------------------------------------

void CTiledImage::PutColumnSegment(const BYTE* buffer, int x, int y, int n) {
    if (!ColumnSegmentInside(x, y, n)) {
        return;
    }
    m_bModified = 1;
    const int bits = m_nBits;
    ForColumnTiles(x, y, n, true,
                   ColumnPixels(x, y, m_nInterleave, [&](BYTE* row, int at, std::int64_t k) {
                       // The buffer is indexed by k, the pixel's place in the segment, because
                       // interleaved tiles deliver the rows out of order.
                       StorePixel(row, at, bits, BufferPixel(buffer, k, bits));
                   }));
    UpdatePreviewColumn(x, y, n, [buffer, bits](int k) { return BufferPixel(buffer, k, bits); });
}

void CTiledImage::PutColumn(const BYTE* buffer, int x) {
    PutColumnSegment(buffer, x, 0, m_nHeight);
}

void CTiledImage::GetColumnSegment(BYTE* buffer, int x, int y, int n) const {
    if (!ColumnSegmentInside(x, y, n)) {
        return;
    }
    const int bits = m_nBits;
    ForColumnTiles(x, y, n, false,
                   ColumnPixels(x, y, m_nInterleave, [&](const BYTE* row, int at, std::int64_t k) {
                       // At 1 bit this writes a whole byte of 0 or 1 per pixel, the layout
                       // PutColumnSegment reads.
                       SetBufferPixel(buffer, k, bits, LoadPixel(row, at, bits));
                   }));
}

void CTiledImage::GetColumn(BYTE* buffer, int x) const {
    GetColumnSegment(buffer, x, 0, m_nHeight);
}

void CTiledImage::GetBitColumnSegment(BYTE* bits, int x, int y, int n) const {
    if (m_nBits != 1 || !ColumnSegmentInside(x, y, n)) {
        return;
    }
    // The loop below only sets bits, so the buffer must start at zero. This also clears the unused
    // bits of the last byte: 13 rows take 2 bytes, and 3 bits stay 0.
    std::memset(bits, 0, (static_cast<std::size_t>(n) + 7) / 8);
    ForColumnTiles(x, y, n, false,
                   ColumnPixels(x, y, m_nInterleave, [&](const BYTE* row, int at, std::int64_t k) {
                       if (LoadPixel(row, at, 1) != 0) {
                           bits[k >> 3] |= static_cast<BYTE>(0x80u >> (k & 7));
                       }
                   }));
}

void CTiledImage::GetBitColumn(BYTE* bits, int x) const {
    GetBitColumnSegment(bits, x, 0, m_nHeight);
}

void CTiledImage::FillColumnSegment(int value, int x, int y, int n) {
    if (!ColumnSegmentInside(x, y, n)) {
        return;
    }
    m_bModified = 1;
    const int bits = m_nBits;
    // Converted once, since every pixel of the segment and each preview cell gets the same value.
    const std::uint32_t stored = StoredValue(bits, static_cast<std::uint32_t>(value));
    ForColumnTiles(x, y, n, true,
                   ColumnPixels(x, y, m_nInterleave, [&](BYTE* row, int at, std::int64_t) {
                       StorePixel(row, at, bits, stored);
                   }));
    UpdatePreviewColumn(x, y, n, [stored](int) { return stored; });
}

// ---- The edge mapping ------------------------------------------------------------------

bool CTiledImage::TransposingModeUnusable() const {
    // A row of a width other than the height would run past the end of the column it maps to, so
    // these modes work on square images only.
    return m_bEdgeEnable && Transposing(m_nEdgeMode) && m_nWidth != m_nHeight;
}

// Maps a point of the extended plane to the image pixel shown there. The result says how that
// pixel moves as x grows: 0 right, 1 left, 2 down, 3 up. A result of 4 means that nothing is shown
// there, and x and y then keep their values. Modes 1 and 2 repeat the image without end, 3 and 4
// cover two by two images, 5 to 12 add one copy below and 13 to 20 one copy to the right.
int CTiledImage::MapPoint(int& x, int& y) const {
    const std::int64_t w = m_nWidth;
    const std::int64_t h = m_nHeight;
    if (x >= 0 && x < w && y >= 0 && y < h) {
        // Points inside the image map to themselves in each mode, also with the edge mapping off.
        return 0;
    }
    const int mode = m_nEdgeMode;
    // An empty image must leave here, as the repeat modes below divide by its width and height.
    if (!m_bEdgeEnable || mode <= 0 || mode > 20 || w <= 0 || h <= 0) {
        return 4;
    }
    std::int64_t X = x;
    std::int64_t Y = y;
    if (mode == 1 || mode == 2) {
        // Repeat with a shift of num/den of the other extent per repeat.
        const bool vertical = mode == 1;
        // The references let one piece of code serve both modes; writing along or across changes X
        // or Y.
        std::int64_t& along = vertical ? Y : X;   // the repeated axis
        std::int64_t& across = vertical ? X : Y;  // the shifted axis
        const std::int64_t len = vertical ? h : w;
        const std::int64_t other = vertical ? w : h;
        // A zero denominator means no shift. With 1/2 and an extent of 100 the shift is 50 per
        // repeat.
        const double perRepeat = m_nShiftDen != 0 ? static_cast<double>(m_nShiftNum) *
                                                        static_cast<double>(other) / m_nShiftDen
                                                  : 0.0;
        auto shift = [&](std::int64_t k) {
            // The shift is rounded from the total for k repeats, so rounding errors do not add up
            // from one repeat to the next. With 50 per repeat, k = 3 gives 150, which fmod brings
            // down to 50.
            const double s = std::trunc(perRepeat * static_cast<double>(k) + 0.5);
            return static_cast<std::int64_t>(std::fmod(s, static_cast<double>(other)));
        };
        if (along < 0) {
            // The number of repeats needed to reach the image, rounded up. For a length of 10, -1
            // and -10 need one repeat and become 9 and 0, and -11 needs two and becomes 9.
            const std::int64_t k = (len - along - 1) / len;
            along += k * len;
            across += shift(k);
        } else if (along >= len) {
            const std::int64_t k = along / len;
            along %= len;
            across -= shift(k);
        }
        // The remainder of a negative number is negative in C++, so the extent is added and the
        // remainder taken again: for an extent of 100, -30 gives 70 and 130 gives 30.
        across = ((across % other) + other) % other;
        x = static_cast<int>(X);
        y = static_cast<int>(Y);
        return 0;
    }
    // The remaining modes extend the image only to the right and downwards, so a negative
    // coordinate shows nothing.
    if (X < 0 || Y < 0 || TransposingModeUnusable()) {
        return 4;
    }
    std::int64_t nx = X;
    std::int64_t ny = Y;
    // In each case below dir must agree with the term that contains X: nx growing with X is 0, nx
    // falling is 1, ny growing is 2, ny falling is 3. ForMappedRuns builds whole runs from dir
    // without mapping their other pixels, so a mismatch would move the wrong pixels.
    int dir = 0;
    if (mode == 3 || mode == 4) {
        if (X >= 2 * w || Y >= 2 * h) {
            return 4;
        }
        // Mode 3 mirrors the image at its right and lower edges. The - 1 repeats the edge line:
        // with h = 100, plane row 100 shows image row 99 and row 199 shows row 0.
        if (mode == 3) {
            if (X < w) {
                ny = 2 * h - Y - 1;
                dir = 0;
            } else if (Y < h) {
                nx = 2 * w - X - 1;
                dir = 1;
            } else {
                nx = 2 * w - X - 1;
                ny = 2 * h - Y - 1;
                dir = 1;
            }
        } else if (X < w) {
            // Mode 4 shows the image turned by a quarter below and to the right, and by a half in
            // the far corner. In a 100 by 100 image, (0, 100) shows (99, 0), and stepping right
            // from there moves down column 99.
            nx = 2 * h - Y - 1;
            ny = X;
            dir = 2;
        } else if (Y < h) {
            nx = Y;
            ny = 2 * w - X - 1;
            dir = 3;
        } else {
            nx = 2 * w - X - 1;
            ny = 2 * h - Y - 1;
            dir = 1;
        }
    } else if (mode <= 12) {
        if (X >= w || Y >= 2 * h) {
            return 4;
        }
        // The copy below the image: shifted in mode 5, turned by a half in 7, mirrored top to
        // bottom in 9 and left to right in 11. The even modes exchange the axes. Y - h counts rows
        // from the top of the copy, 2 * h - Y - 1 from its bottom.
        switch (mode) {
            case 5:
                ny = Y - h;
                dir = 0;
                break;
            case 6:
                nx = Y - h;
                ny = w - X - 1;
                dir = 3;
                break;
            case 7:
                nx = w - X - 1;
                ny = 2 * h - Y - 1;
                dir = 1;
                break;
            case 8:
                nx = 2 * h - Y - 1;
                ny = X;
                dir = 2;
                break;
            case 9:
                ny = 2 * h - Y - 1;
                dir = 0;
                break;
            case 10:
                nx = 2 * h - Y - 1;
                ny = w - X - 1;
                dir = 3;
                break;
            case 11:
                nx = w - X - 1;
                ny = Y - h;
                dir = 1;
                break;
            default:
                nx = Y - h;
                ny = X;
                dir = 2;
                break;  // 12
        }
    } else {
        if (X >= 2 * w || Y >= h) {
            return 4;
        }
        // The copy to the right of the image: shifted in mode 13, turned by a half in 15, mirrored
        // left to right in 17 and top to bottom in 19, with the axes exchanged in the even modes.
        // X - w counts columns from the left of the copy, 2 * w - X - 1 from its right.
        switch (mode) {
            case 13:
                nx = X - w;
                dir = 0;
                break;
            case 14:
                nx = Y;
                ny = 2 * w - X - 1;
                dir = 3;
                break;
            case 15:
                nx = 2 * w - X - 1;
                ny = h - Y - 1;
                dir = 1;
                break;
            case 16:
                nx = h - Y - 1;
                ny = X - w;
                dir = 2;
                break;
            case 17:
                nx = 2 * w - X - 1;
                dir = 1;
                break;
            case 18:
                nx = Y;
                ny = X - w;
                dir = 2;
                break;
            case 19:
                nx = X - w;
                ny = h - Y - 1;
                dir = 0;
                break;
            default:
                nx = h - Y - 1;
                ny = 2 * w - X - 1;
                dir = 3;
                break;  // 20
        }
    }
    if (nx < 0 || nx >= w || ny < 0 || ny >= h) {
        return 4;
    }
    x = static_cast<int>(nx);
    y = static_cast<int>(ny);
    return dir;
}

int CTiledImage::SetPixel(int x, int y, COLORREF colour) {
    if (MapPoint(x, y) == 4) {
        return -1;
    }
    // A COLORREF has red in its lowest byte, while a stored 24-bit pixel has blue there, so the
    // two are exchanged. At 1 and 8 bits the argument is stored as a plain pixel value, not
    // matched against the palette.
    SetPixelRaw(static_cast<int>(m_nBits == 24 ? SwapRedBlue(colour) : colour), x, y);
    return 0;
}

int CTiledImage::SetPixelValue(int x, int y, int value) {
    if (MapPoint(x, y) == 4) {
        return -1;
    }
    SetPixelRaw(value, x, y);
    return 0;
}

int CTiledImage::GetPixel(int x, int y, COLORREF& colour) const {
    // On -1 the caller's colour is left unchanged. At 1 and 8 bits the result is the pixel value,
    // not its palette colour.
    if (MapPoint(x, y) == 4) {
        return -1;
    }
    int v = 0;
    GetPixelRaw(v, x, y);
    colour = m_nBits == 24 ? SwapRedBlue(static_cast<std::uint32_t>(v)) : static_cast<COLORREF>(v);
    return 0;
}

int CTiledImage::GetPixelValue(int x, int y, int& value) const {
    if (MapPoint(x, y) == 4) {
        return -1;
    }
    GetPixelRaw(value, x, y);
    return 0;
}

// Reads without the edge mapping and gives a colour with blue in the lowest byte, the reverse of
// COLORREF. Below 24 bits the pixel value picks a palette entry, so the palette must be present. A
// point outside the image reads as value 0, which gives the colour of entry 0 in a palette image
// and 0 in a 24-bit one.
std::uint32_t CTiledImage::GetPixelColor(int x, int y) const {
    int v = 0;
    GetPixelRaw(v, x, y);
    if (m_nBits == 24) {
        return static_cast<std::uint32_t>(v);
    }
    const RGBQUAD& q = m_pPalette[v & 0xFF];
    return q.rgbBlue | (static_cast<std::uint32_t>(q.rgbGreen) << 8) |
           (static_cast<std::uint32_t>(q.rgbRed) << 16) |
           (static_cast<std::uint32_t>(q.rgbReserved) << 24);
}

// Modes 3, 4 and 13 to 20 show a second image to the right. Modes 1 and 2 have no end, yet get the
// image's own width here, so callers treat them before asking. The 64-bit result keeps the
// doubling from overflowing.
std::int64_t CTiledImage::PlaneColumns() const {
    const int m = m_nEdgeMode;
    return m_bEdgeEnable && (m == 3 || m == 4 || (m >= 13 && m <= 20)) ? 2 * std::int64_t{m_nWidth}
                                                                       : m_nWidth;
}

// Modes 3 to 12 show a second image below, so 3 and 4 double both directions.
std::int64_t CTiledImage::PlaneRows() const {
    const int m = m_nEdgeMode;
    return m_bEdgeEnable && m >= 3 && m <= 12 ? 2 * std::int64_t{m_nHeight} : m_nHeight;
}

namespace {

// Clips [x, x + n) of row y to columns [0, c) and rows [0, r); n becomes 0
// when nothing remains.
void ClipToPlane(int& x, int y, int& n, std::int64_t c, std::int64_t r) {
    if (n <= 0 || y < 0 || y >= r || x >= c) {
        n = 0;
        return;
    }
    std::int64_t start = x;
    std::int64_t count = n;
    if (start < 0) {
        // A negative start shortens the run by the part left of the plane: x = -5 and n = 20 in 10
        // columns leave 15 pixels, which the right edge then cuts to 10. When nothing remains, x
        // keeps its value.
        count += start;
        start = 0;
    }
    count = std::min(count, c - start);
    if (count <= 0) {
        n = 0;
        return;
    }
    x = static_cast<int>(start);
    n = static_cast<int>(count);
}

}  // namespace

void CTiledImage::ClipSegment(int& x, int y, int& n) const {
    // The repeat modes cover the whole plane, so nothing is cut off and n is not checked; callers
    // test for n > 0 themselves.
    if (m_bEdgeEnable && (m_nEdgeMode == 1 || m_nEdgeMode == 2)) {
        return;
    }
    ClipToPlane(x, y, n, PlaneColumns(), PlaneRows());
}

// Cuts a rectangle to the plane and returns 1 if something remains. If the plane leaves nothing, w
// and h become 0 while x and y stay as they were.
int CTiledImage::ClipRect(int& x, int& y, int& w, int& h) const {
    if (m_bEdgeEnable && (m_nEdgeMode == 1 || m_nEdgeMode == 2)) {
        return w > 0 && h > 0 ? 1 : 0;
    }
    int cx = x, cw = w, cy = y, ch = h;
    // Each axis is clipped as a segment of its own, with row 0 of a plane one row high standing in
    // for the other axis.
    ClipToPlane(cx, 0, cw, PlaneColumns(), 1);
    ClipToPlane(cy, 0, ch, PlaneRows(), 1);
    if (cw == 0 || ch == 0) {
        w = 0;
        h = 0;
        return 0;
    }
    x = cx;
    y = cy;
    w = cw;
    h = ch;
    return 1;
}

bool CTiledImage::MappableRange(int& x, int y, int& n) const {
    if (!m_pTiles || n <= 0) {
        return false;
    }
    if (m_bEdgeEnable && (m_nEdgeMode == 1 || m_nEdgeMode == 2)) {
        return true;
    }
    // Tighter than ClipSegment: where the mapping is off or cannot be used, only the image itself
    // can be reached. Cutting the range to it spares ForMappedRuns from passing over the rest one
    // pixel at a time.
    if (!m_bEdgeEnable || TransposingModeUnusable() || m_nEdgeMode <= 0 || m_nEdgeMode > 20) {
        ClipToPlane(x, y, n, m_nWidth, m_nHeight);
    } else {
        ClipToPlane(x, y, n, PlaneColumns(), PlaneRows());
    }
    return n > 0;
}

// ---- Mapped segments ----------------------------------------------------------------------

void CTiledImage::GetSegmentWrapped(int x, int y, int n, BYTE* buffer) const {
    int cx = x, cn = n;
    if (!MappableRange(cx, y, cn)) {
        return;
    }
    const int bpp = BufferBytesPerPixel();
    // The buffer starts at the requested x, so the clipped start lies further in: from x = -3 to
    // column 0 is 9 bytes at 24 bits. The bytes of pixels that map to nothing are left as they
    // were.
    BYTE* base = buffer + (static_cast<std::int64_t>(cx) - x) * bpp;
    ForMappedRuns(*this, cx, y, cn, [&](int dir, int mx, int my, int c, int offset) {
        BYTE* dst = base + static_cast<std::int64_t>(offset) * bpp;
        if (dir <= 1) {
            GetRowSegment(dst, my, mx, c);
        } else {
            GetColumnSegment(dst, mx, my, c);
        }
        // The raw reads deliver a run from its lowest pixel upwards, but in directions 1 and 3 the
        // walk goes the other way.
        if (dir == 1 || dir == 3) {
            ReversePixels(dst, c, bpp);
        }
    });
}

void CTiledImage::PutSegmentWrapped(int x, int y, int n, const BYTE* buffer) {
    int cx = x, cn = n;
    if (!MappableRange(cx, y, cn)) {
        return;
    }
    const int bpp = BufferBytesPerPixel();
    const BYTE* base = buffer + (static_cast<std::int64_t>(cx) - x) * bpp;
    // The caller's buffer must not change, so a run that goes left or up is reversed in a copy.
    // The vector keeps its memory from one run to the next. Where several plane pixels show the
    // same image pixel, the last one written stays.
    std::vector<BYTE> reversed;
    ForMappedRuns(*this, cx, y, cn, [&](int dir, int mx, int my, int c, int offset) {
        const BYTE* src = base + static_cast<std::int64_t>(offset) * bpp;
        if (dir == 1 || dir == 3) {
            reversed.assign(src, src + static_cast<std::int64_t>(c) * bpp);
            ReversePixels(reversed.data(), c, bpp);
            src = reversed.data();
        }
        if (dir <= 1) {
            PutRowSegment(src, my, mx, c);
        } else {
            PutColumnSegment(src, mx, my, c);
        }
    });
}

void CTiledImage::FillSegmentWrapped(int x, int y, int n, int value) {
    int cx = x, cn = n;
    if (!MappableRange(cx, y, cn)) {
        return;
    }
    // Every pixel gets the same value, so directions 1 and 3 need no reversal here.
    ForMappedRuns(*this, cx, y, cn, [&](int dir, int mx, int my, int c, int) {
        if (dir <= 1) {
            FillRowSegment(value, my, mx, c);
        } else {
            FillColumnSegment(value, mx, my, c);
        }
    });
}

// Hands the clipped range back through x and n, and the buffer starts at that clipped x.
// GetSegmentPadded instead keeps the buffer aligned to the requested x.
void CTiledImage::GetSegment(int& x, int y, int& n, BYTE* buffer) const {
    ClipSegment(x, y, n);
    if (n > 0) {
        GetSegmentWrapped(x, y, n, buffer);
    }
}

void CTiledImage::PutSegment(int x, int y, int n, const BYTE* buffer) {
    int cx = x, cn = n;
    ClipSegment(cx, y, cn);
    if (cn > 0) {
        // The buffer belongs to the requested range, so the pixels clipped off on the left are
        // skipped in it.
        PutSegmentWrapped(cx, y, cn,
                          buffer + (static_cast<std::int64_t>(cx) - x) * BufferBytesPerPixel());
    }
}

void CTiledImage::GetSegmentPadded(int x, int y, int n, BYTE* buffer, int fill) const {
    if (n <= 0) {
        return;
    }
    // Filled whole first: pixels outside the plane, and any that map to nothing, keep the fill.
    if (m_nBits == 24) {
        BYTE* p = buffer;
        for (int k = 0; k < n; ++k, p += 3) {
            // At 24 bits fill is a whole colour with its lowest byte stored first; at 1 and 8 bits
            // only its low byte is used, one byte per pixel.
            Store24(p, static_cast<std::uint32_t>(fill));
        }
    } else {
        std::memset(buffer, fill & 0xFF, static_cast<std::size_t>(n));
    }
    int cx = x, cn = n;
    ClipSegment(cx, y, cn);
    if (cn > 0) {
        GetSegmentWrapped(cx, y, cn,
                          buffer + (static_cast<std::int64_t>(cx) - x) * BufferBytesPerPixel());
    }
}

// ---- Rectangles ---------------------------------------------------------------------------

void CTiledImage::GetRect(int x, int y, int w, int h, BYTE* buffer) const {
    // Rows follow one another without padding, also at 24 bits, unlike the rows of the line cache.
    // Nothing is clipped in advance, so pixels that map to nothing leave gaps of old buffer
    // contents.
    const std::int64_t stride = static_cast<std::int64_t>(w) * BufferBytesPerPixel();
    for (int r = 0; r < h; ++r) {
        GetSegmentWrapped(x, y + r, w, buffer + r * stride);
    }
}

void CTiledImage::PutRectUnclipped(int x, int y, int w, int h, const BYTE* buffer) {
    const std::int64_t stride = static_cast<std::int64_t>(w) * BufferBytesPerPixel();
    for (int r = 0; r < h; ++r) {
        // Rows are written from top to bottom, so a later row wins where the mapping shows an
        // image pixel more than once.
        PutSegmentWrapped(x, y + r, w, buffer + r * stride);
    }
}

void CTiledImage::GetRectClipped(int& x, int& y, int& w, int& h, BYTE* buffer) const {
    if (ClipRect(x, y, w, h) == 0) {
        return;
    }
    // The buffer is packed to the clipped width, so the caller must use the w handed back, not the
    // one it passed, to find a row.
    GetRect(x, y, w, h, buffer);
}

void CTiledImage::GetRectPadded(int x, int y, int w, int h, BYTE* buffer, BYTE fill) const {
    if (w <= 0 || h <= 0) {
        return;
    }
    const int bpp = BufferBytesPerPixel();
    const std::int64_t stride = static_cast<std::int64_t>(w) * bpp;
    // The fill is a byte, not a colour: at 24 bits all three bytes of a padded pixel get it.
    std::memset(buffer, fill, static_cast<std::size_t>(stride * h));
    int cx = x, cy = y, cw = w, ch = h;
    if (ClipRect(cx, cy, cw, ch) == 0) {
        return;
    }
    for (int r = 0; r < ch; ++r) {
        // Rows keep the place they have in the requested rectangle. With x = -2, y = -1 and w = 5
        // at 8 bits, the first row read goes to offset 1 * 5 + 2 = 7.
        GetSegmentWrapped(cx, cy + r, cw,
                          buffer + (static_cast<std::int64_t>(cy) - y + r) * stride +
                              (static_cast<std::int64_t>(cx) - x) * bpp);
    }
}

void CTiledImage::PutRect(int x, int y, int w, int h, const BYTE* buffer) {
    int cx = x, cy = y, cw = w, ch = h;
    if (ClipRect(cx, cy, cw, ch) == 0) {
        return;
    }
    const int bpp = BufferBytesPerPixel();
    // The stride comes from the requested w, since the caller laid out the buffer for the whole
    // rectangle; the parts that were clipped off are skipped.
    const std::int64_t stride = static_cast<std::int64_t>(w) * bpp;
    for (int r = 0; r < ch; ++r) {
        PutSegmentWrapped(cx, cy + r, cw,
                          buffer + (static_cast<std::int64_t>(cy) - y + r) * stride +
                              (static_cast<std::int64_t>(cx) - x) * bpp);
    }
}

void CTiledImage::FillRect(int x, int y, int w, int h, int value) {
    if (ClipRect(x, y, w, h) == 0) {
        return;
    }
    FillRectWrapped(x, y, w, h, value);
}

void CTiledImage::FillRectWrapped(int x, int y, int w, int h, int value) {
    for (int r = 0; r < h; ++r) {
        FillSegmentWrapped(x, y + r, w, value);
    }
}

// ---- Line cache -----------------------------------------------------------------------------

BYTE* CTiledImage::AttachLineCache(int width, int height, LineCache& cache) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    // Rows of 24-bit pixels are rounded up to a multiple of 4 bytes: a width of 5 takes 15 bytes
    // and gets 16. At 1 and 8 bits a pixel takes one byte and the row is not padded.
    cache.nRowBytes = m_nBits == 24 ? (3 * width + 3) / 4 * 4 : width;
    cache.nWidth = width;
    cache.nHeight = height;
    // An empty window, so that lookups go to the tiles until FillLineCache has run.
    cache.nLeft = cache.nRight = cache.nTop = cache.nBottom = 0;
    cache.buffer = std::make_unique<BYTE[]>(static_cast<std::size_t>(height) * cache.nRowBytes + 5);
    // The image keeps a plain pointer to the caller's cache, which must live as long as the image
    // may use it. The returned buffer belongs to the cache and is freed when the same cache is
    // attached again.
    m_pLineCache = &cache;
    return cache.buffer.get();
}

void CTiledImage::FillLineCache(RECT rect) {
    LineCache* cache = m_pLineCache;
    if (cache == nullptr || !m_pTiles) {
        return;
    }
    // The corners may come in either order, and the rectangle is cut to the image. If nothing is
    // left, the earlier window stays in force.
    const std::int64_t left = std::max<std::int64_t>(std::min(rect.left, rect.right), 0);
    const std::int64_t right = std::min<std::int64_t>(std::max(rect.left, rect.right), m_nWidth);
    const std::int64_t top = std::max<std::int64_t>(std::min(rect.top, rect.bottom), 0);
    const std::int64_t bottom = std::min<std::int64_t>(std::max(rect.top, rect.bottom), m_nHeight);
    if (left >= right || top >= bottom) {
        return;
    }
    cache->nLeft = static_cast<int>(left);
    cache->nTop = static_cast<int>(top);
    // A rectangle larger than the cache is filled only from its top left corner, as far as the
    // cache reaches.
    cache->nRight = static_cast<int>(left + std::min<std::int64_t>(cache->nWidth, right - left));
    cache->nBottom = static_cast<int>(top + std::min<std::int64_t>(cache->nHeight, bottom - top));
    for (int r = cache->nTop; r < cache->nBottom; ++r) {
        GetRowSegment(
            cache->buffer.get() + static_cast<std::int64_t>(r - cache->nTop) * cache->nRowBytes, r,
            cache->nLeft, cache->nRight - cache->nLeft);
    }
}

// Returns 1 when the value came from the cache and 0 when it was read from the tiles. A cached
// value is the one the pixel had when the window was filled.
int CTiledImage::GetPixelCached(int& value, int x, int y) const {
    const LineCache* cache = m_pLineCache;
    if (cache != nullptr && x >= cache->nLeft && x < cache->nRight && y >= cache->nTop &&
        y < cache->nBottom) {
        const BYTE* row =
            cache->buffer.get() + static_cast<std::int64_t>(y - cache->nTop) * cache->nRowBytes;
        const int at = x - cache->nLeft;
        value = m_nBits == 24 ? static_cast<int>(Pixel24(row + 3 * at)) : row[at];
        return 1;
    }
    GetPixelRaw(value, x, y);
    return 0;
}

// Like GetPixelCached, but moves the window to the pixel on a miss. Returns 1 for a hit, 2 after a
// refill, 0 when the tiles were read directly and 3 with the value -1 outside the image.
int CTiledImage::GetPixelCachedFill(int& value, int x, int y) {
    if (x < 0 || x >= m_nWidth || y < 0 || y >= m_nHeight) {
        value = -1;
        return 3;
    }
    const LineCache* cache = m_pLineCache;
    // Reads the bounds through the pointer at each call, so the second call sees the window that
    // FillLineCache has just set.
    auto inWindow = [&] {
        return cache != nullptr && x >= cache->nLeft && x < cache->nRight && y >= cache->nTop &&
               y < cache->nBottom;
    };
    if (inWindow()) {
        return GetPixelCached(value, x, y);
    }
    if (cache != nullptr) {
        // Centres the window on the pixel: a cache 64 wide takes columns 68 to 131 for x = 100. A
        // width or height of 1 halves to 0 and gives an empty rectangle, so the window does not
        // move and the pixel is read from the tiles below.
        FillLineCache(RECT{x - cache->nWidth / 2, y - cache->nHeight / 2, x + cache->nWidth / 2,
                           y + cache->nHeight / 2});
        if (inWindow()) {
            GetPixelCached(value, x, y);
            return 2;
        }
    }
    GetPixelRaw(value, x, y);
    return 0;
}
