#pragma once
// A tile of a tiled image and the one lock that guards the state of every
// tile: the images that own tiles and the memory manager that pages them use
// both through this header, and neither reaches into the other's lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/WinTypes.h"

class CTiledImage;

// Tile flags.
constexpr std::uint32_t kTileResident = 0x01;
constexpr std::uint32_t kTileInFile = 0x02;          // a valid copy is in the layer file
constexpr std::uint32_t kTileInSwap = 0x04;          // a valid copy is in the swap file
constexpr std::uint32_t kTileCompressed = 0x08;      // the resident data is run-length coded
constexpr std::uint32_t kTileFileCompressed = 0x10;  // the layer-file copy is coded
constexpr std::uint32_t kTileSwapCompressed = 0x20;  // the swap copy is coded
// Its data is being written to the swap file without the lock: the tile is
// neither resident nor in swap until the write is published, and users wait.
constexpr std::uint32_t kTilePagingOut = 0x40;

// One tile: a rectangle of rows of the image (every interleave-th row of a
// band). Geometry is fixed by Create; the state fields from pData on are
// guarded by the TileMutex of the owner's memory manager.
struct TileRecord {
    int nFirstColumn = 0;
    int nFirstRow = 0;
    int nWidth = 0;
    int nRows = 0;
    std::int64_t nRowBytes = 0;   // (bits x width + 31) / 32 x 4
    BYTE* pData = nullptr;        // resident data (plain or coded), null when not resident
    std::uint64_t nDataSize = 0;  // plain size: bytes per row x rows
    std::uint64_t nCompressedSize = 0;
    std::uint64_t nResidentSize = 0;
    std::uint64_t nFileSize = 0;  // the layer-file copy
    std::uint64_t nFileRoom = 0;
    std::uint32_t nFlags = 0;
    std::uint64_t nFilePos = 0;
    std::int64_t nSwapSlot = -1;
    TileRecord* pNext = nullptr;  // recently-used ring
    TileRecord* pPrev = nullptr;
    CTiledImage* pOwner = nullptr;
    // Users of pData; a pinned tile is never paged out or recoded. Taken under
    // the lock, released without it.
    std::atomic<int> nPins{0};
};

// Bits per pixel of the tile's image (8 for a tile without one): the run
// code of 24-bit data works plane by plane.
int TileBits(const TileRecord& tile);

// The lock of all tile state of one memory manager, with the two waits a
// tile's user may need: for the last pin to go and for a page-out to finish.
class TileMutex {
public:
    std::unique_lock<std::mutex> Lock() const { return std::unique_lock(m_mutex); }

    // Wait (releasing the lock) until the tile's state may have changed;
    // callers re-check it afterwards.
    void WaitForUnpin(std::unique_lock<std::mutex>& lock, const TileRecord& tile) {
        // Counted before the pins are looked at again, so that an unpin either
        // is seen here or sees this waiter and notifies under the lock.
        ++m_nWaiters;
        if (tile.nPins > 0) {
            m_changed.wait(lock);
        }
        --m_nWaiters;
    }
    void WaitForPageOut(std::unique_lock<std::mutex>& lock, const TileRecord& tile) {
        while (tile.nFlags & kTilePagingOut) {
            m_changed.wait(lock);
        }
    }
    // Drops one pin, without the lock.
    void Unpin(TileRecord& tile) {
        if (tile.nPins.fetch_sub(1) == 1 && m_nWaiters > 0) {
            std::lock_guard lock(m_mutex);
            m_changed.notify_all();
        }
    }
    // Under the lock, after a page-out was published or undone.
    void NotifyPageOutDone() { m_changed.notify_all(); }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<int> m_nWaiters{0};
};
