#include "app/QuitOnSignal.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>

#include "platform/StopSignals.h"

namespace {

// The write end is all the signal handler touches.
int g_pipe[2] = {-1, -1};

// How often a close that waits for a running task looks again. The task
// ends at its next check of the stop request; it has no event of its own.
constexpr int kRetryMs = 100;

}  // namespace

CQuitOnSignal::CQuitOnSignal(std::function<void()> close, std::function<bool()> busy,
                             QObject* parent)
    : QObject(parent), m_close(std::move(close)), m_busy(std::move(busy)) {
    m_retry = new QTimer(this);
    m_retry->setInterval(kRetryMs);
    connect(m_retry, &QTimer::timeout, this, [this] { CloseWhenIdle(); });
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        // Without the pipe a print still stops; only the close is lost.
        orv::InstallStopSignals();
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { Take(); });
    orv::InstallStopSignals(g_pipe[1]);
}

CQuitOnSignal::~CQuitOnSignal() {
    orv::RemoveStopSignals();
    delete m_notifier;
    for (int& fd : g_pipe) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

int CQuitOnSignal::StopDescriptor() const {
    return g_pipe[0];
}

void CQuitOnSignal::Take() {
    char bytes[64];
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    CloseWhenIdle();
}

void CQuitOnSignal::CloseWhenIdle() {
    // A print running inside the event loop of its progress ends first: the
    // close would only be refused while it holds the printer.
    if (m_busy && m_busy()) {
        m_retry->start();
        return;
    }
    m_retry->stop();
    if (m_close) {
        m_close();
    }
    // A close the user refused leaves the program running: its next print
    // must not stop at once.
    orv::ClearStopRequest();
}
