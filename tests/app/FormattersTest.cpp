// The shell's texts and small calculations, and the dialogs that use them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "support/QtTestApp.h"
#include "support/RecordingMessageSink.h"
#include "widgets/Dialogs.h"
#include "widgets/Formatters.h"

// Pins down the exact strings and roundings that the shell shows for window titles, the clock, the
// build date, picture sizes, grid distances and memory shares, then drives the dialogs that rest
// on such calculations. The early tests call plain functions with fixed input; the dialog tests
// set widgets, call the handlers and read back fields, recorded messages and profile entries.
// Language, message sink and profile are shared by the whole process, so a test that replaces one
// puts it back before it ends.
TEST(ChildTitle, LayerDocumentShowsItsActiveLayer) {
    LayerTitleInfo layer{1000, 1000, 8, -2, true, 1, 1, 2, 300};
    // 1000 x 1000 at 8 bits is 1,000,000 bytes or 976.6 KB, shown as 977; the one-bit layer below
    // takes 64 bytes and still shows 1 KB. A zoom of -2 reads (1:2), a zoom of 4 reads (4:1).
    EXPECT_EQ(FormatChildTitle("a.xjf", 1, 1, &layer).value(),
              "a.xjf: (1000 x 1000 : 977 KB )   (1:2)   : 8 bits    : Hor(1/2)   DPI: 300");
    LayerTitleInfo mono{64, 8, 1, 4, false, 5, 0, 0, 72};
    EXPECT_EQ(FormatLayerTitleSuffix(mono),
              ": (64 x 8 : 1 KB )   (4:1)   : 1 bit    : Normal   DPI: 72");
    LayerTitleInfo rotated{10, 10, 24, 1, true, 4, 3, 7, 150};
    EXPECT_NE(FormatLayerTitleSuffix(rotated).find(": OrgRot   DPI"), std::string::npos);
}

TEST(ChildTitle, WindowNumbersJobsAndDocumentsWithoutLayer) {
    EXPECT_EQ(FormatChildTitle("Job1", 1, 1, nullptr).value(), "Job1");
    EXPECT_EQ(FormatChildTitle("Job1", 2, 2, nullptr).value(), "Job1-2");
    EXPECT_EQ(FormatChildTitle("/x/plan.pjf", 1, 1, nullptr).value(), "/x/plan.pjf");
    // A picture name without a layer gives no title at all, not the bare name that Job1 and
    // plan.pjf get, so callers must test the optional.
    EXPECT_FALSE(FormatChildTitle("pic.bmp", 1, 1, nullptr).has_value());
    LayerTitleInfo layer{2, 2, 8, 1, false, 0, 0, 0, 300};
    EXPECT_EQ(FormatChildTitle("pic.bmp", 2, 2, &layer).value().substr(0, 11), "pic.bmp-2: ");
}

TEST(Clock, TwelveHourTextWithMarker) {
    // Hours past noon lose 12, so 15 becomes 03, while 0 and 12 both show as 12 and differ only in
    // the marker. The trailing space is part of the text.
    EXPECT_EQ(FormatClock(15, 5), "03:05  PM ");
    EXPECT_EQ(FormatClock(0, 0), "12:00  AM ");
    EXPECT_EQ(FormatClock(11, 59), "11:59  AM ");
    EXPECT_EQ(FormatClock(12, 30), "12:30  PM ");
}

TEST(Clock, MarkerFollowsTheLanguage) {
    const struct {
        Language language;
        const char* morning;
        const char* afternoon;
    } cases[] = {{Language::SimplifiedChinese, "09:15  上午 ", "09:15  下午 "},
                 {Language::TraditionalChinese, "09:15  上午 ", "09:15  下午 "}};
    for (const auto& c : cases) {
        SetLanguage(c.language);
        EXPECT_EQ(FormatClock(9, 15), c.morning);
        EXPECT_EQ(FormatClock(21, 15), c.afternoon);
    }
    SetLanguage(Language::English);
}

TEST(BuildDate, CompilerDateBecomesYearMonthDay) {
    EXPECT_EQ(FormatBuildDate("Dec 31 2010"), "2010.12.31");
    // The compiler pads a one-digit day with a space, which has to come out as a zero. An unknown
    // month or an empty text gives an empty result.
    EXPECT_EQ(FormatBuildDate("Jan  5 2011"), "2011.01.05");
    EXPECT_EQ(FormatBuildDate("Foo  5 2011"), "");
    EXPECT_EQ(FormatBuildDate(""), "");
}

TEST(NewPicture, UnitConversions) {
    // Unit 0 is pixels, 1 millimetres, 2 centimetres and 3 inches: 10 cm at 300 DPI is 10 / 2.54 *
    // 300 = 1181.1, hence 1181.
    EXPECT_EQ(ConvertToPixels("10", 2, 300), 1181);
    EXPECT_EQ(ConvertToPixels("1000", 0, 300), 1000);
    EXPECT_EQ(ConvertToPixels("25.4mm", 1, 300), 300);
    EXPECT_EQ(ConvertToPixels("2", 3, 300), 600);
    EXPECT_EQ(ShowInUnit(1000, 3, 300), "3.33333");
    EXPECT_EQ(ShowInUnit(1000, 0, 300), "1000.00");
    EXPECT_EQ(ShowInUnit(300, 1, 300), "25.400");
    EXPECT_EQ(ShowInUnit(300, 2, 300), "2.5400");
}

TEST(Grid, DistanceIsRaisedToTheUnitsSmallest) {
    EXPECT_DOUBLE_EQ(ClampGridDistance(0.01, 3), 0.04);
    EXPECT_DOUBLE_EQ(ClampGridDistance(0.5, 0), 1.0);
    EXPECT_DOUBLE_EQ(ClampGridDistance(0.05, 2), 0.1);
    EXPECT_DOUBLE_EQ(ClampGridDistance(7.5, 1), 7.5);
}

TEST(MemorySetup, ArithmeticOfFreeMemoryAndSystemUse) {
    const MemorySetupMath m{513};
    // Half of 513 MB in whole numbers is 256, the upper limit, and 20 is the lower one. A system
    // use of 90 % leaves 51.3 MB, rounded up to 52, which reads back as 90 %.
    EXPECT_EQ(m.ClampFree(300), 256u);
    EXPECT_EQ(m.ClampFree(5), 20u);
    EXPECT_EQ(m.FreeFromSystemUse(90), 52u);
    EXPECT_EQ(m.SystemUse(52), 90u);
}

TEST(MemorySetup, ASavedSystemUseShowsAgainAsItWasTyped) {
    for (unsigned physical : {513u, 4097u, 8193u, 16385u, 65537u}) {
        const MemorySetupMath m{physical};
        for (unsigned use = 51; use <= 95; ++use) {  // 50 % is held at half the memory
            const unsigned free = m.FreeFromSystemUse(use);
            if (free > 20) {  // not held at the smallest amount
                EXPECT_EQ(m.SystemUse(free), use) << physical << " MB at " << use << " %";
            }
        }
    }
}

TEST(MemorySetup, ScratchChoicesAreLocalWritableMountsAndTheCurrentFolder) {
    // Mount table lines hold device, folder, type and options. The proc, nfs and read-only entries
    // drop out, the predicate turns down /run/user/1000, and the escape \040 stands for a space in
    // a folder name.
    const char* mounts =
        "/dev/sda1 / ext4 rw,relatime 0 0\n"
        "proc /proc proc rw 0 0\n"
        "server:/x /net nfs rw 0 0\n"
        "/dev/sdb1 /media/ro ext4 ro 0 0\n"
        "tmpfs /run/user/1000 tmpfs rw 0 0\n"
        "/dev/sdc1 /mnt/my\\040disk xfs rw 0 0\n";
    const auto choices = ScratchFolderChoices(
        mounts, "/scratch", [](const std::string& p) { return p != "/run/user/1000"; });
    EXPECT_EQ(choices, (std::vector<std::string>{"/", "/mnt/my disk", "/scratch"}));
}

TEST(Overwrite, TextNamesTheFile) {
    EXPECT_EQ(FormatOverwriteText("/a/b.txt"),
              "File has been found in your computer:\n/a/b.txt,\noverwrite it?");
}

TEST(Dialogs, NewPictureConvertsOnOkAndRefusesBadRanges) {
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink install(&sink);
    CNewPictureDlg dlg;
    dlg.show();
    QApplication::processEvents();
    EXPECT_EQ(dlg.m_width->text(), "1000");
    dlg.m_widthUnit->setCurrentIndex(3);
    // 1000 pixels at 300 DPI are 3.33333 inches, so the shown text changes with the unit while the
    // picture size does not.
    dlg.ShowInUnit(true);
    EXPECT_EQ(dlg.m_width->text(), "3.33333");
    dlg.m_widthUnit->setCurrentIndex(2);
    dlg.m_width->setText("10");
    EXPECT_TRUE(dlg.OnOK());
    EXPECT_EQ(dlg.m_nWidthPixels, 1181);
    dlg.m_bitCount->setText("32");
    EXPECT_FALSE(dlg.OnOK());
    dlg.m_bitCount->setText("8");
    dlg.m_resolution->setText("0");
    EXPECT_FALSE(dlg.OnOK());
    // Two refusals leave three messages, because a resolution of 0 reports the value and then the
    // permitted range.
    const auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].text, "Please enter an integer between 1 and 24.");
    EXPECT_EQ(messages[1].text, "DPI = 0");
    EXPECT_EQ(messages[2].text, "Please enter an integer between 4 and 2400.");
}

TEST(Dialogs, GridChangesApplyAtOnceAndCancelRestores) {
    auto profile = std::make_shared<CProfile>();
    auto previous = AppProfilePtr();
    SetAppProfile(profile);
    GridSettings grid;
    grid.distance = 2.0;
    int repaints = 0;
    // The last argument plays the user: it works on the dialog and returns its answer, so nobody
    // has to click.
    const int result = RunGridParameter(
        grid, [&] { ++repaints; }, nullptr,
        [&](CGridParamDlg& dlg) {
            dlg.m_unit->setCurrentIndex(3);
            dlg.OnUnitChanged(3);
            dlg.OnDistanceEdited("0.01");
            EXPECT_DOUBLE_EQ(grid.distance, 0.04);
            EXPECT_EQ(GetProfileString("ParameterGrid", "Distance"), "0.0400");
            // Text that is no number leaves the last accepted distance standing.
            dlg.OnDistanceEdited("abc");
            EXPECT_DOUBLE_EQ(grid.distance, 0.04);
            dlg.OnStyleChanged(2);
            return IDCANCEL;
        });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_DOUBLE_EQ(grid.distance, 2.0);
    EXPECT_EQ(grid.unit, 0);
    EXPECT_EQ(grid.lineStyle, 0);
    // Cancel has to undo the profile as well as the struct, since each accepted change was already
    // written there.
    EXPECT_EQ(GetProfileString("ParameterGrid", "Distance"), "2.0000");
    EXPECT_EQ(GetProfileInt("ParameterGrid", "LineStyle", -1), 0);
    EXPECT_GE(repaints, 4);
    SetAppProfile(previous);
}

TEST(Dialogs, OverwriteAnswersAndClosingMeansNo) {
    COverwriteDlg dlg;
    dlg.SetFileName("x.dat");
    dlg.show();
    QApplication::processEvents();
    EXPECT_TRUE(dlg.m_message->text().contains("x.dat"));
    dlg.Answer(3);
    EXPECT_EQ(dlg.m_nResult, 3);
    COverwriteDlg closed;
    closed.show();
    closed.reject();
    EXPECT_EQ(closed.m_nResult, 0);
}

TEST(Dialogs, MemorySetupClampsAndWritesTheProfile) {
    auto profile = std::make_shared<CProfile>();
    auto previous = AppProfilePtr();
    SetAppProfile(profile);
    CMemorySetupDlg dlg;
    // A fixed memory size keeps the expected numbers independent of the machine that runs the
    // test.
    dlg.m_nPhysical = 513;
    dlg.m_nFreeMemory = 100;
    dlg.show();
    QApplication::processEvents();
    dlg.m_free->setText("300");
    dlg.OnFreeMemoryKillFocus();
    EXPECT_EQ(dlg.m_free->text(), "256");
    dlg.m_systemUse->setText("90");
    dlg.OnSystemUseKillFocus();
    EXPECT_EQ(dlg.m_free->text(), "52");
    EXPECT_EQ(dlg.m_systemUse->text(), "90");
    ASSERT_TRUE(dlg.OnOK());
    EXPECT_EQ(GetProfileInt("SystemSetUp", "FreeMem", 0), 52);
    EXPECT_EQ(GetProfileInt("SystemSetUp", "GrayscaleLevels", 0), 256);
    EXPECT_FALSE(GetProfileString("SystemSetUp", "TmpDisk").empty());
    SetAppProfile(previous);
}
