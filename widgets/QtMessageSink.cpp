#include "widgets/QtMessageSink.h"

#include <QApplication>
#include <QMainWindow>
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

CQtMessageSink::CQtMessageSink(QObject* parent) : QObject(parent) {}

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

void CQtMessageSink::Post(std::string_view text, std::string_view caption, unsigned type) {
    if (QThread::currentThread() == thread()) {
        Open(std::string(text), std::string(caption), type);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, t = std::string(text), c = std::string(caption), type] { Open(t, c, type); },
        Qt::QueuedConnection);
}

int CQtMessageSink::Present(const std::string& text, const std::string& caption, unsigned type) {
    if (!PaintInProgress()) {
        m_up.push_back({text, caption});
        const int answer =
            m_presenter ? m_presenter(text, caption, type) : ShowBox(text, caption, type);
        m_up.erase(std::find(m_up.begin(), m_up.end(), Shown{text, caption}));
        return answer;
    }
    // A box's event loop inside a paint would deliver other paints into the
    // one not yet finished, and the painter still open on the window would
    // be drawn with after the window's backing store was ended. Whatever a
    // paint has to say is shown once the paint is over; the caller, who
    // cannot wait for an answer, gets the one that changes nothing, and the
    // box then offers only OK: nothing would follow another answer.
    PutOff(text, caption, (type & ~MB_TYPEMASK) | MB_OK, false);
    return orv::SafeAnswer(type);
}

void CQtMessageSink::Open(const std::string& text, const std::string& caption, unsigned type) {
    if (PaintInProgress()) {
        PutOff(text, caption, type, true);
        return;
    }
    if (m_presenter) {
        m_up.push_back({text, caption});
        m_presenter(text, caption, type);
        m_up.erase(std::find(m_up.begin(), m_up.end(), Shown{text, caption}));
        return;
    }
    // Over the main window, but a child of no other box: closing one box
    // leaves the others up.
    QWidget* owner = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(w) != nullptr && w->isVisible()) {
            owner = w;
            break;
        }
    }
    auto* box = new QMessageBox(owner);
    ConfigureBox(*box, text, caption, type);
    box->setWindowModality(Qt::NonModal);
    m_up.push_back({text, caption});
    connect(box, &QDialog::finished, this, [this, box, shown = Shown{text, caption}] {
        if (const auto it = std::find(m_up.begin(), m_up.end(), shown); it != m_up.end()) {
            m_up.erase(it);
        }
        box->deleteLater();
    });
    box->show();
}

void CQtMessageSink::PutOff(const std::string& text, const std::string& caption, unsigned type,
                            bool posted) {
    // A paint that raises a message raises it again at every paint: one box
    // says it.
    const Shown shown{text, caption};
    if (std::find(m_waiting.begin(), m_waiting.end(), shown) != m_waiting.end() ||
        std::find(m_up.begin(), m_up.end(), shown) != m_up.end()) {
        return;
    }
    m_waiting.push_back(shown);
    QMetaObject::invokeMethod(
        this,
        [this, text, caption, type, posted] {
            m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), Shown{text, caption}));
            if (posted) {
                Open(text, caption, type);
            } else {
                Present(text, caption, type);
            }
        },
        Qt::QueuedConnection);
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
