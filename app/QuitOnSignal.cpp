#include "app/QuitOnSignal.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

namespace {

// The write end is all a signal handler may touch.
int g_pipe[2] = {-1, -1};

}  // namespace

CQuitOnSignal::CQuitOnSignal(std::function<void()> close, QObject* parent)
    : QObject(parent), m_close(std::move(close)) {
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { Take(); });
    struct sigaction action {};
    action.sa_handler = &CQuitOnSignal::OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

CQuitOnSignal::~CQuitOnSignal() {
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    delete m_notifier;
    for (int& fd : g_pipe) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

void CQuitOnSignal::OnSignal(int /*signal*/) {
    const char byte = 1;
    // Nothing can be done here about a full pipe: a close is pending anyway.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
}

void CQuitOnSignal::Take() {
    char bytes[64];
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    if (m_close) {
        m_close();
    }
}
