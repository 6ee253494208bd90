// Scan conversion of closed polygons: spans against exact areas, the two
// winding rules, and the spill files that hold long crossing and span lists.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/draw/CurveResult.h"
#include "core/draw/SpillBuffer.h"
#include "platform/Profile.h"
#include "support/PolygonArea.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace {

// Tests how closed polygons and paths become horizontal pixel spans, with helpers that build
// shapes, run the conversion and measure what it covers. The last point has to repeat the first,
// so the shape builders close their outlines before handing them on. Expected values come from
// geometry, from single probed pixels, or from a second run with smaller buffers. The spill
// buffers are reached through free functions, not through the engine, so the spill fixture empties
// them and redirects their folder before each of its tests.
std::vector<DPoint> Closed(std::vector<DPoint> p) {
    p.push_back(p.front());
    return p;
}

// A fresh engine for each call keeps engine state from carrying over between conversions. With
// result left null, the caller gets the spans but not the return code.
std::vector<ScanSpan> Convert(const std::vector<DPoint>& p, int rule, int* result = nullptr) {
    CCurveResult engine;
    std::vector<ScanSpan> spans;
    const int r = engine.ScanConvertPolygon(p.data(), static_cast<int>(p.size()), spans, rule);
    if (result != nullptr) {
        *result = r;
    }
    return spans;
}

bool Covered(const std::vector<ScanSpan>& spans, int x, int y) {
    for (const ScanSpan& s : spans) {
        if (s.y == y && x >= s.x0 && x < s.x1) {
            return true;
        }
    }
    return false;
}

using orv::test::SpanArea;

double ShoelaceArea(const std::vector<DPoint>& p) {
    return std::fabs(orv::test::SignedArea(p));
}

double Perimeter(const std::vector<DPoint>& p) {
    double l = 0;
    // Walks neighbouring pairs, so the closing edge counts because the first point is repeated.
    // Writing i + 1 < size avoids unsigned wrap-around on an empty list.
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        l += std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y);
    }
    return l;
}

// A simple polygon: random radii at increasing angles around a centre.
std::vector<DPoint> RandomStar(std::mt19937& rng, int corners, double radius) {
    std::uniform_real_distribution<double> r(radius * 0.3, radius);
    std::vector<DPoint> p;
    for (int i = 0; i < corners; ++i) {
        const double a = 2 * M_PI * i / corners;
        const double d = r(rng);
        p.push_back(DPoint{500.3 + d * std::cos(a), 400.7 + d * std::sin(a)});
    }
    return Closed(p);
}

std::vector<DPoint> Circle(double cx, double cy, double radius, int corners) {
    std::vector<DPoint> p;
    for (int i = 0; i < corners; ++i) {
        const double a = 2 * M_PI * i / corners;
        p.push_back(DPoint{cx + radius * std::cos(a), cy + radius * std::sin(a)});
    }
    return Closed(p);
}

// A tall zigzag band: every row is crossed by both of its sides.
std::vector<DPoint> TallBand(int rows) {
    return Closed({{10, 0}, {20, 0}, {20, double(rows)}, {10, double(rows)}});
}

std::vector<std::string> DeletedScratchFiles(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    // Linux lists the process's open descriptors here as symbolic links, and the link text of an
    // unlinked file ends in "(deleted)". A file without a directory entry can still be found this
    // way.
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        if (!ec && target.rfind((folder / "tmp").string(), 0) == 0 &&
            target.find("(deleted)") != std::string::npos) {
            found.push_back(target);
        }
    }
    return found;
}

TEST(ScanConvertTest, UnitSquareIsOneSpanOnRowZero) {
    CCurveResult engine;
    const auto square = Closed({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    std::vector<ScanSpan> spans;
    ASSERT_EQ(engine.ScanConvertPolygon(square.data(), 5, spans, 1), 0);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].y, 0);
    EXPECT_EQ(spans[0].x0, 0);
    EXPECT_EQ(spans[0].x1, 1);
    EXPECT_EQ(engine.m_nCount, 1);
    EXPECT_EQ(engine.m_rcBound.left, 0);
    EXPECT_EQ(engine.m_rcBound.top, 0);
    EXPECT_EQ(engine.m_rcBound.right, 1);
    EXPECT_EQ(engine.m_rcBound.bottom, 1);
}

TEST(ScanConvertTest, OpenPolygonFailsAndTinyGapIsClosed) {
    auto square = Closed({{0, 0}, {8, 0}, {8, 8}, {0, 8}});
    // The end point now misses the start by 1e-10, which is rejected with code 2; further down, a
    // gap of 1e-12 still counts as closed.
    square.back().x += 1e-10;
    int result = -1;
    EXPECT_TRUE(Convert(square, 1, &result).empty());
    EXPECT_EQ(result, 2);
    square.back().x = 1e-12;
    EXPECT_EQ(SpanArea(Convert(square, 1, &result)), 64);
    EXPECT_EQ(result, 0);
}

TEST(ScanConvertTest, PentagramCentreDependsOnTheRule) {
    std::vector<DPoint> star;
    for (int i = 0; i < 5; ++i) {
        // Steps of 144 degrees visit every second corner, so the outline winds twice around the
        // centre. Two is even, which rule 0 leaves out, and nonzero, which rule 1 fills.
        const double a = -M_PI / 2 + i * 4 * M_PI / 5;
        star.push_back(DPoint{100 + 80 * std::cos(a), 100 + 80 * std::sin(a)});
    }
    star = Closed(star);
    const auto evenOdd = Convert(star, 0);
    const auto nonzero = Convert(star, 1);
    EXPECT_FALSE(Covered(evenOdd, 100, 100));
    EXPECT_TRUE(Covered(nonzero, 100, 100));
    // A tip belongs to the star under both rules.
    EXPECT_TRUE(Covered(evenOdd, 100, 30));
    EXPECT_TRUE(Covered(nonzero, 100, 30));
    EXPECT_GT(SpanArea(nonzero), SpanArea(evenOdd));
}

TEST(ScanConvertTest, AreasOfRandomPolygonsAndCirclesLieWithinOnePerimeter) {
    std::mt19937 rng(12);
    std::vector<std::vector<DPoint>> shapes;
    for (int i = 0; i < 20; ++i) {
        shapes.push_back(RandomStar(rng, 5 + i * 3, 30 + 20 * i));
    }
    for (double r : {3.0, 17.5, 120.0, 800.0}) {
        shapes.push_back(Circle(1000.5, -300.25, r, 400));
    }
    for (const auto& p : shapes) {
        for (int rule : {0, 1}) {
            int result = -1;
            const auto spans = Convert(p, rule, &result);
            ASSERT_EQ(result, 0);
            // Pixels count whole, so the error arises along the outline and the tolerance grows
            // with its length. For the circle of radius 3 the area is about 28.3 and the tolerance
            // about 18.8.
            EXPECT_NEAR(double(SpanArea(spans)), ShoelaceArea(p), Perimeter(p))
                << "rule " << rule << ", " << p.size() << " points";
        }
    }
}

TEST(ScanConvertTest, SpilledListsGiveTheSameSpans) {
    std::mt19937 rng(5);
    const auto polygon = RandomStar(rng, 300, 600);
    const auto plain = Convert(polygon, 1);
    std::vector<ScanSpan> spilled;
    {
        orv::ScopedSpillCapacity small(16);
        spilled = Convert(polygon, 1);
        // Shows that the small capacity really sent crossings to a file; otherwise two runs in
        // memory could match and say nothing about spilling.
        EXPECT_TRUE(orv::ThreadPointSpill().HasFile());
    }
    ASSERT_EQ(plain.size(), spilled.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        ASSERT_EQ(plain[i].y, spilled[i].y);
        ASSERT_EQ(plain[i].x0, spilled[i].x0);
        ASSERT_EQ(plain[i].x1, spilled[i].x1);
    }
    // A path of two polygons also goes through its own lists.
    std::vector<DPoint> points = polygon;
    const auto second = Circle(2000, 2000, 50, 64);
    points.insert(points.end(), second.begin(), second.end());
    // Flag 2 draws a line, 6 starts a figure and an added 1 closes it, as in the GDI path types.
    // Each figure thus reads 6, 2, ..., 2, 3.
    std::vector<BYTE> flags(points.size(), 2);
    flags[0] = 6;
    flags[polygon.size() - 1] |= 1;
    flags[polygon.size()] = 6;
    flags.back() |= 1;
    CCurveResult a;
    CCurveResult b;
    std::vector<ScanSpan> pathPlain;
    std::vector<ScanSpan> pathSpilled;
    ASSERT_EQ(a.ScanConvertPath(points.data(), flags.data(), int(points.size()), pathPlain), 0);
    {
        orv::ScopedSpillCapacity small(16);
        ASSERT_EQ(b.ScanConvertPath(points.data(), flags.data(), int(points.size()), pathSpilled),
                  0);
    }
    ASSERT_EQ(pathPlain.size(), pathSpilled.size());
    EXPECT_EQ(SpanArea(pathPlain), SpanArea(pathSpilled));
    // The circle around (2000, 2000) lies clear of the polygon, which reaches at most about 1100
    // on x, so the two areas simply add.
    EXPECT_EQ(SpanArea(pathPlain), SpanArea(plain) + SpanArea(Convert(second, 1)));
}

TEST(ScanConvertTest, PathCountsFirstThenWritesAndKeepsReversedHoles) {
    // An outer square clockwise and a hole the other way round.
    const std::vector<DPoint> points{{0, 0},   {40, 0},  {40, 40}, {0, 40},  {0, 0},
                                     {10, 10}, {10, 30}, {30, 30}, {30, 10}, {10, 10}};
    const std::vector<BYTE> flags{6, 2, 2, 2, 3, 6, 2, 2, 2, 3};
    CCurveResult engine;
    int count = 0;
    // A null output asks for the number of spans: the call returns 1 and stores it in count. With
    // a buffer, the last argument is the room available, and 59 for 60 spans fails with 2.
    ASSERT_EQ(engine.ScanConvertPath(points.data(), flags.data(), 10, nullptr, count), 1);
    EXPECT_EQ(count, 60);  // rows 0-9 and 30-39 one span, rows 10-29 two
    std::vector<ScanSpan> spans(static_cast<std::size_t>(count));
    int capacity = count - 1;
    EXPECT_EQ(engine.ScanConvertPath(points.data(), flags.data(), 10, spans.data(), capacity), 2);
    capacity = count;
    ASSERT_EQ(engine.ScanConvertPath(points.data(), flags.data(), 10, spans.data(), capacity), 0);
    // Inside the hole the opposite directions sum to winding 0, and two crossings are even, so
    // either rule leaves out its 400 pixels.
    EXPECT_EQ(SpanArea(spans), 40 * 40 - 20 * 20);
    EXPECT_FALSE(Covered(spans, 20, 20));
    EXPECT_TRUE(Covered(spans, 5, 20));
}

TEST(ScanConvertTest, PoolOutputTooSmallFails) {
    // Starts from a released pool, so that room left by an earlier conversion can't make the first
    // call succeed.
    orv::ReleaseCurvePointPool();
    CCurveResult engine;
    const auto square = Closed({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    EXPECT_EQ(engine.ScanConvertPolygon(square.data(), 5, nullptr, -1, 1), 2);
    EXPECT_EQ(engine.m_nResult, 1);
    orv::EnsureCurvePointPool(12 * 4);
    EXPECT_EQ(engine.ScanConvertPolygon(square.data(), 5, nullptr, -1, 1), 0);
    EXPECT_EQ(engine.m_nCount, 4);
    orv::ReleaseCurvePointPool();
}

struct StepCase {
    const char* name;
    std::vector<POINT> in;
    std::vector<int> expectedX;
};

TEST(ScanConvertTest, CrossingStepsAreStraightened) {
    // Where the column stands still between two neighbouring rows, the larger move beside it is
    // split. Columns 0, 4, 4, 6 move by 4, 0, 2, so the second crossing goes halfway between 0 and
    // 4, giving 0, 2, 4, 6. If both moves are 4, the one before the pause is split when rows
    // ascend, the one after it when they descend. A gap in the rows or equal steps of 2 change
    // nothing.
    const std::vector<StepCase> cases = {
        {"first rule", {{0, 0}, {4, 1}, {4, 2}, {6, 3}}, {0, 2, 4, 6}},
        {"second rule", {{2, 0}, {4, 1}, {4, 2}, {8, 3}}, {2, 4, 6, 8}},
        {"third rule", {{8, 0}, {4, 1}, {4, 2}, {2, 3}}, {8, 6, 4, 2}},
        {"fourth rule", {{6, 0}, {4, 1}, {4, 2}, {0, 3}}, {6, 4, 2, 0}},
        {"both, ascending: first", {{0, 0}, {4, 1}, {4, 2}, {8, 3}}, {0, 2, 4, 8}},
        {"both, descending: second", {{0, 3}, {4, 2}, {4, 1}, {8, 0}}, {0, 4, 6, 8}},
        {"rows not consecutive", {{0, 0}, {4, 1}, {4, 3}, {6, 4}}, {0, 4, 4, 6}},
        {"even step", {{0, 0}, {2, 1}, {2, 2}, {4, 3}}, {0, 2, 2, 4}},
    };
    for (const StepCase& c : cases) {
        std::vector<POINT> p = c.in;
        SmoothCrossingSteps(p);
        std::vector<int> x;
        for (const POINT& q : p) {
            x.push_back(q.x);
        }
        EXPECT_EQ(x, c.expectedX) << c.name;
    }
}

TEST(ScanConvertTest, RoundPointRoundsHalvesAwayFromZero) {
    const POINT a = RoundPoint(DPoint{2.5, -2.5});
    EXPECT_EQ(a.x, 3);
    EXPECT_EQ(a.y, -3);
    const POINT b = RoundPoint(DPoint{-0.49, 0.49});
    EXPECT_EQ(b.x, 0);
    EXPECT_EQ(b.y, 0);
    const DPoint c = IntersectSegments(0, 0, 10, 10, 0, 10, 10, 0);
    EXPECT_DOUBLE_EQ(c.x, 5);
    EXPECT_DOUBLE_EQ(c.y, 5);
}

class ScanConvertSpillFileTest : public ::testing::Test {
protected:
    // The folder setting is written before the tests convert anything, so a spill opens its file
    // in the scratch folder, where they look for it.
    void SetUp() override {
        WriteProfileString("SystemSetUp", "TmpDisk", scratch.path().string());
        orv::ThreadPointSpill().Empty();
        orv::ThreadSpanSpill().Empty();
    }
    void TearDown() override { WriteProfileString("SystemSetUp", "TmpDisk", "\\"); }
    orv::test::TempDir scratch;
};

TEST_F(ScanConvertSpillFileTest, LongPolygonSpillsIntoADeletedFileThatTheNextPolygonCloses) {
    EXPECT_TRUE(DeletedScratchFiles(scratch.path()).empty());
    const auto band = TallBand(5000);  // 10,000 crossings, 5,000 spans
    const auto spans = Convert(band, 1);
    ASSERT_EQ(spans.size(), 5000u);
    EXPECT_EQ(SpanArea(spans), 50000);
    // The descriptor, and with it the disk space, outlives the conversion that opened it.
    EXPECT_FALSE(DeletedScratchFiles(scratch.path()).empty());
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));  // unlinked at once
    // Run for its effect of closing the file left over from the long polygon; its spans are
    // ignored.
    Convert(TallBand(3), 1);
    EXPECT_TRUE(DeletedScratchFiles(scratch.path()).empty());
}

// Runs in a child: the file size limit makes the spill file's writes fail.
[[noreturn]] void ConvertUnderFileSizeLimit() {
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink use(&sink);
    ::signal(SIGXFSZ, SIG_IGN);
    // Both limits are in bytes. With SIGXFSZ ignored, a write past 1024 fails with EFBIG, where
    // the default action would kill the process. An ordinary process can't raise a lowered hard
    // limit again, hence the child.
    const rlimit limit{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int result = -1;
    const auto spans = Convert(TallBand(5000), 1, &result);
    const auto messages = sink.Messages();
    const bool ok = result == 2 && spans.empty() && messages.size() == 1 &&
                    messages[0].text == "Can't write temp file for POINTs.";
    // _Exit hands the verdict to the parent as exit status and skips static destructors and exit
    // handlers.
    std::_Exit(ok ? 0 : 1);
}

TEST_F(ScanConvertSpillFileTest, FailingWritesShowOneMessageAndFail) {
    EXPECT_EXIT(ConvertUnderFileSizeLimit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
