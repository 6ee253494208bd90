// Feeds arbitrary run-length code (as stored tiles and swap copies hold it)
// to the decoder: byte 0 picks the depth, bytes 1-2 the tile's data size.
#include <cstdint>
#include <vector>

#include "core/tiles/MemoryManager.h"
#include "platform/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const int bits = (data[0] & 1) ? 24 : 8;
    const std::size_t dataSize =
        static_cast<std::size_t>(data[1]) | static_cast<std::size_t>(data[2]) << 8;
    const std::span<const BYTE> code(data + 3, size - 3);
    std::vector<BYTE> out(dataSize);
    const bool fits = CMemoryManager::RunsFill(code, bits, dataSize);
    try {
        CMemoryManager::DecodeRuns(code, bits, out);
    } catch (const ErrorId& e) {
        if (fits || e.id() != kErrFileBadData) {
            __builtin_trap();
        }
        return 0;
    }
    if (!fits) {
        __builtin_trap();
    }
    // What decodes must code again to something that decodes the same.
    std::vector<BYTE> again(dataSize * 2 + 2);
    again.resize(CMemoryManager::EncodeRuns(out, bits, again, again.size()));
    std::vector<BYTE> back(dataSize);
    CMemoryManager::DecodeRuns(again, bits, back);
    if (back != out) {
        __builtin_trap();
    }
    return 0;
}
