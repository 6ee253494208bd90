/*
 * Small helpers that carry texts, lists and numbers between the engine's records and Qt widgets.
 * ShowList and TakeList form a pair around one SetupList, and the Read functions report a bad
 * entry themselves, so callers only have to stop on false.
 */
#include "printers/ui/PrinterUiSupport.h"

#include <QSignalBlocker>

#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Strings.h"
#include "printers/ui/PrinterUiStrings.h"
#include "widgets/AppStrings.h"
#include "widgets/Dialogs.h"
#include "widgets/QtPrinterPrompts.h"

namespace orv::printerui {

QString Tr(int id) {
    return QString::fromStdString(LoadString(id));
}

QStringList TrList(int id) {
    return Tr(id).split('|');
}

QString TrPart(int id, int index) {
    const QStringList parts = TrList(id);
    return index >= 0 && index < parts.size() ? parts[index] : QString();
}

void ShowList(QComboBox* box, const orv::SetupList& list) {
    // Keeps handlers quiet while the box is emptied and refilled.
    const QSignalBlocker block(box);
    box->clear();
    for (const std::string& e : list.entries) {
        box->addItem(QString::fromStdString(e));
    }
    box->setCurrentIndex(list.selected);
    box->setEnabled(list.enabled);
}

void TakeList(const QComboBox* box, orv::SetupList& list) {
    list.selected = box->currentIndex();
}

bool ReadInt(QLineEdit* field, int low, int high, int& value) {
    return CheckIntRange(field->window(), field, low, high, value);
}

// The limits are inclusive, and value is written only on success. With 0 to 10, "12" brings the
// range message and "abc" the number message.
bool ReadReal(QLineEdit* field, double low, double high, double& value) {
    const auto parsed = orv::ParseDouble(field->text().toStdString());
    const bool inRange = parsed && *parsed >= low && *parsed <= high;
    if (!inRange) {
        ShowMessageBox(
            parsed ? FormatId(IDS_PU_RANGE_REAL, low, high) : LoadString(IDS_PU_ENTER_NUMBER),
            MB_OK | MB_ICONWARNING);
        field->setFocus();
        field->selectAll();
        return false;
    }
    value = *parsed;
    return true;
}

QString RealText(double value) {
    // Fifteen digits show 0.1 as 0.1; seventeen would give 0.10000000000000001.
    return QString::fromStdString(orv::FormatC("%.15g", value));
}

AskFileFunction QtFileDialog(QWidget* parent) {
    // Holds the bare parent pointer, so the function must not be called after that widget is gone.
    return [parent](const FileDialogRequest& request) {
        return CQtPrinterPrompts::ShowFileDialog(request, parent);
    };
}

int ExecDialog(QDialog& dialog) {
    return dialog.exec();
}

}  // namespace orv::printerui
