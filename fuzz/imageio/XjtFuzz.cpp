// Arbitrary bytes as a .xjt file through every reader of the format.
#include "ImageFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orv::fuzz::FuzzImageFile(data, size, ".xjt",
                             {.skipLoaders = true, .more = orv::fuzz::FuzzRect});
    return 0;
}
