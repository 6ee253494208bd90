// The libusb bus and host linked against a scripted stand-in of libusb:
// cancels that meet completions, a printer the kernel's driver holds, and
// the failures the host tells the user about.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedLibusb.h"
#include "driver/LibusbBus.h"
#include "platform/Context.h"
#include "platform/Messages.h"

namespace orv::driver {
namespace {

using orv::test::usb::Script;
using orv::test::usb::ScriptedDevice;

// Completions may arrive on another thread than the one that checks them, so the mutex covers both
// sides. Statuses returns a copy, which stays valid while further completions come in.
class RecordingCompletion final : public IUsbCompletion {
public:
    void onUsbComplete(NTSTATUS status, std::uint32_t transferred) override {
        std::lock_guard lock(m_mutex);
        statuses.push_back(status);
        bytes += transferred;
    }
    std::vector<NTSTATUS> Statuses() {
        std::lock_guard lock(m_mutex);
        return statuses;
    }

private:
    std::mutex m_mutex;
    std::vector<NTSTATUS> statuses;
    std::uint32_t bytes = 0;
};

// The script is one object for the whole process, so it is reset on both sides of a test to keep
// calls and transfers from leaking into the next.
class SeamTest : public ::testing::Test {
protected:
    void SetUp() override { Script::Get().Reset(); }
    void TearDown() override { Script::Get().Reset(); }
};

// A clear top bit marks an OUT endpoint; the status read further down uses 0x81, an IN endpoint.
constexpr UsbPipe kDataPipe = 0x01;

TEST_F(SeamTest, AnAbortMeetingACompletionNeverCancelsTheFreedTransfer) {
    Script& script = Script::Get();
    auto bus = std::make_unique<LibusbBus>(script.OpenHandle());
    const std::vector<std::uint8_t> data(64, 0x5A);
    RecordingCompletion first, second;
    bus->submitBulkOut(kDataPipe, data, first);
    bus->submitBulkOut(kDataPipe, data, second);
    // The list keeps the order of submission, so the first entry belongs to the first completion.
    const std::vector<libusb_transfer*> pending = script.Pending();
    ASSERT_EQ(pending.size(), 2u);
    libusb_transfer* finishing = pending[0];
    libusb_transfer* other = pending[1];

    // The first transfer completes; right after libusb has freed it, and
    // before its completion has run, the pipe is aborted on another thread.
    std::jthread abort;
    // Runs inside script.Complete below, on this thread, when the bus frees the finished transfer.
    script.afterFree = [&] {
        // Cleared first because the second transfer is freed later as well and would start another
        // abort. The running function survives this, since libusb_free_transfer calls a copy of
        // it.
        script.afterFree = nullptr;
        abort = std::jthread([&] { bus->abortPipe(kDataPipe); });
        // The abort has walked its pending transfers once it cancels the other.
        script.WaitForCancel(other);
    };
    script.Complete(finishing, LIBUSB_TRANSFER_COMPLETED, 64);
    // A scripted cancel only marks the transfer. Its callback runs here, ahead of the join, so an
    // abort that waits for it can end.
    script.CompleteCancelled();
    abort.join();

    // Exactly one status each: no completion is lost and none is reported twice.
    EXPECT_EQ(first.Statuses(), std::vector<NTSTATUS>{STATUS_SUCCESS});
    EXPECT_EQ(second.Statuses(), std::vector<NTSTATUS>{STATUS_CANCELLED});
    EXPECT_TRUE(script.Pending().empty());
}

// The same meeting as above, but the other thread destroys the bus while the first completion is
// still on its way through it.
TEST_F(SeamTest, TearingDownCancelsWhatIsPendingWhileCompletionsArrive) {
    Script& script = Script::Get();
    auto bus = std::make_unique<LibusbBus>(script.OpenHandle());
    const std::vector<std::uint8_t> data(16, 1);
    RecordingCompletion completions[3];
    for (RecordingCompletion& c : completions) {
        bus->submitBulkOut(kDataPipe, data, c);
    }
    const std::vector<libusb_transfer*> pending = script.Pending();
    ASSERT_EQ(pending.size(), 3u);
    std::jthread teardown;
    script.afterFree = [&] {
        script.afterFree = nullptr;
        teardown = std::jthread([&] { bus.reset(); });
        // The last transfer being cancelled shows that the teardown has gone through its list
        // before the first completion continues.
        script.WaitForCancel(pending[2]);
    };
    script.Complete(pending[0], LIBUSB_TRANSFER_COMPLETED, 16);
    script.CompleteCancelled();
    teardown.join();
    EXPECT_EQ(completions[0].Statuses(), std::vector<NTSTATUS>{STATUS_SUCCESS});
    EXPECT_EQ(completions[1].Statuses(), std::vector<NTSTATUS>{STATUS_CANCELLED});
    EXPECT_EQ(completions[2].Statuses(), std::vector<NTSTATUS>{STATUS_CANCELLED});
}

// Status reads and command writes wait no longer than data does: on a
// printer that stops answering they end at the bus's transfer time-out.
TEST_F(SeamTest, StatusReadsAndCommandWritesEndAtTheTransferTimeOut) {
    Script& script = Script::Get();
    LibusbBus bus(script.OpenHandle());
    bus.setTransferTimeout(1500);
    for (const bool read : {true, false}) {
        SCOPED_TRACE(read ? "status read" : "command write");
        std::vector<std::uint8_t> buffer(8);
        NTSTATUS status = STATUS_PENDING;
        // Both calls block until their transfer ends, so they run on a thread of their own while
        // this one plays the printer.
        std::jthread call([&] {
            std::uint32_t got = 0;
            status = read ? bus.bulkIn(0x81, buffer, got) : bus.bulkOut(kDataPipe, buffer);
        });
        libusb_transfer* transfer = nullptr;
        {
            // The submit signals this condition. Checking the list itself also covers a transfer
            // that was queued before the wait began.
            std::unique_lock lock(script.mutex);
            script.changed.wait(lock, [&] { return !script.pending.empty(); });
            transfer = script.pending.front();
        }
        EXPECT_EQ(transfer->timeout, 1500u);
        // The scripted library measures no time, so the test ends the transfer the way an expired
        // time-out would.
        script.Complete(transfer, LIBUSB_TRANSFER_TIMED_OUT, 0);
        // Joining first makes the status written by the other thread visible to the check.
        call.join();
        EXPECT_EQ(status, STATUS_IO_TIMEOUT);
    }
}

// After a reset the script is in configuration 1 with a kernel driver on interface 0. The claim
// succeeds only if the bus has switched on automatic detaching, otherwise it returns
// LIBUSB_ERROR_BUSY.
TEST_F(SeamTest, APrinterTheKernelDriverHoldsStartsInItsOwnConfiguration) {
    Script& script = Script::Get();
    LibusbBus bus(script.OpenHandle());
    UsbInterface iface;
    iface.configurationValue = 1;
    iface.interfaceNumber = 0;
    EXPECT_EQ(bus.selectInterface(iface, {}), STATUS_SUCCESS);
    // The configuration is already the one wanted: only the claim, which
    // detaches the kernel's driver.
    EXPECT_EQ(script.Calls(), std::vector<std::string>{"claim 0"});
}

// The order matters: the script refuses a new configuration while the kernel's driver holds the
// interface, so the detach has to come first.
TEST_F(SeamTest, AnotherConfigurationIsSetOnceTheKernelDriverLetsGo) {
    Script& script = Script::Get();
    LibusbBus bus(script.OpenHandle());
    UsbInterface iface;
    iface.configurationValue = 2;
    iface.interfaceNumber = 0;
    EXPECT_EQ(bus.selectInterface(iface, {}), STATUS_SUCCESS);
    EXPECT_EQ(script.Calls(),
              (std::vector<std::string>{"detach 0", "set_configuration 2", "claim 0"}));
}

// A sink that lets the test wait for the host's worker to report.
class WaitingSink : public IMessageSink {
public:
    // Answers IDOK at once, so the reporting thread is not held up.
    int Show(std::string_view text, std::string_view, unsigned) override {
        std::lock_guard lock(m_mutex);
        m_texts.emplace_back(text);
        m_changed.notify_all();
        return IDOK;
    }
    // Returns the first text and leaves it in the list. There is no time limit, so a host that
    // reports nothing would hang the test.
    std::string WaitForMessage() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_texts.empty(); });
        return m_texts.front();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_texts;
};

// The two cases fail at different steps: in the first the device cannot be opened, so its control
// result plays no part; in the second it opens and the control transfers fail.
TEST_F(SeamTest, TheHostNamesTheLibusbErrorOfEachFailure) {
    struct Case {
        const char* what;
        int openResult;
        int controlResult;
        const char* expected;
    };
    const Case cases[] = {
        {"no access to the device node", LIBUSB_ERROR_ACCESS, LIBUSB_ERROR_PIPE,
         "The USB printer 1234:5678 cannot be opened: LIBUSB_ERROR_ACCESS."},
        {"descriptors unreadable", LIBUSB_SUCCESS, LIBUSB_ERROR_IO,
         "The USB printer 1234:5678 cannot be started: LIBUSB_ERROR_IO."},
    };
    for (const Case& c : cases) {
        Script& script = Script::Get();
        // The fixture resets only once per test, so each further case has to clear what the last
        // one left.
        script.Reset();
        ScriptedDevice printer;
        printer.openResult = c.openResult;
        script.devices = {printer};
        script.controlResult = c.controlResult;
        orv::Context context;
        // Declared outside the inner block so that the host, which may still report while shutting
        // down, is destroyed before the sink.
        WaitingSink sink;
        context.SetMessageSink(&sink);
        {
            LibusbHost host(LibusbHostSettings{}, context);
            EXPECT_EQ(sink.WaitForMessage(), c.expected) << c.what;
            EXPECT_EQ(host.device(), nullptr) << c.what;
        }
    }
}

}  // namespace
}  // namespace orv::driver
