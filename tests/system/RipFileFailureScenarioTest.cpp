// A user prints a job into a RIP file that cannot be written: into a folder
// that is not there, and past the process's file-size limit while the
// header and the picture are written or later with the dots. Each time
// orvane-print names the file the user gave and the real cause (a limit of
// the process, not a full disk), never the hidden temporary file, and
// nothing is left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "system/RipReading.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> FolderNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    return names;
}

TEST(RipFileFailureScenario, AFileThatCannotBeWrittenIsNamedWithItsCause) {
    ProgramHome home;
    home.AddSettings({"[DigitalPrinter]", "PrinterName=Epson_Stylus_Photo_750",
                      "[Epson_Stylus_Photo_750]", "HorResolution=360", "VerResolution=360"});
    const std::string picture = (home / "noise.tif").string();
    ASSERT_TRUE(ImageMagickDraws(kCoarseNoise, picture));
    const std::string job = (home / "job.pjf").string();
    ASSERT_TRUE(SampleToolLaysOut(home, job, {picture}));
    const fs::path out = home / "out";
    fs::create_directories(out);
    const auto print = [&](const fs::path& rip, std::uint64_t limit) {
        return home.RunProgramWithFileSizeLimit(
            limit, ORV_PRINT_TOOL,
            Quote(job) + " --rip " + Quote(rip.string()) + " --identity-calibration");
    };

    // The whole file, to know how much room the header and picture take.
    const fs::path whole = out / "whole.rip";
    const RunResult printed = print(whole, 0);
    ASSERT_EQ(printed.exitCode, 0) << printed.output;
    const std::optional<RipRoom> room = MeasureRipRoom(whole);
    ASSERT_TRUE(room) << whole;
    ASSERT_GT(room->whole, 2 * room->picture) << "the dots must outweigh the picture";

    constexpr const char* kLimit =
        "The file is larger than this process may write (its file-size limit, ulimit -f).";
    const struct {
        const char* name;
        fs::path rip;
        std::uint64_t limit;
        const char* cause;
    } cases[] = {
        {"no such folder", home / "gone" / "job.rip", 0, "All or part of the path is invalid."},
        {"limit at the picture", out / "early.rip", room->picture / 2, kLimit},
        {"limit with the dots", out / "late.rip", (room->picture + room->whole) / 2, kLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = print(c.rip, c.limit);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(c.rip.string()), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.cause), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("An unspecified error occurred."), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("The disk is full."), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find(".orvtmp"), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(c.rip));
    }
    EXPECT_EQ(FolderNames(out), std::vector<std::string>{"whole.rip"});
}

}  // namespace
}  // namespace orv::test::system
