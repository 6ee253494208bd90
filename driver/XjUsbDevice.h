#pragma once
// The printer transport's device: it owns the block pool, queues written print
// data and streams it to the bus one chunk at a time, answers the device-control
// codes, and follows the device through start, stop, removal and power changes.
// Every entry point may be called from any thread.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "driver/IUsbBus.h"
#include "driver/NtStatus.h"

namespace orv::driver {

struct XjUsbSettings {
    // Depth of the bus stack below the transport; it fixes the per-block
    // header and so the chunk size. Accepted range 0 to 64.
    std::uint32_t lowerStackSize = 3;
    // Largest pool a client may ask for with IOCTL_XJUSB_SET_POOL_SIZE.
    std::uint32_t maxPoolSize = 256u << 20;
    // A chunk the printer has not taken whole by then fails the stream
    // (STATUS_IO_TIMEOUT), as a printer that stopped answering must.
    std::uint32_t transferTimeoutMs = 60000;
};

// Every block is one allocation of this size; its header (request block and
// request packet) comes off the front and the rest carries data.
inline constexpr std::uint32_t kXjUsbBlockSize = 65344;
inline constexpr std::uint32_t kXjUsbUrbSize = 128;
inline constexpr std::uint32_t kXjUsbDefaultPoolSize = 0x1000000;
inline constexpr std::uint32_t kXjUsbMaxLowerStackSize = 64;

constexpr std::uint32_t XjUsbIrpSize(std::uint32_t lowerStackSize) {
    return (280 + 72 * lowerStackSize + 7) & ~7u;
}
constexpr std::uint32_t XjUsbChunkSize(std::uint32_t lowerStackSize) {
    return kXjUsbBlockSize - kXjUsbUrbSize - XjUsbIrpSize(lowerStackSize);
}
static_assert(XjUsbIrpSize(3) == 496 && XjUsbChunkSize(3) == 64720);
static_assert(XjUsbChunkSize(kXjUsbMaxLowerStackSize) > 0);

enum class SystemPowerState {
    PowerSystemWorking = 1,
    PowerSystemSleeping1,
    PowerSystemSleeping2,
    PowerSystemSleeping3,
    PowerSystemHibernate,
    PowerSystemShutdown,
};
enum class DevicePowerState { PowerDeviceD0 = 1, PowerDeviceD1, PowerDeviceD2, PowerDeviceD3 };

struct IoResult {
    NTSTATUS status = STATUS_SUCCESS;
    std::size_t information = 0;  // bytes written or returned
};

class XjUsbDevice {
public:
    // Builds the pool (a pool built only in part is accepted). Throws
    // std::invalid_argument for a lower stack size out of range.
    explicit XjUsbDevice(IUsbBus& bus, XjUsbSettings settings = {});
    // Removes the device when that has not happened yet.
    ~XjUsbDevice();
    XjUsbDevice(const XjUsbDevice&) = delete;
    XjUsbDevice& operator=(const XjUsbDevice&) = delete;

    // Plug and play.
    NTSTATUS start();
    NTSTATUS queryStop();
    NTSTATUS queryRemove();
    NTSTATUS stop();
    NTSTATUS surpriseRemove();
    NTSTATUS remove();

    // The answer to a power change; nothing else depends on it.
    NTSTATUS setPower(SystemPowerState state) const;
    NTSTATUS setPower(DevicePowerState state) const;

    // Client handles.
    NTSTATUS openHandle();
    NTSTATUS closeHandle();

    // Copies the data into pool blocks and queues them; the transfer follows.
    IoResult queueWrite(std::span<const std::uint8_t> data);
    IoResult deviceControl(std::uint32_t code, std::span<const std::uint8_t> in,
                           std::span<std::uint8_t> out);

    std::uint32_t irpSize() const { return m_irpSize; }
    std::uint32_t chunkSize() const { return m_chunkSize; }
    std::uint32_t blocksAllocated() const;
    std::uint32_t blocksFree() const;
    std::uint32_t pipeCount() const { return m_pipeCount.load(); }
    std::int32_t openHandles() const { return m_openHandles.load(); }
    bool started() const { return m_started.load(); }
    NTSTATUS dataStatus() const { return m_dataStatus.load(); }

private:
    struct Block;
    struct BlockList {
        Block* head = nullptr;
        Block* tail = nullptr;
        bool empty() const { return head == nullptr; }
        void pushFront(Block* b);
        void pushBack(Block* b);
        Block* popFront();
        Block* popBack();
        void appendAll(BlockList& other);
    };
    class IoReference;

    bool acquireIo();
    void releaseIo();
    NTSTATUS startDevice();
    bool resizePoolLocked();
    void recycleQueueLocked();
    void startNextChunk();
    void writeComplete(Block& block, NTSTATUS status, std::uint32_t transferred);
    NTSTATUS abortPipe(UsbPipe pipe);
    NTSTATUS resetPipe(UsbPipe pipe);
    IoResult readStatus(std::span<std::uint8_t> out);
    IoResult sendCommand(std::span<const std::uint8_t> in);
    void freePool();

    IUsbBus& m_bus;
    const XjUsbSettings m_settings;
    const std::uint32_t m_irpSize;
    const std::uint32_t m_chunkSize;

    std::atomic<bool> m_started{false};
    std::atomic<NTSTATUS> m_dataStatus{STATUS_SUCCESS};
    std::atomic<std::uint32_t> m_poolSize{kXjUsbDefaultPoolSize};
    std::atomic<std::int32_t> m_openHandles{0};
    std::atomic<std::uint32_t> m_pipeCount{0};
    std::atomic<std::int32_t> m_ioCount{1};
    std::atomic<bool> m_removing{false};
    bool m_removed = false;

    std::atomic<UsbPipe> m_dataPipe{kNoPipe};
    std::atomic<UsbPipe> m_statusPipe{kNoPipe};
    std::atomic<UsbPipe> m_commandPipe{kNoPipe};

    // Guards the free list, the send queue, both block counts and busy.
    mutable std::mutex m_lock;
    std::uint32_t m_blocksAllocated = 0;
    std::uint32_t m_blocksFree = 0;
    BlockList m_freeList;
    BlockList m_sendQueue;
    bool m_busy = false;

    std::mutex m_removeMutex;
    std::condition_variable m_removeEvent;
    bool m_removeSignalled = false;
};

}  // namespace orv::driver
