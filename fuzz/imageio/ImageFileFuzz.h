#pragma once
// Feeds arbitrary bytes to the codec as a file of one type: the loader (plain
// and with a raster copy), the information reader and the format's other
// readers. Every refusal must be one of the codec's own errors.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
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

inline void FuzzImageFile(const std::uint8_t* data, std::size_t size, const char* extension) {
    const std::filesystem::path path = FuzzFile(extension);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const int type = GetImageFileType(path);
    if (type != kFileTypeXjt) {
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
    if (type == kFileTypeXjt || type == kFileTypeBmp) {
        Guarded([&] {
            CImageFile codec;
            codec.LoadRaster(path, 0, 0, 1, 1);
        });
    }
    if (type == kFileTypeTiff) {
        Guarded([&] {
            CImageFile codec;
            codec.ReadTiffImage(path);
        });
        Guarded([&] {
            CImageFile codec;
            CTiledImage image;
            codec.LoadTiffRows(path, image);
        });
    }
    if (type == kFileTypeXjs) {
        Guarded([&] {
            CImageFile codec;
            codec.ConvertXjsToXjt(path, FuzzFile(".xjt"));
        });
        Guarded([&] {
            ImageFileOptions options;
            options.reducedLoad = true;
            CTiledImage image;
            CImageFile codec;
            codec.m_bShowProgress = 0;
            codec.LoadImage(path, image, nullptr, 0, options);
        });
    }
    if (type == kFileTypePcx) {
        Guarded([&] {
            CImageFile codec;
            codec.m_bShowProgress = 0;
            codec.ConvertPcxToXjt(path, FuzzFile(".xjt"));
        });
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::remove(FuzzFile(".xjt"), ec);
}

}  // namespace orv::fuzz
