// Feeds arbitrary bytes to the swatch-file reader.
#include <cstddef>
#include <cstdint>
#include <span>

#include "color/ColorBook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CColorSwatches swatches;
    const int count = swatches.ReadMemory(std::span<const std::uint8_t>(data, size));
    // The returned count, the stored count and the list length must agree; a negative count
    // becomes huge in the cast and so cannot match the list.
    if (count != swatches.GetCount() ||
        static_cast<std::size_t>(count) != swatches.GetEntries().size()) {
        __builtin_trap();
    }
    return 0;
}
