// Whole-image operations of the image toolkit: attribute copies, two-colour
// and grey conversions, inversion, the pattern bitmap and a few numeric
// services of the same family.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"
#include "platform/Profile.h"
#include "platform/Progress.h"

namespace {

constexpr COLORREF kWhite = 0x00FFFFFF;

// The fourth byte takes the level too, so entry 128 becomes {128, 128, 128, 128}. SetOwnLuminance
// writes 0 there, so the two kinds of grey entry differ in a bytewise comparison.
void SetGreyPaletteWithLevels(CTiledImage& image) {
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<BYTE>(i);
        image.m_pPalette[i] = RGBQUAD{v, v, v, v};
    }
}

// The marking of an image whose palette is a full grey ramp.
void MarkGreyRange(CTiledImage& image) {
    image.m_crInk = 0;
    image.m_colorRanges.m_nRangeKind = 2;
    image.m_colorRanges.m_nRangeCount = 1;
    // A range is a pair of first index and length, which is how PaletteToGray reads it: 0 and 256
    // span the whole palette.
    image.m_colorRanges.m_aRanges[0][0] = 0;
    image.m_colorRanges.m_aRanges[0][1] = 256;
}

int Luminance(const CImageToolkit& toolkit, const RGBQUAD& q) {
    return toolkit.GetLuminance(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

void SetOwnLuminance(const CImageToolkit& toolkit, RGBQUAD& q) {
    // The luminance is taken before q is overwritten, since the new entry replaces the colour it
    // is computed from.
    const auto y = static_cast<BYTE>(Luminance(toolkit, q));
    q = RGBQUAD{y, y, y, 0};
}

}  // namespace

// Size, depth and pixels stay as they are in the destination, so it has to be created first. The
// colour ranges are overwritten, so callers that want their own marking set it afterwards. The
// return value is the source, not the destination.
const CTiledImage& CImageToolkit::CopyImageAttributes(CTiledImage& destination,
                                                      const CTiledImage& source) {
    destination.m_colorRanges = source.m_colorRanges;
    destination.m_crInk = source.m_crInk;
    destination.m_nLayerFlags = source.m_nLayerFlags;
    destination.m_nOpacity = source.m_nOpacity;
    destination.m_nLoadStatus = source.m_nLoadStatus;
    destination.m_nDpi = source.m_nDpi;
    destination.m_nShiftNum = source.m_nShiftNum;
    destination.m_nShiftDen = source.m_nShiftDen;
    destination.m_nEdgeMode = source.m_nEdgeMode;
    destination.m_bEdgeEnable = source.m_bEdgeEnable;
    // Palette entries carry over only between equal depths, because an index means the same thing
    // only there. A 24-bit source leaves the destination's palette alone.
    if (destination.m_nBits == source.m_nBits && source.m_nBits != 24) {
        const int entries = source.m_nBits == 8 ? 256 : 2;
        std::copy_n(source.m_pPalette, entries, destination.m_pPalette);
    }
    return source;
}

// Pixel values are kept and the palette does the reduction: entries 0 and 1 keep the source's
// colours and the other 254 turn white, so a pixel of value 7 shows as white. Returns null for a
// 24-bit source or when Esc is pressed.
std::unique_ptr<CTiledImage> CImageToolkit::MakeTwoColorCopy(const CTiledImage& source) {
    // Rows are copied byte for byte: only one byte per pixel fits the copy.
    if (source.m_nBits == 24) {
        return nullptr;
    }
    auto image = std::make_unique<CTiledImage>();
    image->CreateFilled(source.m_nWidth, source.m_nHeight, 8, kWhite);
    // This has to precede the palette and range assignments below, because it overwrites the
    // ranges and, for an 8-bit source, the whole palette.
    CopyImageAttributes(*image, source);
    for (int i = 0; i < 256; ++i) {
        image->m_pPalette[i] = RGBQUAD{255, 255, 255, 0};
    }
    image->m_pPalette[0] = source.m_pPalette[0];
    image->m_pPalette[1] = source.m_pPalette[1];

    // A negative width would turn into a huge size after the cast, hence the lower bound of 0.
    std::vector<BYTE> row(static_cast<std::size_t>(std::max(source.m_nWidth, 0)));
    CProgressWnd progress(source.m_nHeight, " ");
    for (int y = 0; y < source.m_nHeight; ++y) {
        source.GetRow(row.data(), y);
        image->PutRow(row.data(), y);
        // Giving up drops the half-filled copy with its unique_ptr; the source has only been read.
        if (progress.StepIt(y + 1) == kEscapeKey) {
            return nullptr;
        }
    }
    // Two ranges of length 1, one for entry 0 and one for entry 1, replace the ranges copied from
    // the source.
    image->m_colorRanges.m_nRangeKind = 1;
    image->m_colorRanges.m_nRangeCount = 2;
    image->m_colorRanges.m_aRanges[0][0] = 0;
    image->m_colorRanges.m_aRanges[0][1] = 1;
    image->m_colorRanges.m_aRanges[1][0] = 1;
    image->m_colorRanges.m_aRanges[1][1] = 1;
    return image;
}

std::unique_ptr<CTiledImage> CImageToolkit::ConvertToGray(const CTiledImage& source) {
    if (source.m_nBits != 24) {
        return nullptr;
    }
    auto image = std::make_unique<CTiledImage>();
    image->CreateFilled(source.m_nWidth, source.m_nHeight, 8, kWhite);
    // No palette is copied for a 24-bit source, so the grey ramp written next is what gives the
    // new 8-bit pixels their meaning.
    CopyImageAttributes(*image, source);
    SetGreyPaletteWithLevels(*image);

    const auto width = static_cast<std::size_t>(source.m_nWidth);
    std::vector<BYTE> in(3 * width);
    std::vector<BYTE> out(width);
    CProgressWnd progress(source.m_nHeight, " ");
    for (int y = 0; y < source.m_nHeight; ++y) {
        source.GetRow(in.data(), y);
        for (std::size_t x = 0; x < width; ++x) {
            const BYTE* p = &in[3 * x];
            // Pixels lie in memory as blue, green, red, while GetLuminance takes red first. The
            // result serves directly as the palette index, since entry y of the ramp is grey y.
            out[x] = static_cast<BYTE>(GetLuminance(p[2], p[1], p[0]));
        }
        image->PutRow(out.data(), y);
        if (progress.StepIt(y + 1) == kEscapeKey) {
            return nullptr;
        }
    }
    MarkGreyRange(*image);
    return image;
}

// Works in two ways. For range kinds 2 and 3 only palette entries change and the pixels keep their
// indexes; for other kinds the pixels are remapped to their luminance and the palette becomes a
// full grey ramp. Images that are not 8-bit are left unchanged.
void CImageToolkit::PaletteToGray(CTiledImage& image) {
    if (image.m_nBits != 8) {
        return;
    }
    RGBQUAD* palette = image.m_pPalette;
    const int kind = image.m_colorRanges.m_nRangeKind;
    if (kind == 2 || kind == 3) {
        std::array<bool, 256> covered{};
        // The stored count is limited before it is used to index the range table; a negative one
        // means no ranges.
        const int count = std::clamp(image.m_colorRanges.m_nRangeCount, 0, 50);
        for (int r = 0; r < count; ++r) {
            const int first = image.m_colorRanges.m_aRanges[r][0];
            const int length = image.m_colorRanges.m_aRanges[r][1];
            // A length of 1, 0 or less stands for the single entry at first, which gets its own
            // luminance because one entry cannot form a ramp.
            if (length <= 1) {
                if (first >= 0 && first < 256) {
                    covered[static_cast<std::size_t>(first)] = true;
                    SetOwnLuminance(*this, palette[first]);
                }
                continue;
            }
            // With length 256 the cap makes n 255, so the formula below yields exactly k, and
            // entry 255 is left to the final loop unless another range covers it.
            const int n = std::min(length, 255);
            bool coloured = false;
            for (int k = 0; k < n; ++k) {
                const int i = first + k;
                if (i < 0 || i > 255) {
                    continue;
                }
                covered[static_cast<std::size_t>(i)] = true;
                const RGBQUAD& q = palette[i];
                coloured = coloured || q.rgbBlue != q.rgbGreen || q.rgbGreen != q.rgbRed;
            }
            // A range that is grey throughout keeps its levels, so a reversed or uneven grey ramp
            // survives.
            if (!coloured) {
                continue;
            }
            for (int k = 0; k < n; ++k) {
                const int i = first + k;
                if (i >= 0 && i <= 255) {
                    // Spreads the range over the grey scale from black upwards by position, not by
                    // colour: n = 4 gives 0, 64, 128 and 191. As k stays below n, the last entry
                    // falls short of 255.
                    const auto v = static_cast<BYTE>(static_cast<int>(k * 255.0 / n + 0.5));
                    palette[i] = RGBQUAD{v, v, v, 0};
                }
            }
        }
        // Entries outside the ranges have no position in a ramp, so they turn into their own
        // luminance.
        for (int i = 0; i < 256; ++i) {
            if (!covered[static_cast<std::size_t>(i)]) {
                SetOwnLuminance(*this, palette[i]);
            }
        }
        return;
    }

    // The table must be filled while the palette still holds the colours. If entry 7 has luminance
    // 90, pixels of value 7 become 90, and entry 90 of the later ramp shows that grey.
    std::array<BYTE, 256> level{};
    for (int i = 0; i < 256; ++i) {
        level[static_cast<std::size_t>(i)] = static_cast<BYTE>(Luminance(*this, palette[i]));
    }
    // Every row is remapped before the palette turns grey: a half-remapped
    // image under either palette would be wrong, so Esc is not offered here.
    std::vector<BYTE> row(static_cast<std::size_t>(image.m_nWidth));
    CProgressWnd progress(image.m_nHeight, " ");
    for (int y = 0; y < image.m_nHeight; ++y) {
        image.GetRow(row.data(), y);
        for (BYTE& v : row) {
            v = level[v];
        }
        image.PutRow(row.data(), y);
        (void)progress.StepIt(y + 1);
    }
    SetGreyPaletteWithLevels(image);
    MarkGreyRange(image);
}

// Palette images are inverted through their colours, with pixels and the fourth palette byte
// untouched; 24-bit images are inverted in the pixels. A byte of 10 becomes 245, and a second call
// restores the image. Null and other depths are ignored.
void CImageToolkit::InvertImage(CTiledImage* image) {
    if (image == nullptr) {
        return;
    }
    if (image->m_nBits == 1 || image->m_nBits == 8) {
        const int entries = image->m_nBits == 8 ? 256 : 2;
        for (int i = 0; i < entries; ++i) {
            RGBQUAD& q = image->m_pPalette[i];
            q.rgbBlue = static_cast<BYTE>(~q.rgbBlue);
            q.rgbGreen = static_cast<BYTE>(~q.rgbGreen);
            q.rgbRed = static_cast<BYTE>(~q.rgbRed);
        }
        return;
    }
    if (image->m_nBits != 24) {
        return;
    }
    std::vector<BYTE> row(3 * static_cast<std::size_t>(image->m_nWidth));
    for (int y = 0; y < image->m_nHeight; ++y) {
        image->GetRow(row.data(), y);
        for (BYTE& v : row) {
            v = static_cast<BYTE>(~v);
        }
        image->PutRow(row.data(), y);
    }
}

// Returns 1 for a 1-bit image and 0 otherwise. After a 0 the pixel vector is empty, while width
// and height keep what the caller had in them.
int CImageToolkit::ReadBitmapFile(const std::filesystem::path& fileName,
                                  std::vector<BYTE>& pixelsOut, int& widthOut, int& heightOut) {
    pixelsOut.clear();
    CTiledImage image;
    try {
        image.Load(fileName);
    } catch (...) {
        // The codec's failures end here: the caller only learns that no bitmap came.
        return 0;
    }
    if (image.m_nBits != 1) {
        return 0;
    }
    // Eight pixels share a byte and a row is rounded up to whole bytes: a width of 10 takes 2.
    // Rows follow each other without further padding.
    const auto rowBytes = static_cast<std::size_t>((image.m_nWidth + 7) / 8);
    std::vector<BYTE> pixels(rowBytes * static_cast<std::size_t>(image.m_nHeight));
    for (int y = 0; y < image.m_nHeight; ++y) {
        image.GetBitRow(pixels.data() + rowBytes * static_cast<std::size_t>(y), y);
    }
    pixelsOut = std::move(pixels);
    widthOut = image.m_nWidth;
    heightOut = image.m_nHeight;
    return 1;
}

// The file is read into locals first, so a failed load leaves the current pattern and its size in
// place.
int CImageToolkit::LoadBitmapPattern(const std::filesystem::path& fileName) {
    std::vector<BYTE> pixels;
    int width = 0;
    int height = 0;
    if (ReadBitmapFile(fileName, pixels, width, height) == 0) {
        return 0;
    }
    m_patternBitmap = std::move(pixels);
    m_nPatternWidth = width;
    m_nPatternHeight = height;
    return 1;
}

// Rounds value in place, halves away from zero, and returns it as a scaled integer: -2.75 with one
// digit scales to -27.5, returns -28 and leaves -2.8. With digits below 1 it rounds to a whole
// number.
std::int64_t CImageToolkit::RoundDecimals(double& value, int digits) {
    const double factor = digits < 1 ? 1.0 : std::pow(10.0, digits);
    const double scaled = value * factor;
    // The cast cuts off the fraction, so the half is added to the magnitude and the sign is put
    // back afterwards.
    const auto magnitude = static_cast<std::int64_t>(std::fabs(scaled) + 0.5);
    const std::int64_t n = scaled < 0 ? -magnitude : magnitude;
    value = static_cast<double>(n) / factor;
    return n;
}

// The first and last points are not candidates, so fewer than three points give -1. On equal
// distances the lower index wins, because the comparison is strict.
int CImageToolkit::NearestInnerPoint(const POINT* points, int count, int x, int y) {
    if (count <= 2) {
        return -1;
    }
    int best = 1;
    std::int64_t bestDistance = INT64_MAX;
    for (int i = 1; i <= count - 2; ++i) {
        // Widening before the subtraction keeps the difference from overflowing int; squared
        // distances are enough for a comparison.
        const std::int64_t dx = std::int64_t{points[i].x} - x;
        const std::int64_t dy = std::int64_t{points[i].y} - y;
        const std::int64_t d = dx * dx + dy * dy;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

namespace {

// Loading and saving must build the same key: input 50 is stored under "Correct50". Two pairs with
// equal input share one entry, and the later one wins on saving.
std::string CorrectionKey(std::int32_t input) {
    return "Correct" + std::to_string(input);
}

}  // namespace

void CImageToolkit::LoadCorrectionPoints(std::span<CorrectionPoint> pairs) {
    for (CorrectionPoint& p : pairs) {
        // The input itself is the default, so a point without a stored entry corrects to itself.
        p.output = GetProfileInt("Screening", CorrectionKey(p.input), p.input);
    }
}

void CImageToolkit::SaveCorrectionPoints(std::span<const CorrectionPoint> pairs) {
    for (const CorrectionPoint& p : pairs) {
        WriteProfileInt("Screening", CorrectionKey(p.input), p.output);
    }
}
