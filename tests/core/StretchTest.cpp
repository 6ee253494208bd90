/*
 * Checks the stretching of a rectangle from a tiled image into a plain bitmap in memory or into
 * another tiled image, and the step tables that pair output pixels with source pixels. In each
 * stretch call the destination rectangle comes before the source rectangle, followed by the edge
 * mode and the blend mode; 0 means success and -1 a refused request. Bitmaps are addressed by
 * memory row, so comparisons with a bottom-up bitmap turn the image rows over. One test runs
 * ImageMagick's convert program and needs it installed.
 */
#include <gtest/gtest.h>

#include "RasterOpsTestSupport.h"
#include "core/ops/Stretch.h"
#include "core/tiles/TiledImage.h"

namespace {

using orv::test::AllPixels;
using orv::test::FillPattern;
using orv::test::TempDir;

// A bitmap in memory with its header, rows bottom-up.
struct Bitmap {
    Bitmap(int width, int height, int bits, BYTE fill = 0) {
        header.biWidth = width;
        header.biHeight = height;
        header.biBitCount = static_cast<WORD>(bits);
        rowBytes = static_cast<std::size_t>(DibRowBytes(width, bits));
        data.assign(rowBytes * static_cast<std::size_t>(height < 0 ? -height : height), fill);
    }
    // Takes the row's place in memory, not in the picture. In a bottom-up bitmap of height h that
    // is filled from the top, image row y is Row(h - 1 - y); a negative height in the header means
    // that rows run from the top.
    BYTE* Row(int memoryRow) {
        return data.data() + rowBytes * static_cast<std::size_t>(memoryRow);
    }

    BITMAPINFOHEADER header;
    std::size_t rowBytes;
    std::vector<BYTE> data;
};

TEST(StepTables, UniformAndCarriedSteps) {
    struct Case {
        int from, to;
        StepTable::Kind kind;
        std::vector<int> entries;
        std::vector<int> sources;
    };
    // In an enlarging table each entry says how often its source pixel repeats: {2, 3, 2} gives 0
    // 0 1 1 1 2 2. In a reducing one the first output is source 0 and each later output moves on
    // by its own entry, so {2, 3, 2, 3} gives 0, 3, 5, 8; the first entry counts in the total but
    // moves nothing. Equal lengths and whole ratios carry no entries.
    const Case cases[] = {
        {5, 5, StepTable::kIdentity, {}, {0, 1, 2, 3, 4}},
        {3, 7, StepTable::kEnlarge, {2, 3, 2}, {0, 0, 1, 1, 1, 2, 2}},
        {10, 4, StepTable::kReduce, {2, 3, 2, 3}, {0, 3, 5, 8}},
        {8, 2, StepTable::kUniformReduce, {}, {0, 4}},
        {2, 6, StepTable::kUniformEnlarge, {}, {0, 0, 0, 1, 1, 1}},
        {4, 3, StepTable::kReduce, {1, 2, 1}, {0, 2, 3}},
    };
    for (const Case& c : cases) {
        const StepTable t = BuildStepTable(c.from, c.to);
        EXPECT_EQ(t.kind, c.kind) << c.from << "->" << c.to;
        EXPECT_EQ(t.entries, c.entries) << c.from << "->" << c.to;
        EXPECT_EQ(StepSourceIndices(t, c.from, c.to), c.sources) << c.from << "->" << c.to;
    }
    // Carried tables always add up to the larger length.
    for (int a = 1; a < 60; ++a) {
        for (int b = 1; b < 60; ++b) {
            const StepTable t = BuildStepTable(a, b);
            // Kinds without entries would sum to 0, so they are left out. For 10 to 4 the sum is 2
            // + 3 + 2 + 3 = 10.
            if (t.kind == StepTable::kEnlarge || t.kind == StepTable::kReduce) {
                int sum = 0;
                for (int e : t.entries) {
                    sum += e;
                }
                ASSERT_EQ(sum, std::max(a, b)) << a << "->" << b;
            }
        }
    }
}

struct BlendCase {
    int mode;
    int opacity;
    BYTE source;
    BYTE destination;
    BYTE expected;
};

class BlendModes : public ::testing::TestWithParam<BlendCase> {};

// One grey pixel laid over one grey pixel, from a 24-bit and from an 8-bit
// source (its palette holds the grey), into a 24-bit bitmap and a 24-bit image.
TEST_P(BlendModes, PerChannel) {
    const BlendCase c = GetParam();
    for (int sourceBits : {24, 8}) {
        CTiledImage source;
        source.Create(1, 1, sourceBits, 4);
        source.m_nOpacity = c.opacity;
        if (sourceBits == 24) {
            const BYTE px[3] = {c.source, c.source, c.source};
            source.PutRow(px, 0);
        } else {
            const BYTE index = 9;
            source.m_pPalette[9] = RGBQUAD{c.source, c.source, c.source, 0};
            source.PutRow(&index, 0);
        }
        Bitmap bitmap(1, 1, 24, c.destination);
        ASSERT_EQ(
            StretchToDC(source, bitmap.header, bitmap.data, 0, 0, 1, 1, 0, 0, 1, 1, 0, c.mode), 0);
        EXPECT_EQ(bitmap.data[0], c.expected) << sourceBits;
        EXPECT_EQ(bitmap.data[2], c.expected) << sourceBits;

        CTiledImage target;
        target.CreateFilled(1, 1, 24, RGB(c.destination, c.destination, c.destination));
        ASSERT_EQ(StretchToImage(source, target, 0, 0, 1, 1, 0, 0, 1, 1, 0, c.mode), 0);
        EXPECT_EQ(AllPixels(target)[1], c.expected) << sourceBits;
    }
}

// The expected values fit these sums. Mode 0 copies and ignores opacity. Mode 1 fades the source
// towards white: 0 at 50 percent gives 127.5, rounded to 128. Mode 2 subtracts the source's
// distance from white, scaled by opacity and stopping at 0: 180 - (255 - 55) / 2 = 80. Mode 3
// subtracts it unscaled: 100 - 55 = 45, and at opacity 40 it still reaches 0 where scaling would
// leave 2. Modes 4 and 7 mix both: 100 * 0.25 + 200 * 0.75 = 175.
INSTANTIATE_TEST_SUITE_P(
    Stretch, BlendModes,
    ::testing::Values(BlendCase{0, 30, 90, 200, 90}, BlendCase{1, 50, 0, 10, 128},
                      BlendCase{1, 50, 255, 10, 255}, BlendCase{2, 100, 0, 180, 0},
                      BlendCase{2, 100, 255, 180, 180}, BlendCase{2, 50, 55, 180, 80},
                      BlendCase{3, 100, 200, 100, 45}, BlendCase{3, 40, 10, 100, 0},
                      BlendCase{4, 100, 70, 200, 70}, BlendCase{4, 0, 70, 200, 200},
                      BlendCase{7, 25, 100, 200, 175}));

TEST(Stretch, ValidationDrawsNothing) {
    CTiledImage source;
    source.Create(10, 10, 24, 4);
    FillPattern(source);
    Bitmap bitmap(30, 30, 24, 0x5A);
    const std::vector<BYTE> untouched = bitmap.data;
    // Takes the source position first, whereas the stretch call wants the destination first. Both
    // heights are fixed at 10 and both tops at 0.
    const auto draw = [&](int sx, int sw, int dx, int dw, int edge, int blend) {
        return StretchToDC(source, bitmap.header, bitmap.data, dx, 0, dw, 10, sx, 0, sw, 10, edge,
                           blend);
    };
    EXPECT_EQ(draw(5, 10, 0, 10, 0, 0), -1);   // past the width without an edge mode
    EXPECT_EQ(draw(0, 10, 25, 10, 0, 0), -1);  // past the bitmap
    EXPECT_EQ(draw(0, 10, -1, 10, 0, 0), -1);
    EXPECT_EQ(draw(0, 0, 0, 10, 0, 0), -1);
    EXPECT_EQ(draw(0, 21, 0, 21, 13, 0), -1);  // mode 13 doubles the width, no more
    // Compared before the next call, which succeeds and does draw.
    EXPECT_EQ(bitmap.data, untouched);
    EXPECT_EQ(draw(0, 20, 0, 20, 13, 0), 0);

    // A top-down bitmap is refused at 24 bits; the 32-bit display bitmap further down is accepted
    // in that order.
    Bitmap topDown(10, -10, 24);
    EXPECT_EQ(StretchToDC(source, topDown.header, topDown.data, 0, 0, 10, 10, 0, 0, 10, 10, 0, 0),
              -1);
    Bitmap shortBits(10, 10, 24);
    // One byte less than the header calls for is enough for a refusal.
    shortBits.data.pop_back();
    EXPECT_EQ(
        StretchToDC(source, shortBits.header, shortBits.data, 0, 0, 10, 10, 0, 0, 10, 10, 0, 0),
        -1);

    CTiledImage indexed;
    indexed.Create(4, 4, 8, 4);
    Bitmap eight(4, 4, 8);
    // Into an 8-bit bitmap a plain copy works but blend mode 1 does not: the bytes are palette
    // indexes, not intensities that could be mixed.
    EXPECT_EQ(StretchToDC(indexed, eight.header, eight.data, 0, 0, 4, 4, 0, 0, 4, 4, 0, 1), -1);
    EXPECT_EQ(StretchToDC(indexed, eight.header, eight.data, 0, 0, 4, 4, 0, 0, 4, 4, 0, 0), 0);
    CTiledImage deepTarget;
    deepTarget.Create(4, 4, 8, 4);
    EXPECT_EQ(StretchToImage(source, deepTarget, 0, 0, 4, 4, 0, 0, 4, 4, 0, 0), -1);
}

TEST(Stretch, EdgeModeIsTheCallersAndTheSourceStaysUntouched) {
    CTiledImage source;
    source.Create(6, 4, 8, 4);
    FillPattern(source);
    // These values differ from the mode passed below, so a setting left behind in the source by
    // the stretch would show.
    source.m_nEdgeMode = 5;
    source.m_bEdgeEnable = 0;
    Bitmap bitmap(18, 4, 8);
    // Mode 1 repeats endlessly: three copies side by side.
    ASSERT_EQ(StretchToDC(source, bitmap.header, bitmap.data, 0, 0, 18, 4, 0, 0, 18, 4, 1, 0), 0);
    EXPECT_EQ(source.m_nEdgeMode, 5);
    EXPECT_EQ(source.m_bEdgeEnable, 0);
    std::vector<BYTE> row(6);
    for (int y = 0; y < 4; ++y) {
        source.GetRow(row.data(), y);
        const BYTE* memory = bitmap.Row(3 - y);
        for (int x = 0; x < 18; ++x) {
            // Column 13 of the result, for example, must equal source column 1, as the second
            // pixel of the third copy.
            ASSERT_EQ(memory[x], row[static_cast<std::size_t>(x % 6)]) << x << "," << y;
        }
    }
    // Mode 13 doubles the width with a mirrored copy (the image's own mapping).
    CTiledImage mapped;
    mapped.Create(6, 4, 8, 4);
    // The reference image holds the same pixels but carries mode 13 itself, so its own wrapped
    // read supplies the 12 expected columns.
    ASSERT_TRUE(mapped.CopyRowsFrom(source, false));
    mapped.m_nEdgeMode = 13;
    mapped.m_bEdgeEnable = 1;
    std::vector<BYTE> expected(12);
    Bitmap doubled(12, 4, 8);
    ASSERT_EQ(StretchToDC(source, doubled.header, doubled.data, 0, 0, 12, 4, 0, 0, 12, 4, 13, 0),
              0);
    for (int y = 0; y < 4; ++y) {
        mapped.GetSegmentWrapped(0, y, 12, expected.data());
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), doubled.Row(3 - y))) << y;
    }
}

TEST(Stretch, RowsRunBottomUpAndBitsPackFromTheStartBit) {
    CTiledImage source;
    source.Create(100, 100, 8, 4);
    FillPattern(source);
    Bitmap bitmap(100, 100, 8);
    ASSERT_EQ(StretchToDC(source, bitmap.header, bitmap.data, 0, 0, 100, 100, 0, 0, 100, 100, 0, 0),
              0);
    std::vector<BYTE> top(100);
    source.GetRow(top.data(), 0);
    EXPECT_TRUE(std::equal(top.begin(), top.end(), bitmap.Row(99)));

    CTiledImage bits;
    bits.Create(5, 2, 1, 4);
    const BYTE ones[5] = {1, 0, 1, 1, 1};
    bits.PutRow(ones, 0);
    Bitmap packed(16, 2, 1, 0x00);
    ASSERT_EQ(StretchToDC(bits, packed.header, packed.data, 6, 0, 5, 2, 0, 0, 5, 2, 0, 0), 0);
    // Image row 0 -> memory row 1: bits 6..10 are 1 0 1 1 1.
    EXPECT_EQ(packed.Row(1)[0], 0x02);
    EXPECT_EQ(packed.Row(1)[1], 0xE0);
    EXPECT_EQ(packed.Row(0)[0], 0x00);
}

TEST(Stretch, IndexedSourceIntoImageWithPaletteBlend) {
    CTiledImage source;
    source.Create(2, 1, 1, 4);
    const BYTE px[2] = {0, 1};
    source.PutRow(px, 0);
    source.m_pPalette[0] = RGBQUAD{0, 0, 0, 0};
    source.m_pPalette[1] = RGBQUAD{255, 255, 255, 0};
    CTiledImage target;
    // Pixel bytes run blue, green, red, so this colour reads back as 150, 100, 50.
    target.CreateFilled(4, 1, 24, RGB(50, 100, 150));
    ASSERT_EQ(StretchToImage(source, target, 0, 0, 4, 1, 0, 0, 2, 1, 0, 2), 0);
    // Mode 2 at opacity 100: black clears, white leaves the destination.
    EXPECT_EQ(AllPixels(target), (std::vector<BYTE>{0, 0, 0, 0, 0, 0, 150, 100, 50, 150, 100, 50}));
}

// A threefold enlargement of an 8-bit image into a 24-bit bitmap is what
// ImageMagick's sampling gives for the palette-expanded picture.
TEST(Stretch, EnlargementMatchesImageMagickSampling) {
    TempDir dir;
    CTiledImage source;
    source.Create(41, 27, 8, 4);
    FillPattern(source, 5);
    for (int i = 0; i < 256; ++i) {
        source.m_pPalette[i] = RGBQUAD{orv::test::Pattern(i, 0, 0), orv::test::Pattern(i, 0, 1),
                                       orv::test::Pattern(i, 0, 2), 0};
    }
    Bitmap bitmap(123, 81, 24);
    ASSERT_EQ(StretchToDC(source, bitmap.header, bitmap.data, 0, 0, 123, 81, 0, 0, 41, 27, 0, 0),
              0);

    std::vector<BYTE> expanded;
    for (BYTE index : AllPixels(source)) {
        const RGBQUAD q = source.m_pPalette[index];
        // PNM wants red first, while a palette entry is stored blue first; the bitmap's pixels are
        // swapped the same way below.
        expanded.insert(expanded.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue});
    }
    orv::test::WritePnm(dir / "in.ppm", 41, 27, 3, expanded);
    std::vector<BYTE> ours;
    for (int row = 80; row >= 0; --row) {  // flipped to top-down
        const BYTE* p = bitmap.Row(row);
        for (int x = 0; x < 123; ++x) {
            ours.insert(ours.end(), {p[3 * x + 2], p[3 * x + 1], p[3 * x]});
        }
    }
    orv::test::WritePnm(dir / "ours.ppm", 123, 81, 3, ours);
    // Sampling picks existing pixels without averaging, so an exact match can be demanded. If the
    // command fails, the test fails too; it is not skipped.
    ASSERT_EQ(orv::test::Run("convert '" + (dir / "in.ppm").string() + "' -sample 300% '" +
                             (dir / "ref.ppm").string() + "'"),
              0);
    EXPECT_EQ(orv::test::AbsoluteErrorCount(dir / "ours.ppm", dir / "ref.ppm", dir), 0);
}

}  // namespace

namespace {

// The display's 32-bit bitmap, rows top-down, gets the pixels the 24-bit
// bitmap gets, whether the stretch enlarges, reduces or copies.
TEST(Stretch, DisplayBitmapTopDownHoldsTheSamePixelsAsTheDibStretch) {
    CTiledImage colour;
    colour.Create(37, 23, 24, 4);
    FillPattern(colour, 3);
    CTiledImage indexed;
    indexed.Create(31, 19, 8, 4);
    FillPattern(indexed, 5);
    for (int i = 0; i < 256; ++i) {
        indexed.m_pPalette[i] =
            RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 7), 0};
    }
    struct Size {
        int w, h;
    };
    for (const CTiledImage* source : {&colour, &indexed}) {
        // The first size copies, 90 by 61 enlarges and 13 by 7 reduces, the last two by ratios
        // that are not whole numbers for either source.
        for (const Size d :
             {Size{source->m_nWidth, source->m_nHeight}, Size{90, 61}, Size{13, 7}}) {
            SCOPED_TRACE(testing::Message() << source->m_nBits << " bits to " << d.w << "x" << d.h);
            // Four columns and three rows more than the picture leave a margin of 0x11 around the
            // destination at (2, 1).
            Bitmap dib(d.w + 4, d.h + 3, 24, 0x11);
            ASSERT_EQ(StretchToDC(*source, dib.header, dib.data, 2, 1, d.w, d.h, 0, 0,
                                  source->m_nWidth, source->m_nHeight, 0, 0),
                      0);
            Bitmap display(d.w + 4, -(d.h + 3), 32, 0x11);
            ASSERT_EQ(StretchToDC(*source, display.header, display.data, 2, 1, d.w, d.h, 0, 0,
                                  source->m_nWidth, source->m_nHeight, 0, 0),
                      0);
            const int height = d.h + 3;
            for (int y = 0; y < d.h; ++y) {
                // Destination row y: bottom-up memory row 1 + (h - 1 - y), top-down 1 + y.
                const BYTE* bgr = dib.Row(d.h - y) + 3 * 2;
                // The vertical offset counts memory rows from the start of either buffer, so the
                // picture fills rows 1 to h in both, in opposite order. At h = 7 its top row is
                // memory row 7 in the bottom-up bitmap and row 1 here.
                const BYTE* bgrx = display.Row(1 + y) + 4 * 2;
                for (int x = 0; x < d.w; ++x) {
                    ASSERT_EQ(bgrx[4 * x], bgr[3 * x]) << x << "," << y;
                    ASSERT_EQ(bgrx[4 * x + 1], bgr[3 * x + 1]) << x << "," << y;
                    ASSERT_EQ(bgrx[4 * x + 2], bgr[3 * x + 2]) << x << "," << y;
                    // The fourth byte started as 0x11, so 0xFF shows that the stretch sets it.
                    ASSERT_EQ(bgrx[4 * x + 3], 0xFF) << x << "," << y;
                }
            }
            // Around the destination nothing was written.
            EXPECT_EQ(display.Row(0)[0], 0x11);
            EXPECT_EQ(display.Row(height - 1)[4 * (d.w + 3)], 0x11);
        }
    }
    // The display takes copies only.
    Bitmap display(10, -10, 32);
    // Blend mode 2, accepted for 24-bit targets above, is refused for this one.
    EXPECT_EQ(StretchToDC(colour, display.header, display.data, 0, 0, 10, 10, 0, 0, 10, 10, 0, 2),
              -1);
}

}  // namespace
