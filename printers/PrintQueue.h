#pragma once
// The desktop's print queues as the program sees them: the current user's
// queued jobs, and cancelling one. The CUPS queue is the real one; tests
// give their own.

#include <memory>
#include <string>
#include <vector>

namespace orv {

struct QueuedJob {
    int id = 0;
    std::string printer;
};

class IPrintQueue {
public:
    virtual ~IPrintQueue() = default;
    // The current user's jobs on every printer; empty when the queues cannot be read.
    virtual std::vector<QueuedJob> MyJobs() = 0;
    virtual bool Cancel(const QueuedJob& job) = 0;
};

// Cancels every job of the current user; failures are skipped. The number cancelled.
int ClearMyPrintJobs(IPrintQueue& queue);

// The CUPS server's queues (the user's own jobs only).
std::unique_ptr<IPrintQueue> MakeCupsPrintQueue();

}  // namespace orv
