// The report list's data: the column text, the sort order across kinds of
// cell, the column-width block and its text form in the profile.

#include "layerdoc/ListCellStore.h"

#include <gtest/gtest.h>

#include <clocale>

#include "platform/Profile.h"

namespace {

TEST(ListColumns, ColumnListTexts) {
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, int>> columns;
    };
    // Entries end at a semicolon and split at the comma into name and width. An entry without a
    // comma is dropped, the blank before a name is kept, and a width that isn't a number reads as
    // 0: "Name,x;Size,-5;tail" gives Name 0 and Size -5, with no column for tail.
    const std::vector<Case> cases = {
        {"ID,0;Operator,80; Password,70", {{"ID", 0}, {"Operator", 80}, {" Password", 70}}},
        {"Job ID,70;Status,70", {{"Job ID", 70}, {"Status", 70}}},
        {"A,10;B,20;", {{"A", 10}, {"B", 20}}},
        {"no comma at all", {}},
        {"Name,x;Size,-5;tail", {{"Name", 0}, {"Size", -5}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto columns = orv::ParseColumnList(c.text);
        ASSERT_EQ(columns.size(), c.columns.size());
        for (std::size_t i = 0; i < columns.size(); ++i) {
            EXPECT_EQ(columns[i].name, c.columns[i].first);
            EXPECT_EQ(columns[i].width, c.columns[i].second);
        }
    }
}

TEST(ListSort, NumbersThenDatesThenTextsEachInTheirOwnOrder) {
    // Texts are compared under the process's collation locale, so it is pinned here to keep the
    // expected order the same on every machine. The setting outlives this test.
    std::setlocale(LC_COLLATE, "C");
    orv::CListCellStore store;
    ASSERT_TRUE(store.SetColumnCount(2));
    for (const char* t :
         {"zeta", "10", "01/02/2010", "9.5", "", "31/01/2010", "Alpha", "1/2/2010"}) {
        store.AddRow({"x", t});
    }
    ASSERT_TRUE(store.Sort(1, true));
    std::vector<std::string> order;
    for (int r = 0; r < store.RowCount(); ++r) {
        order.push_back(store.Text(r, 1));
    }
    // The empty cell comes first. 9.5 stands before 10 because numbers compare by value; as texts,
    // "10" would lead. Dates read day first, so 31 January precedes 1 February, and the two
    // spellings of 1 February tie and stay in the order they were added.
    EXPECT_EQ(order, (std::vector<std::string>{"", "9.5", "10", "31/01/2010", "01/02/2010",
                                               "1/2/2010", "Alpha", "zeta"}));
    // Descending order turns the kinds round as well as the values within them: texts lead and the
    // empty cell ends up last.
    ASSERT_TRUE(store.Sort(1, false));
    EXPECT_EQ(store.Text(0, 1), "zeta");
    EXPECT_EQ(store.Text(store.RowCount() - 1, 1), "");
    EXPECT_FALSE(store.Sort(2, true));
}

TEST(ListSort, EqualCellsKeepTheirOrder) {
    orv::CListCellStore store;
    store.SetColumnCount(2);
    for (int i = 0; i < 6; ++i) {
        store.AddRow({std::to_string(i), i % 2 ? "b" : "a"});
    }
    // The sort has to be stable: rows 0 to 5 become 0, 2, 4, 1, 3, 5, which puts "1" at index 3.
    store.Sort(1, true);
    EXPECT_EQ(store.Text(0, 0), "0");
    EXPECT_EQ(store.Text(1, 0), "2");
    EXPECT_EQ(store.Text(3, 0), "1");
}

TEST(ListCells, RowsKeepOneTextAndColourPairPerColumn) {
    orv::CListCellStore store;
    store.SetColumnCount(3);
    EXPECT_EQ(store.AddRow({"a", "b"}), 0);
    EXPECT_EQ(store.Text(0, 2), "");
    EXPECT_FALSE(store.SetColumnCount(4));  // not while rows exist
    EXPECT_TRUE(store.SetCellText(0, 1, "B"));
    EXPECT_FALSE(store.SetCellText(1, 0, "x"));
    EXPECT_EQ(store.Text(-1, 0), "");
    EXPECT_TRUE(store.SetCellColors(0, 2, RGB(255, 0, 0), orv::kDefaultCellColour));
    EXPECT_EQ(store.TextColour(0, 2), RGB(255, 0, 0));
    EXPECT_EQ(store.BackColour(0, 2), orv::kDefaultCellColour);
}

TEST(ListState, WidthsBlockAndItsProfileText) {
    const std::vector<int> widths{100, 80};
    const std::vector<BYTE> block = orv::EncodeColumnState(widths);
    CProfile profile;
    ASSERT_TRUE(profile.WriteProfileBinary("ListCtrls", "1013", block));
    // The literal text pins the stored format. A round trip alone would still pass if the writer
    // and the reader changed together.
    EXPECT_EQ(profile.GetProfileString("ListCtrls", "1013"), "CAAAAAAAEGAAAAAAAFAAAAAA");
    const auto back = profile.GetProfileBinary("ListCtrls", "1013");
    ASSERT_TRUE(back);
    EXPECT_EQ(orv::DecodeColumnState(*back, 2), widths);
    // Another column count, a short block or a broken text change nothing.
    const std::vector<BYTE> four = orv::EncodeColumnState(std::vector<int>{1, 2, 3, 4});
    // The column count must match the block's own: widths saved for four columns are refused for
    // five, not padded.
    EXPECT_FALSE(orv::DecodeColumnState(four, 5));
    EXPECT_FALSE(orv::DecodeColumnState(std::span(four).first(10), 4));
    profile.WriteProfileString("ListCtrls", "7", "CAZ");
    EXPECT_FALSE(profile.GetProfileBinary("ListCtrls", "7"));
}

}  // namespace
