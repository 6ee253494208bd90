// With production logging on, the window stays open on a job while the user
// looks through the program folder in a file dialog and closes it; sqlite3
// and orvane-print use the production database beside the window, and the
// window prints the job twice. The window keeps its hold on the database
// (its locks, as the kernel lists them), sqlite3 finds every record once
// while the window still runs and after it ends, and the file is whole.
// A database found damaged when a print starts, with logging on: the print
// says once that the file cannot be used and where its record waits, and
// the record reaches the file once it is put right.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/HeldLocks.h"
#include "system/RunningProgram.h"
#include "system/ScenarioSupport.h"
#include "system/VirtualDisplay.h"

namespace orv::test::system {
namespace {

namespace fs = std::filesystem;

// Whether the process holds a lock on the file.
bool HoldsALockOn(pid_t pid, const fs::path& file) {
    return !LocksHeldOn(file, pid).empty();
}

TEST(DatabaseBesideWindowScenario, EveryRecordIsKeptWhileOthersUseTheDatabaseBesideTheWindow) {
    ReferencePrinterHome home;
    const std::string picture = (home / "cyan.tif").string();
    ASSERT_TRUE(
        ImageMagickDraws("-size 120x80 xc:'rgb(0,160,230)' -density 100 -units "
                         "PixelsPerInch",
                         picture));
    const std::string job = (home / "job.pjf").string();
    ASSERT_TRUE(SampleToolLaysOut(home, job, {picture}));
    // The window's file dialogs start where the user worked last: the
    // program folder.
    home.AddSettings({"[General]", "CurPath=" + home.path().string()});
    // The first print makes the database, the administrator's switch turns
    // logging on.
    const RunResult first = home.RunProgram(ORV_PRINT_TOOL, Quote(job) + " --quiet");
    ASSERT_EQ(first.exitCode, 0) << first.output;
    ASSERT_EQ(home.Sql("UPDATE OtherParam SET ProduceManage = 1"), "");
    const fs::path db = home / "data.db";

    const VirtualDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
    // The window, started on the display from the program folder with the
    // job, as a user at a prompt there starts it.
    RunningProgram window(home, ORV_APP, {job}, "window.log", display.Name(), home.path());
    const std::string main = display.WaitForWindow(window.Pid(), "^Orvane RIP$");
    ASSERT_FALSE(main.empty()) << "the window did not show: " << window.Output();
    ASSERT_TRUE(HoldsALockOn(window.Pid(), db)) << "the window keeps the database open";

    // Open Job (Ctrl+O) lists the program folder, data.db among its files;
    // the user closes it again. A first key hides the start-up picture,
    // which takes the key it hides on.
    ASSERT_TRUE(display.PressKeys(main, "Escape ctrl+o"));
    const std::string files = display.WaitForWindow(window.Pid(), "^Open$");
    ASSERT_FALSE(files.empty()) << "no file dialog showed";
    ASSERT_TRUE(display.PressKeys(files, "Escape"));
    ASSERT_TRUE(display.WaitUntilGone(window.Pid(), files));
    EXPECT_TRUE(HoldsALockOn(window.Pid(), db)) << "the file dialog took the window's locks";

    // Beside the window: a query, and a print that records itself.
    EXPECT_EQ(home.Sql("SELECT count(*) FROM PrintRecord"), "0\n");
    const RunResult beside = home.RunProgram(ORV_PRINT_TOOL, Quote(job) + " --quiet");
    ASSERT_EQ(beside.exitCode, 0) << beside.output;
    EXPECT_EQ(home.Sql("SELECT count(*) FROM PrintRecord"), "1\n");

    // The window prints the job twice; each record shows at once. A box the
    // window showed instead would hold the launch: the bound only keeps that
    // from hanging the scenario.
    for (const char* count : {"2\n", "3\n"}) {
        const RunResult printed = home.RunProgramIn(home.path(), "timeout",
                                                    "300 " + Quote(ORV_APP) + " /p " + Quote(job));
        ASSERT_EQ(printed.exitCode, 0) << printed.output << window.Output();
        EXPECT_EQ(home.Sql("SELECT count(*) FROM PrintRecord"), count);
    }

    ASSERT_EQ(::kill(window.Pid(), SIGTERM), 0);
    EXPECT_EQ(window.Wait(), 0) << window.Output();
    EXPECT_EQ(home.Sql("PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(home.Sql("SELECT count(*), count(DISTINCT PrintID), min(StopReasonID), "
                       "max(StopReasonID) FROM PrintRecord"),
              "3|3|1|1\n");
}

TEST(DatabaseBesideWindowScenario, APrintOnADamagedDatabaseSaysSoOnceAndItsRecordWaits) {
    const struct {
        const char* name;
        std::string program;
        std::string arguments;  // after the job
    } prints[] = {
        {"orvane-print", ORV_PRINT_TOOL, ""},
        {"orvane /p", ORV_APP, "/p"},
    };
    for (const auto& p : prints) {
        SCOPED_TRACE(p.name);
        ReferencePrinterHome home;
        const std::string picture = (home / "cyan.tif").string();
        ASSERT_TRUE(ImageMagickDraws("-size 60x40 xc:'rgb(0,160,230)'", picture));
        const std::string job = (home / "job.pjf").string();
        ASSERT_TRUE(SampleToolLaysOut(home, job, {picture}));
        const auto print = [&] { return home.RunProgram(ORV_PRINT_TOOL, Quote(job) + " --quiet"); };
        const RunResult made = print();
        ASSERT_EQ(made.exitCode, 0) << made.output;
        ASSERT_EQ(home.Sql("UPDATE OtherParam SET ProduceManage = 1"), "");
        const RunResult logged = print();
        ASSERT_EQ(logged.exitCode, 0) << logged.output;
        ASSERT_EQ(home.Sql("SELECT count(*) FROM PrintRecord"), "1\n");
        const fs::path db = home / "data.db";
        const fs::path good = home / "good.db";
        fs::copy_file(db, good);
        {
            // The file's schema overwritten, as a failing disk leaves it.
            std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(1000);
            const std::string junk(2000, '\xA5');
            f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
        }

        const RunResult r =
            home.RunProgram(p.program, (p.arguments.empty() ? "" : p.arguments + " ") + Quote(job));
        EXPECT_EQ(r.exitCode, 0) << r.output;
        const std::string said = "The production database " + db.string() + " cannot be used";
        const std::size_t at = r.output.find(said);
        EXPECT_NE(at, std::string::npos) << r.output;
        EXPECT_EQ(r.output.find(said, at + 1), std::string::npos) << "said twice: " << r.output;
        EXPECT_NE(r.output.find("job records are kept in " + db.string() + ".pending"),
                  std::string::npos)
            << r.output;

        // Put right, the file takes the record that waited, then the next one.
        fs::copy_file(good, db, fs::copy_options::overwrite_existing);
        const RunResult next = print();
        ASSERT_EQ(next.exitCode, 0) << next.output;
        EXPECT_EQ(home.Sql("SELECT count(*), count(DISTINCT PrintID) FROM PrintRecord"), "3|3\n");
        EXPECT_EQ(home.Sql("PRAGMA integrity_check"), "ok\n");
    }
}

}  // namespace
}  // namespace orv::test::system
