// The ink-measuring dialogs driven through their widgets: Measure Color on a
// four-channel recording printer with the instrument simulator, Ink Parameter
// Measure's limit fields and Delete block, the editable ink list and Color
// Percentage.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "core/tiles/TiledImage.h"
#include "halftone/InkCalibration.h"
#include "measure/EyeOneApi.h"
#include "measure/ui/ColorPercentDlg.h"
#include "measure/ui/InkParamMeasureDlg.h"
#include "measure/ui/MeasureColorDlg.h"
#include "measure/ui/MeasureUi.h"
#include "platform/Context.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "printers/PrinterPrompts.h"
#include "printers/testing/RecordingPrinter.h"
#include "support/EyeOneSim.h"
#include "support/QtTestApp.h"
#include "support/RecordingMessageSink.h"
#include "support/ScriptedInstrumentPrompter.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"
#include "widgets/CommandRegistry.h"
#include "widgets/EditListCtrl.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::EyeOneSim;
using test::SimPatch;

// Finds a dialog control by its Qt object name, which in these dialogs is the control's number
// written as text, so "1" finds OK and "2" finds Cancel. The check is an EXPECT because an ASSERT
// cannot be used in a function that returns a value; the name in the message tells which control
// was not found.
template <typename T>
T* Child(QWidget& parent, const char* name) {
    T* widget = parent.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Enters text the way a user does. Selecting everything first makes the first key replace the old
// content, and Return ends the entry, after which the tests read the other fields that depend on
// this one.
void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// A click in the middle of a list cell.
void ClickCell(QTableView* list, int row, int column) {
    // visualRect answers in viewport coordinates, so the click has to go to the viewport and not
    // to the list widget itself, whose origin also covers the headers.
    const QRect rect = list->visualRect(list->model()->index(row, column));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

// Builds a reading in which only L and the density differ between patches. The same density goes
// into each filter slot, so the expected value does not depend on which filter the dialog reads.
SimPatch Patch(float L, float density) {
    SimPatch p;
    p.lab[0] = L;
    p.lab[1] = 1.5f;
    p.lab[2] = -2.25f;
    for (float& d : p.densities) {
        d = density;
    }
    p.mainIndex = 0;
    return p;
}

// The four-channel recording printer as the current printer, the simulator
// as the instrument, scripted file dialogs and a recording message sink.
class InkMeasureDialogs : public ::testing::Test {
protected:
    // Remembers the application's profile before replacing it, then describes the printer in the
    // new one. This has to be done before a test opens a dialog, which shows these values: text
    // colour ink 3 is the zero-based row 3 (K), and light ink usage 4 is the slider's first
    // position.
    void SetUp() override {
        m_previousProfile = AppProfilePtr();
        SetAppProfile(m_profile);
        const char* p = CRecordingPrinter::kName;
        m_profile->WriteProfileString("DigitalPrinter", "PrinterName", p);
        m_profile->WriteProfileInt(p, "Channels", 4);
        m_profile->WriteProfileInt(p, "TextColorInkNo", 3);
        m_profile->WriteProfileInt(p, "LightInkUsage", 4);
        Context::Default().SetProgramFolder(m_dir.path());
        Context::Default().SetMessageSink(&m_sink);
        SetPrinterPrompts(&m_prompts);
        EyeOneSim::Get().Reset();
        // The simulator is reset first, so presses and idle readings left by an earlier test
        // cannot reach this one.
        InstallEyeOneTable(test::EyeOneSimTable());
    }
    // The sink, the prompts and the profile are held in process-wide places while the first two
    // belong to the fixture. Clearing the pointers here keeps them from outliving the objects, and
    // the earlier profile comes back for whatever test runs next.
    void TearDown() override {
        InstallEyeOneTable(nullptr);
        SetPrinterPrompts(nullptr);
        Context::Default().SetMessageSink(nullptr);
        Context::Default().SetProgramFolder({});
        SetAppProfile(m_previousProfile);
    }

    // Opens the dialog with show() instead of exec(), so control returns to the test, which can
    // then click its widgets. The first callback opens the real Ink Parameter Measure dialog with
    // a meter built from the context; the second opens nothing and just counts how often it was
    // asked.
    std::unique_ptr<CMeasureColorDlg> MeasureColor() {
        auto dlg = std::make_unique<CMeasureColorDlg>(
            Context::Default(),
            [](CardTables& tables, double paper) {
                return RunInkParamMeasureDialog(
                    tables, paper, [] { return CreateColorMeter("", "", Context::Default()); },
                    QApplication::activeModalWidget());
            },
            [this](QWidget*) { ++m_blockDialogs; });
        dlg->show();
        return dlg;
    }

    // Copies the texts of the recorded messages in order, so a test can compare them as a plain
    // list or check that nothing was reported.
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& m : m_sink.Messages()) {
            t.push_back(m.text);
        }
        return t;
    }

    test::TempDir m_dir;
    ScopedRecordingPrinter m_registration;
    // A fresh profile for each test, because the fixture is built anew each time; tests can change
    // it freely without affecting one another.
    std::shared_ptr<CProfile> m_profile = std::make_shared<CProfile>();
    std::shared_ptr<CProfile> m_previousProfile;
    RecordingMessageSink m_sink;
    ScriptedPrompts m_prompts;
    test::ScriptedInstrumentPrompter m_instrumentPrompter;
    // Counts calls of the second callback given to the dialog in MeasureColor.
    int m_blockDialogs = 0;
};

// Edits every kind of setting, then checks that OK stores them all and that Cancel in a second
// dialog stores none. Rows and the profile's ink keys both count from zero, so row 2 goes to
// InkName2.
TEST_F(InkMeasureDialogs, TheInkTableAndSettingsGoToTheProfileOnOkOnly) {
    auto dlg = MeasureColor();
    ASSERT_TRUE(dlg->Opened());
    EXPECT_EQ(dlg->windowTitle(), "MeasureColor - OrvaneTestRecorder - Eye_One");
    auto* list = Child<CEditListCtrl>(*dlg, "1473");
    ASSERT_EQ(list->rowCount(), 4);
    EXPECT_EQ(list->Text(0, 0), "1");
    EXPECT_EQ(list->Text(3, 1), "K");
    EXPECT_EQ(list->Text(1, 2), "Y");
    EXPECT_EQ(list->Text(3, 3), "Y");
    EXPECT_EQ(list->Text(0, 3), "N");
    EXPECT_EQ(Child<QSlider>(*dlg, "1753")->value(), 4);

    // Default moves only the slider.
    Type(Child<QLineEdit>(*dlg, "1105"), "350");
    auto* adjust = Child<QCheckBox>(*dlg, "1526");
    // A check box reacts on its mark and label, not over its whole width, so the click aims near
    // the left edge at half height instead of at the centre.
    QTest::mouseClick(adjust, Qt::LeftButton, {}, QPoint(6, adjust->height() / 2));
    // The slider goes from 4 back to 2, while the 350 just typed and the check mark just set stay
    // as they are.
    QTest::mouseClick(Child<QPushButton>(*dlg, "1717"), Qt::LeftButton);
    EXPECT_EQ(Child<QSlider>(*dlg, "1753")->value(), 2);
    EXPECT_EQ(Child<QLineEdit>(*dlg, "1105")->text(), "350");
    EXPECT_TRUE(Child<QCheckBox>(*dlg, "1526")->isChecked());

    // The header column is read-only; Used toggles, Text Color moves, Ink edits in place.
    ClickCell(list, 1, 0);
    EXPECT_FALSE(list->Editing());
    ClickCell(list, 1, 2);
    // Text Color is a single choice: marking row 0 also takes the mark away from row 3, as the
    // checks below show.
    ClickCell(list, 0, 3);
    ClickCell(list, 2, 1);
    ASSERT_TRUE(list->Editing());
    QTest::keyClicks(list->Editor(), "Yellow");
    // Escape ends the edit but does not discard it: the cell reads "Yellow" afterwards, and OK
    // stores that name.
    QTest::keyClick(list->Editor(), Qt::Key_Escape);
    EXPECT_EQ(list->Text(2, 1), "Yellow");
    EXPECT_EQ(list->Text(1, 2), "N");
    EXPECT_EQ(list->Text(0, 3), "Y");
    EXPECT_EQ(list->Text(3, 3), "N");

    QTest::mouseClick(Child<QPushButton>(*dlg, "1503"), Qt::LeftButton);
    EXPECT_EQ(m_blockDialogs, 1);

    // Taken after all the edits and just before OK, so the difference found below comes from the
    // OK click alone.
    const std::string before = m_profile->Serialize();
    QTest::mouseClick(Child<QPushButton>(*dlg, "1"), Qt::LeftButton);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    const char* s = CRecordingPrinter::kName;
    EXPECT_NE(m_profile->Serialize(), before);
    EXPECT_EQ(m_profile->GetProfileString(s, "InkName2"), "Yellow");
    EXPECT_EQ(m_profile->GetProfileInt(s, "InkUsed1", -1), 0);
    EXPECT_EQ(m_profile->GetProfileInt(s, "InkUsed3", -1), 1);
    EXPECT_EQ(m_profile->GetProfileInt(s, "TextColorInkNo", -1), 0);
    EXPECT_EQ(m_profile->GetProfileInt(s, "PermitUpperLimitOfTotal", -1), 350);
    EXPECT_EQ(m_profile->GetProfileInt(s, "AdjustInk", -1), 1);
    EXPECT_EQ(m_profile->GetProfileInt(s, "LightInkUsage", -1), 2);

    // Cancel writes nothing.
    auto again = MeasureColor();
    // Taken after the second dialog has opened, so the comparison covers just the click on Used
    // and the Cancel.
    const std::string kept = m_profile->Serialize();
    ClickCell(Child<CEditListCtrl>(*again, "1473"), 3, 2);
    QTest::mouseClick(Child<QPushButton>(*again, "2"), Qt::LeftButton);
    EXPECT_EQ(m_profile->Serialize(), kept);
}

// In Chinese the marks, the paper row and the instrument's modes are words of
// the language; the profile, the colour data file and the tables keep "y",
// "n" and "Paper" as they do in English.
TEST_F(InkMeasureDialogs, ChineseIsShownAndTheStoredValuesStay) {
    // String ids of the translated words. The expected texts are loaded through them, so the test
    // compares against the language's own strings and holds no Chinese text itself.
    constexpr int kMarked = 67275;
    constexpr int kUnmarked = 67276;
    constexpr int kPaper = 67277;
    constexpr int kSpotMode = 67278;
    constexpr int kScanMode = 67279;
    for (const Language language : {Language::SimplifiedChinese, Language::TraditionalChinese}) {
        SCOPED_TRACE(static_cast<int>(language));
        // The language is set before the dialog is built, so its list is filled with that
        // language's marks.
        SetLanguage(language);
        const std::string yes = LoadStringIn(kMarked, language);
        const std::string no = LoadStringIn(kUnmarked, language);
        // Guards the test itself: if the strings were still the English marks, the comparisons
        // below would prove nothing about translation.
        ASSERT_NE(yes, "Y");
        ASSERT_NE(no, "N");
        auto dlg = MeasureColor();
        auto* list = Child<CEditListCtrl>(*dlg, "1473");
        EXPECT_EQ(list->Text(1, 2), yes);
        EXPECT_EQ(list->Text(3, 3), yes);
        EXPECT_EQ(list->Text(0, 3), no);
        ClickCell(list, 1, 2);
        ClickCell(list, 0, 3);
        EXPECT_EQ(list->Text(1, 2), no);
        EXPECT_EQ(list->Text(0, 3), yes);
        // The cells come as one flat list with a heading row first: 5 rows of 4 columns make 20. A
        // list cell is found at (row + 1) * 4 + column, so 6 and 7 are Used and Text Color of row
        // 0, 10 and 11 those of row 1, and 19 is Text Color of row 3.
        const std::vector<std::string> cells = dlg->ListCells();
        ASSERT_EQ(cells.size(), 20u);
        EXPECT_EQ((std::vector<std::string>{cells[6], cells[7], cells[10], cells[11], cells[19]}),
                  (std::vector<std::string>{"y", "y", "n", "n", "n"}));

        const fs::path clr = m_dir.path() / "chinese.clr";
        m_prompts.QueueAnswer(clr.string());
        QTest::mouseClick(Child<QPushButton>(*dlg, "1213"), Qt::LeftButton);
        // Read as raw bytes, so the search for the translated words sees exactly what was written.
        std::ifstream in(clr, std::ios::binary);
        const std::string saved((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(saved.empty());
        EXPECT_EQ(saved.find(yes), std::string::npos);
        EXPECT_EQ(saved.find(no), std::string::npos);

        // Edit Ink Parameter: the paper row and the modes in the language,
        // the table as it was.
        std::string shownPaper;
        std::string keptPaper;
        std::vector<std::string> modes;
        // The Edit button opens a modal dialog, and the click does not return until that dialog
        // closes. The timer is therefore started before the click and fires inside the dialog's
        // own event loop, where it reads the values and presses OK to let the click return.
        QTimer editor;
        editor.setSingleShot(true);
        QObject::connect(&editor, &QTimer::timeout, [&] {
            if (auto* edit =
                    qobject_cast<CInkParamMeasureDlg*>(QApplication::activeModalWidget())) {
                auto* rows = edit->findChild<CInkParamListCtrl*>("1473");
                // One value is taken from the cell as displayed, the other from the table behind
                // it; the test expects the first to be translated and the second to stay "Paper".
                shownPaper = rows->model()->index(0, 0).data().toString().toStdString();
                keptPaper = edit->Model().Rows()[0][kPatchInk];
                auto* mode = edit->findChild<QComboBox*>("1695");
                for (int i = 0; i < mode->count(); ++i) {
                    modes.push_back(mode->itemText(i).toStdString());
                }
                QTest::mouseClick(edit->findChild<QPushButton*>("1"), Qt::LeftButton);
            }
        });
        editor.start(0);
        QTest::mouseClick(Child<QPushButton>(*dlg, "1443"), Qt::LeftButton);
        EXPECT_EQ(shownPaper, LoadStringIn(kPaper, language));
        EXPECT_NE(shownPaper, "Paper");
        EXPECT_EQ(keptPaper, "Paper");
        EXPECT_EQ(modes, (std::vector<std::string>{LoadStringIn(kSpotMode, language),
                                                   LoadStringIn(kScanMode, language)}));

        QTest::mouseClick(Child<QPushButton>(*dlg, "1"), Qt::LeftButton);
        const char* section = CRecordingPrinter::kName;
        EXPECT_EQ(m_profile->GetProfileInt(section, "InkUsed0", -1), 1);
        EXPECT_EQ(m_profile->GetProfileInt(section, "InkUsed1", -1), 0);
        EXPECT_EQ(m_profile->GetProfileInt(section, "TextColorInkNo", -1), 0);
        // The next language starts from the same ink table.
        m_profile->WriteProfileInt(section, "InkUsed1", 1);
        m_profile->WriteProfileInt(section, "TextColorInkNo", 3);
    }
    // The language is process-wide; later tests compare English texts.
    SetLanguage(Language::English);
}

// Both the measure and the edit button must refuse, each with its own message. The count of zero
// prompts shows that the instrument is checked before a file is asked for.
TEST_F(InkMeasureDialogs, AnotherInstrumentIsRefusedBeforeAnyFileDialog) {
    m_profile->WriteProfileString("ColorMeter", "ColorMeterName", "Minolta_CR-10");
    auto dlg = MeasureColor();
    QTest::mouseClick(Child<QPushButton>(*dlg, "1441"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(*dlg, "1443"), Qt::LeftButton);
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"please select colormeter!", "please select colormeter!"}));
    EXPECT_EQ(m_prompts.Asked(), 0);
}

// Drives the Ink Parameter Measure dialog once it is up: connect, the paper,
// one press per patch row, Return.
void MeasureEveryPatch(const std::vector<SimPatch>& patches, std::vector<std::string>& failures) {
    auto* dlg = qobject_cast<CInkParamMeasureDlg*>(QApplication::activeModalWidget());
    if (dlg == nullptr) {
        failures.push_back("no Ink Parameter Measure dialog");
        return;
    }
    QTest::mouseClick(dlg->findChild<QPushButton*>("1488"), Qt::LeftButton);
    if (dlg->Model().Device() == nullptr) {
        failures.push_back("not connected");
        // Without closing the dialog here, the click that opened it would not return and the test
        // would hang.
        dlg->reject();
        return;
    }
    // A neutral paper: relative readings then equal the absolute ones.
    SimPatch paper = Patch(100.0f, 0.0f);
    paper.lab[1] = paper.lab[2] = 0.0f;
    // The paper is read by the button below without a queued press, so its values are supplied as
    // the idle reading.
    EyeOneSim::Get().SetIdleReading(paper);
    QTest::mouseClick(dlg->findChild<QPushButton*>("1693"), Qt::LeftButton);
    // qWaitFor keeps processing events while it waits, which the dialog needs in order to take the
    // reading; a plain sleep would block it. Row 0 is the paper, and a density that is no longer
    // empty means it has been measured.
    if (!QTest::qWaitFor([dlg] { return !dlg->Model().Rows()[0][kPatchDensity].empty(); }, 60000)) {
        failures.push_back("no paper reading");
    }
    for (std::size_t i = 0; i < patches.size(); ++i) {
        // One press is queued at a time, and the next follows after this row has its density or
        // the wait has run out. Patch i belongs to row i + 1, because row 0 is the paper.
        EyeOneSim::Get().QueuePress({patches[i]});
        const auto row = i + 1;
        if (!QTest::qWaitFor(
                [dlg, row] { return !dlg->Model().Rows()[row][kPatchDensity].empty(); }, 60000)) {
            failures.push_back("patch " + std::to_string(row) + " not measured");
        }
    }
    // Pressed even after a failed reading, because the dialog must close for the test to go on.
    QTest::mouseClick(dlg->findChild<QPushButton*>("1"), Qt::LeftButton);
}

// Follows one card from its file through the measurement into the calibration records, then
// through the edit dialog, and finally out to a colour file and back into a second dialog. The
// card holds channels 1 and 4 with two patches each, so four readings are needed, in the order C
// 50, C 100, K 50, K 100.
TEST_F(InkMeasureDialogs, MeasuredCardGoesIntoTheRecordsAndSurvivesSaveAndLoad) {
    const fs::path card = m_dir.path() / "ink.crd";
    // The unnamed stream is destroyed at the end of this statement, which closes the file before
    // the dialog opens it.
    std::ofstream(card) << "INPUT INK\nSingleCard\n1 50, 100\nSingleCard\n4 50, 100\n";
    const std::vector<SimPatch> patches = {Patch(60, 0.8f), Patch(45, 1.2f), Patch(50, 0.9f),
                                           Patch(20, 1.6f)};
    auto dlg = MeasureColor();
    // Queued before the click below, because the file prompt is answered while that click is still
    // running.
    m_prompts.QueueAnswer(card.string());
    std::vector<std::string> failures;
    // Owned here, so it cannot fire after the test when the dialog never came.
    QTimer driver;
    driver.setSingleShot(true);
    QObject::connect(&driver, &QTimer::timeout, [&] { MeasureEveryPatch(patches, failures); });
    driver.start(0);
    QTest::mouseClick(Child<QPushButton>(*dlg, "1441"), Qt::LeftButton);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(m_prompts.LastRequest().filter, "Card File(*.crd)|*.crd|All Files(*.*)|*.*||");
    EXPECT_EQ(m_prompts.LastRequest().initialPath, (m_dir.path() / "Ink.crd").string());

    // A reference into the dialog's model, so the checks after the edit further down read the
    // current state and not a copy.
    CInkCalibration& cal = dlg->Model().Calibration();
    EXPECT_DOUBLE_EQ(cal.m_paperDensity, 0.0);
    EXPECT_NEAR(cal.m_paperWhite[0], 100.0, 0.02);
    const ChannelRecord& cyan = cal.Record(0);
    ASSERT_EQ(cyan.pointCount, 2);
    // The card's 50 percent is stored as the fraction 0.5. The channel's densities 0.8 and 1.2
    // become points 0 and 1, and its maximum is the larger one, 1.2.
    EXPECT_DOUBLE_EQ(cyan.inkFraction[0], 0.5);
    EXPECT_DOUBLE_EQ(cyan.scale[0][0], 0.8);
    EXPECT_DOUBLE_EQ(cyan.scale[0][1], 1.2);
    EXPECT_NEAR(cyan.lab[1][0], 45.0, 0.02);
    EXPECT_DOUBLE_EQ(cyan.maximum[0], 1.2);
    EXPECT_EQ(cal.Record(3).pointCount, 2);
    EXPECT_DOUBLE_EQ(cal.Record(3).maximum[0], 1.6);
    // A channel the card did not hold keeps no points.
    EXPECT_EQ(cal.Record(1).pointCount, 0);

    // Edit Ink Parameter offers the stored points over the paper, and Return
    // with nothing changed stores them as they were.
    std::vector<std::string> offered;
    QTimer editor;
    editor.setSingleShot(true);
    QObject::connect(&editor, &QTimer::timeout, [&offered] {
        if (auto* edit = qobject_cast<CInkParamMeasureDlg*>(QApplication::activeModalWidget())) {
            for (const PatchRow& row : edit->Model().Rows()) {
                offered.push_back(row[kPatchInk] + "|" + row[kPatchDensity]);
            }
            QTest::mouseClick(edit->findChild<QPushButton*>("1"), Qt::LeftButton);
        }
    });
    editor.start(0);
    QTest::mouseClick(Child<QPushButton>(*dlg, "1443"), Qt::LeftButton);
    // The paper comes first, then two points for each of the two measured channels; the channels
    // without points add no rows. The padding is part of the expected text: patch densities fill
    // eight characters, the paper's seven.
    EXPECT_EQ(offered,
              (std::vector<std::string>{"Paper| 0.0000", "C  50.000|  0.8000", "C 100.000|  1.2000",
                                        "K  50.000|  0.9000", "K 100.000|  1.6000"}));
    // Still two points and not four: storing replaces the channel's points and does not append to
    // them.
    EXPECT_EQ(cal.Record(0).pointCount, 2);
    EXPECT_DOUBLE_EQ(cal.Record(0).scale[0][1], 1.2);

    const fs::path clr = m_dir.path() / "measured.clr";
    m_prompts.QueueAnswer(clr.string());
    QTest::mouseClick(Child<QPushButton>(*dlg, "1213"), Qt::LeftButton);
    ASSERT_TRUE(fs::exists(clr));
    const std::vector<std::string> cells = dlg->ListCells();

    // A new dialog has its own model, so the points checked below must have come from the file.
    auto loaded = MeasureColor();
    m_prompts.QueueAnswer(clr.string());
    QTest::mouseClick(Child<QPushButton>(*loaded, "1212"), Qt::LeftButton);
    EXPECT_EQ(loaded->ListCells(), cells);
    const ChannelRecord& back = loaded->Model().Calibration().Record(0);
    ASSERT_EQ(back.pointCount, 2);
    EXPECT_DOUBLE_EQ(back.scale[0][1], 1.2);
    EXPECT_NEAR(back.lab[0][0], 60.0, 0.02);
    // Covers the whole run, since the sink has recorded from SetUp on: measuring, editing, saving
    // and loading gave no message.
    EXPECT_TRUE(Texts().empty()) << Texts().front();
}

TEST_F(InkMeasureDialogs, AnotherPrintersColourFileLeavesTheListWithAMessage) {
    // The file is written while the printer has four channels and loaded after the profile says
    // three. The printer's name stays the same, so it is the channel count that makes the file
    // unfit.
    const fs::path clr = m_dir.path() / "other.clr";
    {
        auto dlg = MeasureColor();
        m_prompts.QueueAnswer(clr.string());
        QTest::mouseClick(Child<QPushButton>(*dlg, "1213"), Qt::LeftButton);
    }
    // Changed after the first dialog is gone and before the second is built, so that the second
    // one opens with three inks.
    m_profile->WriteProfileInt(CRecordingPrinter::kName, "Channels", 3);
    auto dlg = MeasureColor();
    const std::vector<std::string> cells = dlg->ListCells();
    m_prompts.QueueAnswer(clr.string());
    QTest::mouseClick(Child<QPushButton>(*dlg, "1212"), Qt::LeftButton);
    EXPECT_EQ(dlg->ListCells(), cells);
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_NE(Texts()[0].find("other.clr"), std::string::npos);

    // This path was not written by the test, so opening it fails and gives the general message
    // instead of one naming the file.
    m_prompts.QueueAnswer((m_dir.path() / "missing.clr").string());
    QTest::mouseClick(Child<QPushButton>(*dlg, "1212"), Qt::LeftButton);
    EXPECT_EQ(Texts().back(), "Open File Fail!");
}

// Unmarks one ink and prints the card without pressing OK: the card and the printer object must
// follow the list, while the profile stays untouched.
TEST_F(InkMeasureDialogs, PrintInkCardTakesTheInkTableAsTheListShowsIt) {
    auto dlg = MeasureColor();
    auto* list = Child<CEditListCtrl>(*dlg, "1473");
    ClickCell(list, 1, 2);
    const fs::path card = m_dir.path() / "printed.crd";
    m_prompts.QueueAnswer(card.string());
    // Waits in the sink before the click, so that a question asked while the card is being printed
    // is answered with No.
    m_sink.QueueAnswer(IDNO);
    QTest::mouseClick(Child<QPushButton>(*dlg, "1442"), Qt::LeftButton);
    std::ifstream in(card);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Channel 2 is no longer used, so the card holds channels 1, 3 and 4.
    EXPECT_NE(text.find("\n 1 "), std::string::npos) << text;
    EXPECT_EQ(text.find("\n 2 "), std::string::npos) << text;
    EXPECT_NE(text.find("\n 4 "), std::string::npos) << text;
    // The printer counts inks from zero, so ink 1 here is the channel written as 2 in the card.
    EXPECT_EQ(dlg->Model().Calibration().Printer()->InkUsed(1), 0);
    // Only OK keeps the table in the profile.
    EXPECT_EQ(m_profile->GetProfileInt(CRecordingPrinter::kName, "InkUsed1", -1), -1);
}

// Uses the dialog directly with a hand-made table of paper and two cyan patches. One good reading
// gives a baseline; a scan of the wrong length, a disconnect and a reconnect must all leave it
// unchanged.
TEST_F(InkMeasureDialogs, AShortScanChangesNothingAndReconnectingKeepsTheTable) {
    CardTables tables;
    tables.rows = {
        {"Paper", "", "", "", "", ""}, {"C 50", "", "", "", "", ""}, {"C 100", "", "", "", "", ""}};
    tables.inks = {{"C", 1.0, 0, 0}};
    CInkParamMeasureDlg dlg(tables, 0.0,
                            [] { return CreateColorMeter("", "", Context::Default()); });
    dlg.show();
    auto* connectButton = Child<QPushButton>(dlg, "1488");
    QTest::mouseClick(connectButton, Qt::LeftButton);
    ASSERT_NE(dlg.Model().Device(), nullptr);
    EXPECT_EQ(connectButton->text(), "Disconnect");
    auto* mode = Child<QComboBox>(dlg, "1695");
    EXPECT_TRUE(mode->isVisible());
    // A single patch in the first mode fills row 1, the first row after the paper.
    EyeOneSim::Get().QueuePress({Patch(60, 0.8f)});
    ASSERT_TRUE(
        QTest::qWaitFor([&dlg] { return !dlg.Model().Rows()[1][kPatchDensity].empty(); }, 60000));
    // A copy, not a reference, so later changes to the table would show up in the comparisons.
    const PatchTable measured = dlg.Model().Rows();

    mode->setCurrentIndex(1);
    // Setting the index in code does not emit activated, which Qt sends for a choice made by the
    // user, so the test emits it to make the dialog switch modes.
    emit mode->activated(1);
    // One press that delivers three patches at once, as a scan does. The message reports 3 patches
    // where 20 were expected, and none of the three reaches the table.
    EyeOneSim::Get().QueuePress({Patch(50, 1.0f), Patch(40, 1.1f), Patch(30, 1.2f)});
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_sink.Messages().empty(); }, 60000));
    EXPECT_NE(Texts()[0].find("3 patches where 20"), std::string::npos) << Texts()[0];
    EXPECT_EQ(dlg.Model().Rows(), measured);

    // The same button connects and disconnects. Disconnecting drops the device and hides the mode
    // box, but the measured rows stay.
    QTest::mouseClick(connectButton, Qt::LeftButton);
    EXPECT_EQ(dlg.Model().Device(), nullptr);
    EXPECT_FALSE(mode->isVisible());
    QTest::mouseClick(connectButton, Qt::LeftButton);
    ASSERT_NE(dlg.Model().Device(), nullptr);
    EXPECT_EQ(dlg.Model().Rows(), measured);
    dlg.reject();
    EXPECT_EQ(dlg.Model().Device(), nullptr);
}

// Ink Parameter Measure on the worked example: 50 % gives 0.80, 100 % 1.20.
TEST_F(InkMeasureDialogs, LimitFieldsSliderAndDeleteBlockActOnTheCurrentInk) {
    CardTables tables;
    tables.rows = {{"Paper", "", "0", "", "", ""},
                   {"C 50", "", "0.80", "60", "-20", "-30"},
                   {"C 100", "", "1.20", "50", "-30", "-45"},
                   {"M 100", "", "1.00", "50", "70", "0"}};
    tables.inks = {{"C", 1.5, 0, 0}, {"M", 0.6, 0, 0}};
    // No meter factory is passed, since this test works on numbers already in the table and does
    // not connect.
    CInkParamMeasureDlg dlg(tables, 0.0, {});
    dlg.show();
    auto* density = Child<QLineEdit>(dlg, "1697");
    auto* linearized = Child<QLineEdit>(dlg, "1698");
    auto* actual = Child<QLineEdit>(dlg, "1700");
    auto* slider = Child<QSlider>(dlg, "1699");
    // Opening shows the caller's limit as it is, even above the highest.
    EXPECT_EQ(linearized->text(), "125");
    EXPECT_FALSE(Child<QComboBox>(dlg, "1695")->isVisible());
    EXPECT_FALSE(Child<QPushButton>(dlg, "1486")->isEnabled());

    // 1.00 / 1.20 is 83.3, shown as 83. The actual percentage is interpolated between the patches:
    // 1.00 lies halfway between 0.80 at 50 and 1.20 at 100, which gives 75.
    Type(density, "1.00");
    EXPECT_EQ(linearized->text(), "83");
    EXPECT_EQ(actual->text(), "75.00");
    EXPECT_EQ(slider->value(), 83);
    // Below the first patch the interpolation starts from zero: 25 is half of 50, so the density
    // is half of 0.80.
    Type(actual, "25");
    EXPECT_EQ(density->text(), "0.40");
    // 50 percent of the highest density 1.20 is 0.60, and 0.60 / 0.80 of the 50 percent patch is
    // 37.5.
    Type(linearized, "50");
    EXPECT_EQ(density->text(), "0.60");
    EXPECT_EQ(actual->text(), "37.50");
    // Imitates a drag: the slider is held, moved and released, and letting go makes Qt emit
    // sliderReleased.
    slider->setSliderDown(true);
    slider->setValue(100);
    slider->setSliderDown(false);
    EXPECT_EQ(density->text(), "1.20");
    EXPECT_EQ(actual->text(), "100.00");

    // Switching inks keeps cyan's limit and shows magenta's.
    Type(density, "1.10");
    auto* inks = Child<QComboBox>(dlg, "1469");
    inks->setCurrentIndex(1);
    emit inks->activated(1);
    EXPECT_EQ(density->text(), "0.60");
    EXPECT_DOUBLE_EQ(dlg.Model().Inks()[0].limit, 1.10);
    inks->setCurrentIndex(0);
    emit inks->activated(0);
    EXPECT_EQ(density->text(), "1.10");

    // Delete block on the paper does nothing; on cyan's best patch the highest drops.
    auto* list = Child<CInkParamListCtrl>(dlg, "1473");
    // Asks for the context menu on a row and picks Delete block. The open menu may block the emit
    // below, so a timer started beforehand triggers the action from inside; triggering it in code
    // does not close the menu, hence the explicit close.
    const auto deleteRow = [&](int row) {
        list->selectRow(row);
        QTimer chooser;
        chooser.setSingleShot(true);
        QObject::connect(&chooser, &QTimer::timeout, [] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                menu->findChild<QAction*>("20182")->trigger();
                menu->close();
            }
        });
        chooser.start(0);
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        emit list->customContextMenuRequested(rect.center());
    };
    deleteRow(0);
    EXPECT_EQ(list->RowCount(), 4);
    // Row 2 is C 100. Without it, cyan's best remaining patch is C 50 with a density of 0.80.
    deleteRow(2);
    ASSERT_EQ(list->RowCount(), 3);
    EXPECT_DOUBLE_EQ(dlg.Model().Inks()[0].highest, 0.80);

    QTest::mouseClick(Child<QPushButton>(dlg, "1"), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const CardTables& out = dlg.Result();
    ASSERT_EQ(out.rows.size(), 3u);
    // Cyan's limit was 1.10, above the new highest of 0.80, so it is brought down to 0.80.
    // Magenta's 0.60 stays, as its patch was not touched.
    EXPECT_DOUBLE_EQ(out.inks[0].limit, 0.80);
    EXPECT_DOUBLE_EQ(out.inks[1].limit, 0.60);
}

// Registers the commands with a source that gives no layer, runs the percentage command through
// its handler, and checks that the two measuring commands disappear again on unregistering.
TEST(MeasureCommands, MeasureColorAndColorPercentageAreReachableUntilUnregistered) {
    CCommandRegistry registry;
    RegisterMeasureUi(registry, [] { return nullptr; });
    EXPECT_TRUE(registry.HasHandler(20041));
    EXPECT_TRUE(registry.HasHandler(20043));
    const CommandHandlers* percent = registry.Find(32932);
    ASSERT_NE(percent, nullptr);
    EXPECT_EQ(percent->level, CmdLevel::MainFrame);
    EXPECT_EQ(registry.Prompt(32932), "Show color percentage.");
    // Without an active layer the list opens empty; OK closes it.
    int seen = -1;
    QTimer closer;
    closer.setSingleShot(true);
    QObject::connect(&closer, &QTimer::timeout, [&seen] {
        if (auto* dlg = qobject_cast<CColorPercentDlg*>(QApplication::activeModalWidget())) {
            seen = dlg->List()->count();
            QTest::mouseClick(dlg->findChild<QPushButton*>("1"), Qt::LeftButton);
        }
    });
    closer.start(0);
    percent->handler();
    EXPECT_EQ(seen, 0);
    UnregisterMeasureUi(registry);
    EXPECT_FALSE(registry.HasHandler(20041));
    EXPECT_FALSE(registry.HasHandler(20043));
}

// Works on the list control alone. The column kinds given are 0 for text, 3 for a check and 4 for
// a single choice, and the second list of flags makes columns 0 and 2 read-only. The first four
// cells are the headings, followed by three rows of four.
TEST(EditListCtrl, MarksLabelsAndTheInPlaceEdit) {
    CEditListCtrl list;
    list.resize(400, 200);
    list.show();
    const std::vector<std::string> cells = {"No", "Name", "Used", "Pick", "1", "Y", "yes", "Yes",
                                            "2",  "N",    "no",   "YES",  "3", "C", "x",   "n"};
    // In the Pick column "Yes" and "YES" both count as true, so the first one, in row 0, gets the
    // mark and row 1 loses it. In the Used column "x" is not a true word and reads back as "n".
    list.SetTypedCells(3, 4, {1, 0, 3, 4}, {1, 0, 1, 0}, cells);
    // The first true row of a choice column is its mark; check texts become labels.
    EXPECT_EQ(list.Text(0, 3), "Y");
    EXPECT_EQ(list.Text(1, 3), "N");
    EXPECT_EQ(list.Text(1, 2), "N");
    EXPECT_EQ(list.Text(0, 2), "Y");
    // A read-only check column ignores the click.
    ClickCell(&list, 0, 2);
    EXPECT_EQ(list.Text(0, 2), "Y");

    // Sized to include the heading row; its four cells stay empty after reading.
    std::vector<std::string> back(cells.size());
    EXPECT_EQ(list.ReadCells(back), 4);
    // Text columns keep "Y" and "N" as they are; mark columns read "y"/"n".
    EXPECT_EQ(back, (std::vector<std::string>{"", "", "", "", "1", "Y", "y", "y", "2", "N", "n",
                                              "n", "3", "C", "n", "n"}));

    // No true row: the last row is marked.
    list.SetTypedCells(
        3, 4, {1, 0, 3, 4}, {1, 0, 1, 0},
        {"No", "Name", "Used", "Pick", "1", "a", "", "", "2", "b", "", "", "3", "c", "", ""});
    EXPECT_EQ(list.Text(2, 3), "Y");

    // Scrolling and a click elsewhere commit the edit; so does ClearList.
    ClickCell(&list, 0, 1);
    ASSERT_TRUE(list.Editing());
    QTest::keyClicks(list.Editor(), "renamed");
    // The click does two things: it commits the open edit in row 0 and also takes effect where it
    // lands, moving the choice from row 2 to row 1.
    ClickCell(&list, 1, 3);
    EXPECT_FALSE(list.Editing());
    EXPECT_EQ(list.Text(0, 1), "renamed");
    EXPECT_EQ(list.Text(1, 3), "Y");
    EXPECT_EQ(list.Text(2, 3), "N");
    ClickCell(&list, 1, 1);
    QTest::keyClicks(list.Editor(), "scrolled");
    // A scroll bar keeps its value inside its range, so these calls may move nothing if the
    // content fits. EndEdit below makes sure the text is committed either way, and it must also
    // cope with an edit that has already ended.
    list.horizontalScrollBar()->setValue(1);
    list.verticalScrollBar()->setValue(1);
    list.scrollToBottom();
    list.EndEdit();
    EXPECT_EQ(list.Text(1, 1), "scrolled");
    list.ClearList();
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.columnCount(), 0);
}

// Goes through pixel depths and range kinds and compares the complete list text. Lines appear just
// for 8-bit layers with kind 1 or 2; kind 0 and the other depths leave the list empty.
TEST(ColorPercentDlg, ListsTheColoursOfAnIndexedLayerOnly) {
    struct Case {
        int bits;
        int kind;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {8, 1, {"Color   3  :    75.00", "Color  10  :    25.00"}},
        {8, 2, {"Color  -1  :   100.00"}},
        {8, 0, {}},
        {24, 1, {}},
        {1, 1, {}},
    };
    for (const Case& c : cases) {
        // Folds both values into one number that differs for each case here, such as 81 for 8 bits
        // with kind 1 and 241 for 24 bits.
        SCOPED_TRACE(c.bits * 10 + c.kind);
        CTiledImage image;
        image.CreateFilled(40, 10, c.bits, 3);
        if (c.bits == 8) {
            // The image has 40 x 10 = 400 pixels of colour 3, and this paints 100 of them with
            // colour 10, hence 75 and 25 percent. With kind 2 the same pixels give one line, -1
            // with 100 percent.
            image.FillRect(0, 0, 10, 10, 10);
        }
        image.m_colorRanges.m_nRangeKind = c.kind;
        CColorPercentDlg dlg(&image);
        std::vector<std::string> lines;
        for (int i = 0; i < dlg.List()->count(); ++i) {
            lines.push_back(dlg.List()->item(i)->text().toStdString());
        }
        EXPECT_EQ(lines, c.lines);
    }
    // With no image at all the dialog still opens, with an empty list.
    CColorPercentDlg none(nullptr);
    EXPECT_EQ(none.List()->count(), 0);
}

}  // namespace
}  // namespace orv
