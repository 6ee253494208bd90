// Arbitrary bytes as a .jpg file through every reader of the format (markers,
// profile reassembly, Photoshop resolution, trailer), and the marker parsers
// on the bytes themselves.
#include <vector>

#include "ImageFileFuzz.h"
#include "imageio/formats/JpegFormat.h"

namespace {

// Pictures whose decoding alone would take the fuzzer's whole time budget
// are read for their header only.
constexpr long long kMaxFuzzPixels = 4'000'000;

void FuzzJpeg(const uint8_t* data, size_t size) {
    const std::filesystem::path path = orv::fuzz::FuzzFile(".jpg");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    long long pixels = -1;
    orv::fuzz::Guarded([&] {
        CImageFile codec;
        codec.ReadInfo(path, 0);
        pixels = static_cast<long long>(codec.m_nWidth) * codec.m_nHeight;
    });
    if (pixels >= 0 && pixels <= kMaxFuzzPixels) {
        for (int mode = 0; mode < 2; ++mode) {
            orv::fuzz::Guarded([&] {
                ImageFileOptions options;
                options.keepRaster = mode == 1;
                g_rasterLoadLimit = 2;
                CTiledImage image;
                std::unique_ptr<CRasterImage> raster;
                CImageFile codec;
                codec.m_bShowProgress = 0;
                codec.LoadImage(path, image, &raster, 0, options);
            });
        }
        orv::fuzz::Guarded([&] {
            CImageFile codec;
            codec.m_bShowProgress = 0;
            codec.ConvertJpegToXjt(path, orv::fuzz::FuzzFile(".xjt"));
        });
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::remove(orv::fuzz::FuzzFile(".xjt"), ec);

    // The same bytes as a list of markers: a length byte, then that many
    // bytes, each alternately an ICC and a Photoshop marker.
    std::vector<orv::JpegMarkerView> markers;
    size_t pos = 0;
    while (pos < size) {
        const size_t n = std::min<size_t>(data[pos], size - pos - 1);
        markers.push_back(
            {markers.size() % 2 == 0 ? 0xE2 : 0xED, std::span<const BYTE>(data + pos + 1, n)});
        pos += n + 1;
    }
    (void)orv::AssembleIccProfile(markers);
    (void)orv::ReadPhotoshopResolution(markers);
    (void)orv::ParsePhotoshopResources(std::span<const BYTE>(data, size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzJpeg(data, size);
    return 0;
}
