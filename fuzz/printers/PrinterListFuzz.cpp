// The printer list and a model file come from the program folder, where a
// package installer or a user may have left anything: both readers must take
// any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "printers/PrinterList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CPrinterList list;
    list.ParsePrinterList(text);
    list.ParseModelFile(text);
    for (int i = -1; i <= list.m_nPrinterCount; ++i) {
        (void)list.GetPrinterName(i);
    }
    for (int i = -1; i <= list.GetModelCount(); ++i) {
        (void)list.GetChannelCount(list.GetModel(i));
    }
    return 0;
}
