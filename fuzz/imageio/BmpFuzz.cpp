// Arbitrary bytes as a .bmp file through every reader of the format.
#include "ImageFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orv::fuzz::FuzzImageFile(data, size, ".bmp", {.more = orv::fuzz::FuzzRect});
    return 0;
}
