/*
 * Shows a file dialog for a '|'-separated filter request and returns the chosen path, or nullopt
 * when the operator cancels.
 */
#include "app/QtPrinterPrompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QThread>

QStringList CQtPrinterPrompts::NameFilters(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    // Labels and patterns alternate. "A|*.a||" splits into "A", "*.a", "", "", so the empty label
    // at index 2 ends the list.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) {
            break;
        }
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        // Qt reads the patterns from the parentheses, so a label's own are cut first: "Text (*.a)"
        // with "*.a;*.b" gives "Text (*.a *.b)".
        out << (parts[i].contains('(') ? parts[i].left(parts[i].indexOf('(')).trimmed()
                                       : parts[i]) +
                   " (" + patterns + ")";
    }
    return out;
}

std::optional<std::string> CQtPrinterPrompts::AskFile(const FileDialogRequest& request) {
    std::optional<std::string> answer;
    auto ask = [&] {
        QFileDialog dialog(QApplication::activeWindow());
        dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog.setNameFilters(NameFilters(request.filter));
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
        dialog.selectFile(QString::fromStdString(request.initialPath));
        if (!request.promptOverwrite) {
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
        }
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            answer = dialog.selectedFiles().front().toStdString();
        }
    };
    // A blocking queued call to the thread's own object would deadlock, hence the direct call.
    if (QThread::currentThread() == thread()) {
        ask();
    } else {
        // Blocking keeps the captured request and answer alive until the dialog closes.
        QMetaObject::invokeMethod(this, ask, Qt::BlockingQueuedConnection);
    }
    return answer;
}
