// With production logging on, a user prints a job with orvane-print on the
// printer and into a RIP file on a disk that fills (a file-size limit) while
// the dots are written. The program names the file and the cause and ends
// with an error; the production database, as sqlite3 reads it, holds the job
// as failed (stop reason 2), never as finished.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "system/RipReading.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace {

namespace fs = std::filesystem;

TEST(FailedPrintRecordScenario, APrintWhoseRipFileCannotBeWrittenIsRecordedAsFailed) {
    ReferencePrinterHome home;
    const std::string picture = (home / "noise.tif").string();
    ASSERT_TRUE(ImageMagickDraws(kCoarseNoise, picture));
    const std::string job = (home / "job.pjf").string();
    ASSERT_TRUE(SampleToolLaysOut(home, job, {picture}));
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

}  // namespace
}  // namespace orv::test::system
