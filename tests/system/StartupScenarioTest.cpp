// A user starts the program on a picture and ends it again, and prints with
// the printer's own ink calibration: the production database the programs
// make lists every ink of the ink definitions. From the command line a job
// handed to the running program is answered at the launch's prompt, with why
// it did not print, and Ctrl+C there ends the launch's wait. On a display of
// its own the window's boxes stay up for the operator while launches end, hear
// only their own reasons, and leave the window answering the next launch; a
// print with no window running says why at its terminal, and ends once its
// box is answered or a stop signal comes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "halftone/InkDefine.h"
#include "system/RunningProgram.h"
#include "system/ScenarioSupport.h"
#include "system/VirtualDisplay.h"

namespace orv::test::system {
namespace {

// Blocks until the running program listens for the launches handed to it;
// false when it ends first.
bool WaitForLaunchSocket(const ProgramHome& home, pid_t program) {
    const auto socket = home.Runtime() / "orvane-instance.socket";
    return WaitForChange(
        home.Runtime(), [&] { return std::filesystem::is_socket(socket); }, program);
}

TEST(StartupScenario, ThePictureOpensAndTheProgramEndsWhenAsked) {
    ProgramHome home;
    const std::string picture = (home / "start.tif").string();
    ASSERT_TRUE(ImageMagickDraws("-size 90x60 gradient:red-blue", picture));
    RunningProgram orvane(home, ORV_APP, {picture});
    ASSERT_GT(orvane.Pid(), 0);
    // The opened picture heads the recent-file list in the settings.
    ASSERT_TRUE(WaitForText(home / "Orvane.ini", picture, orvane.Pid())) << orvane.Output();
    ASSERT_EQ(::kill(orvane.Pid(), SIGTERM), 0);
    EXPECT_EQ(orvane.Wait(), 0) << orvane.Output();
    EXPECT_EQ(orvane.Output().find("ERROR"), std::string::npos) << orvane.Output();
}

// What a double-click on a file does: the program starts on it. A job and a
// picture open in their windows (and join the recent files); a damaged job is
// named in a message and the program stays. Each ends with 0 when asked.
TEST(StartupScenario, AJobAPictureOrADamagedJobStartTheProgramThatStays) {
    ProgramHome home;
    const std::string picture = (home / "photo.tif").string();
    ASSERT_TRUE(ImageMagickDraws(
        "-size 60x40 gradient:yellow-green -density 100 -units PixelsPerInch", picture));
    const std::string job = (home / "job.pjf").string();
    ASSERT_TRUE(SampleToolLaysOut(home, job, {picture}));
    const std::string damaged = (home / "damaged.pjf").string();
    std::ofstream(damaged, std::ios::binary) << "not a job\n";
    const struct {
        std::string file;
        std::filesystem::path watched;  // where the program shows it took the file
        std::string shown;
    } cases[] = {
        {job, home / "Orvane.ini", job},
        {picture, home / "Orvane.ini", picture},
        {damaged, home / "program.log", "\"" + damaged + "\" did not open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::filesystem::remove(home / "Orvane.ini");
        RunningProgram orvane(home, ORV_APP, {c.file});
        ASSERT_GT(orvane.Pid(), 0);
        ASSERT_TRUE(WaitForText(c.watched, c.shown, orvane.Pid())) << orvane.Output();
        ASSERT_EQ(::kill(orvane.Pid(), SIGTERM), 0);
        EXPECT_EQ(orvane.Wait(), 0) << orvane.Output();
        EXPECT_EQ(orvane.Output().find("ICC profile load error!"), std::string::npos)
            << orvane.Output();
    }
}

// The printer's measured ink data as the printer set-up saves it: a colour
// data file of the reference printer's four inks, each rising evenly to its
// maximum.
std::string FourInkColourFile(const std::string& printer) {
    const struct {
        const char* name;
        double L, a, b, dmax;
    } inks[] = {{"C", 55, -40, -50, 1.3},
                {"M", 45, 75, -10, 1.4},
                {"Y", 85, -5, 90, 1.0},
                {"K", 20, 0, 0, 1.5}};
    std::string s = "Ver2\n" + printer + " 4\nErrorDiffusion\n";
    for (const auto& ink : inks) {
        s += std::string(ink.name) + " y n\n";
    }
    s += "95.000000 0 0\n";
    for (const auto& ink : inks) {
        s += "5\n" + std::to_string(ink.dmax) + "\n";
        for (int k = 1; k <= 5; ++k) {
            const double f = k / 5.0;
            s += std::to_string(f) + " " + std::to_string(ink.dmax * f) + " " +
                 std::to_string(95 + (ink.L - 95) * f) + " " + std::to_string(ink.a * f) + " " +
                 std::to_string(ink.b * f) + "\n";
        }
    }
    return s;
}

// The share of a 1-bit channel image that carries ink, as ImageMagick reads it.
double InkShare(const std::filesystem::path& channel) {
    const RunResult mean =
        RunCommand("convert " + Quote(channel.string()) + " -format '%[fx:mean]' info:");
    return mean.exitCode == 0 ? 1.0 - std::atof(mean.output.c_str()) : -1.0;
}

// A program folder printing on the reference printer through its own ink
// calibration, and a job of one cyan picture.
class PrinterHome {
public:
    PrinterHome() {
        std::filesystem::copy(std::filesystem::path(ORV_PROGRAM_DIR) / "plugins", home / "plugins",
                              std::filesystem::copy_options::recursive);
        const std::string printer = "RARAvododa";
        std::ofstream(home / "printer.clr", std::ios::binary) << FourInkColourFile(printer);
        home.AddSettings({"[DigitalPrinter]", "PrinterName=" + printer, "[" + printer + "]",
                          "ColorFileDir=" + (home / "printer.clr").string()});
        const std::string picture = (home / "cyan.tif").string();
        made = ImageMagickDraws("-size 60x40 xc:'rgb(0,160,230)' -density 100 -units PixelsPerInch",
                                picture) &&
               SampleToolLaysOut(home, job, {picture});
    }

    ProgramHome home;
    const std::string job = (home / "job.pjf").string();
    bool made = false;
};

class ProductionScenario : public ::testing::TestWithParam<bool> {};

// A job printed on the reference printer through its own ink calibration:
// the printer's plug-in receives the cyan picture mostly in the cyan
// channel, and the production database the program makes lists every ink of
// the ink definitions.
TEST_P(ProductionScenario, PrintingOnThePrinterRecordsEveryDefinedInk) {
    const bool shell = GetParam();
    PrinterHome printing;
    ASSERT_TRUE(printing.made);
    const ProgramHome& home = printing.home;
    const std::string& job = printing.job;
    const RunResult printed = shell ? home.RunProgram(ORV_APP, "/p " + Quote(job))
                                    : home.RunProgram(ORV_PRINT_TOOL, Quote(job));
    EXPECT_EQ(printed.exitCode, 0) << printed.output;
    // The plug-in writes one 1-bit image per channel: C, M, Y, K.
    std::filesystem::path output;
    for (const auto& entry : std::filesystem::directory_iterator(home / "plugins")) {
        if (entry.is_directory() && entry.path().filename().string().ends_with("-output")) {
            output = entry.path();
        }
    }
    ASSERT_FALSE(output.empty()) << printed.output;
    const double cyan = InkShare(output / "task001-ch0.tif");
    EXPECT_GT(cyan, 0.5);
    for (int c = 1; c < 4; ++c) {
        EXPECT_LT(InkShare(output / ("task001-ch" + std::to_string(c) + ".tif")), cyan) << c;
    }
    CInkDefine defined;
    ASSERT_NE(defined.Load(home / "InkDefine.dat"), 0);
    std::set<int> ids;
    for (int i = 0; i < defined.GetCount(); ++i) {
        ids.insert(defined.GetRows()[i].inkId);
    }
    ASSERT_FALSE(ids.empty());
    const std::string rows = home.Sql("SELECT count(*) FROM Ink");
    EXPECT_EQ(std::atoi(rows.c_str()), static_cast<int>(ids.size())) << rows;
    // Logging is off in a new database: nothing is recorded.
    EXPECT_EQ(home.Sql("SELECT count(*) FROM PrintRecord"), "0\n");
}

// With production logging on, a job printed from the command line, by
// orvane-print and by "orvane /p", is recorded as finished, with no operator
// or material, and with the ink each channel used.
TEST(ProductionRecordScenario, WithLoggingOnEveryCommandLinePrintIsRecordedWithItsInks) {
    PrinterHome printing;
    ASSERT_TRUE(printing.made);
    const ProgramHome& home = printing.home;
    // The first print makes the database (logging off), the administrator's
    // switch turns logging on.
    const RunResult first = home.RunProgram(ORV_PRINT_TOOL, Quote(printing.job) + " --quiet");
    ASSERT_EQ(first.exitCode, 0) << first.output;
    ASSERT_EQ(home.Sql("UPDATE OtherParam SET ProduceManage = 1"), "");
    const RunResult tool = home.RunProgram(ORV_PRINT_TOOL, Quote(printing.job));
    EXPECT_EQ(tool.exitCode, 0) << tool.output;
    const RunResult shell = home.RunProgram(ORV_APP, "/p " + Quote(printing.job));
    EXPECT_EQ(shell.exitCode, 0) << shell.output;
    EXPECT_EQ(home.Sql("SELECT count(*), count(OperatorID), count(MeterialID), "
                       "min(StopReasonID), max(StopReasonID), min(PrintArea > 0) "
                       "FROM PrintRecord"),
              "2|0|0|1|1|1\n");
    // Every record has its ink, the cyan channel's among it.
    EXPECT_EQ(home.Sql("SELECT count(DISTINCT PrintID) FROM InkUsed WHERE ChannelNo = 0 "
                       "AND InkUsed > 0 AND PrintID IN (SELECT PrintID FROM PrintRecord)"),
              "2\n");
    EXPECT_EQ(home.Sql("SELECT count(*) FROM PrintRecord WHERE PrintFiles LIKE '%cyan.tif%'"),
              "2\n");
}

// The channel images the reference printer's plug-in wrote for its first
// task, moved aside under the name so the next print numbers from one again.
std::vector<std::filesystem::path> TakePrinted(const ProgramHome& home, const std::string& name) {
    std::vector<std::filesystem::path> taken;
    for (const auto& entry : std::filesystem::directory_iterator(home / "plugins")) {
        if (!entry.is_directory() || !entry.path().filename().string().ends_with("-output")) {
            continue;
        }
        for (int c = 0;; ++c) {
            const auto channel = entry.path() / ("task001-ch" + std::to_string(c) + ".tif");
            if (!std::filesystem::exists(channel)) {
                break;
            }
            taken.push_back(home / (name + "-ch" + std::to_string(c) + ".tif"));
            std::filesystem::rename(channel, taken.back());
        }
        std::filesystem::remove_all(entry.path());
    }
    return taken;
}

bool SameBytes(const std::vector<std::filesystem::path>& a,
               const std::vector<std::filesystem::path>& b) {
    bool same = !a.empty() && a.size() == b.size();
    for (std::size_t i = 0; same && i < a.size(); ++i) {
        same = ReadText(a[i]) == ReadText(b[i]);
    }
    return same;
}

// A job named by its bare name at a prompt is the one in that folder, not a
// job of the same name in the folder the program worked in last time: the
// rows printed are the ones orvane-print prints of the prompt's job, not
// those of the taller job in the remembered folder.
TEST(CommandLineScenario, ARelativeJobNameMeansTheJobInTheFolderOfThePrompt) {
    PrinterHome printing;
    ASSERT_TRUE(printing.made);
    const ProgramHome& home = printing.home;
    const std::filesystem::path prompt = home / "prompt";
    const std::filesystem::path remembered = home / "remembered";
    std::filesystem::create_directory(prompt);
    std::filesystem::create_directory(remembered);
    std::filesystem::rename(printing.job, prompt / "job.pjf");
    const std::string tall = (remembered / "tall.tif").string();
    ASSERT_TRUE(ImageMagickDraws(
        "-size 60x80 xc:'rgb(0,160,230)' -density 100 -units PixelsPerInch", tall));
    ASSERT_TRUE(SampleToolLaysOut(home, (remembered / "job.pjf").string(), {tall}));
    home.AddSettings({"[General]", "CurPath=" + remembered.string()});

    const RunResult shell = home.RunProgramIn(prompt, ORV_APP, "/p job.pjf");
    ASSERT_EQ(shell.exitCode, 0) << shell.output;
    const auto fromShell = TakePrinted(home, "shell");
    ASSERT_FALSE(fromShell.empty()) << shell.output;
    for (const auto& [folder, name] : {std::pair{prompt, "prompt"}, {remembered, "remembered"}}) {
        const RunResult tool =
            home.RunProgram(ORV_PRINT_TOOL, Quote((folder / "job.pjf").string()) + " --printer");
        ASSERT_EQ(tool.exitCode, 0) << tool.output;
        const auto fromTool = TakePrinted(home, name);
        EXPECT_EQ(SameBytes(fromShell, fromTool), folder == prompt) << name;
    }
}

// "orvane /p" while the program runs: the running program prints the job and
// answers the launch, which says where the job went (or that it did not
// print) at its own prompt and ends with the job's status; the running
// program's own output, which a desktop start sends nowhere, stays quiet.
TEST(CommandLineScenario, APrintHandedToTheRunningProgramIsReportedWhereItWasAskedFor) {
    PrinterHome printing;
    ASSERT_TRUE(printing.made);
    const ProgramHome& home = printing.home;
    const std::string damaged = (home / "damaged.pjf").string();
    std::ofstream(damaged, std::ios::binary) << "not a job\n";
    // A job whose picture was taken away after it was laid out.
    const std::string gone = (home / "gone.tif").string();
    ASSERT_TRUE(ImageMagickDraws("-size 30x20 xc:'rgb(0,160,230)'", gone));
    ASSERT_TRUE(SampleToolLaysOut(home, (home / "gone.pjf").string(), {gone}));
    std::filesystem::remove(gone);
    RunningProgram running(home, ORV_APP, {});
    ASSERT_GT(running.Pid(), 0);
    ASSERT_TRUE(WaitForLaunchSocket(home, running.Pid())) << running.Output();

    // A job that does not print says why at the launch, in the words the
    // window shows; the end of the job is said there alone.
    const struct {
        std::string job;
        int exitCode;
        std::string said;
        std::string why;
    } cases[] = {
        {"job.pjf", 0, "Printed on RARAvododa: ", ""},
        {"damaged.pjf", 1, "damaged.pjf: the job was not printed",
         damaged + " did not open: FILE  BAD DATA"},
        {"gone.pjf", 1, "gone.pjf: the job was not printed",
         (home / "gone.pjf").string() +
             " did not open: The file could not be located.\nFile: " + gone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.job);
        const RunResult handed = home.RunProgramIn(home.path(), ORV_APP, "/p " + Quote(c.job));
        EXPECT_EQ(handed.exitCode, c.exitCode) << handed.output << running.Output();
        EXPECT_NE(handed.output.find(c.said), std::string::npos)
            << handed.output << running.Output();
        EXPECT_EQ(running.Output().find(c.said), std::string::npos) << running.Output();
        if (!c.why.empty()) {
            EXPECT_NE(handed.output.find(c.why), std::string::npos)
                << handed.output << running.Output();
            EXPECT_LT(handed.output.find(c.why), handed.output.find(c.said)) << handed.output;
        }
    }
    EXPECT_FALSE(TakePrinted(home, "handed").empty());
    // The running program is still there for the next launch.
    EXPECT_EQ(::kill(running.Pid(), 0), 0);
    ASSERT_EQ(::kill(running.Pid(), SIGTERM), 0);
    EXPECT_EQ(running.Wait(), 0) << running.Output();
}

// "orvane /p" handed to a running program that is busy with a print the
// printer holds: Ctrl+C at the waiting launch ends its wait at once, saying
// that the window carries on, and fails; the running program goes on with
// the job until it is itself asked to end.
TEST(CommandLineScenario, CtrlCEndsTheWaitOfALaunchHandedToABusyProgram) {
    PrinterHome printing;
    ASSERT_TRUE(printing.made);
    const ProgramHome& home = printing.home;
    // The printer takes ten rows and then holds the eleventh, as one out of
    // media does: the print cannot end by itself.
    std::ofstream(home / "plugins" / "VEDEzozerAvu.ini", std::ios::app) << "BusyFromRow=10\n";
    const auto output = home / "plugins" / "VEDEzozerAvu-output";
    std::filesystem::create_directories(output);
    RunningProgram running(home, ORV_APP, {});
    ASSERT_GT(running.Pid(), 0);
    ASSERT_TRUE(WaitForLaunchSocket(home, running.Pid())) << running.Output();

    RunningProgram launch(home, ORV_APP, {"/p", printing.job}, "launch.log");
    ASSERT_GT(launch.Pid(), 0);
    // The running program prints the launch's job: the launch waits for it.
    ASSERT_TRUE(WaitForText(output / "calls.log", "busy from row 10", running.Pid()))
        << running.Output();
    ASSERT_EQ(::kill(launch.Pid(), SIGINT), 0);
    const bool ended = launch.EndsWithin(120'000);
    EXPECT_TRUE(ended) << "the launch went on waiting";
    if (!ended) {
        ::kill(running.Pid(), SIGTERM);
    }
    EXPECT_EQ(launch.Wait(), 1) << launch.Output();
    EXPECT_NE(launch.Output().find("Stopped waiting for the running Orvane RIP window: it carries "
                                   "on with what it was handed"),
              std::string::npos)
        << launch.Output();
    EXPECT_EQ(launch.Output().find("the job was cancelled"), std::string::npos) << launch.Output();
    // The window still prints; asked to end, it stops the job as a cancel does.
    ASSERT_EQ(::kill(running.Pid(), 0), 0);
    EXPECT_EQ(ReadText(output / "calls.log").find("XJMRequestCancelTask"), std::string::npos);
    ASSERT_EQ(::kill(running.Pid(), SIGTERM), 0);
    EXPECT_EQ(running.Wait(), 0) << running.Output();
    EXPECT_NE(ReadText(output / "calls.log").find("XJMRequestCancelTask"), std::string::npos);
}

// "orvane /p picture" with no program running and no system printer: the
// picture is not printed, and the one message that says so names it and
// why; no second failure follows it.
TEST(CommandLineScenario, APictureThatCannotPrintIsOneFailure) {
    ProgramHome home;
    const std::string picture = (home / "picture.tif").string();
    ASSERT_TRUE(ImageMagickDraws("-size 60x40 xc:red", picture));
    const RunResult r = home.RunProgram(ORV_APP, "/p " + Quote(picture));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    const std::string why = picture + " was not printed: no system printer is set up.";
    const std::size_t first = r.output.find(why);
    EXPECT_NE(first, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(why, first + 1), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Failed to start print."), std::string::npos) << r.output;
}

// The one window of the set that is not in the other.
std::string NewWindow(const std::set<std::string>& now, const std::set<std::string>& before) {
    for (const std::string& id : now) {
        if (!before.contains(id)) {
            return id;
        }
    }
    return {};
}

// A job laid out on a picture that is then taken away: handed to the window,
// it does not print, and says why.
std::string JobWithoutItsPicture(const ProgramHome& home, const std::string& name) {
    const std::string picture = (home / (name + ".tif")).string();
    const std::string job = (home / (name + ".pjf")).string();
    if (!ImageMagickDraws("-size 30x20 xc:'rgb(0,160,230)'", picture) ||
        !SampleToolLaysOut(home, job, {picture})) {
        return {};
    }
    std::filesystem::remove(picture);
    return job;
}

// The window on a display of its own, in a home with a job that prints and
// two jobs whose pictures were taken away.
struct WindowOnDisplay {
    WindowOnDisplay()
        : first(JobWithoutItsPicture(printing.home, "first")),
          second(JobWithoutItsPicture(printing.home, "second")) {}

    // Starts the window and waits until it shows and listens for launches.
    ::testing::AssertionResult Start() {
        if (!printing.made || first.empty() || second.empty() || display.Name().empty()) {
            return ::testing::AssertionFailure() << "no jobs or no display";
        }
        window = std::make_unique<RunningProgram>(printing.home, ORV_APP,
                                                  std::vector<std::string>{"/nologo"},
                                                  "program.log", display.Name());
        if (window->Pid() <= 0 || !WaitForLaunchSocket(printing.home, window->Pid()) ||
            !display.WaitForTitledWindows(1, window->Pid())) {
            return ::testing::AssertionFailure() << window->Output();
        }
        return ::testing::AssertionSuccess();
    }

    PrinterHome printing;
    const std::string first;
    const std::string second;
    VirtualDisplay display;
    std::unique_ptr<RunningProgram> window;
};

// Whether the launch waits in poll: for the running window's answer, its
// stop signals caught. Asked again until it does; false when it ends first.
bool WaitsForTheWindow(const RunningProgram& launch) {
    const std::string file = "/proc/" + std::to_string(launch.Pid()) + "/syscall";
    for (;;) {
        const std::string call = ReadText(file);
        if (call.empty() || ::kill(launch.Pid(), 0) != 0) {
            return false;
        }
        if (call.starts_with(std::to_string(SYS_poll) + " ")) {
            return true;
        }
    }
}

// Two launches handed jobs that do not print, their commands held behind a
// question the window asks about another launch's file: Ctrl+C at each ends
// its wait, and it says so and fails. The window goes on: once its operator
// answers the question, it runs the two commands, whose boxes stay up for
// the operator and are answered in either order, and it answers the next
// launch with its job printed.
TEST(CommandLineScenario, TwoStoppedLaunchesBoxesAnsweredInEitherOrderLeaveTheWindowAnswering) {
    for (const bool firstBoxFirst : {false, true}) {
        SCOPED_TRACE(firstBoxFirst ? "first box answered first" : "second box answered first");
        WindowOnDisplay shown;
        ASSERT_TRUE(shown.Start());
        const ProgramHome& home = shown.printing.home;
        const VirtualDisplay& display = shown.display;
        RunningProgram& window = *shown.window;
        // A file that looks like a printer's own language rather than
        // PostScript: the window asks its operator whether to go on.
        const std::string pcl = (home / "pcl.ps").string();
        std::ofstream(pcl, std::ios::binary) << "\x1b"
                                                "E\x1b%!PS-Adobe-3.0\nshowpage\n";
        std::set<std::string> before = display.TitledWindows();
        RunningProgram held(home, ORV_APP, {"/p", pcl}, "held.log");
        ASSERT_TRUE(display.WaitForTitledWindows(before.size() + 1, window.Pid()))
            << window.Output();
        const std::string question = NewWindow(display.TitledWindows(), before);
        for (const std::string& job : {shown.first, shown.second}) {
            RunningProgram launch(home, ORV_APP, {"/p", job}, "launch.log");
            ASSERT_TRUE(WaitsForTheWindow(launch)) << launch.Output();
            ::kill(launch.Pid(), SIGINT);
            ASSERT_TRUE(launch.EndsWithin(120'000)) << "the launch went on waiting";
            EXPECT_EQ(launch.Wait(), 1) << launch.Output();
            EXPECT_NE(launch.Output().find("Stopped waiting for the running Orvane RIP window"),
                      std::string::npos)
                << launch.Output();
        }
        // The operator answers No: the held command ends, its file not printed.
        before = display.TitledWindows();
        ASSERT_TRUE(display.PressKeys(question, "Escape"));
        ASSERT_TRUE(held.EndsWithin(120'000)) << held.Output();
        EXPECT_EQ(held.Wait(), 1) << held.Output();
        // The two commands run after it: their boxes come up after the one
        // that says why the held file did not open, in place of the question.
        ASSERT_TRUE(display.WaitUntilGone(window.Pid(), question));
        ASSERT_TRUE(display.WaitForTitledWindows(before.size() + 2, window.Pid()))
            << window.Output();
        std::vector<unsigned long> made;
        for (const std::string& id : display.TitledWindows()) {
            if (!before.contains(id)) {
                made.push_back(std::stoul(id));
            }
        }
        ASSERT_EQ(made.size(), 3u);
        // The display numbers windows in the order they were made.
        std::sort(made.begin(), made.end());
        std::vector<std::string> boxes{std::to_string(made[1]), std::to_string(made[2])};
        if (!firstBoxFirst) {
            std::swap(boxes[0], boxes[1]);
        }
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            display.PressOk(boxes[i]);
            EXPECT_TRUE(display.WaitForTitledWindows(before.size() + 1 - i, window.Pid()))
                << "box " << i << " stayed\n"
                << window.Output();
        }
        const RunResult third = home.RunProgram(ORV_APP, "/p " + Quote(shown.printing.job));
        EXPECT_EQ(third.exitCode, 0) << third.output << window.Output();
        EXPECT_NE(third.output.find("Printed on RARAvododa: "), std::string::npos) << third.output;
        ASSERT_EQ(::kill(window.Pid(), SIGTERM), 0) << window.Output();
        EXPECT_EQ(window.Wait(), 0) << window.Output();
    }
}

// Two launches handed jobs that do not print at the same moment: each hears
// why its own job did not print and nothing of the other's, and each ends
// with that, without anyone clicking; the boxes stay up in the window.
TEST(CommandLineScenario, LaunchesAtOnceHearTheirOwnReasonAndEndWithoutAClick) {
    WindowOnDisplay shown;
    ASSERT_TRUE(shown.Start());
    const ProgramHome& home = shown.printing.home;
    RunningProgram& window = *shown.window;

    RunningProgram launchOne(home, ORV_APP, {"/p", shown.first}, "first.log");
    RunningProgram launchTwo(home, ORV_APP, {"/p", shown.second}, "second.log");
    const struct {
        RunningProgram& launch;
        std::string picture;
        std::string other;
    } launches[] = {{launchOne, (home / "first.tif").string(), (home / "second.tif").string()},
                    {launchTwo, (home / "second.tif").string(), (home / "first.tif").string()}};
    for (const auto& l : launches) {
        SCOPED_TRACE(l.picture);
        const bool ended = l.launch.EndsWithin(120'000);
        EXPECT_TRUE(ended) << "the launch waits for a click\n" << l.launch.Output();
        if (!ended) {
            continue;
        }
        EXPECT_EQ(l.launch.Wait(), 1) << l.launch.Output();
        const std::string said = l.launch.Output();
        EXPECT_NE(said.find("The file could not be located.\nFile: " + l.picture),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find(l.other), std::string::npos) << said;
    }
    // Both boxes are still up for the operator.
    EXPECT_EQ(shown.display.TitledWindows().size(), 3u) << window.Output();
    ASSERT_EQ(::kill(window.Pid(), SIGTERM), 0);
    EXPECT_EQ(window.Wait(), 0) << window.Output();
}

// "orvane /p" with no window running, on a display: a print that does not
// print says why at its terminal at once, and its box stays up for an
// operator who has no terminal; the program ends once the box is answered,
// or at a stop signal at the box, with no crash and exit 1.
TEST(CommandLineScenario, ALonePrintSaysWhyAtItsTerminalAndEndsAtItsBoxOrAtAStop) {
    ProgramHome home;
    const std::string picture = (home / "picture.tif").string();
    ASSERT_TRUE(ImageMagickDraws("-size 60x40 xc:red", picture));
    const std::string gone = (home / "gone.tif").string();
    ASSERT_TRUE(ImageMagickDraws("-size 30x20 xc:'rgb(0,160,230)'", gone));
    const std::string job = (home / "gone.pjf").string();
    ASSERT_TRUE(SampleToolLaysOut(home, job, {gone}));
    std::filesystem::remove(gone);
    const struct {
        std::string file;
        std::string why;
    } prints[] = {
        {picture, picture + " was not printed: no system printer is set up."},
        {job, job + " did not open: The file could not be located.\nFile: " + gone},
    };
    const struct {
        const char* name;
        int signal;  // 0: the operator answers the box
    } ends[] = {{"Ctrl+C", SIGINT}, {"SIGTERM", SIGTERM}, {"the box answered", 0}};
    for (const auto& print : prints) {
        for (const auto& end : ends) {
            SCOPED_TRACE(print.file + ", " + end.name);
            VirtualDisplay display;
            ASSERT_FALSE(display.Name().empty());
            RunningProgram lone(home, ORV_APP, {"/p", print.file}, "lone.log", display.Name());
            ASSERT_GT(lone.Pid(), 0);
            ASSERT_TRUE(display.WaitForTitledWindows(1, lone.Pid())) << lone.Output();
            if (end.signal != 0) {
                ::kill(lone.Pid(), end.signal);
            } else {
                display.PressOk(*display.TitledWindows().begin());
            }
            const bool ended = lone.EndsWithin(120'000);
            EXPECT_TRUE(ended) << "the print went on after its box\n" << lone.Output();
            if (!ended) {
                // Only for a print that goes on: its box answered, as by hand.
                display.PressOk(*display.TitledWindows().begin());
            }
            const RunResult r = lone.Result();
            EXPECT_EQ(r.exitCode, 1) << r.output;
            EXPECT_NE(r.output.find(print.why), std::string::npos) << r.output;
            EXPECT_EQ(r.output.find("AddressSanitizer"), std::string::npos) << r.output;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProductionScenario, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return std::string(p.param ? "Shell" : "PrintTool");
                         });

}  // namespace
}  // namespace orv::test::system
