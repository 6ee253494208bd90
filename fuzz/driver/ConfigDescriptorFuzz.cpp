// The configuration descriptor comes from the device: any bytes must parse or
// be refused without reading outside them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "driver/UsbDescriptors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact copy, so the sanitizer sees any read past the end.
    const std::vector<std::uint8_t> bytes(data, data + size);
    const auto iface = orv::driver::ParseFirstInterface(bytes);
    if (iface) {
        volatile std::size_t n = iface->endpoints.size();
        (void)n;
    }
    (void)orv::driver::ConfigurationTotalLength(bytes);
    return 0;
}
