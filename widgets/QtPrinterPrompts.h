#pragma once
// The GUI's prompts for engine code: a file dialog and the overwrite
// question on the GUI thread; other threads wait for them (blocking queued).

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "printers/PrinterPrompts.h"

class CQtPrinterPrompts : public QObject, public IPrinterPrompts {
    Q_OBJECT
public:
    explicit CQtPrinterPrompts(QObject* parent = nullptr) : QObject(parent) {}
    std::optional<std::string> AskFile(const FileDialogRequest& request) override;
    // Shows COverwriteDlg; its answer, No when it is closed.
    int AskOverwrite(const std::string& path) override;

    // The file dialog a request describes, run here; nullopt on Cancel.
    static std::optional<std::string> ShowFileDialog(const FileDialogRequest& request,
                                                     QWidget* parent);
    // "Text (*.a)|*.a|Other (*.b)|*.b||" as Qt name filters.
    static QStringList NameFilters(const std::string& filter);

private:
    // Runs the question here on the GUI thread, else waits there for it.
    void OnGuiThread(const std::function<void()>& ask);
};
