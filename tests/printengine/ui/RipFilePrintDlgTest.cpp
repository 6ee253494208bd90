// RIP File Print and Add New Job on the offscreen platform: a job added
// through the dialog prints to the recording printer and leaves the list;
// a click on a job shows its file's picture in the preview; the bar shows
// the printed part of a printing job inverted, the dialog does not; Exit
// stops a running print and answers the print thread's stop-reason question
// while it waits; the frame's printer refresh after a printer set-up reaches
// its docked bar; the Add New Job values in the user's unit and the copies it
// refuses; RIP File Print refused while a job holds the printer; Setup with
// no installed printer; the cut-piece keys only while that dialog is open.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <fstream>

#include "halftone/IdentityCalibration.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "printengine/PrintJobOptions.h"
#include "printengine/RipTestSupport.h"
#include "printengine/ui/AddJobDlg.h"
#include "printengine/ui/RipFilePrintDlg.h"
#include "printers/PrinterList.h"
#include "printers/testing/RecordingPrinter.h"
#include "support/QtTestApp.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "widgets/CommandRegistry.h"
#include "widgets/DialogCommands.h"
#include "widgets/ListCtrlEx.h"
#include "widgets/PreviewWnd.h"

namespace {

// A click on the list's row, as the operator gives it.
void ClickRow(CListCtrlEx& list, int row) {
    QRect cell;
    ASSERT_TRUE(list.GetCellRect(row, 0, cell));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
}

// The row that shows the job, -1 when none does.
int RowOf(const CListCtrlEx& list, int id) {
    for (int row = 0; row < list.RowCount(); ++row) {
        if (list.CellText(row, 0) == std::to_string(id)) {
            return row;
        }
    }
    return -1;
}

// The preview window's colour at its centre, as painted.
QColor PreviewCentre(CImagePreviewWnd& preview) {
    const QImage image = preview.grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// A picture of one colour, blue, green, red per pixel.
std::vector<std::uint8_t> Plain(int width, int height, QColor colour) {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < width * height; ++i) {
        pixels.insert(pixels.end(), {static_cast<std::uint8_t>(colour.blue()),
                                     static_cast<std::uint8_t>(colour.green()),
                                     static_cast<std::uint8_t>(colour.red())});
    }
    return pixels;
}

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
        // One picture row per printed row: a printed row moves the preview's.
        header->m_nPreviewWidth = 2;
        header->m_nPreviewHeight = 6;
        header->m_pPreview = Plain(2, 6, Qt::red);
        const orv::test::Bytes row = {0xF0, 0x0F};
        ASSERT_TRUE(orv::test::WriteRip(rip, std::move(header),
                                        std::vector<std::vector<orv::test::Bytes>>(6, {row, row})));
    }
    void TearDown() override {
        orv::Context::Default().SetMessageSink(nullptr);
        orv::Context::Default().SetPrintJobPrompt(nullptr);
    }
    void AddJobAnswers(double copies) {
        owned.SetOwnedCommand<RipAddJobCommand>(ID_OWNED_RIP_ADD_JOB,
                                                [this, copies](QWidget*, CAdoConnection*) {
                                                    orv::RipJobRequest r;
                                                    r.file = rip.string();
                                                    r.copies = copies;
                                                    return std::optional<orv::RipJobRequest>(r);
                                                });
    }

    ScopedAppProfile profile;
    ScopedRecordingPrinter registration;
    // Its owned commands stand in for the dialogs the job list opens.
    CCommandRegistry owned;
    CDialogRegistryScope ownedScope{&owned};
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
    EXPECT_EQ(panel.m_list->model()->headerData(4, Qt::Horizontal).toString(), "Status");

    QTest::mouseClick(panel.m_addJob, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.m_list->RowCount() == 1; }, 60000));
    EXPECT_EQ(panel.m_list->CellText(0, 0), "1");
    EXPECT_EQ(panel.m_list->CellText(0, 3), "2.00");
    EXPECT_EQ(panel.m_list->CellText(0, 4), "Waiting");
    EXPECT_EQ(panel.m_jobFile->text(), QString::fromStdString(rip.string()));
    EXPECT_EQ(panel.m_jobSize->text(), "10.00cm*5.00cm");

    // The menu of a waiting job, then its Print.
    ClickRow(*panel.m_list, 0);
    EXPECT_EQ(panel.m_list->SelectedRow(), 0);
    QMenu menu;
    panel.FillJobMenu(menu);
    ASSERT_EQ(menu.actions().size(), 5);
    EXPECT_TRUE(menu.actions()[0]->isEnabled());
    EXPECT_FALSE(menu.actions()[2]->isEnabled()) << "Continue is grey for a waiting job";
    menu.actions()[4]->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.m_list->RowCount() == 0; }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.m_setup->isEnabled(); }, 60000));
    auto& recorder = static_cast<CRecordingPrinter&>(*cal->Printer());
    EXPECT_EQ(recorder.RowCount(), static_cast<std::size_t>(2 * 6 * 2));
    EXPECT_TRUE(sink.Messages().empty());

    QTest::mouseClick(panel.m_exit, Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
}

// A RIP file that cannot join the list is named with the reason, never
// dropped without a word.
TEST_F(RipFilePrintDlgTest, AddJobSaysWhichFileCannotBeAddedAndWhy) {
    const std::string whole = orv::ReadWholeFile(rip);
    const struct {
        const char* name;
        std::string bytes;  // none: the file does not exist
        const char* reason;
    } cases[] = {
        {"cut short", whole.substr(0, whole.size() / 2), "damaged or cut short"},
        {"damaged header", "003 x\n" + whole.substr(40), "damaged or cut short"},
        {"missing", "", "No such file or directory"},
    };
    CRipFilePrintDlg dlg(std::make_unique<CIdentityCalibration>(), clock);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    CRipFilePrintPanel& panel = dlg.Panel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.Clear();
        const auto bad = dir / (std::string(c.name) + ".rip");
        if (!c.bytes.empty()) {
            std::ofstream(bad, std::ios::binary) << c.bytes;
        }
        owned.SetOwnedCommand<RipAddJobCommand>(ID_OWNED_RIP_ADD_JOB,
                                                [bad](QWidget*, CAdoConnection*) {
                                                    orv::RipJobRequest r;
                                                    r.file = bad.string();
                                                    return std::optional<orv::RipJobRequest>(r);
                                                });
        QTest::mouseClick(panel.m_addJob, Qt::LeftButton);
        ASSERT_EQ(sink.Messages().size(), 1u);
        const std::string said = sink.Messages()[0].text;
        EXPECT_NE(said.find(bad.string()), std::string::npos) << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        EXPECT_EQ(panel.m_list->RowCount(), 0);
    }
    QTest::mouseClick(panel.m_exit, Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(RipFilePrintDlgTest, AClickedJobShowsItsFilesPicture) {
    auto header = orv::test::MakeHeader(6, 2, 16);
    header->m_strInkName[0] = "C";
    header->m_strInkName[1] = "M";
    header->m_nPreviewWidth = 3;
    header->m_nPreviewHeight = 2;
    header->m_pPreview = Plain(3, 2, Qt::blue);
    const auto blue = dir / "blue.rip";
    const orv::test::Bytes row = {0, 0};
    ASSERT_TRUE(orv::test::WriteRip(blue, std::move(header),
                                    std::vector<std::vector<orv::test::Bytes>>(6, {row, row})));
    std::vector<std::filesystem::path> answers = {rip, blue};
    owned.SetOwnedCommand<RipAddJobCommand>(ID_OWNED_RIP_ADD_JOB,
                                            [&answers](QWidget*, CAdoConnection*) {
                                                orv::RipJobRequest r;
                                                r.file = answers.front().string();
                                                answers.erase(answers.begin());
                                                return std::optional<orv::RipJobRequest>(r);
                                            });
    CRipFilePrintDlg dlg(std::make_unique<CIdentityCalibration>(), clock);
    dlg.show();
    CRipFilePrintPanel& panel = dlg.Panel();
    EXPECT_EQ(PreviewCentre(*panel.m_preview), QColor(212, 208, 200)) << "no job, no picture";
    QTest::mouseClick(panel.m_addJob, Qt::LeftButton);
    QTest::mouseClick(panel.m_addJob, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.m_list->RowCount() == 2; }, 60000));
    // The job added last is shown.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return PreviewCentre(*panel.m_preview) == Qt::blue; }, 60000));

    ClickRow(*panel.m_list, RowOf(*panel.m_list, 1));
    EXPECT_EQ(panel.m_jobFile->text(), QString::fromStdString(rip.string()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return PreviewCentre(*panel.m_preview) == Qt::red; }, 60000));

    // Two clicks on the id's header sort the rows by falling id, each row whole.
    QTest::mouseClick(panel.m_list->Header()->viewport(), Qt::LeftButton, {},
                      QPoint(panel.m_list->Header()->sectionViewportPosition(0) + 5, 5));
    QTest::mouseClick(panel.m_list->Header()->viewport(), Qt::LeftButton, {},
                      QPoint(panel.m_list->Header()->sectionViewportPosition(0) + 5, 5));
    EXPECT_EQ(panel.m_list->CellText(0, 0), "2");
    EXPECT_EQ(panel.m_list->CellText(0, 1), blue.string());
    // A changed row is sorted again, the selected job still selected.
    ClickRow(*panel.m_list, RowOf(*panel.m_list, 1));
    panel.OnMenuCommand(20150);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.m_list->CellText(1, 4) == "Cancel"; }, 60000));
    EXPECT_EQ(panel.m_list->SelectedRow(), 1);
    EXPECT_EQ(panel.m_list->CellText(0, 0), "2");

    // Delete the shown job: the newest is shown.
    panel.OnMenuCommand(20149);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.m_list->RowCount() == 1; }, 60000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return PreviewCentre(*panel.m_preview) == Qt::blue; }, 60000));
    EXPECT_EQ(panel.m_jobFile->text(), QString::fromStdString(blue.string()));
    panel.OnMenuCommand(20149);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.m_list->RowCount() == 0; }, 60000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return PreviewCentre(*panel.m_preview) == QColor(212, 208, 200); }, 60000));
    EXPECT_TRUE(panel.m_jobFile->text().isEmpty());
}

TEST_F(RipFilePrintDlgTest, TheBarShowsThePrintedPartOfAPrintingJobInverted) {
    AddJobAnswers(50000);
    // The job stands at the fourth row of its first copy until it is stopped.
    ScopedHeldPrinter held(3);
    profile->WriteProfileString("DigitalPrinter", "PrinterName", CHeldPrinter::kName);
    QMainWindow frame;
    auto* bar = new QDockWidget("RIP File Print", &frame);
    auto* panel = new CRipFilePrintPanel(orv::RipJobVariant::Bar,
                                         std::make_unique<CIdentityCalibration>(), clock, bar);
    bar->setWidget(panel);
    frame.addDockWidget(Qt::RightDockWidgetArea, bar);
    frame.show();
    QTest::mouseClick(panel->m_addJob, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->m_list->RowCount() == 1; }, 60000));
    ClickRow(*panel->m_list, 0);
    panel->OnMenuCommand(20153);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.Holding(); }, 60000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return panel->m_list->CellText(0, 4) == "Printing"; }, 60000));
    // The picture's row follows the printed row through each copy: the rows
    // above it show inverted (red turns cyan).
    const auto topRow = [&] {
        const QImage shown = panel->m_preview->grab().toImage();
        return shown.pixelColor(shown.width() / 2, 2);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return topRow() == Qt::cyan; }, 60000));
    panel->StopThreads();
    EXPECT_FALSE(panel->Controller().PrintThreadRunning());
}

TEST_F(RipFilePrintDlgTest, ExitAnswersTheStopReasonAskedFromThePrintThread) {
    // The job stands at the fourth row of its first copy until it is
    // stopped: it is still running when Exit is pressed.
    AddJobAnswers(50000);
    ScopedHeldPrinter held(3);
    profile->WriteProfileString("DigitalPrinter", "PrinterName", CHeldPrinter::kName);
    GuiStopReason prompt;
    orv::Context::Default().SetPrintJobPrompt(&prompt);
    std::vector<int> reasons;
    CRipFilePrintDlg dlg(std::make_unique<LoggingIdentity>(&reasons), clock);
    dlg.show();
    CRipFilePrintPanel& panel = dlg.Panel();
    panel.OnAddJob();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.m_list->RowCount() == 1; }, 60000));
    ClickRow(*panel.m_list, 0);
    panel.OnMenuCommand(20153);
    ASSERT_TRUE(panel.Controller().PrintThreadRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.Holding(); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.m_copy->text() != "Copy0"; }, 60000));
    EXPECT_EQ(panel.m_list->CellText(0, 4), "Printing");
    // The dialog keeps the picture as it is while the job prints.
    EXPECT_EQ(panel.m_preview->Copies().ProgressRow(), 0);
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

TEST_F(RipFilePrintDlgTest, AddNewJobShowsTheFilesPreviewInsetInItsFrame) {
    const auto small = dir / "small.rip";
    const orv::test::Bytes row = {0, 0};
    ASSERT_TRUE(
        orv::test::WriteRip(small, orv::test::MakeHeader(2, 2, 16), {{row, row}, {row, row}}));
    CAddJobDlg dlg(nullptr, 1);
    dlg.show();
    ASSERT_EQ(dlg.m_preview->parentWidget(), dlg.m_previewFrame);
    EXPECT_EQ(dlg.m_previewFrame->objectName(), "1078");
    EXPECT_EQ(dlg.m_preview->geometry(), dlg.m_previewFrame->rect().adjusted(4, 4, -4, -4));
    EXPECT_EQ(PreviewCentre(*dlg.m_preview), QColor(212, 208, 200)) << "no file, no picture";
    dlg.LoadFile(QString::fromStdString(small.string()));
    // The header's one-pixel preview, blue 10, green 20, red 30, fills the window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return PreviewCentre(*dlg.m_preview) == QColor(30, 20, 10); },
                                60000));
}

TEST_F(RipFilePrintDlgTest, AddNewJobRefusesCopiesNoJobCanPrint) {
    CAddJobDlg dlg(nullptr, 2);
    dlg.show();
    for (const char* typed : {"-3", "1e12", "inf", "nan", "100000.5", "many"}) {
        sink.Clear();
        dlg.m_copies->setText(typed);
        dlg.accept();
        EXPECT_TRUE(dlg.isVisible()) << typed;
        ASSERT_EQ(sink.Messages().size(), 1u) << typed;
        EXPECT_EQ(sink.Messages()[0].text, "Please enter a number between 0 and 100000.") << typed;
    }
    dlg.m_copies->setText("100000");
    dlg.accept();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_DOUBLE_EQ(dlg.Result().copies, 100000);
}

TEST_F(RipFilePrintDlgTest, RipFilePrintIsRefusedWhileAJobHoldsThePrinter) {
    CCommandRegistry registry;
    RegisterRipPrintUi(
        registry, [] { return nullptr; }, [] { return std::make_unique<CIdentityCalibration>(); });
    // Any dialog that opens is closed at once and counted.
    int opened = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&opened] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++opened;
            modal->close();
        }
    });
    closer.start(0);
    g_printerBusy = 1;
    EXPECT_TRUE(registry.Dispatch(20147, CmdLevel::App, nullptr));
    g_printerBusy = 0;
    QApplication::processEvents();
    EXPECT_EQ(opened, 0);
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, "Printing");

    // With the printer free the dialog opens.
    EXPECT_TRUE(registry.Dispatch(20147, CmdLevel::App, nullptr));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(sink.Messages().size(), 1u);
}

TEST_F(RipFilePrintDlgTest, SetupAsksToInstallAPrinterWhileTheProgramsListHasNone) {
    int setups = 0;
    owned.SetOwnedCommand<RipPrinterSetCommand>(ID_OWNED_RIP_PRINTER_SET, [&setups](QWidget*) {
        ++setups;
        return true;
    });
    CRipFilePrintDlg dlg(std::make_unique<CIdentityCalibration>(), clock);
    dlg.show();
    orv::test::TempDir program;
    orv::SetProgramFolder(program.path());
    QTest::mouseClick(dlg.Panel().m_setup, Qt::LeftButton);
    EXPECT_EQ(setups, 0);
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, "Please install printer!");

    CPrinterList list;
    ASSERT_TRUE(list.AddPrinter(CRecordingPrinter::kName, 0));
    QTest::mouseClick(dlg.Panel().m_setup, Qt::LeftButton);
    orv::SetProgramFolder({});
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(sink.Messages().size(), 1u);
}

TEST_F(RipFilePrintDlgTest, CutPieceKeysActOnlyWhileTheCutPieceDialogIsOpen) {
    AddJobAnswers(1);
    auto calibration = std::make_unique<CIdentityCalibration>();
    CIdentityCalibration* cal = calibration.get();
    CRipFilePrintDlg dlg(std::move(calibration), clock);
    dlg.show();
    CRipFilePrintPanel& panel = dlg.Panel();
    QTest::mouseClick(panel.m_addJob, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.m_list->RowCount() == 1; }, 60000));
    const auto press = [&dlg](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&dlg, &event);
    };

    // Key 24 starts the next job, 25 removes it: nothing without the dialog.
    press(24);
    press(25);
    QApplication::processEvents();
    EXPECT_FALSE(panel.Controller().PrintThreadRunning());
    EXPECT_EQ(panel.Controller().GetJobStatus(1), orv::kIdsRipWaiting);
    EXPECT_TRUE(dlg.isVisible());

    // While GetPiece's dialog is open, key 24 prints the waiting job.
    orv::RipJobRequest kept;
    kept.file = rip.string();
    panel.Controller().SetPieceTemplate(kept);
    owned.SetOwnedCommand<RipGetPieceCommand>(
        ID_OWNED_RIP_GET_PIECE, [&](QWidget*, orv::CRipPrintController&) { press(24); });
    panel.OnGetPiece();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.m_list->RowCount() == 0; }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.m_setup->isEnabled(); }, 60000));
    EXPECT_EQ(static_cast<CRecordingPrinter&>(*cal->Printer()).RowCount(),
              static_cast<std::size_t>(6 * 2));
}

}  // namespace
