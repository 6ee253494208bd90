/*
 * Checks the toolkit's rotation, mirroring and resampling of tiled images. Quarter turns and
 * mirrors must equal, pixel for pixel, what ImageMagick makes of the same source; other angles and
 * scaled images are checked at chosen pixels against worked values. Where RotatedBounds sizes the
 * target, it has to run before the target is created, and target pixel (0, 0) then stands for
 * (bounds.left, bounds.top).
 */
#include <gtest/gtest.h>

#include <cmath>

#include "RasterOpsTestSupport.h"
#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"

namespace {

using orv::test::AllPixels;
using orv::test::FillPattern;
using orv::test::TempDir;

constexpr double kPi = 3.14159265358979323846;

struct Rotation : ::testing::Test {
    CAppState app;
    CImageToolkit toolkit{app};
    TempDir dir;

    // Our result and ImageMagick's for the same source differ in no pixel.
    void ExpectSameAsImageMagick(const CTiledImage& source, const CTiledImage& ours,
                                 const std::string& operation) {
        const char* ext = source.m_nBits == 24 ? ".ppm" : ".pgm";
        const auto in = dir / (std::string("in") + ext);
        const auto ref = dir / (std::string("ref") + ext);
        const auto out = dir / (std::string("ours") + ext);
        orv::test::WriteImagePnm(in, source);
        orv::test::WriteImagePnm(out, ours);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(orv::test::Run("convert '" + in.string() + "' " + operation + " '" +
                                 ref.string() + "'"),
                  0);
        EXPECT_EQ(orv::test::AbsoluteErrorCount(out, ref, dir), 0) << operation;
    }
};

TEST_F(Rotation, QuarterTurnsAndMirrorsMatchImageMagick) {
    struct Case {
        double angle;
        const char* operation;
    };
    // Positive angles turn clockwise, as -rotate does, and -90 degrees must equal 270. The last
    // angle misses a full turn by 0.00005 radians, about 0.003 degrees, and counts as no turn;
    // with an empty operation convert merely copies the source.
    const Case turns[] = {{kPi / 2, "-rotate 90"},
                          {kPi, "-rotate 180"},
                          {3 * kPi / 2, "-rotate 270"},
                          {-kPi / 2, "-rotate 270"},
                          {2 * kPi - 0.00005, ""}};
    for (int bits : {8, 24}) {
        CTiledImage source;
        source.Create(37, 23, bits, 4, 16, 8);  // tiles cut across the picture
        FillPattern(source, bits);
        for (const Case& c : turns) {
            RECT bounds;
            // Has to come before Create: a quarter turn swaps the sides, so 37 x 23 needs a 23 x
            // 37 target. The pivot (18, 11) is the exact middle pixel.
            toolkit.RotatedBounds(bounds, c.angle, 0, 0, 37, 23, 18, 11);
            CTiledImage rotated;
            rotated.Create(bounds.right - bounds.left, bounds.bottom - bounds.top, bits, 4);
            ASSERT_EQ(
                bits == 8
                    ? toolkit.RotateImage8(c.angle, 0, 0, 37, 23, 18, 11, source, rotated, 0, 0)
                    : toolkit.RotateImage24(c.angle, 0, 0, 37, 23, 18, 11, source, rotated, 0, 0),
                0);
            ExpectSameAsImageMagick(source, rotated, c.operation);
        }

        CTiledImage mirrored;
        mirrored.Create(37, 23, bits, 4);
        ASSERT_TRUE(mirrored.CopyRowsFrom(source, false));
        // 1 swaps top and bottom, 0 left and right. It works in place, so the rows are copied
        // afresh before the second mirroring; otherwise -flop would be compared with an image
        // already flipped.
        toolkit.MirrorImage(&mirrored, 1);
        ExpectSameAsImageMagick(source, mirrored, "-flip");
        ASSERT_TRUE(mirrored.CopyRowsFrom(source, false));
        toolkit.MirrorImage(&mirrored, 0);
        ExpectSameAsImageMagick(source, mirrored, "-flop");
    }
}

// Tall enough that quarter turns are cut into several strips of columns.
TEST_F(Rotation, QuarterTurnsOfATallImage) {
    CTiledImage source;
    source.Create(700, 2000, 24, 4);
    FillPattern(source, 9);
    for (int degrees : {90, 270}) {
        const double angle = degrees * kPi / 180;
        CTiledImage rotated;
        rotated.Create(2000, 700, 24, 4);
        ASSERT_EQ(toolkit.RotateImage24(angle, 0, 0, 700, 2000, 350, 1000, source, rotated, 1, 0),
                  0);
        ExpectSameAsImageMagick(source, rotated, "-rotate " + std::to_string(degrees));
    }
}

// With 5 rows, swapping top and bottom maps row 2 to 4 - 2 = 2, so it must stay as it was. Each
// mirroring undoes itself, so the pairs of calls bring back the original.
TEST_F(Rotation, MirroringTwiceRestoresAndKeepsTheMiddleRow) {
    for (int bits : {1, 8, 24}) {
        CTiledImage image;
        image.Create(9, 5, bits, 4);
        FillPattern(image, 2);
        const std::vector<BYTE> original = AllPixels(image);
        std::vector<BYTE> middle(static_cast<std::size_t>(9) * (bits == 24 ? 3 : 1));
        image.GetRow(middle.data(), 2);
        toolkit.MirrorImage(&image, 1);
        std::vector<BYTE> after(middle.size());
        image.GetRow(after.data(), 2);
        EXPECT_EQ(after, middle);
        EXPECT_NE(AllPixels(image), original);
        toolkit.MirrorImage(&image, 1);
        toolkit.MirrorImage(&image, 0);
        toolkit.MirrorImage(&image, 0);
        EXPECT_EQ(AllPixels(image), original) << bits;
    }
    // A null image must be tolerated; getting past this call is the whole check.
    toolkit.MirrorImage(nullptr, 0);
}

TEST_F(Rotation, BoundsOfQuarterTurnsAreExact) {
    RECT r;
    // The half sides 50 and 25 change places around (50, 25): x runs from 50 - 25 = 25 to 75 and y
    // from 25 - 50 = -25 to 75.
    toolkit.RotatedBounds(r, kPi / 2, 0, 0, 100, 50, 50, 25);
    EXPECT_EQ(r.right - r.left, 50);
    EXPECT_EQ(r.bottom - r.top, 100);
    EXPECT_EQ(r.left, 25);
    EXPECT_EQ(r.top, -25);
    toolkit.RotatedBounds(r, 6.2831, 10, 20, 30, 60, 0, 0);  // within 0.005 degrees of a turn
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 30);
    EXPECT_EQ(r.bottom, 60);
    // The corners lie 10 x 1.414 = 14.14 from the pivot along each axis, and the edges become -14
    // and 14 rather than being widened to 15.
    toolkit.RotatedBounds(r, kPi / 4, -10, -10, 10, 10, 0, 0);
    EXPECT_EQ(r.left, -14);
    EXPECT_EQ(r.right, 14);
}

// A card of four coloured corner blocks and a centre mark, turned by 30
// degrees: every block's middle lands where the rotation puts it, and
// positions outside the card get the fill colour.
TEST_F(Rotation, AnyAngleTestCard) {
    const int w = 120, h = 80, cx = 60, cy = 40;
    CTiledImage card;
    card.CreateFilled(w, h, 24, 0x808080);
    const COLORREF colours[4] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF};
    const POINT blocks[4] = {{10, 10}, {w - 20, 10}, {10, h - 20}, {w - 20, h - 20}};
    for (int i = 0; i < 4; ++i) {
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) {
                card.SetPixel(blocks[i].x + x, blocks[i].y + y, colours[i]);
            }
        }
    }
    // The mark is 2 x 2 to absorb rounding: (61, 41) lands on (60, 41), which turns back to (60.5,
    // 40.87), still between black pixels.
    card.SetPixel(cx, cy, 0x000000);
    card.SetPixel(cx + 1, cy, 0x000000);
    card.SetPixel(cx, cy + 1, 0x000000);
    card.SetPixel(cx + 1, cy + 1, 0x000000);

    const double a = kPi / 6;
    RECT bounds;
    toolkit.RotatedBounds(bounds, a, 0, 0, w, h, cx, cy);
    CTiledImage out;
    out.Create(bounds.right - bounds.left, bounds.bottom - bounds.top, 24, 4, 64, 16);
    ASSERT_EQ(toolkit.RotateImage24(a, 0, 0, w, h, cx, cy, card, out, 0, 0xFFFFFF), 0);

    // Turns a card position forwards about (cx, cy), y pointing down, then shifts it into the
    // target. The first block's middle (15, 15) goes to (33.53, -4.15), rounded to (34, -4),
    // before the bounds are subtracted.
    const auto landing = [&](double x, double y) {
        const double dx = x - cx, dy = y - cy;
        return POINT{
            static_cast<LONG>(std::lround(cx + dx * std::cos(a) - dy * std::sin(a)) - bounds.left),
            static_cast<LONG>(std::lround(cy + dx * std::sin(a) + dy * std::cos(a)) - bounds.top)};
    };
    for (int i = 0; i < 4; ++i) {
        const POINT p = landing(blocks[i].x + 5, blocks[i].y + 5);
        COLORREF got = 0;
        out.GetPixel(p.x, p.y, got);
        EXPECT_EQ(got, colours[i]) << i;
    }
    const POINT centre = landing(cx + 1, cy + 1);
    // Starts as a colour the card lacks, so a GetPixel that writes nothing fails the check.
    COLORREF got = 0xABCDEF;
    out.GetPixel(centre.x, centre.y, got);
    EXPECT_EQ(got & 0xFFFFFF, 0u);
    out.GetPixel(0, 0, got);  // the bounds' corner lies outside the turned card
    EXPECT_EQ(got, 0xFFFFFFu);
    const POINT grey = landing(cx + 20, cy - 20);
    out.GetPixel(grey.x, grey.y, got);
    EXPECT_EQ(got, 0x808080u);
}

// Sixteenths and the neighbour blend: a horizontal ramp turned by a tiny
// angle keeps its values to within the blend's rounding.
TEST_F(Rotation, AnyAngleBlendOfEightBitImages) {
    CTiledImage ramp;
    ramp.Create(64, 16, 8, 4);
    std::vector<BYTE> row(64);
    for (int x = 0; x < 64; ++x) {
        // Columns differ by 4 and rows are alike, so being one column off changes the value by 4,
        // beyond the tolerance of 2.
        row[static_cast<std::size_t>(x)] = static_cast<BYTE>(x * 4);
    }
    for (int y = 0; y < 16; ++y) {
        ramp.PutRow(row.data(), y);
    }
    // 0.01 radians is 0.57 degrees, well outside the 0.005 degrees treated as no turn, so real
    // blending is exercised.
    const double a = 0.01;
    RECT bounds;
    toolkit.RotatedBounds(bounds, a, 0, 0, 64, 16, 32, 8);
    CTiledImage out;
    out.Create(bounds.right - bounds.left, bounds.bottom - bounds.top, 8, 4);
    ASSERT_EQ(toolkit.RotateImage8(a, 0, 0, 64, 16, 32, 8, ramp, out, 1, 255), 0);
    int value = 0;
    // The pivot does not move, so 32 x 4 = 128 is expected; at column 10 the turn shifts the
    // source by about 0.001 columns, leaving 10 x 4 = 40.
    out.GetPixelRaw(value, 32 - bounds.left, 8 - bounds.top);
    EXPECT_NEAR(value, 128, 2);
    out.GetPixelRaw(value, 10 - bounds.left, 8 - bounds.top);
    EXPECT_NEAR(value, 40, 2);

    CTiledImage wrongDepth;
    wrongDepth.Create(4, 4, 24, 4);
    EXPECT_EQ(toolkit.RotateImage8(a, 0, 0, 4, 4, 2, 2, wrongDepth, out, 0, 0), -1);
    EXPECT_EQ(toolkit.RotateImage8(a, 70, 0, 80, 4, 2, 2, ramp, out, 0, 0), -1);
}

TEST_F(Rotation, ResamplingTakesEveryOtherPixel) {
    CTiledImage source;
    source.Create(100, 100, 8, 4);
    FillPattern(source);
    CTiledImage half;
    half.Create(50, 50, 8, 4);
    ASSERT_EQ(toolkit.ResampleImage(source, half, 1), 0);
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 50; ++x) {
            int a = 0, b = 0;
            half.GetPixelRaw(a, x, y);
            source.GetPixelRaw(b, 2 * x, 2 * y);
            ASSERT_EQ(a, b) << x << "," << y;
        }
    }
    std::vector<BYTE> buffer = AllPixels(source);
    // Rows are 52 bytes apart but 50 wide; the filler must survive at byte 50 of each row, or a
    // row was written past its width.
    std::vector<BYTE> out(52 * 50, 0xEE);
    ASSERT_EQ(toolkit.ResampleBuffer(buffer.data(), 0, 0, 100, 100, 100, 100, 8, out.data(), 50, 50,
                                     52, 0),
              0);
    const std::vector<BYTE> halfPixels = AllPixels(half);
    for (int y = 0; y < 50; ++y) {
        ASSERT_TRUE(std::equal(out.begin() + y * 52, out.begin() + y * 52 + 50,
                               halfPixels.begin() + y * 50));
        ASSERT_EQ(out[static_cast<std::size_t>(y * 52 + 50)], 0xEE);
    }
    // A rectangle or an output that does not fit the buffers is refused.
    EXPECT_EQ(toolkit.ResampleBuffer(buffer.data(), 0, 0, 101, 100, 100, 100, 8, out.data(), 50, 50,
                                     52, 0),
              -1);
    // At 24 bits a row of 50 pixels takes 150 bytes, more than the 52 between output rows. The
    // call before is refused because its right edge, 101, passes the 100 columns.
    EXPECT_EQ(toolkit.ResampleBuffer(buffer.data(), 0, 0, 100, 100, 100, 100, 24, out.data(), 50,
                                     50, 52, 0),
              -1);
}

TEST_F(Rotation, SmoothEnlargementUsesThePixelItselfAtTheEdges) {
    CTiledImage source;
    source.Create(2, 2, 24, 4);
    const BYTE top[] = {0, 0, 0, 200, 100, 40};
    const BYTE bottom[] = {100, 100, 100, 60, 60, 60};
    source.PutRow(top, 0);
    source.PutRow(bottom, 1);
    CTiledImage big;
    big.Create(4, 4, 24, 4);
    // Flag 2 mixes a pixel with its right and lower neighbours: itself x ((1 - fx) + (1 - fy)) /
    // 2, right x fx / 2, below x fy / 2. The weights add up to 1, and the diagonal neighbour takes
    // no part.
    ASSERT_EQ(toolkit.ResampleImage(source, big, 2), 0);
    // GetRowSegment takes the row before the column, the reverse of the (x, y) in the notes below.
    std::vector<BYTE> px(3);
    // (1, 0): p = 0, fx = 0.5, fy = 0: 0 x 1.5 / 2 + 200 x 0.25 = 50
    big.GetRowSegment(px.data(), 0, 1, 1);
    EXPECT_EQ(px[0], 50);
    // (3, 3): p = 1 is the last column, v = 1 the last row: the pixel itself
    // for both neighbours: 60 x (0.5 + 0.5) / 2 + 60 x 0.25 + 60 x 0.25 = 60
    big.GetRowSegment(px.data(), 3, 3, 1);
    EXPECT_EQ(px[0], 60);
    // (2, 1): p = 1, fx = 0, v = 0, fy = 0.5: 200 x 1.5 / 2 + 60 x 0.25 = 165
    big.GetRowSegment(px.data(), 1, 2, 1);
    EXPECT_EQ(px[0], 165);
    // Without the smoothing flag: nearest.
    ASSERT_EQ(toolkit.ResampleImage(source, big, 0), 0);
    big.GetRowSegment(px.data(), 0, 2, 1);
    EXPECT_EQ(px[0], 200);
}

// 1-bit images return 0 yet leave the target untouched, so 0 does not prove that pixels were
// written; an 8-bit source with a 24-bit target returns -1.
TEST_F(Rotation, ResamplingLeavesOtherDepthsAlone) {
    CTiledImage bits;
    bits.Create(8, 8, 1, 4);
    FillPattern(bits);
    CTiledImage target;
    target.Create(4, 4, 1, 4);
    const std::vector<BYTE> before = AllPixels(target);
    EXPECT_EQ(toolkit.ResampleImage(bits, target, 0), 0);
    EXPECT_EQ(AllPixels(target), before);

    CTiledImage deep;
    deep.Create(4, 4, 24, 4);
    CTiledImage indexed;
    indexed.Create(8, 8, 8, 4);
    EXPECT_EQ(toolkit.ResampleImage(indexed, deep, 0), -1);
}

}  // namespace
