#pragma once
// Writes an image's colours as a binary PPM file, a form every image tool
// reads without question: the reference pictures of comparisons.

#include <fstream>
#include <string>

#include "core/tiles/TiledImage.h"

namespace orv::test {

inline void WritePpm(const CTiledImage& image, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.m_nWidth << " " << image.m_nHeight << "\n255\n";
    for (int y = 0; y < image.m_nHeight; ++y) {
        for (int x = 0; x < image.m_nWidth; ++x) {
            const std::uint32_t c = image.GetPixelColor(x, y);
            const char rgb[3] = {static_cast<char>(c >> 16), static_cast<char>(c >> 8),
                                 static_cast<char>(c)};
            out.write(rgb, 3);
        }
    }
}

}  // namespace orv::test
