/*
 * Lets code on a worker thread put a question to the user and block until there is an answer or a
 * stop. The box is created, shown and closed on the prompter's own thread through queued calls,
 * while Ask waits on a shared PendingQuestion whose mutex guards the answer. Queued calls hold
 * that object by shared_ptr, so it outlives an Ask that has already returned.
 */
#include "measure/ui/QtInstrumentPrompter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/Messages.h"
#include "widgets/QtMessageSink.h"
#include "widgets/StatusProgress.h"

namespace orv {

namespace {

// What the asking thread and the GUI share about one question.
struct PendingQuestion {
    std::mutex mutex;
    // The _any variant is needed because its wait accepts a stop_token.
    std::condition_variable_any cv;
    int answer = 0;  // 0 while open
    bool withdrawn = false;
    // The box deletes itself on closing; QPointer then turns null, so a late close request finds
    // nothing to act on.
    QPointer<QMessageBox> box;
};

QWidget* BoxParent() {
    // Under the busy window, so its input filter lets the answer through.
    if (g_busyDlg != nullptr) {
        return g_busyDlg;
    }
    return QApplication::activeWindow();
}

}  // namespace

CQtInstrumentPrompter::CQtInstrumentPrompter(QObject* parent) : QObject(parent) {}

int CQtInstrumentPrompter::Ask(std::string_view text, unsigned type, std::stop_token stop) {
    // Copied because the queued call can run after Ask has returned, when the caller's text may be
    // gone.
    const std::string message(text);
    // On the prompter's own thread, waiting for a queued call would block the very loop that has
    // to run it, so the question goes straight to the message sink.
    if (QThread::currentThread() == thread()) {
        if (stop.stop_requested()) {
            return StoppedAnswer(type);
        }
        // The program's sink decides whether the box may wait here.
        IMessageSink* sink = GetMessageSink();
        return sink != nullptr ? sink->Show(message, {}, type) : SafeAnswer(type);
    }
    auto question = std::make_shared<PendingQuestion>();
    QMetaObject::invokeMethod(
        this,
        [question, message, type] {
            {
                // A stop may come before this call gets its turn; the box is then never created.
                std::lock_guard lock(question->mutex);
                if (question->withdrawn) {
                    return;
                }
            }
            auto* box = new QMessageBox(BoxParent());
            box->setAttribute(Qt::WA_DeleteOnClose);
            CQtMessageSink::ConfigureBox(*box, message, {}, type);
            QObject::connect(box, &QMessageBox::finished, [question](int button) {
                std::lock_guard lock(question->mutex);
                if (question->answer == 0) {
                    question->answer = CQtMessageSink::AnswerOf(button);
                }
                question->cv.notify_all();
            });
            {
                std::lock_guard lock(question->mutex);
                question->box = box;
            }
            box->open();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(question->mutex);
    // Wakes on an answer or a stop. If both have happened, the user's answer wins.
    question->cv.wait(lock, stop, [&] { return question->answer != 0; });
    if (question->answer != 0) {
        return question->answer;
    }
    question->withdrawn = true;
    question->answer = StoppedAnswer(type);
    // Queued behind the call that opens the box, so by now the box has either been shown or been
    // skipped.
    QMetaObject::invokeMethod(
        this,
        [question] {
            if (question->box != nullptr) {
                question->box->close();
            }
        },
        Qt::QueuedConnection);
    return question->answer;
}

}  // namespace orv
