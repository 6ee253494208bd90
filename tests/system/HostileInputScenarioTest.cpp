// A user prints jobs that went wrong or were crafted: a picture replaced by a
// named pipe or a device, a block too small to print. orvane-print ends at
// once, says why, and exits non-zero.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace {

std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

class HostileJobScenario : public ::testing::Test {
protected:
    void SetUp() override {
        home.AddSettings({"[DigitalPrinter]", "PrinterName=Epson_Stylus_Photo_750",
                          "[Epson_Stylus_Photo_750]", "HorResolution=72", "VerResolution=72"});
        picture = (home / "red.tif").string();
        ASSERT_TRUE(
            ImageMagickDraws("-size 120x80 xc:red -density 100 -units PixelsPerInch", picture));
        const std::string job = (home / "job.pjf").string();
        ASSERT_TRUE(SampleToolLaysOut(home, job, {picture}));
        jobText = ReadText(job);
    }

    // Prints the job text with orvane-print into a RIP file; a time limit
    // turns a hang into a failure instead of a stuck test run.
    RunResult Print(const std::string& text) {
        const auto job = home / "crafted.pjf";
        WriteText(job, text);
        return RunCommand("ORVANE_HOME=" + Quote(home.path().string()) + " timeout 120 " +
                          Quote(ORV_PRINT_TOOL) + " " + Quote(job.string()) + " --rip " +
                          Quote((home / "out.rip").string()) + " --identity-calibration");
    }

    ProgramHome home;
    std::string picture;
    std::string jobText;
};

TEST_F(HostileJobScenario, APictureReplacedByAPipeOrADeviceIsRefusedByName) {
    const std::string pipe = (home / "pipe.tif").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& named : {pipe, std::string("/dev/zero")}) {
        SCOPED_TRACE(named);
        const RunResult printed = Print(Replace(jobText, picture, named));
        EXPECT_EQ(printed.exitCode, 1) << printed.output;
        EXPECT_NE(printed.output.find(named + " is not a regular file"), std::string::npos)
            << printed.output;
    }
}

TEST_F(HostileJobScenario, AJobWithNothingToPrintSaysSo) {
    // The block shrunk below one printer dot: nothing of it would print.
    const RunResult printed = Print(Replace(jobText, "1.000000\t0.000000\t3.048000\t2.032000",
                                            "1.000000\t0.000000\t0.000100\t0.000100"));
    EXPECT_EQ(printed.exitCode, 1);
    EXPECT_NE(printed.output.find("nothing was printed"), std::string::npos) << printed.output;
}

}  // namespace
}  // namespace orv::test::system
