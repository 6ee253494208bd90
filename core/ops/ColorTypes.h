#pragma once
// Colour values as the colour maths takes and gives them. Two packings of
// the same three channels circulate in the system (a stored colour value and
// a pixel's bytes read as a number), so each gets its own type and the
// conversions say by their signature which one they take.

#include <array>
#include <cstdint>

#include "platform/WinTypes.h"

// A stored colour or paint value: 0x00BBGGRR (red in the low byte).
struct WinColor {
    COLORREF value = 0;

    static constexpr WinColor FromChannels(BYTE red, BYTE green, BYTE blue) {
        return WinColor{RGB(red, green, blue)};
    }
    constexpr BYTE Red() const { return static_cast<BYTE>(value & 0xFF); }
    constexpr BYTE Green() const { return static_cast<BYTE>((value >> 8) & 0xFF); }
    constexpr BYTE Blue() const { return static_cast<BYTE>((value >> 16) & 0xFF); }
};

// A 24-bit pixel's bytes (blue, green, red) read as one little-endian
// number: 0x00RRGGBB (blue in the low byte).
struct PixelRgb {
    std::uint32_t value = 0;

    static constexpr PixelRgb FromChannels(BYTE red, BYTE green, BYTE blue) {
        return PixelRgb{(std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) | blue};
    }
    // Three pixel bytes in stored order.
    static constexpr PixelRgb FromBytes(const BYTE* bgr) {
        return FromChannels(bgr[2], bgr[1], bgr[0]);
    }
    constexpr BYTE Red() const { return static_cast<BYTE>((value >> 16) & 0xFF); }
    constexpr BYTE Green() const { return static_cast<BYTE>((value >> 8) & 0xFF); }
    constexpr BYTE Blue() const { return static_cast<BYTE>(value & 0xFF); }
};

// CMYK inks packed C in bits 0-7, M 8-15, Y 16-23, K 24-31.
struct PackedCmyk {
    std::uint32_t value = 0;

    static constexpr PackedCmyk FromInks(BYTE c, BYTE m, BYTE y, BYTE k) {
        return PackedCmyk{std::uint32_t{c} | (std::uint32_t{m} << 8) | (std::uint32_t{y} << 16) |
                          (std::uint32_t{k} << 24)};
    }
};

// Three bytes in pixel order: blue, green, red.
struct BgrBytes {
    BYTE blue = 0;
    BYTE green = 0;
    BYTE red = 0;
};

// Three bytes in the reverse order: red, green, blue.
struct RgbBytes {
    BYTE red = 0;
    BYTE green = 0;
    BYTE blue = 0;
};

// Four bytes C, M, Y, K, each written as 255 minus the ink.
struct CmykBytes {
    BYTE c = 0;
    BYTE m = 0;
    BYTE y = 0;
    BYTE k = 0;
};

// Hue 0 to 359, the others 0 to 255.
struct HsvColor {
    int hue = 0;
    int saturation = 0;
    int value = 0;
};

struct HslColor {
    int hue = 0;
    int saturation = 0;
    int lightness = 0;
};

struct CieLab {
    double L = 0;
    double a = 0;
    double b = 0;
};

struct CieXyz {
    double X = 0;
    double Y = 0;
    double Z = 0;
};

// Gamma-encoded sRGB channels, 0 to 1.
struct SrgbColor {
    double red = 0;
    double green = 0;
    double blue = 0;
};

// sRGB channels in whole percent (each trunc(100 x channel)).
struct RgbPercent {
    double red = 0;
    double green = 0;
    double blue = 0;
};

using Matrix3 = std::array<double, 9>;  // row-major
using Vector3 = std::array<double, 3>;
