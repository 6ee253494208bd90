// Print from the layout window: a scripted Print Job dialog choosing a RIP
// file alone gets the RIP file orvane-print writes for the saved job, and Esc
// answered Yes leaves an earlier file of that name as it was. Marks asked for
// on the blocks of an opened job, with their text set through the layout's
// own Print Marks Set, print.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "halftone/InkCalibration.h"
#include "halftone/InkDefine.h"
#include "imageio/postscript/PsImport.h"
#include "layout/LayoutCommandState.h"
#include "layout/LayoutMarks.h"
#include "layout/LayoutRepeat.h"
#include "layout/LayoutViewMath.h"
#include "layout/ui/LayoutDialogs.h"
#include "layout/ui/LayoutWindowFixture.h"
#include "layout/ui/PrintMarkDlg.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/Progress.h"
#include "platform/Strings.h"
#include "printengine/PrintJobOptions.h"
#include "printengine/RipFile.h"
#include "proddb/ProduceDB.h"
#include "support/CancelAtStepProgress.h"
#include "support/Capture.h"
#include "support/FrameFixture.h"
#include "support/ReferencePrinterInks.h"
#include "system/RipReading.h"
#include "widgets/QtMessageSink.h"

namespace {

namespace fs = std::filesystem;

// The Print Job dialog answering RIP file only.
class RipOnlyPrompt : public orv::IPrintJobPrompt {
public:
    explicit RipOnlyPrompt(std::string path) : m_path(std::move(path)) {}
    bool AskPrintJob(const orv::PrintJobInfo& info, orv::PrintJobChoice& choice) override {
        ++asked;
        lastInfo = info;
        choice = orv::PrintJobChoice{};
        choice.toPrinter = false;
        choice.toRipFile = true;
        choice.ripPath = m_path;
        return true;
    }
    int asked = 0;
    orv::PrintJobInfo lastInfo;

private:
    std::string m_path;
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LayoutPrintTest : public orv::test::LayoutWindowTest {
protected:
    void SetUp() override {
        InstallLayoutDialogs(m_registry, [this]() -> QWidget* { return m_frame.get(); });
        LayoutWindowTest::SetUp();
        ASSERT_EQ(m_inks->Load(fs::path(ORV_PROGRAM_DIR) / "InkDefine.dat"), 1);
        SetProcessInkDefine(m_inks);
        std::ofstream(m_dir / "reference.clr", std::ios::binary)
            << orv::test::ReferencePrinterColourData();
        m_profile->WriteProfileString("DigitalPrinter", "PrinterName", "RARAvododa");
        m_profile->WriteProfileString("RARAvododa", "ColorFileDir",
                                      (m_dir / "reference.clr").string());
        // The printer plug-in's own settings, with its output kept here.
        std::ofstream plugin(m_dir / "plugin.ini");
        plugin << ReadAll(fs::path(ORV_PROGRAM_DIR) / "plugins" / "VEDEzozerAvu.ini")
               << "\nOutputFolder=" << (m_dir / "printer-output").string() << "\n";
        plugin.close();
        setenv("VEDEZOZERAVU_CONFIG", (m_dir / "plugin.ini").c_str(), 1);
    }
    void TearDown() override {
        orv::Context::Default().SetPrintJobPrompt(nullptr);
        unsetenv("VEDEZOZERAVU_CONFIG");
        SetProcessInkDefine(nullptr);
        LayoutWindowTest::TearDown();
    }

    // A job of two pictures in a new layout window, saved.
    CPrintInterfaceView* SavedJob(const std::string& job) {
        CPrintInterfaceView* view = NewJob();
        if (view == nullptr) {
            return nullptr;
        }
        view->Model().Files().AddImageFile(
            Picture("sky.tif", "-size 180x120 gradient:skyblue-navy", 100), true);
        view->Model().Files().AddImageFile(
            Picture("sun.bmp", "-size 90x90 radial-gradient:yellow-red", 100), true);
        EXPECT_TRUE(view->Model().Files().WriteJobFile(job));
        return view;
    }

    // What orvane-print writes for the job, in a program folder of its own
    // with the same settings.
    fs::path ToolRip(const fs::path& job) {
        for (const char* name : {"InkDefine.dat", "EDPar.txt", "profile", "plugins"}) {
            fs::copy(fs::path(ORV_PROGRAM_DIR) / name, m_toolHome / name,
                     fs::copy_options::recursive | fs::copy_options::skip_existing);
        }
        std::ofstream(m_toolHome / "Orvane.ini", std::ios::binary)
            << "[DigitalPrinter]\r\nPrinterName=RARAvododa\r\n[RARAvododa]\r\nColorFileDir="
            << (m_dir / "reference.clr").string() << "\r\n";
        const fs::path rip = m_dir / "tool.rip";
        const std::string command = "ORVANE_HOME='" + m_toolHome.path().string() + "' '" +
                                    ORV_PRINT_TOOL + "' '" + job.string() + "' --rip '" +
                                    rip.string() + "'";
        EXPECT_EQ(orv::test::Shell(command), 0);
        return rip;
    }

    // File > Print of the active layout, the Print Job dialog answering RIP
    // file only: true when it printed, asking once and showing no message.
    bool PrintIntoRipFile(const fs::path& rip) {
        RipOnlyPrompt prompt(rip.string());
        orv::Context::Default().SetPrintJobPrompt(&prompt);
        m_sink.Clear();
        const bool printed = m_frame->ExecuteCommand(LayoutCommandState::ID_PRINT);
        orv::Context::Default().SetPrintJobPrompt(nullptr);
        EXPECT_EQ(prompt.asked, 1);
        for (const auto& m : m_sink.Messages()) {
            ADD_FAILURE() << m.text;
        }
        return printed && m_sink.Messages().empty();
    }

    // The view's Print into a RIP file, Esc pressed at the gauge's first step
    // and the question whether to stop answered Yes.
    void PrintEscapingWithYes(CPrintInterfaceView& view, const fs::path& rip) {
        RipOnlyPrompt prompt(rip.string());
        orv::Context::Default().SetPrintJobPrompt(&prompt);
        orv::CancelAtStepProgress escape(1);
        ScopedProgressFactory installProgress(&escape);
        m_sink.Clear();
        m_sink.QueueAnswer(IDYES);
        view.OnPrint();
        orv::Context::Default().SetPrintJobPrompt(nullptr);
    }

    std::shared_ptr<CInkDefine> m_inks = std::make_shared<CInkDefine>();
    orv::test::TempDir m_toolHome;
};

void ExpectSameRip(const fs::path& a, const fs::path& b) {
    CRipFile fa;
    CRipFile fb;
    ASSERT_EQ(fa.Open(a), 1);
    ASSERT_EQ(fb.Open(b), 1);
    const RipFileHeader& ha = *fa.GetHeader();
    const RipFileHeader& hb = *fb.GetHeader();
    // Everything but the date the file was written.
    EXPECT_EQ(ha.m_strVersion, hb.m_strVersion);
    EXPECT_EQ(ha.m_strPrinterName, hb.m_strPrinterName);
    EXPECT_EQ(ha.m_strResolution, hb.m_strResolution);
    EXPECT_EQ(ha.m_nFlag, hb.m_nFlag);
    EXPECT_EQ(ha.m_dHorRes, hb.m_dHorRes);
    EXPECT_EQ(ha.m_dVerRes, hb.m_dVerRes);
    EXPECT_EQ(ha.m_dWidth, hb.m_dWidth);
    EXPECT_EQ(ha.m_dHeight, hb.m_dHeight);
    EXPECT_EQ(ha.m_dLeft, hb.m_dLeft);
    EXPECT_EQ(ha.m_dTop, hb.m_dTop);
    EXPECT_EQ(ha.m_nWidthDots, hb.m_nWidthDots);
    ASSERT_EQ(ha.m_nRows, hb.m_nRows);
    EXPECT_EQ(ha.m_nLeftDots, hb.m_nLeftDots);
    EXPECT_EQ(ha.m_nTopRows, hb.m_nTopRows);
    EXPECT_EQ(ha.m_nBitsPerDot, hb.m_nBitsPerDot);
    ASSERT_EQ(ha.m_nChannels, hb.m_nChannels);
    EXPECT_EQ(ha.m_strInkName, hb.m_strInkName);
    EXPECT_EQ(ha.m_nPreviewWidth, hb.m_nPreviewWidth);
    EXPECT_EQ(ha.m_nPreviewHeight, hb.m_nPreviewHeight);
    EXPECT_EQ(ha.m_pPreview, hb.m_pPreview);
    ASSERT_GT(ha.m_nRows, 0);
    const auto bytes = static_cast<std::size_t>(ha.RowBytes());
    long long dots = 0;
    for (int row = 0; row < ha.m_nRows; ++row) {
        for (int c = 0; c < ha.m_nChannels; ++c) {
            const std::uint8_t* ra = fa.ReadChunk(row, c);
            ASSERT_NE(ra, nullptr);
            const std::string copy(reinterpret_cast<const char*>(ra), bytes);
            const std::uint8_t* rb = fb.ReadChunk(row, c);
            ASSERT_NE(rb, nullptr);
            ASSERT_EQ(copy, std::string(reinterpret_cast<const char*>(rb), bytes))
                << "row " << row << " channel " << c;
            for (char byte : copy) {
                dots += byte != 0;
            }
        }
    }
    EXPECT_GT(dots, 0);
}

TEST_F(LayoutPrintTest, RipOnlyFromTheWindowIsWhatOrvanePrintWritesForTheSavedJob) {
    const fs::path job = m_dir / "job.pjf";
    CPrintInterfaceView* view = SavedJob(job.string());
    ASSERT_NE(view, nullptr);
    const fs::path fromWindow = m_dir / "window.rip";
    ASSERT_TRUE(PrintIntoRipFile(fromWindow));
    ASSERT_TRUE(fs::exists(fromWindow));
    EXPECT_FALSE(fs::exists(m_dir / "printer-output" / "task001-ch0.tif"));
    // The gauge gone, the status bar says where the job went.
    EXPECT_EQ(m_frame->statusBar()->currentMessage().toStdString(),
              "RIP file: " + fromWindow.string());

    ExpectSameRip(fromWindow, ToolRip(job));
}

// A drawing and both pages of a PDF imported into the window print from it
// what orvane-print prints for the saved job: the window's print renders the
// pages again on its own, asking nothing.
TEST_F(LayoutPrintTest, DocumentPagesPrintFromTheWindowAsOrvanePrintPrintsThem) {
    struct EveryPage : orv::ps::IPsImportPrompt {
        bool askScale(orv::ps::ScaleDialogData&) override { return false; }
        bool askPages(orv::ps::PagesDialogData& d) override {
            ++asked;
            d.choice = 0;
            return true;
        }
        bool askLargeImage(std::uint64_t) override { return false; }
        int asked = 0;
    } everyPage;
    orv::ps::SetPsImportPrompt(&everyPage);
    const fs::path drawing = m_dir / "drawing.eps";
    std::ofstream(drawing) << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n"
                              "1 0 0 setrgbcolor 4 4 30 12 rectfill\n"
                              "0 0 1 setrgbcolor newpath 60 24 9 0 360 arc fill\n";
    const fs::path source = m_dir / "pages.ps";
    std::ofstream(source) << "%!\n<< /PageSize [108 72] >> setpagedevice\n"
                             "0 0.7 0.9 setrgbcolor 6 6 50 30 rectfill showpage\n"
                             "1 0.85 0 setrgbcolor 10 30 90 36 rectfill showpage\n";
    const fs::path pages = m_dir / "pages.pdf";
    ASSERT_EQ(orv::test::Shell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o '" +
                               pages.string() + "' '" + source.string() + "'"),
              0);
    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    view->Model().Files().AddImageFile(drawing.string(), true);
    view->Model().Files().AddImageFile(pages.string(), true);
    orv::ps::SetPsImportPrompt(nullptr);
    EXPECT_EQ(everyPage.asked, 1);
    ASSERT_EQ(view->Model().m_pBlocks.size(), 3u);
    const fs::path job = m_dir / "job.pjf";
    ASSERT_TRUE(view->Model().Files().WriteJobFile(job.string()));

    const fs::path fromWindow = m_dir / "window.rip";
    ASSERT_TRUE(PrintIntoRipFile(fromWindow));
    ASSERT_TRUE(fs::exists(fromWindow));
    ExpectSameRip(fromWindow, ToolRip(job));
}

TEST_F(LayoutPrintTest, EscAnsweredYesKeepsTheEarlierRipFile) {
    CPrintInterfaceView* view = SavedJob((m_dir / "job.pjf").string());
    ASSERT_NE(view, nullptr);
    const fs::path rip = m_dir / "kept.rip";
    std::ofstream(rip, std::ios::binary) << "an earlier RIP file";
    PrintEscapingWithYes(*view, rip);
    ASSERT_FALSE(m_sink.Messages().empty());
    EXPECT_EQ(m_sink.Messages()[0].text, LoadString(216));
    EXPECT_EQ(ReadAll(rip), "an earlier RIP file");
    // The window's job, named as its title bar names it.
    EXPECT_EQ(m_frame->statusBar()->currentMessage().toStdString(),
              view->GetDocument()->GetTitle() + ": the job was cancelled and did not print whole.");
    // Nothing is left beside it either.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(m_dir.path())) {
        files += entry.path().filename().string().rfind("kept.rip", 0) == 0;
    }
    EXPECT_EQ(files, 1);
}

// Esc answered Yes while a page renders ends the job at once, as cancelled:
// the window does not wait for the rendering, which the stop ends.
TEST_F(LayoutPrintTest, EscWhileAPageRendersCancelsWithoutWaitingForIt) {
    const fs::path drawing = m_dir / "drawing.eps";
    const std::string box = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n";
    std::ofstream(drawing) << box << "0 0 1 setrgbcolor 4 4 30 12 rectfill\n";
    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    view->Model().Files().AddImageFile(drawing.string(), true);
    ASSERT_EQ(view->Model().m_pBlocks.size(), 1u);
    // The drawing now never ends, and nothing but the stop would end it.
    std::ofstream(drawing) << box << "{ } loop\n";
    m_profile->WriteProfileInt("PostScript", "MaxSeconds", 3600);
    const fs::path rip = m_dir / "never.rip";
    PrintEscapingWithYes(*view, rip);
    ASSERT_EQ(m_sink.Messages().size(), 1u) << m_sink.Messages().back().text;
    EXPECT_EQ(m_sink.Messages()[0].text, LoadString(216));
    EXPECT_EQ(m_frame->statusBar()->currentMessage().toStdString(),
              view->GetDocument()->GetTitle() + ": the job was cancelled and did not print whole.");
    EXPECT_FALSE(fs::exists(rip));
}

// A user opens a job laid out earlier (a repeat set and a TIFF picture, no
// mark texts), asks for marks on the set and on the picture with Edit > Print
// Marks, then sets the head text through the layout menu's Print Marks Set
// (the job keeps its own mark texts; the menu bar's item only sets the
// defaults of layouts made later): the marks are made beside both and print
// their letters in black.
TEST_F(LayoutPrintTest, MarksAskedForOnAnOpenedJobsBlocksPrintTheirText) {
    namespace lc = LayoutCommandState;
    const fs::path job = m_dir / "laid-out.pjf";
    {
        CPrintInterfaceView* view = NewJob();
        ASSERT_NE(view, nullptr);
        CLayoutModel& m = view->Model();
        m.Files().AddImageFile(Picture("tile.tif", "-size 100x100 gradient:gold-teal", 50), true);
        m.Files().AddImageFile(Picture("photo.tif", "-size 150x90 gradient:skyblue-navy", 50),
                               true);
        m.Editing().SelectBlock(m.m_pBlocks.at(m.m_pBlocks.size() - 1));
        RepeatDialogValues v = *LayoutRepeat::PrepareDialog(m);
        v.dWidth = 3 * m.m_pSel->m_dWidth;
        v.dHeight = m.m_pSel->m_dHeight;
        ASSERT_TRUE(LayoutRepeat::ApplyRepeat(m, v));
        ASSERT_TRUE(m.Files().WriteJobFile(job.string()));
        m.m_bModified = 0;
        m_frame->MdiArea()->closeAllSubWindows();
        QApplication::processEvents();
    }
    ASSERT_NE(m_app.OpenDocumentFile(job.string()), nullptr);
    QApplication::processEvents();
    CPrintInterfaceView* view = ActiveLayout();
    ASSERT_NE(view, nullptr);
    SizeClient(*view, 900, 600);
    CLayoutModel& m = view->Model();
    EXPECT_TRUE(m.Marks().Settings().m_szHeadText.empty());
    view->OnActualSize();
    view->ScrollToRect(0, 0, 0, 0);
    const PrintBlock* anchor = nullptr;
    const PrintBlock* photo = nullptr;
    for (const auto& b : m.m_pBlocks) {
        if (b->m_nGroup > 0) {
            anchor = m.RepeatCrop().GetRepeatSetAnchor(b.get());
        } else {
            photo = b.get();
        }
    }
    ASSERT_TRUE(anchor != nullptr && photo != nullptr);
    // Edit > Print Marks on each, picked with the mouse: ticked.
    for (const PrintBlock* b : {anchor, photo}) {
        double x = 0, y = 0;
        view->LayoutToClient(
            LayoutViewMath::CmToLayout(b->m_dX + b->m_dWidth / 2, m.Media().m_nLayoutDpi),
            LayoutViewMath::CmToLayout(b->m_dY + b->m_dHeight / 2, m.Media().m_nLayoutDpi), x, y);
        QTest::mouseClick(view->Client(), Qt::LeftButton, {},
                          QPoint(static_cast<int>(x), static_cast<int>(y)));
        m_frame->UpdateAllCommandUI();
        QAction* marks = m_frame->Action(lc::ID_PRINT_MARKS);
        ASSERT_NE(marks, nullptr);
        ASSERT_TRUE(marks->isEnabled());
        marks->trigger();
        m_frame->UpdateAllCommandUI();
        EXPECT_TRUE(m_frame->Action(lc::ID_PRINT_MARKS)->isChecked());
        EXPECT_EQ(b->m_pHeadMark, nullptr) << "no text yet, no mark";
    }

    // The layout's Print Marks Set: the text is set on, a head text with fields.
    bool shown = false;
    orv::test::WhenModal<CPrintMarkDlg>([&](CPrintMarkDlg& dlg) {
        shown = true;
        if (!dlg.m_print->isChecked()) {
            orv::test::ClickIndicator(dlg.m_print);
        }
        dlg.m_header->setFocus();
        QTest::keyClicks(dlg.m_header, "JOB {FileName} {Size}");
        for (QAbstractButton* b : dlg.findChild<QDialogButtonBox*>()->buttons()) {
            if (dlg.findChild<QDialogButtonBox*>()->buttonRole(b) == QDialogButtonBox::AcceptRole) {
                QTest::mouseClick(b, Qt::LeftButton);
            }
        }
    });
    ASSERT_TRUE(m_frame->ExecuteCommand(lc::ID_PRINT_MARKS_SET));
    ASSERT_TRUE(shown);
    ASSERT_NE(anchor->m_pHeadMark, nullptr) << "the repeat set's mark";
    ASSERT_NE(photo->m_pHeadMark, nullptr) << "the picture's mark";

    // Printed, each mark's rectangle holds black dots.
    const fs::path rip = m_dir / "marked.rip";
    ASSERT_TRUE(PrintIntoRipFile(rip));
    orv::test::system::RipDots dots;
    ASSERT_TRUE(dots.Read(rip));
    const int black = dots.Channel("K");
    ASSERT_GE(black, 0);
    for (const PrintBlock* owner : {anchor, photo}) {
        const PrintBlock& mark = *owner->m_pHeadMark;
        const orv::test::system::DotRect place =
            dots.Place({"", mark.m_dX, mark.m_dY, mark.m_dWidth, mark.m_dHeight});
        const double area = static_cast<double>(place.Width()) * place.Height();
        ASSERT_GT(area, 0);
        // Letters, not a filled box: a share of the rectangle, well below all of it.
        const double share = dots.Count(black, place) / area;
        EXPECT_GT(share, 0.02);
        EXPECT_LT(share, 0.6);
    }
}

// The Print Job dialog answering the printer alone.
class PrinterOnlyPrompt : public orv::IPrintJobPrompt {
public:
    bool AskPrintJob(const orv::PrintJobInfo& /*info*/, orv::PrintJobChoice& choice) override {
        ++asked;
        choice = orv::PrintJobChoice{};
        choice.toPrinter = true;
        choice.toRipFile = false;
        return true;
    }
    int asked = 0;
};

// With production logging on, the production database fails while the view
// paints (a read made in the paint finds the file read-only): no box opens
// inside the paint; it opens once the paint is over, and the window goes on.
// A print from the window then cannot write its record to the file: the
// record waits in the journal, the operator is told, and the file takes it
// once it can.
TEST_F(LayoutPrintTest, ADatabaseFailureInAPaintIsSaidAfterItAndThePrintsRecordIsKept) {
    namespace lc = LayoutCommandState;
    // A program folder of its own: the program's data, the printer's
    // plug-ins and a production database that cannot be written.
    orv::test::TempDir program;
    for (const char* name : {"InkDefine.dat", "EDPar.txt", "profile", "plugins"}) {
        fs::copy(fs::path(ORV_PROGRAM_DIR) / name, program / name, fs::copy_options::recursive);
    }
    struct Restore {
        fs::path folder = orv::ProgramFolder();
        LayoutMarkServices marks = MarkServices();
        ~Restore() {
            SetLayoutMarkServices(marks);
            g_produceManageOn = 0;
            orv::SetProgramFolder(folder);
        }
    } restore;
    orv::SetProgramFolder(program.path());
    const fs::path database = program / CProduceDB::kFileName;
    {
        CProduceDB made(*m_profile, &m_sink, program.path());
        ASSERT_TRUE(made.m_connection.IsOpen());
    }
    ASSERT_EQ(::chmod(database.c_str(), 0444), 0);
    g_produceManageOn = 1;

    CPrintInterfaceView* view = NewJob();
    ASSERT_NE(view, nullptr);
    SizeClient(*view, 600, 400);
    CLayoutModel& m = view->Model();
    LayoutMarkSettings& marks = m.Marks().Settings();
    marks.m_szHeadText = "{Resolution} {FileName}";
    marks.m_nHeadFields = MarkTemplateFields(marks.m_szHeadText);
    marks.m_dMarkDistance = 0.5;
    m.Files().AddImageFile(Picture("sky.tif", "-size 180x120 gradient:skyblue-navy", 100), true);
    PrintBlock* picture = m.m_pBlocks.front();
    m.Editing().SelectBlock(picture);
    m_frame->UpdateAllCommandUI();
    ASSERT_TRUE(m_frame->Action(lc::ID_PRINT_MARKS)->isEnabled());
    m_frame->Action(lc::ID_PRINT_MARKS)->trigger();
    ASSERT_NE(picture->m_pHeadMark, nullptr);
    const QImage before = Grab(*view);

    struct Shown {
        std::string text;
        bool duringPaint;
    };
    std::vector<Shown> shown;
    CQtMessageSink boxes;
    boxes.SetPresenter([&](const std::string& text, const std::string&, unsigned) {
        shown.push_back({text, view->Client()->testAttribute(Qt::WA_WState_InPaintEvent)});
        return IDOK;
    });
    orv::ScopedMessageSink showBoxes(&boxes);

    // Each paint expands the mark's resolution; here that opens the database.
    LayoutMarkServices reading = MarkServices();
    reading.fields.resolution = []() -> std::optional<PrinterResolution> {
        CProduceDB opened(*AppProfile(), nullptr, {});
        return PrinterResolution{};
    };
    SetLayoutMarkServices(reading);
    view->Client()->repaint();
    EXPECT_TRUE(shown.empty()) << "a box inside the paint: " << shown.front().text;
    QApplication::processEvents();
    SetLayoutMarkServices(restore.marks);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].duringPaint);
    EXPECT_NE(shown[0].text.find(database.string()), std::string::npos) << shown[0].text;

    PrinterOnlyPrompt prompt;
    orv::Context::Default().SetPrintJobPrompt(&prompt);
    EXPECT_TRUE(m_frame->ExecuteCommand(lc::ID_PRINT));
    orv::Context::Default().SetPrintJobPrompt(nullptr);
    QApplication::processEvents();
    EXPECT_EQ(prompt.asked, 1);
    EXPECT_TRUE(fs::exists(m_dir / "printer-output" / "task001-ch0.tif"));
    ASSERT_EQ(shown.size(), 2u) << shown.back().text;
    EXPECT_EQ(shown[1].text, LoadString(kStrJobKeptInJournal));
    EXPECT_FALSE(shown[1].duringPaint);
    // The window goes on: it paints as it did.
    EXPECT_EQ(Grab(*view), before);

    ASSERT_EQ(::chmod(database.c_str(), 0600), 0);
    { CProduceDB reopened(*m_profile, &m_sink, program.path()); }
    EXPECT_EQ(orv::test::Capture("sqlite3 -batch '" + database.string() +
                                 "' 'SELECT count(*), min(StopReasonID) FROM PrintRecord' 2>&1"),
              "1|1\n");
    EXPECT_EQ(m_sink.Messages().size(), 0u) << m_sink.Messages().front().text;
}

}  // namespace
