// The curve editor's points: the count limit, adding, dragging, dropping and
// removing points by the mouse rules, and the polyline through them.

#include "core/draw/CurvePoints.h"

#include <gtest/gtest.h>

#include "core/ops/ImageToolkit.h"

namespace {

// A plot of 100 x 100 (a client of 102 x 102): one pixel per percent.
CCurvePoints Curve(std::initializer_list<POINT> points) {
    // The initial points are set before the plot size and are given directly in percent; only
    // mouse positions are converted from pixels.
    CCurvePoints c;
    std::vector<POINT> v(points);
    c.SetPoints(v.data(), static_cast<int>(v.size()));
    c.SetPlotSize(100, 100);
    return c;
}

std::vector<POINT> All(const CCurvePoints& c) {
    std::vector<POINT> v(static_cast<std::size_t>(c.Count()));
    int n = 0;
    c.GetPoints(v.data(), n);
    return v;
}

// The sizes are compared first, so the loop cannot run past the end of the shorter list.
bool Same(const std::vector<POINT>& a, const std::vector<POINT>& v) {
    if (a.size() != v.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].x != v[i].x || a[i].y != v[i].y) {
            return false;
        }
    }
    return true;
}

TEST(CurvePoints, KeepsAtMostTenPoints) {
    std::vector<POINT> twelve(12);
    for (int i = 0; i < 12; ++i) {
        twelve[static_cast<std::size_t>(i)] = POINT{i * 9, 100 - i * 9};
    }
    CCurvePoints c;
    // Points beyond the tenth are dropped. The buffer below holds exactly 10, so GetPoints must
    // not write more; a negative count empties the list.
    c.SetPoints(twelve.data(), 12);
    int n = 0;
    std::vector<POINT> out(10);
    EXPECT_EQ(c.GetPoints(out.data(), n), 0);
    EXPECT_EQ(n, 10);
    c.SetPoints(twelve.data(), -3);
    EXPECT_EQ(c.Count(), 0);
}

TEST(CurvePoints, MouseRules) {
    struct Case {
        const char* what;
        std::function<void(CCurvePoints&)> act;
        std::vector<POINT> after;
        int dragged;
    };
    // Mouse positions include the one-pixel frame, so a press at (52, 31) means (51, 30). Here y
    // runs downwards: 100 is output 0, where the right click puts its point. The nearest point is
    // found by x, so a click at 60 picks the one at 50.
    const std::vector<Case> cases = {
        {"a plain press moves the nearest point at once",
         [](CCurvePoints& c) { c.Press(52, 31, false); },
         {{0, 100}, {51, 30}, {100, 0}},
         1},
        {"Shift adds a point inside an interval",
         [](CCurvePoints& c) { c.Press(26, 61, true); },
         {{0, 100}, {25, 60}, {50, 50}, {100, 0}},
         1},
        {"Shift left of the first point drags the first",
         [](CCurvePoints& c) { c.Press(1, 41, true); },
         {{0, 40}, {50, 50}, {100, 0}},
         0},
        {"a dragged point stays between its neighbours",
         [](CCurvePoints& c) {
             c.Press(51, 51, false);
             // The target x of 0 is not beyond the first point, so the move is refused as a whole:
             // y stays 50 as well.
             c.Move(1, 11, false);
         },
         {{0, 100}, {50, 50}, {100, 0}},
         1},
        {"Ctrl on release removes the last of three; the new last moves to 100",
         [](CCurvePoints& c) {
             c.Press(100, 1, false);
             // Removing the last point leaves (50, 50) as the new last, and its x moves to 100 so
             // the curve still spans the full range. Dragged keeps the old index 2.
             c.Release(100, 1, false, true);
         },
         {{0, 100}, {100, 50}},
         2},
        {"Ctrl on the first point removes nothing",
         [](CCurvePoints& c) {
             c.Press(1, 101, false);
             // Ctrl spares the first point, but the press has already moved it from 100 to 99.
             c.Release(1, 101, false, true);
         },
         {{0, 99}, {50, 50}, {100, 0}},
         0},
        {"a right click drops the nearest point to output 0",
         [](CCurvePoints& c) { c.RightClick(60, 5); },
         {{0, 100}, {50, 100}, {100, 0}},
         -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CCurvePoints c = Curve({{0, 100}, {50, 50}, {100, 0}});
        k.act(c);
        EXPECT_TRUE(Same(All(c), k.after));
        EXPECT_EQ(c.Dragged(), k.dragged);
    }
}

TEST(CurvePoints, ShiftWithTenPointsAddsNothing) {
    std::vector<POINT> ten(10);
    for (int i = 0; i < 10; ++i) {
        ten[static_cast<std::size_t>(i)] = POINT{i * 11, 100 - i * 11};
    }
    CCurvePoints c;
    c.SetPoints(ten.data(), 10);
    c.SetPlotSize(100, 100);
    // Pixel 6 is percent 5, between the points at 0 and 11, where Shift would insert one if there
    // were room.
    c.Press(6, 50, true);
    EXPECT_EQ(c.Count(), 10);
}

TEST(CurvePoints, PolylineAndItsFailures) {
    CImageToolkit toolkit;
    orv::ScopedImageToolkit install(toolkit);
    const CCurvePoints c = Curve({{0, 100}, {50, 50}, {100, 0}});
    const std::vector<POINT> line = c.Polyline();
    ASSERT_GE(line.size(), 3u);
    // Ends at 0 and 100 percent plus the frame pixel give 1 and 101.
    EXPECT_EQ(line.front().x, 1);
    EXPECT_EQ(line.back().x, 101);
    // The first vertex starts at the first point's own height; the rest stay
    // inside the plot, shifted past the frame.
    EXPECT_EQ(line.front().y, 101);
    for (std::size_t i = 1; i < line.size(); ++i) {
        EXPECT_GE(line[i].y, 1);
        EXPECT_LE(line[i].y, 100);
    }
    // Points that coincide span no curve, so the result is empty.
    const CCurvePoints same = Curve({{40, 40}, {40, 40}, {40, 40}});
    EXPECT_TRUE(same.Polyline().empty());
    // Without a plot nothing is converted: the points keep their percent.
    CCurvePoints flat = Curve({{0, 100}, {50, 50}, {100, 0}});
    // A width of 0 already counts as no plot, even with a height of 80.
    flat.SetPlotSize(0, 80);
    flat.Press(10, 10, false);
    EXPECT_TRUE(Same(All(flat), {{0, 100}, {50, 50}, {100, 0}}));
}

}  // namespace
