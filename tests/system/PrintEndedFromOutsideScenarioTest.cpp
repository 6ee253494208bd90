// A print ended from outside the program: the session ends (SIGTERM) or the
// terminal closes (SIGHUP) while the printer holds a row, the program is
// killed outright, or a file may grow no further (a file-size limit).
// orvane-print and "orvane /p" stop the job as a cancel does: the unfinished
// RIP file and the printer's task files are gone; a killed print leaves
// nothing under a task file's name; a write past the limit fails naming its
// file and the limit, not a full disk. A reference printer whose output
// folder has used up its task numbers refuses the job naming the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "system/RunningProgram.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace {

namespace fs = std::filesystem;

// A program folder with the reference printer plug-in, its measured inks and
// a job of one noisy picture.
class PrinterHome : public ReferencePrinterHome {
public:
    PrinterHome() {
        fs::create_directories(Output());
        const std::string picture = (path() / "noise.tif").string();
        EXPECT_TRUE(ImageMagickDraws(
            "-size 300x200 xc:gray +noise Random -density 150 -units PixelsPerInch", picture));
        EXPECT_TRUE(SampleToolLaysOut(*this, Job(), {picture}));
    }
    std::string Job() const { return (path() / "job.pjf").string(); }
    // A line for the plug-in's own settings file.
    void SetPrinter(const std::string& line) const {
        std::ofstream(path() / "plugins" / "VEDEzozerAvu.ini", std::ios::app) << line << "\n";
    }
    // What the printer's folder and the home hold beyond calls.log and the
    // files the scenario made.
    std::vector<std::string> LeftBehind() const {
        std::vector<std::string> left;
        for (const fs::path& folder : {Output(), path()}) {
            for (const auto& e : fs::directory_iterator(folder)) {
                const std::string name = e.path().filename().string();
                if (name.rfind("task", 0) == 0 || name.find(".rip") != std::string::npos ||
                    name.find(".orvtmp") != std::string::npos) {
                    left.push_back(name);
                }
            }
        }
        return left;
    }
};

TEST(PrintEndedFromOutsideScenario, ASignalStopsThePrintAsACancelDoes) {
    PrinterHome home;
    // The printer takes ten rows and then holds the eleventh, as one out of
    // media does: the print cannot end by itself.
    home.SetPrinter("BusyFromRow=10");
    const std::string rip = (home / "job.rip").string();
    const std::vector<std::string> tool = {home.Job(), "--printer", "--rip", rip};
    const std::vector<std::string> shell = {"/p", home.Job()};
    const struct {
        const char* name;
        std::string program;
        std::vector<std::string> arguments;
        int signal;
    } cases[] = {
        {"orvane-print, SIGTERM", ORV_PRINT_TOOL, tool, SIGTERM},
        {"orvane-print, SIGHUP", ORV_PRINT_TOOL, tool, SIGHUP},
        {"orvane /p, SIGTERM", ORV_APP, shell, SIGTERM},
        {"orvane /p, SIGHUP", ORV_APP, shell, SIGHUP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(home.Output() / "calls.log");
        RunningProgram program(home, c.program, c.arguments);
        ASSERT_TRUE(WaitForText(home.Output() / "calls.log", "busy from row 10", program.Pid()));
        ::kill(program.Pid(), c.signal);
        const RunResult r = program.Result();
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(home.Job() + ": the job was cancelled"), std::string::npos)
            << r.output;
        EXPECT_EQ(home.LeftBehind(), std::vector<std::string>{}) << r.output;
        std::ifstream log(home.Output() / "calls.log");
        const std::string calls((std::istreambuf_iterator<char>(log)),
                                std::istreambuf_iterator<char>());
        EXPECT_NE(calls.find("XJMRequestCancelTask"), std::string::npos) << calls;
    }
}

// A print killed outright (no handler of ours runs) while the printer holds
// a row leaves nothing under the name of a task file: a channel image takes
// its name only when the task is whole. The next print's task is whole, and
// the same byte for byte as the job's print before the killed one.
TEST(PrintEndedFromOutsideScenario, AKilledPrintLeavesNoTaskFileUnderItsName) {
    const auto taskFiles = [](const fs::path& folder, const std::string& task) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(task, 0) == 0) {
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto channels = [](const std::string& task) {
        std::vector<std::string> names;
        for (int c = 0; c < 4; ++c) {
            names.push_back(task + "-ch" + std::to_string(c) + ".tif");
        }
        return names;
    };
    const struct {
        const char* name;
        bool shell;
    } cases[] = {{"orvane-print", false}, {"orvane /p", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterHome home;
        const std::string program = c.shell ? ORV_APP : ORV_PRINT_TOOL;
        const std::vector<std::string> arguments =
            c.shell ? std::vector<std::string>{"/p", home.Job()}
                    : std::vector<std::string>{home.Job(), "--printer"};
        const RunResult before = home.RunProgram(program, Quote(arguments));
        ASSERT_EQ(before.exitCode, 0) << before.output;
        ASSERT_EQ(taskFiles(home.Output(), "task"), channels("task001"));

        home.SetPrinter("BusyFromRow=10");
        {
            RunningProgram killed(home, program, arguments);
            ASSERT_TRUE(WaitForText(home.Output() / "calls.log", "busy from row 10", killed.Pid()));
            ::kill(killed.Pid(), SIGKILL);
            killed.Wait();
        }
        EXPECT_EQ(taskFiles(home.Output(), "task"), channels("task001"));

        home.SetPrinter("BusyFromRow=-1");
        const RunResult next = home.RunProgram(program, Quote(arguments));
        ASSERT_EQ(next.exitCode, 0) << next.output;
        // The killed print's number stays taken while its hidden files are
        // about; the next print numbers on.
        EXPECT_EQ(taskFiles(home.Output(), "task002"), std::vector<std::string>{});
        const std::vector<std::string> whole = channels("task003");
        ASSERT_EQ(taskFiles(home.Output(), "task003"), whole);
        const std::vector<std::string> first = channels("task001");
        for (std::size_t ch = 0; ch < whole.size(); ++ch) {
            const std::string made = Quote((home.Output() / whole[ch]).string());
            const RunResult info = RunCommand("tiffinfo " + made);
            EXPECT_EQ(info.exitCode, 0) << info.output;
            EXPECT_EQ(info.output.find("rror"), std::string::npos) << info.output;
            EXPECT_EQ(RunCommand("cmp " + Quote((home.Output() / first[ch]).string()) + " " + made)
                          .exitCode,
                      0)
                << whole[ch];
        }
    }
}

TEST(PrintEndedFromOutsideScenario, AFileSizeLimitIsAWriteErrorNamingTheFile) {
    PrinterHome home;
    const std::string rip = (home / "job.rip").string();
    // The printer's task file and the RIP file are told alike: the limit and
    // the whole path, in the program's own message.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string named;
    } cases[] = {
        {"the printer's task file",
         {home.Job(), "--identity-calibration", "--printer"},
         (home.Output() / "task001-ch0.tif").string()},
        {"the RIP file", {home.Job(), "--identity-calibration", "--rip", rip}, rip},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Room for the program's own files, not for a printer's channel
        // image or the RIP file of the job.
        std::vector<std::string> limited = {"--fsize=60000:60000", ORV_PRINT_TOOL};
        limited.insert(limited.end(), c.arguments.begin(), c.arguments.end());
        RunningProgram program(home, "prlimit", limited);
        const RunResult r = program.Result();
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("orvane-print: The file is larger than this process may write "
                                "(its file-size limit, ulimit -f).\nFile: " +
                                c.named + "\n"),
                  std::string::npos)
            << r.output;
        // The disk has room: a limit of this process stopped the write.
        EXPECT_EQ(r.output.find("The disk is full."), std::string::npos) << r.output;
        EXPECT_EQ(home.LeftBehind(), std::vector<std::string>{}) << r.output;
    }
}

TEST(PrintEndedFromOutsideScenario, AnOutputFolderWithItsTaskNumbersUsedUpIsNamed) {
    PrinterHome home;
    std::ofstream(home.Output() / "task2147483647-ch0.tif") << "the last task";
    const RunResult r = home.RunProgram(ORV_PRINT_TOOL, Quote(home.Job()) + " --printer");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("orvane-print: the output folder's task numbers are used up"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("the task numbers of " + home.Output().string() + " are used up"),
              std::string::npos)
        << r.output;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home.Output())) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"calls.log", "task2147483647-ch0.tif"}));
}

}  // namespace
}  // namespace orv::test::system
