// RIP File Print and Add New Job on the offscreen platform: a job added
// through the dialog prints to the recording printer and leaves the list;
// Exit stops a running print and answers the print thread's stop-reason
// question while it waits; the Add New Job values in the user's unit.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <fstream>

#include "halftone/IdentityCalibration.h"
#include "platform/Context.h"
#include "platform/Profile.h"
#include "printengine/PrintJobOptions.h"
#include "printengine/RipTestSupport.h"
#include "printengine/ui/AddJobDlg.h"
#include "printengine/ui/RipFilePrintDlg.h"
#include "printers/testing/RecordingPrinter.h"
#include "support/QtTestApp.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace {

class ScopedAppProfile {
public:
    ScopedAppProfile() : m_previous(AppProfilePtr()), m_profile(std::make_shared<CProfile>()) {
        SetAppProfile(m_profile);
    }
    ~ScopedAppProfile() { SetAppProfile(m_previous); }
    CProfile* operator->() const { return m_profile.get(); }

private:
    std::shared_ptr<CProfile> m_previous;
    std::shared_ptr<CProfile> m_profile;
};

class LoggingIdentity : public CIdentityCalibration {
public:
    explicit LoggingIdentity(std::vector<int>* reasons) : m_reasons(reasons) {}
    bool IsLoggingOn() const override { return true; }
    int EndPrintRecord(double, std::string_view, std::string_view, int reason) override {
        m_reasons->push_back(reason);
        return 0;
    }

private:
    std::vector<int>* m_reasons;
};

// Asks on the GUI thread, as the real prompt does, and notes where it ran.
class GuiStopReason : public QObject, public orv::IPrintJobPrompt {
public:
    bool AskPrintJob(const orv::PrintJobInfo&, orv::PrintJobChoice&) override { return false; }
    int AskStopReason(CAdoConnection*) override {
        int answer = -1;
        QMetaObject::invokeMethod(
            this,
            [&] {
                onGuiThread = QThread::currentThread() == qApp->thread();
                answer = 5;
            },
            Qt::BlockingQueuedConnection);
        return answer;
    }
    bool onGuiThread = false;
};

class RipFilePrintDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        profile->WriteProfileString("DigitalPrinter", "PrinterName", CRecordingPrinter::kName);
        profile->WriteProfileInt(CRecordingPrinter::kName, "Channels", 2);
        orv::Context::Default().SetMessageSink(&sink);
        auto header = orv::test::MakeHeader(6, 2, 16);
        header->m_strInkName[0] = "C";
        header->m_strInkName[1] = "M";
        const orv::test::Bytes row = {0xF0, 0x0F};
        ASSERT_TRUE(orv::test::WriteRip(rip, std::move(header),
                                        std::vector<std::vector<orv::test::Bytes>>(6, {row, row})));
    }
    void TearDown() override {
        GetRipPrintHooks() = {};
        orv::Context::Default().SetMessageSink(nullptr);
        orv::Context::Default().SetPrintJobPrompt(nullptr);
    }
    void AddJobAnswers(double copies) {
        GetRipPrintHooks().addJob = [this, copies](QWidget*, CAdoConnection*) {
            orv::RipJobRequest r;
            r.file = rip.string();
            r.copies = copies;
            return std::optional<orv::RipJobRequest>(r);
        };
    }

    ScopedAppProfile profile;
    ScopedRecordingPrinter registration;
    orv::RecordingMessageSink sink;
    orv::test::TempDir dir;
    std::filesystem::path rip = dir / "job.rip";
    orv::SteadyRipJobClock clock;
};

TEST_F(RipFilePrintDlgTest, AJobAddedAndPrintedLeavesTheList) {
    AddJobAnswers(2);
    auto calibration = std::make_unique<CIdentityCalibration>();
    CIdentityCalibration* cal = calibration.get();
    CRipFilePrintDlg dlg(std::move(calibration), clock);
    dlg.show();
    CRipFilePrintPanel& panel = dlg.Panel();
    EXPECT_EQ(panel.m_printerName->text(), CRecordingPrinter::kName);
    EXPECT_FALSE(panel.m_cancelCurrent->isEnabled());
    EXPECT_EQ(panel.m_list->headerItem()->text(4), "Status");

    QTest::mouseClick(panel.m_addJob, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.m_list->topLevelItemCount() == 1; }));
    QTreeWidgetItem* item = panel.m_list->topLevelItem(0);
    EXPECT_EQ(item->text(0), "1");
    EXPECT_EQ(item->text(3), "2.00");
    EXPECT_EQ(item->text(4), "Waiting");
    EXPECT_EQ(panel.m_jobFile->text(), QString::fromStdString(rip.string()));
    EXPECT_EQ(panel.m_jobSize->text(), "10.00cm*5.00cm");

    // The menu of a waiting job, then its Print.
    panel.m_list->setCurrentItem(item);
    QMenu menu;
    panel.FillJobMenu(menu);
    ASSERT_EQ(menu.actions().size(), 5);
    EXPECT_TRUE(menu.actions()[0]->isEnabled());
    EXPECT_FALSE(menu.actions()[2]->isEnabled()) << "Continue is grey for a waiting job";
    menu.actions()[4]->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.m_list->topLevelItemCount() == 0; }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.m_setup->isEnabled(); }, 60000));
    auto& recorder = static_cast<CRecordingPrinter&>(*cal->Printer());
    EXPECT_EQ(recorder.RowCount(), static_cast<std::size_t>(2 * 6 * 2));
    EXPECT_TRUE(sink.Messages().empty());

    QTest::mouseClick(panel.m_exit, Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(RipFilePrintDlgTest, ExitAnswersTheStopReasonAskedFromThePrintThread) {
    // So many copies that the print is still running when Exit is pressed.
    AddJobAnswers(50000);
    GuiStopReason prompt;
    orv::Context::Default().SetPrintJobPrompt(&prompt);
    std::vector<int> reasons;
    CRipFilePrintDlg dlg(std::make_unique<LoggingIdentity>(&reasons), clock);
    dlg.show();
    CRipFilePrintPanel& panel = dlg.Panel();
    panel.OnAddJob();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.m_list->topLevelItemCount() == 1; }));
    panel.m_list->setCurrentItem(panel.m_list->topLevelItem(0));
    panel.OnMenuCommand(20153);
    ASSERT_TRUE(panel.Controller().PrintThreadRunning());
    // Exit is grey while a job prints; the close box stops it.
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons[0], 5);
    EXPECT_TRUE(prompt.onGuiThread);
    EXPECT_FALSE(panel.Controller().PrintThreadRunning());
}

TEST_F(RipFilePrintDlgTest, AddNewJobKeepsCopiesHeightAndOffsetTogetherInTheUnit) {
    // A file 50 cm high.
    auto header = orv::test::MakeHeader(2, 2, 16);
    header->m_dHeight = 500;
    const auto tall = dir / "tall.rip";
    const orv::test::Bytes row = {0, 0};
    ASSERT_TRUE(orv::test::WriteRip(tall, std::move(header), {{row, row}, {row, row}}));

    CAddJobDlg dlg(nullptr, 2);
    dlg.show();
    EXPECT_EQ(dlg.m_distance->text(), "1") << "10 mm in centimetres";
    EXPECT_FALSE(dlg.m_operator->isEnabled());
    dlg.chooseFile = [&](QWidget*, const QString&) {
        return QString::fromStdString(tall.string());
    };
    dlg.m_copies->setText("2.5");
    dlg.OnBrowse();
    EXPECT_EQ(dlg.m_outputHeight->text(), "125");
    EXPECT_EQ(dlg.m_height->text(), "50.00cm");
    EXPECT_EQ(profile->GetProfileString("RIPFile", "RecentDir", ""), (dir.path() / "").string());

    dlg.m_outputHeight->clear();
    QTest::keyClicks(dlg.m_outputHeight, "100");
    EXPECT_EQ(dlg.m_copies->text(), "2");
    dlg.m_offset->clear();
    QTest::keyClicks(dlg.m_offset, "-");
    EXPECT_EQ(dlg.m_offset->text(), "0") << "a negative offset becomes 0";
    dlg.m_offset->setText("1.5");
    dlg.accept();
    const orv::RipJobRequest r = dlg.Result();
    EXPECT_EQ(r.file, tall.string());
    EXPECT_DOUBLE_EQ(r.copies, 2);
    EXPECT_DOUBLE_EQ(r.copyDistance, 10);
    EXPECT_DOUBLE_EQ(r.leftOffset, 15);

    // A file that is no RIP file leaves everything as it was.
    const auto junk = dir / "junk.rip";
    std::ofstream(junk) << "not a rip file";
    dlg.LoadFile(QString::fromStdString(junk.string()));
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text.rfind("open RIP file error!", 0), 0u);
    EXPECT_EQ(dlg.Values().Path(), tall.string());
}

}  // namespace
