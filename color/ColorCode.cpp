/*
 * Turns a short colour code into a pixel in two steps: ParseColorCode checks the text and packs it
 * into one index, and ColorCodeToRgb passes that index to the Y or the Z routine, which unpacks it
 * again. Both routines end in HsvToPixel, except for the Z greys, which come straight from a
 * table. The arithmetic is in truncating integers and no state is kept between calls.
 */
#include "color/ColorCode.h"

#include <cctype>
#include <string>

#include "platform/CLocale.h"

int ParseColorCode(std::string_view code) {
    if (code.empty()) {
        return -1;
    }
    const char family = static_cast<char>(std::toupper(static_cast<unsigned char>(code[0])));
    const std::string_view rest = code.substr(1);
    const int n = orv::AtoiLeading(rest);
    if (family == 'Y') {
        int d = 0;
        if (const std::size_t dot = rest.find('.'); dot != std::string_view::npos) {
            d = orv::AtoiLeading(rest.substr(dot + 1)) % 10;
        }
        const int h = n / 100;
        const int units = n % 100;
        const int t = units / 10;
        const int s = units % 10;
        // A hundred counts five steps of v and the decimal digit adds 0 to 4, so Y1234.5 gives v =
        // 5 * 12 + 2 - 5 = 57 and index 5600 + 5700 + 34 = 11334. The largest index, 25599, stays
        // below 31500, where the Z codes begin.
        const int v = 5 * h + d / 2 - 5;
        if (n < 100 || n > 4100 || units <= 10 || t > s || s <= 0 || v < 0) {
            return -1;
        }
        return 5600 + 100 * v + units;
    }
    if (family == 'Z') {
        const int b = n % 100;
        if (n < 100 || n >= 1000 || b > 25) {
            return -1;
        }
        // Z305 has b = 5 and gives 31500 + 50 + 3 = 31553.
        return 31500 + 10 * b + n / 100;
    }
    return -1;
}

void HsvToPixel(int valueAndSaturation, int hue, std::uint8_t out[3]) {
    const int v = valueAndSaturation & 0xFF;
    const int sat = (valueAndSaturation >> 8) & 0xFF;
    int red = v;
    int green = v;
    int blue = v;
    if (hue != 0x7FFF && sat != 0) {
        int h = hue % 360;
        if (h < 0) {
            h += 360;
        }
        // p is the spread between the largest and smallest channel, q the share of it reached
        // inside the 60-degree sector. Value 215, saturation 96 and hue 101 give p = 80, m = 135
        // and q = 54, so red 161, green 215, blue 135.
        const int p = v * sat / 255;
        const int m = v - p;
        const int q = (h % 60) * p / 60;
        switch (h / 60) {
            case 0:
                red = v, green = m + q, blue = m;
                break;
            case 1:
                red = v - q, green = v, blue = m;
                break;
            case 2:
                red = m, green = v, blue = m + q;
                break;
            case 3:
                red = m, green = v - q, blue = v;
                break;
            case 4:
                red = m + q, green = m, blue = v;
                break;
            default:
                red = v, green = m, blue = v - q;
                break;
        }
    }
    out[0] = static_cast<std::uint8_t>(blue);
    out[1] = static_cast<std::uint8_t>(green);
    out[2] = static_cast<std::uint8_t>(red);
}

void YCodeToPixel(int index, std::uint8_t out[3]) {
    const int a = index - 5500;
    const int v = a / 100 - 1;
    const int hue = 9 * (v / 5) + v % 5;
    const int t = (a % 100) / 10;
    const int s = (a % 100) % 10;
    // The linear rule fails at both ends: s = 1 would give 0, a plain grey, and s = 9 would give
    // 256, which the byte mask in HsvToPixel cuts to 0.
    int saturation = 32 * s - 32;
    if (s == 1) {
        saturation = 20;
    } else if (s == 9) {
        saturation = 255;
    }
    // ParseColorCode lets no t below 1 through; t = 0 would give 275 and carry into the saturation
    // bits.
    int value = 275 - 20 * t;
    if (t == 8) {
        value = 103;
    } else if (t == 9) {
        value = 71;
    }
    HsvToPixel(value + 256 * saturation, hue, out);
}

void ZCodeToPixel(int index, std::uint8_t out[3]) {
    static constexpr int kTintValue[10] = {0, 245, 225, 205, 185, 165, 145, 80, 50, 20};
    static constexpr int kTintSaturation[10] = {0, 8, 8, 8, 8, 8, 8, 80, 100, 180};
    static constexpr int kPale[10] = {0, 255, 239, 229, 216, 203, 190, 177, 164, 151};
    static constexpr int kDark[10] = {0, 138, 125, 109, 93, 77, 61, 45, 29, 0};
    const int a = index - 31500;
    const int b = a / 10;
    const int k = a % 10;
    if (k < 1 || k > 9 || b < 0) {
        return;
    }
    // b from 2 to 25 steps the hue by 15 degrees, from 0 to 345; b = 0 and 1 are the two grey
    // rows.
    if (b >= 2) {
        HsvToPixel(kTintValue[k] + 256 * kTintSaturation[k], 15 * b - 30, out);
        return;
    }
    const int grey = b == 0 ? kPale[k] : kDark[k];
    out[0] = out[1] = out[2] = static_cast<std::uint8_t>(grey);
}

int ColorCodeToRgb(std::string_view code, std::uint8_t out[3]) {
    const int index = ParseColorCode(code);
    if (index == -1) {
        return -1;
    }
    if (index < 31500) {
        YCodeToPixel(index, out);
    } else {
        ZCodeToPixel(index, out);
    }
    return 0;
}
