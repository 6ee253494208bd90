// Services used from several threads at once; run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Context.h"
#include "platform/Executor.h"
#include "platform/Messages.h"
#include "platform/NoticeScope.h"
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

// Takes a piece of work's notices, with the fate it was made for.
class RecordingTaker : public orv::NoticeTaker {
public:
    explicit RecordingTaker(orv::NoticeFate fate) : m_fate(fate) {}
    orv::NoticeFate Take(std::string_view text, std::string_view, unsigned) override {
        std::lock_guard lock(m_mutex);
        m_taken.emplace_back(text);
        return m_fate;
    }
    std::vector<std::string> Taken() const {
        std::lock_guard lock(m_mutex);
        return m_taken;
    }

private:
    const orv::NoticeFate m_fate;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_taken;
};

// The notices a piece of work raises, on its own thread and on the workers
// that run its tasks, go to its taker, and only those: a thread it did not
// start, work inside a scope of none (an event loop's delivery) and
// questions do not. The innermost taker decides: kept, shown without
// waiting, or shown.
TEST(NoticeScopes, AWorksNoticesAreItsOwnWhereverItsTasksRun) {
    orv::RecordingMessageSink sink;
    const orv::ScopedMessageSink install(&sink);
    orv::Executor executor(2);
    const auto work = std::make_shared<RecordingTaker>(orv::NoticeFate::Posted);
    const auto inner = std::make_shared<RecordingTaker>(orv::NoticeFate::Kept);
    ShowMessageBox("before the work");
    {
        const orv::NoticeScope scope(work);
        ShowMessageBox("the work's own");
        EXPECT_EQ(ShowMessageBox("Replace?", MB_YESNO), IDNO);
        orv::TaskGroup tasks(executor);
        for (int i = 0; i < 4; ++i) {
            tasks.Run([i] { ShowMessageBox("its task " + std::to_string(i)); });
        }
        tasks.Wait();
        std::thread([] { ShowMessageBox("a thread of another's"); }).join();
        {
            const orv::NoticeScope nobodys(nullptr);
            ShowMessageBox("an event delivered meanwhile");
        }
        {
            const orv::NoticeScope collecting(inner);
            ShowMessageBox("kept by the inner one");
            PostMessageBox("posted to the inner one");
        }
        PostMessageBox("posted by the work");
    }
    ShowMessageBox("after the work");

    std::vector<std::string> taken = work->Taken();
    std::sort(taken.begin() + 1, taken.begin() + 5);
    EXPECT_EQ(taken, (std::vector<std::string>{"the work's own", "its task 0", "its task 1",
                                               "its task 2", "its task 3", "posted by the work"}));
    EXPECT_EQ(inner->Taken(),
              (std::vector<std::string>{"kept by the inner one", "posted to the inner one"}));
    // The sink shows everything but what the inner taker kept; the work's
    // notices without holding it up.
    std::vector<std::pair<std::string, bool>> shown;
    for (const auto& m : sink.Messages()) {
        shown.emplace_back(m.text, m.posted);
    }
    std::sort(shown.begin() + 3, shown.begin() + 7);
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, bool>>{
                         {"before the work", false},
                         {"the work's own", true},
                         {"Replace?", false},
                         {"its task 0", true},
                         {"its task 1", true},
                         {"its task 2", true},
                         {"its task 3", true},
                         {"a thread of another's", false},
                         {"an event delivered meanwhile", false},
                         {"posted by the work", true},
                         {"after the work", false},
                     }));
}

// Tasks the workers run while the work waits for them elsewhere than in
// Wait (which runs still-queued tasks on the waiting thread itself, inside
// the work's scope anyway): their notices are the work's too.
TEST(NoticeScopes, TasksRunOnTheWorkersCarryTheirWorksTaker) {
    orv::RecordingMessageSink sink;
    const orv::ScopedMessageSink install(&sink);
    orv::Executor executor(2);
    const auto work = std::make_shared<RecordingTaker>(orv::NoticeFate::Kept);
    constexpr int kTasks = 4;
    std::vector<std::thread::id> ranOn(kTasks);
    {
        const orv::NoticeScope scope(work);
        std::latch done(kTasks);
        orv::TaskGroup tasks(executor);
        for (int i = 0; i < kTasks; ++i) {
            tasks.Run([i, &ranOn, &done] {
                ranOn[static_cast<std::size_t>(i)] = std::this_thread::get_id();
                ShowMessageBox("its task " + std::to_string(i));
                done.count_down();
            });
        }
        // Every task is taken by a worker before Wait could run one here.
        done.wait();
        tasks.Wait();
    }
    for (const std::thread::id id : ranOn) {
        EXPECT_NE(id, std::this_thread::get_id());
    }
    std::vector<std::string> taken = work->Taken();
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(taken,
              (std::vector<std::string>{"its task 0", "its task 1", "its task 2", "its task 3"}));
    EXPECT_TRUE(sink.Messages().empty());
}

}  // namespace
