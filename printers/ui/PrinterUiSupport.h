#pragma once
// What the printer set-up dialogs share: their texts, drop-down lists bound
// to the engine's list records, number fields read with the range message,
// and the file dialog every dialog can have replaced.

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

#include "printers/PrinterPrompts.h"
#include "printers/SetupLists.h"

namespace orv::printerui {

QString Tr(int id);
// The texts of a '|'-separated string.
QStringList TrList(int id);
// One of them; empty when the string has fewer.
QString TrPart(int id, int index);

// The list's entries, selection and state into a combo box (no signals).
void ShowList(QComboBox* box, const orv::SetupList& list);
// The combo box's selection into the list.
void TakeList(const QComboBox* box, orv::SetupList& list);

// An integer field: false after the range message (the field gets the focus).
bool ReadInt(QLineEdit* field, int low, int high, int& value);
// A real field: false after the number message (not a number) or the range message.
bool ReadReal(QLineEdit* field, double low, double high, double& value);
// A real as the framework shows one.
QString RealText(double value);

// A file dialog described by a request; nullopt on Cancel.
using AskFileFunction = std::function<std::optional<std::string>(const FileDialogRequest&)>;
AskFileFunction QtFileDialog(QWidget* parent);

// How a dialog runs the dialogs it opens (tests drive them instead).
using RunDialogFunction = std::function<int(QDialog&)>;
int ExecDialog(QDialog& dialog);

}  // namespace orv::printerui
