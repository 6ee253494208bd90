// The test card: its table, its painting, and the analysis of a painted card
// that ImageMagick turned and mirrored.
#include <gtest/gtest.h>

#include <cstdlib>

#include <functional>

#include <cmath>
#include <string>
#include <vector>

#include "colorcard/ColorCardTestSupport.h"
#include "colorcard/TestCard.h"
#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "platform/Errors.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace {

// Red goes into the high byte, as in the card's table. A COLORREF keeps red in the low byte, so
// pixels must be repacked through this before they are compared.
std::uint32_t Rgb(int r, int g, int b) {
    return static_cast<std::uint32_t>(r << 16 | g << 8 | b);
}

}  // namespace

TEST(TestCardTable, HoldsTheLevelsAndTheMarks) {
    const auto t = BuildTestCardTable();
    // The table has 34 rows of 22 cells, 748 in all. Its corners are cells 0 and 21 in the first
    // row and 726 and 747 in the last, and they hold the black marks.
    for (int corner : {0, 21, 726, 747}) {
        EXPECT_EQ(t[static_cast<std::size_t>(corner)], 0u) << corner;
    }
    EXPECT_EQ(t[1], Rgb(0, 0, 32));
    EXPECT_EQ(t[20], Rgb(0, 64, 64));
    // The mark in cell 21 pushes the colours back by one, so cell 22 holds colour 21. In base nine
    // that is 0, 2, 3, giving levels 0, 64 and 96.
    EXPECT_EQ(t[22], Rgb(0, 64, 96));
    // Two marks now lie before the cell, so it holds colour 725. That is 8 x 81 + 8 x 9 + 5: red
    // and green at the top level, blue at level 5, which is 160.
    EXPECT_EQ(t[727], Rgb(255, 255, 160));
    EXPECT_EQ(t[731], Rgb(0, 0, 0));
    // After the 729 levels come full-strength colours, counted from cell 731 in bits of red, green
    // and blue. Cell 734 is number 3, or 011, hence cyan; cell 736 is number 5, or 101, hence
    // magenta.
    EXPECT_EQ(t[734], Rgb(0, 255, 255));
    EXPECT_EQ(t[736], Rgb(255, 0, 255));
    for (std::size_t i = 739; i <= 746; ++i) {
        EXPECT_EQ(t[i], 0xFFFFFFu) << i;
    }
}

TEST(TestCardPaint, FollowsTheGeometryOfA300DpiCard) {
    const TestCardGeometry g = ComputeTestCardGeometry(3000, 4000, 300);
    // Across, 22 cells of 120 less the last gap of 8 take 2632 pixels, leaving 184 on each side of
    // 3000. Down, 34 cells of 107 less a gap of 7 take 3631, so the bottom margin is one pixel
    // wider than the top.
    EXPECT_EQ(g.cellWidth, 120);
    EXPECT_EQ(g.cellHeight, 107);
    EXPECT_EQ(g.gapX, 8);
    EXPECT_EQ(g.gapY, 7);
    EXPECT_EQ(g.x0, 184);
    EXPECT_EQ(g.y0, 184);
    CTiledImage image;
    // The odd fill colour occurs nowhere on the card, so a spot the painter leaves out cannot pass
    // for white. No resolution is set, yet the checks below hold the result to the 300 dpi
    // geometry.
    image.CreateFilled(3000, 4000, 24, 0x123456);
    ASSERT_TRUE(PaintTestCard(image));
    const auto t = BuildTestCardTable();
    const auto pixel = [&](int x, int y) {
        COLORREF c = 0;
        image.GetPixel(x, y, c);
        return Rgb(GetRValue(c), GetGValue(c), GetBValue(c));
    };
    EXPECT_EQ(pixel(0, 0), 0xFFFFFFu);
    // Cell 22 spans 112 x 100 pixels from (184, 291).
    EXPECT_EQ(pixel(184, 291), t[22]);
    // A patch is the cell less its gap: 120 - 8 = 112 wide and 107 - 7 = 100 high. Offsets 111 and
    // 99 are therefore its last pixel, and the next one each way is already white.
    EXPECT_EQ(pixel(184 + 111, 291 + 99), t[22]);
    EXPECT_EQ(pixel(184 + 112, 291), 0xFFFFFFu);
    EXPECT_EQ(pixel(184, 291 + 100), 0xFFFFFFu);
    EXPECT_EQ(pixel(184 + 21 * 120 + 5, 184 + 33 * 107 + 5), 0u);
}

// Every pixel of the card is written, as the white card with its patches
// laid over it shows it, whatever the size and resolution.
TEST(TestCardPaint, EveryPixelIsTheWhiteCardWithItsPatches) {
    struct Case {
        int width, height, dpi;
    };
    const auto table = BuildTestCardTable();
    for (const Case& c :
         {Case{3000, 4000, 300}, Case{1001, 997, 150}, Case{700, 2000, 72}, Case{40, 40, 300}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        CTiledImage painted;
        painted.CreateFilled(c.width, c.height, 24, 0x123456);
        // The painter takes its resolution from the image, so it has to be set before painting.
        // The expected card uses the same number for its geometry.
        painted.m_nDpi = c.dpi;
        ASSERT_TRUE(PaintTestCard(painted));
        CTiledImage expected;
        expected.CreateFilled(c.width, c.height, 24, 0xFFFFFF);
        const TestCardGeometry g = ComputeTestCardGeometry(c.width, c.height, c.dpi);
        // When a cell is no larger than its gap there is no room for patches, and the expected
        // card stays plain white. The 40 x 40 case at 300 dpi is there for such tiny images.
        if (g.cellWidth > g.gapX && g.cellHeight > g.gapY) {
            for (int r = 0; r < kTestCardRows; ++r) {
                for (int col = 0; col < kTestCardColumns; ++col) {
                    expected.FillRectWrapped(
                        g.x0 + col * g.cellWidth, g.y0 + r * g.cellHeight, g.cellWidth - g.gapX,
                        g.cellHeight - g.gapY,
                        static_cast<int>(
                            table[static_cast<std::size_t>(r * kTestCardColumns + col)]));
                }
            }
        }
        std::vector<BYTE> a(static_cast<std::size_t>(c.width) * 3);
        std::vector<BYTE> b(a.size());
        // Differing rows are counted and checked once, so a misplaced patch gives one failure with
        // a number instead of thousands of lines.
        int differing = 0;
        for (int y = 0; y < c.height; ++y) {
            painted.GetRow(a.data(), y);
            expected.GetRow(b.data(), y);
            differing += a != b ? 1 : 0;
        }
        EXPECT_EQ(differing, 0);
    }
}

TEST(TestCardPaint, AnEightBitLayerOnlyGetsTheMessage) {
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink scoped(&sink);
    CTiledImage image;
    image.CreateFilled(300, 400, 8, 7);
    EXPECT_FALSE(PaintTestCard(image));
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, "Image must be 24 bits.");
    int v = 0;
    // The refusal must come before any drawing: the layer still holds its fill value of 7 in the
    // middle. The analysis treats the same image more strictly and throws.
    image.GetPixelValue(150, 200, v);
    EXPECT_EQ(v, 7);
    EXPECT_THROW(
        {
            TestCardAnalysis result;
            AnalyseTestCard(image, result);
        },
        ErrorId);
}

TEST(TestCardAnalysis, ReadsATurnedAndMirroredPhotoOfThePaintedCard) {
    orv::test::TempDir dir;
    CTiledImage card;
    card.CreateFilled(3000, 4000, 24, 0xFFFFFF);
    ASSERT_TRUE(PaintTestCard(card));
    CImageFile writer;
    writer.m_bShowProgress = 0;
    const auto painted = dir / "card.tif";
    ASSERT_NE(writer.SaveImage(painted, card, 0), 0);
    const auto photo = dir / "photo.tif";
    int status = 0;
    // The card is tilted by 3 degrees and mirrored left to right. The corners that the tilt
    // uncovers are filled with white so that they do not add dark areas near the marks, and
    // TrueColor keeps the file at 24 bits.
    const std::string out =
        orv::test::Run("convert " + orv::test::Quote(painted) +
                           " -virtual-pixel white -distort SRT 3 -flop -type TrueColor " +
                           orv::test::Quote(photo) + " 2>&1",
                       &status);
    ASSERT_EQ(status, 0) << out;
    CTiledImage image;
    CImageFile reader;
    reader.LoadImage(photo, image, nullptr, 0);
    ASSERT_EQ(image.m_nBits, 24);
    TestCardAnalysis result;
    ASSERT_TRUE(AnalyseTestCard(image, result));
    EXPECT_TRUE(result.mirrored);
    // Mirroring is reported, but a tilt of 3 degrees does not count as a turn of the card.
    EXPECT_FALSE(result.turned);
    EXPECT_FALSE(result.doubtful);
    // Holds the largest error of any channel over all 729 colours. Resampling blurs the patch
    // edges, so a deviation of up to 8 is accepted.
    int worst = 0;
    for (int i = 0; i < kTestCardColours; ++i) {
        const std::uint32_t want = TestCardLevelColour(i);
        const auto& got = result.colours[static_cast<std::size_t>(i)];
        const int wanted[3] = {static_cast<int>(want >> 16 & 0xFF),
                               static_cast<int>(want >> 8 & 0xFF), static_cast<int>(want & 0xFF)};
        for (int ch = 0; ch < 3; ++ch) {
            worst = std::max(worst, static_cast<int>(std::lround(
                                        std::abs(got[static_cast<std::size_t>(ch)] - wanted[ch]))));
        }
    }
    EXPECT_LE(worst, 8);

    // The lookup table sends each measured colour back to its level triple.
    TestCardLookup table;
    ASSERT_TRUE(BuildTestCardLookup(result.colours, table, nullptr));
    // The index is built from levels 4, 2 and 6 in base nine, which stand for 128, 64 and 192.
    // These are the device values expected below.
    const auto& m = result.colours[81 * 4 + 9 * 2 + 6];
    // A table cell covers two measured levels per axis, so readings are halved to find it: a red
    // of 128 lands in cell 64.
    const auto& cell = table.At(static_cast<int>(m[0]) / 2, static_cast<int>(m[1]) / 2,
                                static_cast<int>(m[2]) / 2);
    EXPECT_NEAR(cell.device[0], 128, 3);
    EXPECT_NEAR(cell.device[1], 64, 3);
    EXPECT_NEAR(cell.device[2], 192, 3);
    EXPECT_EQ(CheckTestCardReversals(result.colours), 0);
}

TEST(TestCardAnalysis, FailsCleanlyWhenACornerMarkIsMissing) {
    CTiledImage image;
    image.CreateFilled(600, 800, 24, 0xFFFFFF);
    ASSERT_TRUE(PaintTestCard(image));
    // White over the bottom-right quarter: that mark is gone.
    image.FillRectWrapped(300, 400, 300, 400, 0xFFFFFF);
    TestCardAnalysis result;
    EXPECT_FALSE(AnalyseTestCard(image, result));
    CTiledImage blank;
    blank.CreateFilled(40, 40, 24, 0xFFFFFF);
    EXPECT_FALSE(AnalyseTestCard(blank, result));
}

TEST(TestCardLookupChecks, CountsReversalsBetweenNeighbouringLevels) {
    std::array<std::array<double, 3>, kTestCardColours> measured{};
    for (int i = 0; i < kTestCardColours; ++i) {
        const std::uint32_t c = TestCardLevelColour(i);
        measured[static_cast<std::size_t>(i)] = {double(c >> 16 & 0xFF), double(c >> 8 & 0xFF),
                                                 double(c & 0xFF)};
    }
    EXPECT_EQ(CheckTestCardReversals(measured), 0);
    // Colours 1 and 2 differ only in blue, nominally 32 and 64. Colour 3 keeps its 96, so the step
    // after them still rises and only this pair is reversed. The drop of 10 counts once, the later
    // drop of 40 twice.
    measured[1][2] = 40;
    measured[2][2] = 30;  // blue level 2 below level 1: one small reversal
    EXPECT_EQ(CheckTestCardReversals(measured), 1);
    measured[2][2] = 0;  // a drop of 40
    EXPECT_EQ(CheckTestCardReversals(measured), 2);
}

namespace {

// A full table whose device colour is a function of the cell, every cell filled.
TestCardLookup TableOf(const std::function<std::array<int, 3>(int, int, int)>& device) {
    TestCardLookup table;
    constexpr int side = TestCardLookup::kSide;
    table.cells.resize(static_cast<std::size_t>(side) * side * side);
    for (int r = 0; r < side; ++r) {
        for (int g = 0; g < side; ++g) {
            for (int b = 0; b < side; ++b) {
                TestCardLookup::Cell& c = table.At(r, g, b);
                const std::array<int, 3> d = device(r, g, b);
                c.device = {static_cast<std::uint8_t>(d[0]), static_cast<std::uint8_t>(d[1]),
                            static_cast<std::uint8_t>(d[2])};
                c.filled = true;
                c.distance = 0;
            }
        }
    }
    return table;
}

}  // namespace

TEST(TestCardLookupSteps, SmoothLimitAndClampTheTable) {
    // A ramp of two levels a cell: averaging keeps its inside and no step exceeds 6.
    const auto ramp = [](int r, int g, int b) {
        // The cap matters from cell 128 on, where 2 x 128 = 256 would wrap to 0 in a byte.
        return std::array<int, 3>{std::min(255, 2 * r), std::min(255, 2 * g), std::min(255, 2 * b)};
    };
    TestCardLookup table = TableOf(ramp);
    AverageTestCardLookup(table);
    // On a ramp the neighbours cancel out: for red, (5 x 80 + 78 + 82) / 7 is 80 again. Its steps
    // of 2 are also below the limit of 6, so the next pass leaves it alone too.
    EXPECT_EQ(table.At(40, 50, 60).device, (std::array<std::uint8_t, 3>{80, 100, 120}));
    LimitTestCardLookupSteps(table);
    EXPECT_EQ(table.At(40, 50, 60).device, (std::array<std::uint8_t, 3>{80, 100, 120}));

    // A jump of 100 in red at r = 64 becomes steps of 6 from there on.
    TestCardLookup jump = TableOf([](int r, int, int) {
        return std::array<int, 3>{r < 64 ? 50 : 150, 10, 10};
    });
    LimitTestCardLookupSteps(jump);
    EXPECT_EQ(jump.At(63, 5, 5).device[0], 50);
    EXPECT_EQ(jump.At(64, 5, 5).device[0], 56);
    EXPECT_EQ(jump.At(70, 5, 5).device[0], 92);
    // Red has climbed 17 steps from 50 at cell 63, which would be 152, but it stops at its own
    // value of 150. The limiter delays a rise and does not overshoot it.
    EXPECT_EQ(jump.At(80, 5, 5).device[0], 150);
    for (int r = 1; r < TestCardLookup::kSide; ++r) {
        EXPECT_LE(std::abs(jump.At(r, 0, 0).device[0] - jump.At(r - 1, 0, 0).device[0]), 6);
    }

    // An isolated outlier is pulled towards its neighbours by the mean.
    TestCardLookup spike = TableOf([](int, int, int) { return std::array<int, 3>{100, 100, 100}; });
    spike.At(10, 10, 10).device = {170, 100, 100};
    AverageTestCardLookup(spike);
    EXPECT_EQ(spike.At(10, 10, 10).device[0], 110);  // (170 + 6 x 100) / 7
    EXPECT_EQ(spike.At(11, 10, 10).device[0], 110);  // (100 x 6 + 170) / 7
    // The mean must be taken from the values before the pass. If the new 110 of cell 11 were used
    // here, the result would be (6 x 100 + 110) / 7, about 101.
    EXPECT_EQ(spike.At(12, 10, 10).device[0], 100);

    // The span 0..255 is held to 51..204; a table with nothing filled is left alone.
    TestCardLookup full = TableOf(ramp);
    ClampTestCardLookupSpan(full);
    // One cell tests the low end, the middle and the high end together: its device colour was 0,
    // 128 and 255 before the clamp.
    EXPECT_EQ(full.At(0, 64, 128).device, (std::array<std::uint8_t, 3>{51, 128, 204}));
    TestCardLookup empty = TableOf(ramp);
    for (TestCardLookup::Cell& c : empty.cells) {
        c.filled = false;
    }
    ClampTestCardLookupSpan(empty);
    EXPECT_EQ(empty.At(0, 64, 128).device, (std::array<std::uint8_t, 3>{0, 128, 255}));
}
