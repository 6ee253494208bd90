#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "core/draw/TextRaster.h"
#include "core/tiles/TiledImage.h"

namespace {

// Exact widths: 10 pixels a character unless listed, 12 pixels high.
class FixedMetrics : public orv::ITextMetrics {
public:
    std::map<char32_t, int> widths;
    SIZE Measure(std::string_view utf8, const CFont*) override {
        long w = 0;
        for (const orv::Utf8Char& c : orv::SplitUtf8(utf8)) {
            const auto it = widths.find(c.code);
            w += it != widths.end() ? it->second : 10;
        }
        return SIZE{static_cast<LONG>(w), 12};
    }
};

// Sets the wrap width the way drawing does for the length of one call.
struct WrapRaster : CBufferedTextRaster {
    void SetWrap(int w) { m_nWrapWidth = w; }
};

struct WrapCase {
    std::string name;
    std::string groups;
    std::string text;
    int width;
    std::vector<int> starts;
    SIZE size;
};

void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << c.name;
}

class TextWrapTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(TextWrapTest, LinesStartWhereTheRulesSay) {
    const WrapCase& c = GetParam();
    FixedMetrics metrics;
    metrics.widths['W'] = 50;
    CBufferedTextRaster raster;
    raster.SetMetrics(&metrics);
    raster.SetText(c.groups.data(), static_cast<int>(c.groups.size()));
    const SIZE measured = raster.MeasureText(c.text, nullptr, c.width);
    EXPECT_EQ(measured.cx, c.size.cx);
    EXPECT_EQ(measured.cy, c.size.cy);
    // The same layout with line outputs, as drawing does it.
    WrapRaster drawing;
    drawing.SetMetrics(&metrics);
    drawing.SetText(c.groups.data(), static_cast<int>(c.groups.size()));
    int count = -1;
    std::vector<int> starts;
    drawing.SetWrap(c.width);
    drawing.LayoutLines(c.text, nullptr, &count, &starts);
    EXPECT_EQ(starts, c.starts);
    EXPECT_EQ(count, static_cast<int>(c.starts.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, TextWrapTest,
    ::testing::Values(
        // Groups begin at an ink letter: C40M20 fits, C40M20Y0 does not.
        WrapCase{"InkGroups", "CMYKBR", "C40M20Y0K10", 70, {0, 6}, {60, 24}},
        WrapCase{"InkGroupsExactFit", "CMYKBR", "C40M20Y0K10", 60, {0, 6}, {60, 24}},
        // Without groups the text breaks at the first character that exceeds.
        WrapCase{"Characters", "", "C40M20Y0K10", 70, {0, 7}, {70, 24}},
        WrapCase{"OneLine", "", "C40M20Y0K10", 500, {0}, {110, 12}},
        WrapCase{"NoWrap", "", "C40M20Y0K10", 0, {}, {110, 12}},
        // A first character wider than the width gives an empty layout.
        WrapCase{"FirstTooWide", "", "Wab", 30, {}, {0, 0}},
        // A later character wider than the width takes a line of its own.
        WrapCase{"WideCharacter", "", "abWcd", 30, {0, 2, 3}, {30, 36}},
        // A group wider than the width closes the open line first.
        WrapCase{"WideGroup", "CMY", "C1M22222Y3", 40, {0, 2, 8}, {40, 36}},
        // Characters are code points, offsets are bytes.
        WrapCase{"Utf8", "", "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", 20, {0, 6}, {20, 24}},
        WrapCase{"Empty", "CMY", "", 40, {}, {0, 0}}),
    [](const auto& p) { return p.param.name; });

TEST(TextRasterTest, GroupCharactersAreCappedAtOneHundred) {
    CBufferedTextRaster raster;
    const std::string many(120, 'x');
    EXPECT_EQ(raster.SetText(many.data(), 120), 100);
    EXPECT_EQ(raster.IsGroupStart(U'x'), 1);
    EXPECT_EQ(raster.IsGroupStart(U'y'), 0);
}

TEST(TextRasterTest, ManyLinesAndGroupsGrowWithoutLimit) {
    FixedMetrics metrics;
    CBufferedTextRaster raster;
    raster.SetMetrics(&metrics);
    raster.SetText("C", 1);
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "C1";
    const SIZE s = raster.MeasureText(text, nullptr, 25);
    EXPECT_EQ(s.cy, 12 * 5000);
}

class TextImageTest : public ::testing::Test {
protected:
    orv::test::TestMemory memory{std::uint64_t{1} << 30, 16};
};

// Every changed pixel lies in the rectangle; some ink was drawn.
void ExpectInkInside(const CTiledImage& before, const CTiledImage& after, const RECT& r,
                     int& inked) {
    inked = 0;
    for (int y = 0; y < after.m_nHeight; ++y) {
        for (int x = 0; x < after.m_nWidth; ++x) {
            if (before.GetPixelColor(x, y) == after.GetPixelColor(x, y)) {
                continue;
            }
            ++inked;
            ASSERT_TRUE(x >= r.left && x < r.right && y >= r.top && y < r.bottom) << x << "," << y;
        }
    }
}

TEST_F(TextImageTest, WrappedLabelInkStaysInItsRectangleAndTheImage) {
    for (const int bits : {8, 24}) {
        for (const RECT r : {RECT{10, 5, 120, 55}, RECT{-30, -8, 60, 30}, RECT{150, 40, 260, 90}}) {
            CTiledImage before;
            before.CreateFilled(200, 60, bits, 0x00FFFFFF);
            CTiledImage image;
            image.CreateFilled(200, 60, bits, 0x00FFFFFF);
            CFont font("Arial", 20);
            ASSERT_TRUE(font.IsValid());
            CBufferedTextRaster raster;
            raster.SetText("CMYKBR", 6);
            raster.SelectFont(&font);
            EXPECT_EQ(
                raster.DrawTextToImage(&image, "C40M20Y0K10", RGB(200, 0, 0), &r, DT_LEFT, 70), 1);
            int inked = 0;
            ExpectInkInside(before, image, r, inked);
            EXPECT_GT(inked, 20) << bits << " " << r.left;
        }
    }
}

TEST_F(TextImageTest, RenderLineWithoutImageOrRectangle) {
    CBufferedTextRaster raster;
    CTiledImage image;
    image.CreateFilled(10, 10, 8, 0xFF);
    const RECT r{0, 0, 10, 10};
    EXPECT_EQ(raster.RenderLine(nullptr, "a", 0, &r, 0), 0);
    EXPECT_EQ(raster.RenderLine(&image, "a", 0, nullptr, 0), 0);
    EXPECT_EQ(raster.RenderLine(&image, "", 0, &r, 0), 1);
}

TEST(TextBitmapTest, LineIsCutAtTheTargetEdges) {
    const int w = 60;
    const int h = 30;
    std::vector<BYTE> target(static_cast<std::size_t>(w) * h, 7);
    CTextBitmap bitmap;
    TextBitmapParams p;
    p.text = "WWWWWWWWWW";
    p.fontHeight = 24;
    p.x = 20;
    p.y = 20;
    p.targetWidth = w;
    p.targetHeight = h;
    p.target = target.data();
    p.clear = 0;
    bitmap.RenderText(p);
    int ink = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const BYTE v = target[static_cast<std::size_t>(y) * w + x];
            if (x < 20 || y < 20) {
                ASSERT_EQ(v, 7) << x << "," << y;  // outside the text: kept
            } else {
                ASSERT_TRUE(v == 0 || v == 255);
                ink += v == 255;
            }
        }
    }
    EXPECT_GT(ink, 0);
    // Negative positions and a cleared target.
    p.x = -15;
    p.y = -5;
    p.clear = 1;
    bitmap.RenderText(p);
    int nonzero = 0;
    for (const BYTE v : target)
        nonzero += v != 0;
    EXPECT_GT(nonzero, 0);
}

TEST(TextBitmapTest, TooTallABitmapIsNotMade) {
    // A narrow character in a huge font: well under the width limit, but a
    // bitmap of hundreds of millions of pixels.
    const CFont font("Arial", 60000);
    ASSERT_TRUE(font.IsValid());
    const SIZE size = font.Measure(".");
    ASSERT_LT(size.cx, 32768);
    ASSERT_GT(std::int64_t{size.cx} * size.cy, std::int64_t{1} << 28);
    std::vector<BYTE> target(40 * 40, 7);
    TextBitmapParams p;
    p.text = ".";
    p.fontHeight = 60000;
    p.targetWidth = 40;
    p.targetHeight = 40;
    p.target = target.data();
    CTextBitmap().RenderText(p);
    EXPECT_EQ(std::count(target.begin(), target.end(), 7), 40 * 40);
}

TEST(TextStripTest, ColumnsRunFromTheBottomUp) {
    int h = 0;
    int w = 0;
    ASSERT_EQ(MeasureTextStrip("", h, w), 1);
    EXPECT_EQ(h + w, 0);
    std::vector<BYTE> strip(3, 1);
    ASSERT_EQ(RenderTextStrip("_", strip, h, w), 1);
    ASSERT_GT(h, 150);
    const int column = (h + 7) / 8;
    ASSERT_EQ(strip.size(), static_cast<std::size_t>(w) * column);
    // An underscore sits at the bottom: its ink is in the first bytes of a column.
    int low = 0;
    int high = 0;
    for (int x = 0; x < w; ++x) {
        for (int k = 0; k < column; ++k) {
            (k < column / 2 ? low : high) += strip[static_cast<std::size_t>(x) * column + k] != 0;
        }
    }
    EXPECT_GT(low, 0);
    EXPECT_EQ(high, 0);
}

TEST(FontTest, WindowsFacesResolveToInstalledFonts) {
    EXPECT_EQ(orv::SubstituteFaceName("Arial"), "Liberation Sans");
    EXPECT_EQ(orv::SubstituteFaceName("Arial Narrow"), "Liberation Sans Narrow");
    EXPECT_EQ(orv::SubstituteFaceName("SimSun"), "WenQuanYi Micro Hei");
    EXPECT_EQ(orv::SubstituteFaceName("\xE5\xAE\x8B\xE4\xBD\x93"), "WenQuanYi Micro Hei");
    const CFont arial("Arial", 30);
    const CFont narrow("Arial Narrow", 30);
    ASSERT_TRUE(arial.IsValid());
    ASSERT_TRUE(narrow.IsValid());
    EXPECT_EQ(arial.CellHeight(), 30);
    EXPECT_LT(narrow.Measure("Narrow text").cx, arial.Measure("Narrow text").cx);
    // A Chinese character in an Arial label is still drawn.
    EXPECT_GT(arial.Measure("\xE4\xB8\xAD").cx, 10);
}

}  // namespace
