// The mapped-colour working list: coverage, adding and removing, the texts
// of a row, the row hit test and the preview's geometry.

#include <gtest/gtest.h>

#include <array>

#include "ColorTestSupport.h"
#include "color/ColorManager.h"
#include "color/MappingColors.h"
#include "platform/OwnedCommands.h"
#include "support/RecordingMessageSink.h"

namespace {

// The ink bytes start equal to the source bytes, so a test can follow one set of numbers through
// both texts of a row.
MappedColor Entry(std::array<BYTE, 4> source, int tolerance) {
    MappedColor e;
    e.m_source = source;
    e.m_cmyk = source;
    e.m_nTolerance = tolerance;
    return e;
}

// The message sink and the block source are global, so each test installs what it needs and
// TearDown removes it. TearDown runs before the fixture's members are destroyed, so no pointer to
// the dead sink remains.
class MappingColorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageSink(&sink);
        list.Clear();
    }
    void TearDown() override {
        SetMessageSink(nullptr);
        // A test may install a source that refers to one of its local variables. That variable is
        // gone by now, so the source must not outlive the test.
        SetMappingBlockSource({});
    }
    orv::RecordingMessageSink sink;
    CMappedColorWorkingList list;
};

// A colour is covered when each compared channel lies within the entry's tolerance: 10,20,30 is
// one step from 11,21,29 everywhere, while 13 is two steps from 11. Mode 3 compares three channels
// and mode 4 compares four. The cases build on each other: the last is covered by the entry that
// the case before it added, which is why its message names 11,21,29,9.
TEST_F(MappingColorsTest, CoverageTable) {
    struct Case {
        std::array<BYTE, 4> colour;
        int mode;
        bool added;
        const char* message;
    };
    list.m_colors = {Entry({11, 21, 29, 0}, 1)};
    const Case cases[] = {
        {{10, 20, 30, 0}, 3, false, "The Color has been mapped(see 11,21,29)!"},
        {{12, 22, 28, 0}, 3, false, "The Color has been mapped(see 11,21,29)!"},
        {{13, 20, 30, 0}, 3, true, nullptr},
        // RGB entries keep a zero fourth byte that mode 3 never compares.
        {{11, 21, 29, 200}, 3, false, "The Color has been mapped(see 11,21,29)!"},
        {{11, 21, 29, 9}, 4, true, nullptr},
        {{11, 21, 29, 10}, 4, false, "The Color has been mapped(see 11,21,29,9)!"},
    };
    for (const Case& c : cases) {
        // Messages of earlier cases must go, or the count of one below would fail.
        sink.Clear();
        const int count = list.Count();
        EXPECT_EQ(list.AddColor(c.colour.data(), c.mode), c.added ? 1 : 0);
        EXPECT_EQ(list.Count(), count + (c.added ? 1 : 0));
        const auto messages = sink.Messages();
        if (c.message != nullptr) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, c.message);
        } else {
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(list.m_nSel, list.Count() - 1) << "a new entry is selected";
            EXPECT_EQ(list.m_colors.back().m_nTolerance, 1);
        }
    }
    // New entries go to the end: index 0 is the entry set up above and index 1 the first one
    // added.
    EXPECT_EQ(list.m_colors[1].m_source, (std::array<BYTE, 4>{13, 20, 30, 0}));
}

// The tolerance of the entry passed in decides. Entry 0 has tolerance 3, so 12,12,12,0 is 2 away
// and goes, while 12,12,12,5 is 5 away in the fourth channel and stays. One entry before the
// selected one disappears, so the selection moves from 3 to 2.
TEST_F(MappingColorsTest, RemovingCoveredColoursComparesAllFourChannels) {
    list.m_colors = {Entry({10, 10, 10, 0}, 3), Entry({12, 12, 12, 0}, 1),
                     Entry({12, 12, 12, 5}, 1), Entry({40, 10, 10, 0}, 1)};
    list.m_nSel = 3;
    list.RemoveCoveredColors(0);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.m_colors[0].m_source[0], 10);
    EXPECT_EQ(list.m_colors[1].m_source[3], 5);
    EXPECT_EQ(list.m_colors[2].m_source[0], 40);
    EXPECT_EQ(list.m_nSel, 2) << "the selection follows its entry";
}

TEST_F(MappingColorsTest, DeletingTheLastEntryLeavesNothingSelected) {
    list.m_colors = {Entry({1, 2, 3, 0}, 1)};
    list.m_nSel = 0;
    list.DeleteSelected();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.m_nSel, -1);
    EXPECT_EQ(list.EditSelected(), 0);
    // Deleting again with nothing selected must be harmless, and the index -1 must not reach the
    // list.
    list.DeleteSelected();
    // Starting at 9 shows that the call writes zeros when nothing is selected, and does not leave
    // the values alone.
    int r = 9, g = 9, b = 9;
    list.GetSelectedRgb(r, g, b);
    EXPECT_EQ(r + g + b, 0);
}

TEST_F(MappingColorsTest, EditingOpensTheModifyDialogOnTheSelection) {
    list.m_colors = {Entry({1, 2, 3, 0}, 1), Entry({50, 60, 70, 0}, 1)};
    list.m_nSel = 1;
    const MappedColor* edited = nullptr;
    orv::OwnedCommandTable commands;
    // Stands in for the dialog and records which entry it was handed.
    commands.Set<ModifyMappingCommand>(ID_OWNED_MODIFY_MAPPING, [&](MappedColor& e) {
        edited = &e;
        return 1;
    });
    // The table is in force while this object lives. It is declared after the table, so it is
    // destroyed first.
    const orv::OwnedCommandsScope scope(&commands);
    EXPECT_EQ(list.EditSelected(), 1);
    // Comparing addresses shows that the dialog receives the list's own entry and not a copy, so
    // its changes land in the list.
    EXPECT_EQ(edited, &list.m_colors[1]);
}

// Percentages are taken of 255: 128 gives 50.2, shown as 50, and 64 gives 25.1, shown as 25. The
// extra ink after the four process inks is converted in the same way.
TEST_F(MappingColorsTest, RowTexts) {
    MappedColor e = Entry({128, 255, 0, 64}, 7);
    MappedInk ink;
    std::snprintf(ink.m_szName.data(), ink.m_szName.size(), "%s", "Orange");
    ink.m_nValue = 128;
    e.m_inks.push_back(ink);
    EXPECT_EQ(MappedSourceText(e, 3), "128,255,0");
    EXPECT_EQ(MappedSourceText(e, 4), "128,255,0,64");
    EXPECT_EQ(MappedInkText(e, false), "128,255,0,64,Orange:128");
    EXPECT_EQ(MappedInkText(e, true), "50,100,0,25,Orange:50");
    EXPECT_EQ(ShownInkValue(128, true), 50);
    EXPECT_EQ(ShownInkValue(255, true), 100);
}

TEST_F(MappingColorsTest, TheSelectedColourOnScreen) {
    orv::test::ScopedAppProfile settings;
    // The settings object has to exist before this load, because the manager is global and would
    // otherwise read other settings.
    g_colorManager.LoadSettings();
    ASSERT_TRUE(g_colorManager.IsReady());
    list.m_colors = {Entry({0, 0, 0, 0}, 1)};
    list.m_nSel = 0;
    // Without a block the entries are CMYK: no ink is white.
    int r = 0, g = 0, b = 0;
    list.GetSelectedRgb(r, g, b);
    EXPECT_GE(r, 250);
    EXPECT_GE(g, 250);
    EXPECT_GE(b, 250);
    MappingBlock block;
    block.rasterChannels = 3;
    // The entry is unchanged; three raster channels alone turn its zero bytes from no ink into RGB
    // black.
    SetMappingBlockSource([&] { return std::optional<MappingBlock>(block); });
    list.GetSelectedRgb(r, g, b);
    EXPECT_EQ(r + g + b, 0) << "an RGB block shows the source bytes";
}

// The page starts at row 2 and rows are 20 high, so y 5 falls in row 2 and y 45 in row 4. The
// widths add up to column edges at 50, 110 and 150, so x 110 still belongs to column 1 and x 151
// to none. With a row count of 3 the last row is 2, so y 25 finds nothing.
TEST(MappingListHitTest, RowsAndColumns) {
    MappedListGeometry geometry;
    geometry.topRow = 2;
    geometry.rowsPerPage = 3;
    geometry.rowCount = 10;
    geometry.rowBounds = [](int row, int& left, int& top, int& right, int& bottom) {
        left = 0;
        right = 400;
        top = (row - 2) * 20;
        bottom = top + 20;
    };
    geometry.columnWidths = {50, 60, 40};
    int column = -1;
    EXPECT_EQ(HitTestMappedRow(geometry, 10, 5, column), 2);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(HitTestMappedRow(geometry, 110, 45, column), 4);
    EXPECT_EQ(column, 1) << "both edges of a column count";
    EXPECT_EQ(HitTestMappedRow(geometry, 151, 45, column), -1) << "right of every column";
    EXPECT_EQ(HitTestMappedRow(geometry, 10, 200, column), -1);
    geometry.rowCount = 3;
    EXPECT_EQ(HitTestMappedRow(geometry, 10, 25, column), -1) << "no row 3";
}

TEST(MappingPreviewGeometry, SourceFittingAndClicks) {
    MappingPreviewGeometry g;
    // Without a block the whole 200 by 100 image is the source.
    MappingPreviewSource(200, 100, nullptr, g);
    EXPECT_EQ(g.sourceWidth, 200);
    CentreMappingPreview(300, 300, 300, 150, g);
    EXPECT_EQ(g.offsetY, 75);
    int x = -1, y = -1;
    // Undoes the centring and the scale: y 75 less the offset 75 is image row 0, and x 150 * 200 /
    // 300 is image column 100.
    ASSERT_TRUE(MappingClientToImage(g, 150, 75, x, y));
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 0);

    // Twenty units across 200 pixels make 10 pixels per unit, so a start of 5 by 2.5 becomes 50,
    // 25 and a shown size of 10 by 5 becomes 100 by 50.
    MappingBlock block;
    block.fullWidth = 20;
    block.fullHeight = 10;
    block.shownWidth = 10;
    block.shownHeight = 5;
    block.printX = 5;
    block.printY = 2.5;
    MappingPreviewSource(200, 100, &block, g);
    EXPECT_EQ(g.sourceX, 50);
    EXPECT_EQ(g.sourceY, 25);
    EXPECT_EQ(g.sourceWidth, 100);
    EXPECT_EQ(g.sourceHeight, 50);

    // A window too small to show anything names no point.
    CentreMappingPreview(0, 0, 0, 0, g);
    EXPECT_FALSE(MappingClientToImage(g, 0, 0, x, y));

    // Fitting keeps the aspect ratio and centres, wide and tall alike.
    struct Fit {
        // Source size, client size, then the expected fitted size and offsets.
        int sw, sh, cw, ch, fw, fh, ox, oy;
    };
    // The fitted size is cut down, not rounded: 3 by 2 in a square of 100 gives 66.7, kept as 66,
    // and the offset is (100 - 66) / 2 = 17. An empty source fits as nothing at the centre, and a
    // client without width gives a fitted size of 0 by 0.
    for (const Fit& f :
         {Fit{200, 100, 300, 300, 300, 150, 0, 75}, Fit{100, 200, 300, 300, 150, 300, 75, 0},
          Fit{3, 2, 100, 100, 100, 66, 0, 17}, Fit{0, 10, 100, 100, 0, 0, 50, 50},
          Fit{10, 10, 0, 100, 0, 0, 0, 50}}) {
        g.sourceWidth = f.sw;
        g.sourceHeight = f.sh;
        FitMappingPreview(f.cw, f.ch, g);
        EXPECT_EQ((std::array{g.fittedWidth, g.fittedHeight, g.offsetX, g.offsetY}),
                  (std::array{f.fw, f.fh, f.ox, f.oy}))
            << f.sw << "x" << f.sh << " in " << f.cw << "x" << f.ch;
    }

    // Start values of 1 match neither answer, so the first result must have been written by the
    // call.
    BYTE r = 1, gr = 1, b = 1;
    HighlightColour(0, 0, 255, r, gr, b);
    EXPECT_EQ(r, 255) << "dark blue shows white";
    HighlightColour(255, 255, 0, r, gr, b);
    EXPECT_EQ(r, 0) << "yellow shows black";
}

}  // namespace
