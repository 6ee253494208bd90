#pragma once
// Rows of 8-bit colours taken into a 16-bit linear working space (CIE XYZ
// relative to the D50 white, each component divided by the white's, so white
// is 1, 1, 1), combined there the way inks laid over each other combine, and
// brought back to 8 bits. The display colour of an ink recipe is computed this
// way. A working pixel is four words: a flag word, then X / Xn, Y, Z / Zn with
// 32768 = 1.0; opacities and mask weights use the same scale.

#include <array>
#include <cstdint>

#include "platform/WinTypes.h"

// Flag word bit of a transparent entry of a converted palette.
constexpr std::uint16_t kPixel16Transparent = 0x8000;
constexpr int kPixel16One = 32768;

struct Pixel16 {
    std::uint16_t flags = 0;
    std::uint16_t x = 0;  // X / Xn
    std::uint16_t y = 0;  // Y
    std::uint16_t z = 0;  // Z / Zn
};
static_assert(sizeof(Pixel16) == 8);

// Three 256-entry decoding curves (red, green, blue), then a 3 x 3 matrix in
// 2.14 fixed point, row by row (X / Xn, Y, Z / Zn), columns red, green, blue.
using Input16Tables = std::array<std::uint16_t, 777>;

// A 3 x 3 matrix with 8192 = 1.0, rows red, green, blue, columns X / Xn, Y,
// Z / Zn; then one encoding curve of 4097 bytes per output channel.
struct Output16Tables {
    std::array<std::int16_t, 9> matrix{};
    std::array<std::array<BYTE, 4097>, 3> curves{};
};

// The built-in sRGB tables and the mask weight table (entry = weight of the
// existing pixel under that mask byte).
const Input16Tables& BuiltinInput16Tables();
const Output16Tables& BuiltinOutput16Tables();
const std::array<std::uint16_t, 256>& BuiltinMaskWeights16();

// BGR rows (three bytes per pixel) into the working space; flag words become 0.
void ConvertRgbRowTo16Ex(const BYTE* bgr, Pixel16* out, int count, const Input16Tables& tables);
void ConvertRgbRowTo16(const BYTE* bgr, Pixel16* out, int count);
// Converts the BGR row with the built-in tables and multiplies it into the
// working row. Keeps no state between calls, so print threads may share it.
void BlendRgbRow16(const BYTE* bgr, Pixel16* row, int count, int opacity);
void MultiplyBlendRow16(const Pixel16* src, Pixel16* dst, int count, int opacity);

// Packed pixels: a 32-bit word whose bytes from the lowest are unused, red,
// green, blue.
void ConvertRow16ToRgb8Ex(const Pixel16* row, std::uint32_t* out, int count,
                          const Output16Tables& tables);
void ConvertRow16ToRgb8(const Pixel16* row, std::uint32_t* out, int count);
void ConvertRow16ToRgb24Ex(const Pixel16* row, BYTE* bgr, int count, const Output16Tables& tables);
void ConvertRow16ToRgb24(const Pixel16* row, BYTE* bgr, int count);
void ConvertPackedRowTo16Ex(const std::uint32_t* packed, Pixel16* out, int count,
                            const Input16Tables& tables);
void ConvertPackedRowTo16(const std::uint32_t* packed, Pixel16* out, int count);
// Palette entries (blue, green, red, reserved). With count 256 entry 255, with
// count 2 entry 0, becomes transparent white.
void ConvertPaletteTo16Ex(const BYTE* palette, Pixel16* out, int count,
                          const Input16Tables& tables);
void ConvertPaletteTo16(const BYTE* palette, Pixel16* out, int count);
// Each index takes its palette entry as source; transparent entries are skipped.
void BlendIndexedRow16(const BYTE* indices, Pixel16* dst, int count, const Pixel16* palette,
                       int opacity);
// Paints one colour through a mask: a mask byte's weight keeps that share of
// the existing pixel.
void PaintColourMask16Ex(const BYTE* mask, Pixel16* dst, int count, const Pixel16& colour,
                         int opacity, const std::array<std::uint16_t, 256>& weights);
void PaintColourMask16(const BYTE* mask, Pixel16* dst, int count, const Pixel16& colour,
                       int opacity);
// As PaintColourMask16Ex, but any opacity with bit 15 set counts as full.
void PaintColourMask16Shift(const BYTE* mask, Pixel16* dst, int count, const Pixel16& colour,
                            int opacity, const std::array<std::uint16_t, 256>& weights);
