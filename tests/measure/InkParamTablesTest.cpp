/*
 * Checks the functions behind the ink tables, where a patch is a row of text cells, such as "C 50"
 * with density "0.80", and row 0 is the paper. Card labels or channel measurements become a
 * CardTables, measured samples are written into its rows, and StoreMeasurements carries rows back
 * to the channels. The conversions between density and ink amount interpolate over the same rows
 * and need ScanMaxDensity to have filled the ink entry first. Each test builds its own small
 * table, so none depends on another.
 */
#include "measure/InkParamTables.h"

#include <gtest/gtest.h>

#include <map>

namespace orv {
namespace {

// Cells go in column order: label, a cell these tests leave empty, density, L, a, b. An omitted
// value stays an empty cell, which reads as the number 0.
PatchRow Row(std::string ink, std::string density, std::string L = "", std::string a = "",
             std::string b = "") {
    return {std::move(ink), "", std::move(density), std::move(L), std::move(a), std::move(b)};
}

// One ink at 50 % with 0.80 and 100 % with 1.20 over a paper of 0.
PatchTable WorkedExample() {
    return {Row("Paper", "0"), Row("C 50", "0.80"), Row("C 100", "1.20")};
}

TEST(InkParamTables, WorkedExampleDerivesLinearisedValueAndInkAmountBothWays) {
    PatchTable rows = WorkedExample();
    // The lower-case "c" has to find the "C" rows, as ink names are compared without regard to
    // case.
    std::vector<InkLimitEntry> inks = {{"c", 1.0, 0, 0}};
    // The scan has to come first: it fills highest and highestAt, here 1.20 at 100 %, and the
    // conversions below take their upper end from that entry.
    ScanMaxDensity(rows, inks);
    EXPECT_DOUBLE_EQ(inks[0].highest, 1.20);
    EXPECT_DOUBLE_EQ(inks[0].highestAt, 100.0);
    // (1.00 - 0) / (1.20 - 0) is 83.3 %, so 83. This is the share of the density range alone; the
    // 50 % patch plays no part in it.
    EXPECT_EQ(LinearizedFromDensity(1.00, 0.0, inks[0].highest), 83);
    // 1.00 lies halfway between 0.80 at 50 % and 1.20 at 100 %, so 50 + 0.5 * 50 = 75. The last
    // argument is the value returned when the curve has no answer; -1 can't be a real amount, so
    // an unexpected fallback shows up.
    EXPECT_DOUBLE_EQ(ActualInkFromDensity(rows, inks[0], 1.00, -1), 75.00);
    // 25 % is halfway from the paper, density 0 at 0 %, to 0.80 at 50 %: the paper row is the
    // start of the curve.
    EXPECT_DOUBLE_EQ(DensityFromActualInk(rows, inks[0], 25, -1), 0.40);

    struct Case {
        double density;
        double actual;
    };
    // The highest gives 100 and 0 gives 0 whatever the curve; a density no
    // patch exceeds keeps the previous amount.
    for (const Case c : {Case{1.20, 100.0}, Case{0.0, 0.0}, Case{0.40, 25.0}, Case{0.81, 51.25}}) {
        SCOPED_TRACE(c.density);
        // For 0.81 the upper segment gives 50 + 0.01 / 0.40 * 50 = 51.25; 0.40 falls in the lower
        // one, from the paper to 0.80, and gives 25.
        EXPECT_DOUBLE_EQ(ActualInkFromDensity(rows, inks[0], c.density, -1), c.actual);
    }
    EXPECT_DOUBLE_EQ(ActualInkFromDensity(rows, inks[0], 1.5, 42.0), 42.0);
    // 100 % takes the highest without interpolation; beyond the last patch keeps the density.
    EXPECT_DOUBLE_EQ(DensityFromActualInk(rows, inks[0], 100.0, -1), 1.20);
    EXPECT_DOUBLE_EQ(DensityFromActualInk(rows, inks[0], 0.0, -1), 0.0);
    EXPECT_DOUBLE_EQ(DensityFromActualInk(rows, inks[0], 75.0, -1), 1.00);
    // Without the 100 % row the curve ends at 50 %. An amount equal to that last patch already
    // counts as beyond it, so the passed 0.7 comes back and not the row's 0.80.
    rows.pop_back();
    ScanMaxDensity(rows, inks);
    EXPECT_DOUBLE_EQ(DensityFromActualInk(rows, inks[0], 50.0, 0.7), 0.7);
}

TEST(InkParamTables, LinearisedValueRoundsHalvesUpAndCopesWithEmptyRanges) {
    struct Case {
        double density, paper, highest;
        int linearized;
    };
    // 0.125 of a range of 1.0 is 12.5 % and rounds up to 13; 0.61 over a paper of 0.10 is 0.51 of
    // 1.0, so 51. Where the highest isn't above the paper there is no range to divide by, and the
    // result is 100, even for a density equal to the paper.
    const Case cases[] = {
        {1.00, 0.00, 1.20, 83},  {0.61, 0.10, 1.10, 51},  {0.125, 0.0, 1.0, 13},
        {0.10, 0.10, 1.10, 0},   {0.50, 0.00, 0.00, 100}, {0.50, 0.80, 0.60, 100},
        {0.60, 0.60, 0.60, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.density);
        EXPECT_EQ(LinearizedFromDensity(c.density, c.paper, c.highest), c.linearized);
    }
    // The way back starts at the paper: 0.1 + 50 % of (1.1 - 0.1) = 0.6. A value over 100, such as
    // 250, stops at the highest.
    EXPECT_DOUBLE_EQ(DensityFromLinearized(50, 0.1, 1.1), 0.6);
    EXPECT_DOUBLE_EQ(DensityFromLinearized(250, 0.1, 1.1), 1.1);
    EXPECT_DOUBLE_EQ(ClampDensity(2.0, 0.1, 1.1), 1.1);
    EXPECT_DOUBLE_EQ(ClampDensity(0.0, 0.1, 1.1), 0.1);
    // A paper darker than the ink's best patch clamps to that patch.
    EXPECT_DOUBLE_EQ(ClampDensity(0.5, 0.9, 0.6), 0.6);
}

TEST(InkParamTables, CellsReadAsLeadingNumbers) {
    struct Case {
        const char* cell;
        const char* ink;
        double amount;
        double number;
    };
    // The ink is the text before the first space and the amount is the number right after it. So
    // "Light Cyan 5" gives "Light" and 0, because "Cyan" follows the space, and "0.8000" without a
    // space is all ink name. CellNumber reads from the start of the cell instead and ignores what
    // trails the digits, as in "1.25x".
    const Case cases[] = {
        {"C  10.00", "C", 10.0, 0.0}, {"Light Cyan 5", "Light", 0.0, 0.0},
        {"Paper", "Paper", 0.0, 0.0}, {"", "", 0.0, 0.0},
        {"  1.25x", "", 1.25, 1.25},  {"0.8000", "0.8000", 0.0, 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(InkOfLabel(c.cell), c.ink);
        EXPECT_DOUBLE_EQ(AmountOfLabel(c.cell), c.amount);
        EXPECT_DOUBLE_EQ(CellNumber(c.cell), c.number);
    }
}

TEST(InkParamTables, CardLabelsGiveOneRowPerPatchAndOneLimitPerInk) {
    const std::map<std::string, double> limits = {{"C", 1.3}, {"M", 1.1}};
    // Matching through SameInkName rather than a map lookup lets the card's "m" find the limit
    // stored for "M". The 0.0 at the end is what "X" receives.
    auto limitOf = [&](std::string_view ink) {
        for (const auto& [name, limit] : limits) {
            if (SameInkName(name, ink)) {
                return limit;
            }
        }
        return 0.0;
    };
    // "c  10.00" repeats "C  10.00" and "M  50.00" repeats "m  50.00", so six labels leave four
    // patches, plus the paper row that is put in front. The first spelling of an ink is the one
    // kept, in the rows and in the ink list.
    CardTables t;
    ASSERT_EQ(
        BuildCardTables({"C  10.00", "m  50.00", "c  10.00", "C  20.00", "X  30.00", "M  50.00"},
                        limitOf, t),
        CardTableResult::Ok);
    ASSERT_EQ(t.rows.size(), 5u);
    EXPECT_EQ(t.rows[0], (PatchRow{"Paper", "", "", "", "", ""}));
    std::vector<std::string> inkCells;
    for (const PatchRow& r : t.rows) {
        inkCells.push_back(r[kPatchInk]);
    }
    EXPECT_EQ(inkCells,
              (std::vector<std::string>{"Paper", "C  10.00", "m  50.00", "C  20.00", "X  30.00"}));
    ASSERT_EQ(t.inks.size(), 3u);
    EXPECT_EQ(t.inks[0].name, "C");
    EXPECT_DOUBLE_EQ(t.inks[0].limit, 1.3);
    EXPECT_EQ(t.inks[1].name, "m");
    EXPECT_DOUBLE_EQ(t.inks[1].limit, 1.1);
    // An ink no channel prints starts at limit 0.
    EXPECT_DOUBLE_EQ(t.inks[2].limit, 0.0);
}

// The bounds are ten inks on a card and twenty patches for one ink. Both are tested from each
// side, by removing one label from the list just refused.
TEST(InkParamTables, CardsBeyondTheRecordSizesAreRefused) {
    std::vector<std::string> eleven;
    for (int i = 0; i < 11; ++i) {
        eleven.push_back("I" + std::to_string(i) + " 50");
    }
    CardTables t;
    EXPECT_EQ(BuildCardTables(eleven, {}, t), CardTableResult::TooManyInks);
    eleven.pop_back();
    EXPECT_EQ(BuildCardTables(eleven, {}, t), CardTableResult::Ok);

    std::vector<std::string> patches;
    // The amounts 4, 8, ... 84 all differ, so no patch is dropped as a repeat and the count really
    // reaches 21.
    for (int i = 1; i <= 21; ++i) {
        patches.push_back("K " + std::to_string(i * 4));
    }
    EXPECT_EQ(BuildCardTables(patches, {}, t), CardTableResult::TooManyPatches);
    EXPECT_EQ(t.offendingInk, "K");
    patches.pop_back();
    EXPECT_EQ(BuildCardTables(patches, {}, t), CardTableResult::Ok);
    // Twenty patches and the paper. The same t already held the ten-ink card, so 21 also shows
    // that the rows are rebuilt and not appended.
    EXPECT_EQ(t.rows.size(), 21u);
}

TEST(InkParamTables, EditTablesOfferTheFirstUsedChannelOfEachNameOverThePaper) {
    const PaperMeasurement paper{0.1, 95.5, 0.25, -1.5};
    // Only "C" gives patches: "M" isn't in use, and "c" is a later channel of a name already
    // taken. "Y" has no points, so it gets an ink entry but no row.
    const std::vector<ChannelMeasurements> channels = {
        {"C", true, 1.2, {{0.5, 0.7, 60, -20, -30}, {1.0, 1.2, 50, -30, -45}}},
        {"M", false, 1.0, {{1.0, 1.0, 50, 70, 0}}},
        {"c", true, 9.9, {{1.0, 9.0, 0, 0, 0}}},
        {"Y", true, 0.9, {}},
    };
    const CardTables t = BuildEditTables(channels, paper);
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.rows[0], (PatchRow{"Paper", "", " 0.1000", "  95.50", "   0.25", "  -1.50"}));
    // Channel densities are relative to the paper here, so the row shows 0.7 + 0.1 = 0.8. The
    // limits are raised in the same way: 1.2 to 1.3 for C and 0.9 to 1.0 for Y.
    EXPECT_EQ(t.rows[1], (PatchRow{"C  50.000", "", "  0.8000", "  60.00", " -20.00", " -30.00"}));
    EXPECT_EQ(t.rows[2][kPatchInk], "C 100.000");
    EXPECT_EQ(t.rows[2][kPatchDensity], "  1.3000");
    ASSERT_EQ(t.inks.size(), 2u);
    EXPECT_EQ(t.inks[0].name, "C");
    EXPECT_DOUBLE_EQ(t.inks[0].limit, 1.3);
    EXPECT_EQ(t.inks[1].name, "Y");
    EXPECT_DOUBLE_EQ(t.inks[1].limit, 1.0);
}

TEST(InkParamTables, StoringWritesEveryChannelOfANameInRowOrder) {
    const PatchTable rows = {
        Row("Paper", " 0.0500", "95", "1", "-2"),
        Row("C  80.000", "1.1", "40", "-30", "-50"),
        Row("C  20.000", "0.3", "80", "-10", "-15"),
        Row("X 50", "0.5"),
        Row("M 100", ""),
    };
    // The old point of "C" must be replaced, not kept beside the new ones. "Y" has no row at all,
    // so its point is removed too, while its maximum stays because no ink entry names it.
    std::vector<ChannelMeasurements> channels = {{"C", true, 0, {{0.1, 9, 9, 9, 9}}},
                                                 {"M", true, 0.7, {}},
                                                 {"c", true, 0, {}},
                                                 {"Y", true, 0.4, {{0.5, 0.5, 0, 0, 0}}}};
    const std::vector<InkLimitEntry> inks = {{"C", 1.05, 0, 0}, {"X", 0.5, 0, 0}};
    const PaperMeasurement paper = StoreMeasurements(rows, inks, channels);
    EXPECT_DOUBLE_EQ(paper.density, 0.05);
    EXPECT_DOUBLE_EQ(paper.L, 95);
    EXPECT_DOUBLE_EQ(paper.b, -2);
    // Channels 0 and 2 share the name apart from case and get identical points. 80 % stays before
    // 20 %: points follow the rows and aren't sorted by amount. The density is stored as the cell
    // gives it, without taking off the paper's 0.05.
    for (int c : {0, 2}) {
        const ChannelMeasurements& ch = channels[static_cast<std::size_t>(c)];
        ASSERT_EQ(ch.points.size(), 2u);
        EXPECT_DOUBLE_EQ(ch.points[0].fraction, 0.8);
        EXPECT_DOUBLE_EQ(ch.points[0].density, 1.1);
        EXPECT_DOUBLE_EQ(ch.points[0].b, -50);
        EXPECT_DOUBLE_EQ(ch.points[1].fraction, 0.2);
        EXPECT_DOUBLE_EQ(ch.maximum, 1.05);
    }
    // An empty density cell stores 0; an ink no channel prints is stored nowhere.
    ASSERT_EQ(channels[1].points.size(), 1u);
    EXPECT_DOUBLE_EQ(channels[1].points[0].density, 0.0);
    EXPECT_DOUBLE_EQ(channels[1].maximum, 0.7);
    EXPECT_TRUE(channels[3].points.empty());
    EXPECT_DOUBLE_EQ(channels[3].maximum, 0.4);
}

TEST(InkParamTables, MeasurementsFillRowsFromTheCurrentOneAndWrap) {
    MeasuredSample s;
    s.L = 52.379;
    s.a = -3.456;
    s.b = 7.0;
    s.density = 0.9;
    // The four status densities stand in the order c, m, y, k. They differ from each other and
    // from the main density of 0.9, so a wrong choice shows in the cell.
    s.densities[0] = 1.1;
    s.densities[1] = 1.2;
    s.densities[2] = -0.3;
    s.densities[3] = 1.4;
    PatchTable rows = {Row("Paper", ""), Row("Black 50", ""),  Row("K 50", ""),
                       Row("Y 50", ""),  Row("Orange 50", ""), Row("R 50", "")};
    int current = 4;
    // Four samples from row 4 fill 4 and 5, wrap to 1, since row 0 is kept for the paper, and end
    // at 2. current is left on 3, the next row to measure.
    const std::vector<int> written = PutMeasurement(rows, current, {{s, s, s, s}, false});
    EXPECT_EQ(written, (std::vector<int>{4, 5, 1, 2}));
    EXPECT_EQ(current, 3);
    struct Expect {
        int row;
        const char* density;
    };
    // "Black" holds a 'c', so it takes the first status density; "Orange"
    // and "R" hold none of c, m, y, k and take the main density.
    for (const Expect e : {Expect{1, "  1.1000"}, Expect{2, "  1.4000"}, Expect{4, "  0.9000"},
                           Expect{5, "  0.9000"}}) {
        SCOPED_TRACE(e.row);
        EXPECT_EQ(rows[static_cast<std::size_t>(e.row)][kPatchDensity], e.density);
        EXPECT_EQ(rows[static_cast<std::size_t>(e.row)][kPatchL], " 52.379");
        EXPECT_EQ(rows[static_cast<std::size_t>(e.row)][kPatchA], " -3.456");
    }
    // A negative density becomes 0; the yellow row was not reached.
    EXPECT_EQ(rows[3][kPatchDensity], "");
    current = 3;
    // Row 3 is yellow, whose status density is -0.3, so the cell shows 0. The call also moves
    // current on to 4, which the paper measurement below must leave alone.
    PutMeasurement(rows, current, {{s}, false});
    EXPECT_EQ(rows[3][kPatchDensity], "  0.0000");

    // The paper goes to row 0 with two decimals of L, whatever the current row.
    s.density = -0.01;
    EXPECT_EQ(PutMeasurement(rows, current, {{s}, true}), (std::vector<int>{0}));
    EXPECT_EQ(rows[0], (PatchRow{"Paper", "", "  0.0000", "  52.38", " -3.456", "  7.000"}));
    EXPECT_EQ(current, 4);

    // A table of the paper alone takes no patch.
    PatchTable paperOnly = {Row("Paper", "")};
    // current points past the only row, so the call has to return without writing.
    current = 1;
    EXPECT_TRUE(PutMeasurement(paperOnly, current, {{s}, false}).empty());
}

TEST(InkParamTables, DensityLettersAreTestedInTheirOrder) {
    struct Case {
        const char* ink;
        int channel;
    };
    // The letters are looked for in the order c, m, y, k, in either case, and the first found
    // decides: "my" is m, and "Black" is c although it also holds a k.
    const Case cases[] = {{"Black 50", 0}, {"K 50", 3},   {"Magenta", 1}, {"YELLOW", 2},
                          {"LM 20", 1},    {"Red 5", -1}, {"", -1},       {"my", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ink);
        EXPECT_EQ(DensityChannelOfInk(c.ink), c.channel);
    }
}

TEST(InkParamTables, DensityCheckMarksStepsThatDoNotRise) {
    const PatchTable rows = {Row("Paper", "0.1"), Row("C 10", "0.3"), Row("C 20", "0.5"),
                             Row("C 30", "0.4"),  Row("C 30", "0.6"), Row("M 10", "0.1"),
                             Row("m 5", "0.2"),   Row("Y 10", "0.3")};
    // Row 3 falls from 0.5 to 0.4. Row 4 repeats 30 % and row 6 goes from 10 % back to 5 %, so
    // both are marked although their densities rise. The first patch of an ink isn't compared with
    // the ink before it, nor with the paper: M at 0.1 passes after C at 0.6.
    EXPECT_EQ(DensityCheckMarks(rows), (std::vector<int>{3, 4, 6}));
}

TEST(InkParamTables, ColourPercentLinesFollowTheRangeKind) {
    const std::string format = "Color %3d  :  %7.2lf";
    std::array<double, 256> counts{};
    counts[7] = 1000000;
    EXPECT_EQ(ColorPercentLines(counts, 1000000, 1, format),
              (std::vector<std::string>{"Color   7  :   100.00"}));
    // A colour under 0.005 % has no line; the list is sorted by text.
    counts[7] = 999900;
    // 40 of 1000000 is 0.004 % and gets no line, while 60 is 0.006 % and shows as 0.01. The number
    // is padded to three places, so sorting by text puts 7 before 12.
    counts[200] = 40;
    counts[12] = 60;
    EXPECT_EQ(ColorPercentLines(counts, 1000000, 1, format),
              (std::vector<std::string>{"Color   7  :    99.99", "Color  12  :     0.01"}));
    // Kind 2 gives a single line, numbered -1, for everything except value 255. It appears even at
    // 0.00; later 100 + 100 of 600 makes 33.33.
    std::array<double, 256> grey{};
    grey[255] = 400;
    EXPECT_EQ(ColorPercentLines(grey, 400, 2, format),
              (std::vector<std::string>{"Color  -1  :     0.00"}));
    grey[0] = 100;
    grey[254] = 100;
    EXPECT_EQ(ColorPercentLines(grey, 600, 2, format),
              (std::vector<std::string>{"Color  -1  :    33.33"}));
    EXPECT_TRUE(ColorPercentLines(grey, 600, 3, format).empty());
}

}  // namespace
}  // namespace orv
