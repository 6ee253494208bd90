/*
 * Checks the dot counts taken from small rip files whose bits are set by hand, so that the
 * expected totals and run lengths can be worked out on paper. A test writes a rip to a temporary
 * folder, gives it to CountFile, runs Count, and then reads totals, histograms or the report from
 * the same counter. Damaged and absent files, the text of dot totals and saving through scripted
 * prompts are covered too.
 */
#include "printengine/DotCounter.h"

#include <gtest/gtest.h>

#include "RipTestSupport.h"
#include "platform/Paths.h"
#include "printers/PrinterPrompts.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

namespace {

using orv::test::Bytes;
using orv::test::MakeHeader;
using orv::test::TempDir;
using orv::test::WriteRip;
using Histogram = CDotCounter::Histogram;

// Run lengths are given from 1 but stored from 0, so {3, 1} sets h[2]; a length of 0 would wrap to
// a huge index. Unnamed bins stay zero, so an equal histogram also proves that no other length was
// entered.
Histogram Bins(std::initializer_list<std::pair<int, std::int64_t>> entries) {
    Histogram h{};
    for (auto [bin, n] : entries) {
        h[static_cast<std::size_t>(bin - 1)] = n;
    }
    return h;
}

// Rows of 40 content dots after 8 blank left dots (1 bit per dot, 6 bytes).
// Ink 0: row 0 all set; row 1 alternating. Ink 1: row 0 a run of 25 set dots
// then 15 unset; row 1 three set, four unset, then the rest set.
TEST(DotCounter, CountsDotsAndRunLengthsOfKnownContent) {
    TempDir dir;
    const auto path = dir / "known.rip";
    const Bytes allSet = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes alternating = {0xFF, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};  // the left byte is ignored
    const Bytes run25 = {0x00, 0xFF, 0xFF, 0xFF, 0x80, 0x00};
    const Bytes mixed = {0x00, 0xE1, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(WriteRip(path, MakeHeader(2, 2, 40, 8), {{allSet, run25}, {alternating, mixed}}));

    CDotCounter counter;
    ASSERT_EQ(counter.CountFile(path), 1);
    ASSERT_EQ(counter.Count(), 1);
    EXPECT_EQ(counter.InkCount(), 2);
    EXPECT_EQ(counter.InkName(1), "I1");
    EXPECT_DOUBLE_EQ(counter.Area(), 100.0 * 50.0 / 1000000.0);
    EXPECT_EQ(counter.TotalDots(0), 40 + 20);
    // Row 0 gives 25. Row 1 gives 3 + 33, as the last bit of 0xE1 joins the 32 set bits after it.
    EXPECT_EQ(counter.TotalDots(1), 25 + 36);
    // Open runs at the end of a row are not entered.
    EXPECT_EQ(counter.Runs(1, 0), Bins({{1, 20}}));
    // The alternating row ends on an unset dot, so its 20th unset run is still open and 19 are
    // entered.
    EXPECT_EQ(counter.Runs(0, 0), Bins({{1, 19}}));
    // The run of 25 lands in bin 10, which therefore takes longer runs as well.
    EXPECT_EQ(counter.Runs(1, 1), Bins({{10, 1}, {3, 1}}));
    EXPECT_EQ(counter.Runs(0, 1), Bins({{4, 1}}));

    EXPECT_NEAR(counter.InkMillilitresPerSquareMetre(0, 50), 60.0 * 50 / (0.005 * 1e9), 1e-12);
    const std::string report = counter.ReportText();
    EXPECT_NE(report.find("Ripfile Name: " + path.string() + "\r\n"), std::string::npos);
    EXPECT_NE(report.find("[InkName]:\t       1:\t       2:\t"), std::string::npos);
    EXPECT_NE(report.find("[I1]1:\t\t       0:\t       0:\t       1:\t"), std::string::npos);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2 + 2 * 2);
}

TEST(DotCounter, TwoBitDotsCountOncePerDot) {
    TempDir dir;
    const auto path = dir / "two.rip";
    // Eight dots: codes 3, 0, 1, 2, 0, 0, 3, 3.
    ASSERT_TRUE(WriteRip(path, MakeHeader(1, 1, 8, 0, 2), {{{0b11000110, 0b00001111}}}));
    CDotCounter counter;
    ASSERT_EQ(counter.CountFile(path), 1);
    ASSERT_EQ(counter.Count(), 1);
    EXPECT_EQ(counter.TotalDots(0), 5);
    // Any nonzero code is a set dot, so codes 1 and 2 make one run of two; the last two 3s reach
    // the row's end and stay out.
    EXPECT_EQ(counter.Runs(1, 0), Bins({{1, 1}, {2, 1}}));
    EXPECT_EQ(counter.Runs(0, 0), Bins({{1, 1}, {2, 1}}));
}

TEST(DotCounter, UnreadableChunkGivesNoCounts) {
    TempDir dir;
    const auto path = dir / "bad.rip";
    ASSERT_TRUE(WriteRip(path, MakeHeader(2, 1, 16), {{{0xFF, 0xFF}}, {{0x12, 0x34}}}));
    // Spoil the second chunk's run header so it no longer decodes to a row.
    Bytes b = orv::test::ReadBytes(path);
    b[b.size() - 8 - 3] = 0x05;
    orv::test::WriteBytes(path, b);
    CDotCounter counter;
    ASSERT_EQ(counter.CountFile(path), 1);
    // CountFile still accepted the file; the damage shows in Count, and the good first chunk
    // leaves no partial result.
    EXPECT_EQ(counter.Count(), 0);
    EXPECT_EQ(counter.InkCount(), 0);
    EXPECT_EQ(counter.CountFile(dir / "missing.rip"), 0);
    EXPECT_EQ(counter.Count(), 0);
}

TEST(DotCounter, DotTotalTexts) {
    // 10999 is still written in plain dots, so the change to KDot comes well above 1000.
    EXPECT_EQ(CDotCounter::FormatDotTotal(10999), "10999 Dot");
    EXPECT_EQ(CDotCounter::FormatDotTotal(12500), "   12.50 KDot");
    EXPECT_EQ(CDotCounter::FormatDotTotal(11000000), "   11.00 MDot");
}

TEST(DotCounter, SavesTheReportWhereTheOperatorChose) {
    TempDir dir;
    const auto path = dir / "r.rip";
    ASSERT_TRUE(WriteRip(path, MakeHeader(1, 1, 16), {{{0xF0, 0x0F}}}));
    CDotCounter counter;
    ASSERT_EQ(counter.CountFile(path), 1);
    ASSERT_EQ(counter.Count(), 1);
    orv::ScriptedPrompts prompts;
    // No answer is queued yet, which the prompts treat as a cancel.
    EXPECT_FALSE(counter.SaveReport(prompts));  // cancelled
    prompts.QueueAnswer((dir / "report.dat").string());
    EXPECT_TRUE(counter.SaveReport(prompts));
    EXPECT_EQ(orv::ReadWholeFile(dir / "report.dat"), counter.ReportText());
    EXPECT_EQ(prompts.LastRequest().filter, "RipfileInfo File(*.dat)|*.dat||");
    EXPECT_EQ(std::filesystem::path(prompts.LastRequest().initialPath).filename(),
              "ripfileinfo.dat");
}

}  // namespace
