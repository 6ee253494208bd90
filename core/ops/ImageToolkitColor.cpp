// Colour conversions and the small numeric routines of the image toolkit.

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/ops/ImageToolkit.h"
#include "core/ops/LinearAlgebra.h"

namespace {

constexpr double kOneThird = 1.0 / 3.0;

// The constant tables every toolkit computes once; the free functions use a
// process-wide copy.
struct LabTables {
    // The same white point as the toolkit's m_whitePoint default; the two must agree for the free
    // functions and the members to give equal results.
    Vector3 white{0.9642, 1.0, 0.8249};
    Matrix3 rgbToXyzRows{};  // rows X, Y, Z
    Matrix3 xyzToRgb{};
    std::array<std::uint16_t, CImageToolkit::kTransferSize> transfer{};
};

std::size_t At(int row, int column) {
    return static_cast<std::size_t>(3 * row + column);
}

// Built on first use, and the language makes that initialisation thread-safe. The matrix and curve
// repeat those of the CImageToolkit constructor, here already in row order, so a change to either
// belongs in both.
const LabTables& SharedTables() {
    static const LabTables tables = [] {
        LabTables t;
        t.rgbToXyzRows = {0.436066, 0.385147, 0.143066, 0.222488, 0.716873,
                          0.060608, 0.013916, 0.097976, 0.714096};
        CImageToolkit::InvertMatrix3(t.rgbToXyzRows, t.xyzToRgb);
        for (int i = 0; i < CImageToolkit::kTransferSize; ++i) {
            t.transfer[static_cast<std::size_t>(i)] =
                static_cast<std::uint16_t>(65535.0 * SrgbDecode(i / 1024.0));
        }
        return t;
    }();
    return tables;
}

double LabF(double t) {
    // Small values use a straight line, avoiding the steep cube root near 0. At 0.008856 both
    // branches give about 0.2069, so the curve has no visible step.
    return t > 0.008856 ? std::pow(t, kOneThird) : 7.787 * t + 16.0 / 116.0;
}

double LabG(double f) {
    // The limit is the cube root of LabF's 0.008856, so each branch undoes the matching one there.
    // The max in the other branch stops very low values from becoming negative XYZ.
    if (f > 0.2068927064827586) {
        return f * f * f;
    }
    return std::max(0.0, (f - 16.0 / 116.0) / 7.787);
}

// Takes XYZ on a scale where the white point has Y = 1. That white gives 1 for all three ratios
// and so L = 100, a = 0, b = 0.
CieLab XyzToLabWith(const Vector3& white, const CieXyz& xyz) {
    if (xyz.X == 0 && xyz.Y == 0 && xyz.Z == 0) {
        return {};
    }
    // Clamping keeps negative input out of LabF and caps each component at 1.9996 before it is
    // divided by the white.
    const double fx = LabF(std::clamp(xyz.X, 0.0, 1.9996) / white[0]);
    const double fy = LabF(std::clamp(xyz.Y, 0.0, 1.9996) / white[1]);
    const double fz = LabF(std::clamp(xyz.Z, 0.0, 1.9996) / white[2]);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

CieXyz LabToXyzWith(const Vector3& white, const CieLab& lab) {
    // Without lightness the result is black whatever a and b hold.
    if (lab.L <= 0) {
        return {};
    }
    const double fy = (lab.L + 16.0) / 116.0;
    // 0.002 and 0.005 are 1/500 and 1/200, the inverses of the factors XyzToLabWith applies to the
    // differences.
    const double fx = fy + 0.002 * lab.a;
    const double fz = fy - 0.005 * lab.b;
    return {LabG(fx) * white[0], LabG(fy) * white[1], LabG(fz) * white[2]};
}

// rows: the matrix with rows X, Y, Z.
CieLab RgbToLabWith(const Vector3& white, const Matrix3& rows,
                    const std::array<std::uint16_t, CImageToolkit::kTransferSize>& transfer,
                    const SrgbColor& rgb) {
    const double in[3] = {rgb.red, rgb.green, rgb.blue};
    double lin[3];
    for (int c = 0; c < 3; ++c) {
        // The clamp keeps the index inside the table: 1.0 selects the last entry, 1023, and 0.5
        // selects 511, as the fraction is dropped.
        const double v = std::clamp(in[c], 0.0, 1.0);
        lin[c] = transfer[static_cast<std::size_t>(1023.0 * v)] / 65535.0;
    }
    CieXyz xyz;
    xyz.X = rows[At(0, 0)] * lin[0] + rows[At(0, 1)] * lin[1] + rows[At(0, 2)] * lin[2];
    xyz.Y = rows[At(1, 0)] * lin[0] + rows[At(1, 1)] * lin[1] + rows[At(1, 2)] * lin[2];
    xyz.Z = rows[At(2, 0)] * lin[0] + rows[At(2, 1)] * lin[1] + rows[At(2, 2)] * lin[2];
    return XyzToLabWith(white, xyz);
}

SrgbColor LabToSrgbWith(const Vector3& white, const Matrix3& inverse,
                        const std::array<std::uint16_t, CImageToolkit::kTransferSize>& transfer,
                        const CieLab& lab) {
    const CieXyz xyz = LabToXyzWith(white, lab);
    double out[3];
    for (int r = 0; r < 3; ++r) {
        const double v =
            inverse[At(r, 0)] * xyz.X + inverse[At(r, 1)] * xyz.Y + inverse[At(r, 2)] * xyz.Z;
        // Colours outside the RGB gamut give values below 0 or above 1, which are cut off here
        // channel by channel.
        const auto w = static_cast<std::uint32_t>(65535.0 * std::clamp(v, 0.0, 1.0));
        // The table rises, so the entries not above w are a prefix of it.
        const auto n = std::upper_bound(transfer.begin(), transfer.end(), w) - transfer.begin();
        // The count of entries not above w serves as the encoded value: w = 14027 equals entry
        // 512, so n is 513 and the result 513 / 1023. As entry 0 is 0, n runs from 1 to 1024 and
        // the result can slightly exceed 1.
        out[r] = static_cast<double>(n) / 1023.0;
    }
    return {out[0], out[1], out[2]};
}

SrgbColor SharedLabToSrgb(const CieLab& lab) {
    const LabTables& t = SharedTables();
    return LabToSrgbWith(t.white, t.xyzToRgb, t.transfer, lab);
}

// The three channels ordered, remembering which is largest and which middle
// (0 red, 1 green, 2 blue).
struct OrderedChannels {
    int max;
    int mid;
    int min;
    int largest;
    int middle;
};

OrderedChannels Order(int red, int green, int blue) {
    int v[3] = {red, green, blue};
    int idx[3] = {0, 1, 2};
    // The sort is stable, so equal channels keep the order red, green, blue. HueOf depends on
    // that: with green and blue equal below red, green counts as the middle and the hue is 0
    // rather than 360.
    std::stable_sort(idx, idx + 3, [&](int a, int b) { return v[a] > v[b]; });
    return {v[idx[0]], v[idx[1]], v[idx[2]], idx[0], idx[1]};
}

// Hue by the table of largest and middle channels, each division truncated.
int HueOf(const OrderedChannels& o) {
    // The caller must rule out greys first, since d is 0 for them and every case divides by it.
    // For red 200, green 100, blue 50, d is 150 and the hue 60 x 50 / 150 = 20.
    const int d = o.max - o.min;
    int hue = 0;
    // Largest and middle channel together name one of six 60-degree sectors. Sectors where the
    // middle channel grows with the hue measure it from the minimum, the others from the maximum.
    switch (o.largest * 3 + o.middle) {
        case 0 * 3 + 1:  // red, green
            hue = 60 * (o.mid - o.min) / d;
            break;
        case 0 * 3 + 2:  // red, blue
            hue = 300 + 60 * (o.max - o.mid) / d;
            break;
        case 1 * 3 + 2:  // green, blue
            hue = 120 + 60 * (o.mid - o.min) / d;
            break;
        case 1 * 3 + 0:  // green, red
            hue = 60 + 60 * (o.max - o.mid) / d;
            break;
        case 2 * 3 + 1:  // blue, green
            hue = 180 + 60 * (o.max - o.mid) / d;
            break;
        default:  // blue, red
            hue = 240 + 60 * (o.mid - o.min) / d;
            break;
    }
    return std::clamp(hue, 0, 359);
}

// (red, green, blue) of a hue sector from its top, bottom, rising and falling values.
void SectorChannels(int sector, int top, int bottom, int rise, int fall, int& r, int& g, int& b) {
    // Each sector holds one channel at the top and one at the bottom while the third rises or
    // falls. Neighbouring sectors agree at their border: at the end of sector 0 green has risen to
    // the top, where sector 1 keeps it.
    switch (sector) {
        case 0:
            r = top, g = rise, b = bottom;
            break;
        case 1:
            r = fall, g = top, b = bottom;
            break;
        case 2:
            r = bottom, g = top, b = rise;
            break;
        case 3:
            r = bottom, g = fall, b = top;
            break;
        case 4:
            r = rise, g = bottom, b = top;
            break;
        default:
            r = top, g = bottom, b = fall;
            break;
    }
}

int ClampByte(int v) {
    return std::clamp(v, 0, 255);
}

}  // namespace

// ---- Packed RGB ------------------------------------------------------------------------------

void CImageToolkit::RgbToHsv(PixelRgb colour, HsvColor& out) {
    const OrderedChannels o = Order(colour.Red(), colour.Green(), colour.Blue());
    out.value = o.max;
    // Greys leave here, which also covers black, so neither o.max nor the spread is 0 in the
    // divisions below.
    if (o.max == o.min) {
        out.hue = 0;
        out.saturation = 0;
        return;
    }
    out.saturation = (o.max - o.min) * 255 / o.max;
    out.hue = HueOf(o);
}

void CImageToolkit::RgbToHsl(WinColor colour, HslColor& out) const {
    const OrderedChannels o = Order(colour.Red(), colour.Green(), colour.Blue());
    out.lightness = (o.max + o.min) >> 1;
    if (o.max == o.min) {
        out.hue = 0;
        out.saturation = 0;
        return;
    }
    const int s = o.max + o.min;
    // The divisor is the largest spread possible at this lightness, so the strongest colour gets
    // 255. It cannot be 0, since the sum is 0 or 510 only for black and white. Red 200, green 100,
    // blue 50 give lightness 125 and saturation 150 x 255 / 250 = 153.
    out.saturation = (o.max - o.min) * 255 / (s >= 256 ? 510 - s : s);
    out.hue = HueOf(o);
}

void CImageToolkit::HsvToRgb(int hue, int saturation, int value, BgrBytes& out) {
    // A hue of 0x7FFF marks a colour without hue and gives grey, as does a saturation of 0. It
    // must be tested before the modulo, which would turn it into an ordinary angle.
    if (hue == 0x7FFF || saturation == 0) {
        out = {static_cast<BYTE>(value), static_cast<BYTE>(value), static_cast<BYTE>(value)};
        return;
    }
    hue %= 360;
    if (hue < 0) {
        hue += 360;
    }
    const int f = hue % 60;
    // Each division drops its fraction, so a round trip can shift a channel by a step. Hue 20,
    // saturation 191, value 200 give chroma 149, p 51 and rise 100: red 200, green 100, blue 51,
    // where RgbToHsv had started from blue 50.
    const int chroma = saturation * value / 255;
    const int p = value - chroma;
    const int rise = p + chroma * f / 60;
    const int fall = value - chroma * f / 60;
    int r = 0, g = 0, b = 0;
    SectorChannels(hue / 60, value, p, rise, fall, r, g, b);
    out = {static_cast<BYTE>(b), static_cast<BYTE>(g), static_cast<BYTE>(r)};
}

void CImageToolkit::HslToRgb(int hue, int saturation, int lightness, RgbBytes& out) const {
    if (hue == 0x7FFF || saturation == 0) {
        const auto l = static_cast<BYTE>(lightness);
        out = {l, l, l};
        return;
    }
    // At most one turn is added or taken off, and 360 itself passes through to the sector step
    // below.
    if (hue > 360) {
        hue -= 360;
    } else if (hue < 0) {
        hue += 360;
    }
    const int c = 2 * lightness;
    // Mirrors the divisor in RgbToHsl: e is the widest channel spread at this lightness and g the
    // part of it that the saturation uses.
    const int e = c >= 256 ? 510 - c : c;
    const int g = saturation * e / 255;
    // The channels lie evenly around the lightness. Hue 20, saturation 153, lightness 125 give c =
    // e = 250, g = 150, top 200, bottom 50 and rise 100, so red 200, green 100, blue 50.
    const int top = (c + g) / 2;
    const int bottom = top - g;
    const int f = hue % 60;
    const int rise = f * g / 60 + bottom;
    const int fall = top - f * g / 60;
    int r = 0, gr = 0, b = 0;
    // A hue of 360 is sector 0 again; further turns fold the same way.
    SectorChannels(((hue / 60) % 6 + 6) % 6, top, bottom, rise, fall, r, gr, b);
    out = {static_cast<BYTE>(r), static_cast<BYTE>(gr), static_cast<BYTE>(b)};
}

int CImageToolkit::GetLightness(PixelRgb colour) const {
    const OrderedChannels o = Order(colour.Red(), colour.Green(), colour.Blue());
    // The same value as the lightness from RgbToHsl, without the cost of hue and saturation.
    return (o.max + o.min) / 2;
}

int CImageToolkit::GetLightness(WinColor colour) const {
    const OrderedChannels o = Order(colour.Red(), colour.Green(), colour.Blue());
    return (o.max + o.min) / 2;
}

int CImageToolkit::GetLuminance(int red, int green, int blue) const {
    // The weights add up to 1, and the 0.5 rounds to the nearest integer for non-negative input.
    // The cap matters only for channels passed in above 255.
    const int y = static_cast<int>(0.30 * red + 0.59 * green + 0.11 * blue + 0.5);
    return std::min(y, 255);
}

void CImageToolkit::RgbToCmyk(PixelRgb colour, CmykBytes& out) const {
    const BYTE red = colour.Red();
    const BYTE green = colour.Green();
    const BYTE blue = colour.Blue();
    // 255 minus the largest channel is the ink shared by cyan, magenta and yellow; the generation
    // table decides how much of it becomes black, and the offset table how much is taken back from
    // the three inks.
    const BYTE k = m_aBlackGeneration[255u - std::max({red, green, blue})];
    const BYTE o = m_aBlackOffset[k];
    // 8-bit arithmetic: an offset larger than the ink wraps.
    const auto c = static_cast<BYTE>(static_cast<BYTE>(255 - red) - o);
    const auto m = static_cast<BYTE>(static_cast<BYTE>(255 - green) - o);
    const auto y = static_cast<BYTE>(static_cast<BYTE>(255 - blue) - o);
    // The stored bytes are complements, 255 meaning no ink. With identity tables, red 200, green
    // 100, blue 50 have inks 55, 155, 205 and black 55, which leaves 0, 100, 150 and stores 255,
    // 155, 105, 200.
    out = {static_cast<BYTE>(255 - c), static_cast<BYTE>(255 - m), static_cast<BYTE>(255 - y),
           static_cast<BYTE>(255 - k)};
}

void CImageToolkit::CmykToRgb(PackedCmyk cmyk, BgrBytes& out) const {
    // Cyan sits in the lowest byte and black in the highest. The bytes are read as ink amounts
    // with 0 for none, the opposite of what RgbToCmyk stores.
    const int c = static_cast<int>(cmyk.value & 0xFF);
    const int m = static_cast<int>((cmyk.value >> 8) & 0xFF);
    const int y = static_cast<int>((cmyk.value >> 16) & 0xFF);
    const int k = static_cast<int>((cmyk.value >> 24) & 0xFF);
    // Adds back what RgbToCmyk removed for black: inks 0, 100, 150 with black 55 and an identity
    // table return to red 200, green 100, blue 50. Sums above 255 are clamped, not wrapped.
    const int o = m_aBlackOffset[static_cast<std::size_t>(k)];
    out.red = static_cast<BYTE>(255 - ClampByte(c + o));
    out.green = static_cast<BYTE>(255 - ClampByte(m + o));
    out.blue = static_cast<BYTE>(255 - ClampByte(y + o));
}

void BuildBlackGeneration(int start, int on, int step, std::array<BYTE, 256>& generation,
                          std::array<BYTE, 256>& offset) {
    for (int i = 0; i < 256; ++i) {
        // Filled even when black is switched off. Every generation entry is then 0 and offset[0]
        // is 50 / 100 = 0 for any step, so the three inks stay unchanged.
        offset[static_cast<std::size_t>(i)] = static_cast<BYTE>((50 + i * step) / 100);
    }
    generation.fill(0);
    if (on == 0) {
        return;
    }
    // Converts the start percentage to the 0 to 255 scale, rounded: 50 gives 128.
    const int d = (start * 255 + 50) / 100;
    // A start of 100 percent gives d = 255 and leaves the table at zero; the test also keeps the
    // divisor below from reaching 0.
    if (d < 255) {
        for (int j = std::max(d, 0); j <= 255; ++j) {
            // Adding half the divisor rounds to the nearest value. With d = 128, entry 128 is 0,
            // entry 192 is (63 + 64 x 255) / 127 = 129 and entry 255 is 255.
            generation[static_cast<std::size_t>(j)] =
                static_cast<BYTE>(((255 - d) / 2 + (j - d) * 255) / (255 - d));
        }
    }
}

void CImageToolkit::SetBlackGeneration(int start, int on, int step) {
    // Both tables are replaced together, because RgbToCmyk and CmykToRgb agree only while they use
    // the same offsets.
    BuildBlackGeneration(start, on, step, m_aBlackGeneration, m_aBlackOffset);
}

// ---- Lab, XYZ and sRGB
// ---------------------------------------------------------------------------

CieLab CImageToolkit::XyzToLab(const CieXyz& xyz) const {
    return XyzToLabWith(m_whitePoint, xyz);
}

CieXyz CImageToolkit::LabToXyzD50(const CieLab& lab) const {
    return LabToXyzWith(m_whitePoint, lab);
}

CieLab CImageToolkit::RgbToLab(const SrgbColor& rgb) const {
    // The member matrix is stored by columns while RgbToLabWith expects rows X, Y, Z, so it is
    // transposed on each call and a changed m_rgbToXyz takes effect at once.
    Matrix3 rows{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            rows[At(r, c)] = m_rgbToXyz[At(c, r)];
        }
    }
    return RgbToLabWith(m_whitePoint, rows, m_aTransfer, rgb);
}

SrgbColor CImageToolkit::LabToSrgb(const CieLab& lab) const {
    return LabToSrgbWith(m_whitePoint, m_xyzToRgb, m_aTransfer, lab);
}

double SrgbDecode(double x) {
    // The sRGB decoding curve with its divisions worked out beforehand: the factors are 1 / 1.055,
    // 0.055 / 1.055 and, for the straight part near black, 1 / 12.92. Both transfer tables are
    // built from it.
    if (x >= 0.04045) {
        return std::pow(x * 0.9478672985781991 + 0.05213270142180095, 2.4);
    }
    return x * 0.07739938080495357;
}

void LabToXyz(const CieLab& lab, CieXyz& out) {
    const CieXyz xyz = LabToXyzWith(SharedTables().white, lab);
    // This form scales the white's Y to 100, whereas the toolkit's LabToXyzD50 keeps it at 1.
    out = {xyz.X * 100.0, xyz.Y * 100.0, xyz.Z * 100.0};
}

void LabToRgb(const CieLab& lab, BgrBytes& out) {
    const SrgbColor rgb = SharedLabToSrgb(lab);
    // The fraction is dropped, not rounded. The largest channel value, 1024 / 1023, gives 255.2
    // and still fits as 255, and the smallest, 1 / 1023, gives 0.
    out.blue = static_cast<BYTE>(static_cast<int>(255.0 * rgb.blue));
    out.green = static_cast<BYTE>(static_cast<int>(255.0 * rgb.green));
    out.red = static_cast<BYTE>(static_cast<int>(255.0 * rgb.red));
}

void LabToRgbPercent(const CieLab& lab, RgbPercent& out) {
    const SrgbColor rgb = SharedLabToSrgb(lab);
    out = {std::trunc(100.0 * rgb.red), std::trunc(100.0 * rgb.green),
           std::trunc(100.0 * rgb.blue)};
}

void LabToRgbChecked(const CieLab& lab, BgrBytes& out, int& inRange) {
    const SrgbColor rgb = SharedLabToSrgb(lab);
    const auto inside = [](double v) { return v >= 0.0 && v <= 1.0; };
    if (inside(rgb.red) && inside(rgb.green) && inside(rgb.blue)) {
        LabToRgb(lab, out);
        inRange = 1;
    } else {
        out = {255, 255, 255};
        inRange = 0;
    }
}

double ColorDifference(const CieLab& lab1, const CieLab& lab2, int formula) {
    const cmsCIELab a{lab1.L, lab1.a, lab1.b};
    const cmsCIELab b{lab2.L, lab2.a, lab2.b};
    // The choices are the plain Lab distance, CMC, CIE94 and, for every other number, CIEDE2000,
    // with unit weights where they can be set. CMC takes its tolerances from the first colour, so
    // swapping lab1 and lab2 can change its result.
    switch (formula) {
        case 0:
            return cmsDeltaE(&a, &b);
        case 1:
            return cmsCMCdeltaE(&a, &b, 1, 1);
        case 2:
            return cmsCIE94DeltaE(&a, &b);
        default:
            return cmsCIE2000DeltaE(&a, &b, 1, 1, 1);
    }
}

// ---- Linear algebra (kept in core/ops/LinearAlgebra) --------------------------------------

int CImageToolkit::InvertMatrix3(const Matrix3& matrix, Matrix3& out) {
    return orv::InvertMatrix3(matrix, out);
}

double CImageToolkit::Determinant3(const Matrix3& matrix) {
    return orv::Determinant3(matrix);
}

void CImageToolkit::SubtractVector(Vector3& out, const Vector3& a, const Vector3& b) {
    orv::SubtractVector(out, a, b);
}

void CImageToolkit::ScaleVector(Vector3& out, double k, const Vector3& a) {
    orv::ScaleVector(out, k, a);
}

void CImageToolkit::DivideVector(Vector3& out, const Vector3& a, double k) {
    orv::DivideVector(out, a, k);
}

void CImageToolkit::SwapRows(Vector3& a, Vector3& b) {
    orv::SwapRows(a, b);
}

void CImageToolkit::LeastSquaresFit(const double* const* x, const double* y, int m, int n,
                                    double* coef, double* stats, double* partial) {
    orv::LeastSquaresFit(x, y, m, n, coef, stats, partial);
}

int CImageToolkit::CholeskySolve(double* matrix, int size, int rhsCount, double* rhs) {
    // The right-hand side count comes before the array here, while GaussJordanSolve takes the
    // array first. The success codes differ too, 2 here and 0 there, so the solvers cannot be
    // exchanged without changing the caller's test.
    return orv::CholeskySolve(matrix, size, rhsCount, rhs);
}

int CImageToolkit::GaussJordanSolve(double* matrix, int size, double* rhs, int rhsCount) {
    return orv::GaussJordanSolve(matrix, size, rhs, rhsCount);
}
