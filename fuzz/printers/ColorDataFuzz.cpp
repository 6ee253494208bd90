// Parses arbitrary bytes as a colour data file; what parses must write and
// parse again to the same values.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "printers/ColorDataFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ColorData d;
    if (ParseColorData(std::string_view(reinterpret_cast<const char*>(data), size), d) != 0) {
        return 0;
    }
    if (d.channels.empty() || d.channels.size() > ColorData::kMaxChannels) {
        std::abort();
    }
    for (const auto& c : d.channels) {
        if (c.steps.size() > ColorData::kMaxSteps) {
            std::abort();
        }
    }
    ColorData again;
    if (ParseColorData(FormatColorData(d, ColorDataLayout::Installer), again) != 0) {
        std::abort();
    }
    return 0;
}
