// Arbitrary bytes as a .pcx file through every reader of the format.
#include "ImageFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orv::fuzz::FuzzImageFile(data, size, ".pcx", {.more = [](const std::filesystem::path& path) {
                                 orv::fuzz::Guarded([&] {
                                     CImageFile codec;
                                     codec.m_bShowProgress = 0;
                                     codec.ConvertPcxToXjt(path, orv::fuzz::FuzzFile(".xjt"));
                                 });
                             }});
    return 0;
}
