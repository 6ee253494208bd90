// Arbitrary bytes as a .psd file through every reader of the format, and
// through the reader of the first layer.
#include "ImageFileFuzz.h"
#include "imageio/formats/PsdFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orv::fuzz::FuzzImageFile(data, size, ".psd");
    const std::filesystem::path path = orv::fuzz::FuzzFile(".psd");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    orv::fuzz::Guarded([&] {
        CImageFile codec;
        codec.m_bShowProgress = 0;
        CTiledImage image;
        CPsdReader reader;
        reader.Reset();
        reader.ReadFromLayers(codec, path, image, false);
    });
    std::filesystem::remove(path);
    return 0;
}
