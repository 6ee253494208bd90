// A user lays pictures out into a job with the sample writer and prints it
// into a RIP file with orvane-print; our own dot counter reads the file back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "printengine/DotCounter.h"
#include "support/DamagedTiff.h"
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

// A picture of the job went bad in one strip after the job was saved: the
// print stops before any output and its error names the picture to replace;
// with a good copy back in place the same job prints.
TEST(PrintJobScenario, APictureDamagedInOneStripStopsTheJobNamingThePicture) {
    namespace fs = std::filesystem;
    ProgramHome home;
    home.AddSettings({"[DigitalPrinter]", "PrinterName=Epson_Stylus_Photo_750",
                      "[Epson_Stylus_Photo_750]", "HorResolution=72", "VerResolution=72"});
    const std::string good = (home / "good.tif").string();
    ASSERT_EQ(RunCommand("convert -size 96x64 gradient:orange-navy -depth 8 -compress lzw "
                         "-define tiff:rows-per-strip=8 -density 100 -units PixelsPerInch " +
                         Quote(good))
                  .exitCode,
              0);
    const std::string picture = (home / "poster.tif").string();
    fs::copy_file(good, picture);
    const std::string job = (home / "job.pjf").string();
    const RunResult laid =
        home.RunProgram(ORV_SAMPLE_TOOL, "--layout " + Quote(job) + " " + Quote(picture));
    ASSERT_EQ(laid.exitCode, 0) << laid.output;

    ASSERT_TRUE(orv::test::DamageStrip(picture, 4, orv::test::StripDamage::Overwritten));
    const std::string rip = (home / "job.rip").string();
    const std::string print = "XDG_RUNTIME_DIR=" + Quote(home.Runtime().string()) +
                              " ORVANE_HOME=" + Quote(home.path().string()) + " " +
                              Quote(ORV_PRINT_TOOL) + " " + Quote(job) + " --rip " + Quote(rip) +
                              " --identity-calibration";
    // Standard error alone: the error a console user reads.
    const RunResult failed = RunCommand("{ " + print + " 2>&1 >/dev/null; }");
    EXPECT_NE(failed.exitCode, 0);
    EXPECT_NE(failed.output.find(job), std::string::npos) << failed.output;
    EXPECT_NE(failed.output.find(picture), std::string::npos) << failed.output;
    EXPECT_FALSE(fs::exists(rip));

    fs::copy_file(good, picture, fs::copy_options::overwrite_existing);
    const RunResult printed = RunCommand(print);
    ASSERT_EQ(printed.exitCode, 0) << printed.output;
    CDotCounter counter;
    ASSERT_EQ(counter.CountFile(rip), 1);
    ASSERT_EQ(counter.Count(), 1);
    ASSERT_EQ(counter.InkCount(), 4);
    EXPECT_GT(counter.TotalDots(0) + counter.TotalDots(3), 0);
}

}  // namespace
}  // namespace orv::test::system
