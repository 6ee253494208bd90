#include "measure/ColorPercent.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/tiles/TiledImage.h"
#include "measure/InkParamTables.h"
#include "measure/MeasureStrings.h"
#include "platform/Context.h"

namespace orv {

std::vector<std::string> ColorPercentOf(const CTiledImage* image, const std::string& format) {
    if (image == nullptr || image->m_nBits != 8 || image->m_nWidth <= 0 || image->m_nHeight <= 0) {
        return {};
    }
    const int kind = image->m_colorRanges.m_nRangeKind;
    if (kind != 1 && kind != 2) {
        return {};
    }
    std::array<double, 256> counts{};
    const auto width = static_cast<std::size_t>(image->m_nWidth);
    const auto row = std::make_unique_for_overwrite<BYTE[]>(width);
    // Whole-number counts keep the sum exact however large the image; four
    // banks let neighbouring pixels of one value count without waiting on
    // each other. An indexed design is mostly flat fills: eight equal pixels
    // read as one word count at once, and a run of such words adds once.
    std::array<std::array<std::uint64_t, 256>, 4> banks{};
    constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
    const auto word = [](const BYTE* p) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    for (int y = 0; y < image->m_nHeight; ++y) {
        image->GetSegmentPadded(0, y, image->m_nWidth, row.get(), 0xFF);
        const BYTE* pixels = row.get();
        std::size_t x = 0;
        while (x + 8 <= width) {
            const BYTE value = pixels[x];
            const std::uint64_t flat = kEveryByte * value;
            if (word(pixels + x) == flat) {
                const std::size_t start = x;
                for (x += 8; x + 8 <= width && word(pixels + x) == flat; x += 8) {
                }
                banks[0][value] += x - start;
                continue;
            }
            ++banks[0][pixels[x]];
            ++banks[1][pixels[x + 1]];
            ++banks[2][pixels[x + 2]];
            ++banks[3][pixels[x + 3]];
            ++banks[0][pixels[x + 4]];
            ++banks[1][pixels[x + 5]];
            ++banks[2][pixels[x + 6]];
            ++banks[3][pixels[x + 7]];
            x += 8;
        }
        for (; x < width; ++x) {
            ++banks[0][pixels[x]];
        }
    }
    for (std::size_t i = 0; i < counts.size(); ++i) {
        counts[i] = static_cast<double>(banks[0][i] + banks[1][i] + banks[2][i] + banks[3][i]);
    }
    const double total = static_cast<double>(image->m_nWidth) * image->m_nHeight;
    return ColorPercentLines(counts, total, kind, format);
}

std::string ColorPercentFormat(const Context& ctx) {
    return ctx.LoadString(kStrColorPercentLine);
}

}  // namespace orv
