#pragma once
// Shared pieces of the codec tests: deterministic pictures, plain reference
// files, and running the external tools that judge our files.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "platform/Progress.h"
#include "support/TempDir.h"

namespace orv::test {

// Runs a shell command; returns its standard output (and exit status).
inline std::string Shell(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    const int rc = ::pclose(pipe);
    if (status != nullptr) {
        *status = rc;
    }
    return out;
}

inline std::string Quote(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

// ImageMagick's decoding of a picture as 8-bit red, green, blue.
inline std::vector<BYTE> MagickRgb(const std::filesystem::path& file) {
    const std::string out = Shell("convert " + Quote(file) + "[0] -depth 8 rgb:- 2>/dev/null");
    return std::vector<BYTE>(out.begin(), out.end());
}

// The image's colours as 8-bit red, green, blue, top row first.
inline std::vector<BYTE> ImageRgb(const CTiledImage& image) {
    std::vector<BYTE> out;
    out.reserve(static_cast<std::size_t>(image.m_nWidth) * image.m_nHeight * 3);
    for (int y = 0; y < image.m_nHeight; ++y) {
        for (int x = 0; x < image.m_nWidth; ++x) {
            const std::uint32_t c = image.GetPixelColor(x, y);
            out.push_back(static_cast<BYTE>(c >> 16));
            out.push_back(static_cast<BYTE>(c >> 8));
            out.push_back(static_cast<BYTE>(c));
        }
    }
    return out;
}

// Writes the image as a binary PPM (a reference ImageMagick reads exactly).
inline void WritePpm(const std::filesystem::path& path, const CTiledImage& image) {
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << image.m_nWidth << " " << image.m_nHeight << "\n255\n";
    const std::vector<BYTE> rgb = ImageRgb(image);
    f.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
}

// A picture with structure in every channel; 8-bit images get a colour palette.
inline void MakePattern(CTiledImage& image, int width, int height, int bits, int seed = 0) {
    image.Create(width, height, bits, 4);
    std::vector<BYTE> row(static_cast<std::size_t>(width) * 3 + 8);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int v = (x * 7 + y * 13 + seed) & 0xFF;
            if (bits == 24) {
                row[3 * x] = static_cast<BYTE>(v);
                row[3 * x + 1] = static_cast<BYTE>((x * 3 + seed) & 0xFF);
                row[3 * x + 2] = static_cast<BYTE>((y * 5) & 0xFF);
            } else if (bits == 8) {
                row[x] = static_cast<BYTE>(v);
            } else {
                row[x] = static_cast<BYTE>(((x / 3 + y / 2 + seed) & 1) != 0 || x == y);
            }
        }
        image.PutRow(row.data(), y);
    }
    if (bits == 8) {
        for (int i = 0; i < 256; ++i) {
            image.m_pPalette[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(255 - i),
                                          static_cast<BYTE>((i * 3) & 0xFF), 0};
        }
    }
    image.UpdateBitmapInfo();
}

// The largest difference of two byte strings of one length (256 when the lengths differ).
inline int MaxDifference(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
    if (a.size() != b.size()) {
        return 256;
    }
    int d = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        d = std::max(d, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
    }
    return d;
}

inline std::vector<BYTE> ReadBytes(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<BYTE>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Loads with default options and no progress.
inline ImageLoadResult Load(const std::filesystem::path& path, CTiledImage& image,
                            ImageFileOptions options = {}) {
    CImageFile codec;
    codec.m_bShowProgress = 0;
    return codec.LoadImage(path, image, nullptr, 0, options);
}

inline void Save(const std::filesystem::path& path, CTiledImage& image,
                 ImageFileOptions options = {}) {
    CImageFile codec;
    codec.m_bShowProgress = 0;
    codec.SaveImage(path, image, 0, options);
}

// The error id a call throws, 0 when it throws none, -1 for anything else.
template <class Fn>
int ErrorOf(Fn fn) {
    try {
        fn();
    } catch (const ErrorId& e) {
        return e.id();
    } catch (const CFileException&) {
        return -2;
    } catch (...) {
        return -1;
    }
    return 0;
}

}  // namespace orv::test
