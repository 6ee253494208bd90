#pragma once
// A scripted USB bus for the transport's tests and benchmark: 3, 4 or 5 pipes,
// completions at once, from a thread of its own after random delays, or held
// until released; failed chunks, a stalled data pipe, scripted status replies,
// a disconnect. Its sink checks that at most one data chunk is in flight.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "driver/IUsbBus.h"

namespace orv::test {

class SimUsbBus final : public orv::driver::IUsbBus {
public:
    using NTSTATUS = orv::driver::NTSTATUS;
    using UsbPipe = orv::driver::UsbPipe;

    enum class Completion { Inline, Thread, Held };

    static constexpr UsbPipe kCommandPipe = 0x01;
    static constexpr UsbPipe kStatusPipe = 0x82;
    static constexpr UsbPipe kDataPipe = 0x03;

    // A configuration descriptor with one interface of pipeCount bulk pipes:
    // command OUT, status IN, data OUT, then alternating IN and OUT.
    static std::vector<std::uint8_t> MakeConfig(int pipeCount);

    explicit SimUsbBus(int pipeCount = 3, Completion mode = Completion::Inline);
    ~SimUsbBus() override;
    SimUsbBus(const SimUsbBus&) = delete;
    SimUsbBus& operator=(const SimUsbBus&) = delete;

    // --- script (set before the device runs unless said otherwise) ---
    std::vector<std::uint8_t> config;
    NTSTATUS descriptorStatus = orv::driver::STATUS_SUCCESS;
    // Thread mode: each completion waits a random number of scheduler turns.
    void setRandomDelays(std::uint32_t seed, std::uint32_t maxYields);
    // The data chunk with this submission number (from 0) completes with status.
    void failChunk(std::uint64_t index, NTSTATUS status);
    // The data chunk with this submission number completes with success but
    // only this many of its bytes taken.
    void shortChunk(std::uint64_t index, std::uint32_t transferred);
    // Data chunks fail until the data pipe is reset.
    void stallDataPipe();
    // Called with each chunk's bytes in the order they reach the printer.
    std::function<void(std::span<const std::uint8_t>)> onData;
    bool keepData = true;
    // Status replies, one per status read; with none queued a read gets 0
    // bytes, or blocks until the status pipe is aborted.
    void queueStatusReply(std::vector<std::uint8_t> bytes,
                          NTSTATUS status = orv::driver::STATUS_SUCCESS);
    void setBlockStatusReads(bool block);
    // Every later request fails as a device that has left; transfers pending
    // in thread mode complete with STATUS_DEVICE_REMOVED.
    void disconnect();

    // --- control and observation ---
    // Held mode: completes the held chunks (with status) and returns how many.
    std::size_t releaseHeld(NTSTATUS status = orv::driver::STATUS_SUCCESS);
    // Held mode, a printer that stopped answering: the held chunks end as the
    // bus ends them once the transfer time-out has passed (none without one).
    std::size_t expireHeld();
    std::uint32_t transferTimeout() const { return m_timeoutMs.load(); }
    std::size_t heldCount() const;
    // Blocks until this many data chunks are held, or a status read is
    // blocked, or the pipe has seen this many aborts.
    void waitForHeld(std::size_t count) const;
    void waitForBlockedStatusRead() const;
    void waitForAborts(UsbPipe pipe, int count) const;

    std::vector<std::uint8_t> received() const;
    std::uint64_t chunksSubmitted() const { return m_submitted.load(); }
    int maxInFlight() const { return m_maxInFlight.load(); }
    std::vector<std::uint32_t> statusRequestLengths() const;
    std::vector<std::vector<std::uint8_t>> commands() const;
    std::vector<std::string> calls() const;
    int aborts(UsbPipe pipe) const;

    // --- IUsbBus ---
    NTSTATUS getDescriptor(std::uint8_t type, std::uint8_t index, std::span<std::uint8_t> out,
                           std::uint32_t& transferred) override;
    NTSTATUS selectInterface(const orv::driver::UsbInterface& iface,
                             std::span<const std::uint32_t> maxTransfer) override;
    NTSTATUS deconfigure() override;
    void setTransferTimeout(std::uint32_t milliseconds) override { m_timeoutMs = milliseconds; }
    void submitBulkOut(UsbPipe pipe, std::span<const std::uint8_t> data,
                       orv::driver::IUsbCompletion& completion) override;
    NTSTATUS bulkIn(UsbPipe pipe, std::span<std::uint8_t> data,
                    std::uint32_t& transferred) override;
    NTSTATUS bulkOut(UsbPipe pipe, std::span<const std::uint8_t> data) override;
    NTSTATUS abortPipe(UsbPipe pipe) override;
    NTSTATUS resetPipe(UsbPipe pipe) override;
    NTSTATUS resetPort() override;
    NTSTATUS cyclePort() override;

private:
    struct Pending {
        orv::driver::IUsbCompletion* completion;
        NTSTATUS status;
        std::uint32_t length;
        std::uint32_t transferred;
    };
    void finish(const Pending& p);
    void worker();
    void log(std::string call);

    const Completion m_mode;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<Pending> m_pending;  // thread mode: to complete; held mode: held
    bool m_completing = false;
    bool m_stopping = false;
    bool m_disconnected = false;
    bool m_stalled = false;
    std::map<std::uint64_t, NTSTATUS> m_failures;
    std::map<std::uint64_t, std::uint32_t> m_short;
    std::atomic<std::uint32_t> m_timeoutMs{0};
    std::uint32_t m_rng = 1;
    std::uint32_t m_maxYields = 0;
    std::vector<std::uint8_t> m_received;
    std::deque<std::pair<std::vector<std::uint8_t>, NTSTATUS>> m_statusReplies;
    bool m_blockStatus = false;
    int m_blockedStatusReads = 0;
    std::uint64_t m_statusAbortGeneration = 0;
    std::vector<std::uint32_t> m_statusLengths;
    std::vector<std::vector<std::uint8_t>> m_commands;
    std::vector<std::string> m_calls;
    std::map<UsbPipe, int> m_aborts;

    std::atomic<std::uint64_t> m_submitted{0};
    std::atomic<int> m_inFlight{0};
    std::atomic<int> m_maxInFlight{0};
    std::thread m_thread;
};

}  // namespace orv::test
