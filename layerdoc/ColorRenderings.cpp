/*
 * Computes how much of an 8-bit layer falls into each of its colour ranges, and draws legends,
 * labels and colour-code charts into 24-bit images. GetColorStatistics produces the records that
 * DrawColorLegend lays out in a grid. DrawColorCodePage builds on DrawColorLabel for its heading
 * and on DrawColorCodeCard for its two blocks. Each of the drawing functions checks its target
 * first and paints through FillBox and DrawText; nothing is kept between calls.
 */
#include "layerdoc/ColorRenderings.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "color/ColorCode.h"
#include "core/draw/Font.h"
#include "core/draw/TextRaster.h"
#include "core/tiles/TiledImage.h"
#include "platform/CLocale.h"

namespace orv {

namespace {

constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kWhite = 0xFFFFFF;

// The test the drawing functions make first, since FillBox writes three bytes a pixel.
bool Is24Bit(const CTiledImage& image) {
    return image.m_nBits == 24 && image.m_nWidth > 0 && image.m_nHeight > 0;
}

// Fills the part of the rectangle inside the image.
void FillBox(CTiledImage& image, int left, int top, int right, int bottom, COLORREF colour) {
    // Right and bottom are exclusive. Clipping comes before the row is allocated, because a box
    // wholly outside would give a negative width.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, image.m_nWidth);
    bottom = std::min(bottom, image.m_nHeight);
    if (left >= right || top >= bottom) {
        return;
    }
    // The box has one colour, so a single row is built and written for each line.
    std::vector<BYTE> row(static_cast<std::size_t>(right - left) * 3);
    for (std::size_t i = 0; i < row.size(); i += 3) {
        // The colour value is 0x00BBGGRR while the image stores blue first, so the highest of the
        // three bytes goes in front.
        row[i] = static_cast<BYTE>(colour >> 16);  // blue
        row[i + 1] = static_cast<BYTE>(colour >> 8);
        row[i + 2] = static_cast<BYTE>(colour);
    }
    for (int y = top; y < bottom; ++y) {
        image.PutRowSegment(row.data(), y, left, right - left);
    }
}

// One line of text with its cell's top-left at (x, y); returns its width.
int DrawText(CTiledImage& image, const CFont& font, std::string_view text, int x, int y,
             COLORREF colour) {
    CBufferedTextRaster raster;
    raster.SelectFont(&font);
    const SIZE size = raster.MeasureString(text, &font);
    // The box is exactly the measured size of the text, so callers must leave room for it
    // themselves.
    const RECT box{x, y, x + size.cx, y + size.cy};
    raster.RenderLine(&image, text, colour, &box, DT_LEFT | DT_TOP | DT_SINGLELINE);
    return size.cx;
}

// Turns the blue-first bytes of ColorCodeToRgb round into a colour value.
COLORREF FromBgr(const std::uint8_t bgr[3]) {
    return RGB(bgr[2], bgr[1], bgr[0]);
}

}  // namespace

std::optional<std::vector<ColorRangeStat>> GetColorStatistics(const CTiledImage* active,
                                                              bool anyLayerShown) {
    if (active == nullptr || !anyLayerShown || active->m_nBits != 8 || active->m_nWidth <= 0 ||
        active->m_nHeight <= 0) {
        return std::nullopt;
    }
    // The layer is read once into a histogram, and each range then sums its own values from it.
    // Counts have 64 bits because a large layer can have more pixels than an int holds.
    std::array<std::int64_t, 256> counts{};
    std::vector<BYTE> row(static_cast<std::size_t>(active->m_nWidth));
    for (int y = 0; y < active->m_nHeight; ++y) {
        active->GetRow(row.data(), y);
        for (const BYTE v : row) {
            ++counts[v];
        }
    }
    // One factor becomes a double first, so the product can't overflow an int.
    const double pixels = static_cast<double>(active->m_nWidth) * active->m_nHeight;
    const ColorRangeBlock& block = active->m_colorRanges;
    // The block is stored with the file; a range outside the palette counts
    // only its values that exist.
    const int n = std::clamp(block.m_nRangeCount, 0, 50);
    std::vector<ColorRangeStat> out;
    for (int i = 0; i < n; ++i) {
        ColorRangeStat s;
        s.first = block.m_aRanges[i][0];
        // The second number of a range is a length: 10 and 5 mean the values 10 to 14. A length of
        // 0 puts last below first, so the sum stays 0, but the record is still listed.
        s.last = s.first + block.m_aRanges[i][1] - 1;
        std::int64_t sum = 0;
        for (int v = std::max(s.first, 0); v <= std::min(s.last, 255); ++v) {
            sum += counts[static_cast<std::size_t>(v)];
        }
        // For 10 to 14 this is 12; an even number of values takes the lower of the two middles, 11
        // for 10 to 13. A middle outside the palette leaves the colour at 0.
        const int middle = (s.first + s.last) / 2;
        if (active->m_pPalette != nullptr && middle >= 0 && middle < 256) {
            const RGBQUAD& q = active->m_pPalette[middle];
            s.colour = RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
        }
        // The share is of all pixels, so overlapping ranges can add up to more than 100 and values
        // in no range are missing from the total.
        s.percent = static_cast<double>(sum) * 100.0 / pixels;
        out.push_back(s);
    }
    return out;
}

bool DrawColorLegend(CTiledImage& target, int left, int top, int columns, int cellWidth,
                     int rowHeight, std::span<const ColorRangeStat> records) {
    // These minimums keep the derived sizes positive: a cell 4 wide gives a swatch of 1, and a row
    // 5 high gives a font height of 2 x 5 / 5 - 1 = 1.
    if (!Is24Bit(target) || columns < 1 || cellWidth < 4 || rowHeight < 5) {
        return false;
    }
    const CFont font("Arial", (2 * rowHeight) / 5 - 1);
    const int swatch = cellWidth / 4;
    const int gap = std::max(1, rowHeight / 10);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const ColorRangeStat& r = records[i];
        // Cells fill row by row: with 3 columns, record 5 lands in column 2 of row 1, counted from
        // 0.
        const int x = left + static_cast<int>(i % static_cast<std::size_t>(columns)) * cellWidth;
        const int y = top + static_cast<int>(i / static_cast<std::size_t>(columns)) * rowHeight;
        FillBox(target, x, y + gap, x + swatch, y + rowHeight - gap, r.colour);
        const std::string value =
            r.first == r.last ? FormatC("%d", r.first) : FormatC("%d-%d", r.first, r.last);
        const int tx = x + swatch + gap;
        const int w = DrawText(target, font, value, tx, y + gap, kBlack);
        // Placed by the measured width of the value, so "%d" and "%d-%d" leave the same gap before
        // the share.
        DrawText(target, font, FormatC("%.3f", r.percent), tx + w + 2 * gap, y + gap, kBlack);
        DrawText(
            target, font,
            FormatC("R%d,G%d,B%d", GetRValue(r.colour), GetGValue(r.colour), GetBValue(r.colour)),
            tx, y + rowHeight / 2, kBlack);
    }
    return true;
}

int DrawColorLabel(CTiledImage& target, int x, int y, int spacing, int height,
                   std::string_view text, LabelBackground background) {
    if (!Is24Bit(target) || height <= 0) {
        return 0;
    }
    // A height of 20 gives a heading of 30 and a text of 20.
    const int big = height * 3 / 2;
    const CFont heading("Times New Roman", big, 0, 900);
    const CFont body("Times New Roman", big * 2 / 3, 0, 400);
    const SIZE headSize = heading.Measure("COLOR");
    const SIZE bodySize = body.Measure(text);
    const int width = headSize.cx + spacing + bodySize.cx;
    if (background == LabelBackground::White) {
        // Cleared before any text is drawn, and tall enough for the higher of the two fonts.
        FillBox(target, x, y, x + width, y + std::max(headSize.cy, bodySize.cy), kWhite);
    }
    DrawText(target, heading, "COLOR", x, y, kBlack);
    // The text stands on the heading's baseline.
    DrawText(target, body, text, x + headSize.cx + spacing, y + heading.Ascent() - body.Ascent(),
             kBlack);
    return width;
}

std::string ColorCodeForCell(std::string_view prefix, int row, int column,
                             std::string_view suffix) {
    // "%s" needs a terminated string, which a string_view does not promise, hence the copies.
    // Prefix "A", row 3, column 7 and suffix "B" give "A37B".
    return FormatC("%s%d%d%s", std::string(prefix).c_str(), row, column,
                   std::string(suffix).c_str());
}

bool DrawColorCodeCard(CTiledImage& target, const RECT& area, std::string_view prefix,
                       std::string_view suffix) {
    // Whole pixels only: an area 100 wide gives cells of 11, and the last pixel column is left
    // unpainted.
    const int cellW = (area.right - area.left) / 9;
    const int cellH = (area.bottom - area.top) / 9;
    if (!Is24Bit(target) || cellW < 8 || cellH < 8) {
        return false;
    }
    // A quarter of each cell is the label's line under its patch.
    const int labelH = std::max(4, cellH / 4);
    const int gap = std::max(1, cellW / 12);
    const CFont font("Arial", std::max(4, labelH - 1));
    FillBox(target, area.left, area.top, area.left + 9 * cellW, area.top + 9 * cellH, kWhite);
    for (int row = 1; row <= 9; ++row) {
        for (int column = 1; column <= 9; ++column) {
            const int x = area.left + (column - 1) * cellW;
            const int y = area.top + (row - 1) * cellH;
            const std::string code = ColorCodeForCell(prefix, row, column, suffix);
            std::uint8_t bgr[3];
            // 0 means the code was understood, and bgr is read only then.
            if (ColorCodeToRgb(code, bgr) == 0) {
                FillBox(target, x + gap, y + gap, x + cellW - gap, y + cellH - labelH,
                        FromBgr(bgr));
            }
            DrawText(target, font, code, x + gap, y + cellH - labelH, kBlack);
        }
    }
    return true;
}

bool DrawColorCodePage(CTiledImage& target, std::string_view firstPrefix,
                       std::string_view secondPrefix, std::string_view suffix) {
    if (!Is24Bit(target)) {
        return false;
    }
    const int w = target.m_nWidth;
    const int h = target.m_nHeight;
    // On a page of 400 x 600 the margin is 10 and the heading 30 high. The blocks then start at
    // 50, are 185 wide and span 10 to 195 and 205 to 390.
    const int margin = std::max(2, w / 40);
    const int headH = std::max(8, h / 20);
    FillBox(target, 0, 0, w, h, kWhite);
    const std::string heading = std::string(firstPrefix) + "  " + std::string(secondPrefix);
    // DrawColorLabel enlarges its height by 3 / 2, so two thirds of headH bring the heading font
    // back to about headH.
    if (DrawColorLabel(target, margin, margin, margin, headH * 2 / 3, heading) == 0) {
        return false;
    }
    const int top = margin + headH + margin;
    const int blockW = (w - 3 * margin) / 2;
    const RECT first{margin, top, margin + blockW, h - margin};
    const RECT second{2 * margin + blockW, top, 2 * margin + 2 * blockW, h - margin};
    // Both blocks have the same size, so they are refused together. The page has been cleared and
    // the heading drawn by then, so false does not mean an untouched target.
    return DrawColorCodeCard(target, first, firstPrefix, suffix) &&
           DrawColorCodeCard(target, second, secondPrefix, suffix);
}

}  // namespace orv
