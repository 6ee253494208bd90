#pragma once
// Feeds arbitrary bytes to the codec as a file of one type: the loader (plain
// and with a raster copy), the information reader and the other readers the
// format's own target names. Every refusal must be one of the codec's own
// errors.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "imageio/ImageFile.h"
#include "platform/Errors.h"

namespace orv::fuzz {

inline std::filesystem::path FuzzFile(const char* extension) {
    return std::filesystem::temp_directory_path() /
           ("orv-fuzz-" + std::to_string(::getpid()) + extension);
}

template <class Fn>
void Guarded(Fn fn) {
    try {
        fn();
    } catch (const ErrorId&) {
    } catch (const CFileException&) {
    }
}

// What a format's own target runs on the file beyond the loaders and the
// information reader: the format's other readers.
struct FormatReads {
    // The loaders refuse the type (rasters are read by rectangles only).
    bool skipLoaders = false;
    std::function<void(const std::filesystem::path&)> more = {};
};

inline void FuzzImageFile(const std::uint8_t* data, std::size_t size, const char* extension,
                          const FormatReads& reads = {}) {
    const std::filesystem::path path = FuzzFile(extension);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    if (!reads.skipLoaders) {
        Guarded([&] {
            CTiledImage image;
            LoadImageFile(image, path, nullptr, {});
        });
        Guarded([&] {
            ImageFileOptions options;
            options.keepRaster = true;
            g_rasterLoadLimit = 2;
            CTiledImage image;
            std::unique_ptr<CRasterImage> raster;
            CImageFile codec;
            codec.m_bShowProgress = 0;
            codec.LoadImage(path, image, &raster, 0, options);
        });
    }
    Guarded([&] {
        CImageFile codec;
        codec.ReadInfo(path, 0);
    });
    if (reads.more) {
        reads.more(path);
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::remove(FuzzFile(".xjt"), ec);
}

// A rectangle of the file, as the print path reads rasters and bitmaps.
inline void FuzzRect(const std::filesystem::path& path) {
    Guarded([&] {
        CImageFile codec;
        codec.LoadRaster(path, 0, 0, 1, 1);
    });
}

}  // namespace orv::fuzz
