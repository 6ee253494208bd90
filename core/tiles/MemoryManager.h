#pragma once
// The paged image memory: keeps every resident tile of every image in one ring
// ordered by recent use, and before each new tile allocation pages the least
// recently used tiles out to a private swap file until the configured share of
// physical memory stays free. Also the run-length code of tiles in memory.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/WinTypes.h"

class CProfile;
struct TileRecord;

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

    // Pages out least recently used, unpinned tiles until the request fits.
    // Throws CFileException when the swap file cannot be written.
    void MakeRoom(std::uint64_t bytes);
    void Touch(TileRecord& tile);
    void AddBlock(TileRecord& tile);
    void RemoveBlock(TileRecord& tile);
    // Writes a resident tile to swap (unless a valid copy exists) and frees its
    // data; a pinned tile stays. A failed write leaves the tile resident.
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

private:
    friend class CTiledImage;

    struct Slot {
        bool used = false;
        std::uint64_t bytes = 0;
    };

    static std::uint32_t SlotsFor(std::uint64_t bytes);

    // The same operations for callers that hold m_lock.
    void MakeRoomLocked(std::uint64_t bytes);
    void TouchLocked(TileRecord& tile);
    void AddBlockLocked(TileRecord& tile);
    void RemoveBlockLocked(TileRecord& tile);
    void PageOutLocked(TileRecord& tile);
    void PageInLocked(TileRecord& tile);
    void ExpandBlockLocked(TileRecord& tile);
    std::int64_t FindSwapSlotsLocked(std::uint64_t bytes);
    void FreeSlotRunLocked(std::int64_t first, std::uint32_t count);
    void FreeSwapSlotsLocked(TileRecord& tile);
    // Frees a tile for good: leaves the ring, data freed, swap slots released.
    void ReleaseTileLocked(TileRecord& tile);
    // Waits (releasing the lock) until the tile has no pins; re-check after.
    void WaitForUnpinLocked(std::unique_lock<std::mutex>& lock, const TileRecord& tile);
    // Tile buffers: a released one is kept for the next tile of the same size,
    // so that paging a tile out and another in does not fault in fresh pages.
    BYTE* TakeBufferLocked(std::uint64_t bytes);
    void ReleaseBufferLocked(BYTE* data, std::uint64_t bytes);
    void Unpin(TileRecord& tile);
    bool OverBudgetLocked(std::uint64_t request) const;
    static CFile OpenSwapFile(const std::filesystem::path& folder);

    mutable std::mutex m_lock;
    // Signalled when a tile's last pin goes while a thread waits to expand it.
    std::condition_variable m_unpinned;
    std::atomic<int> m_nPinWaiters{0};
    TileRecord* m_pHead = nullptr;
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

// The installed memory manager (the application's or a test's), null when none.
// Images take the current manager when they are built and keep it.
extern std::atomic<CMemoryManager*> g_memoryManager;

// The installed manager, else a process-wide one that is never initialised
// and so never pages.
CMemoryManager& CurrentMemoryManager();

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
