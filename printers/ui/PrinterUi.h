#pragma once
// The printer set-up dialogs' entry points: the layer view's commands
// DigitalPrinter Setup (20042), Printer Package Generate (20187) and Install
// Printer (20188), the Printer Set dialog for the RIP-file print dialog and
// bar, the Check Bar Setting dialog for the print layout, and the services
// of other parts the dialogs call, which app/main.cpp fills.

#include <QWidget>
#include <functional>

#include "layout/LayoutFraming.h"

class CCheckBarSetDlg;
class CCommandRegistry;

struct PrinterUiHooks {
    // The colour set-up dialog (ICC Profile); unset, the button only makes
    // the colour engine read its settings again.
    std::function<void(QWidget* parent)> colorSet;
    // Prints the ink test bar through a colour-block card (Channel Set's TestBar).
    std::function<void()> printTestBar;
    // The main frame's "Clear all tools" (745), sent when Density Adjust closes.
    std::function<void()> clearAllTools;
};

PrinterUiHooks& PrinterUi();

// Puts the three dialogs under their view commands; the parent comes from the caller.
void RegisterPrinterUi(CCommandRegistry& registry, std::function<QWidget*()> parent,
                       PrinterUiHooks hooks);

// Runs the Printer Set dialog modally (the caller keeps the printer held).
int RunPrinterSetDialog(QWidget* parent);

// Runs the Check Bar Setting dialog on the layout's values (millimetres in
// and out); IDOK when the operator confirmed, and only then are the values
// changed. `run` replaces the modal run (tests).
int RunCheckBarSetDialog(CheckBarValues& values, QWidget* parent = nullptr,
                         const std::function<int(CCheckBarSetDlg&)>& run = {});
