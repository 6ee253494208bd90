#include "printengine/PrintMarkServices.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "halftone/InkCalibration.h"
#include "halftone/InkDefine.h"
#include "layout/LayoutMarks.h"
#include "platform/Profile.h"
#include "printers/PrinterBase.h"
#include "printers/PrinterFactory.h"

namespace orv {

int PrintMarkUnit() {
    const int unit = AppProfile().GetProfileInt("PrintSetting", "Metric", 2);
    return unit >= 1 && unit <= 3 ? unit : 2;
}

void InstallPrintMarkServices() {
    LayoutMarkServices marks;
    marks.fields.unit = PrintMarkUnit;
    marks.fields.now = LocalTimeNow;
    marks.fields.resolution = []() -> std::optional<PrinterResolution> {
        // Only the printer object is made, not an ink calibration: that
        // would open the production database (checking the file and adding
        // its journal) each time a view paints a mark, and say what it found
        // in the middle of the paint.
        const std::unique_ptr<CPrinterBase> printer = CreatePrinterFromRegistry();
        if (!printer) {
            return std::nullopt;
        }
        // The printer names the resolution of the mode it is set to when
        // asked; taking it for that would open a task on a plug-in printer
        // (and wait behind a print that holds it), so it is only asked.
        CPrinterBase& p = *printer;
        PrinterResolution r;
        try {
            p.UpdateResolution();
        } catch (...) {
            return r;  // a printer that cannot answer shows 360 x 360
        }
        if (p.HorResolutionReal() > 0 && p.VerResolutionReal() > 0) {
            r.horizontal = p.HorResolutionReal();
            r.vertical = p.VerResolutionReal();
        }
        return r;
    };
    marks.inks.name = [](int id) -> const char* {
        const std::shared_ptr<const CInkDefine> inks = ProcessInkDefine();
        return inks != nullptr ? inks->GetInkName(id) : nullptr;
    };
    // Read when a bar is made: the window loads its inks after installing these.
    marks.inks.initials = [] {
        std::string letters;
        if (const std::shared_ptr<const CInkDefine> inks = ProcessInkDefine()) {
            const InkDefineRow* rows = inks->GetListedRows();
            for (int i = 0; i < inks->GetListedCount(); ++i) {
                if (rows[i].name[0] != '\0') {
                    letters += rows[i].name[0];
                }
            }
        }
        return letters;
    };
    marks.printerBusy = [] { return g_printerBusy.load() != 0; };
    SetLayoutMarkServices(std::move(marks));
}

}  // namespace orv
