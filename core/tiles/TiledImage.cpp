// Storage, creation, copying, loading and the tile pin protocol of CTiledImage.
#include "core/tiles/TiledImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <vector>

#include "core/tiles/MemoryManager.h"
#include "platform/Errors.h"
#include "platform/Progress.h"

namespace {

constexpr int kLayerFileType = 5;
// A tile larger than this cannot come from any tiling the system writes.
constexpr std::uint64_t kMaxTileBytes = std::uint64_t{1} << 31;

std::mutex g_loaderMutex;
ImageFileLoader& LoaderSlot() {
    static ImageFileLoader loader;
    return loader;
}

TiffPictureReader& TiffReaderSlot() {
    static TiffPictureReader reader;
    return reader;
}

struct FreeDeleter {
    void operator()(BYTE* p) const { std::free(p); }
};

}  // namespace

void SetImageFileLoader(ImageFileLoader loader) {
    std::lock_guard lock(g_loaderMutex);
    LoaderSlot() = std::move(loader);
}

ImageFileLoader GetImageFileLoader() {
    std::lock_guard lock(g_loaderMutex);
    return LoaderSlot();
}

void SetTiffPictureReader(TiffPictureReader reader) {
    std::lock_guard lock(g_loaderMutex);
    TiffReaderSlot() = std::move(reader);
}

TiffPictureReader GetTiffPictureReader() {
    std::lock_guard lock(g_loaderMutex);
    return TiffReaderSlot();
}

namespace orv {

ScopedTiffPictureReader::ScopedTiffPictureReader(TiffPictureReader reader)
    : m_previous(GetTiffPictureReader()) {
    SetTiffPictureReader(std::move(reader));
}

ScopedTiffPictureReader::~ScopedTiffPictureReader() {
    SetTiffPictureReader(std::move(m_previous));
}

ScopedImageFileLoader::ScopedImageFileLoader(ImageFileLoader loader)
    : m_previous(GetImageFileLoader()) {
    SetImageFileLoader(std::move(loader));
}

ScopedImageFileLoader::~ScopedImageFileLoader() {
    SetImageFileLoader(std::move(m_previous));
}

}  // namespace orv

// ---- Construction -------------------------------------------------------------

CTiledImage::CTiledImage()
    : m_pBitmapInfo(std::make_unique<BITMAPINFO256>()), m_pMemory(&CurrentMemoryManager()) {
    m_pPalette = m_pBitmapInfo->bmiColors.data();
}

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

CTiledImage::~CTiledImage() {
    FreeStorage();
    m_pReader.reset();
}

// ---- Storage --------------------------------------------------------------------

void CTiledImage::Create(int width, int height, int bits, int interleave, int tileWidth,
                         int tileHeight) {
    if (width < 1 || height < 1 || (bits != 1 && bits != 8 && bits != 24) || interleave < 1 ||
        tileWidth < 0 || tileHeight < 0) {
        throw ErrorId(kErrFileBadData);
    }
    const int tw = tileWidth > 0 ? tileWidth : (bits == 1 ? 2880 : bits == 8 ? 1024 : 576);
    const int th = tileHeight > 0 ? tileHeight : (bits == 1 ? 720 : bits == 8 ? 256 : 144);
    const std::int64_t tileRowBytes = DibRowBytes(tw, bits);
    if (static_cast<std::uint64_t>(tileRowBytes) * static_cast<std::uint64_t>(th) > kMaxTileBytes) {
        throw ErrorId(kErrFileBadData);
    }
    const std::int64_t across = (static_cast<std::int64_t>(width) + tw - 1) / tw;
    const std::int64_t band = static_cast<std::int64_t>(interleave) * th;
    const std::int64_t down =
        interleave * (height / band) + std::min<std::int64_t>(height % band, interleave);
    if (across * down > std::numeric_limits<int>::max() / 2) {
        throw ErrorId(kErrFileBadData);
    }

    FreeStorage();
    m_nWidth = width;
    m_nHeight = height;
    m_nBits = static_cast<std::uint16_t>(bits);
    m_nInterleave = interleave;
    m_nTileWidth = tw;
    m_nTileHeight = th;
    m_nRowBytes = DibRowBytes(width, bits);
    m_nTilesAcross = static_cast<int>(across);
    m_nTilesDown = static_cast<int>(down);
    m_pTiles = std::make_unique<TileRecord[]>(static_cast<std::size_t>(across * down));
    for (std::int64_t t = 0; t < down; ++t) {
        const std::int64_t first = t % interleave + (t / interleave) * band;
        const std::int64_t rows =
            std::min<std::int64_t>(th, (height - first + interleave - 1) / interleave);
        for (std::int64_t c = 0; c < across; ++c) {
            TileRecord& tile = m_pTiles[static_cast<std::size_t>(t * across + c)];
            tile.nFirstColumn = static_cast<int>(c * tw);
            tile.nFirstRow = static_cast<int>(first);
            tile.nWidth = static_cast<int>(std::min<std::int64_t>(tw, width - c * tw));
            tile.nRows = static_cast<int>(rows);
            tile.nRowBytes = DibRowBytes(tile.nWidth, bits);
            tile.nDataSize =
                static_cast<std::uint64_t>(tile.nRowBytes) * static_cast<std::uint64_t>(rows);
            tile.pOwner = this;
        }
    }

    ResetPalette();

    auto preview = std::make_unique<ImagePreview>();
    if (width >= height) {
        preview->nWidth = std::min(width, 240);
        preview->nHeight =
            static_cast<int>(static_cast<std::int64_t>(height) * preview->nWidth / width);
    } else {
        preview->nHeight = std::min(height, 240);
        preview->nWidth =
            static_cast<int>(static_cast<std::int64_t>(width) * preview->nHeight / height);
    }
    preview->nWidth = std::max(preview->nWidth, 1);
    preview->nHeight = std::max(preview->nHeight, 1);
    preview->nBits = bits == 24 ? 24 : 8;
    preview->nRowBytes = static_cast<int>(DibRowBytes(preview->nWidth, preview->nBits));
    preview->data.assign(static_cast<std::size_t>(preview->nRowBytes) * preview->nHeight,
                         bits == 1 ? 0x00 : 0xFF);
    m_pPreview = std::move(preview);
    m_bStorageCreated = 1;
}

void CTiledImage::ResetPalette() {
    if (m_nBits == 1) {
        m_pPalette[0] = RGBQUAD{255, 255, 255, 0};
        if (m_crInk == 0xFFFFFFFFu) {
            m_pPalette[1] = RGBQUAD{0, 0, 0, 0};
        } else {
            m_pPalette[1] = RGBQUAD{GetBValue(m_crInk), GetGValue(m_crInk), GetRValue(m_crInk), 0};
        }
    } else if (m_nBits == 8) {
        SetGrayPalette();
    }
}

void CTiledImage::CreateFilled(int width, int height, int bits, COLORREF colour) {
    if (width <= 0) {
        width = 1000;
    }
    if (height <= 0) {
        height = 1000;
    }
    bits = bits <= 1 ? 1 : bits <= 8 ? 8 : 24;
    Create(width, height, bits, 4);

    const BYTE red = GetRValue(colour);
    const BYTE green = GetGValue(colour);
    const BYTE blue = GetBValue(colour);
    const BYTE low = static_cast<BYTE>(colour & 0xFF);
    const bool blank = bits == 1   ? colour == 0
                       : bits == 8 ? low == 255
                                   : (colour & 0xFFFFFF) == 0xFFFFFF;
    if (!blank) {
        for (int i = 0; i < TileCount(); ++i) {
            TileRecord& tile = m_pTiles[i];
            CTileLock lock(*this, tile, true);
            BYTE* data = lock.data();
            if (bits == 1) {
                std::memset(data, 0xFF, tile.nDataSize);
            } else if (bits == 8) {
                std::memset(data, low, tile.nDataSize);
            } else if (red == green && green == blue) {
                std::memset(data, red, tile.nDataSize);
            } else {
                for (int r = 0; r < tile.nRows; ++r) {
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

void CTiledImage::FreeStorage() {
    m_colorRecords1.clear();
    m_colorRecords2.clear();
    if (m_pTiles) {
        auto lock = m_pMemory->Tiles().Lock();
        for (int i = 0; i < TileCount(); ++i) {
            m_pMemory->ReleaseTileLocked(lock, m_pTiles[i]);
        }
    }
    m_pTiles.reset();
    m_nTilesAcross = 0;
    m_nTilesDown = 0;
    m_pPreview.reset();
    m_bStorageCreated = 0;
}

void CTiledImage::UpdateBitmapInfo() {
    BITMAPINFOHEADER& h = m_pBitmapInfo->bmiHeader;
    h.biSize = 40;
    h.biPlanes = 1;
    h.biBitCount = m_nBits;
    h.biCompression = BI_RGB;
    h.biSizeImage = 0;
    h.biXPelsPerMeter = DpiToPelsPerMeter(m_nDpi);
    h.biYPelsPerMeter = h.biXPelsPerMeter;
    h.biClrUsed = 0;
    h.biClrImportant = 0;
}

std::int64_t CTiledImage::GetRowBytes() const {
    if (m_nBits == 24) {
        return 3 * static_cast<std::int64_t>(m_nWidth);
    }
    if (m_nBits == 1) {
        return (static_cast<std::int64_t>(m_nWidth) + 7) / 8;
    }
    return m_nWidth;
}

int CTiledImage::GetPaletteSize() const {
    return m_nBits == 8 ? 256 : m_nBits == 1 ? 2 : 0;
}

void CTiledImage::SetGrayPalette() {
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<BYTE>(i);
        m_pPalette[i] = RGBQUAD{v, v, v, 0};
    }
}

void CTiledImage::ValidateColorRanges() {
    ColorRangeBlock& r = m_colorRanges;
    bool keep = m_nBits == 8 && r.m_nRangeCount >= 0 && r.m_nRangeCount <= 20 &&
                r.m_nRangeKind >= 1 && r.m_nRangeKind <= 3;
    bool used[256] = {};
    for (int i = 0; keep && i < r.m_nRangeCount; ++i) {
        const int first = r.m_aRanges[i][0];
        const int count = r.m_aRanges[i][1];
        if (first < 0 || first > 255 || count < 1 || count > 256 || first + count - 1 > 255) {
            keep = false;
            break;
        }
        for (int k = first; k < first + count; ++k) {
            if (used[k]) {
                keep = false;
                break;
            }
            used[k] = true;
        }
    }
    if (!keep) {
        r.m_nRangeKind = 0;
        r.m_nRangeCount = 0;
    }
}

bool CTiledImage::CopyRowsFrom(const CTiledImage& source, bool showProgress) {
    if (!m_pTiles || !source.m_pTiles || source.m_nWidth != m_nWidth ||
        source.m_nHeight != m_nHeight || source.m_nBits != m_nBits) {
        return false;
    }
    std::optional<CProgressWnd> progress;
    if (showProgress) {
        progress.emplace(m_nHeight);
    }
    std::vector<BYTE> row(static_cast<std::size_t>(
        m_nBits == 1 ? GetRowBytes() : m_nWidth * std::int64_t{BytesPerPixel()}));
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
                const BYTE* p = lock.data() + r * tile.nRowBytes;
                for (int x = 0; x < tile.nWidth; ++x) {
                    ++counts[p[x]];
                }
            }
        }
    }

    std::vector<int> order(static_cast<std::size_t>(last - first + 1));
    std::iota(order.begin(), order.end(), first);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return counts[a] > counts[b]; });
    std::array<BYTE, 256> map{};
    std::iota(map.begin(), map.end(), 0);
    std::array<RGBQUAD, 256> palette{};
    std::copy_n(m_pPalette, 256, palette.begin());
    for (std::size_t k = 0; k < order.size(); ++k) {
        const int to = first + static_cast<int>(k);
        map[order[k]] = static_cast<BYTE>(to);
        m_pPalette[to] = palette[order[k]];
    }

    // Once the palette is reordered every pixel must follow it, so Esc is no
    // longer heard: half-rewritten pixels would show wrong colours.
    const int blockWidth = m_nTileWidth;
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

    for (int k = 0; k < static_cast<int>(order.size()); ++k) {
        if (counts[order[k]] == 0) {
            return first + k;
        }
    }
    return last + 1;
}

// ---- Loading ---------------------------------------------------------------------

void CTiledImage::Load(const std::filesystem::path& path) {
    m_pReader.reset();
    const ImageFileLoader loader = GetImageFileLoader();
    if (!loader) {
        DropFileCopies();
        throw ErrorId(kErrFileType);
    }
    LoadedImageFile loaded;
    try {
        loaded = loader(path, *this);
    } catch (...) {
        // Whatever the codec left refers to a file that is gone now.
        DropFileCopies();
        throw;
    }
    if (loaded.type == kLayerFileType && loaded.reader) {
        loaded.reader->FreeBuffers();
        m_pReader = std::move(loaded.reader);
    } else {
        DropFileCopies();
    }
    m_nLoadStatus = loaded.type;
    ValidateColorRanges();
}

void CTiledImage::DropFileCopies() {
    if (!m_pTiles) {
        return;
    }
    auto lock = m_pMemory->Tiles().Lock();
    for (int i = 0; i < TileCount(); ++i) {
        TileRecord& tile = m_pTiles[i];
        tile.nFlags &= ~(kTileInFile | kTileFileCompressed);
        tile.nFilePos = 0;
        tile.nFileSize = 0;
        tile.nFileRoom = 0;
    }
}

void CTiledImage::SetTileFileCopy(TileRecord& tile, std::uint64_t position, std::uint64_t size,
                                  std::uint64_t room, bool compressed, std::uint64_t fileLength) {
    // Each run codes at least one byte in two, so a coded tile is at most twice its size.
    const std::uint64_t largest = 2 * tile.nDataSize;
    const bool sizeFits = compressed ? size % 2 == 0 && size <= largest : size == tile.nDataSize;
    if (tile.pOwner != this || size == 0 || !sizeFits || room < size || room > largest ||
        position == 0 || position > fileLength || size > fileLength - position) {
        throw ErrorId(kErrFileBadData);
    }
    auto lock = m_pMemory->Tiles().Lock();
    tile.nFilePos = position;
    tile.nFileSize = size;
    tile.nFileRoom = room;
    tile.nFlags |= kTileInFile;
    if (compressed) {
        tile.nFlags |= kTileFileCompressed;
    } else {
        tile.nFlags &= ~kTileFileCompressed;
    }
}

// ---- The pin protocol ----------------------------------------------------------------

BYTE* CTiledImage::LockTile(TileRecord& tile, bool write) {
    BYTE* data = PinTile(tile, write);
    if (write) {
        m_bModified = 1;
    }
    return data;
}

BYTE* CTiledImage::PinTile(TileRecord& tile, bool write) const {
    auto lock = m_pMemory->Tiles().Lock();
    return PinTileLocked(lock, tile, write);
}

void CTiledImage::PinTiles(TileRecord* const* tiles, int count, bool write, BYTE** data) const {
    auto lock = m_pMemory->Tiles().Lock();
    int pinned = 0;
    try {
        for (; pinned < count; ++pinned) {
            data[pinned] = PinTileLocked(lock, *tiles[pinned], write);
        }
    } catch (...) {
        lock.unlock();
        for (int k = 0; k < pinned; ++k) {
            UnlockTile(*tiles[k]);
        }
        throw;
    }
}

bool CTiledImage::BringInLocked(std::unique_lock<std::mutex>& lock, TileRecord& tile) const {
    while (!(tile.nFlags & kTileResident)) {
        if (tile.nFlags & kTilePagingOut) {
            m_pMemory->Tiles().WaitForPageOut(lock, tile);
        } else if (tile.nFlags & kTileInSwap) {
            if (!m_pMemory->PageInLocked(lock, tile)) {
                continue;  // the lock was let go: look again
            }
            if (!(tile.nFlags & kTileResident)) {
                throw ErrorId(kErrFileBadData);
            }
        } else if (tile.nFlags & kTileInFile) {
            lock.unlock();
            try {
                const_cast<CTiledImage*>(this)->ReadTileFromFile(tile);
            } catch (...) {
                lock.lock();
                throw;
            }
            lock.lock();
        } else {
            return false;
        }
    }
    return true;
}

BYTE* CTiledImage::PinTileLocked(std::unique_lock<std::mutex>& lock, TileRecord& tile,
                                 bool write) const {
    CMemoryManager& mm = *m_pMemory;
    for (;;) {
        if (!BringInLocked(lock, tile)) {
            // Never written: blank data.
            if (mm.MakeRoomLocked(lock, tile.nDataSize)) {
                continue;  // the lock was let go: look again
            }
            BYTE* data = mm.TakeBufferLocked(tile.nDataSize);
            std::memset(data, BlankByte(), static_cast<std::size_t>(tile.nDataSize));
            tile.pData = data;
            tile.nResidentSize = tile.nDataSize;
            tile.nCompressedSize = 0;
            tile.nFlags = kTileResident;
            mm.AddBlockLocked(tile);
            break;
        }
        if (!(tile.nFlags & kTileCompressed)) {
            mm.TouchLocked(tile);
            break;
        }
        if (tile.nPins > 0) {
            // Someone holds the coded data (GetTileData); expand once it is released.
            mm.Tiles().WaitForUnpin(lock, tile);
            continue;
        }
        if (!mm.ExpandBlockLocked(lock, tile)) {
            continue;
        }
        break;
    }
    ++tile.nPins;
    if (write) {
        tile.nCompressedSize = 0;
        tile.nFlags &= ~(kTileInFile | kTileInSwap | kTileSwapCompressed);
    }
    return tile.pData;
}

void CTiledImage::UnlockTile(TileRecord& tile) const {
    m_pMemory->Unpin(tile);
}

const BYTE* CTiledImage::GetTileData(TileRecord& tile) {
    auto lock = m_pMemory->Tiles().Lock();
    if (!BringInLocked(lock, tile)) {
        return nullptr;
    }
    ++tile.nPins;
    return tile.pData;
}

void CTiledImage::ReadTileFromFile(TileRecord& tile) {
    CMemoryManager& mm = *m_pMemory;
    std::uint64_t position = 0;
    std::uint64_t size = 0;
    bool coded = false;
    {
        auto lock = mm.Tiles().Lock();
        if ((tile.nFlags & kTileResident) || !(tile.nFlags & kTileInFile)) {
            return;
        }
        position = tile.nFilePos;
        size = tile.nFileSize;
        coded = (tile.nFlags & kTileFileCompressed) != 0;
    }
    if (!m_pReader || size == 0 || (!coded && size != tile.nDataSize) ||
        (coded && size > 2 * tile.nDataSize)) {
        throw ErrorId(kErrFileBadData);
    }
    // The read runs without the lock: other threads page meanwhile.
    mm.MakeRoom(size);
    std::unique_ptr<BYTE, FreeDeleter> buffer(
        static_cast<BYTE*>(std::malloc(static_cast<std::size_t>(size))));
    if (!buffer) {
        throw std::bad_alloc();
    }
    const std::span<BYTE> bytes(buffer.get(), static_cast<std::size_t>(size));
    m_pReader->ReadTileBytes(position, bytes);
    if (coded &&
        !CMemoryManager::RunsFill(bytes, m_nBits, static_cast<std::size_t>(tile.nDataSize))) {
        throw ErrorId(kErrFileBadData);
    }

    auto lock = mm.Tiles().Lock();
    if ((tile.nFlags & kTileResident) || !(tile.nFlags & kTileInFile) ||
        tile.nFilePos != position || tile.nFileSize != size) {
        return;  // another reader was first
    }
    tile.pData = buffer.release();
    tile.nResidentSize = size;
    tile.nFlags &= ~kTileCompressed;
    tile.nFlags |= kTileResident;
    if (coded) {
        tile.nFlags |= kTileCompressed;
        tile.nCompressedSize = size;
    } else {
        tile.nCompressedSize = 0;
    }
    mm.AddBlockLocked(tile);
}

bool CTiledImage::GetTileFileCopy(const TileRecord& tile, FileCopy& out) const {
    auto lock = m_pMemory->Tiles().Lock();
    if (!(tile.nFlags & kTileInFile)) {
        return false;
    }
    out.position = tile.nFilePos;
    out.size = tile.nFileSize;
    out.compressed = (tile.nFlags & kTileFileCompressed) != 0;
    return true;
}
