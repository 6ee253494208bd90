// Services used from several threads at once; run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/Context.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "support/RecordingMessageSink.h"

namespace {

// A message raised on a worker reaches the real sink once, and it is shown
// on the thread that owns the sink; the worker gets the answer given there.
TEST(MessageMarshalling, AWorkersMessageIsShownOnceOnTheOwningThread) {
    orv::RecordingMessageSink target;
    target.QueueAnswer(IDRETRY);
    orv::ThreadMessageSink marshal(target);
    orv::ScopedMessageSink guard(&marshal);

    std::atomic<int> answer{0};
    std::thread worker(
        [&] { answer = ShowMessageBox("Ink low", MB_RETRYCANCEL | MB_ICONWARNING, "Printer"); });
    std::size_t shown = 0;
    while (shown == 0) {
        shown += marshal.WaitAndDrain();
    }
    worker.join();

    EXPECT_EQ(shown, 1u);
    EXPECT_EQ(answer.load(), IDRETRY);
    const auto messages = target.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Ink low");
    EXPECT_EQ(messages[0].caption, "Printer");
    EXPECT_EQ(messages[0].thread, std::this_thread::get_id());
    EXPECT_FALSE(messages[0].posted);
    EXPECT_EQ(marshal.Drain(), 0u);
}

// Many workers at once: every message is shown exactly once, all on the
// owner, posted notices without holding their workers.
TEST(MessageMarshalling, MessagesFromManyWorkersAreEachShownOnce) {
    orv::RecordingMessageSink target;
    std::atomic<int> wakes{0};
    orv::ThreadMessageSink marshal(target, [&] { ++wakes; });
    orv::Context context;
    context.SetMessageSink(&marshal);

    constexpr int kWorkers = 4;
    constexpr int kEach = 25;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) {
                if (i % 2 == 0) {
                    context.PostMessage("notice " + std::to_string(w), MB_OK, "Job");
                } else {
                    EXPECT_EQ(context.ShowMessage("question", MB_YESNO, "Job"), IDNO);
                }
            }
        });
    }
    std::size_t shown = 0;
    while (shown < static_cast<std::size_t>(kWorkers * kEach)) {
        shown += marshal.WaitAndDrain();
    }
    for (auto& t : workers) {
        t.join();
    }
    const auto messages = target.Messages();
    ASSERT_EQ(messages.size(), static_cast<std::size_t>(kWorkers * kEach));
    for (const auto& m : messages) {
        EXPECT_EQ(m.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(wakes.load(), kWorkers * kEach);
}

// A sink that is closed answers what is still waiting as the headless sink
// would, so no worker waits for a GUI that is gone.
TEST(MessageMarshalling, ClosingReleasesWaitingWorkers) {
    orv::RecordingMessageSink target;
    auto marshal = std::make_unique<orv::ThreadMessageSink>(target);
    std::atomic<bool> queued{false};
    orv::ThreadMessageSink* raw = marshal.get();
    int answer = 0;
    std::thread worker([&] {
        answer = raw->Show("Continue?", "Job", MB_YESNOCANCEL);
        queued = true;
    });
    // The worker is either queued or not yet there; Close answers both.
    raw->Close();
    worker.join();
    EXPECT_TRUE(queued.load());
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_TRUE(target.Messages().empty());
}

// Readers keep reading the application profile while another thread
// installs new ones (a settings reload beside a print thread).
TEST(ProfileThreads, ReadersSurviveProfileReplacement) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const int speed = AppProfile().GetProfileInt("Printer", "Speed", -1);
                EXPECT_GE(speed, -1);
                EXPECT_LT(speed, 200);
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        auto profile = std::make_shared<CProfile>();
        profile->WriteProfileInt("Printer", "Speed", i);
        SetAppProfile(std::move(profile));
    }
    stop = true;
    for (auto& t : readers) {
        t.join();
    }
    EXPECT_EQ(GetProfileInt("Printer", "Speed", -1), 199);
    SetAppProfile(nullptr);
}

}  // namespace
