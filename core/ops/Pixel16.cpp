/*
 * Converts rows of 8-bit colour to 16-bit linear pixels, combines them there and converts them
 * back through tables. Decode applies a curve per channel and then a matrix; Encode applies its
 * matrix first and the curves last. In between, the row blenders use BlendComponent and the mask
 * painters use PaintMask, both built on Multiply; they change the target's colour words and leave
 * its flag word alone. Functions ending in Ex take the caller's tables, and their shorter twins
 * pass the built-in ones, which are made on first use.
 */
#include "core/ops/Pixel16.h"

#include <algorithm>
#include <cmath>

namespace {

// A product of two 1.15 values, rounded; the division truncates toward zero.
std::int64_t Mul15(std::int64_t a, std::int64_t b) {
    // 3 * 16384 is 1.5 and gives 2, but negative products lean toward zero: -3 * 16384 gives -1,
    // and so does -2 * 32768.
    return (a * b + 16384) / 32768;
}

std::uint16_t Clamp16(std::int64_t v) {
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 65535));
}

// Overprinting: values above 1.0 only arise from out-of-gamut inputs, and two
// of them keep the larger instead of growing further.
std::int64_t Multiply(std::int64_t d, std::int64_t s) {
    // White (32768) leaves the other value unchanged, and 16384 on 16384 gives 8192. One value
    // above 1.0 still multiplies: 49152 on 16384 gives 24576.
    if (d <= kPixel16One || s <= kPixel16One) {
        return Mul15(d, s);
    }
    return std::max(d, s);
}

// Opacity moves the result from the product (0) to the source alone (32768). With d, s and opacity
// all 16384, the product is 8192 and the result 8192 + 4096 = 12288.
std::uint16_t BlendComponent(std::uint16_t d, std::uint16_t s, int opacity) {
    // Gives the source exactly; the formula below could miss it by one when the product exceeds s,
    // because Mul15 cuts negative results toward zero.
    if (opacity == kPixel16One) {
        return s;
    }
    const std::int64_t m = Multiply(d, s);
    if (opacity == 0) {
        return Clamp16(m);
    }
    return Clamp16(m + Mul15(s - m, opacity));
}

// Each byte picks a linear value from its own curve, then each matrix row mixes the three, with
// 8192 added as half of the 2.14 scale for rounding. The sums need 64 bits, since three products
// of 16-bit words can exceed 32.
Pixel16 Decode(BYTE r, BYTE g, BYTE b, const Input16Tables& t) {
    const std::int64_t cr = t[r];
    const std::int64_t cg = t[256 + g];
    const std::int64_t cb = t[512 + b];
    const std::uint16_t* m = t.data() + 768;
    auto row = [&](int i) {
        return Clamp16((m[3 * i] * cr + m[3 * i + 1] * cg + m[3 * i + 2] * cb + 8192) / 16384);
    };
    return Pixel16{0, row(0), row(1), row(2)};
}

// Flags are left out because Encode does not read them.
bool SameColour(const Pixel16& a, const Pixel16& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Red, green and blue bytes of a working pixel.
std::array<BYTE, 3> Encode(const Pixel16& p, const Output16Tables& t) {
    std::array<BYTE, 3> out{};
    for (int c = 0; c < 3; ++c) {
        // 1.0 in both scales is 8192 * 32768 = 2^28, which the shift takes to 4096, the last curve
        // entry; the added 32768 rounds to the nearest index. The clamp holds negative sums and
        // sums above 1.0 to the ends of the curve.
        const std::int64_t v = t.matrix[3 * c] * std::int64_t{p.x} +
                               t.matrix[3 * c + 1] * std::int64_t{p.y} +
                               t.matrix[3 * c + 2] * std::int64_t{p.z} + 32768;
        const std::int64_t index = std::clamp<std::int64_t>(v >> 16, 0, 4096);
        out[c] = t.curves[c][static_cast<std::size_t>(index)];
    }
    return out;
}

Input16Tables MakeInputTables() {
    Input16Tables t{};
    for (int i = 0; i < 256; ++i) {
        const double c = i / 255.0;
        const double lin = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        const auto v = static_cast<std::uint16_t>(std::lround(lin * 32768.0));
        t[i] = t[256 + i] = t[512 + i] = v;
    }
    // Each row sums to 16384, so white becomes exactly 32768 in all three words and greys give x =
    // y = z. Changed coefficients must keep that sum.
    const std::uint16_t matrix[9] = {7410, 6544, 2430, 3645, 11746, 993, 277, 1927, 14180};
    std::copy(std::begin(matrix), std::end(matrix), t.begin() + 768);
    return t;
}

Output16Tables MakeOutputTables() {
    Output16Tables t;
    // Rows sum to 8192, so equal x, y and z give equal red, green and blue.
    t.matrix = {28254, -16172, -3890, -7662, 15698, 156, 533, -1575, 9234};
    for (int i = 0; i <= 4096; ++i) {
        const long v = std::lround(255.0 * std::pow(i / 4096.0, 1.0 / 2.2));
        // The cap at i flattens the steep start of the power curve: at i = 10 the curve gives 17
        // and the table holds 10.
        const auto b = static_cast<BYTE>(std::min<long>(i, v));
        t.curves[0][i] = t.curves[1][i] = t.curves[2][i] = b;
    }
    return t;
}

std::array<std::uint16_t, 256> MakeMaskWeights() {
    std::array<std::uint16_t, 256> w{};
    for (int i = 1; i < 256; ++i) {
        // A straight line runs up to 40 at i = 5, and the power curve takes over with 49 at i = 6.
        // Entry 0 stays 0, so mask 0 keeps nothing of the pixel; 255 gives 32768 and keeps all of
        // it.
        w[i] = i <= 5
                   ? static_cast<std::uint16_t>(8 * i)
                   : static_cast<std::uint16_t>(std::lround(32768.0 * std::pow(i / 255.0, 1.7369)));
    }
    return w;
}

// With full set, the colour replaces the pixel by the share the mask does not keep: d = 32768, c =
// 16384 and k = 16384 give 16384 + 8192 = 24576. Otherwise the colour is first multiplied into the
// pixel. full is a separate argument because the callers decide it differently.
void PaintMask(const BYTE* mask, Pixel16* dst, int count, const Pixel16& colour, bool full,
               int opacity, const std::array<std::uint16_t, 256>& weights) {
    auto paint = [&](std::uint16_t& d, std::uint16_t c, std::int64_t k) {
        if (full) {
            d = Clamp16(c + Mul15(std::int64_t{d} - c, k));
            return;
        }
        const std::int64_t m = Multiply(d, c);
        if (opacity == 0) {
            d = Clamp16(m + Mul15(d - m, k));
            return;
        }
        // t is the value an unmasked pixel would get; the weight then brings back share k of the
        // old one, so opacity has to come before the mask.
        const std::int64_t t = m + Mul15(c - m, opacity);
        d = Clamp16(t + Mul15(d - t, k));
    };
    for (int i = 0; i < count; ++i) {
        const std::int64_t k = weights[mask[i]];
        // Leaves the pixel exactly as it was, free of rounding, also for weights above 32768 in a
        // caller's table.
        if (k >= kPixel16One) {
            continue;
        }
        paint(dst[i].x, colour.x, k);
        paint(dst[i].y, colour.y, k);
        paint(dst[i].z, colour.z, k);
    }
}

}  // namespace

const Input16Tables& BuiltinInput16Tables() {
    // Built once, on the first call; the language makes other threads arriving meanwhile wait for
    // it.
    static const Input16Tables tables = MakeInputTables();
    return tables;
}

const Output16Tables& BuiltinOutput16Tables() {
    static const Output16Tables tables = MakeOutputTables();
    return tables;
}

const std::array<std::uint16_t, 256>& BuiltinMaskWeights16() {
    static const std::array<std::uint16_t, 256> weights = MakeMaskWeights();
    return weights;
}

void ConvertRgbRowTo16Ex(const BYTE* bgr, Pixel16* out, int count, const Input16Tables& tables) {
    for (int i = 0; i < count; ++i, bgr += 3) {
        out[i] = Decode(bgr[2], bgr[1], bgr[0], tables);
    }
}

void ConvertRgbRowTo16(const BYTE* bgr, Pixel16* out, int count) {
    ConvertRgbRowTo16Ex(bgr, out, count, BuiltinInput16Tables());
}

void BlendRgbRow16(const BYTE* bgr, Pixel16* row, int count, int opacity) {
    // A fixed chunk on the stack instead of a kept scratch row: no shared
    // state and no allocation on the print path.
    constexpr int kChunk = 256;
    Pixel16 scratch[kChunk];
    for (int done = 0; done < count; done += kChunk) {
        // A count of 600 runs as 256, 256 and 88 pixels.
        const int n = std::min(kChunk, count - done);
        ConvertRgbRowTo16(bgr + static_cast<std::ptrdiff_t>(done) * 3, scratch, n);
        MultiplyBlendRow16(scratch, row + done, n, opacity);
    }
}

// Source flags are not read, so a transparent pixel blends by its colour words here, unlike in
// BlendIndexedRow16.
void MultiplyBlendRow16(const Pixel16* src, Pixel16* dst, int count, int opacity) {
    for (int i = 0; i < count; ++i) {
        dst[i].x = BlendComponent(dst[i].x, src[i].x, opacity);
        dst[i].y = BlendComponent(dst[i].y, src[i].y, opacity);
        dst[i].z = BlendComponent(dst[i].z, src[i].z, opacity);
    }
}

void ConvertRow16ToRgb8Ex(const Pixel16* row, std::uint32_t* out, int count,
                          const Output16Tables& tables) {
    for (int i = 0; i < count; ++i) {
        // A run of one colour reuses the word just written and skips the matrix. row[i - 1] is
        // read after out[i - 1] is stored, so the two buffers must not overlap.
        if (i > 0 && SameColour(row[i], row[i - 1])) {
            out[i] = out[i - 1];
            continue;
        }
        const std::array<BYTE, 3> rgb = Encode(row[i], tables);
        out[i] = (std::uint32_t{rgb[0]} << 8) | (std::uint32_t{rgb[1]} << 16) |
                 (std::uint32_t{rgb[2]} << 24);
    }
}

void ConvertRow16ToRgb8(const Pixel16* row, std::uint32_t* out, int count) {
    ConvertRow16ToRgb8Ex(row, out, count, BuiltinOutput16Tables());
}

void ConvertRow16ToRgb24Ex(const Pixel16* row, BYTE* bgr, int count, const Output16Tables& tables) {
    for (int i = 0; i < count; ++i, bgr += 3) {
        if (i > 0 && SameColour(row[i], row[i - 1])) {
            // The negative indexes reach the previous pixel's bytes, which exist because i > 0.
            bgr[0] = bgr[-3];
            bgr[1] = bgr[-2];
            bgr[2] = bgr[-1];
            continue;
        }
        const std::array<BYTE, 3> rgb = Encode(row[i], tables);
        bgr[0] = rgb[2];
        bgr[1] = rgb[1];
        bgr[2] = rgb[0];
    }
}

void ConvertRow16ToRgb24(const Pixel16* row, BYTE* bgr, int count) {
    ConvertRow16ToRgb24Ex(row, bgr, count, BuiltinOutput16Tables());
}

void ConvertPackedRowTo16Ex(const std::uint32_t* packed, Pixel16* out, int count,
                            const Input16Tables& tables) {
    for (int i = 0; i < count; ++i) {
        // The comparison includes the unused lowest byte; words differing only there are decoded
        // again, with the same result.
        if (i > 0 && packed[i] == packed[i - 1]) {
            out[i] = out[i - 1];
            continue;
        }
        const std::uint32_t p = packed[i];
        out[i] = Decode(static_cast<BYTE>(p >> 8), static_cast<BYTE>(p >> 16),
                        static_cast<BYTE>(p >> 24), tables);
    }
}

void ConvertPackedRowTo16(const std::uint32_t* packed, Pixel16* out, int count) {
    ConvertPackedRowTo16Ex(packed, out, count, BuiltinInput16Tables());
}

void ConvertPaletteTo16Ex(const BYTE* palette, Pixel16* out, int count,
                          const Input16Tables& tables) {
    for (int i = 0; i < count; ++i) {
        const BYTE* e = palette + static_cast<std::ptrdiff_t>(i) * 4;
        out[i] = Decode(e[2], e[1], e[0], tables);
    }
    // Done after the loop so that it overrides the palette's own colour. Other counts, such as 16,
    // get no transparent entry.
    const int transparent = count == 256 ? 255 : count == 2 ? 0 : -1;
    if (transparent >= 0) {
        // The first word is the flag word: kPixel16One has the same value as kPixel16Transparent,
        // 0x8000, so it sets that bit.
        out[transparent] = Pixel16{kPixel16One, kPixel16One, kPixel16One, kPixel16One};
    }
}

void ConvertPaletteTo16(const BYTE* palette, Pixel16* out, int count) {
    ConvertPaletteTo16Ex(palette, out, count, BuiltinInput16Tables());
}

void BlendIndexedRow16(const BYTE* indices, Pixel16* dst, int count, const Pixel16* palette,
                       int opacity) {
    for (int i = 0; i < count; ++i) {
        // The palette must have an entry for every index in the row.
        const Pixel16& s = palette[indices[i]];
        // Without this skip, the entry's white would replace the pixel at full opacity.
        if ((s.flags & kPixel16Transparent) != 0) {
            continue;
        }
        dst[i].x = BlendComponent(dst[i].x, s.x, opacity);
        dst[i].y = BlendComponent(dst[i].y, s.y, opacity);
        dst[i].z = BlendComponent(dst[i].z, s.z, opacity);
    }
}

void PaintColourMask16Ex(const BYTE* mask, Pixel16* dst, int count, const Pixel16& colour,
                         int opacity, const std::array<std::uint16_t, 256>& weights) {
    // Only an opacity of exactly 32768 counts as full here.
    PaintMask(mask, dst, count, colour, opacity == kPixel16One, opacity, weights);
}

void PaintColourMask16(const BYTE* mask, Pixel16* dst, int count, const Pixel16& colour,
                       int opacity) {
    PaintColourMask16Ex(mask, dst, count, colour, opacity, BuiltinMaskWeights16());
}

void PaintColourMask16Shift(const BYTE* mask, Pixel16* dst, int count, const Pixel16& colour,
                            int opacity, const std::array<std::uint16_t, 256>& weights) {
    // Bit 15 is 32768, so 40000 is full as well, while 32767 still goes through the multiply path.
    PaintMask(mask, dst, count, colour, (opacity & 0x8000) != 0, opacity, weights);
}
