#include "printers/PrinterFactory.h"

#include "platform/Profile.h"
#include "platform/StopSignals.h"
#include "printers/ClientDllPrinter.h"
#include "printers/EpsonPrinter.h"
#include "printers/PrinterRegistry.h"

std::unique_ptr<CPrinterBase> CreatePrinterFromRegistry() {
    // Whatever the window still does while it ends (a dialog closing, a bar
    // going) finds no printer rather than loading its library again and
    // saying again why it was refused.
    if (orv::ProgramEnding()) {
        return nullptr;
    }
    const std::string name = GetProfileString("DigitalPrinter", "PrinterName");
    if (name == "Epson_Stylus_Photo_750") {
        return std::make_unique<CEpsonPrinter>();
    }
    if (name == "RARAvododa") {
        return std::make_unique<CClientDllPrinter>();
    }
    return orv::PrintersOf(orv::Context::Default()).Create(name);
}

bool IsKnownPrinterName(const std::string& name) {
    return name == "Epson_Stylus_Photo_750" || name == "RARAvododa" ||
           orv::PrintersOf(orv::Context::Default()).Contains(name);
}
