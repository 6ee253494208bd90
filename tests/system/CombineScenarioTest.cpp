// A user prints with orvane-print a saved job whose block is made of two
// grey separations printed as cyan and magenta: each ink follows its ramp,
// no other ink prints, and no temporary file is left in the program folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "system/RipReading.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The job's one block turned into a block of the two separations: no path
// of its own, combine mode 2 and its items (the file, then C and M at 100 %).
std::string AsSeparations(const std::string& job, const std::string& first,
                          const std::string& second) {
    std::vector<std::string> lines;
    std::istringstream in(job);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (line == first + "\r") {
            line = "(null)\r";
        }
        out += line + "\n";
        // The mode follows the record's label by seven lines (no groups).
        if (line == "BoxInfo1: \r" && i + 7 < lines.size()) {
            for (std::size_t k = i + 1; k < i + 7; ++k) {
                out += lines[k] + "\n";
            }
            out += "2\r\n2\r\n5\r\n1\t2\t3\t4\t5\t\r\n";
            out += first + "\t0\r\n255\t0\t0\t0\t0\t\r\n";
            out += second + "\t0\r\n0\t255\t0\t0\t0\t\r\n";
            i += 7;
        }
    }
    return out;
}

TEST(CombineScenario, ASavedBlockOfSeparationsPrintsEachRampInItsInk) {
    ProgramHome home;
    home.AddSettings({"[DigitalPrinter]", "PrinterName=Epson_Stylus_Photo_750",
                      "[Epson_Stylus_Photo_750]", "HorResolution=180", "VerResolution=180"});
    // Cyan dark on the left, magenta dark at the bottom; 200 x 100 at 100 dpi.
    const std::string tail = " -depth 8 -type Grayscale -density 100 -units PixelsPerInch";
    const std::string cyan = (home / "cyan.tif").string();
    const std::string magenta = (home / "magenta.tif").string();
    ASSERT_TRUE(ImageMagickDraws("-size 100x200 gradient:white-black -rotate 90" + tail, cyan));
    ASSERT_TRUE(ImageMagickDraws("-size 200x100 gradient:white-black" + tail, magenta));
    const std::string laidOut = (home / "laid.pjf").string();
    ASSERT_TRUE(SampleToolLaysOut(home, laidOut, {cyan}));
    const fs::path job = home / "separations.pjf";
    std::ofstream(job, std::ios::binary) << AsSeparations(ReadAll(laidOut), cyan, magenta);

    const std::string rip = (home / "separations.rip").string();
    const RunResult printed = home.RunProgram(
        ORV_PRINT_TOOL, Quote(job.string()) + " --rip " + Quote(rip) + " --identity-calibration");
    ASSERT_EQ(printed.exitCode, 0) << printed.output;

    RipDots dots;
    ASSERT_TRUE(dots.Read(rip));
    const std::vector<JobBlock> blocks = ReadJobBlocks(job);
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks[0].picture, "(null)");
    const DotRect place = dots.Place(blocks[0]);
    const int c = dots.Channel("C");
    const int m = dots.Channel("M");
    ASSERT_GE(c, 0);
    ASSERT_GE(m, 0);
    EXPECT_EQ(dots.Count(dots.Channel("Y"), place), 0);
    EXPECT_EQ(dots.Count(dots.Channel("K"), place), 0);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const DotRect column{place.left + place.Width() * i / 5, place.top,
                             place.left + place.Width() * (i + 1) / 5, place.bottom};
        const DotRect row{place.left, place.top + place.Height() * i / 5, place.right,
                          place.top + place.Height() * (i + 1) / 5};
        const double columnArea = static_cast<double>(column.Width()) * column.Height();
        const double rowArea = static_cast<double>(row.Width()) * row.Height();
        const double mid = (i + 0.5) / 5;
        EXPECT_NEAR(dots.Count(c, column) / columnArea, 1 - mid, 0.02);
        EXPECT_NEAR(dots.Count(m, row) / rowArea, mid, 0.02);
    }

    // Nothing of the print stays in the program folder's temporary folder.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(home / "tmp", ec), end; !ec && it != end;
         it.increment(ec)) {
        EXPECT_FALSE(it->is_regular_file()) << it->path();
    }
}

}  // namespace
}  // namespace orv::test::system
