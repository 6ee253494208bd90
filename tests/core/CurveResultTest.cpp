/*
 * Checks CCurveResult, which turns points into B-spline control points, connected pixel chains,
 * scanline spans, strokes and offset curves. A typical path fits control points with
 * InterpolateBSpline, steps them to pixels with BSplineToPoints, or fills a traced outline with
 * PolygonToSpans. Calls report success by a kTranslate code and leave details in the engine, such
 * as m_nCount, m_rcBound or m_pBuffer, so these must be read before the next call. Expected
 * results come from geometry worked out by hand or from brute-force comparison. Many tests also
 * pass too small a buffer and expect kTranslateNoRoom.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "core/draw/CurveResult.h"

namespace {

class CurveTest : public ::testing::Test {
protected:
    // Sets up the shared point pool before each test, because calls without an output buffer write
    // there.
    void SetUp() override { orv::EnsureCurvePointPool(orv::CurvePointPoolBytes(640, 480)); }
    CCurveResult engine;
};

std::vector<DPoint> ToD(const std::vector<POINT>& p) {
    std::vector<DPoint> d;
    for (const POINT& q : p) {
        d.push_back(DPoint{static_cast<double>(q.x), static_cast<double>(q.y)});
    }
    return d;
}

// A step of at most one pixel in x and in y, diagonals included, means the chain has no gaps. A
// repeated pixel would pass as well.
void ExpectConnected(const POINT* p, int n) {
    for (int i = 1; i < n; ++i) {
        ASSERT_LE(std::abs(p[i].x - p[i - 1].x), 1) << "at " << i;
        ASSERT_LE(std::abs(p[i].y - p[i - 1].y), 1) << "at " << i;
    }
}

bool Contains(const POINT* p, int n, POINT q) {
    return std::any_of(p, p + n, [&](const POINT& a) { return a.x == q.x && a.y == q.y; });
}

// Fits an open spline and steps it, as the toolkit's curve interpolation does.
std::vector<POINT> FitAndStep(CCurveResult& e, const std::vector<DPoint>& pts) {
    // An open list of n points needs n + 2 control points: n - 1 segments, each using four
    // neighbouring ones.
    std::vector<DPoint> control(pts.size() + 2);
    // EXPECT instead of ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_EQ(e.InterpolateBSpline(pts.data(), static_cast<int>(pts.size()), control.data(),
                                   static_cast<int>(control.size()), false),
              kTranslateOk);
    std::vector<POINT> out(100000);
    EXPECT_EQ(e.BSplineToPoints(control.data(), static_cast<int>(control.size()), out.data(),
                                static_cast<int>(out.size())),
              kTranslateOk);
    // The buffer is far larger than needed; the engine's count gives the real chain length.
    out.resize(static_cast<std::size_t>(e.m_nCount));
    return out;
}

// Spline start of segment i: (D(i) + 4 D(i+1) + D(i+2)) / 6.
DPoint SplinePoint(const std::vector<DPoint>& d, std::size_t i) {
    // For control values 0, 6 and 12 this gives (0 + 24 + 12) / 6 = 6. On evenly spaced points the
    // curve passes through the middle one.
    return DPoint{(d[i].x + 4 * d[i + 1].x + d[i + 2].x) / 6,
                  (d[i].y + 4 * d[i + 1].y + d[i + 2].y) / 6};
}

TEST_F(CurveTest, OpenFitPassesThroughEveryPointAndStepsConnected) {
    // Density-curve points on the 0-2550 scale, and a long list that uses the
    // windowed solution.
    std::vector<std::vector<DPoint>> lists = {
        ToD({{0, 0}, {255, 400}, {1275, 1500}, {2000, 2300}, {2550, 2550}}),
        ToD({{0, 2550}, {800, 100}, {1600, 2400}, {2550, 0}}),
    };
    // A fixed seed with a plain remainder gives the same numbers on each platform, which the
    // standard distributions do not promise.
    std::mt19937 rng(7);
    std::vector<DPoint> longList;
    for (int i = 0; i < 60; ++i) {
        longList.push_back(DPoint{i * 40.0, static_cast<double>(rng() % 2550)});
    }
    lists.push_back(longList);
    for (const auto& pts : lists) {
        std::vector<DPoint> control(pts.size() + 2);
        ASSERT_EQ(
            engine.InterpolateBSpline(pts.data(), static_cast<int>(pts.size()), control.data(),
                                      static_cast<int>(control.size()), false),
            kTranslateOk);
        // The formula also covers the last point, the end of the last segment, since it reads
        // control points n - 1 to n + 1.
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const DPoint s = SplinePoint(control, i);
            // The tolerance is relative to the 2550 scale: about 0.0026 units.
            EXPECT_NEAR(s.x, pts[i].x, 1e-6 * 2550);
            EXPECT_NEAR(s.y, pts[i].y, 1e-6 * 2550);
        }
        const std::vector<POINT> chain = FitAndStep(engine, pts);
        ExpectConnected(chain.data(), static_cast<int>(chain.size()));
        for (const DPoint& p : pts) {
            // The input points are whole numbers, so the casts are exact and each point must
            // appear in the chain as a pixel.
            EXPECT_TRUE(Contains(chain.data(), static_cast<int>(chain.size()),
                                 POINT{static_cast<int>(p.x), static_cast<int>(p.y)}))
                << p.x << "," << p.y;
        }
        EXPECT_EQ(chain.front().x, static_cast<int>(pts.front().x));
        EXPECT_EQ(chain.back().x, static_cast<int>(pts.back().x));
    }
}

TEST_F(CurveTest, TwoPointsGiveAStraightSplineAndChain) {
    const std::vector<DPoint> pts{{2, 3}, {12, 8}};
    std::vector<DPoint> c(4);
    ASSERT_EQ(engine.InterpolateBSpline(pts.data(), 2, c.data(), 4, false), kTranslateOk);
    EXPECT_EQ(engine.m_nCount, 4);
    for (const DPoint& d : c) {  // all on the line y = 3 + (x - 2) / 2
        EXPECT_NEAR(d.y, 3 + (d.x - 2) / 2, 1e-12);
    }
    const std::vector<POINT> chain = FitAndStep(engine, pts);
    ExpectConnected(chain.data(), static_cast<int>(chain.size()));
    EXPECT_EQ(chain.front().x, 2);
    EXPECT_EQ(chain.front().y, 3);
    EXPECT_EQ(chain.back().x, 12);
    EXPECT_EQ(chain.back().y, 8);
    // The line runs from x = 2 to 12 and rises only 5, so x advances on each step: 11 pixels.
    EXPECT_EQ(chain.size(), 11u);  // one pixel per column
}

// At a knot the spline gives (D(i-1) + 4 D(i) + D(i+1)) / 6. With D = i * i this is i * i + 2/6,
// so the control points must lie 1/3 lower. The x values are linear and need no shift. The check
// includes both ends, so the end conditions must reproduce a parabola too.
TEST_F(CurveTest, ParabolaControlPointsAreShiftedBySixthOfSecondDifference) {
    std::vector<DPoint> pts;
    for (int i = 0; i < 8; ++i) {
        pts.push_back(DPoint{static_cast<double>(i), static_cast<double>(i * i)});
    }
    std::vector<DPoint> c(10);
    ASSERT_EQ(engine.InterpolateBSpline(pts.data(), 8, c.data(), 10, false), kTranslateOk);
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(c[i + 1].x, i, 1e-9);
        EXPECT_NEAR(c[i + 1].y, i * i - 2.0 / 6, 1e-9);
    }
}

TEST_F(CurveTest, ClosedListsPassThroughPointsAcrossTheFilterSwitch) {
    // Starts at 3, the smallest closed list the fit accepts.
    for (int n : {3, 4, 29, 30, 45}) {
        std::vector<DPoint> pts;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / n;
            // The i % 3 term shifts points off the ellipse, so a symmetric outline cannot hide an
            // indexing mistake.
            pts.push_back(DPoint{100 + 80 * std::cos(a) + (i % 3), 100 + 60 * std::sin(a)});
        }
        // A closed list has n segments, one more than an open one, and so needs n + 3 control
        // points.
        std::vector<DPoint> c(static_cast<std::size_t>(n) + 3);
        ASSERT_EQ(engine.InterpolateBSpline(pts.data(), n, c.data(), n + 3, true), kTranslateOk);
        EXPECT_EQ(CCurveResult::GetControlPointCount(pts.data(), n, true), n + 3);
        // Segment i starts at D(i) + 4 D(i+1) + D(i+2), which is P(i + 1).
        for (int i = 0; i < n; ++i) {
            const DPoint s = SplinePoint(c, static_cast<std::size_t>(i));
            EXPECT_NEAR(s.x, pts[(i + 1) % n].x, 1e-5) << n << " " << i;
            EXPECT_NEAR(s.y, pts[(i + 1) % n].y, 1e-5) << n << " " << i;
        }
        // A repeated first point at the end changes nothing.
        std::vector<DPoint> repeated = pts;
        // The results are compared exactly, not within a tolerance, so the repeated point has to
        // be dropped before the fit.
        repeated.push_back(pts[0]);
        std::vector<DPoint> c2(static_cast<std::size_t>(n) + 3);
        ASSERT_EQ(engine.InterpolateBSpline(repeated.data(), n + 1, c2.data(), n + 3, true),
                  kTranslateOk);
        for (int i = 0; i < n + 3; ++i) {
            EXPECT_EQ(c[i].x, c2[i].x);
            EXPECT_EQ(c[i].y, c2[i].y);
        }
    }
}

TEST_F(CurveTest, TooFewPointsAndNoRoom) {
    const std::vector<DPoint> two{{0, 0}, {5, 5}};
    std::vector<DPoint> c(8);
    // An open fit needs two points and a closed one three. Two open points need four control
    // points, so room for three fails.
    EXPECT_EQ(engine.InterpolateBSpline(two.data(), 1, c.data(), 8, false), kTranslateTooFew);
    EXPECT_EQ(engine.InterpolateBSpline(two.data(), 2, c.data(), 8, true), kTranslateTooFew);
    EXPECT_EQ(engine.InterpolateBSpline(two.data(), 2, c.data(), 3, false), kTranslateNoRoom);
    EXPECT_EQ(CCurveResult::GetControlPointCount(two.data(), 2, true), 0);

    // Four equal control points give a curve without length, which counts as too few points and
    // not as a single pixel.
    const std::vector<DPoint> same(4, DPoint{3, 3});
    std::vector<POINT> out(10);
    EXPECT_EQ(engine.BSplineToPoints(same.data(), 4, out.data(), 10), kTranslateTooFew);
}

TEST_F(CurveTest, ChainCapacityOneTooSmallWritesNothingBeyond) {
    const std::vector<DPoint> pts = ToD({{0, 0}, {30, 10}, {60, 0}});
    const std::vector<POINT> chain = FitAndStep(engine, pts);
    std::vector<DPoint> c(5);
    ASSERT_EQ(engine.InterpolateBSpline(pts.data(), 3, c.data(), 5, false), kTranslateOk);
    const int n = static_cast<int>(chain.size());
    // The markers fill the slots from n - 1 onwards, so a write past the stated capacity would
    // show. A capacity of exactly n succeeds below.
    std::vector<POINT> out(static_cast<std::size_t>(n) + 4, POINT{-777, -777});
    EXPECT_EQ(engine.BSplineToPoints(c.data(), 5, out.data(), n - 1), kTranslateNoRoom);
    for (int i = n - 1; i < n + 4; ++i) {
        EXPECT_EQ(out[i].x, -777);
    }
    EXPECT_EQ(engine.BSplineToPoints(c.data(), 5, out.data(), n), kTranslateOk);
    // The count is an estimate that may fall short of the real chain length, by up to 10 here, so
    // a buffer sized from it needs some reserve.
    EXPECT_GE(engine.CountBSplinePoints(c.data(), 5) + 10, n);
}

TEST_F(CurveTest, BackAndForthHorizontalSegmentCannotBeStepped) {
    // x runs forward and back, y is constant: a break parameter exists, so y
    // must be solvable too, and is not.
    const std::vector<DPoint> c{{0, 5}, {10, 5}, {10, 5}, {0, 5}};
    std::vector<POINT> out(100);
    // x starts at (0 + 40 + 10) / 6 = 8.33, peaks at 9.58 halfway and returns to 8.33.
    EXPECT_EQ(engine.BSplineToPoints(c.data(), 4, out.data(), 100), kTranslateTooFew);
}

TEST_F(CurveTest, FlatteningAStraightSegment) {
    // B-spline control points evenly spaced on a line: one straight segment.
    const std::vector<DPoint> c{{-3, -4}, {0, 0}, {3, 4}, {6, 8}};
    std::vector<CurveSample> s(100);
    ASSERT_EQ(engine.FlattenBSpline(c.data(), 4, s.data(), 100, 1), kTranslateOk);
    // The curve runs from (0, 0) to (3, 4), a length of 5. Five samples split it into four equal
    // parts, so the running length s grows by 1.25 each time.
    ASSERT_EQ(engine.m_nCount, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(s[i].s, 5.0 * i / 4, 1e-9);
    }
    // An S bend gets extra samples until every chord passes.
    const std::vector<DPoint> bend{{0, 0}, {100, 0}, {0, 100}, {100, 100}};
    ASSERT_EQ(engine.FlattenBSpline(bend.data(), 4, s.data(), 100, 1), kTranslateOk);
    EXPECT_GT(engine.m_nCount, 5);
    // The straight segment already took five samples, so four slots cannot hold the bend.
    EXPECT_EQ(engine.FlattenBSpline(bend.data(), 4, s.data(), 4, 1), kTranslateNoRoom);
}

TEST_F(CurveTest, TracedPolylines) {
    struct Case {
        std::vector<POINT> in;
        std::vector<POINT> expected;
    };
    // In the line to (4, 1) the exact height at x = 2 is 0.5 and rounds up, so the step falls
    // there. In the last case the corner (0, -2) appears once although two segments share it.
    const std::vector<Case> cases = {
        {{{0, 0}, {5, 0}}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
        {{{0, 0}, {3, 3}}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {{{0, 0}, {4, 1}}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
        {{{0, 0}, {0, -2}, {2, -2}}, {{0, 0}, {0, -1}, {0, -2}, {1, -2}, {2, -2}}},
    };
    for (const Case& c : cases) {
        std::vector<POINT> out(32);
        ASSERT_EQ(engine.TracePolyline(c.in.data(), static_cast<int>(c.in.size()), out.data(), 32),
                  kTranslateOk);
        ASSERT_EQ(engine.m_nCount, static_cast<int>(c.expected.size()));
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(out[i].x, c.expected[i].x);
            EXPECT_EQ(out[i].y, c.expected[i].y);
        }
    }
    const std::vector<POINT> line{{0, 0}, {9, 3}};
    std::vector<POINT> small(5);
    // The line covers the 10 columns 0 to 9, twice what the buffer holds.
    EXPECT_EQ(engine.TracePolyline(line.data(), 2, small.data(), 5), kTranslateNoRoom);
}

TEST_F(CurveTest, DefaultOutputGoesToThePool) {
    const std::vector<POINT> line{{0, 0}, {7, 0}};
    ASSERT_EQ(engine.TracePolyline(line.data(), 2, nullptr, 0), kTranslateOk);
    // The pool is shared, so a result left there lasts only until another call writes to it.
    EXPECT_EQ(engine.m_pBuffer, static_cast<void*>(g_curvePointPool));
    EXPECT_EQ(engine.m_nCount, 8);
}

// ---- Strokes and spans --------------------------------------------------------------------

std::set<std::pair<int, int>> PixelsOf(const ScanSpan* s, int n) {
    // Spans are half-open: x0 is included, x1 is not. A failed insert means two spans cover the
    // same pixel, which would paint it twice.
    std::set<std::pair<int, int>> px;
    for (int i = 0; i < n; ++i) {
        for (int x = s[i].x0; x < s[i].x1; ++x) {
            EXPECT_TRUE(px.insert({x, s[i].y}).second) << "overlap at " << x << "," << s[i].y;
        }
    }
    return px;
}

// Lattice point inside (even-odd, half-open rule) or on the chain.
bool InsideOrOn(const std::vector<POINT>& poly, int x, int y) {
    bool inside = false;
    const std::size_t n = poly.size();
    // j trails i and starts at the last point, so the closing edge is tested too. In a connected
    // chain each lattice point on the outline is itself a vertex, so the equality test above the
    // crossing test covers "on".
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const POINT& a = poly[i];
        const POINT& b = poly[j];
        if (a.x == x && a.y == y) {
            return true;
        }
        // Using > on both ends counts a vertex lying on row y for just one of its edges and skips
        // horizontal edges.
        if ((a.y > y) != (b.y > y)) {
            // x of the edge at row y compared exactly in integers.
            const long long lhs = static_cast<long long>(x - a.x) * (b.y - a.y);
            const long long rhs = static_cast<long long>(b.x - a.x) * (y - a.y);
            // Both sides were multiplied by b.y - a.y to avoid a division, so the comparison turns
            // round when that is negative. It holds when the edge crosses the row to the right of
            // x.
            if ((b.y - a.y > 0) ? lhs < rhs : lhs > rhs) {
                inside = !inside;
            }
        }
    }
    return inside;
}

TEST_F(CurveTest, PolygonSpansMatchBruteForceOnRandomPolygons) {
    std::mt19937 rng(12345);
    for (int trial = 0; trial < 40; ++trial) {
        // A star-shaped polygon: simple, with its edges kept apart.
        const int k = 4 + static_cast<int>(rng() % 8);
        std::vector<POINT> vertices;
        for (int i = 0; i < k; ++i) {
            // The random part stays below 0.3 of a step, so the angles increase and the polygon
            // cannot cross itself. The radius is 15 to 54 around (70, 70), which keeps it inside
            // the 140 x 140 grid checked below.
            const double a = 2 * M_PI * (i + 0.3 * (rng() % 100) / 100.0) / k;
            const double r = 15 + static_cast<double>(rng() % 40);
            vertices.push_back(POINT{static_cast<int>(70 + r * std::cos(a)),
                                     static_cast<int>(70 + r * std::sin(a))});
        }
        // Odd trials run the other way round: a single outline must fill the same in both
        // directions.
        if (trial % 2 == 1) {
            std::reverse(vertices.begin(), vertices.end());
        }
        vertices.push_back(vertices.front());
        std::vector<POINT> chain(4000);
        ASSERT_EQ(engine.TracePolyline(vertices.data(), static_cast<int>(vertices.size()),
                                       chain.data(), 4000),
                  kTranslateOk);
        chain.resize(static_cast<std::size_t>(engine.m_nCount) - 1);  // last repeats first
        std::vector<ScanSpan> spans(4000);
        ASSERT_EQ(
            engine.PolygonToSpans(chain.data(), static_cast<int>(chain.size()), spans.data(), 4000),
            kTranslateOk);
        const auto px = PixelsOf(spans.data(), engine.m_nCount);
        for (int y = 0; y < 140; ++y) {
            for (int x = 0; x < 140; ++x) {
                ASSERT_EQ(px.count({x, y}) == 1, InsideOrOn(chain, x, y))
                    << "trial " << trial << " at " << x << "," << y;
            }
        }
        // The estimate may be too low, by at most one span for each of the 140 rows checked.
        EXPECT_LE(engine.m_nCount,
                  EstimateSpanCount(chain.data(), static_cast<int>(chain.size())) + 140);
        // Full output lists stop with 1.
        EXPECT_EQ(
            engine.PolygonToSpans(chain.data(), static_cast<int>(chain.size()), spans.data(), 3),
            kTranslateNoRoom);
    }
}

// The 8-connected outline of a square, clockwise on the screen (y down) or not.
std::vector<POINT> SquareOutline(int x0, int y0, int x1, int y1, bool clockwise) {
    // Each side leaves out its end corner, which the next side starts with. So no corner appears
    // twice, and the last point is a neighbour of the first, not a repeat of it.
    std::vector<POINT> p;
    for (int x = x0; x < x1; ++x)
        p.push_back({x, y0});
    for (int y = y0; y < y1; ++y)
        p.push_back({x1, y});
    for (int x = x1; x > x0; --x)
        p.push_back({x, y1});
    for (int y = y1; y > y0; --y)
        p.push_back({x0, y});
    if (!clockwise)
        std::reverse(p.begin(), p.end());
    return p;
}

TEST_F(CurveTest, SeveralOutlinesFillByTheirDirections) {
    // An inner outline running against the outer one cuts a hole; one
    // running with it adds nothing.
    for (const bool against : {true, false}) {
        std::vector<POINT> points = SquareOutline(10, 10, 40, 30, true);
        // With against true the inner square runs opposite to the outer one. An even-odd rule
        // would cut a hole in both cases, so the second one shows that direction decides.
        const std::vector<POINT> inner = SquareOutline(18, 15, 25, 22, !against);
        // The outlines lie one after the other in a single array, and the counts tell where each
        // ends.
        const int counts[2] = {static_cast<int>(points.size()), static_cast<int>(inner.size())};
        points.insert(points.end(), inner.begin(), inner.end());
        std::vector<ScanSpan> spans(200);
        ASSERT_EQ(engine.PolygonsToSpans(points.data(), 2, counts, spans.data(), 200),
                  kTranslateOk);
        const auto px = PixelsOf(spans.data(), engine.m_nCount);
        for (int y = 5; y < 35; ++y) {
            for (int x = 5; x < 45; ++x) {
                const bool inOuter = x >= 10 && x <= 40 && y >= 10 && y <= 30;
                // The bounds are strict because the inner outline itself stays filled: the hole
                // covers x 19 to 24 and y 16 to 21.
                const bool inHole = x > 18 && x < 25 && y > 15 && y < 22;
                ASSERT_EQ(px.count({x, y}) == 1, inOuter && !(against && inHole))
                    << against << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(CurveTest, OutlineSpanBasics) {
    // The points share a row and are out of order, so the span must run from the smallest x to one
    // past the largest.
    const std::vector<POINT> row{{5, 2}, {9, 2}, {7, 2}};
    std::vector<ScanSpan> s(10);
    ASSERT_EQ(engine.PolygonToSpans(row.data(), 3, s.data(), 10), kTranslateOk);
    ASSERT_EQ(engine.m_nCount, 1);
    EXPECT_EQ(s[0].x0, 5);
    EXPECT_EQ(s[0].x1, 10);
    EXPECT_EQ(engine.PolygonToSpans(row.data(), 0, s.data(), 10), kTranslateTooFew);

    // A square traced clockwise: one span per row, ending one past the right edge.
    std::vector<POINT> square;
    for (int x = 0; x <= 4; ++x)
        square.push_back({x, 0});
    for (int y = 1; y <= 4; ++y)
        square.push_back({4, y});
    for (int x = 3; x >= 0; --x)
        square.push_back({x, 4});
    for (int y = 3; y >= 1; --y)
        square.push_back({0, y});
    ASSERT_EQ(engine.PolygonToSpans(square.data(), static_cast<int>(square.size()), s.data(), 10),
              kTranslateOk);
    ASSERT_EQ(engine.m_nCount, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s[i].y, i);
        EXPECT_EQ(s[i].x0, 0);
        EXPECT_EQ(s[i].x1, 5);
    }
    // The bounds are exclusive like the spans: the last pixel is 4, so right and bottom are 5.
    EXPECT_EQ(engine.m_rcBound.right, 5);
    EXPECT_EQ(engine.m_rcBound.bottom, 5);
}

TEST_F(CurveTest, BrushDotsAndStrokeWidths) {
    std::vector<ScanSpan> s(400);
    const POINT dot[] = {{10, 10}};
    ASSERT_EQ(engine.StrokeToSpans(dot, 1, 3, false, false, s.data(), 400), kTranslateOk);
    std::vector<int> widths;
    for (int i = 0; i < engine.m_nCount; ++i)
        widths.push_back(s[i].x1 - s[i].x0);
    // A round dot of width 3 is a plus shape of 5 pixels; the square one below fills all 9.
    EXPECT_EQ(widths, (std::vector<int>{1, 3, 1}));
    ASSERT_EQ(engine.StrokeToSpans(dot, 1, 3, true, false, s.data(), 400), kTranslateOk);
    EXPECT_EQ(PixelsOf(s.data(), engine.m_nCount).size(), 9u);
    // A dot larger than any table, and one whose rows do not fit.
    ASSERT_EQ(engine.StrokeToSpans(dot, 1, 301, false, false, s.data(), 400), kTranslateOk);
    EXPECT_EQ(engine.m_nCount, 301);
    // Twelve rows need twelve spans, one more than the buffer holds.
    EXPECT_EQ(engine.StrokeToSpans(dot, 1, 12, false, false, s.data(), 11), kTranslateNoRoom);

    const POINT line[] = {{10, 10}, {60, 30}, {110, 10}};
    // For this narrower stroke the span buffer receives the centre line as POINTs, so the caller
    // has to check the code before reading it. Width 11 below yields real spans.
    EXPECT_EQ(engine.StrokeToSpans(line, 3, 10, false, false, s.data(), 400), kTranslateAsPoints);
    ExpectConnected(reinterpret_cast<POINT*>(s.data()), engine.m_nCount);
    for (const bool square : {false, true}) {
        ASSERT_EQ(engine.StrokeToSpans(line, 3, 11, square, false, s.data(), 400), kTranslateOk);
        const auto px = PixelsOf(s.data(), engine.m_nCount);
        EXPECT_TRUE(px.count({60, 30}));  // the stroke's middle is covered
        // Fifteen pixels below the bend, well beyond the half-width of 5.5.
        EXPECT_FALSE(px.count({60, 45}));
        EXPECT_EQ(engine.StrokeToSpans(line, 3, 11, square, false, s.data(), 5), kTranslateNoRoom);
    }
}

TEST_F(CurveTest, ProfileAndOffsetCurves) {
    const std::vector<DPoint> pts{{10, 50}, {60, 40}, {120, 60}, {180, 50}};
    const std::vector<DPoint> profile{{0, 2}, {50, 8}, {100, 2}};
    std::vector<ScanSpan> s(2000);
    ASSERT_EQ(engine.ProfileStroke(pts.data(), 4, profile.data(), 3, s.data(), 2000), kTranslateOk);
    const auto px = PixelsOf(s.data(), engine.m_nCount);
    // x = 95 lies halfway between the ends at 10 and 180, where the profile is at its peak of 8.
    EXPECT_TRUE(px.count({95, 50}));
    ASSERT_EQ(engine.SmoothProfileStroke(pts.data(), 4, profile.data(), 3, s.data(), 2000),
              kTranslateOk);

    ASSERT_EQ(engine.OffsetDPolyline(pts.data(), 4, 5.0, false), kTranslateOk);
    // These calls take no output buffer, so the chain is read through m_pBuffer, and the pointer
    // is fetched again after the next call.
    const auto* chain = static_cast<const POINT*>(engine.m_pBuffer);
    ExpectConnected(chain, engine.m_nCount);
    const POINT two[] = {{0, 0}, {20, 0}};
    ASSERT_EQ(engine.OffsetPolyline(two, 2, -3.0, false), kTranslateOk);
    chain = static_cast<const POINT*>(engine.m_pBuffer);
    EXPECT_EQ(chain[0].y, 3);  // moved to the right of the direction of travel

    int count = 0;
    // Without a buffer the call only reports how many points it would produce.
    ASSERT_EQ(engine.SmoothTwice(pts.data(), 4, nullptr, count), kTranslateOk);
    EXPECT_GT(count, 4);
    std::vector<DPoint> few(3);
    int three = 3;
    // Here the count goes in as the capacity and comes back as the number written. A short buffer
    // is no error, unlike in the span calls.
    ASSERT_EQ(engine.SmoothTwice(pts.data(), 4, few.data(), three), kTranslateOk);
    EXPECT_EQ(three, 3);
}

bool AnySelfCrossing(const DPoint* p, int n) {
    auto cross = [](DPoint a, DPoint b, DPoint c) {
        return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    };
    for (int i = 0; i + 1 < n; ++i) {
        // Starts two segments on, because neighbouring segments share an end point and would
        // always touch.
        for (int j = i + 2; j + 1 < n; ++j) {
            const double d1 = cross(p[i], p[i + 1], p[j]);
            const double d2 = cross(p[i], p[i + 1], p[j + 1]);
            const double d3 = cross(p[j], p[j + 1], p[i]);
            const double d4 = cross(p[j], p[j + 1], p[i + 1]);
            // Two segments cross when the ends of each lie on opposite sides of the other. The
            // 1e-9 margin keeps mere touching or overlap on one line, where a product is near
            // zero, from counting.
            if (((d1 > 1e-9 && d2 < -1e-9) || (d1 < -1e-9 && d2 > 1e-9)) &&
                ((d3 > 1e-9 && d4 < -1e-9) || (d3 < -1e-9 && d4 > 1e-9))) {
                return true;
            }
        }
    }
    return false;
}

TEST_F(CurveTest, ContourOffsetHasNoLoopsAndKeepsItsDistance) {
    // A tight hairpin: offset inwards by more than half its width loops.
    const std::vector<DPoint> hairpin{{0, 0}, {40, 0}, {44, 3}, {40, 6}, {0, 6}};
    std::vector<DPoint> out(4000);
    // The two arms are 6 apart, so an offset of 5 exceeds the half-width of 3 and the raw curve
    // would fold over itself.
    ASSERT_EQ(engine.OffsetContour(hairpin.data(), 5, out.data(), 4000, 5.0, 3.0), kTranslateOk);
    EXPECT_FALSE(AnySelfCrossing(out.data(), engine.m_nCount));
    // Two runs meeting at a corner get an apex between them.
    const std::vector<DPoint> corner{{0, 0}, {25, 0}, {50, 0}, {50, 0}, {50, 25}, {50, 50}};
    // The doubled point (50, 0) separates the two runs.
    ASSERT_EQ(engine.OffsetContour(corner.data(), 6, out.data(), 4000, -4.0, 2.0), kTranslateOk);
    const int n = engine.m_nCount;
    ASSERT_GT(n, 10);
    EXPECT_FALSE(AnySelfCrossing(out.data(), n));
    for (int i = 0; i < n; ++i) {
        // Distance to the L: at least the offset, at most the corner limit.
        const DPoint& p = out[i];
        // How far x lies beyond the ends of the first arm, 0 while it is alongside; combined with
        // y it gives the distance to a segment, not to an endless line.
        const double dx = std::max({0.0 - p.x, p.x - 50.0, 0.0});
        const double toFirst = std::hypot(dx, p.y);
        const double dy = std::max({0.0 - p.y, p.y - 50.0, 0.0});
        const double toSecond = std::hypot(p.x - 50, dy);
        const double d = std::min(toFirst, toSecond);
        // The limits are the offset 4 and twice that, 8, each with 0.1 to spare. A plain
        // right-angle apex would lie at 4 * 1.414 = 5.66.
        EXPECT_GT(d, 3.9) << i;
        EXPECT_LT(d, 8.1) << i;
    }
    EXPECT_EQ(engine.OffsetContour(corner.data(), 6, out.data(), 20, -4.0, 2.0), kTranslateNoRoom);
    EXPECT_EQ(engine.OffsetContour(corner.data(), 1, out.data(), 4000, -4.0, 2.0),
              kTranslateTooFew);
}

TEST_F(CurveTest, QuadBezierAndCircleRuns) {
    const std::vector<DPoint> q{{0, 0}, {20, 40}, {40, 0}};
    std::vector<POINT> out(200);
    ASSERT_EQ(engine.QuadBezierToPoints(q.data(), out.data(), 200), kTranslateOk);
    ExpectConnected(out.data(), engine.m_nCount);
    EXPECT_EQ(out[engine.m_nCount - 1].x, 40);
    // The curve peaks at t = 0.5 with y = (0 + 2 * 40 + 0) / 4 = 20. The bottom is that value
    // itself, not one past it as for spans.
    EXPECT_EQ(engine.m_rcBound.bottom, 20);
    // Getting from x = 0 to 40 in single steps takes at least 41 points.
    EXPECT_EQ(engine.QuadBezierToPoints(q.data(), out.data(), 10), kTranslateNoRoom);

    std::vector<CircleRow> rows(20);
    // A diameter of 11 gives one entry per row, 44 to 54, so the 10 slots offered at the end are
    // too few.
    ASSERT_EQ(engine.CircleOutlineRuns(50, 50, 11, rows.data(), 20), kTranslateOk);
    ASSERT_EQ(engine.m_nCount, 11);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(rows[i].y, 44 + i);  // from trunc(50 - 5.5)
        // Each row holds two half-open runs, one per side of the outline, and neither may be
        // empty.
        EXPECT_LT(rows[i].leftStart, rows[i].leftEnd);
        EXPECT_LT(rows[i].rightStart, rows[i].rightEnd);
        EXPECT_EQ(rows[i].leftStart, rows[10 - i].leftStart);  // mirrored halves
    }
    EXPECT_EQ(engine.CircleOutlineRuns(50, 50, 11, rows.data(), 10), kTranslateNoRoom);
}

}  // namespace
