// Print from the layout window: a scripted Print Job dialog choosing a RIP
// file alone gets the RIP file orvane-print writes for the saved job, and Esc
// answered Yes leaves an earlier file of that name as it was.
#include <gtest/gtest.h>

#include <QStatusBar>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "halftone/InkCalibration.h"
#include "halftone/InkDefine.h"
#include "imageio/postscript/PsImport.h"
#include "layout/ui/LayoutWindowFixture.h"
#include "platform/Context.h"
#include "platform/Progress.h"
#include "platform/Strings.h"
#include "printengine/PrintJobOptions.h"
#include "printengine/RipFile.h"
#include "support/CancelAtStepProgress.h"
#include "support/ReferencePrinterInks.h"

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
        view->Model().AddImageFile(Picture("sky.tif", "-size 180x120 gradient:skyblue-navy", 100),
                                   true);
        view->Model().AddImageFile(
            Picture("sun.bmp", "-size 90x90 radial-gradient:yellow-red", 100), true);
        EXPECT_TRUE(view->Model().WriteJobFile(job));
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
    RipOnlyPrompt prompt(fromWindow.string());
    orv::Context::Default().SetPrintJobPrompt(&prompt);
    m_sink.Clear();
    ASSERT_TRUE(m_frame->ExecuteCommand(LayoutCommandState::ID_PRINT));
    EXPECT_EQ(prompt.asked, 1);
    for (const auto& m : m_sink.Messages()) {
        ADD_FAILURE() << m.text;
    }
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
    view->Model().AddImageFile(drawing.string(), true);
    view->Model().AddImageFile(pages.string(), true);
    orv::ps::SetPsImportPrompt(nullptr);
    EXPECT_EQ(everyPage.asked, 1);
    ASSERT_EQ(view->Model().m_pBlocks.size(), 3u);
    const fs::path job = m_dir / "job.pjf";
    ASSERT_TRUE(view->Model().WriteJobFile(job.string()));

    const fs::path fromWindow = m_dir / "window.rip";
    RipOnlyPrompt prompt(fromWindow.string());
    orv::Context::Default().SetPrintJobPrompt(&prompt);
    m_sink.Clear();
    ASSERT_TRUE(m_frame->ExecuteCommand(LayoutCommandState::ID_PRINT));
    for (const auto& m : m_sink.Messages()) {
        ADD_FAILURE() << m.text;
    }
    ASSERT_TRUE(fs::exists(fromWindow));
    ExpectSameRip(fromWindow, ToolRip(job));
}

TEST_F(LayoutPrintTest, EscAnsweredYesKeepsTheEarlierRipFile) {
    CPrintInterfaceView* view = SavedJob((m_dir / "job.pjf").string());
    ASSERT_NE(view, nullptr);
    const fs::path rip = m_dir / "kept.rip";
    std::ofstream(rip, std::ios::binary) << "an earlier RIP file";
    RipOnlyPrompt prompt(rip.string());
    orv::Context::Default().SetPrintJobPrompt(&prompt);
    orv::CancelAtStepProgress escape(1);
    ScopedProgressFactory installProgress(&escape);
    m_sink.Clear();
    m_sink.QueueAnswer(IDYES);
    view->OnPrint();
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
    view->Model().AddImageFile(drawing.string(), true);
    ASSERT_EQ(view->Model().m_pBlocks.size(), 1u);
    // The drawing now never ends, and nothing but the stop would end it.
    std::ofstream(drawing) << box << "{ } loop\n";
    m_profile->WriteProfileInt("PostScript", "MaxSeconds", 3600);
    const fs::path rip = m_dir / "never.rip";
    RipOnlyPrompt prompt(rip.string());
    orv::Context::Default().SetPrintJobPrompt(&prompt);
    orv::CancelAtStepProgress escape(1);
    ScopedProgressFactory installProgress(&escape);
    m_sink.Clear();
    m_sink.QueueAnswer(IDYES);
    view->OnPrint();
    ASSERT_EQ(m_sink.Messages().size(), 1u) << m_sink.Messages().back().text;
    EXPECT_EQ(m_sink.Messages()[0].text, LoadString(216));
    EXPECT_EQ(m_frame->statusBar()->currentMessage().toStdString(),
              view->GetDocument()->GetTitle() + ": the job was cancelled and did not print whole.");
    EXPECT_FALSE(fs::exists(rip));
}

}  // namespace
