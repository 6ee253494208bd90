#include "printengine/PrintMarkServices.h"

#include <memory>
#include <optional>
#include <utility>

#include "halftone/InkCalibration.h"
#include "halftone/InkDefine.h"
#include "layout/LayoutMarks.h"
#include "platform/Profile.h"
#include "printers/PrinterBase.h"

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
        CInkCalibration calibration;
        if (calibration.CreateChannels() == 0 || calibration.Printer() == nullptr) {
            return std::nullopt;
        }
        // A printer tells its exact resolution once it has been taken; the
        // marks do not take it, and its set-up's resolution stands in.
        const CPrinterBase& p = *calibration.Printer();
        const double h = p.HorResolutionReal() > 0 ? p.HorResolutionReal() : p.HorResolution();
        const double v = p.VerResolutionReal() > 0 ? p.VerResolutionReal() : p.VerResolution();
        PrinterResolution r;
        if (h > 0 && v > 0) {
            r.horizontal = h;
            r.vertical = v;
        }
        return r;
    };
    marks.inks.name = [](int id) -> const char* {
        const std::shared_ptr<const CInkDefine> inks = ProcessInkDefine();
        return inks != nullptr ? inks->GetInkName(id) : nullptr;
    };
    marks.printerBusy = [] { return g_printerBusy.load() != 0; };
    SetLayoutMarkServices(std::move(marks));
}

}  // namespace orv
