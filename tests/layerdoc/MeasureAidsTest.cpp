/*
 * Checks the geometry of the measuring aids (rulers, grid and hair cross) as plain lists of lines
 * and labels, without a window. Most cases start from a scale that tells how many units one client
 * pixel spans and which unit position lies at the client's corner. The layout functions turn that
 * scale, the client size and, for the grid, the repainted area into client coordinates. Expected
 * values are therefore worked out by hand from the scale: a step in units divided by units per
 * pixel gives its pixels.
 */
#include "layerdoc/MeasureAids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using orv::ClientLine;
using orv::ClientRect;
using orv::MeasureUnit;
using orv::UnitScale;

// A view whose client pixel spans `mmPerPixel` millimetres of a 254-dpi layer
// (10 pixels per millimetre), with the client's corner at image (x0, y0).
UnitScale MillimetreScale(double mmPerPixel, double x0 = 0, double y0 = 0) {
    // At 254 dpi a millimetre is 10 image pixels, so 0.05 mm per client pixel makes 0.5 image
    // pixels, and 1000 client pixels reach 500 image pixels past x0.
    const double imagePixelsPerClient = mmPerPixel * 10;
    // The result is dereferenced unchecked, which holds because the client span is fixed at 0 to
    // 1000 and so isn't empty.
    return *orv::ComputeUnitScale(x0, y0, x0 + imagePixelsPerClient * 1000, 0, 1000, 254,
                                  MeasureUnit::Millimetres);
}

struct StepCase {
    double mmPerPixel;
    double majorStep;
    int majorPixels;
    int subdivisions;
};

class RulerStepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(RulerStepTest, LabelsStandAtLeast64PixelsApart) {
    const StepCase& c = GetParam();
    const orv::RulerDrawing d = orv::LayoutRulers(MillimetreScale(c.mmPerPixel), 800, 600, 16);
    EXPECT_DOUBLE_EQ(d.majorStep, c.majorStep);
    EXPECT_EQ(d.majorPixels, c.majorPixels);
    EXPECT_EQ(d.subdivisions, c.subdivisions);
}

// The step is the first in the 1, 2, 5, 10 series above the units that 64 pixels span. At 0.15 mm
// per pixel they span 9.6 mm, so the step is 10 mm, and 10 / 0.15 = 66.7 is cut to 66 pixels. At
// 0.45 they span 28.8 mm, which skips 20 and takes 50.
INSTANTIATE_TEST_SUITE_P(Steps, RulerStepTest,
                         ::testing::Values(StepCase{0.05, 5, 100, 10}, StepCase{0.15, 10, 66, 10},
                                           StepCase{0.3, 20, 66, 10}, StepCase{1.0, 100, 100, 10},
                                           StepCase{0.45, 50, 111, 10}));

TEST(RulerStepTest, TheSeriesIsClampedAtBothEnds) {
    EXPECT_EQ(orv::RulerMajorStep(0.2), 1);
    EXPECT_EQ(orv::RulerMajorStep(5), 10);  // strictly greater than the span
    EXPECT_EQ(orv::RulerMajorStep(2000000), 5000000);
    EXPECT_EQ(orv::RulerMajorStep(9e9), 5000000);
}

TEST(RulerLayoutTest, FewMajorPixelsGiveFewerSubdivisions) {
    // Below the top of the step series a major step spans over 64 pixels;
    // only the clamped top step can be narrower.
    struct Case {
        double u;
        int majorPixels;
        int subdivisions;
    };
    // At 1.6 units per pixel, 64 pixels span 102.4 units, so the step is 200 and 200 / 1.6 = 125
    // pixels. The other rows hit the top step of 5000000: 150000 per pixel leaves 33 pixels and 5
    // subdivisions, while 10000000 leaves half a pixel, cut to 0, and then nothing is drawn.
    for (const Case& c : {Case{1.6, 125, 10}, Case{100000, 50, 10}, Case{150000, 33, 5},
                          Case{1000000, 5, 2}, Case{10000000, 0, 0}}) {
        const UnitScale s{c.u, c.u, 0, 0};
        const orv::RulerDrawing d = orv::LayoutRulers(s, 100, 100, 16);
        EXPECT_EQ(d.majorPixels, c.majorPixels) << c.u;
        EXPECT_EQ(d.subdivisions, c.subdivisions) << c.u;
        EXPECT_EQ(d.lines.empty(), c.majorPixels == 0) << c.u;
    }
}

TEST(RulerLayoutTest, TicksBeforeTheOriginCountAwayFromIt) {
    // The image's origin lies 30 client pixels into the view at 0.05 mm/px.
    const UnitScale s = MillimetreScale(0.05, -15, -15);
    // The corner at image pixel -15 is -1.5 mm, and 1.5 / 0.05 puts the origin at client x 30.
    ASSERT_DOUBLE_EQ(s.X, -1.5);
    const orv::RulerDrawing d = orv::LayoutRulers(s, 300, 300, 16);
    std::vector<std::string> top;
    for (const orv::RulerLabel& l : d.labels) {
        if (!l.vertical)
            top.push_back(l.text);
    }
    ASSERT_GE(top.size(), 3u);
    // Labels drop the sign. This tick is 100 pixels before the origin, at client x -70, yet its
    // label is still listed.
    EXPECT_EQ(top[0], "5");  // -5 mm, left of the origin
    EXPECT_EQ(top[1], "0");
    EXPECT_EQ(top[2], "5");
    // The zero tick sits where the origin is.
    const auto zero = std::find_if(d.labels.begin(), d.labels.end(), [](const orv::RulerLabel& l) {
        return !l.vertical && l.text == "0";
    });
    // A label starts one pixel to the right of its tick.
    EXPECT_EQ(zero->x, 30 + 1);
}

TEST(RulerLayoutTest, TicksRunFromTheBandsInnerEdge) {
    const orv::RulerDrawing d = orv::LayoutRulers(MillimetreScale(0.05), 200, 100, 16);
    ASSERT_FALSE(d.lines.empty());
    // The band is 16 pixels deep, so its inner edge is row 15 and ticks grow from there towards 0.
    // Majors reach 0, the halfway tick 5 and the other minors 10. The order matters to these index
    // checks: base line, major, then its minors, the first of which lies on the major itself.
    EXPECT_EQ(d.lines[0], (ClientLine{0, 15, 200, 15}));
    EXPECT_EQ(d.lines[1], (ClientLine{0, 15, 0, 0}));     // major at x 0
    EXPECT_EQ(d.lines[2], (ClientLine{0, 15, 0, 10}));    // first minor
    EXPECT_EQ(d.lines[3], (ClientLine{10, 15, 10, 10}));  // 0.5 mm = 10 px
    const ClientLine half{50, 15, 50, 5};
    EXPECT_NE(std::find(d.lines.begin(), d.lines.end(), half), d.lines.end());
    const bool leftMajor =
        std::find(d.lines.begin(), d.lines.end(), ClientLine{15, 100, 0, 100}) != d.lines.end();
    EXPECT_TRUE(leftMajor);
}

TEST(RulerLayoutTest, NothingWhenTheImageSpansNoClientPixel) {
    // Client x 5 to 5 is an empty span, and units per pixel would need a division by its width.
    EXPECT_FALSE(orv::ComputeUnitScale(0, 0, 100, 5, 5, 300, MeasureUnit::Inches));
}

TEST(RulerLayoutTest, ALayerWithoutResolutionIsMeasuredAt300Dpi) {
    const auto s = orv::ComputeUnitScale(300, 0, 600, 0, 300, 0, MeasureUnit::Inches);
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->u, 1.0 / 300);
    EXPECT_DOUBLE_EQ(s->X, 1.0);
}

TEST(RulerLayoutTest, OtherUnitsCountImagePixels) {
    EXPECT_EQ(orv::MeasureUnitFromWord(0x12), MeasureUnit::Centimetres);
    EXPECT_EQ(orv::MeasureUnitFromWord(7), MeasureUnit::Pixels);
    // 100 image pixels over 50 client pixels make 2 per pixel; the 300 dpi has no part in it.
    const auto s = orv::ComputeUnitScale(10, 20, 110, 0, 50, 300, MeasureUnit::Pixels);
    EXPECT_DOUBLE_EQ(s->u, 2.0);
    EXPECT_DOUBLE_EQ(s->X, 10.0);
    EXPECT_DOUBLE_EQ(s->Y, 20.0);
}

TEST(RulerLayoutTest, RepaintsAwayFromTheBandsSkipTheRulers) {
    EXPECT_TRUE(orv::RulersMeetArea({0, 0, 0, 0}, 100, 100, 16));  // empty: whole client
    EXPECT_TRUE(orv::RulersMeetArea({50, 10, 60, 30}, 100, 100, 16));
    EXPECT_TRUE(orv::RulersMeetArea({10, 50, 30, 60}, 100, 100, 16));
    // The bands cover 0 to 15, so an area starting at 16 in both directions misses them.
    EXPECT_FALSE(orv::RulersMeetArea({16, 16, 100, 100}, 100, 100, 16));
}

TEST(RulerMarksTest, MarksFollowThePointerOnlyWithoutTheGrid) {
    EXPECT_EQ(orv::RulerPointerMarks(40, 70, 16, false),
              (std::vector<ClientLine>{{40, 0, 40, 15}, {0, 70, 15, 70}}));
    EXPECT_TRUE(orv::RulerPointerMarks(40, 70, 16, true).empty());
}

TEST(GridLayoutTest, ASpacingTooFineIsDoubledToEightPixels) {
    // One millimetre per client pixel, 1 mm spacing: every 8 mm.
    const orv::GridDrawing g = orv::LayoutGrid(MillimetreScale(1.0), 1.0, 100, 50, {0, 0, 0, 0});
    EXPECT_DOUBLE_EQ(g.stepPixels, 8.0);
    EXPECT_DOUBLE_EQ(g.stepUnits, 8.0);
    std::set<int> xs;
    for (const ClientLine& l : g.lines) {
        if (l.x0 == l.x1)
            xs.insert(l.x0);
    }
    EXPECT_EQ(*xs.begin(), 0);
    EXPECT_EQ(xs.count(8), 1u);
    EXPECT_EQ(xs.count(4), 0u);
}

TEST(GridLayoutTest, LinesFallOnMultiplesOfTheSpacingFromTheOrigin) {
    // Client corner at 3.5 mm, 10 px per mm, 1 mm grid: lines at 5, 15, ...
    const orv::GridDrawing g =
        orv::LayoutGrid(MillimetreScale(0.1, 35, 0), 1.0, 100, 50, {0, 0, 100, 50});
    ASSERT_FALSE(g.lines.empty());
    // The corner is at 3.5 mm, so the first line, 3 mm, lies 5 pixels left of the client and the
    // next, 4 mm, at 5. Vertically the lines run from one pixel above the repainted area to two
    // below its bottom.
    EXPECT_EQ(g.lines[0], (ClientLine{-5, -1, -5, 52}));
    EXPECT_EQ(g.lines[1], (ClientLine{5, -1, 5, 52}));
}

TEST(GridLayoutTest, HorizontalLinesSpanTheRepaintedAreaPlusAMargin) {
    const orv::GridDrawing g = orv::LayoutGrid(MillimetreScale(0.1), 1.0, 100, 50, {20, 5, 60, 40});
    const auto horizontal = std::find_if(g.lines.begin(), g.lines.end(),
                                         [](const ClientLine& l) { return l.y0 == l.y1; });
    ASSERT_NE(horizontal, g.lines.end());
    EXPECT_EQ(horizontal->x0, 19);
    EXPECT_EQ(horizontal->x1, 62);
}

TEST(GridLayoutTest, ANonPositiveSpacingCountsAsOne) {
    for (double spacing : {0.0, -3.0}) {
        const orv::GridDrawing g =
            orv::LayoutGrid(MillimetreScale(0.1), spacing, 100, 50, {0, 0, 0, 0});
        // One millimetre is 10 pixels here, already above the 8-pixel minimum, so no doubling
        // hides the replaced spacing.
        EXPECT_DOUBLE_EQ(g.stepUnits, 1.0) << spacing;
    }
}

TEST(GridLayoutTest, NothingWhenTheScaleVanishes) {
    // One unit would span ten million client pixels. The origin is at client 0, where a line would
    // otherwise fall, so the empty result comes from the scale and not from the position.
    const UnitScale s{0.0000001, 0.0000001, 0, 0};
    EXPECT_TRUE(orv::LayoutGrid(s, 1.0, 100, 50, {0, 0, 0, 0}).lines.empty());
}

TEST(GridLayoutTest, StylesOtherThanDashedOrDottedAreSolid) {
    EXPECT_EQ(orv::GridLineStyleFromSetting(1), orv::GridLineStyle::Dashed);
    EXPECT_EQ(orv::GridLineStyleFromSetting(2), orv::GridLineStyle::Dotted);
    EXPECT_EQ(orv::GridLineStyleFromSetting(7), orv::GridLineStyle::Solid);
}

TEST(HairCrossTest, CrossesTheWindowOnlyFromInsideIt) {
    const ClientRect window{0, 0, 200, 100};
    // Right and bottom are exclusive: the lines end at 199 and 99, and a pointer at y 100 already
    // counts as outside.
    EXPECT_EQ(orv::HairCrossLines(50, 60, window),
              (std::vector<ClientLine>{{0, 60, 199, 60}, {50, 0, 50, 99}}));
    EXPECT_TRUE(orv::HairCrossLines(-1, 60, window).empty());
    EXPECT_TRUE(orv::HairCrossLines(50, 100, window).empty());
}

}  // namespace
