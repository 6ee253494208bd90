/*
 * Turns stop signals into a flag that running work can poll, plus an optional byte that wakes an
 * event loop. The request outlives RemoveStopSignals and goes only with ClearStopRequest. The
 * ending mark is separate: the handler never touches it.
 */
#include "platform/StopSignals.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace orv {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};

volatile std::sig_atomic_t g_stopRequested = 0;
std::atomic<bool> g_ending{false};
// Read by the handler: lock-free, so safe there.
std::atomic<int> g_wakeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int /*signal*/) {
    const int savedErrno = errno;
    g_stopRequested = 1;
    // The flag is already set here, so a loop woken by the byte finds the request.
    if (const int fd = g_wakeFd.load(); fd >= 0) {
        const char byte = 1;
        // A full pipe already holds a wake-up.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

void InstallStopSignals(int wakeFd) {
    // Stored before the handlers go in, so the first signal caught already uses this descriptor.
    g_wakeFd = wakeFd;
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : kStopSignals) {
        ::sigaction(s, &action, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

void RemoveStopSignals() {
    for (const int s : kStopSignals) {
        std::signal(s, SIG_DFL);
    }
    g_wakeFd = -1;
}

bool StopRequested() {
    return g_stopRequested != 0;
}

void ClearStopRequest() {
    g_stopRequested = 0;
}

const volatile std::sig_atomic_t* StopRequestFlag() {
    return &g_stopRequested;
}

bool ProgramEnding() {
    return g_ending;
}

void SetProgramEnding(bool ending) {
    g_ending = ending;
}

}  // namespace orv
