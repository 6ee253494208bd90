// RIP File Info counts a RIP file's dots per ink through the dialog and saves
// the report where the operator chose.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "platform/File.h"
#include "printengine/RipTestSupport.h"
#include "printengine/ui/RipFileInfoDlg.h"
#include "printers/PrinterPrompts.h"
#include "support/QtTestApp.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"
#include "widgets/CommandIds.h"
#include "widgets/CommandRegistry.h"

using orv::test::Bytes;

TEST(RipFileInfo, CountsTheFileAndWritesTheReport) {
    orv::test::TempDir dir;
    const auto rip = dir / "job.rip";
    // Two rows of 16 dots, two inks: ink 0 all set, ink 1 alternating.
    const Bytes full = {0xFF, 0xFF};
    const Bytes alternating = {0xAA, 0xAA};
    ASSERT_TRUE(orv::test::WriteRip(rip, orv::test::MakeHeader(2, 2, 16),
                                    {{full, alternating}, {full, alternating}}));
    CRipFileInfoDlg dlg;
    dlg.show();
    dlg.m_path->setText(QString::fromStdString(rip.string()));
    dlg.OnCount();
    ASSERT_EQ(dlg.m_inks->count(), 2);
    EXPECT_EQ(dlg.m_inks->itemText(0), "I0");
    EXPECT_EQ(dlg.m_dots->text(), "32 Dot");
    dlg.m_inks->setCurrentIndex(1);
    EXPECT_EQ(dlg.m_dots->text(), "16 Dot");
    // Per row 8 closed runs of one set dot and 7 of one unset dot (the last stays open).
    EXPECT_EQ(dlg.Counter().Runs(1, 1)[0], 16);
    EXPECT_EQ(dlg.Counter().Runs(0, 1)[0], 14);
    // 16 dots x 50 pl over 0.005 m2.
    EXPECT_EQ(dlg.m_inkAmount->text().trimmed(), "0.0002ml");

    orv::ScriptedPrompts prompts;
    orv::ScopedPrinterPrompts install(&prompts);
    const auto report = dir / "report.dat";
    prompts.QueueAnswer(report.string());
    dlg.OnSave();
    EXPECT_EQ(orv::ReadWholeFile(report), dlg.Counter().ReportText());
    EXPECT_NE(orv::ReadWholeFile(report).find("[I1]1:"), std::string::npos);
}

TEST(RipFileInfo, AFileThatDoesNotOpenLeavesTheListEmpty) {
    CRipFileInfoDlg dlg;
    dlg.m_path->setText("/no/such.rip");
    dlg.OnCount();
    EXPECT_EQ(dlg.m_inks->count(), 0);
    EXPECT_TRUE(dlg.m_dots->text().isEmpty());
}

TEST(RipFileInfo, IsReachedThroughTheRegistry) {
    CCommandRegistry registry;
    FillMenuTable(registry);
    EXPECT_FALSE(registry.HasHandler(ID_RIP_FILE_INFO));
    RegisterPrintEngineUi(registry, [] { return nullptr; });
    EXPECT_TRUE(registry.HasHandler(ID_RIP_FILE_INFO));
    EXPECT_EQ(registry.Tip(ID_RIP_FILE_INFO), "RIP File Info");
}
