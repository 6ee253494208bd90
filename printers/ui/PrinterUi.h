#pragma once
// The printer set-up dialogs' entry points: the layer view's commands
// DigitalPrinter Setup (20042), Printer Package Generate (20187) and Install
// Printer (20188), the Printer Set dialog for the RIP-file print dialog and
// bar and the Check Bar Setting dialog for the print layout. What the dialogs
// open of other parts (the colour set-up, the test bar, the frame's Clear
// all tools) are owned commands of the dialogs' registry (widgets/DialogCommands.h).

#include <QWidget>
#include <functional>

#include "layout/LayoutFraming.h"

class CCheckBarSetDlg;
class CCommandRegistry;

// Puts the three dialogs under their view commands; the parent comes from the caller.
void RegisterPrinterUi(CCommandRegistry& registry, std::function<QWidget*()> parent);

// Runs the Printer Set dialog modally (the caller keeps the printer held).
int RunPrinterSetDialog(QWidget* parent);

// Runs the Check Bar Setting dialog on the layout's values (millimetres in
// and out); IDOK when the operator confirmed, and only then are the values
// changed. `run` replaces the modal run (tests).
int RunCheckBarSetDialog(CheckBarValues& values, QWidget* parent = nullptr,
                         const std::function<int(CCheckBarSetDlg&)>& run = {});
