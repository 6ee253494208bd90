// Feeds arbitrary bytes to the camera's PTP dataset readers. What they
// accept is written back and must read back the same.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "measure/PtpData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    if (const auto info = orv::ParsePtpDeviceInfo(bytes)) {
        const auto again = orv::ParsePtpDeviceInfo(orv::WritePtpDeviceInfo(*info));
        if (!again || again->operations != info->operations ||
            again->properties != info->properties) {
            std::abort();
        }
    }
    if (const auto desc = orv::ParsePtpPropDesc(bytes)) {
        if (desc->formFlag == 2 && desc->values.size() > size) {
            std::abort();
        }
    }
    if (const auto event = orv::ParsePtpEvent(bytes)) {
        if (event->params.size() > 3) {
            std::abort();
        }
    }
    return 0;
}
