#include "widgets/QtMessageSink.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QWidget>
#include <algorithm>

namespace {

// True while a widget's paint event is being delivered.
bool PaintInProgress() {
    const QWidgetList widgets = QApplication::allWidgets();
    return std::any_of(widgets.begin(), widgets.end(), [](const QWidget* w) {
        return w->testAttribute(Qt::WA_WState_InPaintEvent);
    });
}

}  // namespace

CQtMessageSink::CQtMessageSink(QObject* parent) : QObject(parent), m_presenter(&ShowBox) {}

int CQtMessageSink::Show(std::string_view text, std::string_view caption, unsigned type) {
    const std::string t(text);
    const std::string c(caption);
    if (QThread::currentThread() == thread()) {
        return Present(t, c, type);
    }
    int answer = IDCANCEL;
    QMetaObject::invokeMethod(
        this, [&] { answer = Present(t, c, type); }, Qt::BlockingQueuedConnection);
    return answer;
}

int CQtMessageSink::Present(const std::string& text, const std::string& caption, unsigned type) {
    if (!PaintInProgress()) {
        return m_presenter(text, caption, type);
    }
    // A box's event loop inside a paint would deliver other paints into the
    // one not yet finished, and the painter still open on the window would
    // be drawn with after the window's backing store was ended. Whatever a
    // paint has to say is shown once the paint is over; the caller, who
    // cannot wait for an answer, gets the one that changes nothing, and the
    // box then offers only OK: nothing would follow another answer.
    const unsigned notice = (type & ~MB_TYPEMASK) | MB_OK;
    QMetaObject::invokeMethod(
        this, [this, text, caption, notice] { Present(text, caption, notice); },
        Qt::QueuedConnection);
    return orv::SafeAnswer(type);
}

int CQtMessageSink::ShowBox(const std::string& text, const std::string& caption, unsigned type) {
    QMessageBox box(QApplication::activeWindow());
    ConfigureBox(box, text, caption, type);
    return AnswerOf(box.exec());
}

void CQtMessageSink::ConfigureBox(QMessageBox& box, const std::string& text,
                                  const std::string& caption, unsigned type) {
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    switch (type & 0xF0) {
        case MB_ICONERROR:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONWARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
    }
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MB_YESNOCANCEL:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        case MB_YESNO:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case MB_RETRYCANCEL:
            box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
            break;
        default:
            box.setStandardButtons(QMessageBox::Ok);
            break;
    }
}

int CQtMessageSink::AnswerOf(int button) {
    switch (button) {
        case QMessageBox::Ok:
            return IDOK;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        case QMessageBox::Retry:
            return IDRETRY;
        default:
            return IDCANCEL;
    }
}
