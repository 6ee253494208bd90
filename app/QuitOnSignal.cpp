#include "app/QuitOnSignal.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "platform/StopSignals.h"
#include "widgets/EventDelivery.h"

namespace {

// The write end is all the signal handler touches.
int g_pipe[2] = {-1, -1};

// How often a close that waits for a running task or an inner loop looks
// again. The task ends at its next check of the stop request, the inner loop
// when its work returns; neither has an event of its own.
constexpr int kRetryMs = 100;

// The windows a stop has asked to end, each once: one that stays (its work
// asked a question the operator answered) is left to the operator.
std::vector<QPointer<QWidget>> g_askedToEnd;

// Ends the innermost loop that runs for a window (a menu, a box, a dialog)
// as its operator would: with Escape, which answers a box with the answer
// that changes nothing and a dialog with Cancel.
void AskInnerLoopToEnd() {
    QWidget* top = QApplication::activePopupWidget();
    if (top == nullptr) {
        top = QApplication::activeModalWidget();
    }
    if (top == nullptr) {
        return;
    }
    std::erase_if(g_askedToEnd, [](const QPointer<QWidget>& w) { return w.isNull(); });
    if (std::find(g_askedToEnd.begin(), g_askedToEnd.end(), top) != g_askedToEnd.end()) {
        return;
    }
    g_askedToEnd.emplace_back(top);
    QCoreApplication::postEvent(top,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
}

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

int CQuitOnSignal::RunOutermost(const std::function<int()>& loop) {
    m_outermost = true;
    // A signal that came while start-up's own boxes were up is taken now.
    if (m_pending) {
        m_retry->start();
    }
    const int result = loop();
    m_outermost = false;
    return result;
}

void CQuitOnSignal::Take() {
    char bytes[64];
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    // What the loops being ended do on their way out begins nothing new.
    orv::SetProgramEnding(true);
    CloseWhenIdle();
}

void CQuitOnSignal::CloseWhenIdle() {
    m_pending = true;
    // A print running inside the event loop of its progress ends first: the
    // close would only be refused while it holds the printer.
    if (m_busy && m_busy()) {
        m_retry->start();
        return;
    }
    // Inside a loop a box, a dialog or start-up runs, the work that opened
    // it still holds the window and its documents and uses them once the
    // loop returns: closing them here would pull them from under it. That
    // loop is ended as its operator would end it, and the close waits until
    // nothing but its own signal or retry is being delivered.
    if (!m_outermost || orv::DeliveryDepth() > 1) {
        AskInnerLoopToEnd();
        m_retry->start();
        return;
    }
    m_retry->stop();
    m_pending = false;
    g_askedToEnd.clear();
    if (m_close) {
        // The close the user would make: its questions wait for an answer.
        const orv::OperatorScope usersClose;
        m_close();
    }
    // A close the user refused leaves the program running: its next print
    // must not stop at once. A close made ends the main loop, and the
    // program marks its end again there.
    orv::ClearStopRequest();
    orv::SetProgramEnding(false);
}
