// Arbitrary bytes as a .psd file through every reader of the format.
#include "ImageFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orv::fuzz::FuzzImageFile(data, size, ".psd");
    return 0;
}
