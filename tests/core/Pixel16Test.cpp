/*
 * Checks the conversion of 8-bit colours to 16-bit pixels and back, and the blending done on those
 * pixels, where 32768 stands for full intensity. Fixed values pin the lookup tables first; round
 * trips, hand-computed blends and a comparison of two equivalent call paths then cover the row
 * functions. The last test compares the conversion with Little CMS as an independent reference.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <memory>
#include <random>
#include <vector>

#include "core/ops/Pixel16.h"

namespace {

// Builds a pixel with no flags set. The casts drop high bits without warning, so components must
// lie in 0 to 65535.
Pixel16 Px(int x, int y, int z) {
    return Pixel16{0, static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                   static_cast<std::uint16_t>(z)};
}

TEST(Pixel16Test, BuiltInTablesHoldTheirAnchorValues) {
    const Input16Tables& in = BuiltinInput16Tables();
    EXPECT_EQ(in[10], 99);
    EXPECT_EQ(in[128], 7073);
    EXPECT_EQ(in[200], 18926);
    EXPECT_EQ(in[255], 32768);
    const Output16Tables& out = BuiltinOutput16Tables();
    for (int i = 0; i <= 25; ++i)
        EXPECT_EQ(out.curves[0][i], i);
    EXPECT_EQ(out.curves[1][512], 99);
    EXPECT_EQ(out.curves[2][2048], 186);
    // Index 4096 is itself valid and gives the top value 255, so a curve has an entry past 4095.
    EXPECT_EQ(out.curves[0][4096], 255);
    const auto& w = BuiltinMaskWeights16();
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[3], 24);
    EXPECT_NEAR(w[64], 2969, 1);  // the table is exact to one unit
    EXPECT_NEAR(w[128], 9898, 1);
    EXPECT_EQ(w[255], 32768);
}

TEST(Pixel16Test, WhiteAndBlackRoundTrip) {
    // Bytes are in blue, green, red order: one white pixel, then one black.
    const BYTE bgr[6] = {255, 255, 255, 0, 0, 0};
    Pixel16 p[2];
    ConvertRgbRowTo16(bgr, p, 2);
    EXPECT_NEAR(p[0].x, 32768, 1);
    EXPECT_NEAR(p[0].y, 32768, 1);
    EXPECT_NEAR(p[0].z, 32768, 1);
    EXPECT_EQ(p[1].x + p[1].y + p[1].z, 0);
    BYTE back[6] = {};
    ConvertRow16ToRgb24(p, back, 2);
    EXPECT_EQ(std::vector<BYTE>(back, back + 6), (std::vector<BYTE>{255, 255, 255, 0, 0, 0}));
    std::uint32_t packed[2] = {};
    ConvertRow16ToRgb8(p, packed, 2);
    // The packed form keeps its components in the upper three bytes and leaves the low byte 0.
    EXPECT_EQ(packed[0], 0xFFFFFF00u);
    EXPECT_EQ(packed[1], 0u);
    Pixel16 again[2];
    ConvertPackedRowTo16(packed, again, 2);
    EXPECT_EQ(again[0].y, p[0].y);
    EXPECT_EQ(again[1].y, 0);
}

TEST(Pixel16Test, MultiplyBlendVectors) {
    struct Case {
        Pixel16 src, dst;
        int opacity;
        Pixel16 expected;
    };
    const Pixel16 white = Px(32768, 32768, 32768);
    const Pixel16 black = Px(0, 0, 0);
    const Pixel16 grey = Px(12000, 20000, 30000);
    // The opacity moves the result from the product src * dst / 32768 at 0 to the plain source at
    // 32768. White over black at 16384 has product 0 and ends half way, at 16384. Components above
    // 32768 count as full in the product, so source 33000 leaves 34000 as it was.
    const std::vector<Case> cases = {
        {white, grey, 0, grey},                          // white leaves it unchanged
        {black, grey, 0, black},                         // black gives black
        {white, black, 16384, Px(16384, 16384, 16384)},  // multiply 0, then half way
        {black, white, 16384, black},
        {black, white, 32768, black},
        {Px(33000, 100, 0), Px(34000, 32768, 5), 0, Px(34000, 100, 0)},
        {grey, black, 32768, grey},  // full opacity takes the source
    };
    for (const Case& c : cases) {
        Pixel16 d = c.dst;
        MultiplyBlendRow16(&c.src, &d, 1, c.opacity);
        EXPECT_EQ(d.x, c.expected.x);
        EXPECT_EQ(d.y, c.expected.y);
        EXPECT_EQ(d.z, c.expected.z);
    }
}

TEST(Pixel16Test, BlendRowsLongerThanAChunkMatchConvertThenMultiply) {
    std::mt19937 rng(3);
    // The row is long and random so that an offset error partway along changes some pixel. The
    // direct blend must equal converting first and multiplying afterwards.
    const int n = 1000;
    std::vector<BYTE> bgr(static_cast<std::size_t>(n) * 3);
    for (BYTE& b : bgr)
        b = static_cast<BYTE>(rng());
    std::vector<Pixel16> a(n, Px(30000, 25000, 20000));
    std::vector<Pixel16> b = a;
    BlendRgbRow16(bgr.data(), a.data(), n, 10000);
    std::vector<Pixel16> src(n);
    ConvertRgbRowTo16(bgr.data(), src.data(), n);
    MultiplyBlendRow16(src.data(), b.data(), n, 10000);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(a[i].x, b[i].x);
        ASSERT_EQ(a[i].z, b[i].z);
    }
}

TEST(Pixel16Test, IndexedBlendSkipsTransparentEntries) {
    std::vector<BYTE> palette(256 * 4, 0);
    // A palette entry takes four bytes, blue first, so the red of entry 1 is at byte 6.
    palette[4 * 1 + 2] = 255;  // entry 1 red
    std::vector<Pixel16> wp(256);
    ConvertPaletteTo16(palette.data(), wp.data(), 256);
    EXPECT_EQ(wp[255].flags, kPixel16Transparent);
    const BYTE idx[3] = {1, 255, 0};
    std::vector<Pixel16> row(3, Px(32768, 32768, 32768));
    BlendIndexedRow16(idx, row.data(), 3, wp.data(), 0);
    EXPECT_EQ(row[0].x, wp[1].x);  // white times red
    EXPECT_EQ(row[1].x, 32768);    // transparent: untouched
    EXPECT_EQ(row[2].y, 0);        // black entry
    Pixel16 two[2];
    ConvertPaletteTo16(palette.data(), two, 2);
    // Which entry is transparent depends on the palette size: the last one, 255, of 256 entries,
    // but entry 0 of two.
    EXPECT_EQ(two[0].flags, kPixel16Transparent);
}

TEST(Pixel16Test, MaskPainting) {
    const Pixel16 colour = Px(1000, 2000, 3000);
    const BYTE mask[2] = {255, 0};
    std::vector<Pixel16> row(2, Px(30000, 30000, 30000));
    // A mask byte of 255 protects and 0 paints. The final argument is the opacity: 32768 replaces
    // the pixel, while 0, used further down, multiplies the colour onto it.
    PaintColourMask16(mask, row.data(), 2, colour, 32768);
    EXPECT_EQ(row[0].x, 30000);  // fully protected
    EXPECT_EQ(row[1].x, 1000);   // painted
    EXPECT_EQ(row[1].z, 3000);
    std::vector<Pixel16> row2(2, Px(32768, 32768, 32768));
    PaintColourMask16Shift(mask, row2.data(), 2, colour, 0x8001, BuiltinMaskWeights16());
    EXPECT_EQ(row2[1].y, 2000);  // bit 15 counts as full
    std::vector<Pixel16> row3(1, Px(32768, 32768, 32768));
    PaintColourMask16(mask + 1, row3.data(), 1, colour, 0);
    EXPECT_EQ(row3[0].y, 2000);  // multiplied onto white
}

// Profile and transform handles are both plain void pointers but need different release calls,
// hence two deleter types.
struct CmsDeleter {
    void operator()(void* p) const {
        if (p != nullptr)
            cmsCloseProfile(p);
    }
};
struct CmsTransformDeleter {
    void operator()(void* t) const {
        if (t != nullptr)
            cmsDeleteTransform(t);
    }
};

TEST(Pixel16Test, ConversionAgreesWithColourManagementWithinOnePercent) {
    std::unique_ptr<void, CmsDeleter> srgb(cmsCreate_sRGBProfile());
    std::unique_ptr<void, CmsDeleter> xyz(cmsCreateXYZProfile());
    // Declared after the profiles, so it is deleted before they are closed.
    std::unique_ptr<void, CmsTransformDeleter> t(cmsCreateTransform(
        srgb.get(), TYPE_BGR_8, xyz.get(), TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, 0));
    ASSERT_NE(t.get(), nullptr);
    std::vector<BYTE> bgr;
    // Steps of 51 give the six levels 0, 51, ..., 255 per channel, 216 colours in total, including
    // black and white.
    for (int b = 0; b < 256; b += 51)
        for (int g = 0; g < 256; g += 51)
            for (int r = 0; r < 256; r += 51) {
                bgr.insert(bgr.end(),
                           {static_cast<BYTE>(b), static_cast<BYTE>(g), static_cast<BYTE>(r)});
            }
    const int n = static_cast<int>(bgr.size() / 3);
    std::vector<cmsCIEXYZ> ref(static_cast<std::size_t>(n));
    cmsDoTransform(t.get(), bgr.data(), ref.data(), static_cast<cmsUInt32Number>(n));
    std::vector<Pixel16> ours(static_cast<std::size_t>(n));
    ConvertRgbRowTo16(bgr.data(), ours.data(), n);
    for (int i = 0; i < n; ++i) {
        // The reference is relative to the D50 white point, whose X is 0.9642 and Z 0.8249.
        // Dividing by these makes white 1.0 in each component, which matches 32768 on our side. Y
        // is already 1.0 for white.
        EXPECT_NEAR(ours[i].x / 32768.0, ref[i].X / 0.9642, 0.01) << i;
        EXPECT_NEAR(ours[i].y / 32768.0, ref[i].Y, 0.01) << i;
        EXPECT_NEAR(ours[i].z / 32768.0, ref[i].Z / 0.8249, 0.01) << i;
    }
}

}  // namespace
