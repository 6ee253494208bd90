#pragma once
// Device-independent bitmap headers with the exact Windows byte layout, as
// stored in BMP files and used by the display path. All fields little-endian.

#include <array>
#include <cstdint>

#include "platform/WinTypes.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "DIB structs assume a little-endian host");

#pragma pack(push, 1)

struct BITMAPFILEHEADER {
    WORD bfType = 0x4D42;  // "BM"
    DWORD bfSize = 0;
    WORD bfReserved1 = 0;
    WORD bfReserved2 = 0;
    DWORD bfOffBits = 0;
};

struct BITMAPINFOHEADER {
    DWORD biSize = 40;
    LONG biWidth = 0;
    LONG biHeight = 0;
    WORD biPlanes = 1;
    WORD biBitCount = 0;
    DWORD biCompression = 0;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};

struct RGBQUAD {
    BYTE rgbBlue = 0;
    BYTE rgbGreen = 0;
    BYTE rgbRed = 0;
    BYTE rgbReserved = 0;
};

// A header followed by a full 256-entry colour table; the form every image
// keeps for drawing and for the codecs.
struct BITMAPINFO256 {
    BITMAPINFOHEADER bmiHeader;
    std::array<RGBQUAD, 256> bmiColors{};
};

#pragma pack(pop)

static_assert(sizeof(BITMAPFILEHEADER) == 14);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(RGBQUAD) == 4);
static_assert(sizeof(BITMAPINFO256) == 40 + 1024);

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
constexpr DWORD BI_BITFIELDS = 3;

// Bytes of one DIB row: rows are padded to whole 32-bit words.
constexpr std::int64_t DibRowBytes(std::int64_t width, int bits) {
    return (width * bits + 31) / 32 * 4;
}

// Pixels per metre for a resolution in dots per inch, as Windows headers store it.
constexpr LONG DpiToPelsPerMeter(int dpi) {
    const double ppm = dpi * 1000.0 / 25.4 + 0.5;
    // A resolution read from a damaged file must not overflow the field.
    return ppm >= 2147483647.0    ? 2147483647
           : ppm <= -2147483648.0 ? -2147483647 - 1
                                  : static_cast<LONG>(ppm);
}
