/*
 * Exercises the device object against a simulated bus: sizes, start and removal, the chunked write
 * path, pool resizing and the control codes. A write is copied into pool blocks and queued, one
 * chunk at a time is on the bus, and its completion sends the next. Most tests use a bus that
 * completes chunks inside the call, so results can be checked at once. Those that need a chunk to
 * stay in flight use a held bus and release it step by step. The small helpers wrap control
 * requests with 4-byte values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <thread>

#include "driver/XjUsbDevice.h"
#include "driver/XjUsbIoctl.h"
#include "support/SimUsbBus.h"

namespace orv::driver {
namespace {

using orv::test::SimUsbBus;
using Mode = SimUsbBus::Completion;
using Code = XjUsbIoctl;

constexpr std::uint32_t kChunk = 64720;  // lower stack size 3

// Without the i >> 8 term the bytes would repeat every 256. With it, neighbouring chunks of 64720
// bytes differ at each position, so a swapped or repeated chunk shows up; the seed tells one write
// from another.
std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed = 0) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = static_cast<std::uint8_t>(i * 7 + seed + (i >> 8));
    }
    return v;
}

// A control request's outcome with its 4-byte output decoded; bytes is the count the device
// reported as returned.
struct Answer {
    NTSTATUS status;
    std::size_t bytes;
    std::uint32_t value;
};

// The buffer starts as zeros, so value is 0 when the device refuses the request without writing.
// Check status where a 0 would be ambiguous.
Answer Query(XjUsbDevice& dev, Code code) {
    std::uint8_t out[4] = {};
    const IoResult r = dev.deviceControl(ToCode(code), {}, out);
    std::uint32_t v = 0;
    std::memcpy(&v, out, 4);
    return {r.status, r.information, v};
}

NTSTATUS Control(XjUsbDevice& dev, Code code) {
    return dev.deviceControl(ToCode(code), {}, {}).status;
}

// The size is in bytes, and the device keeps whole blocks only: 1 MiB gives 1048576 / 64720 = 16.
NTSTATUS SetPoolSize(XjUsbDevice& dev, std::uint32_t size) {
    std::uint8_t in[4];
    std::memcpy(in, &size, 4);
    return dev.deviceControl(ToCode(Code::IOCTL_XJUSB_SET_POOL_SIZE), in, {}).status;
}

// Fixture with a device that is built but not started, so each test decides what happens before
// start. In the default inline mode a chunk has reached the sink by the time queueWrite returns.
class Transport : public ::testing::Test {
protected:
    explicit Transport(Mode mode = Mode::Inline, int pipes = 3) : bus(pipes, mode), dev(bus) {}
    void SetUp() override {
        bus.onData = [this](std::span<const std::uint8_t> d) { lengths.push_back(d.size()); };
    }
    // The sink's record is only read once the device is quiet.
    std::vector<std::size_t> lengths;
    // The order of these members matters: dev works on bus, and the bus's callback writes to
    // lengths. Destruction runs in reverse, so each goes before what it uses.
    SimUsbBus bus;
    XjUsbDevice dev;
};

// Chunks stay in flight until a test releases them, which makes queue and pool states observable.
class HeldTransport : public Transport {
protected:
    HeldTransport() : Transport(Mode::Held) {}
    void TearDown() override {
        // One release is not enough: completing a chunk lets the device submit the next, which is
        // held again. The loop ends when a round releases nothing, before the device is destroyed.
        while (bus.releaseHeld() > 0) {
        }
    }
};

// ---- sizes -----------------------------------------------------------------

TEST(XjUsbSizes, ChunkFollowsTheLowerStackSize) {
    struct Case {
        std::uint32_t stack, irp, chunk, blocks;
    };
    // Each stack level adds 72 bytes to a base of 280, so 3 levels give 496, and the chunk shrinks
    // by as much. The block counts are 16 MiB divided by the chunk, rounded down: 16777216 / 64720
    // = 259.
    for (const Case& c : {Case{3, 496, 64720, 259}, Case{0, 280, 64936, 258},
                          Case{1, 352, 64864, 258}, Case{8, 856, 64360, 260}}) {
        SimUsbBus bus;
        XjUsbDevice dev(bus, XjUsbSettings{c.stack, 256u << 20});
        EXPECT_EQ(dev.irpSize(), c.irp) << c.stack;
        EXPECT_EQ(dev.chunkSize(), c.chunk) << c.stack;
        EXPECT_EQ(dev.blocksAllocated(), c.blocks) << c.stack;
        EXPECT_EQ(dev.blocksFree(), c.blocks) << c.stack;
        // Header, request and chunk always fill one block exactly; changing one of the sizes must
        // change another.
        EXPECT_EQ(128 + c.irp + c.chunk, kXjUsbBlockSize);
    }
    SimUsbBus bus;
    EXPECT_THROW(XjUsbDevice(bus, XjUsbSettings{65, 1u << 20}), std::invalid_argument);
}

// ---- life cycle --------------------------------------------------------------

TEST_F(Transport, OpeningBeforeTheStartIsRefused) {
    EXPECT_EQ(dev.openHandle(), STATUS_INVALID_DEVICE_STATE);
    // Before the start a write and an open are refused with different codes, and callers can tell
    // them apart.
    EXPECT_EQ(dev.queueWrite(Pattern(10)).status, STATUS_DEVICE_CONFIGURATION_ERROR);
    ASSERT_EQ(dev.start(), STATUS_SUCCESS);
    EXPECT_EQ(dev.openHandle(), STATUS_SUCCESS);
    EXPECT_EQ(dev.openHandles(), 1);
    // Being the first recorded call, the selection also shows that the refused requests above left
    // nothing on the bus.
    EXPECT_EQ(bus.calls().at(0), "select 3 4096 4096 65536");
}

// The open handle is the only obstacle: once it is closed both queries succeed, and a granted
// remove query does not block the stop query after it.
TEST_F(Transport, QueryStopAndRemoveAreRefusedWhileAHandleIsOpen) {
    ASSERT_EQ(dev.start(), STATUS_SUCCESS);
    ASSERT_EQ(dev.openHandle(), STATUS_SUCCESS);
    EXPECT_EQ(dev.queryRemove(), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(dev.queryStop(), STATUS_UNSUCCESSFUL);
    dev.closeHandle();
    EXPECT_EQ(dev.queryRemove(), STATUS_SUCCESS);
    EXPECT_EQ(dev.queryStop(), STATUS_SUCCESS);
}

TEST(XjUsbStart, PipeModeFollowsThePipeCountAndOtherCountsFailTheStart) {
    struct Case {
        int pipes;
        NTSTATUS start;
        std::uint32_t mode;
    };
    // A mode of 0 marks the cases whose start must fail. The pipe count has to be judged before an
    // interface is selected, which the empty call list proves.
    for (const Case& c : {Case{3, STATUS_SUCCESS, 1}, Case{4, STATUS_SUCCESS, 2},
                          Case{5, STATUS_UNSUCCESSFUL, 0}, Case{2, STATUS_UNSUCCESSFUL, 0}}) {
        SimUsbBus bus(c.pipes);
        XjUsbDevice dev(bus);
        EXPECT_EQ(dev.start(), c.start) << c.pipes;
        if (c.mode) {
            EXPECT_EQ(Query(dev, Code::IOCTL_XJUSB_GET_PIPE_MODE).value, c.mode);
        } else {
            EXPECT_EQ(dev.openHandle(), STATUS_INVALID_DEVICE_STATE);
            EXPECT_TRUE(bus.calls().empty()) << "no interface was selected";
        }
    }
}

// Two separate failures: the descriptor request itself returns an error, or it succeeds with data
// too short to parse. Both must leave the device unstarted.
TEST(XjUsbStart, BadDescriptorsFailTheStart) {
    {
        SimUsbBus bus;
        bus.descriptorStatus = STATUS_UNSUCCESSFUL;
        XjUsbDevice dev(bus);
        EXPECT_EQ(dev.start(), STATUS_UNSUCCESSFUL);
        EXPECT_FALSE(dev.started());
    }
    {
        SimUsbBus bus;
        bus.config.resize(30);  // the last endpoint is cut off
        XjUsbDevice dev(bus);
        EXPECT_EQ(dev.start(), STATUS_UNSUCCESSFUL);
        EXPECT_EQ(dev.openHandle(), STATUS_INVALID_DEVICE_STATE);
    }
}

// Stop is not final. Without pipes, transfers fail with a configuration error while a pipe abort
// is an invalid parameter, and nothing reaches the bus; a second start brings writes back.
TEST_F(Transport, StopDeconfiguresAndLeavesNoPipesUntilTheNextStart) {
    ASSERT_EQ(dev.start(), STATUS_SUCCESS);
    EXPECT_EQ(dev.stop(), STATUS_SUCCESS);
    EXPECT_EQ(bus.calls().back(), "deconfigure");
    EXPECT_EQ(dev.queueWrite(Pattern(10)).status, STATUS_DEVICE_CONFIGURATION_ERROR);
    std::uint8_t status[4];
    EXPECT_EQ(dev.deviceControl(ToCode(Code::IOCTL_XJUSB_READ_STATUS), {}, status).status,
              STATUS_DEVICE_CONFIGURATION_ERROR);
    EXPECT_EQ(Control(dev, Code::IOCTL_XJUSB_ABORT_STATUS_PIPE), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(bus.chunksSubmitted(), 0u);

    ASSERT_EQ(dev.start(), STATUS_SUCCESS);
    EXPECT_EQ(dev.queueWrite(Pattern(10)).status, STATUS_SUCCESS);
    EXPECT_EQ(lengths, std::vector<std::size_t>{10});
}

// Each pipe is aborted once so that pending transfers end. The pool is still freed by remove,
// which must follow.
TEST_F(Transport, SurpriseRemovalAbortsThePipesAndStopsNewRequests) {
    ASSERT_EQ(dev.start(), STATUS_SUCCESS);
    EXPECT_EQ(dev.surpriseRemove(), STATUS_SUCCESS);
    EXPECT_EQ(bus.aborts(SimUsbBus::kDataPipe), 1);
    EXPECT_EQ(bus.aborts(SimUsbBus::kStatusPipe), 1);
    EXPECT_EQ(bus.aborts(SimUsbBus::kCommandPipe), 1);
    EXPECT_EQ(dev.queueWrite(Pattern(10)).status, STATUS_DELETE_PENDING);
    EXPECT_EQ(Query(dev, Code::IOCTL_XJUSB_GET_DATA_STATUS).status, STATUS_DELETE_PENDING);
    // A zero-length write still succeeds: it needs nothing of the device.
    EXPECT_EQ(dev.queueWrite({}).status, STATUS_SUCCESS);
    EXPECT_EQ(dev.remove(), STATUS_SUCCESS);
    EXPECT_EQ(dev.blocksAllocated(), 0u);
}

TEST_F(HeldTransport, RemoveWaitsForChunksInFlightBeforeFreeingThePool) {
    ASSERT_EQ(dev.start(), STATUS_SUCCESS);
    // Three chunks put one on the bus and leave two queued, so both kinds have to be dealt with by
    // remove.
    ASSERT_EQ(dev.queueWrite(Pattern(3 * kChunk)).status, STATUS_SUCCESS);
    ASSERT_EQ(bus.heldCount(), 1u);

    // Remove blocks until the chunk in flight completes, so it needs its own thread; the test's
    // thread has to release the chunk.
    std::thread remover([this] { EXPECT_EQ(dev.remove(), STATUS_SUCCESS); });
    bus.waitForAborts(SimUsbBus::kCommandPipe, 1);  // the last step before the wait
    // The held chunk still owns its block: nothing may have been freed.
    EXPECT_EQ(dev.blocksAllocated(), 259u);
    // While remove waits, writes are already refused, so the number of chunks to wait for cannot
    // grow.
    EXPECT_EQ(dev.queueWrite(Pattern(10)).status, STATUS_DELETE_PENDING);

    // The count of 1 shows that the completion did not put a queued chunk on the bus.
    EXPECT_EQ(bus.releaseHeld(STATUS_CANCELLED), 1u);
    remover.join();
    EXPECT_EQ(dev.blocksAllocated(), 0u);
    EXPECT_EQ(bus.chunksSubmitted(), 1u) << "queued chunks were recycled, not sent";
    EXPECT_EQ(dev.openHandle(), STATUS_INVALID_DEVICE_STATE);
}

TEST(XjUsbPower, SleepBeyondS1AndDeviceStatesBelowD0AreRefused) {
    SimUsbBus bus;
    // The device is const and never started: power requests are only answered, and the answer
    // depends on neither the start nor earlier requests.
    const XjUsbDevice dev(bus);
    using S = SystemPowerState;
    using D = DevicePowerState;
    EXPECT_EQ(dev.setPower(S::PowerSystemWorking), STATUS_SUCCESS);
    EXPECT_EQ(dev.setPower(S::PowerSystemSleeping1), STATUS_SUCCESS);
    for (S s : {S::PowerSystemSleeping2, S::PowerSystemSleeping3, S::PowerSystemHibernate,
                S::PowerSystemShutdown}) {
        EXPECT_EQ(dev.setPower(s), STATUS_UNSUCCESSFUL);
    }
    EXPECT_EQ(dev.setPower(D::PowerDeviceD0), STATUS_SUCCESS);
    for (D d : {D::PowerDeviceD1, D::PowerDeviceD2, D::PowerDeviceD3}) {
        EXPECT_EQ(dev.setPower(d), STATUS_UNSUCCESSFUL);
    }
}

// ---- write path -------------------------------------------------------------

TEST_F(HeldTransport, OneChunkTakesOneBlockAndOneByteMoreTakesTwo) {
    ASSERT_EQ(dev.start(), STATUS_SUCCESS);
    const IoResult one = dev.queueWrite(Pattern(kChunk));
    EXPECT_EQ(one.status, STATUS_SUCCESS);
    EXPECT_EQ(one.information, kChunk);
    EXPECT_EQ(dev.blocksFree(), 258u);
    const IoResult two = dev.queueWrite(Pattern(kChunk + 1, 3));
    EXPECT_EQ(two.information, kChunk + 1);
    EXPECT_EQ(dev.blocksFree(), 256u);
    // The 1-byte chunk counts in full: 3 * 64720 = 194160, although only 129441 bytes were
    // written.
    EXPECT_EQ(Query(dev, Code::IOCTL_XJUSB_GET_PENDING_BYTES).value, 3 * kChunk);

    while (bus.releaseHeld() > 0) {
    }
    // Chunks are never merged across writes, so the last one goes out as a single byte.
    EXPECT_EQ(lengths, (std::vector<std::size_t>{kChunk, kChunk, 1}));
    EXPECT_EQ(dev.blocksFree(), 259u);
    auto expected = Pattern(kChunk);
    const auto second = Pattern(kChunk + 1, 3);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(bus.received(), expected);
}

// Pending bytes are blocks in use times the chunk size, so 10 bytes report as 64720. Clients can
// wait for 0 but cannot read exact progress from it.
TEST_F(HeldTransport, PendingBytesCountWholeChunksUntilSent) {
    ASSERT_EQ(dev.start(), STATUS_SUCCESS);
    ASSERT_EQ(dev.queueWrite(Pattern(10)).status, STATUS_SUCCESS);
    const Answer a = Query(dev, Code::IOCTL_XJUSB_GET_PENDING_BYTES);
    EXPECT_EQ(a.status, STATUS_SUCCESS);
    EXPECT_EQ(a.bytes, 4u);
    EXPECT_EQ(a.value, kChunk);
    bus.releaseHeld();
    EXPECT_EQ(Query(dev, Code::IOCTL_XJUSB_GET_PENDING_BYTES).value, 0u);
}

TEST_F(HeldTransport, AFullPoolOverflowsUntilDataHasDrained) {
    ASSERT_EQ(dev.start(), STATUS_SUCCESS);
    // Larger than the whole pool: never accepted, even with every block free.
    EXPECT_EQ(dev.queueWrite(Pattern(259 * kChunk + 1)).status, STATUS_BUFFER_OVERFLOW);
    // A write is taken whole or not at all. This one needs 260 blocks of 259, and the free count
    // after it shows that none was kept.
    EXPECT_EQ(dev.queueWrite(Pattern(259 * kChunk + 1)).information, 0u);
    EXPECT_EQ(dev.blocksFree(), 259u);

    EXPECT_EQ(dev.queueWrite(Pattern(259 * kChunk)).status, STATUS_SUCCESS);
    const IoResult full = dev.queueWrite(Pattern(1));
    EXPECT_EQ(full.status, STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(full.information, 0u);
    // One completion gives back one block. The chunk submitted next already has its own, so
    // exactly the 1-byte write below fits.
    bus.releaseHeld();
    EXPECT_EQ(dev.queueWrite(Pattern(1)).status, STATUS_SUCCESS);
}

TEST_F(Transport, AFailedChunkStopsTheStreamUntilCancelAndReset) {
    ASSERT_EQ(dev.start(), STATUS_SUCCESS);
    bus.failChunk(0, STATUS_UNSUCCESSFUL);
    // The write succeeds although its first chunk fails within the call: the result says only that
    // the data was queued. Later failures are seen through the data status or the next write.
    ASSERT_EQ(dev.queueWrite(Pattern(3 * kChunk)).status, STATUS_SUCCESS);
    EXPECT_EQ(bus.chunksSubmitted(), 1u) << "not retried, nothing behind it sent";

    EXPECT_GT(dev.blocksFree(), 200u);
    EXPECT_EQ(dev.queueWrite(Pattern(10)).status, STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(Query(dev, Code::IOCTL_XJUSB_GET_DATA_STATUS).value,
              static_cast<std::uint32_t>(STATUS_UNSUCCESSFUL));
    // The failed chunk no longer counts; the two behind it stay queued.
    EXPECT_EQ(Query(dev, Code::IOCTL_XJUSB_GET_PENDING_BYTES).value, 2 * kChunk);

    EXPECT_EQ(Control(dev, Code::IOCTL_XJUSB_CANCEL_DATA), STATUS_SUCCESS);
    EXPECT_EQ(Query(dev, Code::IOCTL_XJUSB_GET_PENDING_BYTES).value, 0u);
    // Cancel replaces the original error with its own stopped state, so a client that wants the
    // cause must read the data status before cancelling. Only the reset clears the state and lets
    // writes in again.
    EXPECT_EQ(Query(dev, Code::IOCTL_XJUSB_GET_DATA_STATUS).value,
              static_cast<std::uint32_t>(STATUS_INVALID_DEVICE_STATE));
    EXPECT_EQ(dev.queueWrite(Pattern(10)).status, STATUS_INVALID_DEVICE_STATE);

    EXPECT_EQ(Control(dev, Code::IOCTL_XJUSB_RESET_DATA_PIPE), STATUS_SUCCESS);
    EXPECT_EQ(Query(dev, Code::IOCTL_XJUSB_GET_DATA_STATUS).value, 0u);
    EXPECT_EQ(dev.queueWrite(Pattern(10, 9)).status, STATUS_SUCCESS);
    EXPECT_EQ(lengths, std::vector<std::size_t>{10});
    EXPECT_EQ(bus.received(), Pattern(10, 9));
}

// A chunk the printer took only in part fails the stream as an error does:
// the client sees it, and nothing after it goes out until cancel and reset.
TEST_F(Transport, AShortChunkFailsTheStreamAndTheClientSeesIt) {
    ASSERT_EQ(dev.start(), STATUS_SUCCESS);
    bus.shortChunk(1, 4096);
    const auto data = Pattern(3 * kChunk, 3);
    ASSERT_EQ(dev.queueWrite(data).status, STATUS_SUCCESS);
    EXPECT_EQ(bus.chunksSubmitted(), 2u);
    EXPECT_EQ(lengths, (std::vector<std::size_t>{kChunk, 4096}));
    EXPECT_EQ(Query(dev, Code::IOCTL_XJUSB_GET_DATA_STATUS).value,
              static_cast<std::uint32_t>(STATUS_DATA_ERROR));
    EXPECT_EQ(dev.queueWrite(Pattern(10)).status, STATUS_INVALID_DEVICE_STATE);
    // Only the third chunk is still queued. The cancel below drops it, so the next write follows
    // directly on the 4096 bytes.
    EXPECT_EQ(Query(dev, Code::IOCTL_XJUSB_GET_PENDING_BYTES).value, kChunk);

    EXPECT_EQ(Control(dev, Code::IOCTL_XJUSB_CANCEL_DATA), STATUS_SUCCESS);
    EXPECT_EQ(Control(dev, Code::IOCTL_XJUSB_RESET_DATA_PIPE), STATUS_SUCCESS);
    EXPECT_EQ(dev.queueWrite(Pattern(10, 4)).status, STATUS_SUCCESS);
    std::vector<std::uint8_t> expected(data.begin(), data.begin() + kChunk + 4096);
    const auto next = Pattern(10, 4);
    expected.insert(expected.end(), next.begin(), next.end());
    EXPECT_EQ(bus.received(), expected);
}

// A printer that stops answering: the chunk in flight ends at the transfer
// time-out the device gave the bus, and the failure stays for the client.
TEST(XjUsbTimeout, ASilentPrinterFailsTheStreamAtTheTimeOut) {
    {
        SimUsbBus bus;
        XjUsbDevice dev(bus);
        // The time-out is handed to the bus by the constructor, so it is in force before the
        // start.
        EXPECT_EQ(bus.transferTimeout(), 60000u);
    }
    SimUsbBus bus(3, Mode::Held);
    XjUsbSettings settings;
    settings.transferTimeoutMs = 1500;
    XjUsbDevice dev(bus, settings);
    EXPECT_EQ(bus.transferTimeout(), 1500u);
    ASSERT_EQ(dev.start(), STATUS_SUCCESS);
    ASSERT_EQ(dev.queueWrite(Pattern(2 * kChunk)).status, STATUS_SUCCESS);
    bus.waitForHeld(1);
    // A slow printer is no error yet: the status stays 0 until the chunk expires.
    EXPECT_EQ(Query(dev, Code::IOCTL_XJUSB_GET_DATA_STATUS).value, 0u);
    EXPECT_EQ(bus.expireHeld(), 1u);
    EXPECT_EQ(Query(dev, Code::IOCTL_XJUSB_GET_DATA_STATUS).value,
              static_cast<std::uint32_t>(STATUS_IO_TIMEOUT));
    EXPECT_EQ(bus.chunksSubmitted(), 1u);
    EXPECT_EQ(dev.queueWrite(Pattern(10)).status, STATUS_INVALID_DEVICE_STATE);
    // The second chunk must not follow the expired one onto the bus.
    EXPECT_EQ(bus.heldCount(), 0u);
}

// Reset alone clears the error but keeps the queue, unlike cancel followed by reset. Sending
// resumes with the next write, whose data joins the end of the queue.
TEST_F(Transport, WithoutCancelTheQueuedChunksGoOutAfterTheResetInOrder) {
    ASSERT_EQ(dev.start(), STATUS_SUCCESS);
    bus.stallDataPipe();
    const auto first = Pattern(2 * kChunk, 1);
    ASSERT_EQ(dev.queueWrite(first).status, STATUS_SUCCESS);
    EXPECT_TRUE(lengths.empty());
    EXPECT_EQ(Control(dev, Code::IOCTL_XJUSB_RESET_DATA_PIPE), STATUS_SUCCESS);
    EXPECT_TRUE(lengths.empty()) << "the queue waits for the next write";

    const auto next = Pattern(5, 2);
    ASSERT_EQ(dev.queueWrite(next).status, STATUS_SUCCESS);
    // The failed first chunk is lost; the rest follow in order.
    std::vector<std::uint8_t> expected(first.begin() + kChunk, first.end());
    expected.insert(expected.end(), next.begin(), next.end());
    EXPECT_EQ(bus.received(), expected);
}

TEST_F(HeldTransport, ShrinkingFreesOnlyFreeBlocksAndGrowingAddsTheDifference) {
    ASSERT_EQ(dev.start(), STATUS_SUCCESS);
    ASSERT_EQ(dev.queueWrite(Pattern(5 * kChunk)).status, STATUS_SUCCESS);  // 1 in flight, 4 queued
    // Asking for 0 succeeds although 5 blocks are in use: the 254 free ones are released and the
    // rest stay, so a success does not mean that the size was reached.
    EXPECT_EQ(SetPoolSize(dev, 0), STATUS_SUCCESS);
    EXPECT_EQ(dev.blocksAllocated(), 5u);
    EXPECT_EQ(dev.blocksFree(), 0u);
    EXPECT_EQ(dev.queueWrite(Pattern(1)).status, STATUS_BUFFER_OVERFLOW);

    // 0x1000000 is 16 MiB, or 259 blocks. Five still exist, so 254 are added, and they are the
    // free ones.
    EXPECT_EQ(SetPoolSize(dev, 0x1000000), STATUS_SUCCESS);
    EXPECT_EQ(dev.blocksAllocated(), 259u);
    EXPECT_EQ(dev.blocksFree(), 254u);

    while (bus.releaseHeld() > 0) {
    }
    // With all chunks sent, each block is free and the pool can really become empty. A write then
    // overflows as with a full pool.
    EXPECT_EQ(SetPoolSize(dev, 0), STATUS_SUCCESS);
    EXPECT_EQ(dev.blocksAllocated(), 0u);
    EXPECT_EQ(dev.queueWrite(Pattern(1)).status, STATUS_BUFFER_OVERFLOW);
}

// The setting limits resize requests, not the pool built at construction, which still has 259
// blocks here. A refused size leaves it alone, and the limit itself is allowed.
TEST(XjUsbPool, APoolAboveTheSettingIsRefused) {
    SimUsbBus bus;
    XjUsbDevice dev(bus, XjUsbSettings{3, 1u << 20});
    EXPECT_EQ(SetPoolSize(dev, (1u << 20) + 1), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(dev.blocksAllocated(), 259u);
    EXPECT_EQ(SetPoolSize(dev, 1u << 20), STATUS_SUCCESS);
    EXPECT_EQ(dev.blocksAllocated(), (1u << 20) / kChunk);
}

// ---- device control ----------------------------------------------------------

TEST_F(Transport, StatusReadsAskForOneByteMoreAndKeepTheLastBack) {
    ASSERT_EQ(dev.start(), STATUS_SUCCESS);
    struct Case {
        std::size_t buffer;
        std::size_t sent;
        NTSTATUS status;
        std::size_t returned;
        bool transfer;
    };
    const Case cases[] = {
        {63, 64, STATUS_SUCCESS, 63, true},
        {63, 1, STATUS_SUCCESS, 0, true},
        {63, 0, STATUS_SUCCESS, 0, true},
        {5, 3, STATUS_SUCCESS, 2, true},
        {1, 2, STATUS_SUCCESS, 1, true},
        {64, 10, STATUS_INVALID_PARAMETER, 0, false},
        {0, 10, STATUS_INVALID_PARAMETER, 0, false},
    };
    for (const Case& c : cases) {
        const auto reply = Pattern(c.sent, 5);
        // Replies are queued only for cases that read one; a leftover would answer a later read.
        if (c.transfer) {
            bus.queueStatusReply(reply);
        }
        // Filled with 0xEE so that bytes the device fails to zero are noticed.
        std::vector<std::uint8_t> out(c.buffer, 0xEE);
        const auto before = bus.statusRequestLengths().size();
        const IoResult r = dev.deviceControl(ToCode(Code::IOCTL_XJUSB_READ_STATUS), {}, out);
        EXPECT_EQ(r.status, c.status) << c.buffer << "/" << c.sent;
        EXPECT_EQ(r.information, c.returned) << c.buffer << "/" << c.sent;
        const auto asked = bus.statusRequestLengths();
        if (c.transfer) {
            ASSERT_EQ(asked.size(), before + 1);
            EXPECT_EQ(asked.back(), c.buffer + 1);
            std::vector<std::uint8_t> expected(c.buffer, 0);
            std::copy_n(reply.begin(), c.returned, expected.begin());
            EXPECT_EQ(out, expected) << "the rest of the buffer is zeroed";
        } else {
            EXPECT_EQ(asked.size(), before) << "no transfer";
        }
    }
}

// The reply carries 10 bytes, yet none is reported: with a failed transfer the count stays 0.
TEST_F(Transport, AFailedStatusTransferReturnsNothing) {
    ASSERT_EQ(dev.start(), STATUS_SUCCESS);
    bus.queueStatusReply(Pattern(10), STATUS_UNSUCCESSFUL);
    std::uint8_t out[8];
    const IoResult r = dev.deviceControl(ToCode(Code::IOCTL_XJUSB_READ_STATUS), {}, out);
    EXPECT_EQ(r.status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(r.information, 0u);
}

TEST_F(Transport, AbortingTheStatusPipeEndsAPendingStatusRead) {
    ASSERT_EQ(dev.start(), STATUS_SUCCESS);
    bus.setBlockStatusReads(true);
    IoResult read;
    std::thread reader([&] {
        std::uint8_t out[16];
        read = dev.deviceControl(ToCode(Code::IOCTL_XJUSB_READ_STATUS), {}, out);
    });
    // Without this wait the abort could run before the read is pending and would find nothing to
    // end.
    bus.waitForBlockedStatusRead();
    // The abort comes from a second thread while the read is still inside deviceControl, so the
    // device must not hold a lock across the read that the abort also needs.
    EXPECT_EQ(Control(dev, Code::IOCTL_XJUSB_ABORT_STATUS_PIPE), STATUS_SUCCESS);
    reader.join();
    // The reader's result is a plain variable, so it is looked at only after the join.
    EXPECT_EQ(read.status, STATUS_CANCELLED);
    EXPECT_EQ(read.information, 0u);
}

// An empty command is still a transfer of its own, not skipped as an empty write is. One byte
// above 4096 is refused, neither cut nor split, so two commands arrive.
TEST_F(Transport, CommandsGoOutWholeUpTo4096Bytes) {
    ASSERT_EQ(dev.start(), STATUS_SUCCESS);
    const auto send = [&](std::size_t n) {
        return dev.deviceControl(ToCode(Code::IOCTL_XJUSB_SEND_COMMAND), Pattern(n), {});
    };
    EXPECT_EQ(send(0).status, STATUS_SUCCESS);
    EXPECT_EQ(send(4096).status, STATUS_SUCCESS);
    EXPECT_EQ(send(4097).status, STATUS_INVALID_PARAMETER);
    const auto commands = bus.commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_TRUE(commands[0].empty()) << "one zero-length transfer";
    EXPECT_EQ(commands[1], Pattern(4096));
}

TEST_F(Transport, PipeAndPortCodesReachTheBus) {
    ASSERT_EQ(dev.start(), STATUS_SUCCESS);
    // The numbers are endpoint addresses in hex: 82 status, 01 command, 03 data. Cancelling data
    // shows as an abort of the data pipe, and it succeeds with nothing queued.
    const std::pair<Code, const char*> cases[] = {
        {Code::IOCTL_XJUSB_ABORT_STATUS_PIPE, "abort 82"},
        {Code::IOCTL_XJUSB_RESET_STATUS_PIPE, "reset 82"},
        {Code::IOCTL_XJUSB_ABORT_COMMAND_PIPE, "abort 01"},
        {Code::IOCTL_XJUSB_RESET_COMMAND_PIPE, "reset 01"},
        {Code::IOCTL_XJUSB_RESET_DATA_PIPE, "reset 03"},
        {Code::IOCTL_XJUSB_CANCEL_DATA, "abort 03"},
        {Code::IOCTL_XJUSB_RESET_PORT, "resetPort"},
        {Code::IOCTL_XJUSB_CYCLE_PORT, "cyclePort"},
    };
    for (const auto& [code, call] : cases) {
        const IoResult r = dev.deviceControl(ToCode(code), {}, {});
        EXPECT_EQ(r.status, STATUS_SUCCESS) << call;
        EXPECT_EQ(r.information, 0u) << call;
        // Only the newest call is compared, so each code must end with the bus call it stands for.
        EXPECT_EQ(bus.calls().back(), call);
    }
}

TEST_F(Transport, BufferSizesAndUnknownCodesAreCheckedFirst) {
    ASSERT_EQ(dev.start(), STATUS_SUCCESS);
    // One byte short of the 4 that these codes exchange. The check comes before any effect: the
    // pool keeps its 259 blocks.
    std::uint8_t three[3] = {};
    for (Code code : {Code::IOCTL_XJUSB_GET_PENDING_BYTES, Code::IOCTL_XJUSB_GET_DATA_STATUS,
                      Code::IOCTL_XJUSB_GET_PIPE_MODE}) {
        const IoResult r = dev.deviceControl(ToCode(code), {}, three);
        EXPECT_EQ(r.status, STATUS_INVALID_BUFFER_SIZE);
        EXPECT_EQ(r.information, 0u);
    }
    EXPECT_EQ(dev.deviceControl(ToCode(Code::IOCTL_XJUSB_SET_POOL_SIZE), three, {}).status,
              STATUS_INVALID_BUFFER_SIZE);
    EXPECT_EQ(dev.blocksAllocated(), 259u);
    // Codes the device does not handle get their own status, which keeps them apart from a known
    // code with a wrong buffer.
    for (std::uint32_t code : {0u, 0x222000u, 0x222038u, 0x22203Cu, 0x222005u}) {
        EXPECT_EQ(dev.deviceControl(code, {}, {}).status, STATUS_INVALID_DEVICE_REQUEST) << code;
    }
}

}  // namespace
}  // namespace orv::driver
