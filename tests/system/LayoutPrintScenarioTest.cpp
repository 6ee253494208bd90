// A user prints saved jobs from the command line of the program itself
// ("orvane /p job.pjf") on a fresh program folder with the reference printer
// plug-in, and gets what orvane-print prints; pictures of every kind a layout
// holds print, a colour-card page only in its inks, and a block that shows
// nothing leaves the others alone.
#include <gtest/gtest.h>

#include <QLockFile>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/tiles/TiledImage.h"
#include "halftone/InkDefine.h"
#include "imageio/ImageFile.h"
#include "layout/LayoutHost.h"
#include "layout/LayoutModel.h"
#include "platform/Profile.h"
#include "system/LayoutScenario.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace {

namespace fs = std::filesystem;

using layout_scenario::PrinterHome;
using layout_scenario::SameFiles;

// The share of a 1-bit channel image without dots (1 for a channel that prints nothing).
double WhiteShare(const fs::path& image) {
    const RunResult r =
        RunCommand("convert " + Quote(image.string()) + " -format '%[fx:mean]' info:");
    return r.exitCode == 0 ? std::strtod(r.output.c_str(), nullptr) : -1;
}

TEST(LayoutPrintScenario, ThePrograms_p_PrintsWhatOrvanePrintPrintsAndFillsTheInkTable) {
    PrinterHome home;
    const std::string job =
        home.Job("job.pjf", {home.Picture("sky.tif",
                                          "-size 150x100 gradient:skyblue-navy "
                                          "-depth 8 -units PixelsPerInch -density 100")});
    // No display: the print runs without a window.
    const RunResult printed = home.RunProgramWithoutDisplay(ORV_APP, "/p " + Quote(job));
    ASSERT_EQ(printed.exitCode, 0) << printed.output;
    const auto fromApp = home.TakeOutput("app-output");

    const RunResult tool = home.RunProgram(ORV_PRINT_TOOL, Quote(job) + " --printer");
    ASSERT_EQ(tool.exitCode, 0) << tool.output;
    const auto fromTool = home.TakeOutput("tool-output");
    EXPECT_TRUE(SameFiles(fromApp, fromTool));
    EXPECT_LT(WhiteShare(fromApp[0]), 1.0);

    // The production database the program made knows every ink it defines.
    CInkDefine inks;
    ASSERT_EQ(inks.Load(home / "InkDefine.dat"), 1);
    const RunResult count =
        RunCommand("sqlite3 " + Quote((home / "data.db").string()) + " 'SELECT COUNT(*) FROM Ink'");
    ASSERT_EQ(count.exitCode, 0) << count.output;
    EXPECT_EQ(std::stoi(count.output), inks.GetCount());
}

TEST(LayoutPrintScenario, PrintingToAnUnknownPrinterWithoutADisplayFailsToStart) {
    PrinterHome home;
    const std::string job =
        home.Job("job.pjf",
                 {home.Picture("a.bmp", "-size 40x40 xc:orange -units PixelsPerInch -density 50")});
    const RunResult r =
        home.RunProgramWithoutDisplay(ORV_APP, "/PT " + Quote(job) + " NoSuchPrinter");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("Failed to start print."), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(home.Output()));
}

// The program a user has open holds the session's single-instance lock: a
// print from the command line then says so and prints nothing, and prints
// once that program has ended.
TEST(LayoutPrintScenario, PrintingWhileTheProgramRunsSaysSoWithoutADisplay) {
    PrinterHome home;
    const std::string job =
        home.Job("job.pjf",
                 {home.Picture("a.bmp", "-size 40x40 xc:orange -units PixelsPerInch -density 50")});
    QLockFile running(QString::fromStdString((home.Runtime() / "ZandrelRIP.lock").string()));
    ASSERT_TRUE(running.tryLock(0));
    const RunResult refused = home.RunProgramWithoutDisplay(ORV_APP, "/p " + Quote(job));
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("Application has run!"), std::string::npos) << refused.output;
    EXPECT_FALSE(fs::exists(home.Output()));

    running.unlock();
    const RunResult printed = home.RunProgramWithoutDisplay(ORV_APP, "/p " + Quote(job));
    EXPECT_EQ(printed.exitCode, 0) << printed.output;
    EXPECT_TRUE(fs::exists(home.Output()));
}

TEST(LayoutPrintScenario, JpegAndPhotoshopBlocksPrintAsTheSamePixelsInTiff) {
    PrinterHome home;
    const std::string density = " -depth 8 -units PixelsPerInch -density 100 ";
    const std::string jpeg =
        home.Picture("g.jpg", "-size 150x100 gradient:red-blue -quality 90" + density);
    const std::string tiff = home.Picture("g.tif", Quote(jpeg) + density);
    const std::string psd = home.Picture("g.psd", Quote(tiff));
    std::vector<std::vector<fs::path>> outputs;
    for (const std::string& picture : {tiff, jpeg, psd}) {
        SCOPED_TRACE(picture);
        const std::string job = home.Job(fs::path(picture).filename().string() + ".pjf", {picture});
        const RunResult r = home.RunProgram(ORV_PRINT_TOOL, Quote(job) + " --printer");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        outputs.push_back(home.TakeOutput(fs::path(picture).extension().string().substr(1)));
    }
    EXPECT_TRUE(SameFiles(outputs[0], outputs[1]));
    EXPECT_TRUE(SameFiles(outputs[0], outputs[2]));
}

TEST(LayoutPrintScenario, AColourCardPagePrintsOnlyInItsInks) {
    PrinterHome home;
    CInkDefine inks;
    ASSERT_EQ(inks.Load(home / "InkDefine.dat"), 1);
    const int cyan = inks.GetInkId("C");
    const int black = inks.GetInkId("K");
    ASSERT_GT(cyan, 0);
    ASSERT_GT(black, 0);
    // An indexed page: index i holds i % 101 percent cyan and the rest black.
    CTiledImage page;
    page.Create(120, 80, 8, 4);
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 120; ++x) {
            page.SetPixelValue(x, y, (x + y) % 256);
        }
    }
    page.m_nDpi = 100;
    CImageFile codec;
    codec.m_bShowProgress = 0;
    codec.m_card.inkList = {};
    codec.m_card.inkList[0] = 2;
    codec.m_card.inkList[1] = static_cast<BYTE>(cyan);
    codec.m_card.inkList[2] = static_cast<BYTE>(black);
    for (int i = 0; i < 256; ++i) {
        BYTE* e = codec.m_card.colourTable.data() + i * kXjsColourEntryBytes;
        e[5] = static_cast<BYTE>(i % 101);
        e[6] = static_cast<BYTE>(100 - i % 101);
    }
    codec.m_card.kind = 2;
    codec.m_card.flag = 0;
    const std::string card = (home / "card.xjs").string();
    ASSERT_NE(codec.SaveImage(card, page, 0), 0);

    const std::string job = home.Job("card.pjf", {card});
    const RunResult r = home.RunProgram(ORV_PRINT_TOOL, Quote(job) + " --printer");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    int printing = 0;
    int blank = 0;
    for (const fs::path& image : home.TakeOutput("card-output")) {
        const double white = WhiteShare(image);
        ASSERT_GE(white, 0) << image;
        if (white == 1.0) {
            ++blank;
        } else {
            ++printing;
        }
    }
    EXPECT_EQ(printing, 2);
    EXPECT_EQ(blank, 2);
}

TEST(LayoutPrintScenario, ABlockThatShowsNothingLeavesTheOtherBlocksToPrint) {
    PrinterHome home;
    const std::string a =
        home.Picture("a.bmp", "-size 120x80 gradient:gold-teal -units PixelsPerInch -density 100");
    const std::string b =
        home.Picture("b.bmp", "-size 60x60 xc:purple -units PixelsPerInch -density 100");
    // Two blocks, the second of which shows an empty part of its picture.
    const std::string both = home.Job("both.pjf", {a, b});
    {
        CProfile profile;
        CNullLayoutHost host;
        CLayoutModel layout(&host, nullptr, &profile);
        layout.Files().OpenJobFile(both, false);
        ASSERT_EQ(layout.m_pBlocks.size(), 2u);
        for (const auto& block : layout.m_pBlocks) {
            if (*block->m_pszFile == b) {
                block->m_rcCrop.left = block->m_rcCrop.right + 5;
            }
        }
        ASSERT_TRUE(layout.Files().WriteJobFile((home / "empty.pjf").string()));
    }
    const RunResult withEmpty =
        home.RunProgram(ORV_PRINT_TOOL, Quote((home / "empty.pjf").string()) + " --printer");
    ASSERT_EQ(withEmpty.exitCode, 0) << withEmpty.output;
    const auto printed = home.TakeOutput("empty-output");

    const std::string alone = home.Job("alone.pjf", {a});
    const RunResult r = home.RunProgram(ORV_PRINT_TOOL, Quote(alone) + " --printer");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(SameFiles(printed, home.TakeOutput("alone-output")));
}

}  // namespace
}  // namespace orv::test::system
