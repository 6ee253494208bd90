// Arbitrary bytes as a .xjs file through every reader of the format.
#include "ImageFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orv::fuzz::FuzzImageFile(data, size, ".xjs");
    return 0;
}
