// Screen lattice search: the trivial and refused cases, and agreement with
// a brute-force enumeration of every size and step-count pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "halftone/ScreenLatticeSearch.h"

namespace {

// The tests fill the public fields of a CScreenLatticeSearch, call Search and read back its return
// value, Kind and the result fields. BruteForce walks the sizes and step counts itself but takes
// UnsignedDeviation from the class, so it checks which lattice is chosen and not the deviation
// formula. Angles go in as degrees and come out as radians, which is why both sides of the
// comparisons use kPi.
constexpr double kPi = 3.14159265358979323846;

// With neither direction searched, the targets and preferred sizes come back as the result with
// zero deviation.
TEST(ScreenLatticeSearch, NothingToSearchReportsTheTargets) {
    CScreenLatticeSearch s;
    s.periodTarget = 7.5;
    s.angleTarget = 45;
    s.acrossSizePreferred = 30;
    s.downSizePreferred = 20;
    EXPECT_EQ(s.Search(), 0);
    EXPECT_EQ(s.Kind(), 0);
    EXPECT_DOUBLE_EQ(s.period, 7.5);
    EXPECT_DOUBLE_EQ(s.angle, 45 * kPi / 180);
    EXPECT_DOUBLE_EQ(s.acrossSize, 30);
    EXPECT_DOUBLE_EQ(s.downSize, 20);
    EXPECT_DOUBLE_EQ(s.worstDeviation, 0);
    EXPECT_DOUBLE_EQ(s.deviationSum, 0);
}

TEST(ScreenLatticeSearch, InconsistentShiftsAreRefused) {
    CScreenLatticeSearch s;
    s.shiftMode = 3;
    // Both directions are on, so the shift mode alone causes this refusal.
    s.searchAcross = s.searchDown = 1;
    EXPECT_EQ(s.Search(), -1);
    s.shiftMode = 1;
    s.numerator = 1;
    s.denominator = 3;
    s.searchDown = 0;
    EXPECT_EQ(s.Search(), -1);  // a shift needs both directions
    // searchAcross is still 1 from above and searchDown is 0, so this becomes a search across
    // only, Kind 1. The 4 / 4 shift is reported with numerator 0 while shiftMode stays 1.
    s.numerator = 4;
    s.denominator = 4;  // a whole step is no shift
    s.periodMin = 5;
    s.periodMax = 10;
    s.periodTarget = 7;
    s.angleMin = 10;
    s.angleMax = 80;
    s.angleTarget = 45;
    s.acrossSizeMin = 20;
    s.acrossSizeMax = 40;
    s.acrossSizePreferred = 30;
    s.downSizePreferred = 30;
    EXPECT_EQ(s.Search(), 0);
    EXPECT_EQ(s.Kind(), 1);
    EXPECT_EQ(s.shiftMode, 1);
    EXPECT_EQ(s.numerator, 0);
}

// The search's acceptance applied to every pair, in any order.
struct Best {
    // Starts just above 1, so a pair whose worst deviation is exactly 1 is still taken. A value
    // above 1 after the loops means that no pair was accepted.
    double worst = 1.00001;
    double sum = 0;
};

// Keeps the smallest worst deviation and, among equals, the smallest sum. Only these two numbers
// are returned, because different lattices may tie on both.
Best BruteForce(const CScreenLatticeSearch& in, int kind, double shift) {
    Best best;
    const double amin = in.angleMin * kPi / 180, amax = in.angleMax * kPi / 180,
                 atgt = in.angleTarget * kPi / 180;
    for (int x = in.acrossSizeMin; x <= in.acrossSizeMax; ++x) {
        for (int y = in.downSizeMin; y <= in.downSizeMax; ++y) {
            const double dx = CScreenLatticeSearch::UnsignedDeviation(
                x, in.acrossSizeMin, in.acrossSizePreferred, in.acrossSizeMax);
            const double dy = CScreenLatticeSearch::UnsignedDeviation(
                y, in.downSizeMin, in.downSizePreferred, in.downSizeMax);
            // The period is never longer than d or e, so in the first case across = x / e is at
            // most 36 / 6 = 6. Sixty steps lie far beyond every pair that can pass.
            for (int i = 1; i <= 60; ++i) {
                for (int j = 1; j <= 60; ++j) {
                    // The shift shortens one direction by a part of the other's step count. With
                    // kind 3, shift 1/3, i = 2 and j = 3, down is 3 - 2/3 = 2.333.
                    const double across = kind == 4 ? i - j * shift : i;
                    const double down = kind == 3 ? j - i * shift : j;
                    // Kind 4 with shift 1/2, i = 1 and j = 2 gives across = 0, which must not
                    // reach the division below.
                    if (across < 0.00001 || down < 0.00001) {
                        continue;
                    }
                    // The period is the distance from the origin to the line through d and e on
                    // the axes. For d = e = 10 the angle is 45 degrees and the period 7.07.
                    const double d = y / down, e = x / across;
                    const double ang = std::atan2(d, e);
                    const double per = std::sqrt(d * d * e * e / (d * d + e * e));
                    if (ang < amin || ang > amax || per < in.periodMin || per > in.periodMax) {
                        continue;
                    }
                    const double da =
                        CScreenLatticeSearch::UnsignedDeviation(ang, amin, atgt, amax);
                    const double dp = CScreenLatticeSearch::UnsignedDeviation(
                        per, in.periodMin, in.periodTarget, in.periodMax);
                    const double worst = std::max({dx, dy, da, dp});
                    const double sum = dx + dy + da + dp;
                    if (worst < best.worst || (worst == best.worst && sum <= best.sum)) {
                        best = {worst, sum};
                    }
                }
            }
        }
    }
    return best;
}

struct LatticeCase {
    int mode;
    int numerator;
    int denominator;
    double periodMin, periodTarget, periodMax;
    double angleMin, angleTarget, angleMax;
    int xMin, xPref, xMax, yMin, yPref, yMax;
};

TEST(ScreenLatticeSearch, ShiftedSearchesMatchBruteForce) {
    const LatticeCase cases[] = {
        {1, 1, 3, 6.0, 7.0, 8.5, 20, 45, 70, 20, 28, 36, 18, 25, 34},
        {2, 1, 2, 4.0, 5.5, 6.0, 10, 15, 40, 10, 16, 22, 12, 14, 20},
        {1, 2, 5, 5.0, 5.2, 9.0, 30, 60, 75, 15, 24, 30, 15, 21, 31},
        {2, 3, 4, 3.0, 4.0, 5.0, 5, 30, 85, 8, 12, 16, 8, 9, 14},
        {0, 0, 1, 6.0, 7.0, 8.0, 20, 45, 70, 20, 28, 36, 18, 25, 34},
    };
    int found = 0;
    for (const LatticeCase& c : cases) {
        CScreenLatticeSearch s;
        s.shiftMode = c.mode;
        s.numerator = c.numerator;
        s.denominator = c.denominator;
        s.searchAcross = s.searchDown = 1;
        s.periodMin = c.periodMin;
        s.periodTarget = c.periodTarget;
        s.periodMax = c.periodMax;
        s.angleMin = c.angleMin;
        s.angleTarget = c.angleTarget;
        s.angleMax = c.angleMax;
        s.acrossSizeMin = c.xMin;
        s.acrossSizePreferred = c.xPref;
        s.acrossSizeMax = c.xMax;
        s.downSizeMin = c.yMin;
        s.downSizePreferred = c.yPref;
        s.downSizeMax = c.yMax;
        const int result = s.Search();
        // Mode 0 also expects kind 3; its shift of 0 / 1 leaves down equal to j.
        const int kind = c.mode == 2 ? 4 : 3;
        EXPECT_EQ(s.Kind(), kind);
        const Best best = BruteForce(s, kind, static_cast<double>(c.numerator) / c.denominator);
        if (best.worst <= 1.0) {
            ++found;
            ASSERT_EQ(result, 0) << c.mode << " " << c.numerator;
            EXPECT_DOUBLE_EQ(s.worstDeviation, best.worst);
            EXPECT_DOUBLE_EQ(s.deviationSum, best.sum);
            EXPECT_GE(s.angle, c.angleMin * kPi / 180);
            EXPECT_LE(s.period, c.periodMax);
        } else {
            EXPECT_EQ(result, -1);
        }
    }
    // Without this the test could pass with each case going through the refused branch.
    EXPECT_GE(found, 4);
}

TEST(ScreenLatticeSearch, DivisibilityKeepsWholeCellsOnly) {
    CScreenLatticeSearch s;
    s.searchAcross = s.searchDown = 1;
    s.requireDivisibility = 1;
    s.periodMin = 5;
    s.periodTarget = 7;
    s.periodMax = 9;
    s.angleMin = 30;
    s.angleTarget = 45;
    s.angleMax = 60;
    s.acrossSizeMin = 20;
    s.acrossSizePreferred = 28;
    s.acrossSizeMax = 36;
    s.downSizeMin = 20;
    s.downSizePreferred = 28;
    s.downSizeMax = 36;
    ASSERT_EQ(s.Search(), 0);
    // The step along the width is period / sin(angle), so the step count is recovered from the
    // results. A width of 30 at 45 degrees and period 7.071 gives 3 steps, and 30 divides by 3.
    const double steps = std::round(s.acrossSize * std::sin(s.angle) / s.period);
    EXPECT_NEAR(std::fmod(s.acrossSize, steps), 0.0, 1e-9);
}

TEST(ScreenLatticeSearch, NoLatticeLeavesTheResults) {
    CScreenLatticeSearch s;
    s.searchAcross = 1;
    // A width of at most 14 split into whole steps cannot reach a period of 100, so no lattice
    // exists.
    s.periodMin = 100;
    s.periodTarget = 100;
    s.periodMax = 101;
    s.angleMin = 40;
    s.angleTarget = 45;
    s.angleMax = 50;
    s.acrossSizeMin = 10;
    s.acrossSizePreferred = 12;
    s.acrossSizeMax = 14;
    s.downSizePreferred = 12;
    // A marker value that a refused search must leave in place.
    s.period = 3;
    EXPECT_EQ(s.Search(), -1);
    EXPECT_DOUBLE_EQ(s.period, 3);
}

}  // namespace
