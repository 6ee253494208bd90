/*
 * Lists and cancels the current user's print jobs through CUPS, behind an interface that lets the
 * cancelling loop run on any queue.
 */
#include "printers/PrintQueue.h"

#include <cups/cups.h>

namespace orv {

namespace {

class CupsPrintQueue : public IPrintQueue {
public:
    std::vector<QueuedJob> MyJobs() override {
        std::vector<QueuedJob> jobs;
        cups_job_t* list = nullptr;
        // The 1 limits the list to the user's own jobs; a failed call gives no positive count, so
        // the result stays empty.
        const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &list, nullptr, 1, CUPS_WHICHJOBS_ACTIVE);
        for (int i = 0; i < count; ++i) {
            jobs.push_back({list[i].id, list[i].dest != nullptr ? list[i].dest : ""});
        }
        if (list != nullptr) {
            cupsFreeJobs(count, list);
        }
        return jobs;
    }

    bool Cancel(const QueuedJob& job) override {
        return cupsCancelJob2(CUPS_HTTP_DEFAULT, job.printer.c_str(), job.id, 0) == IPP_STATUS_OK;
    }
};

}  // namespace

int ClearMyPrintJobs(IPrintQueue& queue) {
    int cancelled = 0;
    // MyJobs returns a copied list, so cancelling does not disturb the loop.
    for (const QueuedJob& job : queue.MyJobs()) {
        if (queue.Cancel(job)) {
            ++cancelled;
        }
    }
    return cancelled;
}

std::unique_ptr<IPrintQueue> MakeCupsPrintQueue() {
    return std::make_unique<CupsPrintQueue>();
}

}  // namespace orv
