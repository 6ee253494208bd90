#include "widgets/QtMessageSink.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

CQtMessageSink::CQtMessageSink(QObject* parent) : QObject(parent), m_presenter(&ShowBox) {}

int CQtMessageSink::Show(std::string_view text, std::string_view caption, unsigned type) {
    const std::string t(text);
    const std::string c(caption);
    if (QThread::currentThread() == thread()) {
        return m_presenter(t, c, type);
    }
    int answer = IDCANCEL;
    QMetaObject::invokeMethod(
        this, [&] { answer = m_presenter(t, c, type); }, Qt::BlockingQueuedConnection);
    return answer;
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
