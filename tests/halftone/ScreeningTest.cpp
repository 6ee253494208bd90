// Screening parameters, dot-growth orders and the matrix builders.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "ScreeningTestSupport.h"
#include "core/tiles/TiledImage.h"
#include "halftone/DotOrder.h"
#include "halftone/Screening.h"
#include "imageio/ImageFile.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Progress.h"
#include "platform/Random.h"
#include "support/CancelAtStepProgress.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace {

using orv::RecordingMessageSink;
using orv::ScopedMessageSink;

// The tab is part of the text. Tests compare the whole string, so a blank in its place would fail.
const char* kBadResolution = "Invalid\tDPI or LPI Resolution";
// The five trailing blanks belong to the message and must stay for the comparison to hold.
const char* kBadAngle = "Invalid angle     ";

// Rows are filled by position, and sandMax stands before sandMin. The pair 10, 11 at the end of a
// row therefore means a maximum of 10 and a minimum of 11, which is a refused setting.
struct ValidateCase {
    const char* what;
    int screenNo;
    int dpiOut;
    double angle;
    double lpi;
    int autoReverse;
    int sandMax;
    int sandMin;
    const char* message;  // null: accepted, "" refused silently
};

// Carries no state of its own; each table row becomes a separate test with a fresh CScreening.
class ScreeningValidate : public ::testing::TestWithParam<ValidateCase> {};

// Sorts each row into one of three outcomes by its message field: accepted with no message,
// refused with no message, or refused with exactly one message of that text. Validate must return
// 1 in the first case and 0 in the others.
TEST_P(ScreeningValidate, AcceptsOrRefusesWithTheMessage) {
    const ValidateCase& c = GetParam();
    RecordingMessageSink sink;
    // Declared after the sink it points to, so it is destroyed first and never refers to a dead
    // sink.
    ScopedMessageSink scope(&sink);
    CScreening s;
    s.screenNo = c.screenNo;
    s.dpiOut = c.dpiOut;
    s.angle = c.angle;
    s.lpi = c.lpi;
    s.autoReverse = c.autoReverse;
    s.sandSizeMax = c.sandMax;
    s.sandSizeMin = c.sandMin;
    const int result = s.Validate();
    // Taken once after Validate, so the count and the text below are judged on the same list.
    const auto messages = sink.Messages();
    if (c.message == nullptr) {
        EXPECT_EQ(result, 1) << c.what;
        EXPECT_TRUE(messages.empty()) << c.what;
    } else {
        EXPECT_EQ(result, 0) << c.what;
        if (*c.message == '\0') {
            EXPECT_TRUE(messages.empty()) << c.what;
        } else {
            ASSERT_EQ(messages.size(), 1u) << c.what;
            EXPECT_EQ(messages[0].text, c.message) << c.what;
        }
    }
}

// Each ordered comparison with NaN is false. A range check that only asks whether a value is too
// small or too large would let it through, so the rows using it demand a refusal.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rows sit on both sides of each limit, such as 50 and 49 dpi or 85 and 85.0001 degrees. Rows with
// two faults pin the order of the checks: 49 dpi with angle 99 must report the resolution, and
// DurOzar at 5 lpi with reverse on must report the ruling. For the hexagon, 600 / 20 = 30 falls
// outside its range of 5 to 25.
INSTANTIATE_TEST_SUITE_P(
    Table, ScreeningValidate,
    ::testing::Values(
        ValidateCase{"dpi 50", 1, 50, 0, 10, 0, 20, 10, nullptr},
        ValidateCase{"dpi 5000", 0, 5000, 0, 40, 0, 20, 10, nullptr},
        ValidateCase{"dpi 49 before angle", 1, 49, 99, 40, 0, 20, 10, kBadResolution},
        ValidateCase{"dpi 5001", 1, 5001, 45, 40, 0, 20, 10, kBadResolution},
        ValidateCase{"angle 85", 1, 600, 85, 40, 0, 20, 10, nullptr},
        ValidateCase{"angle 85.0001", 1, 600, 85.0001, 40, 0, 20, 10, kBadAngle},
        ValidateCase{"angle -0.5", 1, 600, -0.5, 40, 0, 20, 10, kBadAngle},
        ValidateCase{"angle NaN", 1, 600, kNaN, 40, 0, 20, 10, kBadAngle},
        ValidateCase{"lpi NaN", 1, 600, 0, kNaN, 0, 20, 10, kBadResolution},
        // 45.005 takes the 0.707 rule: 600 x 0.707 / 150 = 2.8 -> 3 < 4.
        ValidateCase{"45.005 uses 0.707 rule", 1, 600, 45.005, 150, 0, 20, 10, kBadResolution},
        // 45.02 takes the plain rule: 600 / 150 = 4 < 5 as well; 110 lpi passes it.
        ValidateCase{"45.02 plain rule", 1, 600, 45.02, 110, 0, 20, 10, nullptr},
        ValidateCase{"45.005 at 110 lpi", 1, 600, 45.005, 110, 0, 20, 10, nullptr},
        ValidateCase{"45.02 at 150 lpi", 1, 600, 45.02, 150, 0, 20, 10, kBadResolution},
        ValidateCase{"sand min > max", 0, 600, 0, 40, 0, 10, 11, "Invalid\tSand Size"},
        ValidateCase{"sand 0", 0, 600, 0, 40, 0, 10, 0, "Invalid\tSand Size"},
        ValidateCase{"sand 201", 0, 600, 0, 40, 0, 201, 10, "Invalid\tSand Size"},
        ValidateCase{"sand 200", 0, 600, 0, 40, 0, 200, 200, nullptr},
        ValidateCase{"hex 5..25 cells", 2, 600, 0, 20, 0, 20, 10, kBadResolution},
        ValidateCase{"DurOzar reverse", 3, 600, 0, 50, 1, 20, 10, "DurOzar can't be Reverse"},
        ValidateCase{"DurOzar ruling first", 3, 600, 0, 5, 1, 20, 10, kBadResolution},
        ValidateCase{"screenNo 5", 5, 600, 0, 50, 0, 20, 10, ""}));

// Calls Validate three times on one object: without a file name, with ratios of 5.0 and 0.2 that
// are still accepted, and with a NaN ratio. Only the two refusals leave a message, so the sink
// ends with two, in call order.
TEST(ScreeningValidate, PatternNeedsAFileAndSaneRatios) {
    RecordingMessageSink sink;
    ScopedMessageSink scope(&sink);
    CScreening s;
    s.screenNo = 4;
    EXPECT_EQ(s.Validate(), 0);
    s.patternFile = "p.tif";
    s.ratioX = 5.0;
    s.ratioY = 0.2;
    EXPECT_EQ(s.Validate(), 1);
    s.ratioY = kNaN;
    EXPECT_EQ(s.Validate(), 0);
    const auto m = sink.Messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].text, "Invalid\tPattern File");
    EXPECT_EQ(m[1].text, "Scale Ratio Invalid");
}

// Follows buildArmed through its states. A refused build clears it, BuildMatrix does nothing while
// it is clear, and LoadSettings sets it again.
TEST(ScreeningBuild, ARefusedBuildDisarmsUntilLoadSettings) {
    RecordingMessageSink sink;
    ScopedMessageSink scope(&sink);
    CProfile profile;
    // The profile overrides the defaults of 45 degrees and reverse on, so that the later build is
    // an upright, plain dot with the known width of 39.
    profile.WriteProfileString("Screening", "lpi", "50.0");
    profile.WriteProfileInt("Screening", "autoReverse", 0);
    profile.WriteProfileString("Screening", "angle", "0.0");
    CScreening s;
    // Number 5 is refused without a message, which is why the sink can still be empty at the end.
    s.screenNo = 5;
    s.BuildMatrix(0);
    EXPECT_EQ(s.matrixReady, 0);
    EXPECT_EQ(s.buildArmed, 0);
    s.LoadSettings(profile);  // screenNo 1 by default
    EXPECT_EQ(s.buildArmed, 1);
    EXPECT_EQ(s.screenNo, 1);
    s.screenNo = 5;
    s.BuildMatrix(0);
    // The number is valid again, so only the cleared flag can stop the next build.
    s.screenNo = 1;
    s.BuildMatrix(0);  // disarmed: does nothing
    EXPECT_EQ(s.matrixReady, 0);
    EXPECT_TRUE(s.matrix.empty());
    s.LoadSettings(profile);
    s.BuildMatrix(0);
    EXPECT_EQ(s.matrixReady, 1);
    EXPECT_EQ(s.matrixWidth, 39);
    s.BuildMatrix(0);  // a successful build stays armed
    EXPECT_EQ(s.matrixReady, 1);
    EXPECT_TRUE(sink.Messages().empty());
}

// Starts from an empty profile to see the defaults, then saves and loads into a second object, so
// the values must travel through the profile text.
TEST(ScreeningSettings, ReadDefaultsAndRoundTripInTheCLocale) {
    CProfile profile;
    CScreening s;
    s.LoadSettings(profile);
    EXPECT_EQ(s.autoReverse, 1);
    EXPECT_DOUBLE_EQ(s.angle, 45.0);
    EXPECT_DOUBLE_EQ(s.lpi, 50.0);
    EXPECT_EQ(s.sandSizeMin, 20);
    EXPECT_EQ(s.dpiOut, 600);
    s.angle = 22.5;
    s.ratioX = 1.25;
    s.patternFile = "dots.tif";
    s.SaveSettings(profile);
    // Numbers are stored with a point and six decimals. Both 22.5 and 1.25 fit that form without
    // loss, so they come back unchanged.
    EXPECT_EQ(profile.GetProfileString("Screening", "angle"), "22.500000");
    // Overwrites the saved name with a padded one: loading must strip blanks and tabs at both
    // ends.
    profile.WriteProfileString("Screening", "patternFile", "  dots.tif \t");
    CScreening t;
    t.LoadSettings(profile);
    EXPECT_DOUBLE_EQ(t.angle, 22.5);
    EXPECT_DOUBLE_EQ(t.ratioX, 1.25);
    EXPECT_EQ(t.patternFile, "dots.tif");
}

// ---- Dot-growth orders ----------------------------------------------------------------

std::vector<DotOffset> Points(const CDotOrder& o) {
    // Copies the list, so the result stays valid even if the order is rebuilt. The order must have
    // been built first, since points and pointCount are read as they are.
    return std::vector<DotOffset>(o.points, o.points + o.pointCount);
}

// 113 is the number of whole-number points with x * x + y * y <= 36. If all 113 entries are
// distinct and inside that limit, the disk is filled with no gap.
TEST(DotOrder, RoundHasTheFixedStartAndTheDisk) {
    CDotOrder o;
    o.BuildRound(2);
    ASSERT_EQ(o.pointCount, 113);
    const std::vector<DotOffset> p = Points(o);
    EXPECT_EQ(p[0], (DotOffset{0, 0}));
    EXPECT_EQ(p[1], (DotOffset{-1, 0}));
    EXPECT_EQ(p[9], (DotOffset{0, 2}));
    EXPECT_EQ(p[20], (DotOffset{-2, -1}));
    std::set<std::pair<int, int>> unique;
    for (std::size_t i = 0; i < p.size(); ++i) {
        EXPECT_LE(p[i].x * p[i].x + p[i].y * p[i].y, 36);
        // Growing distance is first required between entries 21 and 22. The entries up to 20
        // belong to the fixed start, which the samples above pin; there are just 21 points with a
        // squared distance of 5 or less (1 + 4 + 4 + 4 + 8).
        if (i > 21) {
            EXPECT_LE(p[i - 1].x * p[i - 1].x + p[i - 1].y * p[i - 1].y,
                      p[i].x * p[i].x + p[i].y * p[i].y);
        }
        unique.insert({p[i].x, p[i].y});
    }
    EXPECT_EQ(unique.size(), 113u);
}

// Checks cell counts and the centre as first cell, and also how orders share the lists held in
// CDotGrowthLists: they keep pointers into it, not copies.
TEST(DotOrder, EllipsesKeepTheirCells) {
    CDotOrder e;
    e.BuildEllipse169(6);
    EXPECT_EQ(e.pointCount, 161);
    CDotGrowthLists lists;
    CDotOrder a, b;
    a.BuildEllipse54(3, lists);
    b.BuildEllipse54(2, lists);  // smaller radius: the same shared list
    // Compares addresses, not contents: the second order must reuse the list already built for
    // radius 3, with its full 81 cells.
    EXPECT_EQ(a.points, b.points);
    EXPECT_EQ(a.pointCount, 81);
    CDotOrder c;
    c.BuildEllipse54(4, lists);  // larger: rebuilt, the old list stays valid for a
    EXPECT_EQ(c.pointCount, 121);
    // Reads all of the first list after the larger one was built. Freeing or moving the old list
    // during that rebuild would leave this order with a dangling pointer.
    EXPECT_EQ(Points(a).size(), 81u);
    EXPECT_EQ(a.points[0], (DotOffset{0, 0}));
    CDotOrder d;
    d.BuildEllipseDiagonal(6, lists);
    EXPECT_GT(d.pointCount, 100);
    EXPECT_EQ(d.points[0], (DotOffset{0, 0}));
    CDotOrder r;
    r.BuildRotatedEllipse(6, 0, 0, 30);
    EXPECT_GT(r.pointCount, 100);
    EXPECT_EQ(r.points[0], (DotOffset{0, 0}));
    CDotOrder sub;
    // The centre lies off the grid. Seen from (0.4, -0.4), the cell (0, 0) has squared distance
    // 0.32, while (0, -1) and (1, 0) tie at 0.52, so the one scanned first takes second place.
    sub.BuildRoundAbout(5, 0.4, -0.4);
    EXPECT_EQ(sub.pointCount, 113);
    EXPECT_EQ(sub.points[0], (DotOffset{0, 0}));
    EXPECT_EQ(sub.points[1], (DotOffset{0, -1}));  // ties keep the scan order
}

// The eight lengths all differ, so the length alone tells which sequence was drawn.
TEST(DotOrder, StoredSequencesStayWithinTheirBounds) {
    const std::array<int, 8> lengths = {783, 763, 803, 767, 802, 771, 786, 773};
    std::set<int> seen;
    // A fixed seed makes the 64 draws repeatable; with free draws a run could miss one of the
    // eight sequences by chance.
    orv::SeedRand(7);
    for (int draw = 0; draw < 64; ++draw) {
        CDotOrder o;
        o.PickStoredPattern();
        ASSERT_LE(o.pointCount, 803);
        seen.insert(o.pointCount);
        std::set<std::pair<int, int>> unique;
        for (const DotOffset& p : Points(o)) {
            // The box is lopsided, 16 cells to the negative side and 15 to the positive, which
            // makes 32 x 32 positions.
            ASSERT_TRUE(p.x >= -16 && p.x <= 15 && p.y >= -16 && p.y <= 15);
            unique.insert({p.x, p.y});
        }
        EXPECT_EQ(unique.size(), static_cast<std::size_t>(o.pointCount));
        EXPECT_EQ(o.points[0], (DotOffset{0, 0}));
    }
    // Equal sets mean two things: each sequence was drawn at least once, and no draw had an
    // unlisted length.
    EXPECT_EQ(seen, std::set<int>(lengths.begin(), lengths.end()));
    // Pins the order of the first twelve cells as well as their values, since the order decides
    // how a grain grows.
    const std::vector<DotOffset> first(orv::dotseq::kGrainSequences[0].points,
                                       orv::dotseq::kGrainSequences[0].points + 12);
    EXPECT_EQ(first, (std::vector<DotOffset>{{0, 0},
                                             {0, -1},
                                             {1, 0},
                                             {1, -1},
                                             {-1, 0},
                                             {0, 1},
                                             {-1, 1},
                                             {-1, -1},
                                             {1, 1},
                                             {-2, 1},
                                             {-2, 0},
                                             {1, 2}}));
    EXPECT_EQ(orv::dotseq::kGrainSequences[1].points[9], (DotOffset{2, 0}));
    EXPECT_EQ(orv::dotseq::kGrainSequences[1].points[11], (DotOffset{2, -1}));
}

// For each table, the full list must have as many cells as the round disk and no repeats, so the
// disk part has to leave out cells the first 210 already took.
TEST(DotOrder, StoredTablesStartWith210CellsThenTheDisk) {
    for (int index = 0; index < CDotOrder::kStoredTableCount; ++index) {
        CDotOrder big;
        big.BuildFromStoredTable(12, index);
        CDotOrder disk;
        disk.BuildRound(12);
        ASSERT_EQ(big.pointCount, disk.pointCount) << index;
        std::set<std::pair<int, int>> unique;
        for (int i = 0; i < big.pointCount; ++i) {
            const DotOffset& p = big.points[i];
            if (i < 210) {
                EXPECT_TRUE(p.x >= -9 && p.x <= 9 && p.y >= -9 && p.y <= 9);
            }
            unique.insert({p.x, p.y});
        }
        EXPECT_EQ(unique.size(), static_cast<std::size_t>(disk.pointCount)) << index;
        CDotOrder small;
        // With only 113 cells wanted, the list ends inside the 210 stored ones, so it must match
        // the beginning of the larger list cell by cell.
        small.BuildFromStoredTable(2, index);  // radius 5: 113 cells, all from the start
        ASSERT_EQ(small.pointCount, 113);
        for (int i = 0; i < 113; ++i) {
            EXPECT_EQ(small.points[i], big.points[i]);
        }
    }
    CDotOrder twelve, two;
    twelve.BuildFromStoredTable(12, 12);
    two.BuildFromStoredTable(12, 2);
    for (int i = 0; i < 210; ++i) {
        // Table 12 is table 2 mirrored left to right: x changes sign, y stays.
        EXPECT_EQ(twelve.points[i], (DotOffset{-two.points[i].x, two.points[i].y}));
    }
    CDotOrder bad;
    // The loop above covers each valid index; 14 lies beyond them and must throw instead of
    // reading a table.
    EXPECT_THROW(bad.BuildFromStoredTable(8, 14), std::invalid_argument);
}

// ---- Matrices -------------------------------------------------------------------------

// Builds through BuildMatrix with the given kind; fails the test on a message.
struct Params {
    // Used here: 0 is FM sand, 1 the AM dot, 2 the hexagon, 3 DurOzar and 4 a pattern file.
    // Initialisers go by position and may stop early, so {0, 600, 50} keeps angle, reverse and dot
    // shape at 0.
    int screenNo = 1;
    int dpiOut = 600;
    double lpi = 50;
    double angle = 0;
    int autoReverse = 0;
    int dotShape = 0;
};

// The assertions only leave this helper, not the test that called it, so a caller still runs on
// after a failed build.
void Build(CScreening& s, const Params& p) {
    RecordingMessageSink sink;
    ScopedMessageSink scope(&sink);
    s.screenNo = p.screenNo;
    s.dpiOut = p.dpiOut;
    s.lpi = p.lpi;
    s.angle = p.angle;
    s.autoReverse = p.autoReverse;
    s.DotShape = p.dotShape;
    s.sandSizeMin = 2;
    s.sandSizeMax = 6;
    // FM sand takes its randomness from the clock, so a constant time gives the same matrix on
    // each run.
    s.SetClock([] { return 1234567LL; });
    // A new object is armed already; this also covers one whose last build was refused.
    s.buildArmed = 1;
    s.BuildMatrix(0);
    // The text after the assertion is evaluated only when it fails, and then there is at least one
    // message to index.
    ASSERT_TRUE(sink.Messages().empty()) << sink.Messages()[0].text;
    ASSERT_EQ(s.matrixReady, 1);
}

// Counts each stored cell. For an angled matrix that includes cells outside the tile's rows, so
// angled tests walk tileRows instead.
std::vector<long long> Histogram(const CScreening& s) {
    std::vector<long long> h(256, 0);
    for (BYTE v : s.matrix) {
        ++h[v];
    }
    return h;
}

TEST(ScreeningMatrix, SizesOfTheNamedCases) {
    struct Case {
        Params p;
        int width;
        int height;
    };
    const Case cases[] = {
        {{1, 600, 50, 0, 0, 0}, 39, 39},    // b = 13
        {{1, 600, 50, 0, 1, 0}, 36, 36},    // d = 12
        {{1, 600, 40, 0, 0, 0}, 51, 51},    // b = 17
        {{1, 600, 40, 0, 1, 0}, 48, 48},    // d = 16
        {{3, 600, 50, 0, 0, 0}, 36, 21},    // n = 12
        {{2, 600, 50, 0, 0, 0}, 56, 32},    // d = 12
        {{0, 600, 50, 0, 0, 0}, 300, 300},  // small FM
    };
    // The upright AM sizes are three cells wide: 3 x 13 = 39 for the plain dot, 3 x 12 = 36 for
    // the reverse one. Empty tileRows marks a matrix that is used whole.
    for (const Case& c : cases) {
        CScreening s;
        Build(s, c.p);
        EXPECT_EQ(s.matrixWidth, c.width) << c.p.screenNo << " " << c.p.autoReverse;
        EXPECT_EQ(s.matrixHeight, c.height);
        EXPECT_EQ(s.matrix.size(), static_cast<std::size_t>(c.width) * c.height);
        EXPECT_TRUE(s.tileRows.empty());
    }
}

TEST(ScreeningMatrix, AngledDotAt45UsesTheDiagonalCell) {
    CScreening s;
    Build(s, {1, 600, 50, 45, 0, 0});
    // c = 8: a 24 x 24 box turned by 45 degrees is a diamond 33 cells high.
    EXPECT_EQ(s.matrixHeight, 33);
    // The box is 3 x 8 = 24 wide and its diagonal is 24 x 1.414 = 33.9, which gives 33 columns and
    // rows. The tile repeats after 32 rows, one fewer than the matrix holds.
    EXPECT_EQ(s.matrixWidth, 33);
    EXPECT_EQ(s.tilePeriodRows, 32);
    EXPECT_EQ(s.tilePeriodShift, 0);
    EXPECT_EQ(s.boxWidth, 24);
    CScreening r;
    Build(r, {1, 600, 50, 45, 1, 0});
    EXPECT_EQ(r.boxWidth, 36);  // c = 12
    EXPECT_EQ(r.tilePeriodRows, 49);
}

// Adds up the histogram level by level and compares it with the target, rounded down. For 39 x 39
// = 1521 cells, level 0 ends at 1521 / 255 = 5 and level 1 at 3042 / 255 = 11, so neighbouring
// levels may differ by a cell.
TEST(ScreeningMatrix, LevelsReachTheirTargetsExactly) {
    // Builders whose level k target is (k + 1) x cells / 255.
    const Params plain[] = {{0, 600, 50}, {1, 600, 50}, {1, 600, 40, 0, 0, 1},
                            {3, 600, 50}, {2, 600, 50}, {2, 600, 30}};
    for (const Params& p : plain) {
        CScreening s;
        Build(s, p);
        const std::vector<long long> h = Histogram(s);
        const long long cells = static_cast<long long>(s.matrix.size());
        long long atOrBelow = 0;
        // Stops at 253 because level 254 takes whatever is left, here 1521 - 1515 = 6 cells.
        // Together with no cell at 255, that accounts for the whole matrix.
        for (int k = 0; k <= 253; ++k) {
            atOrBelow += h[static_cast<std::size_t>(k)];
            ASSERT_EQ(atOrBelow, (k + 1) * cells / 255) << "kind " << p.screenNo << " level " << k;
        }
        EXPECT_EQ(h[255], 0);
    }
    // The uncalled hexagon builders follow the same targets.
    for (int which = 0; which < 3; ++which) {
        // These builders are called directly, past Validate and the armed flag, so resolution and
        // ruling have to be set by hand.
        CScreening s;
        s.dpiOut = 600;
        s.lpi = 50;
        if (which == 0) {
            s.BuildHexCellMatrixRound();
        } else if (which == 1) {
            s.BuildHexCellMatrixStored();
        } else {
            s.BuildTwoCentreMatrix();
        }
        const std::vector<long long> h = Histogram(s);
        const long long cells = static_cast<long long>(s.matrix.size());
        long long atOrBelow = 0;
        for (int k = 0; k <= 253; ++k) {
            atOrBelow += h[static_cast<std::size_t>(k)];
            ASSERT_EQ(atOrBelow, (k + 1) * cells / 255) << "builder " << which << " level " << k;
        }
    }
}

// Upright and angled reverse screens need different checks: the first is judged over the whole
// matrix, the second only over the cells it prints from.
TEST(ScreeningMatrix, ReverseBuildersLevelEveryCell) {
    for (const Params& p : {Params{1, 600, 50, 0, 1, 0}, Params{1, 600, 50, 0, 1, 1},
                            Params{1, 600, 40, 30, 1, 0}, Params{1, 600, 40, 30, 1, 1}}) {
        CScreening s;
        Build(s, p);
        const std::vector<long long> h = Histogram(s);
        if (s.tileRows.empty()) {
            EXPECT_EQ(h[255], 0);
            // The darker half grows from the corners first.
            long long dark = 0;
            // Levels 0 to 127 must hold exactly half of the cells, 648 of 36 x 36 = 1296.
            for (int k = 0; k < 128; ++k) {
                dark += h[static_cast<std::size_t>(k)];
            }
            EXPECT_EQ(dark, static_cast<long long>(s.matrix.size()) / 2);
        } else {
            for (int y = 0; y < s.tilePeriodRows; ++y) {
                const TileRowSpan& t = s.tileRows[static_cast<std::size_t>(y)];
                // Both ends of a row's span are included. Cells outside the spans are not checked,
                // as they are not part of the tile.
                for (int x = t.leftCol; x <= t.rightCol; ++x) {
                    ASSERT_LE(s.Cell(x, y), 254);
                }
            }
        }
    }
}

// Equal clock values must give equal matrices, and another clock value a different one.
TEST(ScreeningMatrix, FmSandIsRepeatableAndWraps) {
    CScreening a, b;
    Build(a, {0, 600, 50});
    Build(b, {0, 600, 50});
    EXPECT_EQ(a.matrix, b.matrix);  // two builds in one second
    CScreening c;
    c.SetClock([] { return 99LL; });
    c.screenNo = 0;
    c.sandSizeMin = 2;
    c.sandSizeMax = 6;
    c.BuildMatrix(0);
    EXPECT_NE(a.matrix, c.matrix);
    // Grains wrap: the first level's cells touch both edges somewhere.
    bool leftEdge = false, rightEdge = false, topEdge = false, bottomEdge = false;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 300; ++x) {
            // Levels 0 to 40 cover 41 x 90000 / 255 = 14470 cells, about a sixth of the matrix,
            // enough for grains to show up at each edge.
            if (a.Cell(x, y) <= 40) {
                leftEdge |= x == 0;
                rightEdge |= x == 299;
                topEdge |= y == 0;
                bottomEdge |= y == 299;
            }
        }
    }
    EXPECT_TRUE(leftEdge && rightEdge && topEdge && bottomEdge);
}

// Sizes of the 4-connected clusters of level-0 cells.
std::map<int, int> FirstLevelGrains(const CScreening& s) {
    // One side length serves both directions, so the matrix must be square, as the FM ones are.
    const int n = s.matrixWidth;
    std::vector<int> seen(s.matrix.size(), 0);
    std::map<int, int> sizes;
    for (int start = 0; start < static_cast<int>(s.matrix.size()); ++start) {
        if (s.matrix[static_cast<std::size_t>(start)] != 0 ||
            seen[static_cast<std::size_t>(start)]) {
            continue;
        }
        std::vector<int> stack = {start};
        // Cells are marked when pushed, not when popped; otherwise a cell reached from two
        // neighbours would be counted twice.
        seen[static_cast<std::size_t>(start)] = 1;
        int size = 0;
        while (!stack.empty()) {
            const int c = stack.back();
            stack.pop_back();
            ++size;
            const int x = c % n, y = c / n;
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                // Neighbours wrap round the edges, so a grain cut by the border counts as one.
                // Adding n first keeps the remainder from going negative: from row 0 upwards gives
                // n - 1.
                const int q = ((y + dy + n) % n) * n + (x + dx + n) % n;
                if (s.matrix[static_cast<std::size_t>(q)] == 0 &&
                    !seen[static_cast<std::size_t>(q)]) {
                    seen[static_cast<std::size_t>(q)] = 1;
                    stack.push_back(q);
                }
            }
        }
        ++sizes[size];
    }
    return sizes;
}

// With minimum and maximum equal, 352 cells make 39 grains of 9 and one left-over cell. Grains
// that touch merge into 18 or 27, still a multiple of 9, which is why the limit of 30 leaves room.
TEST(ScreeningMatrix, FmSandWithOneGrainSizeMakesGrainsOfThatSize) {
    CScreening s;
    s.screenNo = 0;
    s.sandSizeMin = s.sandSizeMax = 9;
    s.SetClock([] { return 5LL; });
    s.BuildMatrix(0);
    ASSERT_EQ(s.matrixReady, 1);
    const std::map<int, int> sizes = FirstLevelGrains(s);
    // Level 0 holds 352 cells; grains that did not touch are 9 cells, and
    // the last one may be cut by the level's target.
    int whole = 0, other = 0;
    for (auto [size, count] : sizes) {
        (size % 9 == 0 ? whole : other) += count;
        EXPECT_LE(size % 9 == 0 ? 0 : size, 9);
    }
    EXPECT_GT(whole, 30);
    EXPECT_LE(other, 1);
}

// The argument 1 selects the 1000 x 1000 matrix. Level 0 holds 1000000 / 255 = 3921 cells and
// level 254 the remaining 1000000 - 996078 = 3922.
TEST(ScreeningMatrix, FmLargeMatrixHasAMillionCells) {
    CScreening s;
    s.screenNo = 0;
    s.sandSizeMin = 4;
    s.sandSizeMax = 12;
    s.SetClock([] { return 77LL; });
    s.BuildMatrix(1);
    ASSERT_EQ(s.matrixReady, 1);
    EXPECT_EQ(s.matrixWidth, 1000);
    const std::vector<long long> h = Histogram(s);
    EXPECT_EQ(h[0], 1000000 / 255);
    EXPECT_EQ(h[254], 1000000 - 254LL * 1000000 / 255);
}

// The progress runs over a range of 255. A cancelled build must drop the partly filled matrix and
// leave one message.
TEST(ScreeningMatrix, EscDuringTheFmBuildGivesUserBreakAndNoMatrix) {
    RecordingMessageSink sink;
    ScopedMessageSink scope(&sink);
    orv::CancelAtStepProgress progress(11);  // the step of level 10
    ScopedProgressFactory factory(&progress);
    CScreening s;
    s.screenNo = 0;
    s.BuildMatrix(0);
    EXPECT_EQ(s.matrixReady, 0);
    EXPECT_TRUE(s.matrix.empty());
    EXPECT_EQ(progress.LastPosition(), 10);
    EXPECT_EQ(progress.Ranges(), std::vector<int>{255});
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, "User Break");
}

// Shape 7 must behave like shape 0, not like the ellipse of shape 1.
TEST(ScreeningMatrix, DotShapeOutsideZeroOrOneBuildsRoundDots) {
    CScreening round, odd;
    Build(round, {1, 600, 50, 0, 0, 0});
    Build(odd, {1, 600, 50, 0, 0, 7});
    EXPECT_EQ(round.matrix, odd.matrix);
}

TEST(ScreeningMatrix, AngledStoredHexagonHandsItsMatrixOverAsAnImage) {
    CScreening s;
    s.dpiOut = 600;
    s.lpi = 50;
    s.angle = 30;
    // Lives outside the callback, which moves ownership of the image into it; the image can then
    // be read after the builder returns.
    std::unique_ptr<CTiledImage> layer;
    s.BuildAngledHexCellMatrixStored(
        [&layer](std::unique_ptr<CTiledImage> image) { layer = std::move(image); });
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->m_nWidth, s.matrixWidth);
    EXPECT_EQ(layer->m_nHeight, s.matrixHeight);
    EXPECT_EQ(layer->m_nBits, 8);
    std::vector<BYTE> row(static_cast<std::size_t>(s.matrixWidth));
    layer->GetRow(row.data(), 5);
    // Row 5 of the image must equal the matrix from index 5 x matrixWidth on, so the matrix is
    // stored row after row without padding.
    EXPECT_TRUE(std::equal(row.begin(), row.end(), s.matrix.begin() + 5 * s.matrixWidth));
}

// ---- Pattern files ----------------------------------------------------------------------

class PatternFile : public ::testing::Test {
protected:
    // Runs before each test, so the codec is registered by the time a pattern file is written or
    // read.
    void SetUp() override { orv::RegisterImageFileCodec(); }

    // A 64 x 64 picture at 300 dpi: black left half, white right half.
    std::filesystem::path Write(int bits, int dpi = 300) {
        CTiledImage image;
        image.Create(64, 64, bits, 4);
        if (bits == 8) {
            image.SetGrayPalette();
        }
        image.m_nDpi = dpi;
        // Sized for three bytes per pixel; an 8-bit picture uses only the first 64 bytes.
        std::vector<BYTE> row(64 * 3);
        for (int x = 0; x < 64; ++x) {
            for (int k = 0; k < (bits == 24 ? 3 : 1); ++k) {
                row[static_cast<std::size_t>(x * (bits == 24 ? 3 : 1) + k)] = x < 32 ? 0 : 255;
            }
        }
        for (int y = 0; y < 64; ++y) {
            image.PutRow(row.data(), y);
        }
        const auto path = dir / ("pattern" + std::to_string(bits) + ".bmp");
        CImageFile codec;
        codec.m_bShowProgress = 0;
        codec.SaveImage(path, image, kFileTypeBmp);
        return path;
    }

    orv::test::TempDir dir;
};

// 64 pixels at 300 dpi become 64 x 600 / 300 = 128 cells at 600 dpi. Column 10 comes from source
// column 5, which is black, and column 100 from column 50, which is white.
TEST_F(PatternFile, ScalesToTheOutputResolution) {
    CScreening s;
    s.screenNo = 4;
    s.patternFile = Write(8).string();
    RecordingMessageSink sink;
    ScopedMessageSink scope(&sink);
    s.BuildMatrix(0);
    ASSERT_EQ(s.matrixReady, 1) << (sink.Messages().empty() ? "" : sink.Messages()[0].text);
    EXPECT_EQ(s.matrixWidth, 128);
    EXPECT_EQ(s.matrixHeight, 128);
    EXPECT_EQ(s.Cell(10, 10), 0);     // black
    EXPECT_EQ(s.Cell(100, 10), 254);  // white is never printed
    EXPECT_EQ(*std::max_element(s.matrix.begin(), s.matrix.end()), 254);
    // The right edge wraps to the black left column, so the seam is soft.
    EXPECT_LT(s.Cell(127, 3), 254);
    EXPECT_GT(s.Cell(127, 3), 0);
    // Half the width cancels the doubling, 64 x 2 x 0.5 = 64, so columns now match the source one
    // to one. The earlier success left the object armed for this second build.
    s.ratioX = 0.5;
    s.ratioY = 1;
    s.BuildMatrix(0);
    EXPECT_EQ(s.matrixWidth, 64);
    EXPECT_EQ(s.Cell(10, 10), 0);
    EXPECT_EQ(s.Cell(50, 10), 254);  // same size: rows copied
}

// The layer view's preview takes the angled rows when effectiveAngle is not
// 0; each kind at its settings' defaults (45 degrees), and AM below one
// degree, must route to the rows its own matrix has.
TEST_F(PatternFile, PreviewOfEveryKindAtItsDefaultsScreensAMidGrey) {
    struct Case {
        const char* what;
        int screenNo;
        double angle;
    };
    for (const Case& c :
         {Case{"FM sand", 0, 45}, Case{"AM dot", 1, 45}, Case{"AM dot flat", 1, 0.5},
          Case{"hexagon", 2, 45}, Case{"DurOzar", 3, 45}, Case{"pattern", 4, 45}}) {
        CScreening s;
        s.screenNo = c.screenNo;
        s.angle = c.angle;
        // Reverse is on by default in the settings and DurOzar refuses it, so it is switched off
        // for each kind.
        s.autoReverse = 0;
        s.sandSizeMin = 2;
        s.sandSizeMax = 4;
        s.SetClock([] { return 7LL; });
        s.patternFile = Write(8).string();
        RecordingMessageSink sink;
        ScopedMessageSink scope(&sink);
        s.BuildMatrix(0);
        ASSERT_EQ(s.matrixReady, 1) << c.what;
        s.dpiIn = 300;
        const int width = 200;
        const int rows = 100;
        s.BeginRows(width, rows, 0, 0, 1);
        // The angled path needs tileRows and the plain path must not have them. A mismatch would
        // send the rows below through the wrong routine; AM at 0.5 degrees has to count as not
        // angled.
        EXPECT_EQ(s.effectiveAngle != 0.0, !s.tileRows.empty()) << c.what;
        const int spans[] = {0, 1, 0, 256};
        long long dots = 0;
        for (int y = 0; y < rows; ++y) {
            std::vector<BYTE> row(width, 128);
            if (s.effectiveAngle != 0.0) {
                s.ScreenRowAngled(row.data(), spans);
            } else {
                s.ScreenRow(row.data(), spans);
            }
            // Rows are screened in place, and a value of 1 is counted as a dot. A mid grey must
            // give some dots but fewer than all 200 x 100 = 20000.
            dots += std::count(row.begin(), row.end(), 1);
        }
        EXPECT_GT(dots, 0) << c.what;
        EXPECT_LT(dots, static_cast<long long>(width) * rows) << c.what;
    }
}

// The file exists and has a name, so the refusal must come from its bit depth; the message is the
// same as for a missing name.
TEST_F(PatternFile, ATwentyFourBitFileIsRefused) {
    CScreening s;
    s.screenNo = 4;
    s.patternFile = Write(24).string();
    RecordingMessageSink sink;
    ScopedMessageSink scope(&sink);
    s.BuildMatrix(0);
    EXPECT_EQ(s.matrixReady, 0);
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, "Invalid\tPattern File");
}

// The name is set, so the failure comes from opening the file. Only the number of messages is
// pinned, not the text.
TEST_F(PatternFile, AMissingFileIsAFileError) {
    CScreening s;
    s.screenNo = 4;
    s.patternFile = (dir / "none.bmp").string();
    RecordingMessageSink sink;
    ScopedMessageSink scope(&sink);
    s.BuildMatrix(0);
    EXPECT_EQ(s.matrixReady, 0);
    EXPECT_EQ(sink.Messages().size(), 1u);
}

}  // namespace
