// The layer view's status texts and the palette-index highlight.

#include "layerdoc/StatusDisplay.h"

#include <gtest/gtest.h>

#include "core/tiles/TiledImage.h"

namespace {

// The low four bits of the unit choose the text. 300 pixels at 300 dpi are one inch, so they read
// 25.40 mm or 2.540 cm, and -30 pixels read -0.100 inch with the sign kept.
TEST(StatusDisplay, PositionTextsByUnit) {
    struct Case {
        int unit;
        int x, y, dpi;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0x11, 300, 600, 300, " 25.40 x  50.80 mm"}, {0x10, 300, 600, 300, "   300,   600 Pixel"},
        {0x12, 300, 600, 300, " 2.540 x  5.080 Cm"}, {0x13, 150, -30, 300, " 0.500 x -0.100 Inch"},
        {0x17, 5, 6, 300, "     5,     6 Pixel"},  // a unit outside 0-3 shows pixels
        {0x1F, 5, 6, 300, "     5,     6 Pixel"},  // -1 as a signed four-bit value
    };
    for (const Case& c : cases) {
        EXPECT_EQ(orv::FormatCursorPosition(c.unit, c.x, c.y, c.dpi), c.text) << c.unit;
    }
}

TEST(StatusDisplay, ColourTextsInTheirOrder) {
    // The colour is 0xRRGGBB: 0xFF0000 must read as red 255, where a COLORREF of that value would
    // be blue.
    EXPECT_EQ(orv::FormatCursorColour(0x10, 0xFF0000), "RGB(  255,    0,    0), ");
    EXPECT_EQ(orv::FormatCursorColour(0x00, 0xFF0000), "");
    const std::string all = orv::FormatCursorColour(0xF0, 0x00FF00);
    EXPECT_EQ(all.rfind("RGB(", 0), 0u);
    EXPECT_NE(all.find("), HLS("), std::string::npos);
    EXPECT_NE(all.find("), HSB("), std::string::npos);
    EXPECT_NE(all.find("), CYMK("), std::string::npos);
    EXPECT_LT(all.find("HLS"), all.find("HSB"));
}

TEST(StatusDisplay, HighlightTurnsOneIndexWhiteThenTheNextBlackAndRestores) {
    CTiledImage image;
    image.CreateFilled(4, 4, 8, RGB(255, 255, 255));
    image.m_pPalette[7] = RGBQUAD{1, 2, 3, 0};
    image.m_pPalette[9] = RGBQUAD{4, 5, 6, 0};
    // The counter is static and outlives a highlight, so it is set to a known even value. The
    // first index followed then turns white and the second black.
    orv::CPaletteHighlight::SetBlinkCounter(0);
    orv::CPaletteHighlight highlight;
    EXPECT_TRUE(highlight.Follow(image, 7));
    EXPECT_EQ(image.m_pPalette[7].rgbRed, 255);
    // Following the same index again changes no palette entry, which the false result reports.
    EXPECT_FALSE(highlight.Follow(image, 7));
    EXPECT_TRUE(highlight.Follow(image, 9));
    // RGBQUAD lists blue, green, red, so the saved {1, 2, 3} has 3 as its red.
    EXPECT_EQ(image.m_pPalette[7].rgbRed, 3);  // back
    EXPECT_EQ(image.m_pPalette[9].rgbRed, 0);  // black on the odd count
    EXPECT_TRUE(highlight.Restore(image));
    EXPECT_EQ(image.m_pPalette[9].rgbRed, 6);
    EXPECT_FALSE(highlight.Restore(image));
    CTiledImage rgb;
    rgb.CreateFilled(2, 2, 24, 0);
    // A 24-bit image has no palette entry to highlight, so the call declines.
    EXPECT_FALSE(highlight.Follow(rgb, 7));
}

}  // namespace
