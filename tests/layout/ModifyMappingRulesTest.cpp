// The ModifyMapping grid: rows of an entry, reading them back on OK in both
// value modes, covered entries removed when the tolerance grew, AllInk.
#include "layout/ModifyMappingRules.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "color/MappingColors.h"

namespace {

namespace mm = ModifyMappingRules;

// The arguments set the source colour and tolerance; the CMYK result and the one ink, Lc at 100,
// are the same in all entries. snprintf cuts to the array size and terminates the name.
MappedColor Entry(BYTE c, BYTE m, BYTE y, int tolerance) {
    MappedColor e;
    e.m_source = {c, m, y, 0};
    e.m_cmyk = {10, 20, 30, 40};
    e.m_nTolerance = tolerance;
    MappedInk ink;
    std::snprintf(ink.m_szName.data(), ink.m_szName.size(), "%s", "Lc");
    ink.m_nValue = 100;
    e.m_inks.push_back(ink);
    return e;
}

TEST(ModifyMapping, RowsShowTheToleranceCmykAndInksInEitherMode) {
    const MappedColor e = Entry(1, 2, 3, 5);
    const std::vector<mm::Row> plain = mm::Rows(e, false);
    // One tolerance row, four CMYK rows and one ink.
    ASSERT_EQ(plain.size(), 6u);
    EXPECT_EQ(plain[0].name, "dimension");
    EXPECT_EQ(plain[0].value, "5");
    EXPECT_EQ(plain[1].name, "C");
    EXPECT_EQ(plain[1].value, "10");
    EXPECT_EQ(plain[5].name, "Lc");
    EXPECT_EQ(plain[5].value, "100");
    const std::vector<mm::Row> percent = mm::Rows(e, true);
    EXPECT_EQ(percent[0].value, "5");   // the tolerance stays a number
    // Percentages round to the nearest whole number: 10 / 255 is 3.9 and shows as 4%, 100 / 255 is
    // 39.2 and shows as 39%.
    EXPECT_EQ(percent[1].value, "4%");  // 10 of 255
    EXPECT_EQ(percent[5].value, "39%");
}

TEST(ModifyMapping, OkClampsConvertsAndDropsZeroInks) {
    // In percent mode 50 becomes 127.5, rounded to 128, 150 is held at 100 percent, and text or
    // negatives count as 0. Otherwise values stop at 255. Row names match in either case, a name
    // of 20 letters is cut to 18 while one of 19 stays whole, and a row without a name is dropped.
    struct Case {
        bool percent;
        std::vector<mm::Row> rows;
        std::array<BYTE, 4> cmyk;
        std::vector<std::pair<std::string, int>> inks;
        int tolerance;
    } cases[] = {
        {true,
         {{"dimension", "7"},
          {"C", "50"},
          {"m", "150"},
          {"Y", "abc"},
          {"K", "-3"},
          {"Lm", "0"},
          {"Orange", "20%"}},
         {128, 255, 0, 0},
         {{"Orange", 51}},
         7},
        {false,
         {{"dimension", "300"},
          {"C", "300"},
          {"M", "12"},
          {"ABCDEFGHIJKLMNOPQRST", "9"},
          {"ABCDEFGHIJKLMNOPQRS", "8"},
          {"", "40"}},
         {255, 12, 0, 0},
         {{"ABCDEFGHIJKLMNOPQR", 9}, {"ABCDEFGHIJKLMNOPQRS", 8}},
         255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        // The entry starts with Lc and a full CMYK. Neither Lc nor the Y and K missing from the
        // second case survive, so Apply replaces the old values instead of merging.
        MappedColor e = Entry(1, 2, 3, 5);
        EXPECT_TRUE(mm::Apply(e, c.rows, c.percent));
        EXPECT_EQ(e.m_cmyk, c.cmyk);
        EXPECT_EQ(e.m_nTolerance, c.tolerance);
        ASSERT_EQ(e.m_inks.size(), c.inks.size());
        for (std::size_t i = 0; i < c.inks.size(); ++i) {
            EXPECT_EQ(std::string(e.m_inks[i].m_szName.data()), c.inks[i].first);
            EXPECT_EQ(e.m_inks[i].m_nValue, c.inks[i].second);
        }
    }
}

TEST(ModifyMapping, ARaisedToleranceRemovesTheEntriesItNowCovers) {
    CMappedColorWorkingList list;
    list.m_colors = {Entry(10, 20, 30, 5), Entry(20, 30, 40, 1), Entry(50, 50, 50, 1)};
    list.m_nSel = 0;
    std::vector<mm::Row> rows = mm::Rows(list.m_colors[0], false);
    // This call also stores 3 as the entry's tolerance, so the next one counts as a rise from 3 to
    // 20.
    rows[0].value = "3";  // lowered: nothing goes
    mm::ApplyToWorkingList(list, 0, rows, false);
    EXPECT_EQ(list.Count(), 3);
    rows[0].value = "20";  // 10 apart on every channel: covered now
    mm::ApplyToWorkingList(list, 0, rows, false);
    ASSERT_EQ(list.Count(), 2);
    // The third entry is 40, 30 and 20 away from the first. One channel within the tolerance is
    // not enough to cover it, so it stays.
    EXPECT_EQ(list.m_colors[1].m_source[0], 50);
    EXPECT_EQ(list.m_colors[0].m_nTolerance, 20);
}

TEST(ModifyMapping, AllInkAddsTheMainInksNoRowNames) {
    std::vector<mm::Row> rows = mm::Rows(Entry(1, 2, 3, 5), false);
    // "c" and "LC" match the rows C and Lc regardless of case and add nothing. The other two
    // follow the six existing rows in the order given, with an empty value.
    mm::AddMissingInks(rows, {"c", "LC", "Orange", "Green"});
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[6].name, "Orange");
    EXPECT_EQ(rows[6].value, "");
    EXPECT_EQ(rows[7].name, "Green");
}

}  // namespace
