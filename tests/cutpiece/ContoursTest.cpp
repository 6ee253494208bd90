// Contours of the piece map: trace shapes, marking of traced regions, holes
// and islands, the size filter, and an extraction whose marking fails.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <vector>

#include "CutPieceTestSupport.h"
#include "core/draw/SpillBuffer.h"
#include "cutpiece/Contours.h"
#include "cutpiece/PieceDetect.h"
#include "cutpiece/StdGrid.h"
#include "support/PolygonArea.h"

namespace {

using orv::test::CutPieceContext;
using orv::test::Filled;
using orv::test::FillRect;

std::unique_ptr<ContourSet> Extract(CutPieceContext& env, PieceRaster& map, int smallest) {
    return ExtractPieceContours(env.context, map, orv::test::UniformGrid(4, 4, 20), 20, 25.4, 25.4,
                                smallest, smallest);
}

long long SpanArea(const std::vector<DPoint>& contour) {
    CCurveResult engine;
    std::vector<ScanSpan> spans;
    EXPECT_EQ(engine.ScanConvertPolygon(contour.data(), int(contour.size()), spans, 1), 0);
    return orv::test::SpanArea(spans);
}

using orv::test::SignedArea;

TEST(ContoursTest, OnePixelIsFiveCornersAndFallsToTheSizeFilter) {
    CutPieceContext env;
    auto map = Filled(30, 20, kAtThresholdValue);
    map->rows[7][11] = kPieceValue;
    const auto path = TraceRegion(*map, 11, 7, 1000);
    const std::vector<std::pair<int, int>> expected = {{11, 7}, {11, 8}, {12, 8}, {12, 7}, {11, 7}};
    ASSERT_EQ(path.size(), expected.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        EXPECT_EQ(path[i].x, expected[i].first);
        EXPECT_EQ(path[i].y, expected[i].second);
    }
    auto copy = map->Clone();
    EXPECT_EQ(Extract(env, *copy, 100), nullptr);
    const auto kept = Extract(env, *map, 1);
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->entries.size(), 1u);
    EXPECT_EQ(kept->entries[0].points.size(), 5u);
    EXPECT_EQ(map->rows[7][11], 128);  // marked: never a start again
}

TEST(ContoursTest, RingGivesOuterContourAndReversedHole) {
    CutPieceContext env;
    auto map = Filled(60, 50, kAtThresholdValue);
    FillRect(*map, 10, 10, 40, 40, kPieceValue);
    FillRect(*map, 20, 20, 30, 30, kAtThresholdValue);
    const auto set = Extract(env, *map, 4);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->entries.size(), 2u);
    const ContourEntry& outer = set->entries[0];
    const ContourEntry& hole = set->entries[1];
    EXPECT_EQ(outer.region, 0);
    EXPECT_EQ(hole.region, 126);
    EXPECT_EQ(outer.points.size(), 121u);  // 4 x 30 steps and the start again
    EXPECT_EQ(SpanArea(outer.points), 900);
    EXPECT_EQ(SpanArea(hole.points), 100);
    // The hole runs the other way round, so a nonzero fill leaves it empty.
    EXPECT_LT(SignedArea(outer.points) * SignedArea(hole.points), 0);
    EXPECT_FLOAT_EQ(set->minX, 10);
    EXPECT_FLOAT_EQ(set->maxY, 40);
}

TEST(ContoursTest, IslandInAHoleIsAPieceAgain) {
    CutPieceContext env;
    auto map = Filled(80, 80, kBelowThresholdValue);
    FillRect(*map, 10, 10, 70, 70, kPieceValue);
    FillRect(*map, 20, 20, 60, 60, kBelowThresholdValue);
    FillRect(*map, 30, 30, 50, 50, kPieceValue);
    const auto set = Extract(env, *map, 4);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->entries.size(), 3u);
    EXPECT_EQ(set->entries[0].region, 0);
    EXPECT_EQ(set->entries[1].region, 125);
    EXPECT_EQ(set->entries[2].region, 0);
    EXPECT_EQ(SpanArea(set->entries[2].points), 400);
    EXPECT_GT(SignedArea(set->entries[0].points) * SignedArea(set->entries[2].points), 0);
}

TEST(ContoursTest, PixelsTouchingAtACornerAreOneContour) {
    CutPieceContext env;
    auto map = Filled(20, 20, kAtThresholdValue);
    FillRect(*map, 5, 5, 8, 8, kPieceValue);
    FillRect(*map, 8, 8, 11, 11, kPieceValue);
    const auto set = Extract(env, *map, 1);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->entries.size(), 1u);
    EXPECT_EQ(set->entries[0].points.size(), 25u);  // two 3 x 3 squares, 24 steps
}

TEST(ContoursTest, PointsAreCarriedThroughTheGrid) {
    CutPieceContext env;
    auto map = Filled(100, 100, kAtThresholdValue);
    FillRect(*map, 30, 30, 60, 50, kPieceValue);
    // Nodes every 20 camera pixels, 10 mm apart, 50.8 dpi: 2 printer pixels per mm.
    const auto set = ExtractPieceContours(env.context, *map, orv::test::UniformGrid(4, 4, 20), 10,
                                          50.8, 50.8, 4, 4);
    ASSERT_NE(set, nullptr);
    // Camera x = 20 (c + 1) lies at 10 (c + 1) mm = 20 (c + 1) printer pixels:
    // one camera pixel is one printer pixel here.
    EXPECT_FLOAT_EQ(set->minX, 30);
    EXPECT_FLOAT_EQ(set->maxX, 60);
    EXPECT_FLOAT_EQ(set->minY, 30);
    EXPECT_FLOAT_EQ(set->maxY, 50);
}

// Runs in a child: every spill-file write fails, so marking the large second
// region fails and the extraction must end with the first one.
[[noreturn]] void ExtractWithFailingSpills() {
    CutPieceContext env;
    auto map = Filled(200, 200, kAtThresholdValue);
    FillRect(*map, 2, 2, 4, 4, kPieceValue);        // 4 crossings: stays in memory
    FillRect(*map, 20, 20, 180, 180, kPieceValue);  // 320 crossings: spills
    orv::ScopedSpillCapacity small(64);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{0, 0};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink use(&sink);
    const auto set = Extract(env, *map, 1);
    const bool ok = set != nullptr && set->entries.size() == 1 &&
                    set->entries[0].points.size() == 9 && sink.Messages().size() == 1;
    std::_Exit(ok ? 0 : 1);
}

TEST(ContoursTest, FailedMarkingEndsTheExtraction) {
    EXPECT_EXIT(ExtractWithFailingSpills(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
