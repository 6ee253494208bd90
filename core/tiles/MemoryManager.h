#pragma once
// The paged image memory: keeps every resident tile of every image in one ring
// ordered by recent use, and before each new tile allocation pages the least
// recently used tiles out to a private swap file until the configured share of
// physical memory stays free. Also the run-length code of tiles in memory.
//
// A page-out takes the tile's data out of the ring under the lock, writes it
// to the swap file without the lock and publishes the swap copy under it, so
// other threads pin and read other tiles while the disk works; a thread that
// wants the tile being written waits for that tile alone.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/tiles/TileRecord.h"
#include "platform/File.h"
#include "platform/WinTypes.h"

class CProfile;

namespace orv {
class Context;
}

class CMemoryManager {
public:
    static constexpr std::uint32_t kSlotSize = 131072;
    // Memory every allocation leaves free on top of the configured amount.
    static constexpr std::uint64_t kMarginBytes = 20971520;

    // Static construction: empty ring and counts, not initialised (no paging).
    CMemoryManager();
    // A manager that sees the given physical memory (0 = the machine's) and
    // reads its settings from the profile (null = the application profile).
    CMemoryManager(std::uint64_t physicalMemory, CProfile* profile);
    ~CMemoryManager();
    CMemoryManager(const CMemoryManager&) = delete;
    CMemoryManager& operator=(const CMemoryManager&) = delete;

    // Reads SystemSetUp/FreeMem and SystemSetUp/TmpDisk and opens the swap
    // file. Throws CFileException when no swap file can be made. Until Init,
    // nothing is paged out.
    void Init();
    bool IsInitialized() const;
    // The reserve the Memory and cache dialog sets, in force at once: the
    // next allocation pages out to keep it free.
    void SetKeptFree(std::uint64_t bytes);

    // Pages out least recently used, unpinned tiles until the request fits.
    // Throws CFileException when the swap file cannot be written.
    void MakeRoom(std::uint64_t bytes);
    void Touch(TileRecord& tile);
    void AddBlock(TileRecord& tile);
    void RemoveBlock(TileRecord& tile);
    // Writes a resident tile to swap (unless a valid copy exists) and frees its
    // data; a pinned tile stays. A failed write leaves the tile resident. The
    // write runs without the lock.
    void PageOut(TileRecord& tile);
    // Reads a paged-out tile's swap copy back; a failed read leaves it paged out.
    void PageIn(TileRecord& tile);
    // Replaces a resident, plain, unpinned tile's data by its run-length code
    // when that is at most half the size; true when the tile is now compressed.
    bool CompressBlock(TileRecord& tile);
    // Expands a resident compressed tile back to plain data.
    void ExpandBlock(TileRecord& tile);

    // Codes the tile's plain data into out; returns the coded size, stopping
    // once it exceeds data size / 2 + 2. out needs data size / 2 + 80 bytes.
    // Throws ErrorId 57368 unless the tile holds plain data in memory (pin it).
    std::uint64_t EncodeRuns(const TileRecord& tile, std::span<BYTE> out) const;
    // Expands the tile's coded resident data into out (data size bytes);
    // throws ErrorId 57368 unless the code fills out exactly.
    void DecodeRuns(const TileRecord& tile, std::span<BYTE> out) const;

    // The run-length code itself: pairs (run length - 1, byte), runs of 1 to
    // 256 bytes; 24-bit data is coded as three planes (bytes 0, 3, 6, ...,
    // then 1, 4, 7, ..., then 2, 5, 8, ...) and no run crosses a plane.
    // Encoding never writes past out and stops once the size exceeds stopAfter.
    static std::size_t EncodeRuns(std::span<const BYTE> data, int bits, std::span<BYTE> out,
                                  std::size_t stopAfter);
    // Decodes into out; throws ErrorId 57368 unless the input is whole pairs
    // that fill out exactly, plane by plane.
    static void DecodeRuns(std::span<const BYTE> coded, int bits, std::span<BYTE> out);
    // True when the code decodes to exactly dataSize bytes.
    static bool RunsFill(std::span<const BYTE> coded, int bits, std::size_t dataSize);

    // First slot of a free run that holds bytes, marked used with the count.
    std::int64_t FindSwapSlots(std::uint64_t bytes);
    void FreeSwapSlots(TileRecord& tile);

    // MakeRoom(size + 16), then size bytes behind a 16-byte header, counted in
    // g_nAllocatedBytes; null when the allocation fails. The two leading
    // arguments are ignored. Release with GuardedFree.
    void* GuardedAlloc(const char* file, int line, std::size_t size, bool fill, BYTE fillByte);

    // Figures for tests and the status display; each read under the lock.
    std::uint64_t PhysicalMemory() const;
    std::uint64_t KeptFree() const;
    std::uint64_t PlainBytes() const;
    std::uint64_t CompressedBytes() const;
    int BlockCount() const;
    int SlotCount() const;
    int UsedSlotCount() const;
    // Image bytes that may be resident before the next allocation pages:
    // physical memory - kept free - margin (0 when not initialised: no limit).
    std::uint64_t ResidentLimit() const;
    // Released tile buffers kept for reuse (outside the resident count).
    std::uint64_t SpareBytes() const;
    std::filesystem::path SwapFolder() const;

    // The lock of every tile's state in this manager.
    TileMutex& Tiles() const { return m_tiles; }

private:
    friend class CTiledImage;

    struct Slot {
        bool used = false;
        std::uint64_t bytes = 0;
    };

    static std::uint32_t SlotsFor(std::uint64_t bytes);

    using Lock = std::unique_lock<std::mutex>;

    // The same operations for callers that hold the lock. Those taking the
    // lock may release it while they write to the swap file: MakeRoomLocked
    // and PageOutLocked return true when they did, PageInLocked and
    // ExpandBlockLocked return false when they did and stopped; the caller
    // then re-checks the tiles it looked at before.
    bool MakeRoomLocked(Lock& lock, std::uint64_t bytes);
    void TouchLocked(TileRecord& tile);
    void AddBlockLocked(TileRecord& tile);
    void RemoveBlockLocked(TileRecord& tile);
    bool PageOutLocked(Lock& lock, TileRecord& tile);
    bool PageInLocked(Lock& lock, TileRecord& tile);
    bool ExpandBlockLocked(Lock& lock, TileRecord& tile);
    std::int64_t FindSwapSlotsLocked(std::uint64_t bytes);
    void FreeSlotRunLocked(std::int64_t first, std::uint32_t count);
    void FreeSwapSlotsLocked(TileRecord& tile);
    // Frees a tile for good: leaves the ring, data freed, swap slots released
    // (after a page-out of it has finished).
    void ReleaseTileLocked(Lock& lock, TileRecord& tile);
    // Tile buffers: a released one is kept for the next tile of the same size,
    // so that paging a tile out and another in does not fault in fresh pages.
    BYTE* TakeBufferLocked(std::uint64_t bytes);
    void ReleaseBufferLocked(BYTE* data, std::uint64_t bytes);
    void Unpin(TileRecord& tile);
    bool OverBudgetLocked(std::uint64_t request) const;
    static CFile OpenSwapFile(const std::filesystem::path& folder);

    mutable TileMutex m_tiles;
    TileRecord* m_pHead = nullptr;
    // Data of tiles being written to swap: out of the ring, not yet freed.
    std::uint64_t m_nPagingBytes = 0;
    std::uint64_t m_nCompressedBytes = 0;
    std::uint64_t m_nPlainBytes = 0;
    std::uint64_t m_nPhysicalMemory = 0;
    int m_nBlockCount = 0;
    double m_dKeptFree = 0;
    std::vector<Slot> m_slots;
    std::size_t m_nFirstFreeHint = 0;  // every slot below it is used
    std::filesystem::path m_swapFolder;
    CFile m_swapFile;
    bool m_bInitialized = false;
    static constexpr std::size_t kSpareBuffers = 4;
    // Every default tile fits; larger buffers are freed, not kept.
    static constexpr std::uint64_t kSpareBufferBytes = 1048576;
    std::vector<std::pair<BYTE*, std::uint64_t>> m_spareBuffers;

    const std::uint64_t m_nInjectedPhysical = 0;
    CProfile* const m_pProfile = nullptr;
};

// Bytes handed out by the guarded allocator and not yet released.
extern std::atomic<std::int64_t> g_nAllocatedBytes;

// Releases a block from GuardedAlloc; null and pointers it did not hand out
// are left alone (returns false for those).
bool GuardedFree(void* data);

// The memory manager of the default context (the application's or a test's),
// null when none. Images take the current manager when they are built and keep it.
extern std::atomic<CMemoryManager*>& g_memoryManager;

// The installed manager, else a process-wide one that is never initialised
// and so never pages. That one lives as long as the process, so an image
// kept in a static object can still release its tiles at exit.
CMemoryManager& CurrentMemoryManager();
// The context's manager, else the process-wide one.
CMemoryManager& CurrentMemoryManager(const orv::Context& context);

namespace orv {

// Installs a manager as g_memoryManager for the lifetime of the guard.
class ScopedMemoryManager {
public:
    explicit ScopedMemoryManager(CMemoryManager& manager);
    ~ScopedMemoryManager();
    ScopedMemoryManager(const ScopedMemoryManager&) = delete;
    ScopedMemoryManager& operator=(const ScopedMemoryManager&) = delete;

private:
    CMemoryManager* m_previous;
};

}  // namespace orv
