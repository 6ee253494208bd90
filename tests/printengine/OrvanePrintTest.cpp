// orvane-print as a program: a job printed into a RIP file exits 0 and the
// dot counter reads the file; a job whose image is gone exits 1 and writes
// nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "printengine/DotCounter.h"
#include "support/TempDir.h"

using orv::test::TempDir;

namespace {

namespace fs = std::filesystem;

// A program folder of its own: the build's data files and a settings file
// that names a port printer (its port stays closed for a RIP-only job).
struct ProgramFolder {
    TempDir dir;
    ProgramFolder() {
        for (const char* name : {"InkDefine.dat", "EDPar.txt", "profile"}) {
            fs::copy(fs::path(ORV_PROGRAM_DIR) / name, dir.path() / name,
                     fs::copy_options::recursive);
        }
        std::ofstream ini(dir.path() / "Orvane.ini");
        ini << "[DigitalPrinter]\r\nPrinterName=Epson_Stylus_Photo_750\r\n"
            << "[Epson_Stylus_Photo_750]\r\nHorResolution=72\r\nVerResolution=72\r\n";
    }
};

int RunTool(const ProgramFolder& home, const std::string& args) {
    const std::string command = "ORVANE_HOME='" + home.dir.path().string() + "' '" +
                                ORV_PRINT_TOOL + "' " + args + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string MakeJob(const TempDir& dir, bool keepImage) {
    const std::string image = (dir.path() / "pic.bmp").string();
    EXPECT_EQ(std::system(("convert -size 80x60 gradient:cyan-magenta -density 100 -units "
                           "PixelsPerInch '" +
                           image + "'")
                              .c_str()),
              0);
    const std::string job = (dir.path() / "job.pjf").string();
    EXPECT_EQ(std::system(("'" + std::string(ORV_SAMPLE_TOOL) + "' --layout '" + job + "' '" +
                           image + "' >/dev/null")
                              .c_str()),
              0);
    if (!keepImage) {
        fs::remove(image);
    }
    return job;
}

}  // namespace

TEST(OrvanePrintTest, CompletedJobExitsZeroWithARipFileTheDotCounterReads) {
    ProgramFolder home;
    TempDir work;
    const std::string job = MakeJob(work, true);
    const std::string rip = (work.path() / "out.rip").string();
    ASSERT_EQ(RunTool(home, "'" + job + "' --rip '" + rip + "' --identity-calibration"), 0);
    CDotCounter counter;
    ASSERT_EQ(counter.CountFile(rip), 1);
    ASSERT_EQ(counter.Count(), 1);
    EXPECT_EQ(counter.InkCount(), 4);
    std::int64_t dots = 0;
    for (int i = 0; i < counter.InkCount(); ++i) {
        dots += counter.TotalDots(i);
    }
    EXPECT_GT(dots, 0);
}

TEST(OrvanePrintTest, MissingImageExitsOneAndWritesNothing) {
    ProgramFolder home;
    TempDir work;
    const std::string job = MakeJob(work, false);
    const std::string rip = (work.path() / "none.rip").string();
    EXPECT_EQ(RunTool(home, "'" + job + "' --rip '" + rip + "' --identity-calibration"), 1);
    EXPECT_FALSE(fs::exists(rip));
    EXPECT_EQ(RunTool(home, "--copies 0 '" + job + "'"), 2);
}

// The printer's own calibration needs its colour data file: without one the
// job is refused ("Please select density file!").
TEST(OrvanePrintTest, PrinterWithoutColourDataExitsOne) {
    ProgramFolder home;
    TempDir work;
    const std::string job = MakeJob(work, true);
    const std::string rip = (work.path() / "none.rip").string();
    EXPECT_EQ(RunTool(home, "'" + job + "' --rip '" + rip + "'"), 1);
    EXPECT_FALSE(fs::exists(rip));
}

namespace {

// What orvane-print says, with its exit code (standard error included).
std::pair<int, std::string> RunToolSaying(const ProgramFolder& home, const std::string& args) {
    const std::string command =
        "ORVANE_HOME='" + home.dir.path().string() + "' '" + ORV_PRINT_TOOL + "' " + args + " 2>&1";
    std::string said;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {-1, said};
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        said += buffer;
    }
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, said};
}

}  // namespace

// A command line or a file that is not what orvane-print takes is named in
// its message, with what is expected instead.
TEST(OrvanePrintTest, AWrongOptionOrFileIsNamedWithWhatIsExpected) {
    ProgramFolder home;
    TempDir work;
    const std::string picture = (work.path() / "picture.tif").string();
    const std::string rip = (work.path() / "file.rip").string();
    std::ofstream(picture) << "II*";
    std::ofstream(rip) << "not a job";
    const struct {
        std::string args;
        int exitCode;
        std::string said;
    } cases[] = {
        {"--bogus job.pjf", 2, "unknown option \"--bogus\""},
        {"job.pjf --copies", 2, "option \"--copies\" needs a value"},
        {"job.pjf --copies two", 2, "\"two\" is not a number of copies"},
        {"job.pjf --distance -3", 2, "\"-3\" is not a distance"},
        {"a.pjf b.pjf", 2, "\"a.pjf\" is the job, \"b.pjf\" is one more"},
        {"", 2, "no print job given: a print job (.pjf)"},
        {"'" + picture + "'", 1, picture + " is not a print job: a print job (.pjf)"},
        {"'" + rip + "' --rip out.rip", 1, rip + " is not a print job: a print job (.pjf)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto [code, said] = RunToolSaying(home, c.args);
        EXPECT_EQ(code, c.exitCode) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(said.find("BAD DATA"), std::string::npos) << said;
    }
}

// The production database is read beside the job's open: a replay of its
// journal that waits for another writer's lock holds up no job. The lock is
// let go only once the job's file has been opened, so the job cannot open
// while the tool still waits for the database.
TEST(OrvanePrintTest, TheJobOpensWhileTheDatabaseWaitsForItsJournal) {
    ProgramFolder home;
    TempDir work;
    const std::string job = MakeJob(work, true);
    const std::string rip = (work.path() / "out.rip").string();
    const fs::path journal = home.dir.path() / "data.db.pending";
    std::ofstream(journal) << "ORVANE JOB JOURNAL 1\n";
    const int held = ::open(journal.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, job.c_str(), IN_OPEN), 0);

    const std::string command = "ORVANE_HOME='" + home.dir.path().string() + "' '" +
                                ORV_PRINT_TOOL + "' '" + job + "' --rip '" + rip +
                                "' --identity-calibration 2>&1";
    FILE* tool = ::popen(command.c_str(), "r");
    ASSERT_NE(tool, nullptr);
    // The bound only ends a test that fails.
    pollfd ready{watch, POLLIN, 0};
    const int opened = ::poll(&ready, 1, 60000);
    ::flock(held, LOCK_UN);
    ::close(held);
    ::close(watch);
    std::string said;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, tool) != nullptr) {
        said += buffer;
    }
    const int status = ::pclose(tool);
    EXPECT_EQ(opened, 1) << "the job opened only once the database was read";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    EXPECT_TRUE(fs::exists(rip));
    // The journal was replayed once its lock was free.
    EXPECT_FALSE(fs::exists(journal));
}

// What a damaged database says comes first, once, as when it was read before
// the job: before the job's own failure, and without hiding a printed job.
TEST(OrvanePrintTest, ADamagedDatabaseIsReportedBeforeTheJobsOwnMessages) {
    const struct {
        bool keepImage;
        int exitCode;
        std::string after;
    } cases[] = {
        {false, 1, "did not open"},
        {true, 0, "RIP file:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        ProgramFolder home;
        TempDir work;
        const std::string job = MakeJob(work, c.keepImage);
        std::ofstream(home.dir.path() / "data.db") << "not a database, but long enough to be read "
                                                      "as one: SQLite checks its header first";
        const auto [code, said] =
            RunToolSaying(home, "'" + job + "' --rip '" + (work.path() / "out.rip").string() +
                                    "' --identity-calibration");
        EXPECT_EQ(code, c.exitCode) << said;
        const std::size_t database = said.find("The production database");
        ASSERT_NE(database, std::string::npos) << said;
        EXPECT_EQ(said.find("The production database", database + 1), std::string::npos) << said;
        const std::size_t after = said.find(c.after);
        ASSERT_NE(after, std::string::npos) << said;
        EXPECT_LT(database, after) << said;
    }
}
