// Rotation, mirroring and resampling of whole images and plain buffers.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"
#include "platform/Progress.h"
#include "platform/Strings.h"

namespace {

constexpr int kRotateCaption = 46;  // "Rotate..."
constexpr int kZoomCaption = 47;    // "Zoom"

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = kTwoPi / 2;
constexpr double kSnap = 0.00008726646259971648;  // 0.005 degrees

// The exact quarter turns (0 to 3), or -1 for any other angle; the angle is
// brought into [0, 2 pi) first.
int QuarterTurns(double& angle) {
    // The angle is a reference, so the caller goes on with the reduced value. Each pass moves it
    // by one full turn.
    while (angle < 0) {
        angle += kTwoPi;
    }
    while (angle >= kTwoPi) {
        angle -= kTwoPi;
    }
    // The loop runs to 4 because an angle just below a full turn lies next to turn 4, not turn 0;
    // the remainder maps it to 0.
    for (int q = 0; q <= 4; ++q) {
        if (std::fabs(angle - q * (kPi / 2)) <= kSnap) {
            return q % 4;
        }
    }
    return -1;
}

// Halves round away from zero on both sides, 2.5 to 3 and -2.5 to -3, so points opposite each
// other about the centre stay opposite after rounding.
int RoundAway(double v) {
    return static_cast<int>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

// A point relative to the centre, rotated.
POINT RotatePoint(int x, int y, int quarter, double c, double s) {
    // Quarter turns swap and negate coordinates instead of multiplying, since the sine and cosine
    // of such angles are not exactly 0 or 1 in floating point. A quarter of -1 falls to the
    // default branch, the only one that uses c and s.
    switch (quarter) {
        case 0:
            return {x, y};
        case 1:
            return {-y, x};
        case 2:
            return {-x, -y};
        case 3:
            return {y, -x};
        default:
            return {RoundAway(x * c - y * s), RoundAway(x * s + y * c)};
    }
}

// Turns the four corners about the centre and takes their extremes, so the corners may come in
// either order. The rectangle 0, 0, 4, 2 turned by quarter 1 about the origin gives left -2, top
// 0, right 0, bottom 4: two wide and four high.
RECT BoundsOf(int quarter, double c, double s, int x0, int y0, int x1, int y1, int cx, int cy) {
    const int xs[2] = {std::min(x0, x1) - cx, std::max(x0, x1) - cx};
    const int ys[2] = {std::min(y0, y1) - cy, std::max(y0, y1) - cy};
    // Starting inside out lets the first corner set all four sides.
    RECT r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int x : xs) {
        for (int y : ys) {
            const POINT p = RotatePoint(x, y, quarter, c, s);
            r.left = std::min(r.left, p.x + cx);
            r.right = std::max(r.right, p.x + cx);
            r.top = std::min(r.top, p.y + cy);
            r.bottom = std::max(r.bottom, p.y + cy);
        }
    }
    return r;
}

// Floor division by 16 of a position in sixteenths, and its fraction.
inline int Whole16(int v) {
    return v >> 4;  // arithmetic shift: floor for negatives too
}

// What both rotation routines work from. Rotate has already ordered the rectangle and clipped it
// to the source. The images are held by reference and must outlive the job; fill matters only for
// RotateAnyAngle, as quarter turns leave no gaps.
struct RotationJob {
    const CTiledImage& source;
    CTiledImage& destination;
    int x0, y0, x1, y1;  // source rectangle, right and bottom exclusive
    int cx, cy;
    RECT bounds;  // destination (0, 0) is the bounds' top-left in the plane
    int fill;
    bool showProgress;
};

// Exact quarter turns: every destination pixel is one source pixel. Half
// turns go row by row; quarter turns read a strip of source columns row by
// row and hand it out as destination rows, so the source is read in rows.
template <int Bpp>
void RotateQuarter(const RotationJob& job, int quarter) {
    constexpr int bpp = Bpp;
    const int w = job.x1 - job.x0;
    const int h = job.y1 - job.y0;
    const int outW = quarter % 2 == 0 ? w : h;
    const int outH = quarter % 2 == 0 ? h : w;
    // Output is clipped to the destination. A larger destination keeps its old pixels outside the
    // written area.
    const int writeW = std::min(outW, job.destination.m_nWidth);
    const int writeH = std::min(outH, job.destination.m_nHeight);
    if (writeW <= 0 || writeH <= 0) {
        return;
    }
    // Holds the full output row even when less of it is written, because the loops below build
    // whole rows.
    std::vector<BYTE> out(static_cast<std::size_t>(outW) * bpp);
    std::optional<CProgressWnd> progress;
    if (job.showProgress) {
        progress.emplace(writeH, LoadString(kRotateCaption));
    }
    const auto put = [&](int v) {
        job.destination.PutRowSegment(out.data(), v, 0, writeW);
        if (progress) {
            (void)progress->StepIt(v + 1);
        }
    };
    if (quarter % 2 == 0) {
        std::vector<BYTE> line(static_cast<std::size_t>(w) * bpp);
        for (int v = 0; v < writeH; ++v) {
            if (quarter == 0) {  // dest (u, v) = src (x0 + u, y0 + v)
                job.source.GetRowSegment(out.data(), job.y0 + v, job.x0, outW);
            } else {  // dest (u, v) = src (x1 - 1 - u, y1 - 1 - v)
                job.source.GetRowSegment(line.data(), job.y1 - 1 - v, job.x0, w);
                // Pixels are reversed one by one while their bytes keep their order: u = 0 takes
                // the last pixel of the line, w - 1.
                for (int u = 0; u < outW; ++u) {
                    std::memcpy(&out[static_cast<std::size_t>(u) * bpp],
                                &line[static_cast<std::size_t>(w - 1 - u) * bpp],
                                static_cast<std::size_t>(bpp));
                }
            }
            put(v);
        }
        return;
    }
    // Quarter 1: dest (u, v) = src (x0 + v, y1 - 1 - u).
    // Quarter 3: dest (u, v) = src (x1 - 1 - v, y0 + u).
    const int strip =
        std::clamp(static_cast<int>((4 << 20) / (static_cast<std::int64_t>(h) * bpp)), 8, 512);
    // Room for one strip over all h source rows. The strip is as many columns as fit into 4 << 20
    // bytes, held between 8 and 512: with h = 3000 and 3 bytes per pixel, 4194304 / 9000 gives
    // 466.
    std::vector<BYTE> columns(static_cast<std::size_t>(strip) * h * bpp);
    for (int v0 = 0; v0 < writeH; v0 += strip) {
        const int n = std::min(strip, writeH - v0);
        // Quarter 3 takes its strips from the right edge leftwards, but columns inside a strip
        // still lie left to right. The last strip may be narrower, which is why the stride follows
        // n and not strip.
        const int first = quarter == 1 ? job.x0 + v0 : job.x1 - v0 - n;
        const std::size_t stride = static_cast<std::size_t>(n) * bpp;
        for (int r = 0; r < h; ++r) {
            job.source.GetRowSegment(columns.data() + stride * static_cast<std::size_t>(r),
                                     job.y0 + r, first, n);
        }
        for (int v = v0; v < v0 + n; ++v) {
            // Column of the strip that becomes row v. For quarter 3 with x1 = 100 and a first
            // strip of 8, first is 92, so row 0 takes column 7 and row 7 takes column 0.
            const int c = quarter == 1 ? v - v0 : job.x1 - 1 - v - first;
            const BYTE* from = columns.data() + static_cast<std::size_t>(c) * bpp;
            BYTE* to = out.data();
            if (quarter == 1) {
                // Quarter 1 reads its column from the bottom row upwards, quarter 3 from the top
                // down; that direction is what separates the two turns.
                from += stride * static_cast<std::size_t>(h - 1);
                for (int u = 0; u < outW; ++u, to += bpp, from -= stride) {
                    std::memcpy(to, from, static_cast<std::size_t>(bpp));
                }
            } else {
                for (int u = 0; u < outW; ++u, to += bpp, from += stride) {
                    std::memcpy(to, from, static_cast<std::size_t>(bpp));
                }
            }
            put(v);
        }
    }
}

// Any other angle: bilinear sampling in sixteenths of a pixel, block by block.
template <int Bpp>
void RotateAnyAngle(const RotationJob& job, double c, double s) {
    const CTiledImage& src = job.source;
    CTiledImage& dst = job.destination;
    const int outW = std::min<int>(job.bounds.right - job.bounds.left, dst.m_nWidth);
    const int outH = std::min<int>(job.bounds.bottom - job.bounds.top, dst.m_nHeight);
    if (outW <= 0 || outH <= 0) {
        return;
    }
    // Column terms of the inverse rotation, for plane columns relative to the centre.
    const int firstDx = job.bounds.left - job.cx;
    // The inverse rotation is a sum of a column part and a row part, so the column parts are
    // computed once and the pixel loop only adds integers. Both parts are rounded to sixteenths,
    // which puts a position off by at most one sixteenth in total.
    std::vector<int> colCos(static_cast<std::size_t>(outW));
    std::vector<int> colSin(static_cast<std::size_t>(outW));
    for (int u = 0; u < outW; ++u) {
        const double dx = firstDx + u;
        colCos[static_cast<std::size_t>(u)] = RoundAway(dx * c * 16);
        colSin[static_cast<std::size_t>(u)] = RoundAway(dx * s * 16);
    }

    // Blocks take the destination's tile size, so the rows of a block fall within one column and
    // one row of tiles; 256 stands in when no tile size is set.
    const int blockW = dst.m_nTileWidth > 0 ? dst.m_nTileWidth : 256;
    const int blockH = dst.m_nTileHeight > 0 ? dst.m_nTileHeight : 256;
    const int blocksAcross = (outW + blockW - 1) / blockW;
    const int blocksDown = (outH + blockH - 1) / blockH;
    std::optional<CProgressWnd> progress;
    if (job.showProgress) {
        progress.emplace(blocksAcross * blocksDown, LoadString(kRotateCaption));
    }

    std::vector<BYTE> window;
    std::vector<BYTE> out(static_cast<std::size_t>(blockW) * Bpp);
    // The fill is an index, or a colour value 0x00BBGGRR stored as blue, green, red.
    const auto f = static_cast<std::uint32_t>(job.fill);
    // With three bytes, 0x00112233 becomes 0x11, 0x22, 0x33. With one byte per pixel only the
    // first element is copied, so the index has to be there.
    const BYTE fill[3] = {Bpp == 1 ? static_cast<BYTE>(f) : static_cast<BYTE>(f >> 16),
                          static_cast<BYTE>(f >> 8), static_cast<BYTE>(f)};
    int blockNumber = 0;
    for (int by = 0; by < outH; by += blockH) {
        const int bh = std::min(blockH, outH - by);
        for (int bx = 0; bx < outW; bx += blockW) {
            const int bw = std::min(blockW, outW - bx);
            // The source window the block needs: the block rotated back, 2 pixels wider.
            const int px0 = job.bounds.left + bx - job.cx;
            const int py0 = job.bounds.top + by - job.cy;
            // Negating s turns the other way, and -1 selects the general formula. The block's
            // corners are already relative to the centre, so the centre passed is 0, 0 and is
            // added back in the lines below.
            const RECT back = BoundsOf(-1, c, -s, px0, py0, px0 + bw, py0 + bh, 0, 0);
            // Clipping to the rectangle keeps reads inside the source. The margin makes up for the
            // rounding of corners and samples and for the neighbour at X + 1 and Y + 1.
            const int wx0 = std::max(job.x0, static_cast<int>(back.left) + job.cx - 2);
            const int wy0 = std::max(job.y0, static_cast<int>(back.top) + job.cy - 2);
            const int wx1 = std::min(job.x1, static_cast<int>(back.right) + job.cx + 2);
            const int wy1 = std::min(job.y1, static_cast<int>(back.bottom) + job.cy + 2);
            // A block that lies wholly beside the rotated source would give a negative size; 0
            // makes its window empty.
            const int ww = std::max(wx1 - wx0, 0);
            const int wh = std::max(wy1 - wy0, 0);
            const std::size_t stride = static_cast<std::size_t>(ww) * Bpp;
            window.resize(stride * static_cast<std::size_t>(wh));
            for (int r = 0; r < wh; ++r) {
                src.GetRowSegment(window.data() + stride * static_cast<std::size_t>(r), wy0 + r,
                                  wx0, ww);
            }
            // Valid only for coordinates inside the window, which the caller has to check first.
            const auto pixelAt = [&](int x, int y) -> const BYTE* {
                return window.data() + stride * static_cast<std::size_t>(y - wy0) +
                       static_cast<std::size_t>(x - wx0) * Bpp;
            };
            for (int v = by; v < by + bh; ++v) {
                const double dy = job.bounds.top + v - job.cy;
                const int rowSin = RoundAway(dy * s * 16);
                const int rowCos = RoundAway(dy * c * 16);
                BYTE* o = out.data();
                for (int u = bx; u < bx + bw; ++u, o += Bpp) {
                    // Inverse rotation: x = dx cos + dy sin, y = -dx sin + dy cos.
                    const int sx = job.cx * 16 + colCos[static_cast<std::size_t>(u)] + rowSin;
                    const int sy = job.cy * 16 - colSin[static_cast<std::size_t>(u)] + rowCos;
                    // Flooring matters left of the origin: -5 sixteenths must give -1 and be
                    // rejected below, whereas truncation would give column 0.
                    const int X = Whole16(sx);
                    const int Y = Whole16(sy);
                    // Blending needs the right and lower neighbours too, so a sample whose X is
                    // the last column or whose Y is the last row of the rectangle gets the fill.
                    if (X < job.x0 || Y < job.y0 || X + 1 >= job.x1 || Y + 1 >= job.y1) {
                        std::memcpy(o, fill, Bpp);
                        continue;
                    }
                    const BYTE* p00;
                    const BYTE* p01;
                    BYTE corners[4 * Bpp];
                    if (X >= wx0 && Y >= wy0 && X + 1 < wx1 && Y + 1 < wy1) {
                        p00 = pixelAt(X, Y);
                        p01 = p00 + stride;
                    } else {
                        // The window's margin covers every sample; this is only a safety net.
                        src.GetRowSegment(corners, Y, X, 2);
                        src.GetRowSegment(corners + 2 * Bpp, Y + 1, X, 2);
                        p00 = corners;
                        p01 = corners + 2 * Bpp;
                    }
                    // The low four bits are the distance from the floored pixel in sixteenths,
                    // from 0 to 15.
                    const int fx = sx & 15;
                    const int fy = sy & 15;
                    for (int k = 0; k < Bpp; ++k) {
                        const int top = (16 - fx) * p00[k] + fx * p00[k + Bpp];
                        const int bottom = (16 - fx) * p01[k] + fx * p01[k + Bpp];
                        // The weights add up to 256, hence the shift by 8. Adding 128 rounds to
                        // nearest, while 16 comes close to truncating: 100 and 201 at fx = 8,
                        // alike in both rows, sum to 38528, or 150.5, which gives 151 with three
                        // bytes per pixel and 150 with one.
                        const int round = Bpp == 1 ? 16 : 128;
                        o[k] = static_cast<BYTE>((top * (16 - fy) + bottom * fy + round) >> 8);
                    }
                }
                dst.PutRowSegment(out.data(), v, bx, bw);
            }
            ++blockNumber;
            if (progress) {
                (void)progress->StepIt(blockNumber);
            }
        }
    }
}

// Shared body of RotateImage8 and RotateImage24. Returns 0 when done and -1 when a depth differs
// from bits, when nothing of the rectangle lies in the source, or when memory runs out.
int Rotate(double angle, int x0, int y0, int x1, int y1, int cx, int cy, const CTiledImage& source,
           CTiledImage& destination, int progress, int fill, int bits) {
    if (source.m_nBits != bits || destination.m_nBits != bits) {
        return -1;
    }
    // Only pixels of the image can be sampled.
    const int left = std::max(std::min(x0, x1), 0);
    const int right = std::min(std::max(x0, x1), source.m_nWidth);
    const int top = std::max(std::min(y0, y1), 0);
    const int bottom = std::min(std::max(y0, y1), source.m_nHeight);
    if (left >= right || top >= bottom) {
        return -1;
    }
    // Must come before the sine and cosine, as it also reduces the angle.
    const int quarter = QuarterTurns(angle);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // The bounds come from the clipped rectangle. RotatedBounds does not clip, so the two can
    // differ for a rectangle that reaches outside the source.
    RotationJob job{source, destination,  left,
                    top,    right,        bottom,
                    cx,     cy,           BoundsOf(quarter, c, s, left, top, right, bottom, cx, cy),
                    fill,   progress == 1};
    try {
        if (quarter >= 0) {
            if (bits == 24) {
                RotateQuarter<3>(job, quarter);
            } else {
                RotateQuarter<1>(job, quarter);
            }
        } else if (bits == 24) {
            RotateAnyAngle<3>(job, c, s);
        } else {
            RotateAnyAngle<1>(job, c, s);
        }
    } catch (const std::bad_alloc&) {
        // The window buffer grows block by block, so the destination may already hold some rotated
        // blocks at this point.
        return -1;
    }
    return 0;
}

}  // namespace

// Uses the same snapping to quarter turns as the rotation, so a destination sized from this result
// fits exactly for a rectangle inside the image. The angle is a copy, and the caller's value stays
// as it was.
void CImageToolkit::RotatedBounds(RECT& out, double angle, int x0, int y0, int x1, int y1, int cx,
                                  int cy) {
    const int quarter = QuarterTurns(angle);
    out = BoundsOf(quarter, std::cos(angle), std::sin(angle), x0, y0, x1, y1, cx, cy);
}

// Here fill is a pixel value, that is a palette index; RotateImage24 takes a colour value instead.
int CImageToolkit::RotateImage8(double angle, int x0, int y0, int x1, int y1, int cx, int cy,
                                const CTiledImage& source, CTiledImage& destination, int progress,
                                int fill) {
    return Rotate(angle, x0, y0, x1, y1, cx, cy, source, destination, progress, fill, 8);
}

int CImageToolkit::RotateImage24(double angle, int x0, int y0, int x1, int y1, int cx, int cy,
                                 const CTiledImage& source, CTiledImage& destination, int progress,
                                 int fill) {
    return Rotate(angle, x0, y0, x1, y1, cx, cy, source, destination, progress, fill, 24);
}

// ---- Mirroring
// ------------------------------------------------------------------------------------

void CImageToolkit::MirrorImage(CTiledImage* image, int vertical) {
    if (image == nullptr || image->m_nWidth <= 0 || image->m_nHeight <= 0) {
        return;
    }
    const int bpp = image->m_nBits == 24 ? 3 : 1;
    const int width = image->m_nWidth;
    const int height = image->m_nHeight;
    // Three bytes per pixel is enough for either depth, so one size serves both.
    std::vector<BYTE> a(3 * static_cast<std::size_t>(width));
    if (vertical == 0) {
        for (int y = 0; y < height; ++y) {
            image->GetRow(a.data(), y);
            // The two ends move towards each other and stop when they meet, so the middle pixel of
            // an odd width stays in place.
            for (int i = 0, j = width - 1; i < j; ++i, --j) {
                std::swap_ranges(&a[static_cast<std::size_t>(i) * bpp],
                                 &a[static_cast<std::size_t>(i + 1) * bpp],
                                 &a[static_cast<std::size_t>(j) * bpp]);
            }
            image->PutRow(a.data(), y);
        }
        return;
    }
    std::vector<BYTE> b(a.size());
    // Both rows of a pair are read before either is written, otherwise one would be lost. With a
    // height of 5 the pairs are 0 with 4 and 1 with 3, and row 2 stays.
    for (int i = 0; i < height / 2; ++i) {
        image->GetRow(a.data(), i);
        image->GetRow(b.data(), height - 1 - i);
        image->PutRow(b.data(), i);
        image->PutRow(a.data(), height - 1 - i);
    }
}

// ---- Resampling
// -------------------------------------------------------------------------------------

namespace {

// One destination row from source rows v and v + 1 (the same row at the
// bottom) with the mean of the horizontal and vertical interpolation.
void SmoothRow(const BYTE* row0, const BYTE* row1, int sourceWidth, int outWidth, int bpp,
               double sx, double fy, BYTE* out) {
    for (int j = 0; j < outWidth; ++j) {
        const double px = j * sx;
        const int p = static_cast<int>(px);
        const double fx = px - p;
        // The last column has no right neighbour and uses itself.
        const int r = p < sourceWidth - 1 ? p + 1 : p;
        for (int k = 0; k < bpp; ++k) {
            const double a = row0[static_cast<std::size_t>(p) * bpp + k];
            const double right = row0[static_cast<std::size_t>(r) * bpp + k];
            const double below = row1[static_cast<std::size_t>(p) * bpp + k];
            // The weights add up to 1, so the result stays between 0 and 255. With a = 100, right
            // = 200, below = 60, fx = 0.5 and fy = 0.25 the horizontal value is 150, the vertical
            // one 90, and their mean 120 is stored. The diagonal neighbour plays no part.
            out[static_cast<std::size_t>(j) * bpp + k] = static_cast<BYTE>(
                static_cast<int>(a * ((1 - fx) + (1 - fy)) / 2 + right * fx / 2 + below * fy / 2));
        }
    }
}

// Entries of columns are byte offsets, already multiplied by bpp, so they are added to the row
// pointer as they are.
void NearestRow(const BYTE* row, const std::vector<int>& columns, int bpp, BYTE* out) {
    if (bpp == 1) {
        for (std::size_t j = 0; j < columns.size(); ++j) {
            out[j] = row[columns[j]];
        }
        return;
    }
    for (std::size_t j = 0; j < columns.size(); ++j) {
        const BYTE* p = row + columns[j];
        out[3 * j] = p[0];
        out[3 * j + 1] = p[1];
        out[3 * j + 2] = p[2];
    }
}

}  // namespace

// Bit 1 of flags (value 2) asks for smoothing and bit 0 steps the progress display. A source that
// is neither 8-bit nor 24-bit returns 0 with the destination untouched; differing depths, empty
// sizes and lack of memory return -1.
int CImageToolkit::ResampleImage(const CTiledImage& source, CTiledImage& destination, int flags) {
    if (source.m_nBits != 8 && source.m_nBits != 24) {
        return 0;
    }
    if (destination.m_nBits != source.m_nBits || destination.m_nWidth <= 0 ||
        destination.m_nHeight <= 0 || source.m_nWidth <= 0 || source.m_nHeight <= 0) {
        return -1;
    }
    const int bpp = source.m_nBits == 24 ? 3 : 1;
    // Smoothing applies to 24-bit images; 8-bit pixels are palette indexes and are copied
    // unblended.
    const bool smooth = bpp == 3 && (flags & 2) != 0;
    // Source pixels per destination pixel: 8 columns shrunk to 4 give 2.0, so columns 0, 2, 4 and
    // 6 are taken, at byte offsets 0, 6, 12 and 18 in 24-bit rows.
    const double sx = static_cast<double>(source.m_nWidth) / destination.m_nWidth;
    const double sy = static_cast<double>(source.m_nHeight) / destination.m_nHeight;
    std::vector<int> columns;
    std::vector<BYTE> row0;
    std::vector<BYTE> row1;
    std::vector<BYTE> out;
    try {
        columns.resize(static_cast<std::size_t>(destination.m_nWidth));
        row0.resize(static_cast<std::size_t>(source.m_nWidth) * bpp);
        row1.resize(smooth ? row0.size() : 0);
        out.resize(static_cast<std::size_t>(destination.m_nWidth) * bpp);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int i = 0; i < destination.m_nWidth; ++i) {
        columns[static_cast<std::size_t>(i)] = static_cast<int>(i * sx) * bpp;
    }
    CProgressWnd progress(destination.m_nHeight, LoadString(kZoomCaption));
    // When enlarging, several destination rows map to the same source row, and remembering it
    // saves reading it again. The smooth branch does not use this.
    int loaded = -1;
    for (int t = 0; t < destination.m_nHeight; ++t) {
        const double py = t * sy;
        const int v = static_cast<int>(py);
        if (smooth) {
            source.GetRow(row0.data(), v);
            source.GetRow(row1.data(), v + 1 < source.m_nHeight ? v + 1 : v);
            SmoothRow(row0.data(), row1.data(), source.m_nWidth, destination.m_nWidth, 3, sx,
                      py - v, out.data());
        } else {
            if (v != loaded) {
                source.GetRow(row0.data(), v);
                loaded = v;
            }
            NearestRow(row0.data(), columns, bpp, out.data());
        }
        destination.PutRow(out.data(), t);
        if (flags & 1) {
            (void)progress.StepIt(t + 1);
        }
    }
    return 0;
}

// The counterpart of ResampleImage for plain memory: right and bottom are exclusive, strides are
// in bytes, and 1-bit input is taken as one byte per pixel. Unlike there, flag 2 blends one-byte
// pixels as well.
int CImageToolkit::ResampleBuffer(const BYTE* source, int left, int top, int right, int bottom,
                                  int sourceStride, int sourceRows, int bits, BYTE* output,
                                  int outWidth, int outHeight, int outStride, int flags) {
    const int bpp = bits == 24 ? 3 : 1;
    if (bits != 1 && bits != 8 && bits != 24) {
        return -1;
    }
    const int width = right - left;
    const int height = bottom - top;
    // The rectangle and the output must lie inside the buffers the caller gave.
    if (source == nullptr || output == nullptr || left < 0 || top < 0 || width <= 0 ||
        height <= 0 || bottom > sourceRows ||
        static_cast<std::int64_t>(right) * bpp > sourceStride || outWidth <= 0 || outHeight <= 0 ||
        static_cast<std::int64_t>(outWidth) * bpp > outStride) {
        return -1;
    }
    const double sx = static_cast<double>(width) / outWidth;
    const double sy = static_cast<double>(height) / outHeight;
    std::vector<int> columns;
    try {
        columns.resize(static_cast<std::size_t>(outWidth));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Offsets count from the rectangle's left edge, because rowAt already includes left.
    for (int i = 0; i < outWidth; ++i) {
        columns[static_cast<std::size_t>(i)] = static_cast<int>(i * sx) * bpp;
    }
    // The offset is computed in 64 bits, so a large buffer does not overflow int.
    const auto rowAt = [&](int r) {
        return source + static_cast<std::int64_t>(top + r) * sourceStride +
               static_cast<std::int64_t>(left) * bpp;
    };
    CProgressWnd progress(outHeight, LoadString(kZoomCaption));
    for (int t = 0; t < outHeight; ++t) {
        const double py = t * sy;
        const int v = static_cast<int>(py);
        // The output's row count is not passed in, so the caller must provide outHeight rows of
        // outStride bytes. Bytes beyond the pixels of a row are left as they were.
        BYTE* out = output + static_cast<std::int64_t>(t) * outStride;
        if (flags & 2) {
            // Both the row limit and the width passed are those of the rectangle, so pixels just
            // outside it are not blended in, even where the buffer has them.
            SmoothRow(rowAt(v), rowAt(v + 1 < height ? v + 1 : v), width, outWidth, bpp, sx, py - v,
                      out);
        } else {
            NearestRow(rowAt(v), columns, bpp, out);
        }
        if (flags & 1) {
            (void)progress.StepIt(t + 1);
        }
    }
    return 0;
}
