// The operator starts the window on a display while something it needs at
// start is wrong: the printer's colour data is another printer's or missing,
// the printer's or the instrument's library was refused, the production
// database cannot be used, an ICC profile is missing, the settings file
// cannot be read, or the job named at start lost its picture. The window
// comes up with its bars and its boxes over it, each said once; once every
// box is answered it answers a job handed to it, and ends when asked with
// its bars as a start without the fault leaves them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/Profile.h"
#include "system/RipReading.h"
#include "system/RunningProgram.h"
#include "system/ScenarioSupport.h"
#include "system/VirtualDisplay.h"

namespace orv::test::system {
namespace {

namespace fs = std::filesystem;

// The height of the window on the display; 0 once it is gone.
int HeightOf(const VirtualDisplay& display, const std::string& window) {
    const RunResult r = display.Xdotool("getwindowgeometry " + window);
    const std::size_t at = r.output.find("Geometry: ");
    int width = 0;
    int height = 0;
    if (r.exitCode != 0 || at == std::string::npos ||
        std::sscanf(r.output.c_str() + at, "Geometry: %dx%d", &width, &height) != 2) {
        return 0;
    }
    return height;
}

// The main window is the tall one; the boxes over it are short.
constexpr int kMainWindowHeight = 400;

struct Windows {
    std::vector<std::string> main;
    std::vector<std::string> boxes;
};

Windows TitledWindowsOf(const VirtualDisplay& display) {
    Windows windows;
    for (const std::string& id : display.TitledWindows()) {
        (HeightOf(display, id) >= kMainWindowHeight ? windows.main : windows.boxes).push_back(id);
    }
    return windows;
}

// A launch handed the arguments: how it ended and what it said.
RunResult HandOver(const ProgramHome& home, const std::vector<std::string>& arguments,
                   const std::string& log) {
    RunningProgram launch(home, ORV_APP, arguments, log);
    if (launch.Pid() <= 0 || !launch.EndsWithin(120'000)) {
        return {-2, "the launch was not answered\n" + launch.Output()};
    }
    return launch.Result();
}

// Answered: printed, or said why it was not.
::testing::AssertionResult Answered(const RunResult& handed) {
    const bool printed =
        handed.exitCode == 0 && handed.output.find("Printed on ") != std::string::npos;
    const bool refused =
        handed.exitCode == 1 && handed.output.find("the job was not printed") != std::string::npos;
    if (printed || refused) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << handed.exitCode << ": " << handed.output;
}

// The bars the window saved as it ended.
std::string SavedBars(const ProgramHome& home) {
    return CProfile(home / "Orvane.ini").GetProfileString("General", "BarState", "");
}

struct Fault {
    const char* name;
    // Breaks the home; returns what the command line names after /nologo.
    std::vector<std::string> (*make)(ReferencePrinterJob& home);
    // The boxes the start raises, each said once.
    std::size_t boxes;
    // Whether the window can keep its bars in the settings file.
    bool barsKept = true;
    // The start whose bars the window leaves, and its boxes: one without
    // the fault unless named.
    std::vector<std::string> (*unbroken)(ReferencePrinterJob& home) = nullptr;
    std::size_t unbrokenBoxes = 0;
};

std::vector<std::string> NoFault(ReferencePrinterJob&) {
    return {};
}

// A job named at start shows the layout's bars before it opens: one that is
// not a job at all leaves them so too.
std::vector<std::string> DamagedJobNamed(ReferencePrinterJob& home) {
    const std::string damaged = (home / "damaged.pjf").string();
    std::ofstream(damaged, std::ios::binary) << "not a job\n";
    return {damaged};
}

// Starts the window under the fault, answers its boxes, hands it a job and
// ends it; the bars it saved as it ended.
std::string StartAnswerAndEnd(const Fault& fault) {
    ReferencePrinterJob home(kCoarseNoise);
    EXPECT_TRUE(home.Ready());
    const std::vector<std::string> named = fault.make(home);
    VirtualDisplay display;
    EXPECT_FALSE(display.Name().empty());
    std::vector<std::string> arguments{"/nologo"};
    arguments.insert(arguments.end(), named.begin(), named.end());
    RunningProgram window(home, ORV_APP, arguments, "program.log", display.Name());
    EXPECT_GT(window.Pid(), 0);
    // The window is up with its boxes over it: no box holds it back.
    EXPECT_TRUE(display.WaitForTitledWindows(1 + fault.boxes, window.Pid())) << window.Output();
    // What start-up had to say is all up once the window has answered a
    // launch that asks nothing of it.
    const RunResult bare = HandOver(home, {}, "bare.log");
    EXPECT_EQ(bare.exitCode, 0) << bare.output << window.Output();
    const Windows shown = TitledWindowsOf(display);
    EXPECT_EQ(shown.main.size(), 1u) << window.Output();
    EXPECT_EQ(shown.boxes.size(), fault.boxes) << window.Output();
    for (const std::string& box : shown.boxes) {
        display.PressOk(box);
        EXPECT_TRUE(display.WaitUntilGone(window.Pid(), box)) << window.Output();
    }
    EXPECT_EQ(display.TitledWindows().size(), 1u) << window.Output();
    // The window is still there and answers a launch handed a job.
    EXPECT_TRUE(Answered(HandOver(home, {"/p", home.Job()}, "job.log"))) << window.Output();
    EXPECT_EQ(::kill(window.Pid(), SIGTERM), 0);
    EXPECT_EQ(window.Wait(), 0) << window.Output();
    EXPECT_EQ(window.Output().find("AddressSanitizer"), std::string::npos) << window.Output();
    return SavedBars(home);
}

const Fault kFaults[] = {
    {"AnotherPrintersColourData",
     [](ReferencePrinterJob& home) {
         CProfile settings(home / "Orvane.ini");
         settings.WriteProfileString("DigitalPrinter", "PrinterName", "Epson_Stylus_Photo_750");
         settings.WriteProfileString("Epson_Stylus_Photo_750", "ColorCount", "4");
         settings.WriteProfileString("Epson_Stylus_Photo_750", "ColorFileDir",
                                     (home / "reference.clr").string());
         return std::vector<std::string>{};
     },
     1},
    {"AMissingColourDataFile",
     [](ReferencePrinterJob& home) {
         CProfile(home / "Orvane.ini")
             .WriteProfileString("RARAvododa", "ColorFileDir", (home / "gone.clr").string());
         return std::vector<std::string>{};
     },
     0},
    {"ARefusedPrinterLibrary",
     [](ReferencePrinterJob& home) {
         ::chmod((home / "plugins" / "libVEDEzozerAvu.so").c_str(), 0666);
         return std::vector<std::string>{};
     },
     1},
    {"ARefusedInstrumentLibrary",
     [](ReferencePrinterJob& home) {
         ::chmod((home / "plugins" / "libEyeOne.so").c_str(), 0666);
         return std::vector<std::string>{};
     },
     0},
    {"AnUnusableProductionDatabase",
     [](ReferencePrinterJob& home) {
         std::ofstream(home / "data.db", std::ios::binary) << std::string(8192, 'x');
         return std::vector<std::string>{};
     },
     1},
    {"AMissingIccProfile",
     [](ReferencePrinterJob& home) {
         CProfile(home / "Orvane.ini")
             .WriteProfileString("ICCProfile", "InputRGBProfileName", (home / "gone.icc").string());
         return std::vector<std::string>{};
     },
     0},
    {"ASettingsFileThatCannotBeRead",
     [](ReferencePrinterJob& home) {
         fs::remove(home / "Orvane.ini");
         fs::create_directory(home / "Orvane.ini");
         return std::vector<std::string>{};
     },
     1, false},
    {"AJobNamedAtStartWhosePictureIsGone",
     [](ReferencePrinterJob& home) {
         const std::string picture = (home / "gone.tif").string();
         const std::string job = (home / "gone.pjf").string();
         EXPECT_TRUE(ImageMagickDraws("-size 30x20 xc:'rgb(0,160,230)'", picture));
         EXPECT_TRUE(SampleToolLaysOut(home, job, {picture}));
         fs::remove(picture);
         return std::vector<std::string>{job};
     },
     1, true, DamagedJobNamed, 1},
};

void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name;
}

class StartupFaultScenario : public ::testing::TestWithParam<Fault> {};

// Under each fault the window leaves the bars a start without it leaves.
TEST_P(StartupFaultScenario, TheWindowComesUpWithItsBarsAndItsBoxesOverItAndAnswers) {
    const Fault& fault = GetParam();
    const std::string bars = StartAnswerAndEnd(
        {"unbroken", fault.unbroken != nullptr ? fault.unbroken : NoFault, fault.unbrokenBoxes});
    ASSERT_FALSE(bars.empty());
    EXPECT_EQ(StartAnswerAndEnd(fault), fault.barsKept ? bars : std::string());
}

INSTANTIATE_TEST_SUITE_P(Faults, StartupFaultScenario, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
}  // namespace orv::test::system
