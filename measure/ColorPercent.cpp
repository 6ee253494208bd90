#include "measure/ColorPercent.h"

#include <array>
#include <cstdint>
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
    // each other.
    std::array<std::array<std::uint64_t, 256>, 4> banks{};
    for (int y = 0; y < image->m_nHeight; ++y) {
        image->GetSegmentPadded(0, y, image->m_nWidth, row.get(), 0xFF);
        std::size_t x = 0;
        for (; x + 4 <= width; x += 4) {
            ++banks[0][row[x]];
            ++banks[1][row[x + 1]];
            ++banks[2][row[x + 2]];
            ++banks[3][row[x + 3]];
        }
        for (; x < width; ++x) {
            ++banks[0][row[x]];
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
