/*
 * Turns ink recipes into screen colours and writes them into a separation's palette. RecipeColor
 * converts one recipe; SetCombinePalette calls it once for a flat colour or for each step of a
 * tint ramp, and touches nothing but palette entries. HasTooManyColors only reads the palette.
 */
#include "layout/CombinePalette.h"

#include <algorithm>

#include "core/ops/ColorTypes.h"
#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"
#include "layout/LayoutModel.h"

namespace {

BYTE InkByte(std::int32_t v) {
    return static_cast<BYTE>(std::clamp(v, 0, 255));
}

bool IsWhite(const RGBQUAD& c) {
    return c.rgbRed == 255 && c.rgbGreen == 255 && c.rgbBlue == 255;
}

}  // namespace

RGBQUAD RecipeColor(const std::array<std::int32_t, 20>& inks, bool fifthInk) {
    BgrBytes bgr;
    ImageToolkit().CmykToRgb(PackedCmyk::FromInks(InkByte(inks[0]), InkByte(inks[1]),
                                                  InkByte(inks[2]), InkByte(inks[3])),
                             bgr);
    if (fifthInk) {
        bgr.blue = static_cast<BYTE>(std::min(255, bgr.blue + InkByte(inks[4])));
    }
    return RGBQUAD{bgr.blue, bgr.green, bgr.red, 0};
}

void SetCombinePalette(CTiledImage& image, const ColorCombineItem& item, int inkCount) {
    if (image.m_nBits == 24 || image.m_pPalette == nullptr) {
        return;
    }
    const bool fifth = inkCount == 5;
    RGBQUAD* palette = image.m_pPalette;
    if (IsWhite(palette[0])) {
        if (image.GetPaletteSize() > 1) {
            palette[1] = RecipeColor(item.m_nInks, fifth);
        }
        return;
    }
    palette[0] = RecipeColor(item.m_nInks, fifth);
    if (image.m_nBits != 8 || image.GetPaletteSize() < 256) {
        return;
    }
    // Entry 255 - m gets every ink scaled by m / 255: with an ink of 200, entry 1 (m = 254) holds
    // 199 and entry 255 holds 0, so the ramp runs down to no ink.
    for (int m = 254; m >= 0; --m) {
        std::array<std::int32_t, 20> tint{};
        for (std::size_t k = 0; k < tint.size(); ++k) {
            tint[k] = RoundHalfAway(item.m_nInks[k] * m / 255.0);
        }
        palette[255 - m] = RecipeColor(tint, fifth);
    }
}

int HasTooManyColors(const CTiledImage& image) {
    if (image.m_pPalette == nullptr) {
        return 1;
    }
    // With a single entry last is 0, the loop is skipped and the answer is 1, as without a
    // palette.
    const int last = std::min(20, image.GetPaletteSize() - 1);
    for (int i = 1; i <= last; ++i) {
        if (IsWhite(image.m_pPalette[i])) {
            return 0;
        }
    }
    return 1;
}
