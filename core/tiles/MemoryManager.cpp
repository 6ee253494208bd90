/*
 * Keeps the pixel data of image tiles within a memory budget by run-length coding it in place or
 * moving it to a swap file. Resident tiles form a ring from most to least recently used; when a
 * request would exceed the budget, unpinned tiles leave from the old end. One lock guards ring,
 * byte totals and slot table. It is dropped while a page-out writes, so the helpers report this
 * and their callers start again. Paging needs a successful Init first. A separate guarded
 * allocator tracks its blocks in a registry, and the closing functions choose the manager in use.
 */
#include "core/tiles/MemoryManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <unordered_map>

#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Strings.h"

// GuardedAlloc adds a block's full size, its 16 header bytes included, and GuardedFree takes the
// same amount off.
std::atomic<std::int64_t> g_nAllocatedBytes{0};
// An alias for the default context's slot, not a second variable, so a store through either is
// seen through the other.
std::atomic<CMemoryManager*>& g_memoryManager = orv::Context::Default().MemoryManagerSlot();

namespace {

constexpr int kSwapCreateFailedId = 61003;  // "The swap file could not be created in %s: %s"
constexpr const char* kSwapFileName = "_@browse.tmp";

struct FreeDeleter {
    void operator()(BYTE* p) const { std::free(p); }
};
using TileBuffer = std::unique_ptr<BYTE, FreeDeleter>;

// A size of 0 still asks for one byte, because malloc may return null for 0 and null is taken as
// out of memory here.
TileBuffer AllocateTileData(std::uint64_t bytes) {
    if (bytes > std::numeric_limits<std::size_t>::max()) {
        throw std::bad_alloc();
    }
    auto* p = static_cast<BYTE*>(std::malloc(bytes == 0 ? 1 : static_cast<std::size_t>(bytes)));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return TileBuffer(p);
}

// Blocks handed out by GuardedAlloc, so that GuardedFree never looks in front
// of a pointer it did not allocate. Never destroyed: frees may come from
// static destructors.
struct GuardedRegistry {
    std::mutex mutex;
    std::unordered_map<void*, std::size_t> blocks;  // data -> total bytes
};

GuardedRegistry& Registry() {
    static auto* registry = new GuardedRegistry;
    return *registry;
}

constexpr std::uint32_t kGuardWord = 0xFCFCFCFCu;

}  // namespace

// ---- Construction and settings ------------------------------------------------

CMemoryManager::CMemoryManager() = default;

// A physicalMemory of 0 makes Init ask the system, and a null profile makes it use the
// application's. The profile is not owned, so it must outlive the calls to Init.
CMemoryManager::CMemoryManager(std::uint64_t physicalMemory, CProfile* profile)
    : m_nInjectedPhysical(physicalMemory), m_pProfile(profile) {}

CMemoryManager::~CMemoryManager() {
    if (m_nBlockCount != 0) {
        // An image still holds tiles of this manager and will release them
        // into freed memory: a fault of whoever destroyed the manager first.
        std::fprintf(stderr,
                     "Orvane: a memory manager is destroyed while images still hold %d of its "
                     "tiles\n",
                     m_nBlockCount);
    }
    // Spare buffers belong to no tile, so nobody else could free them.
    for (const auto& spare : m_spareBuffers) {
        std::free(spare.first);
    }
}

// Only an exact size will do, because the caller records the buffer with the size it asked for,
// and ReleaseBufferLocked files it under that size again. Throws std::bad_alloc when a new buffer
// cannot be had.
BYTE* CMemoryManager::TakeBufferLocked(std::uint64_t bytes) {
    for (auto it = m_spareBuffers.begin(); it != m_spareBuffers.end(); ++it) {
        if (it->second == bytes) {
            BYTE* data = it->first;
            m_spareBuffers.erase(it);
            return data;
        }
    }
    return AllocateTileData(bytes).release();
}

void CMemoryManager::ReleaseBufferLocked(BYTE* data, std::uint64_t bytes) {
    if (data == nullptr) {
        return;
    }
    if (bytes > kSpareBufferBytes) {
        // Kept, a tile this large would hold on to the memory its page-out freed.
        std::free(data);
        return;
    }
    // The list is in order of release, so the front is the buffer that has waited longest for a
    // tile of its size.
    if (m_spareBuffers.size() == kSpareBuffers) {
        std::free(m_spareBuffers.front().first);
        m_spareBuffers.erase(m_spareBuffers.begin());
    }
    m_spareBuffers.emplace_back(data, bytes);
}

void CMemoryManager::SetKeptFree(std::uint64_t bytes) {
    auto lock = m_tiles.Lock();
    m_dKeptFree = static_cast<double>(bytes);
}

void CMemoryManager::Init() {
    // The local shared pointer keeps the application's profile alive until Init returns, as the
    // reference below does not.
    const std::shared_ptr<CProfile> appProfile = m_pProfile != nullptr ? nullptr : AppProfilePtr();
    CProfile& profile = m_pProfile != nullptr ? *m_pProfile : *appProfile;
    const std::uint64_t total =
        m_nInjectedPhysical != 0 ? m_nInjectedPhysical : orv::PhysicalMemoryBytes();

    double kept = static_cast<double>(
                      orv::AtoiLeading(profile.GetProfileString("SystemSetUp", "FreeMem", "64"))) *
                  1048576.0;
    // The upper bound comes last, so on a small machine half the memory wins over the margin.
    kept = std::max(kept, static_cast<double>(kMarginBytes));
    kept = std::min(kept, static_cast<double>(total) / 2.0);
    if (total > 0) {
        // Whole percent of the machine, and never less than a fifth of it.
        int m = static_cast<int>(100.0 - kept * 100.0 / static_cast<double>(total));
        // On a machine of 8000 MB with 2050 MB to keep, m is 74.375 cut to 74, and 26 percent, or
        // 2080 MB, stays free. With 64 MB to keep, m would be 99; the cap of 80 raises the kept
        // part to 1600 MB.
        m = std::min(m, 80);
        kept = static_cast<double>((total / 100) * static_cast<std::uint64_t>(100 - m));
    }

    std::filesystem::path folder;
    const std::string configured = profile.GetProfileString("SystemSetUp", "TmpDisk", "\\");
    // A single backslash stands for no choice made. The system folder is then written back to the
    // profile, so later runs find a real path there.
    if (configured == "\\") {
        folder = orv::SystemTempFolder();
        std::string written = folder.string();
        if (written.empty() || written.back() != '/') {
            written += '/';
        }
        profile.WriteProfileString("SystemSetUp", "TmpDisk", written);
    } else {
        folder = configured;
    }

    {
        auto lock = m_tiles.Lock();
        // These figures are refreshed even when the swap file is already open, so calling Init
        // again can change the budget but not the folder.
        m_nPhysicalMemory = total;
        m_dKeptFree = kept;
        if (m_swapFile.IsOpen()) {
            // Tiles may already have swap copies; the file stays as it is.
            return;
        }
    }
    // The file is opened without the lock, since opening it and showing a message can take long
    // and other threads may need their tiles meanwhile.
    CFile swap;
    try {
        swap = OpenSwapFile(folder);
    } catch (const CFileException& first) {
        // The system temporary folder stands in when the configured one fails.
        const std::filesystem::path fallback = orv::SystemTempFolder();
        try {
            // A second try in the same folder would be pointless. The bare throw passes the first
            // error to the handler below, which reports it and throws it on.
            if (fallback == folder) {
                throw;
            }
            swap = OpenSwapFile(fallback);
            folder = fallback;
        } catch (const CFileException& e) {
            const std::string text =
                orv::FormatC(LoadString(kSwapCreateFailedId).c_str(), folder.string().c_str(),
                             orv::ErrnoText(static_cast<int>(e.m_lOsError)).c_str());
            ShowMessageBox(text, MB_OK | MB_ICONWARNING, "Message:");
            throw;
        }
    }
    auto lock = m_tiles.Lock();
    m_swapFile = std::move(swap);
    m_swapFolder = folder;
    m_slots.clear();
    m_slots.reserve(10);
    m_nFirstFreeHint = 0;
    // Until this is set, OverBudgetLocked never asks for room and PageOutLocked drops only tiles
    // that have a copy elsewhere. It therefore follows the file and the empty slot table, under
    // the same lock.
    m_bInitialized = true;
}

CFile CMemoryManager::OpenSwapFile(const std::filesystem::path& folder) {
    // Unlinked from the start, so nobody else can open it and it disappears
    // with the process whatever way it ends.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These errors mean that the kernel or the file system does not offer O_TMPFILE. Others, such
    // as a missing folder, would hit the named file too and are reported directly.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        std::string pattern = (folder / "_@bXXXXXX.tmp").string();
        // The 4 is the length of the suffix ".tmp" behind the six X characters that mkostemps
        // replaces.
        fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
        if (fd >= 0) {
            ::unlink(pattern.c_str());
        }
    }
    if (fd < 0) {
        throw CFileException::FromErrno(errno, (folder / kSwapFileName).string());
    }
    // The path is only a label for error reports; no directory entry of that name is made.
    return CFile::Adopt(fd, (folder / kSwapFileName).string());
}

bool CMemoryManager::IsInitialized() const {
    auto lock = m_tiles.Lock();
    return m_bInitialized;
}

// ---- The ring and the budget ----------------------------------------------------

bool CMemoryManager::OverBudgetLocked(std::uint64_t request) const {
    if (!m_bInitialized || m_nPhysicalMemory == 0) {
        return false;
    }
    // Bytes of a running page-out count as used, because their buffer is freed only after the
    // write.
    const std::uint64_t used = static_cast<std::uint64_t>(m_dKeptFree) + m_nPlainBytes +
                               m_nCompressedBytes + m_nPagingBytes + kMarginBytes;
    // Testing the request alone first catches sizes so large that the sum could wrap round and
    // look small.
    return request >= m_nPhysicalMemory || used + request >= m_nPhysicalMemory;
}

void CMemoryManager::MakeRoom(std::uint64_t bytes) {
    auto lock = m_tiles.Lock();
    MakeRoomLocked(lock, bytes);
}

// Returns true when the lock was dropped at least once; what the caller read before is then out of
// date. Making room is best effort: when only the head and pinned tiles are left, the loop ends
// and the request may still be over budget.
bool CMemoryManager::MakeRoomLocked(Lock& lock, std::uint64_t bytes) {
    bool released = false;
    while (m_bInitialized && m_nBlockCount >= 2 && OverBudgetLocked(bytes)) {
        // The least recently used unpinned tile; the head always stays. The
        // ring may change while a page-out writes, so each round starts anew.
        TileRecord* tile = m_pHead->pPrev;
        while (tile != m_pHead && tile->nPins > 0) {
            tile = tile->pPrev;
        }
        if (tile == m_pHead) {
            break;
        }
        // The call must stand on the left of ||. The other way round, once released is true the
        // page-out would be skipped and the loop would never end.
        released = PageOutLocked(lock, *tile) || released;
    }
    return released;
}

void CMemoryManager::Touch(TileRecord& tile) {
    auto lock = m_tiles.Lock();
    TouchLocked(tile);
}

// Only resident tiles belong in the ring, so a tile that is paged out is not linked in. Removing
// and adding again leaves count and byte totals as they were.
void CMemoryManager::TouchLocked(TileRecord& tile) {
    if (m_pHead != &tile && (tile.nFlags & kTileResident)) {
        RemoveBlockLocked(tile);
        AddBlockLocked(tile);
    }
}

void CMemoryManager::AddBlock(TileRecord& tile) {
    auto lock = m_tiles.Lock();
    AddBlockLocked(tile);
}

// Links the tile between the tail and the old head, then makes it the head. Flags and
// nResidentSize must be final by now, because they choose the total and the amount. A tile already
// in the ring must not be added again.
void CMemoryManager::AddBlockLocked(TileRecord& tile) {
    if (m_pHead == nullptr) {
        tile.pNext = &tile;
        tile.pPrev = &tile;
    } else {
        tile.pNext = m_pHead;
        tile.pPrev = m_pHead->pPrev;
        m_pHead->pPrev->pNext = &tile;
        m_pHead->pPrev = &tile;
    }
    m_pHead = &tile;
    if (tile.nFlags & kTileCompressed) {
        m_nCompressedBytes += tile.nResidentSize;
    } else {
        m_nPlainBytes += tile.nResidentSize;
    }
    ++m_nBlockCount;
}

void CMemoryManager::RemoveBlock(TileRecord& tile) {
    auto lock = m_tiles.Lock();
    RemoveBlockLocked(tile);
}

void CMemoryManager::RemoveBlockLocked(TileRecord& tile) {
    // A null pNext marks a tile outside the ring, which makes a second removal harmless. A lone
    // tile points to itself instead.
    if (tile.pNext == nullptr) {
        return;  // not in the ring
    }
    if (tile.pNext == &tile) {
        m_pHead = nullptr;
    } else {
        tile.pPrev->pNext = tile.pNext;
        tile.pNext->pPrev = tile.pPrev;
        if (m_pHead == &tile) {
            m_pHead = tile.pNext;
        }
    }
    tile.pNext = nullptr;
    tile.pPrev = nullptr;
    // This must see the same flag and size as the adding did. Callers therefore clear them only
    // after the removal, and code that recodes a tile in place adjusts the totals itself.
    if (tile.nFlags & kTileCompressed) {
        m_nCompressedBytes -= tile.nResidentSize;
    } else {
        m_nPlainBytes -= tile.nResidentSize;
    }
    --m_nBlockCount;
}

// ---- Paging ---------------------------------------------------------------------

void CMemoryManager::PageOut(TileRecord& tile) {
    auto lock = m_tiles.Lock();
    PageOutLocked(lock, tile);
}

// Returns true only when the tile was written and the lock was therefore dropped. A pinned or
// non-resident tile is left alone. A failed write throws, with the lock held again.
bool CMemoryManager::PageOutLocked(Lock& lock, TileRecord& tile) {
    if (!(tile.nFlags & kTileResident) || tile.nPins > 0) {
        return false;
    }
    if (tile.nFlags & (kTileInFile | kTileInSwap)) {
        // A valid copy exists: only the memory goes.
        RemoveBlockLocked(tile);
        ReleaseBufferLocked(tile.pData, tile.nResidentSize);
        tile.pData = nullptr;
        tile.nResidentSize = 0;
        tile.nCompressedSize = 0;
        tile.nFlags &= ~(kTileResident | kTileCompressed);
        return false;
    }
    if (!m_bInitialized) {
        return false;  // no swap file: the tile has nowhere to go
    }
    const std::uint64_t bytes = tile.nResidentSize;
    const std::uint32_t need = SlotsFor(bytes);
    // A tile may still own a run from an earlier page-out although its copy is out of date. The
    // run is used again if long enough: with 4 slots from slot 6 and a need of 2, slots 8 and 9
    // are freed. A run too short is given up for a new one.
    if (tile.nSwapSlot >= 0) {
        const auto first = static_cast<std::size_t>(tile.nSwapSlot);
        const std::uint32_t have = SlotsFor(m_slots[first].bytes);
        if (have >= need) {
            FreeSlotRunLocked(tile.nSwapSlot + need, have - need);
            // The size is stored in each slot of the run, and the run's length is later worked out
            // from it, so it must match the new data.
            for (std::uint32_t k = 0; k < need; ++k) {
                m_slots[first + k].bytes = bytes;
            }
        } else {
            FreeSwapSlotsLocked(tile);
        }
    }
    if (tile.nSwapSlot < 0) {
        tile.nSwapSlot = FindSwapSlotsLocked(bytes);
    }

    // Out of the ring and marked: nobody pins, recodes or frees the tile until
    // the write is published, so its buffer is read here without the lock.
    const bool coded = (tile.nFlags & kTileCompressed) != 0;
    BYTE* const data = tile.pData;
    // Taken before the lock is dropped, because the slot table may grow and move while other
    // threads work.
    const std::uint64_t position = static_cast<std::uint64_t>(tile.nSwapSlot) * kSlotSize;
    RemoveBlockLocked(tile);
    tile.pData = nullptr;
    tile.nResidentSize = 0;
    tile.nCompressedSize = 0;
    tile.nFlags = (tile.nFlags & ~(kTileResident | kTileCompressed)) | kTilePagingOut;
    m_nPagingBytes += bytes;
    lock.unlock();
    std::exception_ptr error;
    try {
        m_swapFile.WriteAt(data, static_cast<std::size_t>(bytes), position);
    } catch (...) {
        // The exception is held back until the lock is taken again and the tile is in order.
        // Thrown at once, it would leave the tile marked as paging out for good.
        error = std::current_exception();
    }
    lock.lock();
    m_nPagingBytes -= bytes;
    tile.nFlags &= ~kTilePagingOut;
    if (error) {
        // The run holds nothing valid; the tile keeps its data.
        tile.pData = data;
        tile.nResidentSize = bytes;
        tile.nCompressedSize = coded ? bytes : 0;
        tile.nFlags |= kTileResident | (coded ? kTileCompressed : 0);
        AddBlockLocked(tile);
        FreeSwapSlotsLocked(tile);
        // Waiting threads must be woken on failure too, or they would go on waiting for a page-out
        // that has ended.
        m_tiles.NotifyPageOutDone();
        std::rethrow_exception(error);
    }
    tile.nFlags |= kTileInSwap;
    // The coding of the swap copy has its own flag, because the tile in memory can later be
    // compressed or expanded while the copy stays as written.
    if (coded) {
        tile.nFlags |= kTileSwapCompressed;
    } else {
        tile.nFlags &= ~kTileSwapCompressed;
    }
    ReleaseBufferLocked(data, bytes);
    m_tiles.NotifyPageOutDone();
    return true;
}

void CMemoryManager::PageIn(TileRecord& tile) {
    auto lock = m_tiles.Lock();
    // Each round starts by waiting again, since another thread may have begun a page-out of this
    // tile while making room had dropped the lock.
    do {
        m_tiles.WaitForPageOut(lock, tile);
    } while (!PageInLocked(lock, tile));
}

// Returns false when the lock was dropped and the caller must try again. True also covers a tile
// that is already resident or has no swap copy, so it does not promise data in memory.
bool CMemoryManager::PageInLocked(Lock& lock, TileRecord& tile) {
    if ((tile.nFlags & kTileResident) || !(tile.nFlags & kTileInSwap) || tile.nSwapSlot < 0) {
        return true;
    }
    const auto first = static_cast<std::size_t>(tile.nSwapSlot);
    const std::uint64_t bytes = m_slots[first].bytes;
    const bool coded = (tile.nFlags & kTileSwapCompressed) != 0;
    // A plain copy has exactly the tile's size. A coded one has at most twice that, the worst case
    // of two bytes for each data byte, so other sizes cannot belong to this tile.
    if ((!coded && bytes != tile.nDataSize) || (coded && bytes > 2 * tile.nDataSize)) {
        throw ErrorId(kErrFileBadData);
    }
    // Checked before anything is read: with the lock dropped, the tile may have been loaded or its
    // slots given away.
    if (MakeRoomLocked(lock, bytes)) {
        return false;
    }
    TileBuffer buffer(TakeBufferLocked(bytes));
    // The lock stays held during this read, so the slots cannot change hands. On a short read the
    // buffer frees itself and the tile is unchanged.
    const std::size_t got = m_swapFile.ReadAt(buffer.get(), static_cast<std::size_t>(bytes),
                                              static_cast<std::uint64_t>(first) * kSlotSize);
    if (got != bytes) {
        throw CFileException(CFileException::endOfFile, 0, m_swapFile.GetFilePath());
    }
    tile.pData = buffer.release();
    tile.nResidentSize = bytes;
    tile.nFlags &= ~kTileCompressed;
    // kTileInSwap stays set, so the next page-out only drops the memory. Code that changes the
    // pixels has to clear that flag, or the change would be lost.
    tile.nFlags |= kTileResident;
    if (coded) {
        tile.nFlags |= kTileCompressed;
        tile.nCompressedSize = bytes;
    } else {
        tile.nCompressedSize = 0;
    }
    AddBlockLocked(tile);
    return true;
}

// ---- Compression in memory -------------------------------------------------------

bool CMemoryManager::CompressBlock(TileRecord& tile) {
    auto lock = m_tiles.Lock();
    // A pinned tile is refused because its buffer would be replaced under its user. A plain tile
    // with nCompressedSize still set, as ExpandBlockLocked leaves it, is not coded again.
    if (!(tile.nFlags & kTileResident) || (tile.nFlags & kTileCompressed) ||
        tile.nCompressedSize != 0 || tile.nPins > 0) {
        return (tile.nFlags & kTileCompressed) != 0;
    }
    // Coding must at least halve the tile. For 1000 bytes the limit is 500, and the encoder gives
    // up at 504 bytes, the first even length above 502. The work buffer has room beyond that, so
    // it never fills.
    const std::uint64_t limit = tile.nDataSize / 2;
    std::vector<BYTE> work(static_cast<std::size_t>(limit + 80));
    const std::size_t coded = EncodeRuns({tile.pData, static_cast<std::size_t>(tile.nDataSize)},
                                         TileBits(tile), work, static_cast<std::size_t>(limit + 2));
    if (coded > limit) {
        return false;
    }
    TileBuffer buffer = AllocateTileData(coded);
    std::memcpy(buffer.get(), work.data(), coded);
    // The old size is needed twice, to file the old buffer and to correct the plain total, so
    // nResidentSize changes only afterwards. The tile keeps its place in the ring.
    ReleaseBufferLocked(tile.pData, tile.nResidentSize);
    tile.pData = buffer.release();
    m_nPlainBytes -= tile.nResidentSize;
    tile.nResidentSize = coded;
    tile.nCompressedSize = coded;
    m_nCompressedBytes += coded;
    tile.nFlags |= kTileCompressed;
    return true;
}

void CMemoryManager::ExpandBlock(TileRecord& tile) {
    auto lock = m_tiles.Lock();
    for (;;) {
        // Expanding replaces the buffer, so it must wait until no one holds a pointer into it. The
        // pin count is checked again after each wait and each failed attempt.
        if (tile.nPins > 0) {
            m_tiles.WaitForUnpin(lock, tile);
            continue;
        }
        if (ExpandBlockLocked(lock, tile)) {
            return;
        }
    }
}

void CMemoryManager::Unpin(TileRecord& tile) {
    m_tiles.Unpin(tile);
}

// Returns false when room was made by a page-out that dropped the lock. A tile that is plain or
// not resident needs no work and gives true. The caller must see to it that the tile is not
// pinned.
bool CMemoryManager::ExpandBlockLocked(Lock& lock, TileRecord& tile) {
    // Touching comes first because MakeRoomLocked never pages out the head, so the tile does not
    // push itself out.
    TouchLocked(tile);
    if (!(tile.nFlags & kTileResident) || !(tile.nFlags & kTileCompressed)) {
        return true;
    }
    // Only the growth is requested, since the coded bytes are already in the total. A tile of 1000
    // bytes coded in 300 asks for 700.
    if (MakeRoomLocked(
            lock, tile.nDataSize > tile.nResidentSize ? tile.nDataSize - tile.nResidentSize : 0)) {
        return false;
    }
    TileBuffer buffer(TakeBufferLocked(tile.nDataSize));
    // If the code is damaged this throws before the tile is changed, and the new buffer frees
    // itself.
    DecodeRuns({tile.pData, static_cast<std::size_t>(tile.nResidentSize)}, TileBits(tile),
               {buffer.get(), static_cast<std::size_t>(tile.nDataSize)});
    ReleaseBufferLocked(tile.pData, tile.nResidentSize);
    tile.pData = buffer.release();
    m_nCompressedBytes -= tile.nResidentSize;
    tile.nResidentSize = tile.nDataSize;
    m_nPlainBytes += tile.nResidentSize;
    tile.nFlags &= ~kTileCompressed;
    return true;
}

// Takes no lock, so the caller must keep the tile in place meanwhile, for instance pinned. A
// result above half the data size means that coding stopped early and out is incomplete.
std::uint64_t CMemoryManager::EncodeRuns(const TileRecord& tile, std::span<BYTE> out) const {
    // Only plain resident data is data size bytes long.
    if ((tile.nFlags & (kTileResident | kTileCompressed)) != kTileResident ||
        tile.pData == nullptr) {
        throw ErrorId(kErrFileBadData);
    }
    return EncodeRuns({tile.pData, static_cast<std::size_t>(tile.nDataSize)}, TileBits(tile), out,
                      static_cast<std::size_t>(tile.nDataSize / 2 + 2));
}

void CMemoryManager::DecodeRuns(const TileRecord& tile, std::span<BYTE> out) const {
    if (out.size() != tile.nDataSize) {
        throw ErrorId(kErrFileBadData);
    }
    // The resident bytes are read as coded pairs, so the tile must be resident and compressed.
    DecodeRuns({tile.pData, static_cast<std::size_t>(tile.nResidentSize)}, TileBits(tile), out);
}

// Writes pairs of run length less one and value: 7 7 7 9 becomes 2 7 0 9. At 24 bits every third
// byte forms a plane of its own, so pixels of one colour give long runs although their three bytes
// differ. A result above stopAfter or the size of out means that the code may be incomplete.
std::size_t CMemoryManager::EncodeRuns(std::span<const BYTE> data, int bits, std::span<BYTE> out,
                                       std::size_t stopAfter) {
    const std::size_t planes = bits == 24 ? 3 : 1;
    std::size_t o = 0;
    for (std::size_t plane = 0; plane < planes; ++plane) {
        std::size_t i = plane;
        while (i < data.size()) {
            const BYTE value = data[i];
            std::size_t run = 1;
            std::size_t j = i + planes;
            // A run ends at 256 because its length less one has to fit in a byte.
            while (j < data.size() && data[j] == value && run < 256) {
                ++run;
                j += planes;
            }
            if (o + 2 > out.size()) {
                return o + 2;  // more than the buffer holds
            }
            out[o] = static_cast<BYTE>(run - 1);
            out[o + 1] = value;
            o += 2;
            if (o > stopAfter) {
                return o;
            }
            i = j;
        }
    }
    return o;
}

namespace {

// Walks the code; writes into out when it is given. False unless the input is
// whole pairs that fill size bytes exactly, plane by plane.
bool DecodeInto(std::span<const BYTE> coded, int bits, std::size_t size, BYTE* out) {
    // An even length guarantees that the value byte behind each run length exists.
    if (coded.size() % 2 != 0) {
        return false;
    }
    const std::size_t planes = bits == 24 ? 3 : 1;
    std::size_t in = 0;
    for (std::size_t plane = 0; plane < planes; ++plane) {
        // The first planes get the extra bytes when size is no multiple of 3. For size 7 the
        // planes hold 3, 2 and 2 bytes.
        const std::size_t planeBytes = size > plane ? (size - plane + planes - 1) / planes : 0;
        std::size_t filled = 0;
        while (filled < planeBytes) {
            if (in >= coded.size()) {
                return false;
            }
            const std::size_t run = static_cast<std::size_t>(coded[in]) + 1;
            const BYTE value = coded[in + 1];
            in += 2;
            // A run may not cross into the next plane, and this also keeps the writes inside out.
            // Bytes written before a failure stay there.
            if (run > planeBytes - filled) {
                return false;
            }
            if (out != nullptr) {
                if (planes == 1) {
                    std::memset(out + filled, value, run);
                } else {
                    BYTE* p = out + plane + filled * planes;
                    for (std::size_t k = 0; k < run; ++k, p += planes) {
                        *p = value;
                    }
                }
            }
            filled += run;
        }
    }
    // Pairs left over after the last plane make the code invalid as well.
    return in == coded.size();
}

}  // namespace

void CMemoryManager::DecodeRuns(std::span<const BYTE> coded, int bits, std::span<BYTE> out) {
    if (!DecodeInto(coded, bits, out.size(), out.data())) {
        throw ErrorId(kErrFileBadData);
    }
}

// The same walk as decoding but without output, so coded data can be checked without a buffer for
// the result.
bool CMemoryManager::RunsFill(std::span<const BYTE> coded, int bits, std::size_t dataSize) {
    return DecodeInto(coded, bits, dataSize, nullptr);
}

// ---- Swap slots -------------------------------------------------------------------

std::uint32_t CMemoryManager::SlotsFor(std::uint64_t bytes) {
    // Rounds up, so kSlotSize + 1 bytes take 2 slots. Even 0 bytes take one, which gives the tile
    // a slot number to own.
    return static_cast<std::uint32_t>(
        std::max<std::uint64_t>(1, (bytes + kSlotSize - 1) / kSlotSize));
}

std::int64_t CMemoryManager::FindSwapSlots(std::uint64_t bytes) {
    auto lock = m_tiles.Lock();
    return FindSwapSlotsLocked(bytes);
}

std::int64_t CMemoryManager::FindSwapSlotsLocked(std::uint64_t bytes) {
    const std::uint32_t need = SlotsFor(bytes);
    // First fit; the table grows one free slot at a time at its end.
    std::size_t start = m_nFirstFreeHint;
    std::uint32_t run = 0;
    // With slots used, free, used, free and a need of 2, the search passes slot 1, starts over at
    // slot 3, appends slot 4 and returns 3. Free slots at the end are thus joined with new ones.
    for (std::size_t i = start;; ++i) {
        if (i == m_slots.size()) {
            m_slots.push_back({});
        }
        if (m_slots[i].used) {
            run = 0;
            start = i + 1;
        } else if (++run == need) {
            break;
        }
    }
    for (std::uint32_t k = 0; k < need; ++k) {
        m_slots[start + k] = {true, bytes};
    }
    // No slot below the hint is free. It moves on over used slots here, and FreeSlotRunLocked
    // pulls it back when an earlier one is given up.
    while (m_nFirstFreeHint < m_slots.size() && m_slots[m_nFirstFreeHint].used) {
        ++m_nFirstFreeHint;
    }
    return static_cast<std::int64_t>(start);
}

void CMemoryManager::FreeSlotRunLocked(std::int64_t first, std::uint32_t count) {
    for (std::uint32_t k = 0; k < count; ++k) {
        const auto i = static_cast<std::size_t>(first) + k;
        if (i < m_slots.size()) {
            m_slots[i] = {};
        }
    }
    if (count > 0) {
        m_nFirstFreeHint = std::min(m_nFirstFreeHint, static_cast<std::size_t>(first));
    }
}

void CMemoryManager::FreeSwapSlots(TileRecord& tile) {
    auto lock = m_tiles.Lock();
    FreeSwapSlotsLocked(tile);
}

// The first slot's size tells how long the run is. Clearing kTileInSwap gives up the copy, so for
// a tile that is in neither memory nor a file the data is gone.
void CMemoryManager::FreeSwapSlotsLocked(TileRecord& tile) {
    if (tile.nSwapSlot >= 0 && static_cast<std::size_t>(tile.nSwapSlot) < m_slots.size()) {
        FreeSlotRunLocked(tile.nSwapSlot, SlotsFor(m_slots[tile.nSwapSlot].bytes));
    }
    tile.nSwapSlot = -1;
    tile.nFlags &= ~(kTileInSwap | kTileSwapCompressed);
}

void CMemoryManager::ReleaseTileLocked(Lock& lock, TileRecord& tile) {
    // During a page-out the writer still reads the buffer and will change the record afterwards,
    // so nothing may be released before it is done.
    m_tiles.WaitForPageOut(lock, tile);
    if (tile.nFlags & kTileResident) {
        RemoveBlockLocked(tile);
    }
    ReleaseBufferLocked(tile.pData, tile.nResidentSize);
    tile.pData = nullptr;
    tile.nResidentSize = 0;
    tile.nCompressedSize = 0;
    FreeSwapSlotsLocked(tile);
    tile.nFlags = 0;
}

// ---- Guarded allocator --------------------------------------------------------------

void* CMemoryManager::GuardedAlloc(const char* /*file*/, int /*line*/, std::size_t size, bool fill,
                                   BYTE fillByte) {
    // Without this test the added header could wrap round and give a block smaller than asked for.
    if (size > std::numeric_limits<std::size_t>::max() - 16) {
        return nullptr;
    }
    // A header of 16 bytes keeps the data at the 16-byte alignment that malloc gives on common
    // 64-bit systems.
    const std::size_t total = size + 16;
    // Makes room by paging out tiles, which can throw when the swap file cannot be written. The
    // block itself does not enter the manager's byte totals.
    MakeRoom(total);
    auto* block = static_cast<BYTE*>(std::malloc(total));
    if (block == nullptr) {
        return nullptr;
    }
    BYTE* data = block + 16;
    // The two middle words hold just the low 32 bits of address and size; the full size is kept in
    // the registry.
    const std::uint32_t header[4] = {
        kGuardWord, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data)),
        static_cast<std::uint32_t>(total), kGuardWord};
    std::memcpy(block, header, sizeof header);
    if (fill) {
        std::memset(data, fillByte, size);
    }
    {
        GuardedRegistry& registry = Registry();
        std::lock_guard lock(registry.mutex);
        registry.blocks.emplace(data, total);
    }
    g_nAllocatedBytes += static_cast<std::int64_t>(total);
    return data;
}

// False means that nothing was freed: the pointer is null, was not handed out by GuardedAlloc, or
// has been freed already. Such memory is not read.
bool GuardedFree(void* data) {
    if (data == nullptr) {
        return false;
    }
    std::size_t total = 0;
    {
        GuardedRegistry& registry = Registry();
        std::lock_guard lock(registry.mutex);
        const auto it = registry.blocks.find(data);
        if (it == registry.blocks.end()) {
            return false;
        }
        total = it->second;
        // The entry must go before the memory does. Once freed, the address may be handed to
        // another thread, whose new entry would clash with the old one.
        registry.blocks.erase(it);
    }
    g_nAllocatedBytes -= static_cast<std::int64_t>(total);
    std::free(static_cast<BYTE*>(data) - 16);
    return true;
}

// ---- Figures ---------------------------------------------------------------------------

std::uint64_t CMemoryManager::PhysicalMemory() const {
    auto lock = m_tiles.Lock();
    return m_nPhysicalMemory;
}

std::uint64_t CMemoryManager::KeptFree() const {
    auto lock = m_tiles.Lock();
    return static_cast<std::uint64_t>(m_dKeptFree);
}

std::uint64_t CMemoryManager::PlainBytes() const {
    auto lock = m_tiles.Lock();
    return m_nPlainBytes;
}

std::uint64_t CMemoryManager::CompressedBytes() const {
    auto lock = m_tiles.Lock();
    return m_nCompressedBytes;
}

int CMemoryManager::BlockCount() const {
    auto lock = m_tiles.Lock();
    return m_nBlockCount;
}

int CMemoryManager::SlotCount() const {
    auto lock = m_tiles.Lock();
    return static_cast<int>(m_slots.size());
}

int CMemoryManager::UsedSlotCount() const {
    auto lock = m_tiles.Lock();
    return static_cast<int>(
        std::count_if(m_slots.begin(), m_slots.end(), [](const Slot& s) { return s.used; }));
}

// The bytes tiles may take under the rule in OverBudgetLocked. 0 has two meanings: no paging yet,
// or a reserve at least as large as the machine's memory.
std::uint64_t CMemoryManager::ResidentLimit() const {
    auto lock = m_tiles.Lock();
    if (!m_bInitialized || m_nPhysicalMemory == 0) {
        return 0;
    }
    const std::uint64_t reserved = static_cast<std::uint64_t>(m_dKeptFree) + kMarginBytes;
    return m_nPhysicalMemory > reserved ? m_nPhysicalMemory - reserved : 0;
}

// These buffers left the ring's totals when their tiles gave them up, so they do not appear in
// PlainBytes or CompressedBytes.
std::uint64_t CMemoryManager::SpareBytes() const {
    auto lock = m_tiles.Lock();
    std::uint64_t total = 0;
    for (const auto& spare : m_spareBuffers) {
        total += spare.second;
    }
    return total;
}

std::filesystem::path CMemoryManager::SwapFolder() const {
    auto lock = m_tiles.Lock();
    return m_swapFolder;
}

// ---- The current manager ------------------------------------------------------------------

CMemoryManager& CurrentMemoryManager() {
    return CurrentMemoryManager(orv::Context::Default());
}

// With no manager installed, the fallback has not run Init here, so it sets no budget and leaves
// tiles in memory.
CMemoryManager& CurrentMemoryManager(const orv::Context& context) {
    if (CMemoryManager* installed = context.MemoryManager()) {
        return *installed;
    }
    // Never destroyed: images in static objects are destroyed after every
    // function-local static, and their tiles come back to this manager.
    static CMemoryManager* const unpaged = new CMemoryManager;
    return *unpaged;
}

namespace orv {

// The exchange stores the new manager and fetches the old one in a single step. The manager is not
// owned and must live at least as long as the guard.
ScopedMemoryManager::ScopedMemoryManager(CMemoryManager& manager)
    : m_previous(Context::Default().MemoryManagerSlot().exchange(&manager)) {}

// Puts back whatever was installed before, so nested guards have to end in reverse order.
ScopedMemoryManager::~ScopedMemoryManager() {
    Context::Default().SetMemoryManager(m_previous);
}

}  // namespace orv
