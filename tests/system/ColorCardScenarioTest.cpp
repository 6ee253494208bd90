// A user turns a colour-card description (CCI) into card pages, lays a page
// out and prints it into a RIP file: each patch prints only in the inks of
// its recipe, at its strength, and the captions only in black.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "colorcard/ColorBlockFile.h"
#include "system/CardPages.h"
#include "system/RipReading.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace {

TEST(ColorCardScenario, AGeneratedCardPrintsEachPatchInItsRecipesInks) {
    ProgramHome home;
    // Four inks at 180 dpi, the RIP file only.
    home.AddSettings({"[DigitalPrinter]", "PrinterName=Epson_Stylus_Photo_750",
                      "[Epson_Stylus_Photo_750]", "HorResolution=180", "VerResolution=180"});
    const std::string page = MakeCardPage(home, "0 0 50 0");
    ASSERT_FALSE(page.empty());

    const std::string job = (home / "card.pjf").string();
    ASSERT_TRUE(SampleToolLaysOut(home, job, {page}));
    const std::string rip = (home / "card.rip").string();
    const RunResult printed = home.RunProgram(
        ORV_PRINT_TOOL, Quote(job) + " --rip " + Quote(rip) + " --identity-calibration");
    ASSERT_EQ(printed.exitCode, 0) << printed.output;

    RipDots dots;
    ASSERT_TRUE(dots.Read(rip));
    const std::vector<JobBlock> blocks = ReadJobBlocks(job);
    ASSERT_EQ(blocks.size(), 1u);
    const DotRect place = dots.Place(blocks[0]);
    const int cyan = dots.Channel("C");
    const int magenta = dots.Channel("M");
    const int yellow = dots.Channel("Y");
    const int black = dots.Channel("K");
    ASSERT_GE(std::min({cyan, magenta, yellow, black}), 0);

    // Each patch is where its one ink prints, the size the page gave it.
    const DotRect full = dots.InkBox(place, cyan);
    const DotRect half = dots.InkBox(place, yellow);
    ColorBlockOptions options;
    options.dpi = 100;
    const ColorBlockGeometry g = ComputeColorBlockGeometry(options);
    const double scale = dots.header.m_dHorRes / 100.0;
    for (const DotRect& patch : {full, half}) {
        EXPECT_NEAR(patch.Width(), g.blockWidth * scale, 3);
        EXPECT_NEAR(patch.Height(), g.blockHeight * scale, 3);
    }
    EXPECT_LE(full.right, half.left);  // side by side, first column first
    EXPECT_NEAR(full.top, half.top, 2);

    // No ink but the recipe's inside a patch; magenta prints nowhere.
    const double area = static_cast<double>(full.Width()) * full.Height();
    EXPECT_GT(dots.Count(cyan, full) / area, 0.97);
    EXPECT_NEAR(dots.Count(yellow, half) / area, 0.5, 0.03);
    for (int other : {magenta, yellow, black}) {
        EXPECT_EQ(dots.Count(other, full), 0) << other;
    }
    for (int other : {cyan, magenta, black}) {
        EXPECT_EQ(dots.Count(other, half), 0) << other;
    }
    EXPECT_EQ(dots.Count(magenta, place), 0);
    // The title and captions print in black, outside the patches.
    EXPECT_GT(dots.Count(black, place), 0);
}

}  // namespace
}  // namespace orv::test::system
