/*
 * Runs queued tasks on a pool of worker threads and lets a group of tasks be waited for together.
 * A TaskGroup counts each task as pending and hands it to its Executor, whose workers take items
 * from the front of one queue and call the group's Execute, which keeps the first failure and
 * counts down. A waiting thread runs its own group's queued tasks before it sleeps. Queue items
 * hold the address of their group, so a group must outlive its tasks and the executor its groups.
 */
#include "platform/Executor.h"

#include <sched.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/Context.h"
#include "platform/CrashReporter.h"
#include "platform/NoticeScope.h"
#include "platform/Progress.h"

namespace orv {

bool CancellationToken::StepIt(CProgressWnd& progress, int position) const {
    if (progress.StepIt(position) == kEscapeKey) {
        Cancel();
    }
    return IsCancelled();
}

// A process pinned to two cores (taskset, a container's CPU set) gains
// nothing from a thread per core of the machine.
unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) {
            return static_cast<unsigned>(count);
        }
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// A cap of 0 means no cap. Otherwise, on 4 cores, a cap of 16 gives 4 and a cap of 2 gives 2.
unsigned WorkersFor(unsigned cap) {
    const unsigned cores = UsableCores();
    return cap == 0 ? cores : std::clamp(cap, 1u, cores);
}

}  // namespace

// ---- Executor ---------------------------------------------------------------------

Executor::Executor(unsigned cap) : m_nWorkers(WorkersFor(cap)) {}

// Setting the flag under the mutex keeps a worker from missing it between testing its condition
// and going to sleep. The lock is released before join, as the workers need it to empty the queue
// and leave.
Executor::~Executor() {
    {
        std::lock_guard lock(m_mutex);
        m_bStopping = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) {
        t.join();
    }
}

void Executor::Reserve(unsigned count) {
    std::lock_guard lock(m_mutex);
    StartWorkersLocked(count);
}

std::size_t Executor::QueuedCount() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

std::uint64_t Executor::TasksQueued() const {
    std::lock_guard lock(m_mutex);
    return m_nQueuedTotal;
}

// The caller holds m_mutex. The pool only grows, and not beyond m_nWorkers.
void Executor::StartWorkersLocked(unsigned count) {
    const unsigned wanted = std::min(count, m_nWorkers);
    while (m_threads.size() < wanted) {
        m_threads.emplace_back([this] { WorkerLoop(); });
    }
}

void Executor::Enqueue(TaskGroup& group, std::function<void()> task, bool first) {
    {
        std::lock_guard lock(m_mutex);
        if (first) {
            m_queue.push_front({&group, std::move(task)});
        } else {
            m_queue.push_back({&group, std::move(task)});
        }
        ++m_nQueuedTotal;
        // A pool that cannot grow still finishes its work: the waiting
        // thread runs what no worker took.
        try {
            // One more worker is asked for with each task until the pool is full, whether or not
            // others are idle.
            StartWorkersLocked(static_cast<unsigned>(m_threads.size()) + 1);
        } catch (const std::system_error&) {
        }
    }
    m_wake.notify_one();
}

bool Executor::TakeTaskOf(TaskGroup& group, std::function<void()>& task) {
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_queue.begin(), m_queue.end(),
                                 [&group](const Item& item) { return item.group == &group; });
    if (it == m_queue.end()) {
        return false;
    }
    task = std::move(it->task);
    m_queue.erase(it);
    return true;
}

void Executor::WorkerLoop() {
    // A stack overflow on a worker is reported too.
    orv::InstallCrashStack();
    for (;;) {
        Item item;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_bStopping || !m_queue.empty(); });
            if (m_queue.empty()) {
                return;  // stopping, and nothing is left
            }
            item = std::move(m_queue.front());
            m_queue.pop_front();
        }
        item.group->Execute(item.task);
    }
}

// ---- TaskGroup ----------------------------------------------------------------------

TaskGroup::TaskGroup(Executor& executor, CancellationToken token)
    : m_executor(executor), m_token(std::move(token)) {}

// Queued tasks point to this group, so it waits for them; a stored exception is dropped, since a
// destructor must not throw.
TaskGroup::~TaskGroup() {
    WaitNoThrow();
}

void TaskGroup::Run(std::function<void()> task) {
    Queue(std::move(task), false);
}

void TaskGroup::RunFirst(std::function<void()> task) {
    Queue(std::move(task), true);
}

void TaskGroup::Queue(std::function<void()> task, bool first) {
    // A task is part of the work that queued it: what it tells the user is
    // that work's.
    if (std::shared_ptr<NoticeTaker> taker = CurrentNoticeTaker()) {
        task = [taker = std::move(taker), inner = std::move(task)] {
            const NoticeScope scope(taker);
            inner();
        };
    }
    {
        // Counted before it is queued, because a worker may finish the task before Enqueue
        // returns.
        std::lock_guard lock(m_mutex);
        ++m_nPending;
    }
    try {
        m_executor.Enqueue(*this, std::move(task), first);
    } catch (...) {
        std::lock_guard lock(m_mutex);
        --m_nPending;
        throw;
    }
}

void TaskGroup::Execute(std::function<void()>& task) {
    std::exception_ptr error;
    // After a cancel or a failure the remaining tasks are skipped, but still counted down so that
    // the wait ends.
    if (!m_token.IsCancelled() && !m_bFailed.load(std::memory_order_acquire)) {
        try {
            task();
        } catch (...) {
            error = std::current_exception();
        }
    }
    task = nullptr;  // the task's captures go before the waiter may return
    std::lock_guard lock(m_mutex);
    if (error && !m_error) {
        m_error = error;
        m_bFailed.store(true, std::memory_order_release);
    }
    // Notifying under the lock keeps the waiter from seeing zero, returning and destroying the
    // group while notify_all still uses it.
    if (--m_nPending == 0) {
        m_finished.notify_all();
    }
}

// The caller runs its own queued tasks first, so a task that waits on an inner group gets that
// work done even when every worker is busy.
void TaskGroup::WaitNoThrow() {
    std::function<void()> task;
    while (m_executor.TakeTaskOf(*this, task)) {
        Execute(task);
    }
    std::unique_lock lock(m_mutex);
    m_finished.wait(lock, [this] { return m_nPending == 0; });
}

// Skipped tasks raise nothing here, so a caller that must know of a cancel checks the token.
// m_error is cleared on the way out but m_bFailed stays set, so tasks added after a failure are
// skipped.
void TaskGroup::Wait() {
    WaitNoThrow();
    std::exception_ptr error;
    {
        std::lock_guard lock(m_mutex);
        error = std::exchange(m_error, nullptr);
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

// Built on first use, which the language makes thread-safe for a local static.
Executor& DefaultExecutor() {
    static Executor executor;
    return executor;
}

Executor& ExecutorOf(const Context& context) {
    Executor* installed = context.GetExecutor();
    return installed != nullptr ? *installed : DefaultExecutor();
}

}  // namespace orv
