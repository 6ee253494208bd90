/*
 * Swaps the application profile for an empty one and captures what a printer job puts out. A job
 * runs through RecordingPrinter's overrides: channel rows land in sent and, with forwardRows set,
 * go back through the base's WriteData, while bytes reaching WriteRaw are kept in raw. WriteRaw
 * first waits at a gate, so a test can hold the output and look at the state in between. It works
 * on the gate, raw, the piece lists and the failure count under one mutex; sent lies outside that
 * lock.
 */
#pragma once
// Shared pieces of the printer tests: a fresh in-memory profile, a printer
// that records what its model operations receive, and a recording RIP sink.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Profile.h"
#include "printers/PortPrinter.h"
#include "printers/PrinterBase.h"

namespace orv::test {

using Bytes = std::vector<std::uint8_t>;

// Installs an empty in-memory application profile for one test.
class ScopedProfile {
public:
    ScopedProfile() : m_previous(AppProfilePtr()) { SetAppProfile(std::make_shared<CProfile>()); }
    ~ScopedProfile() { SetAppProfile(m_previous); }
    ScopedProfile(const ScopedProfile&) = delete;
    ScopedProfile& operator=(const ScopedProfile&) = delete;

private:
    std::shared_ptr<CProfile> m_previous;
};

struct SentLine {
    LineDescriptor line;
    Bytes data;
};

// A model that records its rows and raw output; WriteRaw can be held at a gate.
class RecordingPrinter : public CPrinterBase {
public:
    RecordingPrinter() { m_channels = 4; }
    // This class's members are destroyed before the base destructor runs, so the writer has to
    // stop here, while the mutex and gate that WriteRaw uses still exist.
    ~RecordingPrinter() override { StopWriter(); }

    void BeginJob(int rows, int width, int topOffset, int leftOffset) override {
        PrinterJobRecord record;
        MakeJobRecord(record, rows, width, topOffset, leftOffset);
        PrepareJob(record);
    }
    void SendChannelLine(const LineDescriptor& line, const BYTE* data) override {
        const std::size_t n = static_cast<std::size_t>(m_bitsPerDot * line.dots);
        sent.push_back({line, Bytes(data, data + n)});
        if (forwardRows) {
            // A small framing so the consumer can check every row arrived whole.
            const BYTE head[4] = {static_cast<BYTE>(line.row), static_cast<BYTE>(line.row >> 8),
                                  line.channel, static_cast<BYTE>(n)};
            // The head is the row's low byte, its high byte, the channel and the low byte of n:
            // row 300 starts with 0x2C, 0x01. The length reads back exactly for n up to 255.
            WriteData(head, 4);
            WriteData(data, static_cast<int>(n));
        }
    }
    void WriteRaw(const BYTE* data, int length) override {
        std::unique_lock lock(mutex);
        gateChanged.wait(lock, [this] { return gateOpen; });
        // Tested before the piece is added, so the limit may be overshot: with 10 and pieces of 8
        // bytes, two pieces are kept and the third fails. 0 fails the first piece, a negative
        // value none.
        if (failAfterBytes >= 0 && static_cast<long long>(raw.size()) >= failAfterBytes) {
            ++discardedPieces;
            lock.unlock();
            throw PrinterTextError("failed write printerport");
        }
        raw.insert(raw.end(), data, data + length);
        pieces.push_back(length);
        moreQueued.push_back(MoreQueued());
        lock.unlock();
        rawArrived.notify_all();
    }

    void SetBits(int bits) { m_bitsPerDot = bits; }
    void SetName(const std::string& name) { m_printerName = name; }
    void SetResolution(int hor, int ver) {
        m_horRes = hor;
        m_verRes = ver;
    }
    void OpenGate(bool open) {
        {
            // Changed under the mutex so that a WriteRaw between testing the gate and falling
            // asleep can't miss the notification.
            std::lock_guard lock(mutex);
            gateOpen = open;
        }
        gateChanged.notify_all();
    }
    Bytes Raw() {
        std::lock_guard lock(mutex);
        return raw;
    }
    std::size_t PiecesDone() {
        std::lock_guard lock(mutex);
        return pieces.size();
    }

    std::vector<SentLine> sent;
    bool forwardRows = false;
    std::mutex mutex;
    std::condition_variable gateChanged;
    std::condition_variable rawArrived;
    bool gateOpen = true;
    Bytes raw;
    std::vector<int> pieces;
    std::vector<bool> moreQueued;  // per piece: more bytes followed it at once
    long long failAfterBytes = -1;
    int discardedPieces = 0;
};

class RecordingSink : public IRipChunkSink {
public:
    void WriteChunk(std::span<const std::uint8_t> row) override {
        chunks.emplace_back(row.begin(), row.end());
    }
    std::exception_ptr CloseWrite() override {
        closed = true;
        return nullptr;
    }
    bool IsWriteOpen() const override { return !closed; }

    std::vector<Bytes> chunks;
    bool closed = false;
};

inline std::vector<std::uint16_t> Values(std::initializer_list<int> v) {
    return std::vector<std::uint16_t>(v.begin(), v.end());
}

}  // namespace orv::test
