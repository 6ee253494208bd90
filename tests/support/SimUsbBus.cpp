/*
 * Plays the device side of a USB bus in memory. A data chunk gets its outcome and delivers its
 * bytes when it is submitted; its completion then runs inside the submit call, on the worker
 * thread, or when the test releases it. One mutex guards the script, the queue and the records,
 * and one condition variable announces their changes to the worker, to blocked status reads and to
 * waiting tests. Completions are called with the mutex released, so they may submit the next
 * chunk.
 */
#include "support/SimUsbBus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace orv::test {

using namespace orv::driver;

std::vector<std::uint8_t> SimUsbBus::MakeConfig(int pipeCount) {
    // Configuration and interface headers take 9 bytes each and an endpoint 7, so three pipes give
    // 39, stored low byte first.
    const int total = 9 + 9 + 7 * pipeCount;
    std::vector<std::uint8_t> d = {
        9,    2, static_cast<std::uint8_t>(total), static_cast<std::uint8_t>(total >> 8), 1, 1, 0,
        0xC0, 1};
    const std::vector<std::uint8_t> iface = {9,    4, 0, 0, static_cast<std::uint8_t>(pipeCount),
                                             0xFF, 0, 0, 0};
    d.insert(d.end(), iface.begin(), iface.end());
    const UsbPipe fixed[] = {kCommandPipe, kStatusPipe, kDataPipe};
    for (int i = 0; i < pipeCount; ++i) {
        // Past the three fixed pipes the address is the position plus one, with the IN bit 0x80 on
        // odd indexes: index 3 gives 0x84 and index 4 gives 0x05.
        const auto address =
            i < 3 ? fixed[i] : static_cast<UsbPipe>((i + 1) | ((i % 2) == 1 ? 0x80 : 0));
        const std::vector<std::uint8_t> ep = {7, 5, address, 2, 0x00, 0x02, 0};
        d.insert(d.end(), ep.begin(), ep.end());
    }
    return d;
}

SimUsbBus::SimUsbBus(int pipeCount, Completion mode) : config(MakeConfig(pipeCount)), m_mode(mode) {
    if (m_mode == Completion::Thread) {
        m_thread = std::thread([this] { worker(); });
    }
}

// The worker checks the stop flag before the queue, so chunks still pending get no completion
// call. Finish or abort them before destroying the bus.
SimUsbBus::~SimUsbBus() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_changed.notify_all();
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

// The caller must hold m_mutex; locking here would deadlock, since the mutex is not recursive.
void SimUsbBus::log(std::string call) {
    m_calls.push_back(std::move(call));
}

void SimUsbBus::setRandomDelays(std::uint32_t seed, std::uint32_t maxYields) {
    std::lock_guard lock(m_mutex);
    m_rng = seed | 1;
    m_maxYields = maxYields;
}

void SimUsbBus::failChunk(std::uint64_t index, NTSTATUS status) {
    std::lock_guard lock(m_mutex);
    m_failures[index] = status;
}

void SimUsbBus::shortChunk(std::uint64_t index, std::uint32_t transferred) {
    std::lock_guard lock(m_mutex);
    m_short[index] = transferred;
}

// Without a transfer time-out nothing expires and the chunks stay held. Chunks that already failed
// keep their own status, as in releaseHeld.
std::size_t SimUsbBus::expireHeld() {
    if (m_timeoutMs.load() == 0) {
        return 0;
    }
    return releaseHeld(orv::driver::STATUS_IO_TIMEOUT);
}

void SimUsbBus::stallDataPipe() {
    std::lock_guard lock(m_mutex);
    m_stalled = true;
}

void SimUsbBus::queueStatusReply(std::vector<std::uint8_t> bytes, NTSTATUS status) {
    std::lock_guard lock(m_mutex);
    m_statusReplies.emplace_back(std::move(bytes), status);
}

void SimUsbBus::setBlockStatusReads(bool block) {
    std::lock_guard lock(m_mutex);
    m_blockStatus = block;
}

void SimUsbBus::disconnect() {
    std::deque<Pending> cancelled;
    {
        std::unique_lock lock(m_mutex);
        m_disconnected = true;
        // Wakes a blocked status read, which then sees m_disconnected and reports the removal
        // instead of a cancel.
        ++m_statusAbortGeneration;
        m_changed.notify_all();
        if (m_mode == Completion::Thread) {
            // The chunk the worker is busy with completes first, so the rest follow it in order.
            // In thread mode this must not be called from a completion, because the worker would
            // wait for itself. Held chunks stay queued until releaseHeld.
            m_changed.wait(lock, [this] { return !m_completing; });
            cancelled.swap(m_pending);
        }
    }
    for (Pending& p : cancelled) {
        p.status = STATUS_DEVICE_REMOVED;
        finish(p);
    }
}

std::size_t SimUsbBus::releaseHeld(NTSTATUS status) {
    std::deque<Pending> held;
    {
        std::lock_guard lock(m_mutex);
        // Swapping the queue out means that chunks submitted by the completions below are held
        // anew and are not part of the returned count.
        held.swap(m_pending);
    }
    for (Pending& p : held) {
        if (NtSuccess(p.status)) {
            p.status = status;
        }
        finish(p);
    }
    return held.size();
}

std::size_t SimUsbBus::heldCount() const {
    std::lock_guard lock(m_mutex);
    return m_pending.size();
}

void SimUsbBus::waitForHeld(std::size_t count) const {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_pending.size() >= count; });
}

void SimUsbBus::waitForBlockedStatusRead() const {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_blockedStatusReads > 0; });
}

// Counts aborts since construction, so earlier ones are included. For the data pipe it can return
// before the cancelled chunks have completed.
void SimUsbBus::waitForAborts(UsbPipe pipe, int count) const {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] {
        auto it = m_aborts.find(pipe);
        return it != m_aborts.end() && it->second >= count;
    });
}

std::vector<std::uint8_t> SimUsbBus::received() const {
    std::lock_guard lock(m_mutex);
    return m_received;
}

std::vector<std::uint32_t> SimUsbBus::statusRequestLengths() const {
    std::lock_guard lock(m_mutex);
    return m_statusLengths;
}

std::vector<std::vector<std::uint8_t>> SimUsbBus::commands() const {
    std::lock_guard lock(m_mutex);
    return m_commands;
}

std::vector<std::string> SimUsbBus::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

int SimUsbBus::aborts(UsbPipe pipe) const {
    std::lock_guard lock(m_mutex);
    auto it = m_aborts.find(pipe);
    return it == m_aborts.end() ? 0 : it->second;
}

NTSTATUS SimUsbBus::getDescriptor(std::uint8_t type, std::uint8_t /*index*/,
                                  std::span<std::uint8_t> out, std::uint32_t& transferred) {
    std::lock_guard lock(m_mutex);
    transferred = 0;
    if (m_disconnected) {
        return STATUS_DEVICE_REMOVED;
    }
    if (!NtSuccess(descriptorStatus)) {
        return descriptorStatus;
    }
    std::vector<std::uint8_t> source;
    if (type == USB_DEVICE_DESCRIPTOR_TYPE) {
        source = {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x34, 0x12, 0x78, 0x56, 0, 1, 1, 2, 3, 1};
    } else if (type == USB_CONFIGURATION_DESCRIPTOR_TYPE) {
        source = config;
    } else {
        return STATUS_UNSUCCESSFUL;
    }
    // A short buffer gets the leading bytes and still succeeds: a 9-byte read of a three-pipe
    // configuration returns the header, whose total length says 39.
    transferred = static_cast<std::uint32_t>(std::min(source.size(), out.size()));
    std::memcpy(out.data(), source.data(), transferred);
    return STATUS_SUCCESS;
}

NTSTATUS SimUsbBus::selectInterface(const UsbInterface& iface,
                                    std::span<const std::uint32_t> maxTransfer) {
    std::lock_guard lock(m_mutex);
    // Attempts are logged even after a disconnect. Three endpoints with limits 64, 64 and 4096
    // read "select 3 64 64 4096".
    std::string call = "select " + std::to_string(iface.endpoints.size());
    for (std::uint32_t m : maxTransfer) {
        call += " " + std::to_string(m);
    }
    log(call);
    return m_disconnected ? STATUS_DEVICE_REMOVED : STATUS_SUCCESS;
}

NTSTATUS SimUsbBus::deconfigure() {
    std::lock_guard lock(m_mutex);
    log("deconfigure");
    return m_disconnected ? STATUS_DEVICE_REMOVED : STATUS_SUCCESS;
}

void SimUsbBus::finish(const Pending& p) {
    // The count drops before the callback, so a completion that submits the next chunk brings it
    // back to 1 rather than 2. Call this without m_mutex held.
    m_inFlight.fetch_sub(1);
    p.completion->onUsbComplete(p.status, NtSuccess(p.status) ? p.transferred : 0);
}

void SimUsbBus::submitBulkOut(UsbPipe pipe, std::span<const std::uint8_t> data,
                              IUsbCompletion& completion) {
    const int inFlight = m_inFlight.fetch_add(1) + 1;
    int seen = m_maxInFlight.load();
    // Raises the recorded maximum without a lock; a failed exchange reloads seen, and the loop
    // ends once another thread has stored a value at least as high.
    while (inFlight > seen && !m_maxInFlight.compare_exchange_weak(seen, inFlight)) {
    }
    Pending p{&completion, STATUS_SUCCESS, static_cast<std::uint32_t>(data.size()),
              static_cast<std::uint32_t>(data.size())};
    {
        std::lock_guard lock(m_mutex);
        // The number is taken for rejected chunks too, so script indexes count submissions, not
        // successes. When several causes apply the first branch wins: a chunk scripted both to
        // fail and to be short fails.
        const std::uint64_t index = m_submitted.fetch_add(1);
        if (m_disconnected) {
            p.status = STATUS_DEVICE_REMOVED;
        } else if (pipe != kDataPipe) {
            p.status = STATUS_INVALID_PARAMETER;
        } else if (m_stalled) {
            p.status = STATUS_UNSUCCESSFUL;
        } else if (auto it = m_failures.find(index); it != m_failures.end()) {
            p.status = it->second;
        } else if (auto cut = m_short.find(index); cut != m_short.end()) {
            p.transferred = std::min(cut->second, p.length);
        }
        if (NtSuccess(p.status)) {
            // Only what the printer took reaches it.
            const auto taken = data.first(p.transferred);
            // Runs with m_mutex held, which keeps the bytes in submission order, so the callback
            // must not call bus methods that lock. The bytes count as received here even if the
            // chunk is aborted later.
            if (onData) {
                onData(taken);
            }
            if (keepData) {
                m_received.insert(m_received.end(), taken.begin(), taken.end());
            }
        }
        // After a disconnect the chunk completes at once on the caller's thread, since disconnect
        // may already have emptied the queue. Chunks that failed for other reasons are still
        // queued.
        if (m_mode != Completion::Inline && !m_disconnected) {
            m_pending.push_back(p);
            m_changed.notify_all();
            return;
        }
    }
    finish(p);
}

void SimUsbBus::worker() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
        if (m_stopping) {
            return;
        }
        m_rng = m_rng * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly, so they are dropped. From state 1 the
        // next state is 1103527590; shifted it is 4310654, which with maxYields 3 gives 2 turns.
        const std::uint32_t yields = m_maxYields ? (m_rng >> 8) % (m_maxYields + 1) : 0;
        // Stays set through the delay and the callback, so an abort or a disconnect can wait until
        // no completion is running.
        m_completing = true;
        lock.unlock();
        for (std::uint32_t i = 0; i < yields; ++i) {
            std::this_thread::yield();
        }
        lock.lock();
        if (m_pending.empty()) {  // taken by an abort meanwhile
            m_completing = false;
            m_changed.notify_all();
            continue;
        }
        const Pending p = m_pending.front();
        m_pending.pop_front();
        lock.unlock();
        finish(p);
        lock.lock();
        m_completing = false;
        m_changed.notify_all();
    }
}

NTSTATUS SimUsbBus::bulkIn(UsbPipe pipe, std::span<std::uint8_t> data, std::uint32_t& transferred) {
    std::unique_lock lock(m_mutex);
    transferred = 0;
    m_statusLengths.push_back(static_cast<std::uint32_t>(data.size()));
    if (m_disconnected) {
        return STATUS_DEVICE_REMOVED;
    }
    if (pipe != kStatusPipe) {
        return STATUS_INVALID_PARAMETER;
    }
    // Queued replies go before blocking. A reply longer than the buffer is cut and its remainder
    // is lost.
    if (!m_statusReplies.empty()) {
        auto [bytes, status] = std::move(m_statusReplies.front());
        m_statusReplies.pop_front();
        transferred = static_cast<std::uint32_t>(std::min(bytes.size(), data.size()));
        std::copy_n(bytes.begin(), transferred, data.begin());
        return status;
    }
    if (!m_blockStatus) {
        return STATUS_SUCCESS;
    }
    // Comparing against the value at entry means an abort made before this read does not cancel
    // it, while the next one ends all reads blocked by then.
    const std::uint64_t generation = m_statusAbortGeneration;
    ++m_blockedStatusReads;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_statusAbortGeneration != generation; });
    --m_blockedStatusReads;
    return m_disconnected ? STATUS_DEVICE_REMOVED : STATUS_CANCELLED;
}

NTSTATUS SimUsbBus::bulkOut(UsbPipe pipe, std::span<const std::uint8_t> data) {
    std::lock_guard lock(m_mutex);
    if (m_disconnected) {
        return STATUS_DEVICE_REMOVED;
    }
    if (pipe != kCommandPipe) {
        return STATUS_INVALID_PARAMETER;
    }
    m_commands.emplace_back(data.begin(), data.end());
    return STATUS_SUCCESS;
}

NTSTATUS SimUsbBus::abortPipe(UsbPipe pipe) {
    std::deque<Pending> cancelled;
    NTSTATUS result = STATUS_SUCCESS;
    {
        std::unique_lock lock(m_mutex);
        char name[16];
        std::snprintf(name, sizeof name, "abort %02x", pipe);
        log(name);
        ++m_aborts[pipe];
        m_changed.notify_all();
        if (pipe == kStatusPipe) {
            ++m_statusAbortGeneration;
        }
        // In held mode an abort is only logged and counted; the chunks wait for releaseHeld. In
        // thread mode the running completion ends before the rest are cancelled, so, as with
        // disconnect, a completion must not abort the data pipe.
        if (pipe == kDataPipe && m_mode == Completion::Thread) {
            m_changed.wait(lock, [this] { return !m_completing; });
            cancelled.swap(m_pending);
        }
        if (m_disconnected) {
            result = STATUS_DEVICE_REMOVED;
        }
    }
    for (Pending& p : cancelled) {
        p.status = STATUS_CANCELLED;
        finish(p);
    }
    return result;
}

NTSTATUS SimUsbBus::resetPipe(UsbPipe pipe) {
    std::lock_guard lock(m_mutex);
    char name[16];
    std::snprintf(name, sizeof name, "reset %02x", pipe);
    log(name);
    if (m_disconnected) {
        return STATUS_DEVICE_REMOVED;
    }
    // Only this ends a stall; resetPort and cyclePort leave it in place, and so does a reset after
    // a disconnect.
    if (pipe == kDataPipe) {
        m_stalled = false;
    }
    return STATUS_SUCCESS;
}

NTSTATUS SimUsbBus::resetPort() {
    std::lock_guard lock(m_mutex);
    log("resetPort");
    return m_disconnected ? STATUS_DEVICE_REMOVED : STATUS_SUCCESS;
}

NTSTATUS SimUsbBus::cyclePort() {
    std::lock_guard lock(m_mutex);
    log("cyclePort");
    return m_disconnected ? STATUS_DEVICE_REMOVED : STATUS_SUCCESS;
}

}  // namespace orv::test
