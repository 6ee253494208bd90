// The Density Adjust dialog's read-outs: the cursor over the curve area, the
// display table of a curve and the read-out of one input level.
#include "printers/DensityReadout.h"

#include <gtest/gtest.h>

#include "printers/DensityCurves.h"

namespace {

TEST(DensityReadout, TheCursorReadsInStepsAndPercent) {
    const struct {
        int px, py, w, h;
        DensityReadout r;
    } cases[] = {
        {0, 256, 256, 256, {0, 0, 0, 0}},
        {256, 0, 256, 256, {255, 255, 100, 100}},
        {128, 128, 256, 256, {128, 128, 50, 50}},  // 127.5 rounds up
        {1, 255, 200, 200, {1, -70, 1, 0}},        // outside: the percent is limited, the step not
        {3, 199, 200, 200, {4, 1, 2, 1}},          // 1.5 % rounds away from zero
        {-10, 300, 200, 200, {-13, -127, 0, 0}},   // -127.5 rounds upwards
        {5, 5, 0, 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const DensityReadout r = CursorReadout(c.px, c.py, c.w, c.h);
        EXPECT_EQ(r.input, c.r.input) << c.px << "," << c.py;
        EXPECT_EQ(r.output, c.r.output) << c.px << "," << c.py;
        EXPECT_EQ(r.inputPercent, c.r.inputPercent) << c.px << "," << c.py;
        EXPECT_EQ(r.outputPercent, c.r.outputPercent) << c.px << "," << c.py;
    }
}

TEST(DensityReadout, TheIdentityCurveDisplaysEveryLevelAsItself) {
    CDensityCurves curves;
    const auto table = DisplayTable(curves);
    for (int level = 0; level < 256; ++level) {
        EXPECT_NEAR(table[static_cast<std::size_t>(level)], level, 1) << level;
    }
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[255], 255);
}

TEST(DensityReadout, ALevelReadsThroughTheCurveAndPlacesItsMarker) {
    CDensityCurves curves;
    const POINT raised[] = {{0, 100}, {50, 20}, {100, 0}};  // output 80 % at input 50 %
    curves.SetPoints(raised, 3);
    const auto table = DisplayTable(curves);
    const LevelReadout mid = ReadLevel(128, table, 256, 256);
    EXPECT_EQ(mid.values.input, 128);
    EXPECT_NEAR(mid.values.output, 204, 2);
    EXPECT_EQ(mid.values.inputPercent, 50);
    EXPECT_NEAR(mid.values.outputPercent, 80, 1);
    EXPECT_EQ(mid.markerX, 129);  // 128.5 pixels, rounded to the nearest
    EXPECT_EQ(mid.markerY, static_cast<int>(std::lround((255 - mid.values.output) * 256.0 / 255)));
    // Levels outside 0..255 are limited.
    EXPECT_EQ(ReadLevel(300, table, 256, 256).values.input, 255);
    EXPECT_EQ(ReadLevel(-4, table, 256, 256).markerX, 0);
    EXPECT_EQ(ReadLevel(-4, table, 256, 256).markerY, 256);
}

TEST(DensityReadout, ACurveWithoutPointsDisplaysTheIdentity) {
    CDensityCurves curves;
    curves.SetPoints(nullptr, 0);
    const auto table = DisplayTable(curves);
    EXPECT_EQ(table[100], 100);
}

}  // namespace
