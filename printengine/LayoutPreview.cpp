/*
 * Draws a small picture of a layout, its placed images and the check bars beside them, on a white
 * page cut to the area they cover. RenderLayoutPage measures that area in centimetres, widens it
 * for bars that fit on the media, and has PreviewPageSize turn it into pixels and a scale in
 * pixels per inch. Each block's crop is then translated from source pixels into pixels of its
 * preview picture, and Stretch samples that rectangle onto the page through PixelOf. The extent
 * must be final before the size is computed, because later positions depend on both.
 */
#include "printengine/LayoutPreview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/tiles/TiledImage.h"
#include "layout/LayoutReadView.h"
#include "platform/Saturate.h"

namespace orv {

namespace {

// Cuts toward zero: 9.9 gives 9 and -0.6 gives 0, which the strip width in RenderLayoutPage relies
// on.
int Trunc(double v) {
    return SaturateToInt(std::trunc(v));
}

int RoundHalfAwayFromZero(double v) {
    return SaturateToInt(std::round(v));
}

// a * b / c of job values, which may lie anywhere in the int range.
int MulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
    // A difference of two ints can need 33 bits, so its product with another int may overflow even
    // 64 bits; double has the range.
    return c == 0 ? 0
                  : SaturateToInt(static_cast<double>(a) * static_cast<double>(b) /
                                  static_cast<double>(c));
}

struct Page {
    int width = 0;
    int rows = 0;
    std::vector<BYTE> pixels;  // blue, green, red

    // Rows are packed without padding and nothing is checked here, so callers must keep x and y
    // inside the page.
    BYTE* At(int x, int y) {
        return pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(x)) *
                                   3;
    }
};

// The picture's pixel as blue, green, red.
void PixelOf(const CTiledImage& picture, const std::vector<BYTE>& row, int x, BYTE out[3]) {
    if (picture.m_nBits == 24) {
        const BYTE* p = row.data() + 3 * static_cast<std::size_t>(x);
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        return;
    }
    int index = 0;
    if (picture.m_nBits == 1) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
        index = (row[static_cast<std::size_t>(x) / 8] >> (7 - x % 8)) & 1;
    } else {
        index = row[static_cast<std::size_t>(x)];
    }
    if (picture.m_pPalette != nullptr) {
        const RGBQUAD& q = picture.m_pPalette[index];
        out[0] = q.rgbBlue;
        out[1] = q.rgbGreen;
        out[2] = q.rgbRed;
    } else {
        // Without a palette the index itself is the grey level, and a set bit of a 1-bit picture
        // becomes 255.
        const BYTE g =
            picture.m_nBits == 1 ? static_cast<BYTE>(index ? 255 : 0) : static_cast<BYTE>(index);
        out[0] = out[1] = out[2] = g;
    }
}

// Stretches the source rectangle of the picture onto the page rectangle
// (inclusive columns and rows), cut at the page's edges.
void Stretch(const CTiledImage& picture, int sx, int sy, int sw, int sh, Page& page, int c0, int r0,
             int c1, int r1) {
    const std::int64_t dw = static_cast<std::int64_t>(c1) - c0 + 1;
    const std::int64_t dh = static_cast<std::int64_t>(r1) - r0 + 1;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || picture.m_nWidth <= 0 ||
        picture.m_nHeight <= 0) {
        return;
    }
    std::vector<BYTE> row(static_cast<std::size_t>(
        std::max<std::int64_t>(picture.GetRowBytes(), picture.m_nWidth * 3)));
    int loaded = -1;
    for (int r = std::max(r0, 0); r <= std::min(r1, page.rows - 1); ++r) {
        // The offset counts from the uncut r0, so cutting at the page edge does not shift the
        // picture: with r0 = -10, sh = 100 and dh = 50, page row 0 takes source row sy + 20. The
        // clamp below repeats the edge row where the rectangle reaches past the picture.
        const std::int64_t sourceY = sy + (static_cast<std::int64_t>(r) - r0) * sh / dh;
        const int y = static_cast<int>(std::clamp<std::int64_t>(sourceY, 0, picture.m_nHeight - 1));
        // When enlarging, several page rows share one source row, which is then fetched once.
        if (y != loaded) {
            picture.GetRow(row.data(), y);
            loaded = y;
        }
        for (int c = std::max(c0, 0); c <= std::min(c1, page.width - 1); ++c) {
            const std::int64_t sourceX = sx + (static_cast<std::int64_t>(c) - c0) * sw / dw;
            const int x =
                static_cast<int>(std::clamp<std::int64_t>(sourceX, 0, picture.m_nWidth - 1));
            PixelOf(picture, row, x, page.At(c, r));
        }
    }
}

}  // namespace

// Starts from the wanted width and shrinks both sides in proportion if three bytes per pixel would
// exceed the budget. A very flat extent can still give 0 rows, which the caller has to check.
PreviewSize PreviewPageSize(double extentWidthCm, double extentHeightCm, int width,
                            double budgetMB) {
    PreviewSize out;
    if (extentWidthCm <= 0 || extentHeightCm <= 0 || width <= 0) {
        return out;
    }
    double s = width * 2.54 / extentWidthCm;
    int rows = Trunc(s * extentHeightCm / 2.54);
    if (width / 1024.0 * rows / 1024.0 * 3 > budgetMB) {
        // Solves the budget for the scale; 2600.96 is 1024 * 2.54. For 100 x 50 cm, width 1000 and
        // 1 MB, the first try needs about 1.43 MB, so s becomes about 21.24 and the page 836 x
        // 418.
        s = std::sqrt(budgetMB / 3 * 1024 * 2600.96 * 2.54 / (extentWidthCm * extentHeightCm));
        width = Trunc(extentWidthCm / 2.54 * s);
        rows = Trunc(extentHeightCm / 2.54 * s);
    }
    out.width = width;
    out.rows = rows;
    out.scale = s;
    return out;
}

std::unique_ptr<CTiledImage> RenderLayoutPage(const CLayoutReadView& layout, int width,
                                              double budgetMB) {
    const CLayoutReadView::BlockRange blocks = layout.Blocks();
    if (blocks.empty()) {
        return nullptr;
    }
    double minX = 0, minY = 0, maxR = 0, maxB = 0;
    bool first = true;
    for (const PrintBlock& b : blocks) {
        // The first block sets all four edges; starting from 0 would keep the empty margin left of
        // and above the blocks in the page.
        if (first) {
            minX = b.m_dX;
            minY = b.m_dY;
            maxR = b.m_dX + b.m_dWidth;
            maxB = b.m_dY + b.m_dHeight;
            first = false;
        }
        minX = std::min(minX, b.m_dX);
        minY = std::min(minY, b.m_dY);
        maxR = std::max(maxR, b.m_dX + b.m_dWidth);
        maxB = std::max(maxB, b.m_dY + b.m_dHeight);
    }

    const CheckBarSettings& bar = layout.CheckBar();
    const double barCm = bar.dWidth / 10;
    bool leftBar = false;
    bool rightBar = false;
    if (bar.nPosition != 0 && bar.nColor >= 1) {
        if (bar.nPosition == 1 || bar.nPosition == 3) {
            // Bar sizes are millimetres and the layout is centimetres. With minX = 5 and stripe
            // and distance both 4 mm, four stripes put the edge at 5 - 0.4 - 1.6 = 3. A result
            // below 0 would leave the media, so the bar is dropped and the extent kept.
            const double candidate = minX - bar.dDistance / 10 - 4 * barCm;
            if (candidate >= 0) {
                minX = candidate;
                leftBar = true;
            }
        }
        if (bar.nPosition == 2 || bar.nPosition == 3) {
            const double candidate = maxR + 4 * barCm + bar.dDistance / 10;
            if (candidate <= layout.MediaWidth()) {
                maxR = candidate;
                rightBar = true;
            }
        }
    }

    const double extW = maxR - minX;
    const double extH = maxB - minY;
    const PreviewSize size = PreviewPageSize(extW, extH, width, budgetMB);
    if (size.width <= 0 || size.rows <= 0) {
        return nullptr;
    }
    const double s = size.scale;
    Page page;
    page.width = size.width;
    page.rows = size.rows;
    page.pixels.assign(
        static_cast<std::size_t>(page.width) * static_cast<std::size_t>(page.rows) * 3, 255);

    for (const PrintBlock& b : blocks) {
        const int c0 = Trunc(s * (b.m_dX - minX) / 2.54);
        // The last column is inclusive, hence the - 1: edges at 100 and 150 give columns 100 to
        // 149. Edges at 10.2 and 10.9 give 10 to 9, which Stretch skips.
        const int c1 = Trunc(s * (b.m_dX - minX + b.m_dWidth) / 2.54 - 1);
        const int r0 = Trunc(s * (b.m_dY - minY) / 2.54);
        const int r1 = Trunc(s * (b.m_dY - minY + b.m_dHeight) / 2.54 - 1);
        const CTiledImage* picture = b.m_pRotImage ? b.m_pRotImage.get() : b.m_pImage.get();
        if (picture == nullptr) {
            continue;
        }
        const int dw = picture->m_nWidth;
        const int dh = picture->m_nHeight;
        const bool uncropped = b.m_dUncroppedWidth > 0;
        // This is the source rectangle that the whole preview picture stands for; the crop is
        // located relative to it.
        const PixelRect full = uncropped ? b.m_rcUncropped : b.m_rcFull;
        const double fw = uncropped ? b.m_dUncroppedWidth : b.m_dFullWidth;
        const double fh = uncropped ? b.m_dUncroppedHeight : b.m_dFullHeight;
        const int L = full.left, T = full.top, R = full.right, B = full.bottom;
        std::int64_t cl = b.m_rcCrop.left;
        std::int64_t cr = b.m_rcCrop.right;
        if (b.m_bMirror != 0) {
            // Mirroring counts the crop from the right edge and swaps its ends, so cl stays the
            // smaller one: with R = 999, a crop of 100 to 299 becomes 700 to 899.
            cl = static_cast<std::int64_t>(R) - b.m_rcCrop.right;
            cr = static_cast<std::int64_t>(R) - b.m_rcCrop.left;
        }
        const std::int64_t ct = b.m_rcCrop.top;
        const std::int64_t cb = b.m_rcCrop.bottom;
        const std::int64_t rw = std::max<std::int64_t>(static_cast<std::int64_t>(R) - L, 1);
        const std::int64_t rh = std::max<std::int64_t>(static_cast<std::int64_t>(B) - T, 1);
        int x = 0, y = 0;
        // Finds the crop's top left corner in the turned picture. At 90 degrees the picture's
        // width runs up the source height: with B - cb = 250, rh = 1000 and dw = 200, x is 50.
        switch (b.m_nDisplayRotation) {
            case 90:
                x = MulDiv(B - cb, dw, rh);
                y = MulDiv(cl - L, dh, rw);
                break;
            case 180:
                x = MulDiv(R - cr, dw, rw);
                y = MulDiv(B - cb, dh, rh);
                break;
            case 270:
                x = MulDiv(ct - T, dw, rh);
                y = MulDiv(R - cr, dh, rw);
                break;
            default:
                x = MulDiv(cl - L, dw, rw);
                y = MulDiv(ct - T, dh, rh);
                break;
        }
        const bool rotOdd = b.m_nRotation == 90 || b.m_nRotation == 270;
        const bool dispOdd = b.m_nDisplayRotation == 90 || b.m_nDisplayRotation == 270;
        // f1 is the full size set against the picture's width and f2 against its height; they swap
        // when just one of the two rotations is a quarter turn. A picture 400 pixels wide for 40
        // cm gives a 10 cm block 100 pixels.
        const double f1 = rotOdd == dispOdd ? fw : fh;
        const double f2 = rotOdd == dispOdd ? fh : fw;
        if (f1 <= 0 || f2 <= 0) {
            continue;
        }
        const int sw = RoundHalfAwayFromZero(dw * b.m_dWidth / f1);
        const int sh = RoundHalfAwayFromZero(dh * b.m_dHeight / f2);
        Stretch(*picture, x, y, sw, sh, page, c0, r0, c1, r1);
    }

    const std::array<const CTiledImage*, 4> strips = layout.CheckBarPatches();
    // Taking 1 off before the cut and adding it afterwards keeps a stripe thinner than one pixel
    // visible: 0.4 gives Trunc(-0.6) + 1 = 1.
    const int stripWidth =
        SaturateToInt(static_cast<std::int64_t>(Trunc(s * barCm / 2.54 - 1)) + 1);
    for (int k = 0; k < 4; ++k) {
        const CTiledImage* strip = strips[static_cast<std::size_t>(k)];
        if (strip == nullptr) {
            continue;
        }
        if (leftBar) {
            // minX was moved to the bar's outer edge, so the left bar starts at column 0. The
            // column depends on k, so a missing patch leaves its gap.
            const int col = Trunc(s * (k * barCm) / 2.54);
            Stretch(*strip, 0, 0, strip->m_nWidth, strip->m_nHeight, page, col, 0,
                    SaturateToInt(static_cast<std::int64_t>(col) + stripWidth - 1), page.rows - 1);
        }
        if (rightBar) {
            // The right bar fills the last four stripe widths of the extent: for extW = 50 and 0.4
            // cm stripes they start at 48.4, 48.8, 49.2 and 49.6.
            const double p = extW - 4 * barCm;
            const int col = Trunc(s * ((p + k * barCm) / 2.54));
            Stretch(*strip, 0, 0, strip->m_nWidth, strip->m_nHeight, page, col, 0,
                    SaturateToInt(static_cast<std::int64_t>(col) + stripWidth - 1), page.rows - 1);
        }
    }

    auto image = std::make_unique<CTiledImage>();
    image->CreateFilled(page.width, page.rows, 24, 0x00FFFFFFu);
    for (int r = 0; r < page.rows; ++r) {
        image->PutRow(page.At(0, r), r);
    }
    return image;
}

}  // namespace orv
