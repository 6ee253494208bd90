/*
 * Checks the toolkit's operations on whole images, from attribute copying, grey conversion and
 * inversion to pattern loading, along with its rounding, point search and correction point
 * storage. The image tests build a small tiled image, run one operation and compare pixels,
 * palette and colour ranges with values worked out independently. Each test gets a fresh toolkit,
 * so a loaded pattern does not carry over to the next. Progress and the file loader are replaced
 * through scoped guards, while the application profile is swapped and put back by hand.
 */
#include <gtest/gtest.h>

#include "RasterOpsTestSupport.h"
#include "core/tiles/ImageFileSeam.h"
#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"
#include "platform/Errors.h"
#include "platform/Profile.h"
#include "platform/Progress.h"

namespace {

using orv::test::AllPixels;
using orv::test::FillPattern;
using orv::test::TempDir;

// The toolkit is built from app, so app must be declared first; it is then also destroyed last.
struct WholeImage : ::testing::Test {
    CAppState app;
    CImageToolkit toolkit{app};
};

TEST_F(WholeImage, AttributesCopyThePaletteOnlyBetweenEqualIndexedDepths) {
    CTiledImage source;
    source.Create(4, 4, 8, 4);
    source.m_nDpi = 720;
    source.m_nOpacity = 40;
    source.m_nEdgeMode = 13;
    source.m_bEdgeEnable = 1;
    source.m_crInk = 0x123456;
    source.m_colorRanges.m_nRangeKind = 3;
    // RGBQUAD lists blue, green, red, reserved, so this entry has red 3 and reserved 4.
    source.m_pPalette[7] = RGBQUAD{1, 2, 3, 4};

    CTiledImage deep;
    deep.Create(4, 4, 24, 4);
    // Comparing addresses shows that the call returns a reference to its second argument, the
    // source.
    EXPECT_EQ(&toolkit.CopyImageAttributes(deep, source), &source);
    EXPECT_EQ(deep.m_nDpi, 720);
    EXPECT_EQ(deep.m_nOpacity, 40);
    EXPECT_EQ(deep.m_nEdgeMode, 13);
    EXPECT_EQ(deep.m_bEdgeEnable, 1);
    EXPECT_EQ(deep.m_crInk, 0x123456u);
    EXPECT_EQ(deep.m_colorRanges.m_nRangeKind, 3);
    // The depths differ (24 against 8 bits), so the palette entry must not arrive although the
    // other attributes do.
    EXPECT_NE(deep.m_pPalette[7].rgbRed, 3);

    CTiledImage same;
    // Same depth but another size, which shows that depth and not size decides whether the palette
    // is copied.
    same.Create(2, 2, 8, 4);
    toolkit.CopyImageAttributes(same, source);
    EXPECT_EQ(same.m_pPalette[7].rgbRed, 3);
    EXPECT_EQ(same.m_pPalette[7].rgbReserved, 4);
    EXPECT_EQ(same.m_nWidth, 2);  // size is not an attribute
}

TEST_F(WholeImage, TwoColourCopy) {
    CTiledImage source;
    source.Create(13, 9, 8, 4);
    FillPattern(source);
    source.m_pPalette[0] = RGBQUAD{0, 0, 255, 0};  // red
    source.m_pPalette[1] = RGBQUAD{255, 0, 0, 0};  // blue
    // Neither white nor one of the two kept colours, so the loop below can tell that entry 2 was
    // overwritten.
    source.m_pPalette[2] = RGBQUAD{9, 9, 9, 0};

    const auto copy = toolkit.MakeTwoColorCopy(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_nBits, 8);
    EXPECT_EQ(copy->m_pPalette[0].rgbRed, 255);
    EXPECT_EQ(copy->m_pPalette[1].rgbBlue, 255);
    // Only entries 0 and 1 keep their colours; the other 254 become white with a zero reserved
    // byte.
    for (int i = 2; i < 256; ++i) {
        const RGBQUAD q = copy->m_pPalette[i];
        ASSERT_TRUE(q.rgbRed == 255 && q.rgbGreen == 255 && q.rgbBlue == 255 && q.rgbReserved == 0);
    }
    EXPECT_EQ(AllPixels(*copy), AllPixels(source));
    EXPECT_EQ(copy->m_colorRanges.m_nRangeKind, 1);
    EXPECT_EQ(copy->m_colorRanges.m_nRangeCount, 2);
    // A range is stored as first index and length, so the second one covers just index 1.
    EXPECT_EQ(copy->m_colorRanges.m_aRanges[1][0], 1);
    EXPECT_EQ(copy->m_colorRanges.m_aRanges[1][1], 1);

    // Installed after the successful copy, since the guard affects later work in this scope. A
    // cancelled copy yields null rather than a partly filled image.
    orv::CancelAtStepProgress esc(3);
    ScopedProgressFactory guard(&esc);
    EXPECT_EQ(toolkit.MakeTwoColorCopy(source), nullptr);
}

TEST_F(WholeImage, GreyConversionOfPrimaries) {
    CTiledImage source;
    source.Create(4, 1, 24, 4);
    const BYTE row[] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};  // red, green, blue, white
    source.PutRow(row, 0);
    source.m_nDpi = 150;
    const auto grey = toolkit.ConvertToGray(source);
    ASSERT_NE(grey, nullptr);
    // With weights 0.30, 0.59 and 0.11, red gives 76.5, rounded to 77, green 150.45 becomes 150
    // and blue 28.05 becomes 28. White stays 255.
    EXPECT_EQ(AllPixels(*grey), (std::vector<BYTE>{77, 150, 28, 255}));
    EXPECT_EQ(grey->m_nDpi, 150);
    EXPECT_EQ(grey->m_crInk, 0u);
    EXPECT_EQ(grey->m_colorRanges.m_nRangeKind, 2);
    // A single range of length 256 spans the whole palette.
    EXPECT_EQ(grey->m_colorRanges.m_aRanges[0][1], 256);
    EXPECT_EQ(grey->m_pPalette[200].rgbGreen, 200);
    // In the grey palette the reserved byte carries the grey level too, not zero.
    EXPECT_EQ(grey->m_pPalette[200].rgbReserved, 200);
}

TEST_F(WholeImage, GreyConversionAgreesWithImageMagick) {
    TempDir dir;
    CTiledImage source;
    source.Create(61, 37, 24, 4);
    FillPattern(source, 3);
    const auto grey = toolkit.ConvertToGray(source);
    ASSERT_NE(grey, nullptr);
    orv::test::WriteImagePnm(dir / "in.ppm", source);
    // ImageMagick computes the reference with explicit weights instead of its own grey formula. A
    // nonzero result stops the test before the reference is read.
    ASSERT_EQ(orv::test::Run("convert '" + (dir / "in.ppm").string() +
                             "' -fx '0.30*r+0.59*g+0.11*b' -colorspace Gray -depth 8 'pgm:" +
                             (dir / "ref.pgm").string() + "'"),
              0);
    const orv::test::PnmImage ref = orv::test::ReadPnm(dir / "ref.pgm");
    const std::vector<BYTE> ours = AllPixels(*grey);
    // The loop indexes both buffers by the size of ours, so the sizes have to agree first.
    ASSERT_EQ(ref.pixels.size(), ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // One level of difference is allowed, because the two calculations may round differently.
        ASSERT_LE(std::abs(ours[i] - ref.pixels[i]), 1) << i;
    }

    orv::CancelAtStepProgress esc(5);
    ScopedProgressFactory guard(&esc);
    EXPECT_EQ(toolkit.ConvertToGray(source), nullptr);
}

// This conversion works in place: each index is replaced by the luminance of its colour. Stopping
// halfway would leave old indices mixed with new grey levels, so cancelling must not cut it short.
TEST_F(WholeImage, PaletteToGreyRemapsEveryRowEvenAfterEsc) {
    CTiledImage image;
    image.Create(8, 6, 8, 4);
    FillPattern(image, 1);
    for (int i = 0; i < 256; ++i) {
        image.m_pPalette[i] =
            RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 7), 0};
    }
    // Worked out before the call, because the conversion replaces the palette that these lookups
    // need.
    std::vector<BYTE> expected = AllPixels(image);
    for (BYTE& v : expected) {
        const RGBQUAD q = image.m_pPalette[v];
        v = static_cast<BYTE>(toolkit.GetLuminance(q.rgbRed, q.rgbGreen, q.rgbBlue));
    }
    orv::CancelAtStepProgress esc(2);
    ScopedProgressFactory guard(&esc);
    toolkit.PaletteToGray(image);
    EXPECT_EQ(AllPixels(image), expected);
    // Afterwards entry i is simply grey level i, whatever colour it held before.
    EXPECT_EQ(image.m_pPalette[17].rgbRed, 17);
    EXPECT_EQ(image.m_pPalette[17].rgbReserved, 17);
    EXPECT_EQ(image.m_colorRanges.m_nRangeKind, 2);
    EXPECT_EQ(image.m_crInk, 0u);
}

// With range kind 3 the palette is turned grey and the pixels keep their indices, the opposite of
// the remapping in the test above. The range kind stays 3 as well.
TEST_F(WholeImage, PaletteToGreyByRanges) {
    CTiledImage image;
    image.Create(4, 4, 8, 4);
    FillPattern(image);
    const std::vector<BYTE> pixels = AllPixels(image);
    for (int i = 0; i < 256; ++i) {
        // Blue 10, green 20, red 200. The nonzero reserved byte makes it visible where the
        // conversion clears it.
        image.m_pPalette[i] = RGBQUAD{10, 20, 200, 9};
    }
    for (int i = 20; i < 30; ++i) {  // an all-grey range stays
        image.m_pPalette[i] =
            RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 5};
    }
    ColorRangeBlock& ranges = image.m_colorRanges;
    ranges.m_nRangeKind = 3;
    ranges.m_nRangeCount = 4;
    ranges.m_aRanges[0][0] = 5;  // single entry
    ranges.m_aRanges[0][1] = 1;
    ranges.m_aRanges[1][0] = 10;  // coloured: becomes a ramp
    ranges.m_aRanges[1][1] = 4;
    ranges.m_aRanges[2][0] = 20;
    ranges.m_aRanges[2][1] = 10;
    ranges.m_aRanges[3][0] = 300;  // outside the palette: skipped
    ranges.m_aRanges[3][1] = 1;
    toolkit.PaletteToGray(image);

    const int lum = toolkit.GetLuminance(200, 20, 10);
    EXPECT_EQ(image.m_pPalette[5].rgbGreen, lum);
    // A range of one entry becomes its own luminance, and its reserved byte drops from 9 to 0.
    EXPECT_EQ(image.m_pPalette[5].rgbReserved, 0);
    // The divisor is the range length 4, not 3, so the ramp stops short of 255: k = 1 gives 63.75
    // + 0.5, cut to 64, and k = 3 gives 191.25 + 0.5, cut to 191.
    const int ramp[] = {0, 64, 128, 191};  // trunc(k x 255 / 4 + 0.5)
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(image.m_pPalette[10 + k].rgbBlue, ramp[k]) << k;
    }
    EXPECT_EQ(image.m_pPalette[25].rgbRed, 25);
    // The reserved byte 5 survives, so an all-grey range is left untouched rather than rewritten
    // with equal greys.
    EXPECT_EQ(image.m_pPalette[25].rgbReserved, 5);
    // Entry 100 belongs to no range and is converted by its own luminance.
    EXPECT_EQ(image.m_pPalette[100].rgbRed, lum);
    EXPECT_EQ(AllPixels(image), pixels);
    EXPECT_EQ(ranges.m_nRangeKind, 3);
}

// What gets inverted depends on the depth: the palette for indexed images, the pixel bytes for
// 24-bit ones.
TEST_F(WholeImage, Inversion) {
    CTiledImage indexed;
    indexed.Create(5, 5, 8, 4);
    FillPattern(indexed);
    for (int i = 0; i < 256; ++i) {
        indexed.m_pPalette[i] = RGBQUAD{static_cast<BYTE>(i), 3, 250, 77};
    }
    const std::vector<BYTE> indices = AllPixels(indexed);
    toolkit.InvertImage(&indexed);
    // Blue goes from 10 to 255 - 10 = 245 and red from 250 to 5, while the reserved byte keeps its
    // 77. A second inversion restores the colours.
    EXPECT_EQ(indexed.m_pPalette[10].rgbBlue, 245);
    EXPECT_EQ(indexed.m_pPalette[10].rgbRed, 5);
    EXPECT_EQ(indexed.m_pPalette[10].rgbReserved, 77);
    toolkit.InvertImage(&indexed);
    EXPECT_EQ(indexed.m_pPalette[10].rgbBlue, 10);
    EXPECT_EQ(indexed.m_pPalette[10].rgbGreen, 3);
    EXPECT_EQ(AllPixels(indexed), indices);

    CTiledImage bitmap;
    bitmap.Create(9, 3, 1, 4);
    bitmap.m_pPalette[0] = RGBQUAD{0, 0, 0, 0};
    bitmap.m_pPalette[1] = RGBQUAD{255, 255, 255, 0};
    bitmap.m_pPalette[2] = RGBQUAD{1, 1, 1, 0};
    toolkit.InvertImage(&bitmap);
    EXPECT_EQ(bitmap.m_pPalette[0].rgbRed, 255);
    EXPECT_EQ(bitmap.m_pPalette[1].rgbRed, 0);
    // A one-bit image uses only entries 0 and 1, so entry 2 stays as it was.
    EXPECT_EQ(bitmap.m_pPalette[2].rgbRed, 1);

    CTiledImage deep;
    deep.Create(7, 4, 24, 4);
    FillPattern(deep);
    std::vector<BYTE> expected = AllPixels(deep);
    for (BYTE& v : expected) {
        v = static_cast<BYTE>(~v);
    }
    toolkit.InvertImage(&deep);
    EXPECT_EQ(AllPixels(deep), expected);
    // A null image is accepted and ignored; the test passes by returning from the call.
    toolkit.InvertImage(nullptr);
}

TEST_F(WholeImage, PatternBitmapThroughTheCodec) {
    // Stands in for the real codec while loader is in scope. The file name picks the outcome: a
    // thrown error, an 8-bit image or a one-bit image, so no files are needed.
    orv::ScopedImageFileLoader loader([](const std::filesystem::path& path, CTiledImage& image) {
        if (path.filename() == "bad.tif") {
            throw ErrorId(kErrFileBadData);
        }
        const int bits = path.filename() == "grey.tif" ? 8 : 1;
        image.Create(10, 2, bits, 4);
        const BYTE row[10] = {1, 0, 1, 1, 0, 0, 0, 0, 1, 1};
        // Only the second row is written, which lets the expected bytes show the row order.
        image.PutRow(row, 1);
        return LoadedImageFile{};
    });
    EXPECT_EQ(toolkit.LoadBitmapPattern("pattern.tif"), 1);
    EXPECT_EQ(toolkit.m_nPatternWidth, 10);
    EXPECT_EQ(toolkit.m_nPatternHeight, 2);
    // Each row of 10 pixels is padded to 2 bytes, highest bit first. The empty row gives 0, 0; the
    // second packs 10110000 into 0xB0 and 11 plus padding into 0xC0.
    EXPECT_EQ(toolkit.m_patternBitmap, (std::vector<BYTE>{0, 0, 0xB0, 0xC0}));

    // Only the one-bit file is taken as a pattern. The wrong depth and the loader's exception both
    // come back as 0, without the exception reaching the caller.
    EXPECT_EQ(toolkit.LoadBitmapPattern("grey.tif"), 0);
    EXPECT_EQ(toolkit.LoadBitmapPattern("bad.tif"), 0);
    EXPECT_EQ(toolkit.m_nPatternWidth, 10);  // the earlier pattern stays

    // Filled beforehand so that the check proves a failed read empties the caller's buffer.
    std::vector<BYTE> pixels{1, 2, 3};
    int w = 0, h = 0;
    EXPECT_EQ(toolkit.ReadBitmapFile("bad.tif", pixels, w, h), 0);
    EXPECT_TRUE(pixels.empty());
}

TEST_F(WholeImage, NumericServices) {
    struct Case {
        double value;
        int digits;
        double rounded;
        std::int64_t scaled;
    };
    // The value is rounded in place and the result is that value times 10 to the power of digits:
    // 2.345 at 2 digits gives 2.35 and 235. Halves go away from zero (-2.5 gives -3), and the case
    // with -3 digits rounds as with 0.
    const Case cases[] = {{2.345, 2, 2.35, 235}, {-2.345, 2, -2.35, -235}, {2.5, 0, 3, 3},
                          {-2.5, -3, -3, -3},    {1.04999, 1, 1.0, 10},    {0.0, 3, 0, 0}};
    for (const Case& c : cases) {
        double v = c.value;
        EXPECT_EQ(CImageToolkit::RoundDecimals(v, c.digits), c.scaled) << c.value;
        EXPECT_DOUBLE_EQ(v, c.rounded);
    }

    const POINT three[] = {{0, 0}, {100, 100}, {1, 1}};
    // The first and last points are never candidates: index 0 matches exactly, yet the answer is
    // 1.
    EXPECT_EQ(CImageToolkit::NearestInnerPoint(three, 3, 0, 0), 1);
    const POINT five[] = {{0, 0}, {9, 9}, {5, 5}, {5, 5}, {1, 1}};
    // Index 4 is an exact match but is the last point, so the choice falls between the equal
    // points 2 and 3.
    EXPECT_EQ(CImageToolkit::NearestInnerPoint(five, 5, 1, 1), 2);  // ties keep the lower
    // Two points have no inner one, which is reported as -1.
    EXPECT_EQ(CImageToolkit::NearestInnerPoint(five, 2, 1, 1), -1);
}

TEST_F(WholeImage, CorrectionPointsInTheProfile) {
    auto profile = std::make_shared<CProfile>();
    // The profile is shared by the application, so the old one is kept for the last line. The
    // checks in between are EXPECTs, which do not leave the test before it is restored.
    const auto previous = AppProfilePtr();
    SetAppProfile(profile);
    // The key is "Correct" followed by the point's input value. Only 128 is stored, so points 5
    // and 42 have to fall back to their own input as output.
    profile->WriteProfileInt("Screening", "Correct128", 140);
    CorrectionPoint points[] = {{5, 0}, {128, 0}, {42, 0}};
    toolkit.LoadCorrectionPoints(points);
    EXPECT_EQ(points[0].output, 5);
    EXPECT_EQ(points[1].output, 140);
    EXPECT_EQ(points[2].output, 42);
    points[0].output = 9;
    toolkit.SaveCorrectionPoints(points);
    EXPECT_EQ(profile->GetProfileInt("Screening", "Correct5", -1), 9);
    // Point 42 was never in the profile, so finding it now shows that saving writes unchanged
    // points too.
    EXPECT_EQ(profile->GetProfileInt("Screening", "Correct42", -1), 42);
    SetAppProfile(previous);
}

}  // namespace
