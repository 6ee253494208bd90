// Arbitrary bytes as a .c08 file through every reader of the format.
#include "ImageFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orv::fuzz::FuzzImageFile(data, size, ".c08");
    return 0;
}
