/*
 * Tests the statistics of colour ranges, and the legend, label and code cards drawn into images in
 * memory. A drawing test fills a 24-bit image with a known colour, calls one drawing function and
 * reads the result back through PixelAt, singly or counted over a rectangle by CountPixels. Text
 * is judged by its number of black pixels and not by its shapes. Patches are compared with the
 * colour ColorCodeToRgb gives for the same code. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include "color/ColorCode.h"
#include "core/tiles/TiledImage.h"
#include "layerdoc/ColorRenderings.h"

namespace {

using orv::ColorRangeStat;

// Turns the image's order, blue in the low byte, into a COLORREF with red in the low byte, so that
// results compare directly with RGB(): 0x0A141E becomes RGB(10, 20, 30).
COLORREF PixelAt(const CTiledImage& image, int x, int y) {
    const std::uint32_t bgr = image.GetPixelColor(x, y);
    return RGB(static_cast<BYTE>(bgr >> 16), static_cast<BYTE>(bgr >> 8), static_cast<BYTE>(bgr));
}

// Right and bottom are exclusive, and only exact matches count, so a pixel blended at a letter's
// edge is not taken for text.
int CountPixels(const CTiledImage& image, const RECT& r, COLORREF colour) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            n += PixelAt(image, x, y) == colour ? 1 : 0;
        }
    }
    return n;
}

TEST(ColorStatistics, CountEachRangeAndTakeTheMiddleValuesColour) {
    CTiledImage layer;
    layer.CreateFilled(10, 10, 8, 3);
    layer.SetGrayPalette();
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            // Four rows of value 3, three of 4 and three of 10 make 40, 30 and 30 of the 100
            // pixels.
            layer.SetPixelValue(x, y, y < 4 ? 3 : (y < 7 ? 4 : 10));
        }
    }
    layer.m_pPalette[3] = RGBQUAD{30, 20, 10, 0};  // blue, green, red
    layer.m_colorRanges.m_nRangeKind = 1;
    layer.m_colorRanges.m_nRangeCount = 3;
    // Each pair is a first value and a number of values: {3, 2} covers 3 to 4 and {200, 5} covers
    // 200 to 204.
    const int ranges[3][2] = {{3, 2}, {10, 1}, {200, 5}};
    for (int i = 0; i < 3; ++i) {
        layer.m_colorRanges.m_aRanges[i][0] = ranges[i][0];
        layer.m_colorRanges.m_aRanges[i][1] = ranges[i][1];
    }
    const auto stats = orv::GetColorStatistics(&layer, true);
    ASSERT_TRUE(stats.has_value());
    ASSERT_EQ(stats->size(), 3u);
    EXPECT_EQ((*stats)[0].first, 3);
    EXPECT_EQ((*stats)[0].last, 4);
    EXPECT_EQ((*stats)[0].colour, RGB(10, 20, 30));  // value 3, the middle of 3-4
    // Values 3 and 4 add up: 40 + 30 of 100 pixels.
    EXPECT_DOUBLE_EQ((*stats)[0].percent, 70.0);
    EXPECT_EQ((*stats)[1].first, (*stats)[1].last);
    EXPECT_DOUBLE_EQ((*stats)[1].percent, 30.0);
    EXPECT_EQ((*stats)[2].last, 204);
    // A range without pixels stays in the list with a share of zero, so the result keeps one
    // record for each range.
    EXPECT_DOUBLE_EQ((*stats)[2].percent, 0.0);

    EXPECT_FALSE(orv::GetColorStatistics(nullptr, true).has_value());
    EXPECT_FALSE(orv::GetColorStatistics(&layer, false).has_value());
    CTiledImage rgb;
    rgb.CreateFilled(4, 4, 24, 0);
    // A 24-bit picture has no palette values to sort into ranges.
    EXPECT_FALSE(orv::GetColorStatistics(&rgb, true).has_value());
}

TEST(ColorLegend, EachCellHasItsSwatchAndText) {
    CTiledImage target;
    target.CreateFilled(400, 100, 24, RGB(255, 255, 255));
    const ColorRangeStat records[3] = {{3, 4, RGB(200, 0, 0), 70.0},
                                       {10, 10, RGB(0, 0, 200), 30.0},
                                       {20, 25, RGB(0, 200, 0), 0.0}};
    ASSERT_TRUE(orv::DrawColorLegend(target, 0, 0, 2, 200, 50, records));
    // Cells run across two columns, then down: record 2 starts the second row.
    const POINT swatches[3] = {{10, 25}, {210, 25}, {10, 75}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(PixelAt(target, swatches[i].x, swatches[i].y), records[i].colour) << i;
        // Starts 55 pixels into the cell, past the 50 pixel swatch, and ends at the cell's right
        // edge, so only the text's black is counted.
        const RECT text{swatches[i].x + 45, swatches[i].y - 25, swatches[i].x + 190,
                        swatches[i].y + 25};
        EXPECT_GT(CountPixels(target, text, RGB(0, 0, 0)), 20) << i;  // value, share, colour
    }
    // The swatch is a quarter of the cell wide.
    EXPECT_EQ(PixelAt(target, 49, 25), records[0].colour);
    EXPECT_NE(PixelAt(target, 51, 25), records[0].colour);

    CTiledImage grey;
    grey.CreateFilled(100, 100, 8, 255);
    // The legend needs a 24-bit target; an eight-bit one is refused.
    EXPECT_FALSE(orv::DrawColorLegend(grey, 0, 0, 2, 40, 20, records));
}

TEST(ColorLabel, OnAnImageOnlyTheTextIsSetOnAWindowTheBoxIsWhite) {
    for (const auto background : {orv::LabelBackground::Keep, orv::LabelBackground::White}) {
        CTiledImage target;
        target.CreateFilled(400, 80, 24, RGB(255, 0, 0));
        // The returned width is that of the label as drawn, and the box checked below is built
        // from it.
        const int width = orv::DrawColorLabel(target, 10, 10, 8, 30, "Y523", background);
        ASSERT_GT(width, 0);
        const RECT box{10, 10, 10 + width, 55};
        const int black = CountPixels(target, box, RGB(0, 0, 0));
        const int red = CountPixels(target, box, RGB(255, 0, 0));
        EXPECT_GT(black, 100);
        if (background == orv::LabelBackground::Keep) {
            // Red is the image's own colour, so with Keep no white may appear and most of the box
            // must still be red.
            EXPECT_EQ(CountPixels(target, box, RGB(255, 255, 255)), 0);
            EXPECT_GT(red, black);
        } else {
            EXPECT_GT(CountPixels(target, box, RGB(255, 255, 255)), black);
        }
        // Nothing outside the label.
        EXPECT_EQ(CountPixels(target, RECT{0, 60, 400, 80}, RGB(255, 0, 0)), 400 * 20);
    }
}

TEST(ColorCodeCard, CodesAreBuiltFromPrefixRowColumnAndSuffix) {
    EXPECT_EQ(orv::ColorCodeForCell("Y12", 3, 4, ".5"), "Y1234.5");
    EXPECT_EQ(orv::ColorCodeForCell("Z", 1, 9, ""), "Z19");
}

TEST(ColorCodeCard, EveryPatchHasTheColourOfItsCode) {
    CTiledImage target;
    // Starts black, so a white cell shows that it was painted and not just left alone.
    target.CreateFilled(450, 450, 24, RGB(0, 0, 0));
    ASSERT_TRUE(orv::DrawColorCodeCard(target, RECT{0, 0, 450, 450}, "Y5", ""));
    int valid = 0;
    for (int row = 1; row <= 9; ++row) {
        for (int column = 1; column <= 9; ++column) {
            const std::string code = orv::ColorCodeForCell("Y5", row, column, "");
            std::uint8_t bgr[3];
            // Zero means that the code names a colour; only then is bgr read, in the order blue,
            // green, red.
            const bool named = ColorCodeToRgb(code, bgr) == 0;
            valid += named ? 1 : 0;
            // A cell whose code names no colour is expected to be white.
            const COLORREF want = named ? RGB(bgr[2], bgr[1], bgr[0]) : RGB(255, 255, 255);
            // Nine cells across 450 pixels are 50 wide each, so code Y523 in row 2, column 3 is
            // read at (125, 65).
            EXPECT_EQ(PixelAt(target, (column - 1) * 50 + 25, (row - 1) * 50 + 15), want) << code;
        }
    }
    // Together the two bounds make sure that both coloured and white cells were compared.
    EXPECT_GT(valid, 30);  // value steps up to the saturation step name colours
    EXPECT_LT(valid, 81);
    // Nine cells across 40 pixels would be about 4 wide, and the card refuses to draw that small.
    EXPECT_FALSE(orv::DrawColorCodeCard(target, RECT{0, 0, 40, 40}, "Y5", ""));
}

TEST(ColorCodeCard, APageHoldsTheHeadingAndTwoBlocks) {
    CTiledImage page;
    page.CreateFilled(1000, 700, 24, RGB(0, 0, 0));
    ASSERT_TRUE(orv::DrawColorCodePage(page, "Y5", "Y12", ""));
    std::uint8_t bgr[3];
    // Makes sure that both codes name colours before their patches are counted. They are row 1,
    // column 9 of each block: prefix Y5 gives Y519 and Y12 gives Y1219.
    ASSERT_EQ(ColorCodeToRgb("Y519", bgr), 0);
    ASSERT_EQ(ColorCodeToRgb("Y1219", bgr), 0);
    // Both blocks carry their codes' colours: count the colour of one code in each half.
    ColorCodeToRgb("Y519", bgr);
    const COLORREF left = RGB(bgr[2], bgr[1], bgr[0]);
    ColorCodeToRgb("Y1219", bgr);
    const COLORREF right = RGB(bgr[2], bgr[1], bgr[0]);
    // The first prefix belongs to the left half of the page and the second to the right half.
    EXPECT_GT(CountPixels(page, RECT{0, 0, 500, 700}, left), 400);
    EXPECT_GT(CountPixels(page, RECT{500, 0, 1000, 700}, right), 400);
    EXPECT_GT(CountPixels(page, RECT{0, 0, 1000, 60}, RGB(0, 0, 0)), 100);  // the heading
}

}  // namespace
