// Storage, creation, loading and the tile pin protocol of CTiledImage: the
// bottom of the image, on which pixel access stands.
#include "core/tiles/TiledImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "core/tiles/MemoryManager.h"
#include "platform/Errors.h"
#include "platform/Progress.h"

namespace {

// Load keeps the codec's reader for this type alone; with any other type the tiles' file copies
// are dropped.
constexpr int kLayerFileType = 5;
// A tile larger than this cannot come from any tiling the system writes.
constexpr std::uint64_t kMaxTileBytes = std::uint64_t{1} << 31;

// Guards both slots below. The slot functions hand out bare references, so they are called only
// with this mutex held.
std::mutex g_loaderMutex;
// A function-local static is built on first use, so a codec may register itself from another
// file's static initialiser.
ImageFileLoader& LoaderSlot() {
    static ImageFileLoader loader;
    return loader;
}

TiffPictureReader& TiffReaderSlot() {
    static TiffPictureReader reader;
    return reader;
}

// Buffers read from the layer file come from malloc, so they must go back through free, not
// delete.
struct FreeDeleter {
    void operator()(BYTE* p) const { std::free(p); }
};

}  // namespace

void SetImageFileLoader(ImageFileLoader loader) {
    std::lock_guard lock(g_loaderMutex);
    LoaderSlot() = std::move(loader);
}

// Returns a copy, so Load runs the codec after the mutex is released and the codec may itself use
// these functions.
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

// The old reader is fetched in the initialiser list, before the new one replaces it. Nested scopes
// must end in reverse order, or an inner reader would be put back after its scope has ended.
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
    // Points into the header's own colour table, so palette writes land directly in the DIB
    // header. It stays valid only while m_pBitmapInfo keeps this object.
    m_pPalette = m_pBitmapInfo->bmiColors.data();
}

CTiledImage::~CTiledImage() {
    // Destroying m_pTiles alone would not tell the memory manager; the tiles have to be released
    // while their records still exist.
    FreeStorage();
    m_pReader.reset();
}

// ---- Storage --------------------------------------------------------------------

void CTiledImage::Create(int width, int height, int bits, int interleave, int tileWidth,
                         int tileHeight) {
    // All argument checks come before FreeStorage, so a rejected call leaves the existing picture
    // untouched.
    if (width < 1 || height < 1 || (bits != 1 && bits != 8 && bits != 24) || interleave < 1 ||
        tileWidth < 0 || tileHeight < 0) {
        throw ErrorId(kErrFileBadData);
    }
    // The defaults give tiles of similar byte size: 360 x 720 = 259200, 1024 x 256 = 262144 and
    // 1728 x 144 = 248832 bytes.
    const int tw = tileWidth > 0 ? tileWidth : (bits == 1 ? 2880 : bits == 8 ? 1024 : 576);
    const int th = tileHeight > 0 ? tileHeight : (bits == 1 ? 720 : bits == 8 ? 256 : 144);
    const std::int64_t tileRowBytes = DibRowBytes(tw, bits);
    if (static_cast<std::uint64_t>(tileRowBytes) * static_cast<std::uint64_t>(th) > kMaxTileBytes) {
        throw ErrorId(kErrFileBadData);
    }
    const std::int64_t across = (static_cast<std::int64_t>(width) + tw - 1) / tw;
    // A band is the run of image rows shared by one group of interleave tile rows: with interleave
    // 4 and tile height 144 it has 576 rows.
    const std::int64_t band = static_cast<std::int64_t>(interleave) * th;
    // Each full band needs interleave tile rows; a partial band needs one per leftover row, up to
    // interleave. Height 1000 with band 576 and interleave 4 gives 4 x 1 + min(424, 4) = 8.
    const std::int64_t down =
        interleave * (height / band) + std::min<std::int64_t>(height % band, interleave);
    // Keeps the tile count within int, which TileCount() and the loops over tiles use.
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
        // Tile row t starts at its place in the interleave plus its band's first row, then takes
        // every interleave-th row. With interleave 4 and band 576, t = 5 starts at 1 + 576 = 577.
        const std::int64_t first = t % interleave + (t / interleave) * band;
        // Rounds up the rows left from first on. For height 1000 and first 577 that is (423 + 3) /
        // 4 = 106 rows, the last being 577 + 105 x 4 = 997.
        const std::int64_t rows =
            std::min<std::int64_t>(th, (height - first + interleave - 1) / interleave);
        for (std::int64_t c = 0; c < across; ++c) {
            TileRecord& tile = m_pTiles[static_cast<std::size_t>(t * across + c)];
            tile.nFirstColumn = static_cast<int>(c * tw);
            tile.nFirstRow = static_cast<int>(first);
            // The last column may be narrower, and its row bytes follow its own width: an image
            // 2000 wide with tiles of 1024 has columns of 1024 and 976.
            tile.nWidth = static_cast<int>(std::min<std::int64_t>(tw, width - c * tw));
            tile.nRows = static_cast<int>(rows);
            tile.nRowBytes = DibRowBytes(tile.nWidth, bits);
            tile.nDataSize =
                static_cast<std::uint64_t>(tile.nRowBytes) * static_cast<std::uint64_t>(rows);
            // SetTileFileCopy checks this pointer and TileBits reads the depth through it, so the
            // records are tied to this object's address.
            tile.pOwner = this;
        }
    }

    ResetPalette();

    auto preview = std::make_unique<ImagePreview>();
    // The longer side is cut to at most 240 and the other follows in proportion: 4000 x 1000
    // becomes 240 x 60. Small images are not enlarged.
    if (width >= height) {
        preview->nWidth = std::min(width, 240);
        preview->nHeight =
            static_cast<int>(static_cast<std::int64_t>(height) * preview->nWidth / width);
    } else {
        preview->nHeight = std::min(height, 240);
        preview->nWidth =
            static_cast<int>(static_cast<std::int64_t>(width) * preview->nHeight / height);
    }
    // A very flat image would round to nothing: 10000 x 20 gives 20 x 240 / 10000 = 0, raised here
    // to 1.
    preview->nWidth = std::max(preview->nWidth, 1);
    preview->nHeight = std::max(preview->nHeight, 1);
    preview->nBits = bits == 24 ? 24 : 8;
    preview->nRowBytes = static_cast<int>(DibRowBytes(preview->nWidth, preview->nBits));
    // The same fill value as BlankByte(), so the preview agrees with tiles that have not been
    // written yet.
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
            // COLORREF keeps red in the low byte while RGBQUAD starts with blue, hence the order:
            // ink 0x000000FF becomes {0, 0, 255, 0}, pure red.
            m_pPalette[1] = RGBQUAD{GetBValue(m_crInk), GetGValue(m_crInk), GetRValue(m_crInk), 0};
        }
    } else if (m_nBits == 8) {
        SetGrayPalette();
    }
}

void CTiledImage::FreeStorage() {
    m_colorRecords1.clear();
    m_colorRecords2.clear();
    if (m_pTiles) {
        // The lock covers the whole loop because the manager may be paging these tiles for another
        // thread.
        auto lock = m_pMemory->Tiles().Lock();
        for (int i = 0; i < TileCount(); ++i) {
            m_pMemory->ReleaseTileLocked(lock, m_pTiles[i]);
        }
    }
    // Records and counts go only after the loop, which needs both. Zero counts then keep
    // TileCount() at 0 for an image without storage.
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
    // Zero is allowed for uncompressed BI_RGB data, and a zero biClrUsed means the full colour
    // table for the bit depth.
    h.biSizeImage = 0;
    h.biXPelsPerMeter = DpiToPelsPerMeter(m_nDpi);
    h.biYPelsPerMeter = h.biXPelsPerMeter;
    h.biClrUsed = 0;
    h.biClrImportant = 0;
}

// Differs from m_nRowBytes, which is padded to four bytes: ten 24-bit pixels give 30 here and 32
// there; ten 1-bit pixels give 2 and 4.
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

// Keeps the block only if the image has 8 bits, kind and count are in range, and the ranges lie
// within the palette without overlapping. One bad range disables them all.
void CTiledImage::ValidateColorRanges() {
    ColorRangeBlock& r = m_colorRanges;
    bool keep = m_nBits == 8 && r.m_nRangeCount >= 0 && r.m_nRangeCount <= 20 &&
                r.m_nRangeKind >= 1 && r.m_nRangeKind <= 3;
    bool used[256] = {};
    for (int i = 0; keep && i < r.m_nRangeCount; ++i) {
        const int first = r.m_aRanges[i][0];
        const int count = r.m_aRanges[i][1];
        // The bounds on first and count are tested before the sum, so large values from a file
        // cannot overflow it. First 250 with count 6 ends at 255 and passes; count 7 does not.
        if (first < 0 || first > 255 || count < 1 || count > 256 || first + count - 1 > 255) {
            keep = false;
            break;
        }
        // Marks each palette entry as taken. Ranges (10, 5) and (14, 2) both claim entry 14, so
        // the block is rejected.
        for (int k = first; k < first + count; ++k) {
            if (used[k]) {
                keep = false;
                break;
            }
            used[k] = true;
        }
    }
    if (!keep) {
        // Only kind and count are cleared; the pairs stay in the block but no longer count.
        r.m_nRangeKind = 0;
        r.m_nRangeCount = 0;
    }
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
        // The reader outlives the load because tiles are read lazily through it; ReadTileFromFile
        // fails without it.
        loaded.reader->FreeBuffers();
        m_pReader = std::move(loaded.reader);
    } else {
        DropFileCopies();
    }
    m_nLoadStatus = loaded.type;
    ValidateColorRanges();
}

// Forgets the layer-file copies once no reader can fetch them. Resident and swapped data stay
// usable; a tile that had only a file copy now counts as never written and pins as blank.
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
    // Coded data is made of two-byte runs, so its size must be even. Plain data must match the
    // tile exactly.
    const bool sizeFits = compressed ? size % 2 == 0 && size <= largest : size == tile.nDataSize;
    // Position is compared with the file length first so that the subtraction cannot wrap. With
    // length 1000 and position 900, size 100 fits and 101 is refused.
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
    // The image is marked only after the pin succeeded, so a failed read leaves the modified flag
    // alone.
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
        // The lock must go first: TileMutex::Unpin takes the same non-recursive mutex when a
        // thread is waiting. The count pinned excludes the tile that failed, so only real pins are
        // dropped.
        lock.unlock();
        for (int k = 0; k < pinned; ++k) {
            UnlockTile(*tiles[k]);
        }
        throw;
    }
}

// Loops over the tile's state, because each wait or file read lets the lock go and another thread
// may have changed the tile. It ends when the tile is resident, has no copy anywhere, or an error
// is thrown.
bool CTiledImage::BringInLocked(std::unique_lock<std::mutex>& lock, TileRecord& tile) const {
    while (!(tile.nFlags & kTileResident)) {
        // Tested first because a tile being paged out is neither resident nor in swap yet; without
        // this it could be taken for one never written and come back blank.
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
            // ReadTileFromFile takes this mutex itself, so holding it here would deadlock.
            lock.unlock();
            try {
                const_cast<CTiledImage*>(this)->ReadTileFromFile(tile);
            } catch (...) {
                // Callers expect to own the lock even after an exception; the handler in PinTiles
                // unlocks it, which throws on a lock not held.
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
        // Every path that gave up the lock starts over here, so the pin below is taken on a state
        // seen without a break.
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
            // Assigned rather than or-ed: a blank tile has no file or swap copy, so no old coding
            // flag may survive.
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
    // Counted before the lock is released, so the data cannot be paged out or recoded between the
    // checks and the caller's use.
    ++tile.nPins;
    // The caller is about to change the data, which makes the file and swap copies stale; the
    // resident data is now the only valid one.
    if (write) {
        tile.nCompressedSize = 0;
        tile.nFlags &= ~(kTileInFile | kTileInSwap | kTileSwapCompressed);
    }
    return tile.pData;
}

void CTiledImage::UnlockTile(TileRecord& tile) const {
    m_pMemory->Unpin(tile);
}

// Does not expand coded data. While such a pin is held, PinTileLocked waits for it to go, so a
// thread must release it before calling LockTile on the same tile.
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
        // Takes a snapshot of the file copy under the lock; the read below works from these values
        // alone and the second lock checks them again.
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
    // Coded data is checked against the plain size before it is published, so a damaged file fails
    // here and the tile's state is unchanged.
    if (coded &&
        !CMemoryManager::RunsFill(bytes, m_nBits, static_cast<std::size_t>(tile.nDataSize))) {
        throw ErrorId(kErrFileBadData);
    }

    auto lock = mm.Tiles().Lock();
    // The tile may have been loaded, written or given another file copy during the read. The
    // buffer is then freed by its owner, and BringInLocked looks at the state again.
    if ((tile.nFlags & kTileResident) || !(tile.nFlags & kTileInFile) ||
        tile.nFilePos != position || tile.nFileSize != size) {
        return;  // another reader was first
    }
    // Ownership passes to the tile only now, with the lock held and nothing left to reject.
    tile.pData = buffer.release();
    tile.nResidentSize = size;
    // The flag may remain from an earlier stay in memory, so it is cleared and then set again only
    // for coded data. The file copy stays valid until a write pin.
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

// All three values are read under one lock and so belong together; out is left as it was when the
// result is false.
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
