// The print-layout window's arithmetic: coordinate maps, scroll and ruler
// steps, the check-bar fit, zoom steps and combo texts, the adapt commands,
// the layout length, scrolling into view, the source rectangle of a block,
// the template blend and the status texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "layout/LayoutModel.h"
#include "layout/LayoutViewMath.h"
#include "platform/Profile.h"
#include "support/LayoutFakes.h"
#include "support/TempDir.h"

namespace {

namespace lv = LayoutViewMath;
using lv::ScrollCode;

// Fields not set here keep their defaults; the expected values below show an origin of 48 pixels
// on the left and 20 at the top. A positive zoom enlarges by that factor and a negative one
// reduces, so -4 shows the layout at a quarter of its size.
lv::ViewGeometry View(double zoom, int clientWidth = 1000, int clientHeight = 700,
                      int surfaceWidth = 1984, int length = 3968) {
    lv::ViewGeometry g;
    g.zoom = zoom;
    g.clientWidth = clientWidth;
    g.clientHeight = clientHeight;
    g.surfaceWidth = surfaceWidth;
    g.layoutLength = length;
    return g;
}

struct Layout {
    using Settings = std::vector<std::pair<std::string, std::string>>;
    // The settings go into the profile before the model is built, so the model finds them there
    // from the start. Writing them after construction would be too late for tests that read the
    // check bar settings right away.
    explicit Layout(const Settings& settings = {}) {
        for (const auto& [key, value] : settings) {
            profile.WriteProfileString("PrintSetting", key, value);
        }
        model = std::make_unique<CLayoutModel>(&host, &loader, &profile);
    }
    // Places a block of w x h cm without a crop. At 254 dpi one centimetre is 100 pixels and
    // rectangles include their last pixel, so a width of 10 gives columns 0 to 999. The list owns
    // the block and the returned pointer is only for access; the newest block is at the front.
    PrintBlock* Add(double x, double y, double w, double h) {
        auto b = std::make_unique<PrintBlock>();
        b->m_dX = x;
        b->m_dY = y;
        b->m_dWidth = b->m_dFullWidth = w;
        b->m_dHeight = b->m_dFullHeight = h;
        b->m_dResolution = 254;
        b->m_rcFull =
            b->m_rcCrop = {0, 0, static_cast<int>(w * 100) - 1, static_cast<int>(h * 100) - 1};
        b->m_nPage = -1;
        // Called once position, size and resolution are set, because the block's pixel values are
        // worked out from them.
        model->Placement().SetBlockPixels(*b);
        return model->m_pBlocks.PushFront(std::move(b));
    }
    CProfile profile;
    CNullLayoutHost host;
    orv::test::FakeImageLoader loader;
    // Declared last so that it is destroyed first: the model holds pointers to the profile, the
    // host and the loader above it.
    std::unique_ptr<CLayoutModel> model;
};

// ---- Coordinates -------------------------------------------------------------------------

TEST(LayoutViewMap, ReducedMediaIsCentredAndEnlargedStartsAtTheOrigin) {
    // The reduced media is 1984 / 4 = 496 pixels wide, which leaves (1000 - 496) / 2 = 252 on
    // either side. In the third check 1984 / 2 = 992 does not fit into 600, so the fixed origin of
    // 48 is used as for an enlarged view.
    EXPECT_DOUBLE_EQ(lv::LeftOrigin(View(-4)), (1000 - 1984 / 4.0) / 2);
    EXPECT_DOUBLE_EQ(lv::LeftOrigin(View(2)), 48);
    // A window narrower than the reduced media keeps the origin.
    EXPECT_DOUBLE_EQ(lv::LeftOrigin(View(-2, 600)), 48);

    lv::ViewGeometry g = View(2);
    g.scrollX = 10;
    g.scrollY = 20;
    double x = 0, y = 0;
    // Takes off the origin, divides by the zoom and adds the scroll position: (58 - 48) / 2 + 10 =
    // 15 and (26 - 20) / 2 + 20 = 23.
    EXPECT_EQ(lv::ClientToLayout(g, 58, 26, x, y), 1);
    EXPECT_DOUBLE_EQ(x, 15);
    EXPECT_DOUBLE_EQ(y, 23);
    // The result tells three cases apart: 1 on the layout, 0 off it and -1 when there is no
    // surface to map to. Client x = 0 gives (0 - 48) / 2 + 10 = -14 here, left of the media.
    EXPECT_EQ(lv::ClientToLayout(g, 0, 0, x, y), 0);  // before the media: off the layout
    EXPECT_EQ(lv::ClientToLayout(View(1, 100, 100, 0), 10, 10, x, y), -1);
}

TEST(LayoutViewMap, ClientAndLayoutMapsAreInverseAtEveryZoom) {
    for (double zoom : {1.0, 1.25, 2.0, 16.0, -2.0, -3.0, -16.0}) {
        SCOPED_TRACE(zoom);
        lv::ViewGeometry g = View(zoom);
        g.scrollX = 37;
        g.scrollY = 411;
        // Fractions of both signs and a scroll position that differs per axis make the check fail
        // if one of the two maps leaves a term out or swaps its sign or axis. The maps work in
        // doubles, so the way back is exact up to rounding errors.
        g.fractionX = 0.25;
        g.fractionY = -0.5;
        double cx = 0, cy = 0, x = 0, y = 0;
        lv::LayoutToClient(g, 123.5, 987.25, cx, cy);
        lv::ClientToLayout(g, cx, cy, x, y);
        EXPECT_NEAR(x, 123.5, 1e-9);
        EXPECT_NEAR(y, 987.25, 1e-9);
    }
}

// ---- Scrolling -------------------------------------------------------------------------------

TEST(LayoutViewScroll, CodesMoveByTheirStepsWithinTheExtent) {
    // One scroll command with the state it starts from. moved must be false whenever the position
    // stays the same, be it at an end of the range or for a code that does not scroll. Positions
    // run from 0 to extent - 1.
    struct Case {
        double zoom;
        int extent;
        int position;
        ScrollCode code;
        int thumb;
        bool vertical;
        bool moved;
        int expected;
    };
    const Case cases[] = {
        {1, 1000, 500, ScrollCode::LineBack, 0, false, true, 499},
        {1, 1000, 500, ScrollCode::LineForward, 0, false, true, 501},
        {1, 1000, 0, ScrollCode::LineBack, 0, false, false, 0},
        {1, 1000, 999, ScrollCode::LineForward, 0, false, false, 999},
        // A client of 400 is not under a third of 1000: a page is a quarter.
        {1, 1000, 500, ScrollCode::PageForward, 0, false, true, 750},
        {1, 1000, 500, ScrollCode::PageBack, 0, false, true, 250},
        {1, 1000, 900, ScrollCode::PageForward, 0, false, true, 999},
        {1, 1000, 500, ScrollCode::Start, 0, false, true, 0},
        {1, 1000, 500, ScrollCode::End, 0, false, true, 999},
        {1, 1000, 500, ScrollCode::ThumbTrack, 620, false, true, 620},
        {1, 1000, 500, ScrollCode::ThumbPosition, 5000, false, true, 999},
        {1, 1000, 500, ScrollCode::ThumbTrack, -5, false, true, 0},
        {1, 1000, 500, ScrollCode::EndScroll, 0, false, false, 500},
        // A 16-bit thumb position past 32767 arrives negative.
        {1, 40000, 0, ScrollCode::ThumbTrack, -30000, true, true, 35536},
        // Reduced: a line is |zoom| pixels, a page three quarters of the client.
        {-4, 10000, 100, ScrollCode::LineForward, 0, true, true, 104},
        {-4, 10000, 100, ScrollCode::PageForward, 0, true, true, 1300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.zoom << " " << static_cast<int>(c.code) << " " << c.position);
        // All rows use a client of 400 pixels and no leftover fraction. At zoom -4 that client
        // shows 1600 of the 10000 layout pixels, less than a third, so a page is three quarters of
        // it: 100 + 1200 = 1300. The negative thumb position is read as -30000 + 65536 = 35536.
        const lv::ScrollOutcome out =
            lv::Scroll(c.zoom, c.extent, c.position, 400, 0, c.code, c.thumb, c.vertical);
        EXPECT_EQ(out.moved, c.moved);
        EXPECT_EQ(out.position, c.expected);
    }
}

TEST(LayoutViewScroll, ShiftMovesWholePixelsAndCarriesTheFraction) {
    // At 125 % one layout pixel is 1.25 client pixels: the quarters add up.
    double fraction = 0;
    int moved = 0;
    std::vector<int> shifts;
    // Each step moves the layout by one pixel, which is 1.25 on the screen. A quarter is left over
    // after the first step, a half after the second and three quarters after the third; the fourth
    // makes a full extra pixel, hence -1, -1, -1, -2 and 4 * 1.25 = 5 in total.
    for (int p = 0; p < 4; ++p) {
        const lv::ScrollOutcome out =
            lv::Scroll(1.25, 1000, p, 400, fraction, ScrollCode::ThumbTrack, p + 1, false);
        ASSERT_TRUE(out.moved);
        shifts.push_back(out.shift);
        // The caller has to hand the fraction back at the next scroll. If it were dropped, the
        // picture would move 4 pixels instead of 5 and drift away from the scroll position.
        fraction = out.fraction;
        moved += out.shift;
    }
    EXPECT_EQ(shifts, (std::vector<int>{-1, -1, -1, -2}));
    EXPECT_EQ(moved, -5);
    EXPECT_NEAR(fraction, 0, 1e-12);

    // A jump to the start moves the contents by 500 pixels, more than the client's 400, so nothing
    // on screen can be reused and whole is set. A single line back leaves almost everything in
    // place.
    const lv::ScrollOutcome far = lv::Scroll(1, 1000, 500, 400, 0, ScrollCode::Start, 0, false);
    EXPECT_EQ(far.shift, 500);
    EXPECT_TRUE(far.whole);
    const lv::ScrollOutcome near = lv::Scroll(1, 1000, 500, 400, 0, ScrollCode::LineBack, 0, false);
    EXPECT_FALSE(near.whole);
}

TEST(LayoutViewScroll, RangeCoversTheExtentWithTheVisiblePage) {
    const lv::ScrollRange r = lv::ComputeScrollRange(1, 400, 1000);
    EXPECT_EQ(r.page, 400);
    // The maximum is 1000 + 400 - 2 = 1398. A scroll bar whose thumb stops at maximum - page + 1
    // then ends at 999, the last position the scroll codes allow. The page is in layout pixels: at
    // zoom -4 the client would show 1600 and is limited to the 1000 there are, at zoom 2 it shows
    // 200.
    EXPECT_EQ(r.maximum, 1398);
    EXPECT_EQ(lv::ComputeScrollRange(-4, 400, 1000).page, 1000);  // the whole layout shows
    EXPECT_EQ(lv::ComputeScrollRange(2, 400, 1000).page, 200);
}

TEST(LayoutViewScroll, AutoScrollStepsAnEighthOfTheStride) {
    // 900 of 3000 pixels visible: the stride is 675 and the step 84.
    const lv::ScrollOutcome down = lv::AutoScrollVertical(1, 1000, 3000, 900, 0, false);
    EXPECT_EQ(down.position, 1084);
    EXPECT_EQ(down.shift, -84);
    // At the first position going up and at the last one going down nothing moves, so dragging
    // against the edge of the layout comes to rest.
    EXPECT_FALSE(lv::AutoScrollVertical(1, 0, 3000, 900, 0, true).moved);
    EXPECT_FALSE(lv::AutoScrollVertical(1, 2999, 3000, 900, 0, false).moved);
    // Most of a short layout visible: a quarter of it is the stride.
    EXPECT_EQ(lv::AutoScrollVertical(1, 0, 800, 900, 0, false).position, 25);
}

// ---- Rulers ----------------------------------------------------------------------------------

TEST(LayoutViewRuler, StepIsTheFirstOfTheSeriesAbove64Units) {
    struct Case {
        double unitsPerPixel;
        double step;
        int minor;
    };
    // Millimetres at 17 layout pixels per inch, zoom 1: 1.494 mm a pixel.
    const double mm = lv::RulerUnitsPerPixel(1, 17, 1);
    EXPECT_NEAR(mm, 1.494, 0.001);
    // The other rows work the same way: 0.2 * 64 = 12.8 gives 20, 0.5 * 64 = 32 gives 50 and 10 *
    // 64 = 640 gives 1000. The last row asks for 64 million, which the series does not reach; its
    // largest step, 5000000, is used.
    const Case cases[] = {{mm, 100, 10}, {0.01, 1, 2},   {0.1, 10, 2},      {0.2, 20, 2},
                          {0.5, 50, 10}, {10, 1000, 10}, {1e6, 5000000, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unitsPerPixel);
        const lv::RulerSteps s = lv::ComputeRulerSteps(c.unitsPerPixel);
        EXPECT_EQ(s.step, c.step);
        EXPECT_EQ(s.minor, c.minor);
    }
}

TEST(LayoutViewRuler, HorizontalRulerEndsWithTheUnitNameAfterTheMediaWidth) {
    // 164 cm at 17 pixels per inch: labels every 10 cm, the last one 170.
    lv::ViewGeometry g = View(1, 1400, 300);
    const lv::RulerDrawing d = lv::LayoutRuler(g, 17, 2, 16, 164, true);
    ASSERT_FALSE(d.labels.empty());
    EXPECT_EQ(d.labels.front().text, "0");
    EXPECT_EQ(d.labels.front().x, 48 + 1);
    EXPECT_EQ(d.labels.back().text, "170");
    // The same rounding as in the ruler gives 48 + 1138 = 1186. The last label stands one pixel
    // right of its line and the unit name 22 pixels right of it.
    const int x170 = 48 + RoundHalfAway(170 / 2.54 * 17);
    EXPECT_EQ(d.labels.back().x, x170 + 1);
    EXPECT_EQ(d.unitName, "Centimeter");
    EXPECT_EQ(d.unitNameX, x170 + 22);
    // No tick after the last label; the label line runs the ruler's height.
    for (const lv::ClientLine& l : d.lines) {
        // Only upright lines are ticks. Lines with equal y run along the ruler and may go past the
        // last label, so they are left out.
        if (l.y0 != l.y1) {
            EXPECT_LE(l.x0, x170);
        }
    }
    // The ruler is 16 pixels high, so the line of a label goes from row 15 up to row 0.
    EXPECT_NE(std::find(d.lines.begin(), d.lines.end(), lv::ClientLine{x170, 15, x170, 0}),
              d.lines.end());
}

TEST(LayoutViewRuler, VerticalRulerWritesDigitsDownAndSkipsValuesBeforeTheLayout) {
    lv::ViewGeometry g = View(1, 300, 400);
    const lv::RulerDrawing d = lv::LayoutRuler(g, 17, 2, 16, 164, false);
    ASSERT_FALSE(d.labels.empty());
    EXPECT_TRUE(d.labels.front().vertical);
    EXPECT_EQ(d.labels.front().x, 1);
    // The first label stands two pixels below the layout's start, which is at 20 with the default
    // origin. The unit name appears on the horizontal ruler only.
    EXPECT_EQ(d.labels.front().y, 20 + 2);
    EXPECT_TRUE(d.unitName.empty());
    // Scrolled so the layout starts below the top: nothing before it.
    g.scrollY = 0;
    // Moves the start of the layout down to row 200 of the client. On the vertical ruler the ticks
    // are the level lines, and none of them may lie above that row, where the values would be
    // negative.
    g.originY = 200;
    const lv::RulerDrawing lower = lv::LayoutRuler(g, 17, 2, 16, 164, false);
    for (const lv::ClientLine& l : lower.lines) {
        if (l.y0 == l.y1) {
            EXPECT_GE(l.y0, 200);
        }
    }
}

TEST(LayoutViewRuler, CursorMarksInvertTheRulersUnlessTheGridShows) {
    // The marks are one line across each ruler, from 0 to 15 for a size of 16, at the cursor's x
    // on the upper ruler and at its y on the left one.
    EXPECT_EQ(lv::RulerCursorMarks(30, 40, 16, false),
              (std::vector<lv::ClientLine>{{30, 0, 30, 15}, {0, 40, 15, 40}}));
    EXPECT_TRUE(lv::RulerCursorMarks(30, 40, 16, true).empty());
}

// ---- Check bar ---------------------------------------------------------------------------------

TEST(LayoutCheckBar, LeftBarFitsBesideABlockAtTheMargin) {
    Layout f(Layout::Settings{{"TestBarPos", "1"}, {"TestBarWidth", "0.8"}, {"TestBarDis", "0.8"}});
    CLayoutModel& m = *f.model;
    // The numbers below rest on a left margin of 5.6 cm, so the test stops here if the model works
    // out another one.
    ASSERT_NEAR(m.Media().m_dMediaLeftMargin, 5.6, 1e-9);
    f.Add(m.Media().m_dMediaLeftMargin, 0, 10, 20);
    // Cleared first so that the 1 found further down is known to come from the fit, which writes
    // the position word back into the settings.
    m.Marks().Settings().m_checkBar.nPosition = 0;
    const lv::CheckBarFit fit = lv::FitCheckBarWord(m);
    EXPECT_TRUE(fit.left);
    // The region ends d (0.8 cm) left of the margin and is 0.6 x 8 cm wide.
    EXPECT_NEAR(fit.leftX, 5.6 - 0.8 - 4.8, 1e-9);
    EXPECT_EQ(m.Marks().Settings().m_checkBar.nPosition, 1);
    EXPECT_DOUBLE_EQ(fit.top, 0);
    EXPECT_DOUBLE_EQ(fit.bottom, 20);

    // Widened margins put the block at or left of the region: no left bar.
    f.model->Media().m_dMediaLeftMargin = 10;
    // The region now ends at 10 - 0.8 = 9.2, exactly where the block begins. Touching counts as in
    // the way, so the left bar is dropped and its bit is taken out of the word.
    f.model->m_pBlocks.front()->m_dX = 9.2;
    const lv::CheckBarFit none = lv::FitCheckBarWord(m);
    EXPECT_FALSE(none.left);
    EXPECT_EQ(m.Marks().Settings().m_checkBar.nPosition, 0);
}

TEST(LayoutCheckBar, PositionWordFollowsWhatFitsOnEachSide) {
    Layout f(Layout::Settings{{"TestBarPos", "3"}, {"TestBarWidth", "0.8"}, {"TestBarDis", "0.8"}});
    CLayoutModel& m = *f.model;
    f.Add(5.6, 0, 10, 20);  // right edge 15.6
    // In the position word 1 stands for the left bar and 2 for the right one, so 3 asks for both.
    // A single block from 5.6 to 15.6 leaves room on either side.
    const lv::CheckBarFit both = lv::FitCheckBar(m);
    EXPECT_EQ(both.position, 3);
    EXPECT_TRUE(both.right);
    EXPECT_NEAR(both.rightX, 15.6 + 0.8, 1e-9);  // the bar follows the blocks
    // A block reaching the right region drops the right bar: 3 becomes 1.
    f.Add(150, 30, 9.2, 5);  // right edge 159.2 = 164 - 5.6 + 0.8
    EXPECT_EQ(lv::FitCheckBar(m).position, 1);
    // And one left of the left region drops that too: 1 becomes 0.
    f.Add(1, 40, 2, 2);
    EXPECT_EQ(lv::FitCheckBar(m).position, 0);
    // Bits the settings do not ask for stay.
    Layout left(
        Layout::Settings{{"TestBarPos", "1"}, {"TestBarWidth", "0.8"}, {"TestBarDis", "0.8"}});
    // The settings ask for the left bar only, while the word already has the right bit. The fit
    // adds 1 for the left bar that fits and leaves the 2 alone, which gives 3.
    left.model->Marks().Settings().m_checkBar.nPosition = 2;
    left.Add(30, 0, 2, 2);
    EXPECT_EQ(lv::FitCheckBar(*left.model).position, 3);
}

// ---- Zoom -------------------------------------------------------------------------------------

TEST(LayoutViewZoom, StepsInAndOut) {
    // Zooms between two steps go to the next step in the direction asked for: 1.3 goes to 1.5 and
    // -3, a third of the size, goes to -2, a half. The value -4/3 stands for 75 % and goes to full
    // size. At 16 there is no step left and the zoom stays.
    const std::pair<double, double> in[] = {{16, 16},  {1, 1.25},     {1.3, 1.5}, {3, 4},
                                            {-2, 1},   {-4.0 / 3, 1}, {-3, -2},   {-5, -4},
                                            {-16, -8}, {8, 16},       {1.25, 1.5}};
    for (const auto& [from, to] : in) {
        EXPECT_EQ(lv::ZoomIn(from), to) << from;
    }
    // Not simply the first table reversed: from 3, which is no step going out, the zoom goes to 2,
    // and 100 % goes straight to 50 % without stopping at 75 %.
    const std::pair<double, double> out[] = {{1, -2},        {1.25, 1},   {3, 2},   {16, 8},
                                             {-2, -4},       {-3, -4},    {-5, -8}, {-16, -16},
                                             {-4.0 / 3, -2}, {1.5, 1.25}, {2, 1.5}};
    for (const auto& [from, to] : out) {
        EXPECT_EQ(lv::ZoomOut(from), to) << from;
    }
    EXPECT_EQ(lv::ClampZoom(50), 16);
    EXPECT_EQ(lv::ClampZoom(-50), -16);
}

TEST(LayoutViewZoom, ComboShowsThePercentageWithTheDecimalsItNeeds) {
    // The number is padded to five characters, or to six when it needs two decimals, followed by
    // the percent sign. Reduced zooms are turned into percentages first: 100 / 16 = 6.25 and 100 /
    // 3 = 33.33.
    const std::pair<double, const char*> cases[] = {
        {1, "  100%"},  {-8, " 12.5%"},   {-16, "  6.25%"}, {-3, " 33.33%"},
        {16, " 1600%"}, {1.25, "  125%"}, {-2, "   50%"},   {-4.0 / 3, "   75%"}};
    for (const auto& [zoom, text] : cases) {
        EXPECT_EQ(lv::ZoomComboText(zoom), text) << zoom;
    }
}

TEST(LayoutViewZoom, ComboTextReadsAsACLocaleDecimal) {
    // Text that is no usable number, and zero or negative values, end at the smallest zoom, -16;
    // values that are too large end at 16. Hexadecimal input is not accepted either: 0x40 would be
    // 64 % but gives -16. Spaces and a percent sign after the number are allowed.
    const std::pair<const char*, double> enter[] = {
        {"0", -16},       {"5000", 16}, {"nan", -16},    {"", -16},    {"inf", -16}, {"0x40", -16},
        {"75", -4.0 / 3}, {"200%", 2},  {" 12.5 %", -8}, {"-50", -16}, {"100", 1}};
    for (const auto& [text, zoom] : enter) {
        EXPECT_DOUBLE_EQ(lv::ZoomFromComboText(text), zoom) << text;
    }
    EXPECT_DOUBLE_EQ(lv::ZoomFromComboSelection("50%"), -2);
    EXPECT_DOUBLE_EQ(lv::ZoomFromComboSelection("  100%"), 1);
    EXPECT_DOUBLE_EQ(lv::ZoomFromComboSelection("none"), -16);
    // Scroll fractions follow the zoom.
    EXPECT_DOUBLE_EQ(lv::RescaleFraction(0.5, 2, -2), 0.125);
    EXPECT_DOUBLE_EQ(lv::RescaleFraction(0.5, -2, 1), 1.0);
}

TEST(LayoutViewZoom, AdaptFitsTheSurfaceOrTheContent) {
    // Eight pixels of the client are kept free: (1000 - 8) / 1984 is a half, so -2, and 992 / 496
    // is 2. With rulers shown their 16 pixels go as well: 976 / 488 = 2. Heights follow the same
    // rule with 700 and 684.
    EXPECT_DOUBLE_EQ(lv::AdaptToWidthZoom(1000, false, 16, 1984), -2);
    EXPECT_DOUBLE_EQ(lv::AdaptToWidthZoom(1000, false, 16, 496), 2);
    EXPECT_DOUBLE_EQ(lv::AdaptToWidthZoom(1000, true, 16, 488), 2);
    EXPECT_DOUBLE_EQ(lv::AdaptToHeightZoom(708, false, 16, 350), 2);
    EXPECT_DOUBLE_EQ(lv::AdaptToHeightZoom(708, true, 16, 342), 2);
    // A surface without height cannot be fitted and must not be divided by; the result 0 is no
    // valid zoom, so callers can tell it apart.
    EXPECT_EQ(lv::AdaptToHeightZoom(708, false, 16, 0), 0);

    Layout f;
    auto& media = f.model->Media();
    media.m_nLayoutDpi = 254;
    media.m_nLayoutLength = 1000;
    f.Add(2, 3, 4, 5);  // bottom 8 cm = 800 pixels
    EXPECT_NEAR(lv::AdaptContentHeight(*f.model, 2000), 802, 1);
    // While the layout length of 1000 is below the 2000 passed in, the lowest block decides the
    // height. Once it is 3000 the layout's own length is returned and the block no longer matters.
    media.m_nLayoutLength = 3000;
    EXPECT_EQ(lv::AdaptContentHeight(*f.model, 2000), 3000);
}

// ---- Layout length and scrolling into view ----------------------------------------------------

TEST(LayoutViewLength, FitsTheLowestBlockAndNeverTheSurface) {
    Layout f;
    CLayoutModel& m = *f.model;
    m.Media().m_nLayoutDpi = 17;
    m.Media().m_nLayoutLength = 500;
    EXPECT_EQ(lv::RecomputeLayoutLength(m, 300), 300);  // no block: the surface
    f.Add(1, 0, 10, 100);
    // The block ends at 100 cm, 100 / 2.54 * 17 = 669 pixels, and 10 are added. The result never
    // falls below the surface length passed in, as the call with 2000 shows.
    EXPECT_EQ(lv::RecomputeLayoutLength(m, 300), 679);  // 669 + 10
    EXPECT_EQ(lv::RecomputeLayoutLength(m, 2000), 2000);
    m.Media().m_nLayoutLength = 679;
    // An empty result means that the length is already right, so the caller has nothing to update.
    EXPECT_FALSE(lv::RecomputeLayoutLength(m, 300).has_value());
}

TEST(LayoutViewLength, OnlyATargetWhollyOutsideScrollsAndArrivesAtTheReference) {
    lv::ViewGeometry g = View(1, 800, 600, 2000, 5000);
    const int dpi = 20;
    double cx = 0, cy = 0;
    lv::ClientCentreCm(g, dpi, cx, cy);
    EXPECT_NEAR(cx, (400 - 48) * 2.54 / dpi, 1e-9);
    // Far below: scrolled so its top-left corner comes to the reference.
    const lv::ScrollIntoView below = lv::ScrollToTarget(g, dpi, 10, 300, 20, 310, cx, cy);
    EXPECT_FALSE(below.horizontal);
    EXPECT_TRUE(below.vertical);
    EXPECT_EQ(below.dy, RoundHalfAway((300 - cy) * dpi / 2.54));
    // Partly visible: no scroll.
    const lv::ScrollIntoView partly = lv::ScrollToTarget(g, dpi, 10, 60, 20, 200, cx, cy);
    EXPECT_FALSE(partly.horizontal);
    EXPECT_FALSE(partly.vertical);
    // Wholly left of the client.
    g.scrollX = 900;
    // At 20 dpi the target ends at 5 * 20 / 2.54 = 39 pixels, left of the scroll position 900. The
    // scroll is (1 - 100) * 20 / 2.54, about -780, which brings the target's left edge to the
    // reference at 100 cm.
    const lv::ScrollIntoView left = lv::ScrollToTarget(g, dpi, 1, 1, 5, 5, 100, 1);
    EXPECT_TRUE(left.horizontal);
    EXPECT_EQ(left.dx, RoundHalfAway((1 - 100) * dpi / 2.54));
    EXPECT_FALSE(left.vertical);
}

// ---- Drawing a block --------------------------------------------------------------------------

PrintBlock Block(double x, double y, double w, double h, PixelRect full, PixelRect crop) {
    PrintBlock b;
    b.m_dX = x;
    b.m_dY = y;
    b.m_dWidth = w;
    b.m_dHeight = h;
    b.m_rcFull = full;
    b.m_rcCrop = crop;
    // The given size is that of the cropped part, so the full size grows by the ratio of the pixel
    // counts. With columns 10 to 59 of 0 to 99 shown in 1 cm, the full width is 1 * 100 / 50 = 2
    // cm. The + 1 is there because both edges belong to the rectangle.
    b.m_dFullWidth = w * (full.right - full.left + 1.0) / (crop.right - crop.left + 1.0);
    b.m_dFullHeight = h * (full.bottom - full.top + 1.0) / (crop.bottom - crop.top + 1.0);
    return b;
}

TEST(LayoutBlockDraw, SourceRectangleFollowsCropRotationAndMirror) {
    // 254 layout pixels an inch: one centimetre is 100 pixels.
    const lv::ViewGeometry g = View(1, 1000, 700, 16400, 32800);
    const lv::PixelBox all{0, 0, 1000, 700};
    struct Case {
        const char* name;
        int rotation;
        int mirror;
        lv::PixelBox source;
    };
    // A 100 x 50 picture shown from column 10 to 59 (half its width) in 1 x 1 cm.
    const Case cases[] = {{"plain", 0, 0, {10, 0, 50, 50}},
                          {"turned 180", 180, 0, {40, 0, 50, 50}},
                          {"mirrored", 0, 1, {40, 0, 50, 50}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintBlock b = Block(1, 1, 1, 1, {0, 0, 99, 49}, {10, 0, 59, 49});
        b.m_nDisplayRotation = c.rotation;
        b.m_bMirror = c.mirror;
        const auto plan = lv::PlanBlockDraw(g, 254, 164, b, 100, 50, all);
        ASSERT_TRUE(plan.has_value());
        // One centimetre in from the origin: 48 + 100 = 148 and 20 + 100 = 120. The block lies
        // wholly on the media, so the image area equals the client area.
        EXPECT_EQ(plan->client, (lv::PixelBox{148, 120, 100, 100}));
        EXPECT_EQ(plan->image, plan->client);
        EXPECT_EQ(plan->source, c.source);
    }
    // A clip over the right half takes the right half of the source.
    PrintBlock whole = Block(1, 1, 1, 1, {0, 0, 49, 49}, {0, 0, 49, 49});
    // The block covers client columns 148 to 247 and the clip begins at 198, so 50 columns remain.
    // They show 50 / 100 of the 50 source columns, from 25 on. A clip that misses the block, as in
    // the last check, gives no plan at all.
    const auto half = lv::PlanBlockDraw(g, 254, 164, whole, 50, 50, {198, 0, 500, 700});
    ASSERT_TRUE(half.has_value());
    EXPECT_EQ(half->client, (lv::PixelBox{198, 120, 50, 100}));
    EXPECT_EQ(half->source, (lv::PixelBox{25, 0, 25, 50}));
    EXPECT_FALSE(lv::PlanBlockDraw(g, 254, 164, whole, 50, 50, {0, 0, 100, 100}).has_value());
}

TEST(LayoutBlockDraw, PartsOffTheMediaAndEmptyCropsShowWhite) {
    const lv::ViewGeometry g = View(1, 1000, 700, 16400, 32800);
    const lv::PixelBox all{0, 0, 1000, 700};
    PrintBlock left = Block(-0.2, 1, 1, 1, {0, 0, 49, 49}, {0, 0, 49, 49});
    const auto plan = lv::PlanBlockDraw(g, 254, 164, left, 50, 50, all);
    ASSERT_TRUE(plan.has_value());
    // The block starts 0.2 cm before the media, at 48 - 20 = 28, and its first 20 pixels stay
    // without picture. The image is 80 wide and skips 20 / 100 of the 50 source columns, so it
    // begins at column 10.
    EXPECT_EQ(plan->client.x, 28);
    EXPECT_EQ(plan->image.x, 48);  // drawn from the media edge on
    EXPECT_EQ(plan->image.width, 80);
    EXPECT_EQ(plan->source.x, 10);

    PrintBlock empty = Block(1, 1, 1, 1, {0, 0, 49, 49}, {0, 0, 49, 49});
    // The right edge lies before the left one, so there is nothing to show. The block still gets a
    // plan, with white set, because its area has to be painted over.
    empty.m_rcCrop = {30, 0, 20, 49};
    const auto white = lv::PlanBlockDraw(g, 254, 164, empty, 50, 50, all);
    ASSERT_TRUE(white.has_value());
    EXPECT_TRUE(white->white);
    EXPECT_TRUE(lv::BlockIsEmpty(empty));
    PrintBlock flat = Block(1, 1, 1, 1, {0, 0, 49, 49}, {0, 0, 49, 49});
    flat.m_dHeight = 0;
    EXPECT_TRUE(lv::BlockIsEmpty(flat));
    // The right edge is cut at the media width.
    PrintBlock wide = Block(163, 0, 4, 1, {0, 0, 199, 49}, {0, 0, 199, 49});
    lv::ViewGeometry scrolled = g;
    scrolled.scrollX = 16000;
    // The block reaches from 163 to 167 cm but the media ends at 164, so 1 cm or 100 pixels is
    // left of its width.
    EXPECT_EQ(lv::BlockClientBox(scrolled, 254, 164, 163, 0, 4, 1).width, 100);
}

TEST(LayoutBlockDraw, TemplateShowsThroughLightBlockPixels) {
    // The first value is the block's and the second the template's. A white block pixel takes on
    // the template's 77, a black one stays black over white, and two equal values keep their
    // value.
    EXPECT_EQ(lv::BlendOverTemplate(128, 128), 128);
    EXPECT_EQ(lv::BlendOverTemplate(255, 77), 77);
    EXPECT_EQ(lv::BlendOverTemplate(0, 255), 0);
    EXPECT_EQ(lv::BlendOverTemplate(255, 255), 255);
    EXPECT_EQ(lv::BlendOverTemplate(0, 0), 0);
}

// ---- Status texts
// --------------------------------------------------------------------------------

TEST(LayoutStatusText, CursorPositionInTheUnit) {
    // The first argument is the unit: 0 pixels, 1 mm, 2 cm and 3 inches. Positions come in layout
    // pixels, so at 254 dpi 100 pixels are 10 mm and 127 pixels half an inch. Pixels are rounded
    // to whole numbers, 10.4 to 10 and 20.6 to 21.
    EXPECT_EQ(lv::CursorPositionText(0, 10.4, 20.6, 254), "    10 x     21 Pixel");
    EXPECT_EQ(lv::CursorPositionText(1, 100, 200, 254), " 10.00 x  20.00 mm");
    EXPECT_EQ(lv::CursorPositionText(2, 100, 200, 254), "  1.00 x   2.00 cm");
    EXPECT_EQ(lv::CursorPositionText(3, 127, 254, 254), "  0.50 x   1.00 inch");
}

TEST(LayoutStatusText, HoverNamesTheFileWithItsSizeAndArea) {
    // Sizes are given in centimetres whatever the unit shown: 100 x 50 cm is 0.50 square metres,
    // or 5.38 square feet. The blank after the bracket stays even when no CMYK follows.
    EXPECT_EQ(lv::HoverText("name.tif", 100, 50, 2, false),
              "name.tif  100.00 X 50.00 cm (0.50 m2) ");
    EXPECT_EQ(lv::HoverText("name.tif", 100, 50, 2, true),
              "name.tif  100.00 X 50.00 cm (0.50 m2) CMYK");
    EXPECT_EQ(lv::HoverText("a.bmp", 100, 50, 1, false), "a.bmp  1000.00 X 500.00 mm (0.50 m2) ");
    // There is no hover text in pixels; unit 0 shows millimetres, the same as unit 1.
    EXPECT_EQ(lv::HoverText("a.bmp", 100, 50, 0, false), "a.bmp  1000.00 X 500.00 mm (0.50 m2) ");
    EXPECT_EQ(lv::HoverText("a.bmp", 100, 50, 3, false), "a.bmp  39.37 X 19.69 inch (5.38 feet2) ");
}

TEST(LayoutStatusText, HoverShowsOnceWhenTheCursorRests) {
    lv::HoverState s;
    // The text is due on the first tick that finds the cursor where the last tick left it. After
    // that the state stays idle until the position changes, so the text is not drawn again at
    // every tick.
    EXPECT_EQ(lv::HoverTick(s, 5, 5), lv::HoverStep::Moved);
    EXPECT_EQ(lv::HoverTick(s, 5, 5), lv::HoverStep::Show);
    EXPECT_EQ(lv::HoverTick(s, 5, 5), lv::HoverStep::Idle);
    EXPECT_EQ(lv::HoverTick(s, 6, 5), lv::HoverStep::Moved);
    EXPECT_EQ(lv::HoverTick(s, 6, 5), lv::HoverStep::Show);
}

TEST(LayoutStatusText, CmykTiffIsFoundByItsTags) {
    orv::test::TempDir dir;
    const std::string cmyk = (dir / "cmyk.tif").string();
    const std::string rgb = (dir / "rgb.tif").string();
    const std::string tiff = (dir / "cmyk.tiff").string();
    const std::string other = (dir / "cmyk.png").string();
    // Needs the convert program of ImageMagick and cp on the path; a failed command ends the test
    // here, before the checks could read files that do not exist.
    ASSERT_EQ(std::system(("convert -size 4x4 xc:cyan -colorspace CMYK " + cmyk).c_str()), 0);
    ASSERT_EQ(std::system(("convert -size 4x4 xc:cyan " + rgb).c_str()), 0);
    // The copies have the same bytes under other names, so any difference in the answers can come
    // from the extension alone.
    ASSERT_EQ(std::system(("cp " + cmyk + " " + tiff).c_str()), 0);
    ASSERT_EQ(std::system(("cp " + cmyk + " " + other).c_str()), 0);
    const std::string bad = (dir / "bad.TIF").string();
    // The file begins like a little-endian TIFF but no directory follows, so the reader must give
    // up with false. The stream is a temporary and closes at the end of the statement, before the
    // file is read.
    std::ofstream(bad) << "II*\0not a tiff";
    EXPECT_TRUE(lv::IsCmykTiff(cmyk));
    EXPECT_FALSE(lv::IsCmykTiff(rgb));
    EXPECT_TRUE(lv::IsCmykTiff(tiff));    // a ".tiff" is read as a TIFF too
    EXPECT_FALSE(lv::IsCmykTiff(other));  // only a TIFF's name is looked into
    EXPECT_FALSE(lv::IsCmykTiff(bad));
    EXPECT_FALSE(lv::IsCmykTiff((dir / "missing.tif").string()));
}

TEST(LayoutStatusText, LongRecentPathsAreShortened) {
    const std::string shortPath = "/home/user/pictures/flower.tif";
    EXPECT_EQ(lv::RecentImageMenuText(shortPath), shortPath);
    const std::string sixty = "/home/user/pictures/2024/summer/campaign/big/name.tif";
    // Makes sure the path is beyond the 48 characters that are still shown in full; it has 53. Its
    // folders are then replaced by dots and the file name stays whole.
    ASSERT_GT(sixty.size(), 48u);
    EXPECT_EQ(lv::RecentImageMenuText(sixty), "/.../name.tif");
    // The name alone has 45 + 4 = 49 characters. It is still not cut, but the dots in front of it
    // are left out.
    const std::string longName = "/srv/" + std::string(45, 'n') + ".tif";
    EXPECT_EQ(lv::RecentImageMenuText(longName), std::string(45, 'n') + ".tif");
}

}  // namespace
