/*
 * Turns one ink recipe into a palette entry of an indexed image. The recipe is copied and sorted,
 * its amounts go into the colour entry by position, and the entry gets a fresh plate record. The
 * sorted pairs are then mixed to one RGB, which goes to the colour entry and, when the image has
 * one, to the palette.
 */
#include "layout/InkCombination.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "core/ops/ColorPlates.h"
#include "imageio/XjsCardArea.h"
#include "layout/MarkText.h"

void AddInkCombination(std::span<const short> values, std::span<const short> inks,
                       CColorPlates& image, int entry) {
    if (entry < 0 || entry > 255) {
        return;
    }
    // The shorter list decides: 3 values with 5 inks store 3 pairs. Sorting works on local copies,
    // so the caller's lists keep their order.
    const std::size_t count = std::min({values.size(), inks.size(), std::size_t{20}});
    std::array<short, 20> v{};
    std::array<short, 20> k{};
    std::copy_n(values.begin(), count, v.begin());
    std::copy_n(inks.begin(), count, k.begin());
    SortInkCombination(std::span(v.data(), count), std::span(k.data(), count));

    const auto a = static_cast<std::size_t>(entry);
    PlateColorEntry& colour = image.m_aColorEntries[a];
    colour.channels = static_cast<BYTE>(count);
    colour.reserved = 0;
    // Only the first count amounts are written; later slots keep what they held, and channels
    // tells how many apply.
    for (std::size_t i = 0; i < count; ++i) {
        colour.amounts[i] = static_cast<BYTE>(v[i]);
    }
    if (image.m_pPalette != nullptr) {
        image.m_pPalette[a].rgbReserved = 0;
    }

    PlateRecord& record = image.m_aRecords[a];
    record.members.fill(-1);
    record.members[0] = static_cast<std::int16_t>(entry);
    record.opacity = 100.0;
    record.memberCount = 1;
    record.visible = 1;
    record.paletteIndex = static_cast<std::int16_t>(entry);
    record.listPosition = static_cast<std::int16_t>(entry - 1);
    record.name.clear();
    record.note.clear();
    // Counts calls, not distinct entries.
    ++image.m_nColorCount;

    std::array<double, 20> amounts{};
    std::array<int, 20> ids{};
    for (std::size_t i = 0; i < count; ++i) {
        amounts[i] = v[i];
        ids[i] = k[i];
    }
    BYTE rgb[3] = {255, 255, 255};
    InkValuesToRgb(amounts.data(), ids.data(), static_cast<int>(count), rgb);
    colour.red = rgb[0];
    colour.green = rgb[1];
    colour.blue = rgb[2];
    if (image.m_pPalette != nullptr) {
        image.m_pPalette[a].rgbRed = rgb[0];
        image.m_pPalette[a].rgbGreen = rgb[1];
        image.m_pPalette[a].rgbBlue = rgb[2];
    }
}
