// The colour-card dialogs and commands driven through their real widgets on
// the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "colorcard/ColorCardCommands.h"
#include "colorcard/ui/ColorBlockParamDlg.h"
#include "colorcard/ui/ColorCardUi.h"
#include "colorcard/ui/ColorCombineDlg.h"
#include "colorcard/ui/PrintColorSampleDlg.h"
#include "colorcard/ui/SampleMeasureDlg.h"
#include "core/RasterOpsTestSupport.h"
#include "imageio/ImageFile.h"
#include "layout/LayoutModel.h"
#include "platform/Context.h"
#include "platform/Errors.h"
#include "platform/Profile.h"
#include "support/LayoutFakes.h"
#include "support/QtTestApp.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "support/WhenModal.h"
#include "widgets/CommandRegistry.h"
#include "widgets/DialogCommands.h"
#include "widgets/PreviewWnd.h"

namespace fs = std::filesystem;

namespace {

// The CMYK profile that Ghostscript installs. The sample measuring tests name it in their
// settings, so they depend on it being on the machine.
const std::string kProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Finds a widget by type and object name. It uses EXPECT because the ASSERT macros cannot be used
// in a function that returns a value, and the name in the message tells which widget was missing.
template <class T>
T* Child(QWidget* parent, const char* name) {
    T* w = parent->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Enters a value as a user would: the selection makes the typed text replace the old one, and Tab
// takes the focus away so that the box commits and rounds the value.
void Type(QAbstractSpinBox* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Tab);
}

// An instrument that reports what the test hands it.
class ScriptedMeter : public orv::CMeasureDevice {
public:
    ScriptedMeter() : CMeasureDevice(orv::Context::Default()) {}
    // Called here and not left to the base class, because by the time the base destructor runs,
    // the overrides of this class are gone.
    ~ScriptedMeter() override { ClosePort(); }
    bool Calibrate() override { return true; }
    void CalibrateZero() override {}
    bool Connect(const std::string&, const std::string&) override { return true; }
    void MeasurePaperWhite() override {}
    // Plays the part of a finished reading. The caller must not pass more samples than m_samples
    // has room for.
    void Deliver(std::vector<orv::MeasuredSample> samples) {
        {
            // The count and the samples are written under one lock, so that a reader holding the
            // same mutex cannot see the new count with old values.
            std::lock_guard lock(m_bufferMutex);
            m_nSamples = static_cast<int>(samples.size());
            for (std::size_t i = 0; i < samples.size(); ++i) {
                m_samples[i] = samples[i];
            }
            // Marks the samples as an ordinary reading and not as one of the paper.
            m_bPaperResult = false;
        }
        // Announced after the inner block has released the lock, so that a listener can take the
        // mutex to fetch the samples without a deadlock.
        AnnounceResult();
    }
    int Mode() const { return m_bAbsolute.load(); }

protected:
    // There is no instrument to poll, so the readings come from Deliver alone.
    void Run(std::stop_token) override {}
};

}  // namespace

TEST(ColorBlockParamDialog, MiddlePresetThenOkStoresItsSizes) {
    CProfile profile;
    CColorBlockParamDlg dlg(profile);
    dlg.show();
    // A value other than the preset's is typed first, so that the 18 checked below must come from
    // the preset button.
    Type(Child<QSpinBox>(&dlg, "edit1517"), "40");
    QTest::mouseClick(Child<QPushButton>(&dlg, "button1515"), Qt::LeftButton);
    EXPECT_EQ(Child<QSpinBox>(&dlg, "edit1517")->value(), 18);
    QTest::mouseClick(Child<QRadioButton>(&dlg, "radio1520"), Qt::LeftButton);
    // Accepting is what writes to the profile. The reads below pass 0 as default, which none of
    // the expected values equals, so a key that was not written fails the test.
    dlg.accept();
    EXPECT_EQ(profile.GetProfileInt("ColorBlockPara", "BlockWidth", 0), 18);
    EXPECT_EQ(profile.GetProfileInt("ColorBlockPara", "BlockHeight", 0), 18);
    EXPECT_EQ(profile.GetProfileInt("ColorBlockPara", "HorSpaceSize", 0), 1);
    EXPECT_EQ(profile.GetProfileInt("ColorBlockPara", "VerSpaceSize", 0), 1);
    EXPECT_EQ(profile.GetProfileInt("ColorBlockPara", "ColorOrInkValue", 0), 1);
}

TEST(PrintColorSampleDialog, TheTickEnablesTheSettingsAndTheSizeIsChecked) {
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink scoped(&sink);
    CProfile profile;
    CPrintColorSampleDlg dlg(profile, nullptr);
    dlg.show();
    auto* width = Child<QDoubleSpinBox>(&dlg, "edit1061");
    EXPECT_FALSE(width->isEnabled());
    QTest::mouseClick(Child<QCheckBox>(&dlg, "check1124"), Qt::LeftButton);
    EXPECT_TRUE(width->isEnabled());
    // A width of 0 has to be refused on accept: the dialog stays open and one message tells why.
    Type(width, "0");
    dlg.accept();
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(sink.Messages().size(), 1u);
    Type(width, "2.5");
    QTest::mouseClick(Child<QRadioButton>(&dlg, "radio1028"), Qt::LeftButton);
    dlg.accept();
    EXPECT_FALSE(dlg.isVisible());
    // The width is stored as text with six decimals, so 2.5 becomes 2.500000.
    EXPECT_EQ(profile.GetProfileString("Color Sample", "Width", ""), "2.500000");
    EXPECT_EQ(profile.GetProfileInt("Color Sample", "Position", 0), 3);
}

TEST(ColorCombineDialog, EditsRowsCmykbAndOk) {
    orv::test::TempDir dir;
    // An indexed block image with three colours.
    CTiledImage image;
    image.CreateFilled(60, 40, 8, 0);
    // Every entry is made white first and then three get a colour of their own. The list must
    // later show three rows, one for each index the picture uses, and not one for each of the 256
    // entries.
    for (int i = 0; i < 256; ++i) {
        image.m_pPalette[i] = RGBQUAD{255, 255, 255, 0};
    }
    // RGBQUAD starts with blue, so these three entries are red, blue and green.
    image.m_pPalette[0] = RGBQUAD{0, 0, 255, 0};
    image.m_pPalette[1] = RGBQUAD{255, 0, 0, 0};
    image.m_pPalette[2] = RGBQUAD{0, 200, 0, 0};
    // Index 0 already fills the picture, and the two rectangles leave it the left 20 of the 60
    // columns.
    image.FillRect(20, 0, 20, 40, 1);
    image.FillRect(40, 0, 20, 40, 2);
    CImageFile writer;
    writer.m_bShowProgress = 0;
    ASSERT_NE(writer.SaveImage(dir / "art.pcx", image, 0), 0);
    PrintBlock block;
    // The dialog gets the picture through the block's file name, so the file must have been
    // written before the dialog is built.
    block.m_pszFile = std::make_shared<const std::string>((dir / "art.pcx").string());
    CProfile profile;
    CColorCombineDlg dlg(profile, block, image.m_pPalette, {});
    dlg.show();
    // The row's rectangle is needed for the click below, and it is dependable once the window is
    // laid out and shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.List()->rowCount(), 3);
    ASSERT_NE(dlg.findChild<CPictureWnd*>("static1632")->Image(), nullptr);
    Type(Child<QDoubleSpinBox>(&dlg, "edit1627"), "12.34");
    // The box keeps one decimal, so 12.34 is rounded to 12.3.
    EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(&dlg, "edit1627")->value(), 12.3);
    // A click on row 2 keeps row 0's values and shows row 2's.
    const QRect row2 = dlg.List()->visualRect(dlg.List()->model()->index(2, 0));
    // The click goes to the viewport, because that is the widget of an item view that receives
    // mouse events and whose coordinates visualRect uses.
    QTest::mouseClick(dlg.List()->viewport(), Qt::LeftButton, {}, row2.center());
    EXPECT_EQ(dlg.m_model.m_nCurrent, 2);
    // Percentages are stored on a scale of 0 to 255: 12.3 percent of 255 is 31.4, kept as 31.
    EXPECT_EQ(dlg.m_model.m_items[0].m_nInks[0], 31);
    EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(&dlg, "edit1627")->value(), 0.0);
    // The fifth ink's box stays locked until the radio button chooses the ink set that has it.
    EXPECT_FALSE(Child<QDoubleSpinBox>(&dlg, "edit1106")->isEnabled());
    QTest::mouseClick(Child<QRadioButton>(&dlg, "radio1119"), Qt::LeftButton);
    EXPECT_TRUE(Child<QDoubleSpinBox>(&dlg, "edit1106")->isEnabled());
    Type(Child<QDoubleSpinBox>(&dlg, "edit1106"), "40");
    QTest::mouseClick(Child<QPushButton>(&dlg, "button1001"), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // 40 percent of 255 is 102, stored as the fifth ink of row 2, the row that was current when
    // the dialog closed.
    EXPECT_EQ(dlg.m_model.m_items[2].m_nInks[4], 102);
    EXPECT_EQ(dlg.m_model.m_nInkSet, 1);
    // The section that the print colour sample dialog writes must not appear when this dialog is
    // accepted.
    EXPECT_FALSE(profile.HasSection("Color Sample"));
}

TEST(SampleMeasureDialog, AReadingAddsARowAndReturnSaves) {
    orv::test::TempDir dir;
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink scoped(&sink);
    CProfile settings;
    // Set before the model is built, so that the profile name is there whenever the model looks
    // for it.
    settings.WriteProfileString("ICCProfile", "OutputCMYKProfileName", kProfile);
    CSampleMeasureModel model(settings, dir.path());
    CSampleMeasureDlg dlg(model);
    ScriptedMeter* meter = nullptr;
    // The dialog takes ownership of the meter, and the test keeps a plain pointer to it for
    // delivering readings. That pointer is good only as long as the dialog keeps the device.
    dlg.m_meterFactory = [&] {
        auto m = std::make_unique<ScriptedMeter>();
        meter = m.get();
        return m;
    };
    // Stands in for the file dialog, so that saving does not stop at a modal window.
    dlg.m_chooseFile = [&](bool) { return (dir / "spots.sam").string(); };
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_FALSE(Child<QLabel>(&dlg, "static1724")->text().isEmpty());
    QTest::mouseClick(Child<QPushButton>(&dlg, "button1488"), Qt::LeftButton);
    ASSERT_NE(meter, nullptr);
    // The same button connects and disconnects, and its text shows which comes next.
    EXPECT_EQ(Child<QPushButton>(&dlg, "button1488")->text(), "Disconnect");
    // The name is typed before the reading arrives, because the new row takes the name that is in
    // the box at that moment.
    QTest::keyClicks(Child<QLineEdit>(&dlg, "edit1732"), "Red");
    meter->Deliver({orv::MeasuredSample{45, 60, 35}});
    // The row need not be there when Deliver returns, so the check keeps the event loop running
    // until it appears, for a minute at most.
    QTRY_COMPARE_WITH_TIMEOUT(dlg.List()->RowCount(), 1, 60000);
    EXPECT_EQ(dlg.List()->CellText(0, 0), "Red");
    // The first value of the sample, with one decimal and padded on the left to seven characters.
    EXPECT_EQ(dlg.List()->CellText(0, 2), "   45.0");
    // Typed and added by hand.
    Type(Child<QDoubleSpinBox>(&dlg, "edit1727"), "80");
    QTest::mouseClick(Child<QPushButton>(&dlg, "button1726"), Qt::LeftButton);
    EXPECT_EQ(dlg.List()->RowCount(), 2);
    QTest::mouseClick(Child<QPushButton>(&dlg, "button1"), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    ASSERT_TRUE(fs::exists(dir / "spots.sam"));
    // Reading the file back gives both samples, the measured one and the one added by hand.
    EXPECT_EQ(ReadSampleFile(dir / "spots.sam").samples.size(), 2u);
    // The test did not touch this setting. With -1 as default, the 3 shows that the dialog wrote
    // it.
    EXPECT_EQ(settings.GetProfileInt("SpotColor", "iDeltaEStyle", -1), 3);
}

// Save's own file dialog gives the name the samples are written under: a
// name typed without its extension is asked about as the ".sam" file that
// would be replaced, and only Yes replaces it.
TEST(SampleMeasureDialog, SaveAsksBeforeReplacingTheFileItWrites) {
    orv::test::TempDir dir;
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink scoped(&sink);
    CProfile settings;
    settings.WriteProfileString("ICCProfile", "OutputCMYKProfileName", kProfile);
    CSampleMeasureModel model(settings, dir.path());
    CSampleMeasureDlg dlg(model);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // One sample is added by hand, so that the saved file can be told from the old contents by its
    // sample count.
    QTest::mouseClick(Child<QPushButton>(&dlg, "button1726"), Qt::LeftButton);
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the dialog looks for the file.
    std::ofstream(dir / "foo.sam") << "kept";
    // No comes first because it leaves the old file in place, so the second round finds it again
    // and has something to ask about.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        QStringList questions;
        bool stayedOpen = false;
        // Set up before the click, because the click does not return until the file dialog has
        // closed.
        orv::test::WhenModal<QFileDialog>([&](QFileDialog& files) {
            files.setDirectory(QString::fromStdString(dir.path().string()));
            auto* name = files.findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setText("foo");
            // The question is answered while the dialog's accept waits for it.
            auto* answering = new QTimer(&files);
            // Looks again on every tick, since the question opens only after accept has been
            // called. The timer belongs to the file dialog and ends with it, so the captured
            // `questions` outlives it.
            QObject::connect(answering, &QTimer::timeout, [&questions, answer] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    questions << box->text();
                    box->button(answer)->click();
                }
            });
            answering->start(10);
            // The override in QFileDialog is protected. The call through the base class is allowed
            // and, being virtual, still runs that override with its question.
            static_cast<QDialog&>(files).accept();
            stayedOpen = files.isVisible();
            // After No the file dialog is still open and must be closed here, or the click on the
            // save button would not return.
            if (stayedOpen) {
                files.reject();
            }
        });
        QTest::mouseClick(Child<QPushButton>(&dlg, "button1213"), Qt::LeftButton);
        ASSERT_EQ(questions.size(), 1) << answer;
        EXPECT_TRUE(questions[0].contains("foo.sam")) << questions[0].toStdString();
        EXPECT_EQ(stayedOpen, answer == QMessageBox::No);
    }
    // One readable sample shows that Yes replaced the old text.
    EXPECT_EQ(ReadSampleFile(dir / "foo.sam").samples.size(), 1u);
    // The typed name without its extension must not appear as a file of its own.
    EXPECT_FALSE(fs::exists(dir / "foo"));
}

TEST(ColorCardCommands, ImportPlacesTwoCardsInTheLayoutAndGroupsTheirPages) {
    orv::test::TempDir dir;
    const std::string head = "DAZEZEDE COLOR BLOCK INFOMATION FILE\n[OPTION]\n[/OPTION]\n";
    // 15 * 17 is 255 patches, one too many for a single file, so this card gives two pages.
    std::string big = head + "[PAGE] 1\nSTRPAGETITLE Big\nNROW 15\nNCOL 17\n";
    for (int r = 1; r <= 15; ++r) {
        for (int c = 1; c <= 17; ++c) {
            big += "VALUE " + std::to_string(r) + " " + std::to_string(c) + " 10 20 30 0 X\n";
        }
    }
    big += "[/PAGE]\n";
    std::ofstream(dir / "one.cci") << big;
    std::ofstream(dir / "two.cci") << head +
                                          "[PAGE] 1\nSTRPAGETITLE Small\nNROW 1\nNCOL 2\n"
                                          "VALUE 1 1 0 0 0 100 K\nVALUE 1 2 100 0 0 0 C\n[/PAGE]\n";
    orv::test::RecordingLayoutHost host;
    CProfile profile;
    CLayoutModel layout(&host, nullptr, &profile);
    CCommandRegistry registry;
    // The import asks for the layout, the change notice and the files through owned commands. The
    // test supplies all three in place of a main window and a file dialog.
    registry.SetOwnedCommand<ActiveLayoutCommand>(ID_OWNED_ACTIVE_LAYOUT,
                                                  [&](QWidget*) { return &layout; });
    int changed = 0;
    registry.SetOwnedCommand<LayoutChangedCommand>(ID_OWNED_LAYOUT_CHANGED,
                                                   [&](QWidget*) { ++changed; });
    registry.SetOwnedCommand<ChooseCardFilesCommand>(ID_OWNED_CHOOSE_CARD_FILES, [&](QWidget*) {
        return std::vector<std::string>{(dir / "one.cci").string(), (dir / "two.cci").string()};
    });
    // Each page is scrolled into view, centred, right after it is placed.
    std::vector<std::string> scrolledTo;
    host.onScrollToBlock = [&](double x, double y) {
        EXPECT_LT(x, 0);
        EXPECT_LT(y, 0);
        // At the time of the scroll the page just placed is the selected block, so its file name
        // gives the order in which the pages arrive.
        scrolledTo.push_back(layout.m_pSel != nullptr && layout.m_pSel->m_pszFile
                                 ? fs::path(*layout.m_pSel->m_pszFile).filename().string()
                                 : "");
    };
    RegisterColorCardUi(registry, {});
    ASSERT_TRUE(registry.Dispatch(20159, CmdLevel::MainFrame, nullptr));
    // The change is announced once for the whole import, not once for each of the three pages.
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(layout.m_pBlocks.size(), 3u);
    EXPECT_EQ(scrolledTo, (std::vector<std::string>{"BIG_1_2.xjs", "BIG_2_2.xjs", "SMALL.xjs"}));
    EXPECT_TRUE(fs::exists(dir / "one" / "BIG_1_2.xjs"));
    EXPECT_TRUE(fs::exists(dir / "two" / "SMALL.xjs"));
    // The two bands of one card are one group.
    int grouped = 0;
    for (const auto& b : layout.m_pBlocks) {
        // A group number of 0 means ungrouped, so the single page of the small card does not
        // count.
        grouped += b->m_nGroup != 0 ? 1 : 0;
    }
    EXPECT_EQ(grouped, 2);
}

TEST(ColorCardCommands, AFailureEndsTheImportAndNamesTheCardUnlessTheUserBrokeOff) {
    orv::test::TempDir dir;
    const std::string card =
        "DAZEZEDE COLOR BLOCK INFOMATION FILE\n[OPTION]\n[/OPTION]\n[PAGE] 1\n"
        "STRPAGETITLE Small\nNROW 1\nNCOL 2\nVALUE 1 1 0 0 0 100 K\nVALUE 1 2 100 0 0 0 C\n"
        "[/PAGE]\n";
    for (const char* name : {"one.cci", "two.cci", "three.cci"}) {
        std::ofstream(dir / name) << card;
    }
    const std::string second = (dir / "two.cci").string();
    // Built once and used for both the throw and the expected text, so that the test does not
    // depend on the system's wording for a full disk.
    const CFileException full = CFileException::FromErrno(ENOSPC, "/media/full/page.xjs");
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"a full disk", [&] { throw full; }, {full.Text() + "\nFile: " + second}},
        {"the user's break", [] { throw ErrorId(kErrUserBreak); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orv::RecordingMessageSink sink;
        orv::ScopedMessageSink scoped(&sink);
        orv::test::RecordingLayoutHost host;
        CProfile profile;
        CLayoutModel layout(&host, nullptr, &profile);
        int placed = 0;
        // Scrolling happens once for each placed page, which makes it a convenient point to fail
        // in the middle of the import. Each card has one page, so the second call belongs to
        // two.cci.
        host.onScrollToBlock = [&](double, double) {
            if (++placed == 2) {
                c.fail();
            }
        };
        const std::vector<std::string> pages = ImportColorCards(
            {(dir / "one.cci").string(), second, (dir / "three.cci").string()}, &layout);
        // The first card stays placed; nothing after the failure is imported.
        EXPECT_EQ(pages.size(), 1u);
        // Still 2, so the third card was not started.
        EXPECT_EQ(placed, 2);
        std::vector<std::string> texts;
        for (const auto& m : sink.Messages()) {
            texts.push_back(m.text);
        }
        // A real failure is shown with its own text and the name of the card, while a break by the
        // user ends the import without a message.
        EXPECT_EQ(texts, c.messages);
    }
}

TEST(ColorCardCommands, TheTestCardNeedsAViewModeAndA24BitLayer) {
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink scoped(&sink);
    CCommandRegistry registry;
    RegisterColorCardUi(registry, {});
    orv::test::FakeDocument doc;
    CTiledImage& layer = doc.AddLayer(600, 800, 24);
    layer.m_nDpi = 100;
    doc.active = 0;
    orv::test::FakeView view(&doc);
    // The active view is global state. It is saved here and put back at the end, so that no later
    // test finds a pointer to this test's view.
    CAppState saved = g_appState;
    g_appState.g_pActiveView = &view;
    // In mode 0 the command must do nothing, which shows in the view not being invalidated.
    view.viewMode = 0;
    registry.Dispatch(20023, CmdLevel::View, nullptr);
    EXPECT_EQ(view.invalidated, 0);
    view.viewMode = 1;
    registry.Dispatch(20023, CmdLevel::View, nullptr);
    EXPECT_EQ(view.invalidated, 1);
    // Starts with a colour other than white, so that the check cannot pass unless GetPixel has
    // filled it in.
    COLORREF c = 1;
    layer.GetPixel(0, 0, c);
    EXPECT_EQ(c, 0x00FFFFFFu);
    g_appState = saved;
}
