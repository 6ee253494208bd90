// With production logging on, a user prints a job with orvane-print on the
// printer and into a RIP file on a disk that fills (a file-size limit) while
// the dots are written. The program names the file and the cause and ends
// with an error; the production database, as sqlite3 reads it, holds the job
// as failed (stop reason 2), never as finished.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "printengine/RipFile.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace {

namespace fs = std::filesystem;

TEST(FailedPrintRecordScenario, APrintWhoseRipFileCannotBeWrittenIsRecordedAsFailed) {
    ReferencePrinterHome home;
    // A few coarse pixels of noise: a small picture to prepare that still
    // halftones into rows that do not run-code short.
    const std::string picture = (home / "noise.tif").string();
    ASSERT_EQ(RunCommand("convert -size 60x40 xc:gray +noise Random -density 10 -units "
                         "PixelsPerInch " +
                         Quote(picture))
                  .exitCode,
              0);
    const std::string job = (home / "job.pjf").string();
    const RunResult laid =
        home.RunProgram(ORV_SAMPLE_TOOL, "--layout " + Quote(job) + " " + Quote(picture));
    ASSERT_EQ(laid.exitCode, 0) << laid.output;
    const auto sql = [&](const std::string& statement) {
        const RunResult r = RunCommand("sqlite3 -batch " + Quote((home / "data.db").string()) +
                                       " " + Quote(statement));
        return r.exitCode == 0 ? r.output : "sqlite3 failed: " + r.output;
    };
    const auto print = [&](const fs::path& rip, std::uint64_t limit) {
        // The limit is the disk's room; writes past it fail instead of
        // ending the program.
        const std::string limited = limit > 0 ? "prlimit --fsize=" + std::to_string(limit) + ":" +
                                                    std::to_string(limit) + " "
                                              : std::string();
        return RunCommand("trap '' XFSZ; XDG_RUNTIME_DIR=" + Quote(home.Runtime().string()) +
                          " ORVANE_HOME=" + Quote(home.path().string()) + " " + limited +
                          Quote(ORV_PRINT_TOOL) + " " + Quote(job) + " --printer --rip " +
                          Quote(rip.string()));
    };

    // The whole file, printed before logging is on, tells how much room the
    // header and the picture take; the print makes the database.
    const fs::path whole = home / "whole.rip";
    const RunResult printed = print(whole, 0);
    ASSERT_EQ(printed.exitCode, 0) << printed.output;
    CRipFile file;
    ASSERT_EQ(file.Open(whole), 1);
    const std::uint64_t picture3 = 3ULL *
                                   static_cast<std::uint64_t>(file.GetHeader()->m_nPreviewWidth) *
                                   static_cast<std::uint64_t>(file.GetHeader()->m_nPreviewHeight);
    file.CloseRead();
    const std::uint64_t size = fs::file_size(whole);
    ASSERT_GT(size, 2 * picture3) << "the dots must outweigh the picture";
    ASSERT_EQ(sql("UPDATE OtherParam SET ProduceManage = 1"), "");

    const fs::path late = home / "late.rip";
    const RunResult failed = print(late, (picture3 + size) / 2);
    EXPECT_EQ(failed.exitCode, 1) << failed.output;
    EXPECT_NE(failed.output.find(late.string()), std::string::npos) << failed.output;
    EXPECT_NE(failed.output.find("larger than this process may write"), std::string::npos)
        << failed.output;
    EXPECT_FALSE(fs::exists(late));
    EXPECT_EQ(sql("SELECT count(*), group_concat(StopReasonID) FROM PrintRecord"), "1|2\n")
        << failed.output;
}

}  // namespace
}  // namespace orv::test::system
