// Every setting the screening accepts builds a matrix, and the matrix spreads
// its cells over the whole tone scale: a sweep of resolutions, rulings and
// angles for each screen kind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "halftone/Screening.h"
#include "platform/Messages.h"
#include "support/RecordingMessageSink.h"

namespace {

using orv::RecordingMessageSink;
using orv::ScopedMessageSink;

struct Kind {
    const char* name;
    int screenNo;
    int autoReverse;
    int dotShape;
};

// The values of the cells the screen prints from: the tile's rows of an
// angled matrix, the whole matrix otherwise.
std::vector<long long> LevelCounts(const CScreening& s, long long& cells) {
    std::vector<long long> counts(256, 0);
    cells = 0;
    if (s.tileRows.empty()) {
        for (BYTE v : s.matrix) {
            ++counts[v];
            ++cells;
        }
        return counts;
    }
    for (int y = 0; y < s.tilePeriodRows; ++y) {
        const TileRowSpan& t = s.tileRows[static_cast<std::size_t>(y)];
        for (int x = t.leftCol; x <= t.rightCol; ++x) {
            ++counts[s.Cell(x, y)];
            ++cells;
        }
    }
    return counts;
}

// Settings as an operator enters them: output resolution and ruling (the
// cell sizes from the smallest the checks allow to the largest), each at
// every angle in the given step.
struct Ruling {
    int dpiOut;
    double lpi;
    double angleStep;
};

const Ruling kRulings[] = {
    {300, 60, 0.5},  {600, 100, 0.5}, {300, 30, 0.5},   {600, 40, 0.5},
    {600, 50, 0.5},  {720, 60, 0.5},  {360, 45, 0.5},   {1440, 100, 2.5},
    {1200, 40, 7.5}, {1200, 20, 17},  {2880, 36, 42.5},
};

class ScreeningSweep : public ::testing::TestWithParam<Kind> {};

TEST_P(ScreeningSweep, EveryAcceptedSettingBuildsAndSpreadsTheWholeToneScale) {
    const Kind& k = GetParam();
    RecordingMessageSink sink;
    ScopedMessageSink scope(&sink);
    int built = 0;
    for (const Ruling& r : kRulings) {
        for (double angle = 0; angle <= 85.0 + 1e-9; angle += r.angleStep) {
            CScreening s;
            s.screenNo = k.screenNo;
            s.autoReverse = k.autoReverse;
            s.DotShape = k.dotShape;
            s.dpiOut = r.dpiOut;
            s.lpi = r.lpi;
            s.angle = angle;
            if (s.Validate() == 0) {
                sink.Clear();
                continue;  // a setting the checks refuse with their message
            }
            s.BuildMatrix(0);
            const std::string what = std::to_string(r.dpiOut) + " dpi, " + std::to_string(r.lpi) +
                                     " lpi, " + std::to_string(angle) + " degrees";
            ASSERT_EQ(s.matrixReady, 1)
                << what << ": "
                << (sink.Messages().empty() ? std::string("no message") : sink.Messages()[0].text);
            ++built;
            long long cells = 0;
            const std::vector<long long> counts = LevelCounts(s, cells);
            // Level k holds about one 255th of the cells: the share printed
            // at or below it follows the tone scale, whatever the builder's
            // own rounding of its targets.
            const long long slack = 2 * cells / 255 + 2;
            long long atOrBelow = 0;
            for (int level = 0; level <= 253; ++level) {
                atOrBelow += counts[static_cast<std::size_t>(level)];
                const long long even = (level + 1) * cells / 255;
                ASSERT_LE(std::llabs(atOrBelow - even), slack) << what << ", level " << level;
            }
        }
    }
    EXPECT_GT(built, 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScreeningSweep,
                         ::testing::Values(Kind{"am", 1, 0, 0}, Kind{"am_ellipse", 1, 0, 1},
                                           Kind{"am_reverse", 1, 1, 0},
                                           Kind{"am_reverse_ellipse", 1, 1, 1},
                                           Kind{"hexagon", 2, 0, 0}, Kind{"durozar", 3, 0, 0}),
                         [](const ::testing::TestParamInfo<Kind>& p) {
                             return std::string(p.param.name);
                         });

// Settings that once came out a cell short at the tile's last row.
TEST(ScreeningSweep, AnglesNearFortyNineDegreesBuild) {
    RecordingMessageSink sink;
    ScopedMessageSink scope(&sink);
    struct Case {
        int dpiOut;
        double lpi;
        int dotShape;
        double angle;
    };
    for (const Case& c : {Case{300, 30, 0, 49}, Case{300, 30, 0, 50}, Case{300, 30, 0, 51},
                          Case{600, 40, 1, 48.5}, Case{600, 40, 1, 49.5}, Case{600, 40, 1, 50},
                          Case{600, 50, 0, 1}, Case{600, 50, 0, 3}, Case{600, 50, 1, 5}}) {
        CScreening s;
        s.screenNo = 1;
        s.autoReverse = 0;
        s.DotShape = c.dotShape;
        s.dpiOut = c.dpiOut;
        s.lpi = c.lpi;
        s.angle = c.angle;
        s.BuildMatrix(0);
        EXPECT_EQ(s.matrixReady, 1) << c.dpiOut << "/" << c.lpi << " at " << c.angle;
    }
    EXPECT_TRUE(sink.Messages().empty());
}

}  // namespace
