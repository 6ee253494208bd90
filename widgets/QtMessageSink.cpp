#include "widgets/QtMessageSink.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QThread>
#include <QWidget>
#include <algorithm>

#include "widgets/EventDelivery.h"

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
    if (orv::OperatorMayAnswer()) {
        // A notice a box already says, or is about to, is said once.
        if ((type & MB_TYPEMASK) == MB_OK && Known(text, caption)) {
            return IDOK;
        }
        m_up.push_back({text, caption});
        const int answer =
            m_presenter ? m_presenter(text, caption, type) : ShowBox(text, caption, type);
        Closed(text, caption);
        return answer;
    }
    // A box's event loop here would deliver more events into the delivery
    // not yet finished: the window being shown would be walked after its
    // parts were freed, a paint's painter drawn with after its backing store
    // ended, a timer or a socket's read run again inside itself; outside
    // every loop it would hold off the stop signals. Whatever it has to say
    // is shown once the delivery is over; the caller, who cannot wait for an
    // answer, gets the one that changes nothing, and the box then offers
    // only OK: nothing would follow another answer.
    PutOff(text, caption, (type & ~MB_TYPEMASK) | MB_OK);
    return orv::SafeAnswer(type);
}

void CQtMessageSink::Open(const std::string& text, const std::string& caption, unsigned type) {
    if (!orv::OperatorMayAnswer()) {
        PutOff(text, caption, type);
        return;
    }
    if (Known(text, caption)) {
        return;
    }
    OpenNow(text, caption, type);
}

void CQtMessageSink::OpenNow(const std::string& text, const std::string& caption, unsigned type) {
    m_up.push_back({text, caption});
    if (m_presenter) {
        m_presenter(text, caption, type);
        Closed(text, caption);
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
    connect(box, &QDialog::finished, box, &QObject::deleteLater);
    // Closed by the operator, or gone with the window it stood over.
    connect(box, &QObject::destroyed, this, [this, text, caption] { Closed(text, caption); });
    box->show();
}

void CQtMessageSink::PutOff(const std::string& text, const std::string& caption, unsigned type) {
    // Work that raises a message raises it again each time it runs (every
    // paint, every launch handed the same failing job): one box says it.
    if (Known(text, caption)) {
        return;
    }
    m_waiting.push_back({text, caption});
    QMetaObject::invokeMethod(
        this,
        [this, text, caption, type] {
            m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), Shown{text, caption}));
            // Its caller has gone on: the box holds nothing up, wherever the
            // loop that shows it runs.
            OpenNow(text, caption, type);
        },
        Qt::QueuedConnection);
}

bool CQtMessageSink::Known(const std::string& text, const std::string& caption) const {
    const Shown shown{text, caption};
    return std::find(m_waiting.begin(), m_waiting.end(), shown) != m_waiting.end() ||
           std::find(m_up.begin(), m_up.end(), shown) != m_up.end();
}

void CQtMessageSink::Closed(const std::string& text, const std::string& caption) {
    if (const auto it = std::find(m_up.begin(), m_up.end(), Shown{text, caption});
        it != m_up.end()) {
        m_up.erase(it);
    }
    if (!BoxesUp()) {
        emit boxesClosed();
    }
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
