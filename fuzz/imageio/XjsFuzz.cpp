// Arbitrary bytes as a .xjs file through every reader of the format.
#include "ImageFileFuzz.h"

// Gives the shared image pass a callback with two further reads of the same path: a conversion to
// .xjt, then a load with reducedLoad set and a null raster argument. Each builds its own codec, so
// the load doesn't depend on how far the conversion got.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orv::fuzz::FuzzImageFile(data, size, ".xjs", {.more = [](const std::filesystem::path& path) {
                                 orv::fuzz::Guarded([&] {
                                     CImageFile codec;
                                     codec.ConvertXjsToXjt(path, orv::fuzz::FuzzFile(".xjt"));
                                 });
                                 orv::fuzz::Guarded([&] {
                                     ImageFileOptions options;
                                     options.reducedLoad = true;
                                     CTiledImage image;
                                     CImageFile codec;
                                     codec.m_bShowProgress = 0;
                                     codec.LoadImage(path, image, nullptr, 0, options);
                                 });
                             }});
    return 0;
}
