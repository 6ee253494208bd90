#pragma once
// The engine's one pool of worker threads. Work is handed in through task
// groups that wait for their own tasks; a group's cancellation token stops
// tasks that have not started yet and is what a long task polls (fed by the
// progress indicator's Esc). Threads that block on a device (a printer's
// writer) stay their own threads and never run here.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CProgressWnd;

namespace orv {

class Context;

// Shared cancellation state: copies of a token see the same flag.
class CancellationToken {
public:
    CancellationToken() : m_flag(std::make_shared<std::atomic<bool>>(false)) {}

    void Cancel() const { m_flag->store(true, std::memory_order_release); }
    bool IsCancelled() const { return m_flag->load(std::memory_order_acquire); }
    // Steps the indicator; Esc (27) cancels the token. True once cancelled.
    bool StepIt(CProgressWnd& progress, int position) const;

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};

class TaskGroup;

class Executor {
public:
    // cap 0: one worker per core; else at most cap workers (and at least one).
    explicit Executor(unsigned cap = 0);
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // Workers the pool runs once fully started.
    unsigned WorkerCount() const { return m_nWorkers; }
    // Starts up to count workers now (they otherwise start on first need).
    // Throws std::system_error when the system refuses a thread; the workers
    // already running stay usable.
    void Reserve(unsigned count);
    // Tasks queued and not yet taken (for tests and status).
    std::size_t QueuedCount() const;
    // Tasks handed to this executor so far (for tests and status: whose
    // work ran where).
    std::uint64_t TasksQueued() const;

private:
    friend class TaskGroup;
    struct Item {
        TaskGroup* group;
        std::function<void()> task;
    };

    void Enqueue(TaskGroup& group, std::function<void()> task, bool first = false);
    // Takes the oldest queued task of the group; false when none is queued.
    bool TakeTaskOf(TaskGroup& group, std::function<void()>& task);
    void StartWorkersLocked(unsigned count);
    void WorkerLoop();

    const unsigned m_nWorkers;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Item> m_queue;
    std::uint64_t m_nQueuedTotal = 0;
    std::vector<std::thread> m_threads;
    bool m_bStopping = false;
};

// A set of tasks the caller waits for. Wait (and the destructor) also runs
// the group's still-queued tasks on the waiting thread, so a task may itself
// wait for a group without ever starving the pool. The first exception a task
// throws skips the group's tasks not yet started and is rethrown by Wait.
class TaskGroup {
public:
    explicit TaskGroup(Executor& executor, CancellationToken token = {});
    // Waits; an exception left for Wait is dropped here.
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Queues a task; once the token is cancelled, tasks not yet started are skipped.
    void Run(std::function<void()> task);
    // Queues a task ahead of every task already queued, of any group: for a
    // serial chain that other work waits on, which must not start only after
    // a burst of short tasks queued just before it.
    void RunFirst(std::function<void()> task);
    // Returns when every task has finished or was skipped; rethrows the first
    // exception of a task.
    void Wait();
    const CancellationToken& Token() const { return m_token; }

private:
    friend class Executor;
    void Queue(std::function<void()> task, bool first);
    void Execute(std::function<void()>& task);
    void WaitNoThrow();

    Executor& m_executor;
    CancellationToken m_token;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    std::size_t m_nPending = 0;
    std::exception_ptr m_error;
    // Set by the first failure: the group's later tasks are skipped, while
    // the token, which others may share, is left alone.
    std::atomic<bool> m_bFailed{false};
};

// The cores this process may run on (its CPU affinity), at least one.
unsigned UsableCores();

// The process-wide pool, one worker per core, started on first use.
Executor& DefaultExecutor();

// The executor of a context's work: the one installed in it, else the
// process-wide pool.
Executor& ExecutorOf(const Context& context);

}  // namespace orv
