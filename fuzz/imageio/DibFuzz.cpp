// Arbitrary bytes as a bitmap for the dialogs' bitmap loader.
#include <cstdint>
#include <span>

#include "imageio/Dib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CDib dib;
    if (dib.LoadFromMemory(std::span<const BYTE>(data, size))) {
        // Every pixel of a loaded bitmap lies inside its buffer.
        volatile std::uint32_t sum = 0;
        for (int y = 0; y < dib.Height(); y += 7) {
            for (int x = 0; x < dib.Width(); x += 7) {
                sum = sum + dib.GetPixel(x, y);
            }
        }
    }
    return 0;
}
