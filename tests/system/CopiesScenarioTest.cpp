// A user prints three copies of a picture 35.4 mm high, 10 mm apart, on the
// reference printer with orvane-print: the copies stand a whole number of
// millimetres apart and every copy, the last one too, prints all of its
// rows, as ImageMagick reads them from the printer's channel image.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace {

namespace fs = std::filesystem;

TEST(CopiesScenario, TheLastCopyPrintsAllOfItsRows) {
    ProgramHome home;
    fs::copy(fs::path(ORV_PROGRAM_DIR) / "plugins", home / "plugins", fs::copy_options::recursive);
    const fs::path output = home / "plugins" / "VEDEzozerAvu-output";
    fs::remove_all(output);
    home.AddSettings({"[DigitalPrinter]", "PrinterName=RARAvododa"});
    // 354 pixels at 254 dpi: 35.4 mm.
    const std::string picture = (home / "cyan.tif").string();
    ASSERT_TRUE(ImageMagickDraws(
        "-size 40x354 xc:'rgb(0,160,230)' -density 254 -units PixelsPerInch", picture));
    const std::string job = (home / "job.pjf").string();
    ASSERT_TRUE(SampleToolLaysOut(home, job, {picture}));
    const RunResult printed = home.RunProgram(
        ORV_PRINT_TOOL, Quote(job) + " --copies 3 --distance 10 --identity-calibration");
    ASSERT_EQ(printed.exitCode, 0) << printed.output;

    // The cyan channel, one averaged pixel per row: a row below white holds ink.
    const std::string cyan = Quote((output / "task001-ch0.tif").string());
    const RunResult dpi = RunCommand("identify -format '%y' " + cyan);
    ASSERT_EQ(dpi.exitCode, 0) << dpi.output;
    const double V = std::stod(dpi.output);
    const RunResult rows = RunCommand("convert " + cyan + " -scale '1x100%!' -depth 8 txt:-");
    ASSERT_EQ(rows.exitCode, 0) << rows.output;
    // Copies start 35 + 10 mm apart.
    const int pitch = static_cast<int>(45 * V / 25.4);
    std::map<int, int> inked;  // copy -> rows with ink
    std::istringstream lines(rows.output);
    std::string line;
    while (std::getline(lines, line)) {
        int x = 0, y = 0, grey = 0;
        if (std::sscanf(line.c_str(), "%d,%d: (%d", &x, &y, &grey) == 3 && grey < 255) {
            ++inked[y / pitch];
        }
    }
    const int pictureRows = static_cast<int>(35.4 * V / 25.4);
    ASSERT_EQ(inked.size(), 3u) << rows.output.substr(0, 200);
    for (const auto& [copy, count] : inked) {
        EXPECT_GE(count, pictureRows) << "copy " << copy + 1;
    }
}

}  // namespace
}  // namespace orv::test::system
