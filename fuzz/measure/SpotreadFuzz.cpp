// Feeds arbitrary text to the readers of the colour instrument tool's output,
// line by line as the plug-in does. A reading may only come from a complete
// group, so every figure it holds must be a finite number that was read.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "measure/spotread/SpotreadParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& port : orv::spotread::ParsePorts(text)) {
        if (port.number <= 0) {
            std::abort();
        }
        orv::spotread::DeviceTypeOf(port.name);
    }
    orv::spotread::SpotreadParser parser;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            parser.Partial(text.substr(start));
            break;
        }
        if (parser.Line(text.substr(start, end - start)) ==
            orv::spotread::SpotreadParser::Event::Reading) {
            const auto r = parser.TakeReading();
            for (const double v : r.spectrum) {
                if (!std::isfinite(v)) {
                    std::abort();
                }
            }
            for (const double v : r.lab) {
                if (!std::isfinite(v)) {
                    std::abort();
                }
            }
        }
        start = end + 1;
    }
    return 0;
}
