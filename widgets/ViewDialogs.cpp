#include "widgets/ViewDialogs.h"

#include <map>

#include "platform/Messages.h"
#include "platform/Strings.h"
#include "printers/PrinterBase.h"
#include "printers/PrinterSetupHold.h"
#include "widgets/DocView.h"
#include "widgets/MainFrameHost.h"

namespace {

constexpr unsigned ID_MEASURE_COLOR = 20041;
constexpr unsigned ID_DIGITAL_PRINTER_SETUP = 20042;
constexpr int kStrPrinting = 210;

// The view commands whose dialogs other parts of the program give.
constexpr unsigned kDialogCommands[] = {20041, 20042, 20043, 20046, 20187,
                                        20188, 20199, 20200, 20201, 32847};

std::map<unsigned, std::function<void()>>& Openers() {
    static std::map<unsigned, std::function<void()>> openers;
    return openers;
}

std::function<void()>& AfterPrinterSetup() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

void SetViewDialog(unsigned id, std::function<void()> opener) {
    if (opener) {
        Openers()[id] = std::move(opener);
    } else {
        Openers().erase(id);
    }
}

bool HasViewDialog(unsigned id) {
    return Openers().count(id) != 0;
}

std::function<void()> ViewDialogOpener(unsigned id) {
    const auto it = Openers().find(id);
    return it != Openers().end() ? it->second : std::function<void()>();
}

void SetAfterPrinterSetup(std::function<void()> hook) {
    AfterPrinterSetup() = std::move(hook);
}

void AddViewDialogCommands(CView& view) {
    for (unsigned id : kDialogCommands) {
        view.OnCommand(id, [&view, id] {
            const std::function<void()> opener = ViewDialogOpener(id);
            if (!opener) {
                return;
            }
            // A dialog that could start printing is not opened while a job
            // holds the printer.
            if (id == ID_MEASURE_COLOR && g_printerBusy.load() != 0) {
                ShowMessageBox(LoadString(kStrPrinting));
                return;
            }
            if (id == ID_DIGITAL_PRINTER_SETUP) {
                // The set-up keeps every job away from the printer while it
                // runs; while a job prints there is nothing to set up.
                const orv::PrinterSetupHold hold;
                if (!hold.Held()) {
                    return;
                }
                opener();
                // The frame's bar shows the printer: it reads the new settings.
                if (IMainFrameHost* frame = MainFrameHostOf(&view)) {
                    frame->RefreshPrinterInfo();
                }
                if (const std::function<void()> after = AfterPrinterSetup()) {
                    after();
                }
                return;
            }
            opener();
        });
        view.CCmdTarget::OnUpdate(id, [id](CCmdUI& ui) { ui.Enable(HasViewDialog(id)); });
    }
}
