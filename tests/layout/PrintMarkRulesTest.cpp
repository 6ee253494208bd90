// The Print Marks Set rules: the profile's defaults, the field codes, and
// what OK in a layout's role does to its marks and its undo history.
#include "layout/PrintMarkRules.h"

#include <gtest/gtest.h>

#include "layout/LayoutModel.h"
#include "layout/MarkText.h"
#include "platform/Profile.h"
#include "support/LayoutDump.h"

namespace {

namespace pm = PrintMarkRules;
using orv::test::EditFixture;

// Every setting has a default of its own, and Save followed by Load must return what was saved,
// with lengths stored to six decimals.
TEST(PrintMarkRules, TheProfilesDefaultsAndTheirRoundTrip) {
    CProfile profile;
    pm::MarkSettings s = pm::Load(profile);
    EXPECT_EQ(s.print, 0);
    EXPECT_EQ(s.headText, "");
    EXPECT_DOUBLE_EQ(s.distance, 2);
    EXPECT_DOUBLE_EQ(s.gap, 0.2);
    EXPECT_DOUBLE_EQ(s.fontSize, 0.6);
    profile.WriteProfileString("PrintMarkSet", "GapFont", "wide");
    // Unreadable text falls back to the default gap, unlike a paper length, which becomes 0.
    EXPECT_DOUBLE_EQ(pm::Load(profile).gap, 0.2);
    s = {1, "{FileName}", "{Date}", 1.5, 0.3, 0.8};
    pm::Save(profile, s);
    EXPECT_EQ(profile.GetProfileString("PrintMarkSet", "DisToImage", ""), "1.500000");
    const pm::MarkSettings back = pm::Load(profile);
    EXPECT_EQ(back.print, 1);
    EXPECT_EQ(back.footText, "{Date}");
    EXPECT_DOUBLE_EQ(back.fontSize, 0.8);
    EXPECT_EQ(pm::FieldCode(20173), "{Date}");
    EXPECT_EQ(pm::FieldCode(20175), "{NL}");
    // A number without a field gives an empty code.
    EXPECT_EQ(pm::FieldCode(20176), "");
}

// Turning marks on or off decides first: Remove wins even though distance and text changed as
// well. With marks on before and after, a new text or font size means Rebuild, also when the
// distance changed, and a new distance alone means Replace.
TEST(PrintMarkRules, OkDecidesFromTheOldFlagAndWhatChanged) {
    struct Case {
        int oldPrint, newPrint;
        double distance;
        std::string head;
        double fontSize;
        pm::MarkAction action;
    } cases[] = {
        {1, 1, 2, "", 0.6, pm::MarkAction::Keep},
        {1, 1, 3, "", 0.6, pm::MarkAction::Replace},
        {1, 1, 3, "{Date}", 0.6, pm::MarkAction::Rebuild},
        {1, 1, 2, "", 0.7, pm::MarkAction::Rebuild},
        {1, 0, 3, "{Date}", 0.6, pm::MarkAction::Remove},
        {0, 0, 3, "x", 0.6, pm::MarkAction::Nothing},
        {0, 1, 2, "", 0.6, pm::MarkAction::Create},
    };
    for (const Case& c : cases) {
        EditFixture f;
        CLayoutModel& m = *f.model;
        auto& marks = m.Marks().Settings();
        // The layout's state before OK; rows with the same distance 2, font size 0.6 and empty
        // head text therefore count as unchanged.
        marks.m_bMarksForNew = c.oldPrint;
        marks.m_dMarkDistance = 2;
        marks.m_dMarkFontSize = 0.6;
        marks.m_dMarkLineGap = 0.2;
        const pm::MarkSettings s{c.newPrint, c.head, "", c.distance, 0.2, c.fontSize};
        EXPECT_EQ(pm::ApplyToLayout(m, s), c.action) << c.head << " " << c.distance;
        // The settings are stored whatever the action, even for Nothing and Remove.
        EXPECT_EQ(marks.m_bMarksForNew, c.newPrint);
        EXPECT_DOUBLE_EQ(marks.m_dMarkDistance, c.distance);
        EXPECT_EQ(marks.m_szHeadText, c.head);
    }
}

TEST(PrintMarkRules, FieldBitsAndTheUndoHistory) {
    EditFixture f;
    CLayoutModel& m = *f.model;
    m.Files().AddImageFile("a.tif", true);
    // An undo step has to exist first, or the later checks that the history is kept would prove
    // nothing.
    ASSERT_TRUE(m.Undo().History().CanUndo());
    m.Marks().Settings().m_dMarkDistance = 2;
    pm::MarkSettings s = pm::FromLayout(m);
    s.headText = "{FileName}{NL}{Date}";
    s.footText = "{Time}";
    // Nothing printed before or after: the texts are stored, the history kept.
    EXPECT_FALSE(pm::ActOnMarks(m, pm::ApplyToLayout(m, s)));
    // Only the date sets a bit here; the file name and line break in the same text add none.
    EXPECT_EQ(m.Marks().Settings().m_nHeadFields, kMarkFieldDate);
    EXPECT_EQ(m.Marks().Settings().m_nFootFields, kMarkFieldTime);
    EXPECT_TRUE(m.Undo().History().CanUndo());
    // Marks on, then only the distance: re-placed, history cleared.
    s.print = 1;
    EXPECT_TRUE(pm::ActOnMarks(m, pm::ApplyToLayout(m, s)));
    // Puts a fresh step into the history, so that its clearing by Replace can be seen.
    m.Files().AddImageFile("b.tif", true);
    s.distance = 4;
    EXPECT_EQ(pm::ApplyToLayout(m, s), pm::MarkAction::Replace);
    // ApplyToLayout only stores the settings and names the action; the history is not cleared
    // until ActOnMarks carries it out.
    EXPECT_TRUE(m.Undo().History().CanUndo());
    EXPECT_TRUE(pm::ActOnMarks(m, pm::MarkAction::Replace));
    EXPECT_FALSE(m.Undo().History().CanUndo());
    // Over-long texts are cut to what the layout holds.
    s.headText = std::string(5000, 'x');
    // The cut happens while the text is stored, before any action on the marks.
    pm::ApplyToLayout(m, s);
    EXPECT_EQ(m.Marks().Settings().m_szHeadText.size(), kMaxMarkText);
}

}  // namespace
