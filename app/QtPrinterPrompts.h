#pragma once
// The GUI's file prompts for engine code: a file dialog on the GUI thread;
// other threads wait for it (blocking queued).

#include <QObject>
#include <QString>
#include <QStringList>

#include "printers/PrinterPrompts.h"

class CQtPrinterPrompts : public QObject, public IPrinterPrompts {
    Q_OBJECT
public:
    explicit CQtPrinterPrompts(QObject* parent = nullptr) : QObject(parent) {}
    std::optional<std::string> AskFile(const FileDialogRequest& request) override;

    // "Text (*.a)|*.a|Other (*.b)|*.b||" as Qt name filters.
    static QStringList NameFilters(const std::string& filter);
};
