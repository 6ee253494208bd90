#pragma once
// Turns the current printer setting (DigitalPrinter/PrinterName) into a
// printer object: one of the two models this system drives, or none.

#include <memory>

#include "printers/PrinterBase.h"

std::unique_ptr<CPrinterBase> CreatePrinterFromRegistry();
