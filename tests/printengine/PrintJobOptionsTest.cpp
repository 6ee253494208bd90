// The Print Job dialog's value rules without a window.

#include "printengine/PrintJobOptions.h"

#include <gtest/gtest.h>

#include "platform/Profile.h"

namespace {

// Checks the dialog's rules as plain functions: unit conversion, RIP file naming, the copy range
// and the check of the final choice. Lengths are held in millimetres and converted only for
// display or on entry. The unit number picks the conversion, while the label text is printed as
// the caller passes it. Unit 0 counts as centimetres, and an unknown unit gives empty texts.
TEST(PrintJobOptions, SizeTextsInTheUsersUnit) {
    orv::PrintJobInfo info;
    info.jobWidth = 254;
    info.jobHeight = 127;
    info.offsetX = 25.4;
    info.offsetY = 0;
    struct Case {
        int unit;
        const char* text;
        const char* size;
        const char* offset;
    };
    const Case cases[] = {
        {3, "inch", "10.00inch*5.00inch", "X:1.00inch  Y:0.00inch"},
        {1, "mm", "254.00mm*127.00mm", "X:25.40mm  Y:0.00mm"},
        {2, "cm", "25.40cm*12.70cm", "X:2.54cm  Y:0.00cm"},
        {0, "cm", "25.40cm*12.70cm", "X:2.54cm  Y:0.00cm"},
        {7, "?", "", ""},
    };
    for (const Case& c : cases) {
        const orv::JobSizeTexts t = orv::FormatJobSize(info, c.unit, c.text);
        EXPECT_EQ(t.size, c.size) << c.unit;
        EXPECT_EQ(t.offset, c.offset) << c.unit;
    }
    EXPECT_EQ(orv::UnitLabelId(1), 61465);
    EXPECT_EQ(orv::UnitLabelId(0), 61466);
    EXPECT_EQ(orv::UnitLabelId(3), 61467);
    // An unknown unit has no label and answers 0.
    EXPECT_EQ(orv::UnitLabelId(4), 0);
}

TEST(PrintJobOptions, DistancesReachTheEngineInWholeMillimetres) {
    EXPECT_DOUBLE_EQ(orv::UnitToMm(1.5, 2), 15.0);
    EXPECT_DOUBLE_EQ(orv::UnitToMm(1.5, 0), 15.0);
    EXPECT_DOUBLE_EQ(orv::UnitToMm(1, 3), 25.4);
    EXPECT_DOUBLE_EQ(orv::UnitToMm(7, 1), 7.0);
    // One inch is 25.4 mm, and the engine receives 25.
    EXPECT_DOUBLE_EQ(orv::EngineCopyDistance(orv::UnitToMm(1, 3)), 25.0);
    EXPECT_DOUBLE_EQ(orv::MmToUnit(orv::UnitToMm(2.25, 3), 3), 2.25);
}

TEST(PrintJobOptions, RipFileNamesAndTheirFolder) {
    EXPECT_EQ(orv::WithRipExtension("/jobs/banner"), "/jobs/banner.rip");
    // An extension already there is recognised in either case and kept as typed. Only a whole
    // ".rip" counts, so ".ri" and a bare "rip" get the extension added.
    EXPECT_EQ(orv::WithRipExtension("/jobs/banner.RIP"), "/jobs/banner.RIP");
    EXPECT_EQ(orv::WithRipExtension("/jobs/banner.ri"), "/jobs/banner.ri.rip");
    EXPECT_EQ(orv::WithRipExtension("rip"), "rip.rip");

    CProfile profile;
    // With no folder remembered the suggestion is in the program's folder and has no extension.
    // Once one is remembered, it is default.rip in that folder.
    EXPECT_EQ(orv::SuggestedRipFile(profile, "/opt/orvane"), "/opt/orvane/default");
    orv::RememberRipFolder(profile, "/data/jobs/banner.rip");
    // The folder is stored with its closing slash.
    EXPECT_EQ(profile.GetProfileString("RIPFile", "RecentDir", ""), "/data/jobs/");
    EXPECT_EQ(orv::SuggestedRipFile(profile, "/opt/orvane"), "/data/jobs/default.rip");
}

TEST(PrintJobOptions, CopiesAndTheRipFileChoice) {
    EXPECT_FALSE(orv::CopiesValid(0));
    EXPECT_TRUE(orv::CopiesValid(1));
    EXPECT_TRUE(orv::CopiesValid(100));
    EXPECT_FALSE(orv::CopiesValid(101));

    orv::PrintJobChoice choice;
    choice.copies = 5;
    EXPECT_EQ(orv::EffectiveCopies(choice), 5);
    // 0 means the choice can go ahead, otherwise the result is the id of a message.
    EXPECT_EQ(orv::CheckPrintJobChoice(choice), 0);
    choice.toRipFile = true;  // printer and RIP file
    // A RIP file takes a single copy, so the 5 is ignored whether or not the printer is also
    // chosen.
    EXPECT_EQ(orv::EffectiveCopies(choice), 1);
    // A RIP file was asked for but ripPath is still empty.
    EXPECT_EQ(orv::CheckPrintJobChoice(choice), orv::kIdsSelectFile);
    choice.toPrinter = false;
    choice.ripPath = "/data/a.rip";
    EXPECT_EQ(orv::CheckPrintJobChoice(choice), 0);
    EXPECT_EQ(orv::EffectiveCopies(choice), 1);
}

}  // namespace
