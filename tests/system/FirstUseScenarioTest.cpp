// What a new user meets first: a fresh program folder gets its printer from
// the first configuration, the sample job prints with no extra flag (from
// orvane-print and from "orvane /p") and the programs say where it went.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Paths.h"
#include "platform/Profile.h"
#include "printers/PrinterSetModel.h"
#include "support/WorkingFolder.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace {

namespace fs = std::filesystem;

const std::string kScripts = std::string(ORV_TEST_FIXTURES) + "/../../scripts";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// A fresh program folder as a new clone's build has it: the plug-ins and the
// shipped colour data, nothing printed and no printer chosen.
class FreshHome : public ProgramHome {
public:
    FreshHome() {
        for (const char* name : {"plugins", "clr"}) {
            fs::copy(fs::path(ORV_PROGRAM_DIR) / name, path() / name, fs::copy_options::recursive);
        }
        fs::remove_all(Output());
    }
    fs::path Output() const { return path() / "plugins" / "VEDEzozerAvu-output"; }
    RunResult FirstPrinter() const {
        return RunCommand(Quote(kScripts + "/first-printer") + " " + Quote(path().string()));
    }
    std::string Sample() const {
        const RunResult r = RunProgram(ORV_SAMPLE_TOOL, Quote((path() / "sample").string()));
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return (path() / "sample" / "sample.pjf").string();
    }
};

TEST(FirstUseScenario, TheFirstConfigurationChoosesThePrinterOnceInCrLfSettings) {
    FreshHome home;
    // The program writes CR LF lines; a section without the printer's name is kept.
    home.AddSettings({"[DigitalPrinter]", "Copies=1", "[Option]", "Language=0"});
    const RunResult first = home.FirstPrinter();
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_NE(first.output.find("No printer was configured"), std::string::npos) << first.output;
    const RunResult again = home.FirstPrinter();
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(again.output, "");

    const std::string ini = ReadAll(home / "Orvane.ini");
    EXPECT_EQ(Count(ini, "[DigitalPrinter]"), 1U) << ini;
    EXPECT_EQ(Count(ini, "[RARAvododa]"), 1U) << ini;
    EXPECT_EQ(Count(ini, "PrinterName=RARAvododa\r\n"), 1U) << ini;
    EXPECT_EQ(Count(ini, "ColorFileDir=clr/RARAvododa.clr\r\n"), 1U) << ini;
    EXPECT_EQ(Count(ini, "\n"), Count(ini, "\r\n")) << "every line ends in CR LF";
    // Printer Set lists the printer, and shows the colour file because the
    // printer's channel count is the file's (its header's second line).
    EXPECT_EQ(ReadAll(home / "PrinterList.txt"), "1\r\nRARAvododa\r\n");
    const std::string clr = ReadAll(home / "clr" / "RARAvododa.clr");
    const std::string nameLine = clr.substr(clr.find('\n') + 1);
    const std::string channels =
        nameLine.substr(nameLine.find('\t') + 1, nameLine.find('\r') - nameLine.find('\t') - 1);
    EXPECT_EQ(Count(ini, "ColorCount=" + channels + "\r\n"), 1U) << ini;
}

TEST(FirstUseScenario, TheReferencePrinterJoinsAnInstalledPrinterListOnce) {
    FreshHome home;
    {
        std::ofstream list(home / "PrinterList.txt", std::ios::binary);
        list << "1\r\nEpson_Stylus_Photo_750\r\n";
    }
    ASSERT_EQ(home.FirstPrinter().exitCode, 0);
    const RunResult again = home.FirstPrinter();
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(again.output, "");
    EXPECT_EQ(ReadAll(home / "PrinterList.txt"), "2\r\nRARAvododa\r\nEpson_Stylus_Photo_750\r\n");
}

TEST(FirstUseScenario, AChosenPrinterAndColourDataAreLeftAsTheyAre) {
    FreshHome home;
    home.AddSettings(
        {"[digitalprinter]", "printername=Other", "[RARAvododa]", "ColorFileDir=/measured.clr"});
    const std::string before = ReadAll(home / "Orvane.ini");
    const RunResult r = home.FirstPrinter();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(ReadAll(home / "Orvane.ini"), before);
}

TEST(FirstUseScenario, TheSamplePrintsWithNoExtraFlagFromBothPrograms) {
    FreshHome home;
    ASSERT_EQ(home.FirstPrinter().exitCode, 0);
    const std::string job = home.Sample();

    const std::string rip = (home / "sample.rip").string();
    const RunResult tool =
        home.RunProgram(ORV_PRINT_TOOL, Quote(job) + " --printer --rip " + Quote(rip));
    ASSERT_EQ(tool.exitCode, 0) << tool.output;
    EXPECT_TRUE(fs::exists(home.Output() / "task001-ch0.tif")) << tool.output;
    // It says where both went.
    EXPECT_NE(tool.output.find("RIP file: " + rip + "\n"), std::string::npos) << tool.output;
    EXPECT_NE(tool.output.find("Printed on RARAvododa: " + home.Output().string() + "\n"),
              std::string::npos)
        << tool.output;
    const RunResult quiet =
        home.RunProgram(ORV_PRINT_TOOL, Quote(job) + " --rip " + Quote(rip) + " --quiet");
    EXPECT_EQ(quiet.exitCode, 0) << quiet.output;
    EXPECT_EQ(quiet.output, "");

    fs::remove_all(home.Output());
    const RunResult app = home.RunProgram(ORV_APP, "/p " + Quote(job));
    ASSERT_EQ(app.exitCode, 0) << app.output;
    EXPECT_TRUE(fs::exists(home.Output() / "task001-ch0.tif")) << app.output;
}

// The main frame moves the working folder to the remembered one. Printer
// Set opened there and closed with OK, nothing changed, keeps the first
// settings' colour data, and the sample prints through it as before.
TEST(FirstUseScenario, PrinterSetOkInAnotherWorkingFolderKeepsTheColourDataAndPrints) {
    FreshHome home;
    ASSERT_EQ(home.FirstPrinter().exitCode, 0);
    const std::string job = home.Sample();
    {
        TempDir elsewhere;
        const ScopedWorkingFolder moved(elsewhere.path());
        orv::SetProgramFolder(home.path());
        CProfile settings(home / "Orvane.ini");
        CPrinterSetModel printerSet(settings);
        printerSet.Init();
        EXPECT_EQ(printerSet.SelectedName(), "RARAvododa");
        EXPECT_EQ(printerSet.ColorFilePath(), home / "clr" / "RARAvododa.clr");
        EXPECT_EQ(printerSet.Ok(), CPrinterSetModel::OkResult::Closed);
        orv::SetProgramFolder({});
    }
    const std::string ini = ReadAll(home / "Orvane.ini");
    EXPECT_EQ(Count(ini, "ColorFileDir=clr/RARAvododa.clr\r\n"), 1U) << ini;

    const RunResult printed = home.RunProgram(ORV_PRINT_TOOL, Quote(job) + " --printer");
    ASSERT_EQ(printed.exitCode, 0) << printed.output;
    EXPECT_TRUE(fs::exists(home.Output() / "task001-ch0.tif")) << printed.output;
}

// Two prints into one output folder, from orvane-print and then from
// "orvane /p": the second numbers on and leaves the first as it was, and the
// shell's print says where it went as orvane-print does.
TEST(FirstUseScenario, TwoPrintsInOneFolderKeepBothAndEachSaysWhereItWent) {
    FreshHome home;
    ASSERT_EQ(home.FirstPrinter().exitCode, 0);
    const std::string job = home.Sample();
    const RunResult tool = home.RunProgram(ORV_PRINT_TOOL, Quote(job) + " --printer");
    ASSERT_EQ(tool.exitCode, 0) << tool.output;
    const std::string first = ReadAll(home.Output() / "task001-ch0.tif");
    ASSERT_FALSE(first.empty());
    const RunResult app = home.RunProgram(ORV_APP, "/p " + Quote(job));
    ASSERT_EQ(app.exitCode, 0) << app.output;
    EXPECT_EQ(ReadAll(home.Output() / "task001-ch0.tif"), first);
    EXPECT_TRUE(fs::exists(home.Output() / "task002-ch0.tif")) << app.output;
    EXPECT_NE(app.output.find("Printed on RARAvododa: " + home.Output().string() + "\n"),
              std::string::npos)
        << app.output;
    // Both pictures are whole 1-bit images tiffinfo reads.
    for (const char* task : {"task001-ch0.tif", "task002-ch0.tif"}) {
        const RunResult info = RunCommand("tiffinfo " + Quote((home.Output() / task).string()));
        EXPECT_EQ(info.exitCode, 0) << task << info.output;
        EXPECT_NE(info.output.find("Bits/Sample: 1"), std::string::npos) << task << info.output;
    }
}

// A second "orvane /p" while the program runs: the running program prints
// the job and the launch ends with its answer instead of the lock message.
TEST(FirstUseScenario, ALaterLaunchHandsItsPrintJobToTheRunningProgram) {
    FreshHome home;
    ASSERT_EQ(home.FirstPrinter().exitCode, 0);
    const std::string job = home.Sample();
    fs::remove_all(home.Output());
    const fs::path runtime = home.Runtime();
    const std::string env = "XDG_RUNTIME_DIR=" + Quote(runtime.string()) +
                            " ORVANE_HOME=" + Quote(home.path().string()) +
                            " QT_QPA_PLATFORM=offscreen ";
    const std::string log = (home / "first.log").string();
    const RunResult started =
        RunCommand(env + Quote(ORV_APP) + " >" + Quote(log) + " 2>&1 </dev/null & echo $!");
    ASSERT_EQ(started.exitCode, 0);
    const std::string pid = started.output.substr(0, started.output.find('\n'));
    struct Stop {
        std::string pid;
        ~Stop() {
            // Ends the staying program and waits until it is gone (its lock with it).
            RunCommand("kill " + pid + "; for i in $(seq 600); do kill -0 " + pid +
                       " 2>/dev/null || exit 0; sleep 0.1; done; kill -9 " + pid);
        }
    } stop{pid};
    // The program listens once it has started; a start under a sanitizer is slow.
    const std::string socket = (runtime / "orvane-instance.socket").string();
    const RunResult listening =
        RunCommand("for i in $(seq 1200); do [ -S " + Quote(socket) + " ] && exit 0; kill -0 " +
                   pid + " || exit 2; sleep 0.1; done; exit 1");
    ASSERT_EQ(listening.exitCode, 0) << ReadAll(log);

    // The job named as the user at a prompt in its folder names it; the lock
    // the first program holds keeps this launch from printing by itself.
    const RunResult second =
        RunCommand("cd " + Quote(fs::path(job).parent_path().string()) + " && " + env +
                   Quote(ORV_APP) + " /p " + Quote(fs::path(job).filename().string()));
    EXPECT_EQ(second.exitCode, 0) << second.output << ReadAll(log);
    EXPECT_TRUE(fs::exists(home.Output() / "task001-ch0.tif")) << second.output;
    // The first program is still there to take the next launch.
    EXPECT_EQ(RunCommand("kill -0 " + pid).exitCode, 0) << ReadAll(log);
}

TEST(FirstUseScenario, HelpAndVersionAnswerWithoutADisplay) {
    for (const char* program : {ORV_APP, ORV_PRINT_TOOL}) {
        const std::string name = fs::path(program).filename().string();
        // No display and no platform chosen: the window system is never asked.
        const std::string run =
            "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Quote(program);
        const RunResult help = RunCommand(run + " --help");
        EXPECT_EQ(help.exitCode, 0) << name << help.output;
        EXPECT_EQ(help.output.rfind("usage: " + name, 0), 0U) << help.output;
        const RunResult version = RunCommand(run + " --version");
        EXPECT_EQ(version.exitCode, 0) << name << version.output;
        EXPECT_EQ(version.output, name + " 0.1.0\n");
    }
}

}  // namespace
}  // namespace orv::test::system
