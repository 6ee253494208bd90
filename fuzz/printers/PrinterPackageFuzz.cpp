// Printer packages come from other computers: the reader must refuse any
// bytes that do not make a package whose every name and body is usable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "printers/PrinterList.h"
#include "printers/PrinterPackage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto package = CPrinterPackage::Parse(bytes);
    if (!package) {
        return 0;
    }
    if (!CPrinterList::IsValidName(package->printerName) ||
        !CPrinterList::IsValidName(package->modelName) ||
        !CPrinterList::IsValidName(package->dllName)) {
        std::abort();
    }
    std::uint64_t end = 0;
    for (const auto& entry : package->entries) {
        if (!CPrinterPackage::IsValidEntryName(entry.name) || entry.offset < end ||
            entry.offset + entry.size > size) {
            std::abort();
        }
        end = entry.offset + entry.size;
    }
    return 0;
}
