#include "color/ColorCode.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Bgr = std::array<int, 3>;

Bgr Convert(const char* code) {
    std::uint8_t out[3] = {1, 2, 3};
    EXPECT_EQ(ColorCodeToRgb(code, out), 0) << code;
    return {out[0], out[1], out[2]};
}

TEST(ColorCodeTest, ValidCodesGiveTheirIndexAndColour) {
    struct Case {
        const char* code;
        int index;
        Bgr bgr;
    } cases[] = {
        {"Y111", 5611, {235, 235, 255}},   // page 1, lightest and palest step
        {"Y1199", 10699, {0, 71, 36}},     // darkest, fully saturated
        {"y1199", 10699, {0, 71, 36}},     // the family letter ignores case
        {"Y1199.1", 10699, {0, 71, 36}},   // digit 1 adds no degree (1 / 2 = 0)
        {"Y1199.9", 11099, {0, 71, 31}},   // digit 9 adds 4 degrees: hue 94
        {"Y1199.19", 11099, {0, 71, 31}},  // only the last digit counts
        {"Y 1199", 10699, {0, 71, 36}},    // leading blanks are read past
        {"Z100", 31501, {255, 255, 255}},  // white
        {"Z901", 31519, {0, 0, 0}},        // black
        {"Z900", 31509, {151, 151, 151}}, {"Z101", 31511, {138, 138, 138}},
        {"Z102", 31521, {238, 238, 245}},  // tint: hue 0, value 245, saturation 8
        {"z725", 31757, {62, 55, 80}},     // tint at hue 345, deep
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseColorCode(c.code), c.index) << c.code;
        EXPECT_EQ(Convert(c.code), c.bgr) << c.code;
    }
}

TEST(ColorCodeTest, InvalidCodesReturnMinusOneAndWriteNothing) {
    for (const char* code : {"Y1021",  // tens step above the units step
                             "Y110",   // n mod 100 must exceed 10
                             "Y4100", "Y4199", "Y99", "Y", "Y111.-9", "Z126", "Z1000", "Z99",
                             "X111", "", "111", "Zebra"}) {
        std::uint8_t out[3] = {7, 7, 7};
        EXPECT_EQ(ParseColorCode(code), -1) << code;
        EXPECT_EQ(ColorCodeToRgb(code, out), -1) << code;
        EXPECT_EQ(out[0] + out[1] + out[2], 21) << code;
    }
}

TEST(ColorCodeTest, HsvSectorsFollowTheHue) {
    struct Case {
        int hue;
        Bgr bgr;
    } cases[] = {
        {0, {0, 0, 255}},     {60, {0, 255, 255}},  {120, {0, 255, 0}},
        {180, {255, 255, 0}}, {240, {255, 0, 0}},   {300, {255, 0, 255}},
        {-60, {255, 0, 255}}, {420, {0, 255, 255}}, {30, {0, 127, 255}},
    };
    for (const Case& c : cases) {
        std::uint8_t out[3];
        HsvToPixel(255 + 256 * 255, c.hue, out);
        EXPECT_EQ((Bgr{out[0], out[1], out[2]}), c.bgr) << c.hue;
    }
    std::uint8_t grey[3];
    HsvToPixel(90 + 256 * 255, 0x7FFF, grey);
    EXPECT_EQ((Bgr{grey[0], grey[1], grey[2]}), (Bgr{90, 90, 90}));
}

}  // namespace
