#pragma once
// Turns the current printer setting (DigitalPrinter/PrinterName) into a
// printer object: one of the two models this system drives, or none.

#include <memory>
#include <string>

#include "printers/PrinterBase.h"

std::unique_ptr<CPrinterBase> CreatePrinterFromRegistry();

// True when a printer of that name can be made: one of the two models or a
// registered one.
bool IsKnownPrinterName(const std::string& name);
