#include "printers/ui/PrinterUi.h"

#include "printers/ui/PackageDlgs.h"
#include "printers/ui/PrinterSetDlg.h"
#include "widgets/ViewDialogs.h"

namespace {

constexpr unsigned ID_DIGITAL_PRINTER_SETUP = 20042;
constexpr unsigned ID_PACKAGE_GENERATE = 20187;
constexpr unsigned ID_INSTALL_PRINTER = 20188;

}  // namespace

PrinterUiHooks& PrinterUi() {
    static PrinterUiHooks hooks;
    return hooks;
}

int RunPrinterSetDialog(QWidget* parent) {
    CPrinterSetDlg dialog(parent);
    return dialog.exec();
}

void RegisterPrinterUi(std::function<QWidget*()> parent, PrinterUiHooks hooks) {
    PrinterUi() = std::move(hooks);
    SetViewDialog(ID_DIGITAL_PRINTER_SETUP, [parent] { RunPrinterSetDialog(parent()); });
    SetViewDialog(ID_PACKAGE_GENERATE, [parent] {
        CPackageGeneratorDlg dialog(parent());
        dialog.exec();
    });
    SetViewDialog(ID_INSTALL_PRINTER, [parent] {
        CInstallPrinterDlg dialog(parent());
        dialog.exec();
    });
}
