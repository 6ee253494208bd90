// The Print Job dialog on the offscreen platform: the texts in the user's
// unit, the output choice, the RIP file name, and the operator check against
// a real production database.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include "platform/Context.h"
#include "platform/Profile.h"
#include "printengine/ui/PrintJobDlg.h"
#include "proddb/ProduceDB.h"
#include "proddb/ProduceDbDialogs.h"
#include "proddb/ProductionAdmin.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace {

// Gives a test its own new CProfile and a message sink that records what the dialogs report. Both
// are installed process-wide, so SetUp and TearDown must stay paired or one test's settings would
// reach the next.
class PrintJobDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = AppProfilePtr();
        SetAppProfile(profile);
        orv::Context::Default().SetMessageSink(&sink);
    }
    // The context holds the bare address of the sink member, so it is taken out here, before the
    // fixture and its members are destroyed.
    void TearDown() override {
        orv::Context::Default().SetMessageSink(nullptr);
        SetAppProfile(m_previous);
    }
    // Lengths are in millimetres and picked to give round inches: 254 / 25.4 = 10, 127 / 25.4 = 5,
    // and an offset of 25.4 is 1.
    orv::PrintJobInfo Info() const {
        orv::PrintJobInfo info;
        info.jobWidth = 254;
        info.jobHeight = 127;
        info.offsetX = 25.4;
        info.offsetY = 0;
        info.printerName = "RARAvododa";
        info.resolutionText = "720*720";
        return info;
    }
    std::shared_ptr<CProfile> profile = std::make_shared<CProfile>();
    orv::RecordingMessageSink sink;
    orv::test::TempDir dir;

private:
    // Keeps the profile that was installed before the test alive until TearDown puts it back.
    std::shared_ptr<CProfile> m_previous;
};

// Covers both directions of the unit conversion: millimetres to text in inches (unit 3), then text
// typed in centimetres (unit 2) back to millimetres. The null connection also shows which controls
// stay grey without a database.
TEST_F(PrintJobDlgTest, ShowsTheJobInTheUnitAndReturnsMillimetres) {
    CPrintJobDlg inches(nullptr, 3);
    inches.SetJobInfo(Info());
    EXPECT_EQ(inches.m_size->text(), "10.00inch*5.00inch");
    EXPECT_EQ(inches.m_offset->text(), "X:1.00inch  Y:0.00inch");
    EXPECT_EQ(inches.m_printer->text(), "RARAvododa");

    CPrintJobDlg dlg(nullptr, 2);
    dlg.SetJobInfo(Info());
    dlg.show();
    EXPECT_FALSE(dlg.m_operator->isEnabled()) << "no database: no production data";
    // Logging off: the dialog says the job is not recorded and where to turn it on.
    EXPECT_TRUE(dlg.m_notKept->isVisible());
    EXPECT_EQ(dlg.m_notKept->text().toStdString(),
              orv::Context::Default().LoadString(kStrRecordsNotKept));
    EXPECT_NE(dlg.m_notKept->text().indexOf("ProduceManagement > Parameter"), -1);
    EXPECT_FALSE(dlg.m_browse->isEnabled());
    // With unit 2 the field is read as centimetres, so 1.5 must come back from Choice() as 15 mm.
    dlg.m_distance->setText("1.5");
    dlg.m_copies->setValue(3);
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(dlg.Choice().copyDistance, 15);
    EXPECT_EQ(dlg.Choice().copies, 3);
    EXPECT_TRUE(dlg.Choice().toPrinter);
    EXPECT_FALSE(dlg.Choice().toRipFile);
    EXPECT_TRUE(sink.Messages().empty()) << "logging off never asks for a password";
}

// Logging on while the database cannot be used: the job prints without the
// lists, and the dialog says its record waits beside the file.
TEST_F(PrintJobDlgTest, WithLoggingOnAndNoUsableDatabaseTheRecordWaits) {
    // The global switch is on only while the dialog is built and shown. It goes back to 0 before
    // the checks, so they read what the dialog had already decided and later tests find logging
    // off again.
    g_produceManageOn = 1;
    CPrintJobDlg dlg(nullptr, 2);
    dlg.show();
    g_produceManageOn = 0;
    EXPECT_FALSE(dlg.m_operator->isEnabled());
    EXPECT_TRUE(dlg.m_notKept->isVisible());
    EXPECT_EQ(dlg.m_notKept->text().toStdString(),
              orv::Context::Default().LoadString(kStrRecordsWait));
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(sink.Messages().empty());
}

// Follows the output choice through the controls: RIP output locks copies and distance and opens
// Browse, OK is refused until a file is named, and then printer and file together are accepted.
TEST_F(PrintJobDlgTest, ARipFileOutputTakesOneCopyAndANamedFile) {
    CPrintJobDlg dlg(nullptr, 1);
    dlg.show();
    // Starts above 1 so that the drop to one copy on the next click can be seen.
    dlg.m_copies->setValue(5);
    dlg.m_toRip->click();
    EXPECT_EQ(dlg.m_copies->value(), 1);
    EXPECT_FALSE(dlg.m_copies->isEnabled());
    EXPECT_FALSE(dlg.m_distance->isEnabled());
    EXPECT_TRUE(dlg.m_browse->isEnabled());
    // No file has been named yet, so OK must leave the dialog unaccepted with a single message.
    dlg.accept();
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, "Please select a file!");
    EXPECT_NE(dlg.result(), QDialog::Accepted);

    // The name has no extension, which lets the check below see the dialog append ".rip".
    const auto chosen = dir / "out";
    // Replaces the file chooser, which would otherwise wait for a user.
    dlg.chooseFile = [&](QWidget*, const QString&) {
        return QString::fromStdString(chosen.string());
    };
    QTest::mouseClick(dlg.m_browse, Qt::LeftButton);
    EXPECT_EQ(dlg.m_ripPath->text().toStdString(), chosen.string() + ".rip");
    // Joining an empty name to the path adds a trailing separator; the remembered folder is stored
    // in that form.
    EXPECT_EQ(profile->GetProfileString("RIPFile", "RecentDir", ""), (dir.path() / "").string());
    dlg.m_toBoth->click();
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(dlg.Choice().toPrinter);
    EXPECT_TRUE(dlg.Choice().toRipFile);
}

// Runs one dialog through a refused and then an accepted password, and checks that the accepted
// choices reach both Choice() and the profile. A second dialog shows that the password matters
// only when the printer is used.
TEST_F(PrintJobDlgTest, TheOperatorIsCheckedAndTheChoicesRemembered) {
    CProduceDB db(*profile, &sink, dir.path());
    ASSERT_TRUE(db.m_connection.Execute("INSERT INTO Operator (OperatorName) VALUES (?)", {"Bob"}));
    ASSERT_TRUE(
        db.m_connection.Execute("INSERT INTO Meterial (MeterialName) VALUES (?)", {"Silk"}));
    ASSERT_TRUE(db.m_connection.Execute("INSERT INTO CommonPrintNo (PrintNo) VALUES (?)", {"N-1"}));
    // An operator inserted by name alone has an empty password, so this check succeeds and yields
    // the id that Choice() must return later.
    const int bob = db.CheckOperatorPassword("Bob", "");
    ASSERT_GT(bob, 0);
    ASSERT_TRUE(db.SetOperatorPassword(bob, "pw"));
    // Differs from the N-1 inserted above, so finding N-7 in the box shows that it came from the
    // profile and not from the table.
    profile->WriteProfileString("ManageDataSetting", "RecentCommonPrintID", "N-7");

    CPrintJobDlg dlg(&db.m_connection, 2);
    dlg.show();
    EXPECT_TRUE(dlg.m_operator->isEnabled());
    EXPECT_FALSE(dlg.m_notKept->isVisible()) << "logging on: the job is recorded";
    EXPECT_EQ(dlg.m_printNumber->currentText(), "N-7") << "a remembered number is added";
    dlg.m_operator->setCurrentText("Bob");
    dlg.m_material->setCurrentText("Silk");
    // Differs from the stored "pw" in case alone: the comparison must be case-sensitive.
    QTest::keyClicks(dlg.m_password, "PW");
    dlg.accept();
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, "Password error");
    EXPECT_NE(dlg.result(), QDialog::Accepted);

    // Key clicks add to what the field holds; without clearing it the second try could be "PWpw".
    dlg.m_password->clear();
    QTest::keyClicks(dlg.m_password, "pw");
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Choice().operatorId, bob);
    EXPECT_GT(dlg.Choice().materialId, 0);
    EXPECT_EQ(dlg.Choice().printNumber, "N-7");
    // The profile remembers names, not the ids that Choice() returns.
    EXPECT_EQ(profile->GetProfileString("ManageDataSetting", "RecentOperator", ""), "Bob");
    EXPECT_EQ(profile->GetProfileString("ManageDataSetting", "RecentMeterial", ""), "Silk");

    // A RIP file alone asks no password.
    sink.Clear();
    CPrintJobDlg rip(&db.m_connection, 2);
    rip.m_toRip->setChecked(true);
    EXPECT_FALSE(rip.m_password->isEnabled());
    // Setting the path directly gets past the check for a missing file, so an accepted result with
    // no password entered depends on the operator check alone.
    rip.m_ripPath->setText("x.rip");
    rip.accept();
    EXPECT_EQ(rip.result(), QDialog::Accepted);
    EXPECT_TRUE(sink.Messages().empty());
}

// A fresh database holds the administrator alone. OK with nobody to choose
// says where operators are set up; a wrong password stays "Password error",
// and so does choosing nobody once an operator exists.
TEST_F(PrintJobDlgTest, WithNoOperatorSetUpOkSaysWhereToAddOne) {
    CProduceDB db(*profile, &sink, dir.path());
    CPrintJobDlg dlg(&db.m_connection, 2);
    dlg.show();
    // The hint below depends on nobody being selected, so the test stops here if the list offers a
    // choice by itself.
    ASSERT_EQ(dlg.m_operator->currentIndex(), -1);
    dlg.accept();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(sink.Messages().size(), 1u);
    const std::string said = sink.Messages()[0].text;
    EXPECT_EQ(said, orv::Context::Default().LoadString(orv::kIdsNoOperatorSetUp));
    EXPECT_NE(said.find("ProduceManagement > Parameter"), std::string::npos) << said;
    EXPECT_NE(said.find("\"Operator Name\""), std::string::npos) << said;

    sink.Clear();
    // Once a name is given, the answer is about the password, even though no operator has been
    // added yet.
    dlg.m_operator->setCurrentText("qorfe");
    QTest::keyClicks(dlg.m_password, "wrong");
    dlg.accept();
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, "Password error");

    sink.Clear();
    // Adds the first operator row. The next dialog is left untouched like the first one, so the
    // different message can only come from the database now holding an operator.
    ASSERT_GT(AddTabRow(db.m_connection, kTabOperator), 0);
    CPrintJobDlg later(&db.m_connection, 2);
    later.show();
    later.accept();
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, "Password error");
}

}  // namespace
