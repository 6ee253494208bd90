/*
 * Asks the operator for a file name or an overwrite decision on behalf of code that may run on
 * another thread. Both questions go through OnGuiThread, which runs them at once or blocks the
 * caller until the GUI thread has run them, so an answer can be written straight into the caller's
 * local variable.
 */
#include "widgets/QtPrinterPrompts.h"

#include <QApplication>
#include <QThread>

#include "widgets/Dialogs.h"
#include "widgets/FileDialog.h"
#include "widgets/FileTypeNames.h"

QStringList CQtPrinterPrompts::NameFilters(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    // Text and pattern come in pairs and an empty text ends the list: "Text (*.a)|*.a||" splits
    // into four parts, so i = 0 adds a filter and i = 2 stops.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) {
            break;
        }
        out << ShownFileType(parts[i], parts[i + 1]);
    }
    return out;
}

void CQtPrinterPrompts::OnGuiThread(const std::function<void()>& ask) {
    // A blocking queued call to the caller's own thread would deadlock, so there the question runs
    // directly.
    if (QThread::currentThread() == thread()) {
        ask();
    } else {
        QMetaObject::invokeMethod(this, ask, Qt::BlockingQueuedConnection);
    }
}

std::optional<std::string> CQtPrinterPrompts::ShowFileDialog(const FileDialogRequest& request,
                                                             QWidget* parent) {
    CFileDialog dialog(parent);
    if (!request.title.empty()) {
        dialog.setWindowTitle(QString::fromStdString(request.title));
    }
    dialog.setAcceptMode(request.save ? CFileDialog::AcceptSave : CFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? CFileDialog::AnyFile : CFileDialog::ExistingFile);
    // An open request that may name a new file needs AnyFile, since ExistingFile accepts only
    // names that exist.
    if (!request.save && !request.mustExist) {
        dialog.setFileMode(CFileDialog::AnyFile);
    }
    dialog.setNameFilters(NameFilters(request.filter));
    dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    dialog.StartAt(QString::fromStdString(request.initialPath));
    if (!request.promptOverwrite) {
        dialog.setOption(CFileDialog::DontConfirmOverwrite);
    }
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        return dialog.selectedFiles().front().toStdString();
    }
    return std::nullopt;
}

std::optional<std::string> CQtPrinterPrompts::AskFile(const FileDialogRequest& request) {
    std::optional<std::string> answer;
    OnGuiThread([&] { answer = ShowFileDialog(request, QApplication::activeWindow()); });
    return answer;
}

int CQtPrinterPrompts::AskOverwrite(const std::string& path) {
    int answer = kOverwriteNo;
    auto ask = [&] {
        COverwriteDlg dialog(QApplication::activeWindow());
        dialog.SetFileName(path);
        dialog.DoModal();
        answer = dialog.m_nResult;
    };
    OnGuiThread(ask);
    return answer;
}
