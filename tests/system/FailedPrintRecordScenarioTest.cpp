// With production logging on, a user prints a job with orvane-print on the
// printer and into a RIP file, or on the reference printer alone, on a disk
// that fills (a file-size limit) while the dots are written. The program
// names the file and the cause and ends with an error; the production
// database, as sqlite3 reads it, holds the job as failed (stop reason 2),
// never as finished.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "system/RipReading.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace {

namespace fs = std::filesystem;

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
    std::uint64_t largest = 0;
    for (const auto& entry : fs::directory_iterator(home.Output())) {
        if (entry.path().extension() == ".tif") {
            largest = std::max<std::uint64_t>(largest, entry.file_size());
        }
    }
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
        EXPECT_NE(failed.output.find("orvane-print: cannot write task001-ch"), std::string::npos)
            << failed.output;
        EXPECT_NE(failed.output.find("File too large"), std::string::npos) << failed.output;
        EXPECT_EQ(failed.output.find("Printed on"), std::string::npos) << failed.output;
        EXPECT_FALSE(fs::exists(home.Output() / "task001-ch0.tif")) << failed.output;
    }
    EXPECT_EQ(home.Sql("SELECT count(*), group_concat(StopReasonID) FROM PrintRecord"), "2|2,2\n");
}

}  // namespace
}  // namespace orv::test::system
