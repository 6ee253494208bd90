// A user lays pictures out into a job with the sample writer and prints it
// into a RIP file with orvane-print; our own dot counter reads the file back.
// A picture damaged after the job was saved stops the print naming it.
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
    ASSERT_TRUE(ImageMagickDraws(
        "-size 120x80 xc:'rgb(0,160,230)' -density 100 -units PixelsPerInch", picture));
    const std::string job = (home / "job.pjf").string();
    ASSERT_TRUE(SampleToolLaysOut(home, job, {picture}));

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
    ASSERT_TRUE(
        ImageMagickDraws("-size 96x64 gradient:orange-navy -depth 8 -compress lzw "
                         "-define tiff:rows-per-strip=8 -density 100 -units PixelsPerInch",
                         good));
    const std::string picture = (home / "poster.tif").string();
    fs::copy_file(good, picture);
    const std::string job = (home / "job.pjf").string();
    ASSERT_TRUE(SampleToolLaysOut(home, job, {picture}));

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

// A picture of the job went bad after the job was saved, in a strip the
// job's open does not read: the open samples every second row or fewer of a
// picture this large, and never row 1. The print meets the damage in its
// band and stops naming the picture as the open would, whichever way the
// picture's bands are read; orvane-print and "orvane /p" say the same and
// leave no task behind.
TEST(PrintJobScenario, AStripTheOpenDoesNotReadStopsThePrintNamingThePicture) {
    namespace fs = std::filesystem;
    ReferencePrinterHome home;
    const struct {
        const char* name;
        const char* size;
        const char* compression;
        orv::test::StripDamage damage;
    } cases[] = {
        {"uncompressed, read in place", "2200x1100", "none", orv::test::StripDamage::PastTheEnd},
        {"LZW, decoded in place and ahead", "2200x1100", "lzw",
         orv::test::StripDamage::Overwritten},
        {"Deflate, read whole into memory", "1400x1300", "zip", orv::test::StripDamage::CutShort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string picture = (home / "poster.tif").string();
        ASSERT_TRUE(ImageMagickDraws("-size " + std::string(c.size) +
                                         " gradient:orange-navy -depth 8 -compress " +
                                         c.compression +
                                         " -define tiff:rows-per-strip=1 "
                                         "-density 300 -units PixelsPerInch",
                                     picture));
        const std::string job = (home / "job.pjf").string();
        ASSERT_TRUE(SampleToolLaysOut(home, job, {picture}));
        ASSERT_TRUE(orv::test::DamageStrip(picture, 1, c.damage));

        const std::string named = "The picture " + picture + " cannot be read: FILE  BAD DATA";
        std::string said[2];
        const RunResult runs[] = {home.RunProgram(ORV_PRINT_TOOL, Quote(job) + " --printer"),
                                  home.RunProgramWithoutDisplay(ORV_APP, "/p " + Quote(job))};
        for (int i = 0; i < 2; ++i) {
            const RunResult& r = runs[i];
            EXPECT_EQ(r.exitCode, 1) << r.output;
            EXPECT_EQ(r.output.find("did not open"), std::string::npos) << r.output;
            const std::size_t at = r.output.find(named);
            EXPECT_NE(at, std::string::npos) << r.output;
            if (at != std::string::npos) {
                said[i] = r.output.substr(at, r.output.find('\n', at) - at);
            }
            for (const auto& e :
                 fs::directory_iterator(fs::exists(home.Output()) ? home.Output() : home.path())) {
                EXPECT_EQ(e.path().filename().string().rfind("task", 0), std::string::npos)
                    << e.path();
            }
        }
        EXPECT_EQ(said[0], said[1]);
        fs::remove(picture);
    }
}

}  // namespace
}  // namespace orv::test::system
