/*
 * Checks the search for the CMYK inks that print a wanted Lab colour: which profiles load, how the
 * coarse, fine and finest ink grids are laid out and searched, and how colour differences are
 * measured. Tests that load or replace profiles use a matcher of their own, while the fixture's
 * tests share one loaded matcher. Because that one keeps its parameters between tests, a test that
 * changes them has to put back no limit, 400, formula 3 and intent 3. The round-trip test depends
 * on this, since it recomputes the reported difference with CIEDE2000.
 */
#include "color/ColorMatcher.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ColorTestSupport.h"

namespace {

using orv::test::BuiltinCmykPath;
using orv::test::BuiltinSrgbPath;
using orv::test::TempDir;
using Entry = CColorMatcher::GridEntry;

// Loading builds 194,481 predictions; one loaded matcher serves the tests that
// only read from it.
class ColorMatcherTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_matcher = new CColorMatcher;
        s_matcher->LoadProfile(BuiltinCmykPath(), 3);
    }
    static void TearDownTestSuite() {
        delete s_matcher;
        s_matcher = nullptr;
    }
    static CColorMatcher* s_matcher;
};
CColorMatcher* ColorMatcherTest::s_matcher = nullptr;

TEST(ColorMatcherDefaultsTest, StartsWithoutLimitWithCiede2000AndAbsoluteIntent) {
    CColorMatcher m;
    EXPECT_EQ(m.GetLimitInk(), 0);
    EXPECT_EQ(m.GetInkLimit(), 400);
    EXPECT_EQ(m.GetFormula(), 3);
    EXPECT_EQ(m.GetIntent(), 3);
    EXPECT_EQ(m.GetProfileName(), "");
    EXPECT_EQ(m.GetProfileDescription(), "");

    // The differences start at -1 so that the 0 checked below proves that Match wrote de even
    // though it found nothing.
    double lab[3], plab[3], de = -1, pde = -1;
    std::uint8_t inks[4], pinks[4];
    EXPECT_EQ(m.Match(50, 0, 0, lab, de, inks, plab, pde, pinks), 0);
    EXPECT_EQ(de, 0);
}

TEST(ColorMatcherLoadTest, OnlyOutputProfilesAreTaken) {
    CColorMatcher m;
    m.LoadProfile(BuiltinSrgbPath(), 3);
    EXPECT_FALSE(m.IsLoaded());
    EXPECT_EQ(m.GetProfileName(), "");
    EXPECT_NE(m.GetProfileDescription(), "");  // the rejected profile stays open

    TempDir dir;
    const auto copy = dir / "press.icc";
    std::filesystem::copy_file(BuiltinCmykPath(), copy);
    m.LoadProfile(copy.string(), 3);
    ASSERT_TRUE(m.IsLoaded());
    EXPECT_EQ(m.GetProfileName(), copy.string());
    // 194,481 is 21 to the fourth power: 21 levels for each of the four inks.
    EXPECT_EQ(m.CoarseGrid().size(), 194481u);
    const std::string description = m.GetProfileDescription();

    // The same intent does not reload: replacing the file goes unnoticed.
    orv::test::WriteBytes(copy, orv::test::SrgbBytes());
    m.SetParams(1, 300, 0, 3);
    EXPECT_EQ(m.GetProfileDescription(), description);
    EXPECT_EQ(m.GetInkLimit(), 300);
    EXPECT_EQ(m.GetFormula(), 0);
    // Another intent reloads the name, which is now a display profile: refused,
    // and the previous name, grids and transforms stay.
    m.SetParams(1, 300, 0, 1);
    EXPECT_EQ(m.GetIntent(), 1);
    EXPECT_NE(m.GetProfileDescription(), description);
    EXPECT_EQ(m.GetProfileName(), copy.string());
    EXPECT_TRUE(m.IsLoaded());
    double lab[3], plab[3], de, pde;
    std::uint8_t inks[4], pinks[4];
    // Match still answers after the refused reload because it works from the grids and transforms
    // that were kept.
    EXPECT_EQ(m.Match(60, 10, 10, lab, de, inks, plab, pde, pinks), 1);
}

TEST_F(ColorMatcherTest, PrintedColoursAreFoundAgain) {
    ASSERT_TRUE(s_matcher->IsLoaded());
    // A second, separately opened copy of the profile predicts the printed colour, so the targets
    // don't come from the matcher under test.
    CIccPrinterProfile forward;
    ASSERT_EQ(forward.Open(BuiltinCmykPath()), 1);
    ASSERT_EQ(forward.CreateLabTransforms(TYPE_CMYK_8, 3, 1), 1);

    // The fixed seed makes all 50 samples repeatable. The generator wraps at 32 bits and hands out
    // its top byte, because the low bits of such a sequence repeat after short periods.
    std::uint32_t state = 2024;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(state >> 24);
    };
    for (int sample = 0; sample < 50; ++sample) {
        // A braced list is evaluated left to right, so the draws land in C, M, Y, K order on every
        // compiler. Halving keeps black within 0..127.
        const std::uint8_t ink[4] = {next(), next(), next(), static_cast<std::uint8_t>(next() / 2)};
        std::uint16_t words[3];
        forward.DeviceToLab(ink, words, 1);
        double target[3];
        CIccProfile::DecodeLab16(target, words);

        double reached[3], profileLab[3], de, profileDe;
        std::uint8_t inks[4], profileInks[4];
        ASSERT_EQ(s_matcher->Match(target[0], target[1], target[2], reached, de, inks, profileLab,
                                   profileDe, profileInks),
                  1);
        const cmsCIELab t{target[0], target[1], target[2]};
        const cmsCIELab r{reached[0], reached[1], reached[2]};
        // Only the colour has to come back, not the inks: several ink mixtures can print nearly
        // the same Lab value.
        EXPECT_LT(cmsCIE2000DeltaE(&t, &r, 1, 1, 1), 1.0)
            << "sample " << sample << " ink " << int(ink[0]) << "," << int(ink[1]) << ","
            << int(ink[2]) << "," << int(ink[3]);
        EXPECT_NEAR(de, cmsCIE2000DeltaE(&t, &r, 1, 1, 1), 1e-9);
        EXPECT_LT(profileDe, 5.0);
    }
}

TEST_F(ColorMatcherTest, InkLimitHoldsAtTheCoarseStage) {
    CColorMatcher& m = *s_matcher;
    m.SetParams(1, 300, 3, 3);
    const double target[3] = {5, 0, 0};  // near black: the profile asks for lots of ink
    const auto& coarse = m.CoarseGrid();
    const Entry& best = coarse[m.SearchGrid(coarse, target, true)];
    // The cast drops the fraction, so a sum of 300.9 percent still counts as 300.
    EXPECT_LE(static_cast<int>(best.C + best.M + best.K + best.Y), 300);
    // The same target searched without the limit has to exceed 300; otherwise the check above
    // would pass without the limit having done anything.
    const Entry& free = coarse[m.SearchGrid(coarse, target, false)];
    EXPECT_GT(free.C + free.M + free.Y + free.K, 300);

    // No entry within a negative limit: the no-ink entry answers.
    m.SetParams(1, -1, 3, 3);
    EXPECT_EQ(m.SearchGrid(coarse, target, true), 0u);
    // Restores the shared matcher's parameters for the tests that run after this one.
    m.SetParams(0, 400, 3, 3);
}

// Entries 1 and 2 hold the same Lab colour and entry 3 mirrors it across the neutral axis, so all
// three are equally far from the target. Index 1 wins only if a later entry must be strictly
// closer to replace the best one.
TEST_F(ColorMatcherTest, TiesKeepTheEarlierEntry) {
    const std::vector<Entry> grid = {
        {90, 0, 0, 0, 0, 0, 0},
        {50, 1, 0, 10, 0, 0, 0},
        {50, 1, 0, 20, 0, 0, 0},
        {50, -1, 0, 30, 0, 0, 0},
    };
    const double target[3] = {50, 0, 0};
    EXPECT_EQ(s_matcher->SearchGrid(grid, target, false), 1u);
}

TEST_F(ColorMatcherTest, NeighbourhoodGridsClampTheirCentre) {
    CColorMatcher& m = *s_matcher;
    const std::uint8_t low[4] = {10, 100, 240, 253};
    m.BuildFineGrid(low);
    const auto& fine = m.FineGrid();
    // 14,641 is 11 to the fourth power. Moving the centre instead of cutting the range keeps 11
    // levels for each ink, even next to 0 or 255.
    ASSERT_EQ(fine.size(), 14641u);
    // C from 0 (centre moved to 20) to 40; Y 215..255 (centre 235); K 245..255 (centre 250).
    EXPECT_DOUBLE_EQ(fine.front().C, 0);
    EXPECT_DOUBLE_EQ(fine.back().C, 40 / 2.55);
    EXPECT_DOUBLE_EQ(fine.front().M, 80 / 2.55);
    EXPECT_DOUBLE_EQ(fine.front().Y, 215 / 2.55);
    EXPECT_DOUBLE_EQ(fine.back().Y, 255 / 2.55);
    EXPECT_DOUBLE_EQ(fine.front().K, 245 / 2.55);
    EXPECT_DOUBLE_EQ(fine[1].K, 246 / 2.55);  // K varies fastest
    EXPECT_DOUBLE_EQ(fine.back().K, 255 / 2.55);

    const std::uint8_t edge[4] = {0, 255, 128, 3};
    m.BuildFinestGrid(edge);
    const auto& finest = m.FinestGrid();
    // 2,401 is 7 to the fourth power: the centre and three bytes either side. C moves from 0 to 3
    // and covers 0..6, M moves from 255 to 252 and covers 249..255, and Y stays at 128.
    ASSERT_EQ(finest.size(), 2401u);
    EXPECT_DOUBLE_EQ(finest.front().C, 0);
    EXPECT_DOUBLE_EQ(finest.back().C, 6 / 2.55);
    EXPECT_DOUBLE_EQ(finest.front().M, 249 / 2.55);
    EXPECT_DOUBLE_EQ(finest.back().M, 255 / 2.55);
    EXPECT_DOUBLE_EQ(finest.front().Y, 125 / 2.55);
    EXPECT_DOUBLE_EQ(finest.back().K, 6 / 2.55);
}

TEST(ColorMatcherFormulaTest, FormulasFollowTheirNumbers) {
    const double a[3] = {50, 20, -10};
    const double b[3] = {55, 18, -5};
    const cmsCIELab x{50, 20, -10};
    const cmsCIELab y{55, 18, -5};
    EXPECT_DOUBLE_EQ(CColorMatcher::Difference(a, b, 0), cmsDeltaE(&x, &y));
    EXPECT_DOUBLE_EQ(CColorMatcher::Difference(a, b, 1), cmsCMCdeltaE(&x, &y, 1, 1));
    EXPECT_DOUBLE_EQ(CColorMatcher::Difference(a, b, 2), cmsCIE94DeltaE(&x, &y));
    EXPECT_DOUBLE_EQ(CColorMatcher::Difference(a, b, 3), cmsCIE2000DeltaE(&x, &y, 1, 1, 1));
    // A number outside the known formulas falls back to CIEDE2000.
    EXPECT_DOUBLE_EQ(CColorMatcher::Difference(a, b, 17), cmsCIE2000DeltaE(&x, &y, 1, 1, 1));
    // The asymmetric formula takes the first colour as reference.
    EXPECT_NE(CColorMatcher::Difference(a, b, 1), CColorMatcher::Difference(b, a, 1));
    // The product is cut, not rounded: 50 x 2.55 is about 127.5 and becomes 127.
    EXPECT_EQ(CColorMatcher::PercentToByte(50), 127);
    EXPECT_EQ(CColorMatcher::PercentToByte(100), 254);  // 100 x 2.55 lies just below 255
}

}  // namespace
