// A user lays pictures out into a job with the sample writer and prints it
// into a RIP file with orvane-print; our own dot counter reads the file back.
#include <gtest/gtest.h>

#include <string>

#include "printengine/DotCounter.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace {

TEST(PrintJobScenario, LaidOutPicturesPrintIntoARipFileWithDotsInEveryInk) {
    ProgramHome home;
    // A port printer: its port stays closed for a job printed only into a RIP file.
    home.AddSettings({"[DigitalPrinter]", "PrinterName=Epson_Stylus_Photo_750",
                      "[Epson_Stylus_Photo_750]", "HorResolution=72", "VerResolution=72"});
    const std::string picture = (home / "cyan.tif").string();
    ASSERT_EQ(
        RunCommand("convert -size 120x80 xc:'rgb(0,160,230)' -density 100 -units PixelsPerInch " +
                   Quote(picture))
            .exitCode,
        0);
    const std::string job = (home / "job.pjf").string();
    const RunResult laid =
        home.RunProgram(ORV_SAMPLE_TOOL, "--layout " + Quote(job) + " " + Quote(picture));
    ASSERT_EQ(laid.exitCode, 0) << laid.output;

    const std::string rip = (home / "job.rip").string();
    const RunResult printed = home.RunProgram(
        ORV_PRINT_TOOL, Quote(job) + " --rip " + Quote(rip) + " --identity-calibration");
    ASSERT_EQ(printed.exitCode, 0) << printed.output;

    CDotCounter counter;
    ASSERT_EQ(counter.CountFile(rip), 1);
    ASSERT_EQ(counter.Count(), 1);
    ASSERT_EQ(counter.InkCount(), 4);
    // A cyan picture prints mostly in the first ink.
    EXPECT_GT(counter.TotalDots(0), counter.TotalDots(1));
    EXPECT_GT(counter.TotalDots(0), counter.TotalDots(3));
}

}  // namespace
}  // namespace orv::test::system
