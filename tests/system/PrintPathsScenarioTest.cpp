// A user lays out a job with a marked repeat set that had to move to a free
// place, a marked repeat set cropped to all but its first tile, and a
// colour-combined block with its colour bar and marks that was cropped, prints it from the layout
// window and, after a save, with orvane-print: both RIP files hold the same dots, the marks printed
// beside the sets where they now belong. A job of several bands, a cropped and marked
// photograph, prints the same dots from orvane-print held to one core, where it keeps a single
// band in flight, as on every core.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "color/ColorManager.h"
#include "core/ops/ImageToolkit.h"
#include "core/tiles/MemoryManager.h"
#include "halftone/IdentityCalibration.h"
#include "halftone/InkCalibration.h"
#include "halftone/InkDefine.h"
#include "layout/CropRules.h"
#include "layout/LayoutColorCombine.h"
#include "layout/LayoutRepeat.h"
#include "layout/LayoutViewMath.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "printengine/PrintEngine.h"
#include "printengine/PrintJobFile.h"
#include "system/LayoutScenario.h"

namespace orv::test::system {
namespace {

namespace fs = std::filesystem;
using layout_scenario::EditHome;
using layout_scenario::OpenLayout;
using layout_scenario::WindowPrinting;

// C100 and K100 patches below the block.
ColorCombineResult TwoPatches() {
    ColorCombineResult r;
    r.items.resize(2);
    r.items[0].m_nInks[0] = 255;
    r.items[1].m_nInks[3] = 255;
    r.items[1].m_nIndex = 1;
    r.sample.print = true;
    r.sample.patchWidth = 1.5;
    r.sample.patchHeight = 1;
    r.sample.fontSize = 0.4;
    r.sample.patchSpace = 0.5;
    r.sample.labelSpace = 0.2;
    r.sample.distance = 0.5;
    r.sample.side = 1;
    return r;
}

// The head and foot marks both scenarios print: the file's name and its size.
void UseMarkTexts(CLayoutModel& m) {
    auto& marks = m.Marks().Settings();
    marks.m_szHeadText = "HEAD {FileName}";
    marks.m_szFootText = "FOOT {Size}";
    marks.m_dMarkDistance = 0.5;
    marks.m_dMarkFontSize = 0.6;
    marks.m_dMarkLineGap = 0.2;
}

TEST(PrintPathsScenario, TheWindowAndOrvanePrintOfTheSavedJobPrintTheSameDots) {
    EditHome home;
    const std::string grey = home.Picture("grey.bmp", "-size 60x40 xc:gray50");
    const std::string wall = home.Picture("wall.bmp", "-size 200x60 xc:gray80");
    const std::string combined = home.Picture("combined.bmp", "-size 90x60 xc:gray70");
    const std::string dots = home.Picture("dots.bmp", "-size 40x30 xc:gray60");
    const std::string job = home.Job("job.pjf", {grey, wall, combined, dots});
    WindowPrinting window(home);
    OpenLayout layout(job);
    CLayoutModel& m = layout.model;
    UseMarkTexts(m);

    // The colour-combined block: its bar of recipes, its marks, then a crop.
    layout.Select(layout.Block(combined));
    ApplyColorCombineResult(m, *m.m_pSel, TwoPatches());
    ASSERT_NE(m.m_pSel->m_pColorBar, nullptr);
    m.Marks().OnPrintMarks();
    ASSERT_NE(m.m_pSel->m_pHeadMark, nullptr);
    ASSERT_EQ(CropRules::CropBlock(m, 0.5, 0.5, m.m_pSel->m_dWidth - 1, m.m_pSel->m_dHeight - 1),
              CropRules::CropResult::Cropped);

    // The marked picture repeated over the wall beside it: the set moves to
    // a free place with its marks.
    PrintBlock* tile = layout.Block(grey);
    const PrintBlock* wallBlock = layout.Block(wall);
    ASSERT_NE(tile, nullptr);
    ASSERT_NE(wallBlock, nullptr);
    layout.Select(tile);
    m.Marks().OnPrintMarks();
    ASSERT_NE(tile->m_pFootMark, nullptr);
    const double width = wallBlock->m_dX + wallBlock->m_dWidth - tile->m_dX;
    ASSERT_GT(width, 3 * tile->m_dWidth) << "the repeat reaches over the wall";
    const double oldX = tile->m_dX;
    const double oldY = tile->m_dY;
    RepeatDialogValues v = *LayoutRepeat::PrepareDialog(m);
    v.dWidth = width;
    v.dHeight = 2 * tile->m_dHeight;
    ASSERT_TRUE(LayoutRepeat::ApplyRepeat(m, v));
    ASSERT_NE(m.m_pSelGroup, nullptr);
    EXPECT_TRUE(tile->m_dX != oldX || tile->m_dY != oldY) << "the set moved to a free place";

    // Another marked set cropped to all but its first tile keeps its marks.
    PrintBlock* dot = layout.Block(dots);
    ASSERT_NE(dot, nullptr);
    layout.Select(dot);
    m.Marks().OnPrintMarks();
    v = *LayoutRepeat::PrepareDialog(m);
    v.dWidth = 3 * dot->m_dWidth;
    v.dHeight = dot->m_dHeight;
    ASSERT_TRUE(LayoutRepeat::ApplyRepeat(m, v));
    ASSERT_EQ(CropRules::CropGroup(m, dot->m_dWidth, 0, 2 * dot->m_dWidth, dot->m_dHeight),
              CropRules::CropResult::Cropped);
    const PrintBlock* cropFoot = nullptr;
    for (const auto& b : m.m_pBlocks) {
        if (b->m_nGroup > 0 && b->m_pszFile && *b->m_pszFile == dots && b->m_pFootMark) {
            cropFoot = b->m_pFootMark;
        }
    }
    EXPECT_NE(cropFoot, nullptr) << "the cropped set kept its marks";
    std::vector<const PrintBlock*> feet = {tile->m_pFootMark};
    if (cropFoot != nullptr) {
        feet.push_back(cropFoot);
    }

    const std::string fromWindow = (home / "window.rip").string();
    ASSERT_EQ(window.Print(m, fromWindow), PrintOutcome::Completed);
    const std::string saved = (home / "saved.pjf").string();
    ASSERT_TRUE(m.Files().WriteJobFile(saved));
    const std::string fromTool = (home / "tool.rip").string();
    const RunResult r = home.RunProgram(
        ORV_PRINT_TOOL, Quote(saved) + " --rip " + Quote(fromTool) + " --identity-calibration -q");
    ASSERT_EQ(r.exitCode, 0) << r.output;

    RipDots windowDots;
    RipDots toolDots;
    ASSERT_TRUE(windowDots.Read(fromWindow));
    ASSERT_TRUE(toolDots.Read(fromTool));
    EXPECT_EQ(windowDots.header.m_nWidthDots, toolDots.header.m_nWidthDots);
    EXPECT_EQ(windowDots.header.m_nRows, toolDots.header.m_nRows);
    ASSERT_EQ(windowDots.header.m_nChannels, toolDots.header.m_nChannels);
    EXPECT_EQ(windowDots.header.m_strInkName, toolDots.header.m_strInkName);
    const DotRect all{0, 0, std::max(windowDots.columns, toolDots.columns),
                      std::max(windowDots.header.m_nRows, toolDots.header.m_nRows)};
    for (int c = 0; c < windowDots.header.m_nChannels; ++c) {
        EXPECT_EQ(windowDots.Count(c, all), toolDots.Count(c, all)) << "channel " << c;
    }
    EXPECT_TRUE(windowDots.SameDotsAs(toolDots));

    // Both sets' foot marks printed in black where the layout shows them.
    const int k = windowDots.Channel("K");
    ASSERT_GE(k, 0);
    for (const PrintBlock* foot : feet) {
        const DotRect place =
            windowDots.Place({"", foot->m_dX, foot->m_dY, foot->m_dWidth, foot->m_dHeight});
        EXPECT_GT(windowDots.Count(k, place), 10);
    }
}

// The first core this process may run on, for a run held to one core.
int FirstUsableCore() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                return cpu;
            }
        }
    }
    return 0;
}

TEST(PrintPathsScenario, OrvanePrintOnOneCorePrintsTheDotsOfAllCores) {
    EditHome home;
    // About twelve million dots a channel at the printer's 72 dpi: several
    // bands, so each band takes a slot another band used before it.
    const std::string photo =
        home.Picture("photo.bmp", "-size 600x600 plasma:fractal -seed 11 -resize 2400x2400");
    const std::string job = home.Job("job.pjf", {photo});
    OpenLayout layout(job);
    CLayoutModel& m = layout.model;
    UseMarkTexts(m);
    PrintBlock* block = layout.Block(photo);
    ASSERT_NE(block, nullptr);
    layout.Select(block);
    ASSERT_EQ(CropRules::CropBlock(m, 1, 1, block->m_dWidth - 2, block->m_dHeight - 2),
              CropRules::CropResult::Cropped);
    m.Marks().OnPrintMarks();
    ASSERT_NE(m.m_pSel->m_pFootMark, nullptr);
    const std::string saved = (home / "saved.pjf").string();
    ASSERT_TRUE(m.Files().WriteJobFile(saved));

    const auto print = [&](const std::string& rip, const std::string& prefix) {
        const RunResult r = home.RunProgram(
            prefix.empty() ? ORV_PRINT_TOOL : "taskset",
            (prefix.empty() ? "" : prefix + " " + Quote(ORV_PRINT_TOOL) + " ") + Quote(saved) +
                " --rip " + Quote(rip) + " --identity-calibration -q");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        RipDots dots;
        EXPECT_TRUE(dots.Read(rip)) << rip;
        return dots;
    };
    const RipDots all = print((home / "all.rip").string(), "");
    const RipDots one =
        print((home / "one.rip").string(), "-c " + std::to_string(FirstUsableCore()));
    ASSERT_GT(static_cast<std::int64_t>(all.columns) * all.header.m_nRows, 10'000'000);
    const DotRect page{0, 0, all.columns, all.header.m_nRows};
    EXPECT_GT(all.Count(0, page), 1'000'000) << "the photograph is inked";
    EXPECT_TRUE(one.SameDotsAs(all));
}

}  // namespace
}  // namespace orv::test::system
