#pragma once
// The raster image of the whole system: a picture of 1, 8 or 24 bits per pixel
// held as a grid of tiles whose data the memory manager brings in on demand,
// pages out when memory runs short and, for layer files, reads lazily from the
// file. Beside the pixels it carries the attributes other subsystems attach to
// an image, and a small preview kept in step with every pixel write.
//
// An image has no lock of its own: one thread writes an image while any number
// of threads read other images (or read this one when nobody writes it). Tile
// state is guarded by the memory manager's TileMutex (core/tiles/TileRecord.h);
// tile data is used only while the tile is pinned (LockTile/UnlockTile or
// CTileLock).
//
// Printing an image while it is edited: the print path reads under a read
// lock held per band (CBandReadLock), and every edit of an image that may be
// printed holds the image's edit lock for the whole edit (CImageEditLock).
// A band therefore sees each edit whole or not at all, an edit waits for at
// most the band being read, and no tile is copied. Code that neither prints
// nor edits a shown image keeps to the one-writer rule above without them.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/tiles/ImageFileSeam.h"
#include "core/tiles/TileRecord.h"
#include "platform/DibHeaders.h"
#include "platform/WinTypes.h"

class CMemoryManager;
class CTiledImage;

// Reduced copy of the image: pixel (i, j) equals image pixel
// (i x W / width, j x H / height). 8 bits for 1- and 8-bit images (a 1-bit
// image's preview holds 0 or 1 per byte), 24 bits for 24-bit images.
struct ImagePreview {
    int nWidth = 0;
    int nHeight = 0;
    int nBits = 8;
    int nRowBytes = 0;
    std::vector<BYTE> data;
};

// A window of rows for random pixel reads near a moving point; owned by the
// caller, attached with AttachLineCache.
struct LineCache {
    std::unique_ptr<BYTE[]> buffer;
    int nWidth = 0;  // capacity in pixels and rows
    int nHeight = 0;
    int nLeft = 0;  // the rows held: [left, right) x [top, bottom)
    int nRight = 0;
    int nTop = 0;
    int nBottom = 0;
    int nRowBytes = 0;
};

// The 408-byte colour-range block, copied and stored with the image as it is:
// kind (0 none, 1 to 3), count (at most 20 used) and pairs of (first palette
// index, number of entries).
struct ColorRangeBlock {
    std::int32_t m_nRangeKind = 0;
    std::int32_t m_nRangeCount = 0;
    std::int32_t m_aRanges[50][2] = {};
};
static_assert(sizeof(ColorRangeBlock) == 408);

// A 12-byte colour record that the codec stores with the image; not interpreted here.
struct ColorRecord {
    std::array<BYTE, 12> bytes{};
};
static_assert(sizeof(ColorRecord) == 12);

class CTiledImage {
public:
    // Empty image: 0 x 0, 300 dpi, 8 bits, edge mode 1 disabled, no storage.
    // Its tiles live in the memory manager current at construction.
    CTiledImage();
    // A copy with interleave 4 and default tiles; with progress, Esc throws 57370.
    CTiledImage(const CTiledImage& source, bool showProgress);
    CTiledImage(const CTiledImage&) = delete;
    CTiledImage& operator=(const CTiledImage&) = delete;
    virtual ~CTiledImage();

    // ---- Storage -------------------------------------------------------------

    // Replaces the storage; tile sizes of 0 select the defaults (2880 x 720,
    // 1024 x 256, 576 x 144 for 1, 8, 24 bits). Throws ErrorId 57368 for a
    // size, bit depth or tiling it cannot hold.
    void Create(int width, int height, int bits, int interleave, int tileWidth = 0,
                int tileHeight = 0);
    // Creates with interleave 4 and fills with a colour (0x00BBGGRR; the low
    // byte is the index for 1 and 8 bits).
    void CreateFilled(int width, int height, int bits, COLORREF colour);
    // Loads a file through the registered codec; throws 57349 without one.
    void Load(const std::filesystem::path& path);
    void FreeStorage();

    void UpdateBitmapInfo();
    // Unpadded bytes of one row.
    std::int64_t GetRowBytes() const;
    int GetPaletteSize() const;
    void SetGrayPalette();
    void ValidateColorRanges();

    // Copies every row of an image of the same size and depth; false (and
    // nothing copied) for any other. With progress, Esc throws 57370.
    [[nodiscard]] bool CopyRowsFrom(const CTiledImage& source, bool showProgress);
    // Sorts palette entries first..last by descending use and rewrites the
    // pixels; returns the first unused position (last + 1 when all are used),
    // -1 for images other than 8 bits or an empty range.
    int SortPaletteByUse(int first, int last);

    // ---- Tiles -----------------------------------------------------------------

    int TileCount() const { return m_nTilesAcross * m_nTilesDown; }
    TileRecord& Tile(int index) { return m_pTiles[index]; }
    const TileRecord& Tile(int index) const { return m_pTiles[index]; }
    CMemoryManager& GetMemoryManager() const { return *m_pMemory; }
    // The lock between edits and the print path's band reads (see the top).
    std::shared_mutex& EditMutex() const { return m_editMutex; }

    // Pins the tile and returns its plain data (bringing it in, reading or
    // expanding it as needed); write also marks it changed. Pair with UnlockTile.
    BYTE* LockTile(TileRecord& tile, bool write = false);
    void UnlockTile(TileRecord& tile) const;
    // Pins the tile and returns its data as stored (possibly coded: see the
    // tile's nResidentSize and kTileCompressed, stable while pinned), or null
    // (nothing pinned) for a tile never written. Pair with UnlockTile.
    const BYTE* GetTileData(TileRecord& tile);
    // Reads the tile's layer-file copy through the kept reader.
    void ReadTileFromFile(TileRecord& tile);
    // Records that a tile's copy lies in the layer file (codec use). Throws
    // ErrorId 57368 when the values do not fit the file or the tile.
    void SetTileFileCopy(TileRecord& tile, std::uint64_t position, std::uint64_t size,
                         std::uint64_t room, bool compressed, std::uint64_t fileLength);
    // The tile's layer-file copy, read under the manager's lock (other threads
    // may be paging the tile); false when the file holds no valid copy.
    struct FileCopy {
        std::uint64_t position = 0;
        std::uint64_t size = 0;
        bool compressed = false;
    };
    bool GetTileFileCopy(const TileRecord& tile, FileCopy& out) const;

    // ---- Raw pixel access (coordinates inside the image) ----------------------
    // 1-bit buffers hold one byte per pixel (non-zero sets the bit) unless the
    // name says Bit; 24-bit pixels are three bytes blue, green, red.

    void SetPixelRaw(int value, int x, int y);
    void GetPixelRaw(int& value, int x, int y) const;
    void PutRowSegment(const BYTE* buffer, int y, int x, int n);
    void PutRowSegmentStrided(const BYTE* buffer, int y, int x, int n, int step);
    void GetRowSegment(BYTE* buffer, int y, int x, int n) const;
    void PutRow(const BYTE* buffer, int y);
    void PutRowStrided(const BYTE* buffer, int y, int step);
    void GetRow(BYTE* buffer, int y) const;
    void PutColumnSegment(const BYTE* buffer, int x, int y, int n);
    void GetColumnSegment(BYTE* buffer, int x, int y, int n) const;
    void PutColumn(const BYTE* buffer, int x);
    void GetColumn(BYTE* buffer, int x) const;
    void GetBitColumnSegment(BYTE* bits, int x, int y, int n) const;
    void GetBitColumn(BYTE* bits, int x) const;
    void PutBitRowSegment(const BYTE* bits, int y, int x, int n);
    void GetBitRowSegment(BYTE* bits, int y, int x, int n) const;
    void PutBitRow(const BYTE* bits, int y);
    void GetBitRow(BYTE* bits, int y) const;
    // Compacts bytes in place (byte i = byte i x step over a DIB row's bytes),
    // then writes them as the packed row y.
    void PutBitRowStrided(BYTE* bytes, int y, int step);
    void FillRowSegment(int value, int y, int x, int n);
    void FillColumnSegment(int value, int x, int y, int n);

    // ---- Access through the edge mapping ---------------------------------------

    // Maps a point of the plane into the image; returns the direction in which
    // the following pixels of the plane's row lie (0 right, 1 left, 2 down,
    // 3 up), or 4 when it maps to nothing.
    int MapPoint(int& x, int& y) const;
    int SetPixel(int x, int y, COLORREF colour);
    int SetPixelValue(int x, int y, int value);
    int GetPixel(int x, int y, COLORREF& colour) const;
    int GetPixelValue(int x, int y, int& value) const;
    // Colour of a pixel inside the image, blue in the low byte.
    std::uint32_t GetPixelColor(int x, int y) const;

    void ClipSegment(int& x, int y, int& n) const;
    int ClipRect(int& x, int& y, int& w, int& h) const;
    // The wrapped forms skip pixels that map to nothing (a read leaves them).
    void GetSegmentWrapped(int x, int y, int n, BYTE* buffer) const;
    void PutSegmentWrapped(int x, int y, int n, const BYTE* buffer);
    void FillSegmentWrapped(int x, int y, int n, int value);
    void GetSegment(int& x, int y, int& n, BYTE* buffer) const;
    void PutSegment(int x, int y, int n, const BYTE* buffer);
    void GetSegmentPadded(int x, int y, int n, BYTE* buffer, int fill) const;
    void GetRect(int x, int y, int w, int h, BYTE* buffer) const;
    void PutRectUnclipped(int x, int y, int w, int h, const BYTE* buffer);
    void GetRectClipped(int& x, int& y, int& w, int& h, BYTE* buffer) const;
    void GetRectPadded(int x, int y, int w, int h, BYTE* buffer, BYTE fill) const;
    void PutRect(int x, int y, int w, int h, const BYTE* buffer);
    void FillRect(int x, int y, int w, int h, int value);
    void FillRectWrapped(int x, int y, int w, int h, int value);

    // ---- Line cache --------------------------------------------------------------

    BYTE* AttachLineCache(int width, int height, LineCache& cache);
    void FillLineCache(RECT rect);
    int GetPixelCached(int& value, int x, int y) const;
    int GetPixelCachedFill(int& value, int x, int y);

    // ---- Attributes ----------------------------------------------------------------

    int m_bModified = 0;
    int m_nOpacity = 100;
    int m_nLayerFlags = 0;
    std::string m_pszFileName;  // empty: none
    std::string m_pszName;
    int m_nLoadStatus = 0;
    COLORREF m_crInk = 0xFFFFFFFFu;  // -1: none (black)
    ColorRangeBlock m_colorRanges;
    int m_nProtectMode = 0;
    int m_nProtectCount = 0;
    int m_nPaintOverCount = 0;
    std::array<BYTE, 30> m_aProtectList{};
    std::array<BYTE, 30> m_aPaintOverList{};
    std::vector<ColorRecord> m_colorRecords1;
    std::vector<ColorRecord> m_colorRecords2;
    RGBQUAD* m_pPalette = nullptr;  // the colour table of m_pBitmapInfo
    std::unique_ptr<BITMAPINFO256> m_pBitmapInfo;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nDpi = 300;
    int m_nShiftNum = 1;
    int m_nShiftDen = 1;
    int m_nEdgeMode = 1;
    std::uint16_t m_nBits = 8;
    int m_bEdgeEnable = 0;
    std::unique_ptr<ILayerFileReader> m_pReader;

    // ---- Storage, set by Create ----------------------------------------------------

    std::int64_t m_nRowBytes = 0;  // DIB row: (width x bits + 31) / 32 x 4
    std::unique_ptr<TileRecord[]> m_pTiles;
    int m_nTileWidth = 0;
    int m_nTileHeight = 0;
    int m_nTilesAcross = 0;
    int m_nTilesDown = 0;
    std::unique_ptr<ImagePreview> m_pPreview;
    int m_nInterleave = 4;
    int m_bStorageCreated = 0;
    LineCache* m_pLineCache = nullptr;

private:
    friend class CTileLock;

    // Bytes of one pixel in a caller's buffer, where a 1-bit pixel takes a whole byte.
    int BufferBytesPerPixel() const { return m_nBits == 24 ? 3 : 1; }
    BYTE BlankByte() const { return m_nBits == 1 ? 0x00 : 0xFF; }
    // Tile row that holds image row y.
    int TileRowOf(int y) const;
    TileRecord& TileAt(int tileRow, int x) const {
        return m_pTiles[static_cast<std::size_t>(tileRow) * m_nTilesAcross + x / m_nTileWidth];
    }
    BYTE* RowPointer(BYTE* data, const TileRecord& tile, int y) const {
        return data +
               static_cast<std::int64_t>((y - tile.nFirstRow) / m_nInterleave) * tile.nRowBytes;
    }
    bool RowSegmentInside(int y, int x, int n) const;
    bool ColumnSegmentInside(int x, int y, int n) const;

    // The pin protocol: brings the tile's plain data in and pins it; write
    // also marks the tile's copies stale (the image's flag is LockTile's).
    BYTE* PinTile(TileRecord& tile, bool write) const;
    // Makes the tile resident (as stored, possibly coded) from the swap file or
    // the layer file; false for a tile never written. Both release the lock
    // while they wait or read the layer file, and hold it again when they
    // return or throw.
    bool BringInLocked(std::unique_lock<std::mutex>& lock, TileRecord& tile) const;
    BYTE* PinTileLocked(std::unique_lock<std::mutex>& lock, TileRecord& tile, bool write) const;
    // Pins count tiles under one acquisition of the lock; none stay pinned on failure.
    void PinTiles(TileRecord* const* tiles, int count, bool write, BYTE** data) const;
    void DropFileCopies();
    void ResetPalette();

    // Preview upkeep after writes; pixel(k) gives the k-th written value.
    template <class Pixel>
    void UpdatePreviewRow(int y, int x, int n, Pixel pixel);
    template <class Pixel>
    void UpdatePreviewColumn(int x, int y, int n, Pixel pixel);
    void SetPreviewPixel(std::int64_t i, std::int64_t j, std::uint32_t value);

    // Visits the tiles of a column segment in tile-row order:
    // fn(tile, data, first, count) for the tile's rows first .. first + count - 1.
    template <class Fn>
    void ForColumnTiles(int x, int y, int n, bool write, Fn fn) const;
    // Visits the tiles of a row segment, pinned together in batches:
    // fn(tile, row data of y, first column in the tile, count, offset in the request).
    template <class Fn>
    void ForRowTiles(int y, int x, int n, bool write, Fn fn) const;

    // Cuts a plane row segment to the part whose points all map; false when none.
    bool MappableRange(int& x, int y, int& n) const;
    std::int64_t PlaneColumns() const;
    std::int64_t PlaneRows() const;
    bool TransposingModeUnusable() const;

    CMemoryManager* m_pMemory;
    mutable std::shared_mutex m_editMutex;
};

// Held for the whole of one edit of an image that may be printed meanwhile.
class CImageEditLock {
public:
    explicit CImageEditLock(const CTiledImage& image) : m_lock(image.EditMutex()) {}

private:
    std::unique_lock<std::shared_mutex> m_lock;
};

// Held by the print path while it reads one band of rows; released between
// bands so that edits go on while a long job prints.
class CBandReadLock {
public:
    explicit CBandReadLock(const CTiledImage& image) : m_lock(image.EditMutex()) {}

private:
    std::shared_lock<std::shared_mutex> m_lock;
};

// Pins a tile for the lifetime of the guard: a read pin on any image, or a
// write pin that marks the tile and the image changed.
class CTileLock {
public:
    CTileLock(const CTiledImage& image, TileRecord& tile)
        : m_image(image), m_tile(tile), m_data(image.PinTile(tile, false)) {}
    CTileLock(CTiledImage& image, TileRecord& tile, bool write)
        : m_image(image), m_tile(tile), m_data(image.LockTile(tile, write)) {}
    ~CTileLock() { m_image.UnlockTile(m_tile); }
    CTileLock(const CTileLock&) = delete;
    CTileLock& operator=(const CTileLock&) = delete;
    // The tile's bytes as pixels (never coded), valid while the guard lives.
    BYTE* PlainData() const { return m_data; }

private:
    const CTiledImage& m_image;
    TileRecord& m_tile;
    BYTE* m_data;
};
