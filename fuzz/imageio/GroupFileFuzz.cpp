// Arbitrary bytes as the text of a layer group file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "imageio/GroupFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > orv::kMaxGroupFileSize)
        return 0;
    const orv::GroupFileData parsed =
        orv::ParseGroupFile(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)orv::FormatGroupFile(parsed);
    return 0;
}
