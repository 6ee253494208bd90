// With production logging on, a user prints a job with orvane-print on the
// printer and into a RIP file, or on the reference printer alone, on a disk
// that fills (a file-size limit) while the dots are written, or with the
// printer's output folder unusable; or hands such a job to the running
// window with "orvane /p", and then one that fits. The program names the
// file or folder and the cause and ends with an error; the production
// database, as sqlite3 reads it, holds the job as failed (stop reason 2),
// never as finished, and the window's next job prints.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "system/RipReading.h"
#include "system/RunningProgram.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace {

namespace fs = std::filesystem;

// What every output says of a write that its file-size limit stopped: the
// limit, and the whole path of the file.
constexpr const char* kPastTheLimit =
    "The file is larger than this process may write (its file-size limit, ulimit -f).\nFile: ";

// The largest channel image of the reference printer's task in its output
// folder.
std::uint64_t LargestTaskImage(const fs::path& output) {
    std::uint64_t largest = 0;
    for (const auto& entry : fs::directory_iterator(output)) {
        if (entry.path().extension() == ".tif") {
            largest = std::max<std::uint64_t>(largest, entry.file_size());
        }
    }
    return largest;
}

TEST(FailedPrintRecordScenario, APrintWhoseRipFileCannotBeWrittenIsRecordedAsFailed) {
    const ReferencePrinterJob home(kCoarseNoise);
    ASSERT_TRUE(home.Ready());
    const std::string job = home.Job();
    const auto print = [&](const fs::path& rip, std::uint64_t limit) {
        return home.RunProgramWithFileSizeLimit(
            limit, ORV_PRINT_TOOL, Quote(job) + " --printer --rip " + Quote(rip.string()));
    };

    // The whole file, printed before logging is on, tells how much room the
    // header and the picture take; the print makes the database.
    const fs::path whole = home / "whole.rip";
    const RunResult printed = print(whole, 0);
    ASSERT_EQ(printed.exitCode, 0) << printed.output;
    const std::optional<RipRoom> room = MeasureRipRoom(whole);
    ASSERT_TRUE(room) << whole;
    ASSERT_GT(room->whole, 2 * room->picture) << "the dots must outweigh the picture";
    ASSERT_EQ(home.Sql("UPDATE OtherParam SET ProduceManage = 1"), "");

    const fs::path late = home / "late.rip";
    const RunResult failed = print(late, (room->picture + room->whole) / 2);
    EXPECT_EQ(failed.exitCode, 1) << failed.output;
    EXPECT_NE(failed.output.find(late.string()), std::string::npos) << failed.output;
    EXPECT_NE(failed.output.find("larger than this process may write"), std::string::npos)
        << failed.output;
    EXPECT_FALSE(fs::exists(late));
    EXPECT_EQ(home.Sql("SELECT count(*), group_concat(StopReasonID) FROM PrintRecord"), "1|2\n")
        << failed.output;
}

// The reference printer writes a task's images into its output folder: a
// disk that fills in the middle of the job, or with its last row (which the
// printer hands over as the job ends, after every row was output), fails
// the print, and no image of the task is left.
TEST(FailedPrintRecordScenario, APrintWhosePrinterOutputCannotBeWrittenIsRecordedAsFailed) {
    const ReferencePrinterJob home(kCoarseNoise);
    ASSERT_TRUE(home.Ready());
    const std::string job = home.Job();
    const auto print = [&](std::uint64_t limit) {
        return home.RunProgramWithFileSizeLimit(limit, ORV_PRINT_TOOL, Quote(job) + " --printer");
    };

    // The whole task, printed before logging is on, tells how large its
    // largest image grows; the print makes the database.
    const RunResult printed = print(0);
    ASSERT_EQ(printed.exitCode, 0) << printed.output;
    const std::uint64_t largest = LargestTaskImage(home.Output());
    ASSERT_GT(largest, 100000U) << printed.output;
    fs::remove_all(home.Output());
    ASSERT_EQ(home.Sql("UPDATE OtherParam SET ProduceManage = 1"), "");

    const struct {
        const char* name;
        std::uint64_t limit;
    } cases[] = {
        {"in the middle of the job", largest / 2},
        // The image's last bytes are written with its last row.
        {"with the last row", largest - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult failed = print(c.limit);
        EXPECT_EQ(failed.exitCode, 1) << failed.output;
        // The program's own message, not only the printer's console line.
        EXPECT_NE(failed.output.find(std::string("orvane-print: ") + kPastTheLimit +
                                     (home.Output() / "task001-ch").string()),
                  std::string::npos)
            << failed.output;
        EXPECT_EQ(failed.output.find("Printed on"), std::string::npos) << failed.output;
        EXPECT_FALSE(fs::exists(home.Output() / "task001-ch0.tif")) << failed.output;
    }
    EXPECT_EQ(home.Sql("SELECT count(*), group_concat(StopReasonID) FROM PrintRecord"), "2|2,2\n");
}

// The reference printer's output folder cannot be made, as a plain file
// stands in its place: the print says which folder, why and what to do.
TEST(FailedPrintRecordScenario, APrintWhosePrinterOutputFolderCannotBeMadeIsRecordedAsFailed) {
    const ReferencePrinterJob home(kCoarseNoise);
    ASSERT_TRUE(home.Ready());
    const std::string job = home.Job();
    const RunResult printed = home.RunProgram(ORV_PRINT_TOOL, Quote(job) + " --printer");
    ASSERT_EQ(printed.exitCode, 0) << printed.output;
    ASSERT_EQ(home.Sql("UPDATE OtherParam SET ProduceManage = 1"), "");

    fs::remove_all(home.Output());
    std::ofstream(home.Output()) << "not a folder";
    const RunResult failed = home.RunProgram(ORV_PRINT_TOOL, Quote(job) + " --printer");
    EXPECT_EQ(failed.exitCode, 1) << failed.output;
    EXPECT_NE(
        failed.output.find("orvane-print: The printer's output folder " + home.Output().string() +
                           " cannot be made or written: Not a directory. Remove any file that "
                           "stands in its place and make sure you may write there"),
        std::string::npos)
        << failed.output;
    EXPECT_EQ(ReadText(home.Output()), "not a folder");
    EXPECT_EQ(home.Sql("SELECT count(*), group_concat(StopReasonID) FROM PrintRecord"), "1|2\n");
}

// The running window, whose files may grow no larger than half the largest
// image of a job's task, is handed that job and then a small one with
// "orvane /p". The first fails: the launch hears the file and the limit, and
// the job is recorded as failed without the Stop Reason question, which
// would hold the launch. The window's next job prints and is recorded as
// finished.
TEST(FailedPrintRecordScenario, AHandedPrintThatFailsIsRecordedAsFailedAndTheWindowsNextPrints) {
    const ReferencePrinterJob home(kCoarseNoise);
    ASSERT_TRUE(home.Ready());
    const std::string job = home.Job();
    const std::string dot = (home / "dot.tif").string();
    ASSERT_TRUE(ImageMagickDraws(
        "-size 20x10 xc:gray +noise Random -density 100 -units PixelsPerInch", dot));
    const std::string small = (home / "small.pjf").string();
    ASSERT_TRUE(SampleToolLaysOut(home, small, {dot}));
    const RunResult printed = home.RunProgram(ORV_PRINT_TOOL, Quote(job) + " --printer");
    ASSERT_EQ(printed.exitCode, 0) << printed.output;
    const std::uint64_t limit = LargestTaskImage(home.Output()) / 2;
    ASSERT_GT(limit, 50000U) << printed.output;
    fs::remove_all(home.Output());
    ASSERT_EQ(home.Sql("UPDATE OtherParam SET ProduceManage = 1"), "");

    const std::string fsize = std::to_string(limit);
    RunningProgram window(home, "prlimit", {"--fsize=" + fsize + ":" + fsize, ORV_APP});
    ASSERT_GT(window.Pid(), 0);
    ASSERT_TRUE(WaitForChange(
        home.Runtime(), [&] { return fs::is_socket(home.Runtime() / "orvane-instance.socket"); },
        window.Pid()))
        << window.Output();
    // The bound only keeps a launch held by a question from hanging the scenario.
    const auto hand = [&](const std::string& handed) {
        return home.RunProgramIn(home.path(), "timeout",
                                 "300 " + Quote(ORV_APP) + " /p " + Quote(handed));
    };
    const RunResult failed = hand(job);
    EXPECT_EQ(failed.exitCode, 1) << failed.output << window.Output();
    EXPECT_NE(failed.output.find(kPastTheLimit + (home.Output() / "task001-ch").string()),
              std::string::npos)
        << failed.output;
    EXPECT_EQ(home.Sql("SELECT count(*), group_concat(StopReasonID) FROM PrintRecord"), "1|2\n");

    const RunResult next = hand(small);
    EXPECT_EQ(next.exitCode, 0) << next.output << window.Output();
    EXPECT_NE(next.output.find("Printed on RARAvododa"), std::string::npos) << next.output;
    EXPECT_EQ(home.Sql("SELECT count(*), group_concat(StopReasonID) FROM "
                       "(SELECT StopReasonID FROM PrintRecord ORDER BY PrintID)"),
              "2|2,1\n");
    ASSERT_EQ(::kill(window.Pid(), SIGTERM), 0);
    EXPECT_EQ(window.Wait(), 0) << window.Output();
}

}  // namespace
}  // namespace orv::test::system
