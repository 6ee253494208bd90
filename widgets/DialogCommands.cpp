#include "widgets/DialogCommands.h"

#include <QApplication>
#include <QWidget>

#include "platform/Messages.h"
#include "platform/Strings.h"
#include "printers/PrinterBase.h"
#include "printers/PrinterSetupHold.h"
#include "widgets/CommandRegistry.h"
#include "widgets/MainFrameHost.h"

namespace {

constexpr unsigned ID_MEASURE_COLOR = 20041;
constexpr unsigned ID_DIGITAL_PRINTER_SETUP = 20042;
constexpr int kStrPrinting = 210;

// The main window whose active view routed the command.
IMainFrameHost* RoutingFrame() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* frame = dynamic_cast<IMainFrameHost*>(w); frame && frame->ActiveView()) {
            return frame;
        }
    }
    return nullptr;
}

void SetUpPrinter(const CCommandRegistry& registry, const std::function<void()>& open) {
    // The set-up keeps every job away from the printer while it runs; while
    // a job prints there is nothing to set up.
    const orv::PrinterSetupHold hold;
    if (!hold.Held()) {
        return;
    }
    open();
    // The frame's bar shows the printer: it reads the new settings.
    IMainFrameHost* frame = RoutingFrame();
    if (frame != nullptr) {
        frame->RefreshPrinterInfo();
    }
    if (const auto* after =
            registry.FindOwnedCommand<void(QWidget*)>(ID_OWNED_AFTER_PRINTER_SETUP)) {
        (*after)(dynamic_cast<QWidget*>(frame));
    }
}

}  // namespace

void SetDialogCommand(CCommandRegistry& registry, unsigned id, std::function<void()> open) {
    std::function<void()> handler;
    if (id == ID_MEASURE_COLOR) {
        // A dialog that could start printing is not opened while a job
        // holds the printer.
        handler = [open = std::move(open)] {
            if (g_printerBusy.load() != 0) {
                ShowMessageBox(LoadString(kStrPrinting));
                return;
            }
            open();
        };
    } else if (id == ID_DIGITAL_PRINTER_SETUP) {
        handler = [&registry, open = std::move(open)] { SetUpPrinter(registry, open); };
    } else {
        handler = std::move(open);
    }
    registry.SetHandler(id, CmdLevel::View, std::move(handler));
}
