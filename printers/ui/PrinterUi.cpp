/*
 * Ties three view commands to their dialogs, each built anew on the stack for a modal run, and
 * offers the Printer Set dialog as a call of its own.
 */
#include "printers/ui/PrinterUi.h"

#include "printers/ui/PackageDlgs.h"
#include "printers/ui/PrinterSetDlg.h"
#include "widgets/DialogCommands.h"

namespace {

constexpr unsigned ID_DIGITAL_PRINTER_SETUP = 20042;
constexpr unsigned ID_PACKAGE_GENERATE = 20187;
constexpr unsigned ID_INSTALL_PRINTER = 20188;

}  // namespace

int RunPrinterSetDialog(QWidget* parent) {
    CPrinterSetDlg dialog(parent);
    return dialog.exec();
}

// Each command keeps a copy of parent and calls it only when run, so whatever it captures must
// live that long.
void RegisterPrinterUi(CCommandRegistry& registry, std::function<QWidget*()> parent) {
    SetDialogCommand(registry, ID_DIGITAL_PRINTER_SETUP,
                     [parent] { RunPrinterSetDialog(parent()); });
    SetDialogCommand(registry, ID_PACKAGE_GENERATE, [parent] {
        CPackageGeneratorDlg dialog(parent());
        dialog.exec();
    });
    SetDialogCommand(registry, ID_INSTALL_PRINTER, [parent] {
        CInstallPrinterDlg dialog(parent());
        dialog.exec();
    });
}
