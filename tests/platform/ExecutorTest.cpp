#include "platform/Executor.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Progress.h"

namespace {

TEST(ExecutorTest, GroupReturnsOnlyWhenEveryTaskHasRun) {
    orv::Executor executor;
    std::vector<int> out(1000, 0);
    orv::TaskGroup group(executor);
    for (int i = 0; i < 1000; ++i) {
        group.Run([&out, i] { out[static_cast<std::size_t>(i)] = i + 1; });
    }
    group.Wait();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(out[static_cast<std::size_t>(i)], i + 1) << i;
    }
    EXPECT_EQ(executor.QueuedCount(), 0u);
}

TEST(ExecutorTest, WorkersFollowTheUsableCoresAndTheCap) {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    const auto cores = static_cast<unsigned>(CPU_COUNT(&all));
    EXPECT_EQ(orv::Executor().WorkerCount(), cores);
    EXPECT_EQ(orv::Executor(1).WorkerCount(), 1u);
    EXPECT_EQ(orv::Executor(cores + 5).WorkerCount(), cores);

    // A process pinned to one core (as taskset does) gets one worker, however
    // many cores the machine has.
    int first = 0;
    while (!CPU_ISSET(first, &all)) {
        ++first;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned pinned = orv::Executor().WorkerCount();
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(pinned, 1u);
}

// Every worker of a one-worker pool waits for a group of its own: the waiting
// threads run their queued tasks themselves instead of starving the pool.
TEST(ExecutorTest, NestedGroupsFinishOnAOneWorkerPool) {
    orv::Executor executor(1);
    std::atomic<int> leaves{0};
    orv::TaskGroup outer(executor);
    for (int i = 0; i < 8; ++i) {
        outer.Run([&executor, &leaves] {
            orv::TaskGroup inner(executor);
            for (int k = 0; k < 8; ++k) {
                inner.Run([&leaves] { ++leaves; });
            }
            inner.Wait();
        });
    }
    outer.Wait();
    EXPECT_EQ(leaves.load(), 64);
}

TEST(ExecutorTest, FirstFailureIsRethrownAndSkipsTheRest) {
    orv::Executor executor(1);
    // The one worker is held by a task of another group, so the waiting
    // thread runs this group's tasks itself, in order.
    std::atomic<bool> open{false};
    orv::TaskGroup gate(executor);
    gate.Run([&open] { open.wait(false); });
    std::atomic<int> ran{0};
    orv::TaskGroup group(executor);
    group.Run([] { throw std::runtime_error("band failed"); });
    for (int i = 0; i < 200; ++i) {
        group.Run([&ran] { ++ran; });
    }
    try {
        group.Wait();
        ADD_FAILURE() << "the failure was lost";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "band failed");
    }
    open = true;
    open.notify_all();
    gate.Wait();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_FALSE(group.Token().IsCancelled());  // a token others may share is left alone
    EXPECT_NO_THROW(group.Wait());              // reported once
}

TEST(ExecutorTest, CancelledTokenStopsTasksNotYetStarted) {
    orv::Executor executor(1);
    orv::CancellationToken token;
    std::atomic<int> started{0};
    orv::TaskGroup group(executor, token);
    for (int i = 0; i < 500; ++i) {
        group.Run([&started, token] {
            if (++started == 10) {
                token.Cancel();
            }
        });
    }
    group.Wait();
    // The worker and the waiting thread may each have begun one more.
    EXPECT_GE(started.load(), 10);
    EXPECT_LE(started.load(), 11);

    orv::TaskGroup after(executor, token);
    after.Run([&started] { ++started; });
    after.Wait();
    EXPECT_LE(started.load(), 11);
}

// An indicator that answers Esc at its third step.
class EscAtThird : public IProgressFactory {
public:
    std::unique_ptr<IProgressIndicator> Create(int, std::string_view) override {
        struct Indicator : IProgressIndicator {
            int steps = 0;
            int Step(int) override { return ++steps == 3 ? kEscapeKey : 0; }
        };
        return std::make_unique<Indicator>();
    }
};

TEST(ExecutorTest, EscOnTheProgressIndicatorCancelsTheToken) {
    EscAtThird factory;
    ScopedProgressFactory guard(&factory);
    CProgressWnd progress(10);
    orv::CancellationToken token;
    const orv::CancellationToken copy = token;
    EXPECT_FALSE(token.StepIt(progress, 1));
    EXPECT_FALSE(token.StepIt(progress, 2));
    EXPECT_TRUE(token.StepIt(progress, 3));
    EXPECT_TRUE(copy.IsCancelled());
    EXPECT_TRUE(token.StepIt(progress, 4));  // stays cancelled
}

// A serial chain queued with RunFirst starts before the short tasks queued
// ahead of it, of its own group or another, so it never waits for a burst.
TEST(ExecutorTest, ATaskRunFirstGoesAheadOfTheQueue) {
    orv::Executor executor(1);
    std::atomic<bool> open{false};
    orv::TaskGroup gate(executor);
    gate.Run([&open] { open.wait(false); });
    while (executor.QueuedCount() != 0) {
        std::this_thread::yield();
    }
    std::mutex orderMutex;
    std::string order;
    std::atomic<int> ran{0};
    const auto note = [&](char c) {
        return [&, c] {
            {
                std::lock_guard lock(orderMutex);
                order += c;
            }
            ++ran;
            ran.notify_all();
        };
    };
    orv::TaskGroup burst(executor);
    orv::TaskGroup chain(executor);
    burst.Run(note('a'));
    burst.Run(note('b'));
    chain.Run(note('x'));
    chain.RunFirst(note('C'));
    burst.RunFirst(note('D'));
    EXPECT_EQ(executor.QueuedCount(), 5u);
    open = true;
    open.notify_all();
    // Only the pool's one worker runs them, in queue order.
    for (int n = ran.load(); n < 5; n = ran.load()) {
        ran.wait(n);
    }
    burst.Wait();
    chain.Wait();
    gate.Wait();
    EXPECT_EQ(order, "DCabx");
}

TEST(ExecutorTest, DefaultExecutorIsOnePool) {
    EXPECT_EQ(&orv::DefaultExecutor(), &orv::DefaultExecutor());
    std::atomic<int> n{0};
    orv::TaskGroup group(orv::DefaultExecutor());
    for (int i = 0; i < 50; ++i) {
        group.Run([&n] { ++n; });
    }
    group.Wait();
    EXPECT_EQ(n.load(), 50);
}

}  // namespace
