/*
 * Turns a recipe of ink percentages into one screen colour in two stages. The first four inks
 * become a base colour through the colour set-up; each further ink with an amount is thinned to
 * its share and multiplied onto that base in 16-bit pixels, which are packed back to bytes at the
 * end. InstallInkValuesToRgb registers a lambda that adapts callers holding amounts as doubles to
 * the same calculation.
 */
#include "colorcard/InkColour.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "color/ColorSetup.h"
#include "core/ops/Pixel16.h"
#include "halftone/InkCalibration.h"
#include "halftone/InkDefine.h"
#include "imageio/XjsCardArea.h"

namespace orv {

namespace {

// The 8-bit Lab of the first listed row with the ink number, if any.
const InkDefineRow* FindListedInk(const CInkDefine* inkDefine, int inkId) {
    if (inkDefine == nullptr) {
        return nullptr;
    }
    const InkDefineRow* rows = inkDefine->GetListedRows();
    for (int i = 0; i < inkDefine->GetListedCount(); ++i) {
        if (rows[i].inkId == inkId) {
            return &rows[i];
        }
    }
    return nullptr;
}

}  // namespace

void InkValuesToRgb(BYTE* bgr, const std::int16_t* values, const std::int16_t* inks, int count,
                    CColorSetup* setup, const CInkDefine* inkDefine) {
    if (setup == nullptr) {
        setup = GetColorSetup();
    }
    // Holds the process's definitions alive while the raw pointer is used below.
    std::shared_ptr<const CInkDefine> processInks;
    if (inkDefine == nullptr) {
        processInks = ProcessInkDefine();
        inkDefine = processInks.get();
    }
    // The colour engine's CMYK bytes hold ink inverted: 255 is no ink.
    BYTE cmyk[4];
    for (int i = 0; i < 4; ++i) {
        // 40 percent gives 255 - 102 = 153 and 100 percent gives 0; the clamp holds amounts
        // outside 0 to 100 at the ends of the byte.
        const int v = i < count ? values[i] : 0;
        cmyk[i] = static_cast<BYTE>(std::clamp(static_cast<int>(255.0 - v * 2.55), 0, 255));
    }
    // The base stays white when there is no colour set-up to convert with.
    BYTE base[3] = {255, 255, 255};
    if (setup != nullptr) {
        setup->CmykToRgb(cmyk, base, 1);
    }
    // Without a further ink in the recipe the CMYK colour stands as it is
    // (the trip through the working space would move it by a few levels).
    const bool further = std::any_of(values + std::min(count, 4), values + std::max(count, 4),
                                     [](std::int16_t v) { return v > 0; });
    if (!further) {
        std::copy_n(base, 3, bgr);
        return;
    }
    // The mix starts as white, so the first blend yields the base colour itself.
    Pixel16 mix{0, kPixel16One, kPixel16One, kPixel16One};
    BlendRgbRow16(base, &mix, 1, 0);
    for (int i = 4; i < count; ++i) {
        const int v = std::clamp<int>(values[i], 0, 100);
        if (v == 0) {
            continue;
        }
        BYTE colour[3] = {0, 0, 0};
        if (const InkDefineRow* row = FindListedInk(inkDefine, inks[i]);
            row != nullptr && setup != nullptr) {
            const BYTE lab[3] = {row->labL, row->labA, row->labB};
            setup->LabToRgb(lab, colour, 1);
        }
        for (BYTE& c : colour) {
            // Thins the ink toward white: a channel of 55 at 50 percent gives 255 - 200 * 50 / 100
            // = 155, and at 100 percent it stays 55.
            c = static_cast<BYTE>(255 - (255 - c) * v / 100);
        }
        BlendRgbRow16(colour, &mix, 1, 0);
    }
    std::uint32_t packed = 0;
    ConvertRow16ToRgb8(&mix, &packed, 1);
    // Bytes from the lowest: unused, red, green, blue.
    bgr[0] = static_cast<BYTE>(packed >> 24);
    bgr[1] = static_cast<BYTE>(packed >> 16);
    bgr[2] = static_cast<BYTE>(packed >> 8);
}

void InstallInkValuesToRgb() {
    SetInkValuesToRgb([](const double* amounts, const int* ids, int count, BYTE* rgb) {
        // Both arrays start as zeros, so entries past n read as no ink.
        std::array<std::int16_t, kXjsMaxInks> values{};
        std::array<std::int16_t, kXjsMaxInks> inks{};
        const int n = std::clamp(count, 0, kXjsMaxInks);
        for (int i = 0; i < n; ++i) {
            // Amounts are rounded, not cut: 49.6 percent becomes 50.
            values[static_cast<std::size_t>(i)] =
                static_cast<std::int16_t>(std::lround(std::clamp(amounts[i], 0.0, 100.0)));
            inks[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(ids[i]);
        }
        BYTE bgr[3];
        InkValuesToRgb(bgr, values.data(), inks.data(), n);
        // The callback delivers red first, so the outer two bytes change places.
        rgb[0] = bgr[2];
        rgb[1] = bgr[1];
        rgb[2] = bgr[0];
    });
}

}  // namespace orv
