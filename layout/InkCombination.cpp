#include "layout/InkCombination.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/ops/ColorPlates.h"
#include "imageio/XjsCardArea.h"
#include "platform/Errors.h"

void SortInkCombination(std::int16_t* values, std::int16_t* inks, int count) {
    for (int i = 0; i + 1 < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            if (inks[j] < inks[i]) {
                std::swap(inks[i], inks[j]);
                std::swap(values[i], values[j]);
            }
        }
    }
}

void AddInkCombination(const std::int16_t* values, const std::int16_t* inks, int count,
                       CColorPlates& image, int entry) {
    if (count < 0 || count > kXjsMaxInks || entry < 0 || entry > 255) {
        throw ErrorId(kErrFileBadData);
    }
    std::array<std::int16_t, kXjsMaxInks> v{};
    std::array<std::int16_t, kXjsMaxInks> k{};
    std::copy_n(values, count, v.begin());
    std::copy_n(inks, count, k.begin());
    SortInkCombination(v.data(), k.data(), count);

    PlateColorEntry& record = image.m_aColorEntries[static_cast<std::size_t>(entry)];
    record.reserved = 0;
    record.channels = static_cast<BYTE>(count);
    record.amounts.fill(0);
    std::array<double, kXjsMaxInks> amounts{};
    std::array<int, kXjsMaxInks> ids{};
    for (int i = 0; i < count; ++i) {
        const auto percent =
            static_cast<BYTE>(std::clamp<int>(v[static_cast<std::size_t>(i)], 0, 100));
        record.amounts[static_cast<std::size_t>(i)] = percent;
        amounts[static_cast<std::size_t>(i)] = percent;
        ids[static_cast<std::size_t>(i)] = k[static_cast<std::size_t>(i)];
    }

    // The record of the stored combination: a single colour of full weight.
    PlateRecord& plate = image.m_aRecords[static_cast<std::size_t>(entry)];
    plate.paletteIndex = static_cast<std::int16_t>(entry);
    plate.opacity = 100.0;
    plate.memberCount = 1;
    plate.visible = 1;
    plate.listPosition = static_cast<std::int16_t>(entry - 1);
    plate.name.clear();
    plate.note.clear();
    image.m_nColorCount = std::min(image.m_nColorCount + 1, 256);

    BYTE rgb[3] = {255, 255, 255};
    InkValuesToRgb(amounts.data(), ids.data(), count, rgb);
    record.blue = rgb[2];
    record.green = rgb[1];
    record.red = rgb[0];
    if (image.m_pPalette != nullptr) {
        RGBQUAD& q = image.m_pPalette[entry];
        q.rgbBlue = rgb[2];
        q.rgbGreen = rgb[1];
        q.rgbRed = rgb[0];
        q.rgbReserved = 0;
    }
}
