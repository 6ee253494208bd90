/*
 * Drives a USB printer over three pipes: commands and status go straight to the bus, while print
 * data is copied into fixed-size blocks and sent one chunk at a time. A write moves blocks from
 * the free list to the send queue; startNextChunk submits the front block, and writeComplete
 * returns it to the free list and tries the next. m_lock guards both lists, their counters and
 * m_busy. A failed chunk leaves a failure in m_dataStatus, which holds up writes until the data
 * pipe is reset. Removal refuses new requests, then waits for the I/O count to drain before it
 * frees the blocks.
 */
#include "driver/XjUsbDevice.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "driver/XjUsbIoctl.h"

namespace orv::driver {

namespace {

constexpr std::uint32_t kCommandPipeMaxTransfer = 4096;
constexpr std::uint32_t kStatusPipeMaxTransfer = 4096;
constexpr std::uint32_t kDataPipeMaxTransfer = 0x10000;
// readStatus asks for one byte more than this, so its largest transfer is 64 bytes.
constexpr std::size_t kMaxStatusLength = 63;
constexpr std::size_t kMaxCommandLength = 4096;

// The device whose sender is inside submitBulkOut on this thread. A bus that
// completes at once calls back into the sender; the loop in startNextChunk then
// carries on instead of recursing once per chunk.
thread_local const void* tl_submitting = nullptr;
// Set when startNextChunk is called for the device already submitting on this thread; the outer
// loop reads it to learn that another round is due.
thread_local bool tl_kicked = false;

// Copies in host byte order with memcpy, since the caller's buffer need not be aligned. Bytes of
// out beyond the first four are left as they were.
IoResult Answer32(std::span<std::uint8_t> out, std::uint32_t value) {
    if (out.size() < sizeof value) {
        return {STATUS_INVALID_BUFFER_SIZE, 0};
    }
    std::memcpy(out.data(), &value, sizeof value);
    return {STATUS_SUCCESS, sizeof value};
}

}  // namespace

// One pool buffer that is also the completion object given to the bus, so a finished transfer
// leads straight back to its block. A block is in one place at a time: the free list, the send
// queue, a write's private list or in flight.
struct XjUsbDevice::Block final : IUsbCompletion {
    Block(XjUsbDevice& owner, std::unique_ptr<std::uint8_t[]> bytes)
        : device(owner), storage(std::move(bytes)) {}

    void onUsbComplete(NTSTATUS status, std::uint32_t transferred) override {
        device.writeComplete(*this, status, transferred);
    }
    // The data area is the last m_chunkSize bytes of the allocation, so a full chunk ends exactly
    // at the buffer's end. With a 4096-byte block and 4000-byte chunks, for instance, it would
    // start at offset 96.
    std::uint8_t* payload() { return storage.get() + (kXjUsbBlockSize - device.m_chunkSize); }

    Block* prev = nullptr;
    Block* next = nullptr;
    XjUsbDevice& device;
    std::uint32_t length = 0;
    std::unique_ptr<std::uint8_t[]> storage;
};

// The conditional selects the pointer to patch: the old head's prev, or tail when the list was
// empty, so a lone block is both head and tail. The list neither locks nor counts; callers hold
// m_lock for the shared lists and adjust m_blocksFree themselves.
void XjUsbDevice::BlockList::pushFront(Block* b) {
    b->prev = nullptr;
    b->next = head;
    (head ? head->prev : tail) = b;
    head = b;
}

void XjUsbDevice::BlockList::pushBack(Block* b) {
    b->next = nullptr;
    b->prev = tail;
    (tail ? tail->next : head) = b;
    tail = b;
}

// Returns null on an empty list. Taking the last block clears tail as well, so both ends are null
// again.
XjUsbDevice::Block* XjUsbDevice::BlockList::popFront() {
    Block* b = head;
    if (b) {
        head = b->next;
        (head ? head->prev : tail) = nullptr;
        b->next = nullptr;
    }
    return b;
}

XjUsbDevice::Block* XjUsbDevice::BlockList::popBack() {
    Block* b = tail;
    if (b) {
        tail = b->prev;
        (tail ? tail->next : head) = nullptr;
        b->prev = nullptr;
    }
    return b;
}

// Splices without walking the blocks and keeps their order: 1, 2 followed by 3, 4 gives 1, 2, 3,
// 4. The other list is left empty, so no block belongs to two lists.
void XjUsbDevice::BlockList::appendAll(BlockList& other) {
    if (other.empty()) {
        return;
    }
    if (empty()) {
        head = other.head;
    } else {
        tail->next = other.head;
        other.head->prev = tail;
    }
    tail = other.tail;
    other.head = other.tail = nullptr;
}

// An I/O reference held for the length of one request.
class XjUsbDevice::IoReference {
public:
    // Acquiring fails once removal has begun, so the holder must test the object before it goes
    // on.
    explicit IoReference(XjUsbDevice& device) : m_device(device), m_held(device.acquireIo()) {}
    ~IoReference() {
        if (m_held) {
            m_device.releaseIo();
        }
    }
    IoReference(const IoReference&) = delete;
    IoReference& operator=(const IoReference&) = delete;
    explicit operator bool() const { return m_held; }

private:
    XjUsbDevice& m_device;
    bool m_held;
};

// The size members are computed before the range check in the body can throw, which is why the
// helpers are given a clamped stack size.
XjUsbDevice::XjUsbDevice(IUsbBus& bus, XjUsbSettings settings)
    : m_bus(bus),
      m_settings(settings),
      m_irpSize(XjUsbIrpSize(std::min(settings.lowerStackSize, kXjUsbMaxLowerStackSize))),
      m_chunkSize(XjUsbChunkSize(std::min(settings.lowerStackSize, kXjUsbMaxLowerStackSize))) {
    if (settings.lowerStackSize > kXjUsbMaxLowerStackSize) {
        throw std::invalid_argument("lower stack size out of range");
    }
    m_bus.setTransferTimeout(settings.transferTimeoutMs);
    std::lock_guard lock(m_lock);
    resizePoolLocked();
}

// remove calls into m_bus, so the bus must outlive this object.
XjUsbDevice::~XjUsbDevice() {
    if (!m_removed) {
        remove();
    }
    freePool();
}

// Counts first and tests afterwards. With the test first, remove could set m_removing and see the
// count drain between the two steps, and the request would run on a device already torn down.
bool XjUsbDevice::acquireIo() {
    m_ioCount.fetch_add(1);
    if (m_removing.load()) {
        releaseIo();
        return false;
    }
    return true;
}

// m_removeSignalled records that the count has drained, so a signal given before remove begins to
// wait is not lost.
void XjUsbDevice::releaseIo() {
    if (m_ioCount.fetch_sub(1) == 1) {
        std::lock_guard lock(m_removeMutex);
        m_removeSignalled = true;
        m_removeEvent.notify_all();
    }
}

std::uint32_t XjUsbDevice::blocksAllocated() const {
    std::lock_guard lock(m_lock);
    return m_blocksAllocated;
}

std::uint32_t XjUsbDevice::blocksFree() const {
    std::lock_guard lock(m_lock);
    return m_blocksFree;
}

// ---- plug and play -------------------------------------------------------

NTSTATUS XjUsbDevice::start() {
    IoReference io(*this);
    if (!io) {
        return STATUS_DELETE_PENDING;
    }
    const NTSTATUS status = startDevice();
    if (NtSuccess(status)) {
        m_started.store(true);
    }
    return status;
}

NTSTATUS XjUsbDevice::startDevice() {
    std::array<std::uint8_t, kDeviceDescriptorLength> deviceDescriptor{};
    std::uint32_t got = 0;
    // Only the success of this read matters; the descriptor's contents are not used.
    NTSTATUS status = m_bus.getDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, deviceDescriptor, got);
    if (!NtSuccess(status)) {
        return status;
    }

    std::array<std::uint8_t, kConfigDescriptorLength> header{};
    got = 0;
    // The configuration is read twice: the header gives the total length, then a buffer sized from
    // it takes the whole. A total of 32 gives a 48-byte buffer, of which only the bytes received
    // are parsed.
    status = m_bus.getDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, header, got);
    if (!NtSuccess(status)) {
        return status;
    }
    const auto total = ConfigurationTotalLength(
        std::span(header).first(std::min<std::size_t>(got, header.size())));
    if (!total) {
        return STATUS_UNSUCCESSFUL;
    }
    std::vector<std::uint8_t> config(std::size_t{*total} + 16);
    got = 0;
    status = m_bus.getDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, config, got);
    if (!NtSuccess(status)) {
        return status;
    }
    const auto iface =
        ParseFirstInterface(std::span(config).first(std::min<std::size_t>(got, config.size())));
    if (!iface) {
        return STATUS_UNSUCCESSFUL;
    }
    const auto pipes = static_cast<std::uint32_t>(iface->endpoints.size());
    // Stored even if the count is then refused. A fourth endpoint is accepted but gets no address
    // here; it only changes the answer to IOCTL_XJUSB_GET_PIPE_MODE from 1 to 2.
    m_pipeCount.store(pipes);
    if (pipes != 3 && pipes != 4) {
        return STATUS_UNSUCCESSFUL;
    }
    static constexpr std::array<std::uint32_t, 3> kMaxTransfer{
        kCommandPipeMaxTransfer, kStatusPipeMaxTransfer, kDataPipeMaxTransfer};
    status = m_bus.selectInterface(*iface, kMaxTransfer);
    if (!NtSuccess(status)) {
        return status;
    }
    // Descriptor order decides the roles: command, status, data. The addresses are stored after
    // the interface is selected, so a failed selection publishes none of them.
    m_commandPipe.store(iface->endpoints[0].address);
    m_statusPipe.store(iface->endpoints[1].address);
    m_dataPipe.store(iface->endpoints[2].address);
    return STATUS_SUCCESS;
}

NTSTATUS XjUsbDevice::queryStop() {
    IoReference io(*this);
    if (!io) {
        return STATUS_DELETE_PENDING;
    }
    // An open handle holds back a stop, and through queryRemove a removal too.
    return m_openHandles.load() > 0 ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

NTSTATUS XjUsbDevice::queryRemove() {
    return queryStop();
}

NTSTATUS XjUsbDevice::stop() {
    IoReference io(*this);
    if (!io) {
        return STATUS_DELETE_PENDING;
    }
    // A failed deconfiguration does not hold the stop back. The pipes go with
    // the configuration: until the next start, requests that need one answer
    // that the device is not configured.
    m_bus.deconfigure();
    m_dataPipe.store(kNoPipe);
    m_statusPipe.store(kNoPipe);
    m_commandPipe.store(kNoPipe);
    return STATUS_SUCCESS;
}

NTSTATUS XjUsbDevice::surpriseRemove() {
    // Has to be taken before m_removing is set, because it would fail afterwards. The queued
    // blocks and the device's own reference are left for remove, which must still follow.
    IoReference io(*this);
    if (!io) {
        return STATUS_DELETE_PENDING;
    }
    // The device is gone: writes must stop queuing at once, not at the later
    // remove.
    m_removing.store(true);
    abortPipe(m_dataPipe.load());
    abortPipe(m_statusPipe.load());
    abortPipe(m_commandPipe.load());
    return STATUS_SUCCESS;
}

NTSTATUS XjUsbDevice::remove() {
    // Tests m_removed and not m_removing, because surpriseRemove has already set the latter when
    // the final remove comes.
    if (m_removed) {
        return STATUS_DELETE_PENDING;
    }
    m_removing.store(true);
    {
        // The queue is emptied before the aborts, so the completion of an aborted chunk does not
        // find a backlog to send.
        std::lock_guard lock(m_lock);
        recycleQueueLocked();
    }
    abortPipe(m_dataPipe.load());
    abortPipe(m_statusPipe.load());
    abortPipe(m_commandPipe.load());

    // Drop the device's own reference and wait for every request and every
    // chunk in flight to give theirs back.
    releaseIo();
    {
        std::unique_lock lock(m_removeMutex);
        m_removeEvent.wait(lock, [this] { return m_removeSignalled; });
    }
    m_started.store(false);
    m_dataPipe.store(kNoPipe);
    m_statusPipe.store(kNoPipe);
    m_commandPipe.store(kNoPipe);
    m_removed = true;
    // Must follow the wait: until then the bus may still be reading a block and call back into it.
    freePool();
    return STATUS_SUCCESS;
}

void XjUsbDevice::freePool() {
    std::lock_guard lock(m_lock);
    // A write that was copying while removal began queues its blocks after
    // the first recycle; nothing is in flight any more, so all come back here.
    recycleQueueLocked();
    while (Block* b = m_freeList.popFront()) {
        delete b;
        --m_blocksAllocated;
        --m_blocksFree;
    }
}

// The answer depends on the requested state alone; nothing is stored or sent to the printer.
NTSTATUS XjUsbDevice::setPower(SystemPowerState state) const {
    return state > SystemPowerState::PowerSystemSleeping1 ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

NTSTATUS XjUsbDevice::setPower(DevicePowerState state) const {
    return state > DevicePowerState::PowerDeviceD0 ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

NTSTATUS XjUsbDevice::openHandle() {
    if (!m_started.load()) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    m_openHandles.fetch_add(1);
    return STATUS_SUCCESS;
}

NTSTATUS XjUsbDevice::closeHandle() {
    m_openHandles.fetch_sub(1);
    return STATUS_SUCCESS;
}

// ---- block pool ----------------------------------------------------------

bool XjUsbDevice::resizePoolLocked() {
    // Rounds down: a pool size of 10000 with 4000-byte chunks gives 2 blocks. The caller holds
    // m_lock.
    const std::uint32_t target = m_poolSize.load() / m_chunkSize;
    while (m_blocksAllocated < target) {
        // Allocation without exceptions turns a lack of memory into a false return; blocks added
        // before the failure stay in the pool.
        std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[kXjUsbBlockSize]);
        Block* b = bytes ? new (std::nothrow) Block(*this, std::move(bytes)) : nullptr;
        if (!b) {
            return false;
        }
        m_freeList.pushFront(b);
        ++m_blocksAllocated;
        ++m_blocksFree;
    }
    // Blocks queued or in flight stay; a shrink may end above the target.
    while (m_blocksAllocated > target && !m_freeList.empty()) {
        delete m_freeList.popBack();
        --m_blocksAllocated;
        --m_blocksFree;
    }
    return true;
}

// Only queued blocks come back here. A chunk in flight still belongs to the bus and is returned by
// writeComplete.
void XjUsbDevice::recycleQueueLocked() {
    while (Block* b = m_sendQueue.popFront()) {
        m_freeList.pushFront(b);
        ++m_blocksFree;
    }
}

// ---- write path ----------------------------------------------------------

IoResult XjUsbDevice::queueWrite(std::span<const std::uint8_t> data) {
    // Success means copied and queued, not sent: a later transfer error shows in m_dataStatus and
    // fails the writes after it. An empty write succeeds whatever state the device is in.
    if (data.empty()) {
        return {STATUS_SUCCESS, 0};
    }
    {
        IoReference io(*this);
        if (!io) {
            return {STATUS_DELETE_PENDING, 0};
        }
        if (!NtSuccess(m_dataStatus.load())) {
            return {STATUS_INVALID_DEVICE_STATE, 0};
        }
        if (m_dataPipe.load() == kNoPipe) {
            return {STATUS_DEVICE_CONFIGURATION_ERROR, 0};
        }
        // Rounds up: with 4000-byte chunks, 8001 bytes need (8001 + 3999) / 4000 = 3 blocks,
        // filled with 4000, 4000 and 1 bytes.
        const std::uint64_t needed = (data.size() + std::uint64_t{m_chunkSize} - 1) / m_chunkSize;
        BlockList taken;
        {
            std::lock_guard lock(m_lock);
            // All or nothing: a write that does not fit takes no block, so the client can repeat
            // it whole once chunks have completed. m_blocksFree equals the length of the free
            // list, so the pops below do not run dry.
            if (m_blocksFree < needed) {
                return {STATUS_BUFFER_OVERFLOW, 0};
            }
            for (std::uint64_t i = 0; i < needed; ++i) {
                taken.pushBack(m_freeList.popFront());
            }
            m_blocksFree -= static_cast<std::uint32_t>(needed);
        }
        std::size_t offset = 0;
        // The copy runs without m_lock, since the blocks in taken are on no shared list and other
        // threads cannot reach them.
        for (Block* b = taken.head; b; b = b->next) {
            b->length = static_cast<std::uint32_t>(
                std::min<std::size_t>(data.size() - offset, m_chunkSize));
            std::memcpy(b->payload(), data.data() + offset, b->length);
            offset += b->length;
        }
        // All blocks of one write join the queue together, so writes from
        // several threads never interleave their chunks.
        std::lock_guard lock(m_lock);
        m_sendQueue.appendAll(taken);
    }
    // The request's own reference has been given back by now; each submitted chunk takes one for
    // itself.
    startNextChunk();
    return {STATUS_SUCCESS, data.size()};
}

void XjUsbDevice::startNextChunk() {
    if (tl_submitting == this) {
        tl_kicked = true;
        return;
    }
    for (;;) {
        if (!NtSuccess(m_dataStatus.load())) {
            return;
        }
        const UsbPipe pipe = m_dataPipe.load();
        if (pipe == kNoPipe) {
            return;
        }
        Block* b = nullptr;
        {
            std::lock_guard lock(m_lock);
            // m_busy allows a single chunk in flight, which keeps the data in order. It is set
            // under the same lock as the pop, so two threads cannot both submit.
            if (m_busy || m_sendQueue.empty()) {
                return;
            }
            b = m_sendQueue.popFront();
            m_busy = true;
        }
        // This reference belongs to the chunk and is released in writeComplete. If removal has
        // begun, the block goes back unsent.
        if (!acquireIo()) {
            std::lock_guard lock(m_lock);
            m_freeList.pushFront(b);
            ++m_blocksFree;
            m_busy = false;
            return;
        }
        const void* outer = tl_submitting;
        tl_submitting = this;
        tl_kicked = false;
        m_bus.submitBulkOut(pipe, std::span<const std::uint8_t>(b->payload(), b->length), *b);
        // The block may already have completed and been reused by another thread, so it is not
        // touched after the submit; the thread-local flag tells whether the sender was called
        // again on this thread.
        const bool again = tl_kicked;
        tl_submitting = outer;
        tl_kicked = false;
        if (!again) {
            return;
        }
    }
}

void XjUsbDevice::writeComplete(Block& block, NTSTATUS status, std::uint32_t transferred) {
    // A chunk the printer took only in part fails like an error: sending its
    // rest (or the next chunk) would put the printer's data out of step. The
    // failure stays until the client cancels and resets the pipe.
    if (NtSuccess(status) && transferred != block.length) {
        // For example, 3500 bytes transferred of a 4000-byte chunk end up here even though the bus
        // reported success.
        status = STATUS_DATA_ERROR;
    }
    if (!NtSuccess(status)) {
        // Recorded before the call to startNextChunk below, which then leaves the rest of the
        // queue unsent.
        m_dataStatus.exchange(status);
    }
    {
        std::lock_guard lock(m_lock);
        m_freeList.pushFront(&block);
        ++m_blocksFree;
        m_busy = false;
    }
    startNextChunk();
    // Given back last: once the count drains, removal frees the pool and the
    // device, so nothing of either may be touched after this.
    releaseIo();
}

// ---- device control ------------------------------------------------------

NTSTATUS XjUsbDevice::abortPipe(UsbPipe pipe) {
    // A pipe has no address before a successful start or after a stop, and the bus is not called
    // for it.
    return pipe == kNoPipe ? STATUS_INVALID_PARAMETER : m_bus.abortPipe(pipe);
}

NTSTATUS XjUsbDevice::resetPipe(UsbPipe pipe) {
    return pipe == kNoPipe ? STATUS_INVALID_PARAMETER : m_bus.resetPipe(pipe);
}

IoResult XjUsbDevice::deviceControl(std::uint32_t code, std::span<const std::uint8_t> in,
                                    std::span<std::uint8_t> out) {
    // Held until the answer is formed, so remove waits for this call to finish.
    IoReference io(*this);
    if (!io) {
        return {STATUS_DELETE_PENDING, 0};
    }
    switch (static_cast<XjUsbIoctl>(code)) {
        case XjUsbIoctl::IOCTL_XJUSB_READ_STATUS:
            return readStatus(out);
        case XjUsbIoctl::IOCTL_XJUSB_SEND_COMMAND:
            return sendCommand(in);
        case XjUsbIoctl::IOCTL_XJUSB_CANCEL_DATA: {
            {
                std::lock_guard lock(m_lock);
                // Done before the abort for the same reason as in remove: the aborted chunk's
                // completion should find no backlog.
                recycleQueueLocked();
            }
            const NTSTATUS status = abortPipe(m_dataPipe.load());
            // Set last, replacing whatever the aborted chunk left. Writes are refused from here
            // until IOCTL_XJUSB_RESET_DATA_PIPE succeeds.
            m_dataStatus.exchange(STATUS_INVALID_DEVICE_STATE);
            return {status, 0};
        }
        case XjUsbIoctl::IOCTL_XJUSB_RESET_DATA_PIPE: {
            const NTSTATUS status = resetPipe(m_dataPipe.load());
            // The result of the reset becomes the data status: success opens the write path again,
            // a failed reset keeps it closed.
            m_dataStatus.exchange(status);
            return {status, 0};
        }
        case XjUsbIoctl::IOCTL_XJUSB_ABORT_STATUS_PIPE:
            return {abortPipe(m_statusPipe.load()), 0};
        case XjUsbIoctl::IOCTL_XJUSB_RESET_STATUS_PIPE:
            return {resetPipe(m_statusPipe.load()), 0};
        case XjUsbIoctl::IOCTL_XJUSB_ABORT_COMMAND_PIPE:
            return {abortPipe(m_commandPipe.load()), 0};
        case XjUsbIoctl::IOCTL_XJUSB_RESET_COMMAND_PIPE:
            return {resetPipe(m_commandPipe.load()), 0};
        case XjUsbIoctl::IOCTL_XJUSB_RESET_PORT:
            return {m_bus.resetPort(), 0};
        case XjUsbIoctl::IOCTL_XJUSB_GET_PENDING_BYTES: {
            if (out.size() < sizeof(std::uint32_t)) {
                return {STATUS_INVALID_BUFFER_SIZE, 0};
            }
            std::uint32_t pending = 0;
            {
                std::lock_guard lock(m_lock);
                // Counts whole blocks, including those being filled or in flight, not the bytes
                // written. With 10 blocks allocated, 7 free and 4000-byte chunks the answer is
                // 12000, even if one block holds a single byte.
                pending = (m_blocksAllocated - m_blocksFree) * m_chunkSize;
            }
            return Answer32(out, pending);
        }
        case XjUsbIoctl::IOCTL_XJUSB_GET_DATA_STATUS:
            return Answer32(out, static_cast<std::uint32_t>(m_dataStatus.load()));
        case XjUsbIoctl::IOCTL_XJUSB_SET_POOL_SIZE: {
            std::uint32_t size = 0;
            if (in.size() < sizeof size) {
                return {STATUS_INVALID_BUFFER_SIZE, 0};
            }
            std::memcpy(&size, in.data(), sizeof size);
            if (size > m_settings.maxPoolSize) {
                return {STATUS_INVALID_PARAMETER, 0};
            }
            // resizePoolLocked reads the size back under the lock, so with concurrent callers the
            // last resize works with the latest value. The new size is kept even when the
            // allocation fails.
            m_poolSize.store(size);
            std::lock_guard lock(m_lock);
            return {resizePoolLocked() ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES, 0};
        }
        case XjUsbIoctl::IOCTL_XJUSB_GET_PIPE_MODE:
            return Answer32(out, m_pipeCount.load() == 4 ? 2u : 1u);
        case XjUsbIoctl::IOCTL_XJUSB_CYCLE_PORT:
            return {m_bus.cyclePort(), 0};
    }
    return {STATUS_INVALID_DEVICE_REQUEST, 0};
}

IoResult XjUsbDevice::readStatus(std::span<std::uint8_t> out) {
    const std::size_t n = out.size();
    if (n < 1 || n > kMaxStatusLength) {
        return {STATUS_INVALID_PARAMETER, 0};
    }
    // Cleared before the transfer, so the part of the buffer that receives no status bytes reads
    // as zero.
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    const UsbPipe pipe = m_statusPipe.load();
    if (pipe == kNoPipe) {
        return {STATUS_DEVICE_CONFIGURATION_ERROR, 0};
    }
    // One byte more than the caller holds is asked for and the last byte
    // received is kept back. The buffer is this request's own, so concurrent
    // status reads do not share it.
    std::array<std::uint8_t, kMaxStatusLength + 1> buffer{};
    std::uint32_t got = 0;
    const NTSTATUS status = m_bus.bulkIn(pipe, std::span(buffer).first(n + 1), got);
    std::size_t copied = 0;
    if (NtSuccess(status) && got > 1) {
        // A caller with 10 bytes makes the bus ask for 11: if 11 arrive, 10 are copied; if 5
        // arrive, 4 are. A single byte received yields none.
        copied = std::min<std::size_t>(got - 1, n);
        std::memcpy(out.data(), buffer.data(), copied);
    }
    return {status, copied};
}

IoResult XjUsbDevice::sendCommand(std::span<const std::uint8_t> in) {
    if (in.size() > kMaxCommandLength) {
        return {STATUS_INVALID_PARAMETER, 0};
    }
    const UsbPipe pipe = m_commandPipe.load();
    if (pipe == kNoPipe) {
        return {STATUS_DEVICE_CONFIGURATION_ERROR, 0};
    }
    // The byte count is 0 even on success; the status alone tells the outcome. An empty command is
    // passed on to the bus as it is.
    return {m_bus.bulkOut(pipe, in), 0};
}

}  // namespace orv::driver
