/*
 * Formats the pointer's position and the colour under it, and lights up one palette entry at a
 * time. The two formatters read separate bits of the unit word, so one word can steer both. The
 * text width and the blink counter are shared by all views, while each highlight object keeps its
 * own index and saved colour.
 */
#include "layerdoc/StatusDisplay.h"

#include <algorithm>
#include <atomic>

#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"
#include "platform/CLocale.h"

namespace orv {

namespace {
int g_statusTextWidth = 100;
unsigned g_blinkCounter = 0;
}  // namespace

std::string FormatCursorPosition(int unitWord, int px, int py, int dpi) {
    // The low four bits as a signed value: 8 to 15 are negative.
    int unit = unitWord & 0xF;
    if (unit > 7) {
        unit -= 16;
    }
    // A dpi of 0 counts as 300, so 300 pixels then read as 25.40 mm.
    const double d = dpi != 0 ? dpi : 300.0;
    switch (unit) {
        case 1:
            return FormatC("%6.2f x %6.2f mm", px * 25.4 / d, py * 25.4 / d);
        case 2:
            return FormatC("%6.3f x %6.3f Cm", px * 2.54 / d, py * 2.54 / d);
        case 3:
            return FormatC("%6.3f x %6.3f Inch", px / d, py / d);
        default:
            return FormatC("%6d,%6d Pixel", px, py);
    }
}

std::string FormatCursorColour(int unitWord, std::uint32_t rgb) {
    CImageToolkit& toolkit = ImageToolkit();
    const int red = static_cast<int>((rgb >> 16) & 0xFF);
    const int green = static_cast<int>((rgb >> 8) & 0xFF);
    const int blue = static_cast<int>(rgb & 0xFF);
    std::string text;
    if (unitWord & 0x10) {
        text += FormatC("RGB(%5d,%5d,%5d), ", red, green, blue);
    }
    if (unitWord & 0x20) {
        HslColor hsl;
        toolkit.RgbToHsl(WinColor::FromChannels(static_cast<BYTE>(red), static_cast<BYTE>(green),
                                                static_cast<BYTE>(blue)),
                         hsl);
        text += FormatC("HLS(%5d,%5d,%5d), ", hsl.hue, hsl.lightness, hsl.saturation);
    }
    if (unitWord & 0x40) {
        HsvColor hsv;
        toolkit.RgbToHsv(PixelRgb{rgb & 0xFFFFFFu}, hsv);
        text += FormatC("HSB(%5d,%5d,%5d), ", hsv.hue, hsv.saturation, hsv.value);
    }
    if (unitWord & 0x80) {
        CmykBytes cmyk;
        toolkit.RgbToCmyk(PixelRgb{rgb & 0xFFFFFFu}, cmyk);
        // The channels are shown inverted and in the order C, Y, M, K, so a stored 255 prints as
        // 0.
        text += FormatC("CYMK(%5d,%5d,%5d,%5d)", 255 - cmyk.c, 255 - cmyk.y, 255 - cmyk.m,
                        255 - cmyk.k);
    }
    return text;
}

int GrowStatusTextWidth(int textWidth) {
    // The width never shrinks: from the initial 100, a text of 50 raises it to 230, and a narrower
    // one later leaves it there.
    g_statusTextWidth = std::max(g_statusTextWidth, textWidth + 180);
    return g_statusTextWidth;
}

int StatusTextWidth() {
    return g_statusTextWidth;
}

unsigned CPaletteHighlight::BlinkCounter() {
    return g_blinkCounter;
}

void CPaletteHighlight::SetBlinkCounter(unsigned value) {
    g_blinkCounter = value;
}

bool CPaletteHighlight::Follow(CTiledImage& image, int value) {
    if (image.m_nBits != 8 || value == m_index || value < 0 || value > 255) {
        return false;
    }
    // Must come before the new colour is saved, as there is room for one saved entry only. The
    // image has to be the one highlighted before, or the old colour goes into the wrong palette.
    Restore(image);
    m_saved = image.m_pPalette[value];
    m_index = value;
    const BYTE level = (g_blinkCounter % 2 == 0) ? 255 : 0;
    image.m_pPalette[value] = RGBQUAD{level, level, level, 0};
    ++g_blinkCounter;
    return true;
}

bool CPaletteHighlight::Restore(CTiledImage& image) {
    if (m_index < 0) {
        return false;
    }
    // If the image is no longer 8-bit the palette is left alone, but the highlight is still
    // forgotten and true returned.
    if (image.m_nBits == 8) {
        image.m_pPalette[m_index] = m_saved;
    }
    m_index = -1;
    return true;
}

}  // namespace orv
