// An operator sets the printer up as the set-up dialogs store it (printer
// and colour data file, ink strengths, a density curve) and prints a cyan
// picture with orvane-print into a RIP file after each step; our own dot
// counter reads how much cyan each print laid down.
#include <gtest/gtest.h>

#include <string>

#include "platform/CLocale.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "printengine/DotCounter.h"
#include "printers/ChannelAdjustModel.h"
#include "printers/DensityCurves.h"
#include "printers/PrinterSetModel.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace {

constexpr const char* kPrinter = "Epson_Stylus_Photo_750";

// Measured colour data of the printer's six inks, five steps from paper
// white to the full ink each.
std::string ColourData() {
    struct Ink {
        const char* name;
        double L, a, b, dmax;
    };
    const Ink inks[] = {{"K", 20, 0, 0, 1.5},     {"M", 45, 75, -10, 1.4},
                        {"C", 55, -40, -50, 1.3}, {"Y", 85, -5, 90, 1.0},
                        {"LM", 76, 29, -4, 0.5},  {"LC", 80, -15, -19, 0.45}};
    std::string s = std::string("Ver2\n") + kPrinter + " 6\nErrorDiffusion\n";
    for (const Ink& ink : inks) {
        s += std::string(ink.name) + " y n\n";
    }
    s += "95 0 0\n";
    for (const Ink& ink : inks) {
        s += orv::FormatC("5\n%f\n", ink.dmax);
        for (int k = 1; k <= 5; ++k) {
            const double f = k / 5.0;
            s += orv::FormatC("%f %f %f %f %f\n", f, ink.dmax * f, 95 + (ink.L - 95) * f, ink.a * f,
                              ink.b * f);
        }
    }
    return s;
}

class PrinterSetupScenario : public ::testing::Test {
protected:
    PrinterSetupScenario() {
        orv::SetProgramFolder(home.path());
        std::ofstream(home / "PrinterList.txt", std::ios::binary) << "1\r\n" << kPrinter << "\r\n";
        std::ofstream(home / "epson.clr", std::ios::binary) << ColourData();
        picture = (home / "cyan.tif").string();
        job = (home / "job.pjf").string();
    }
    ~PrinterSetupScenario() override { orv::SetProgramFolder({}); }

    // The cyan and light cyan dots of the picture printed into a RIP file as
    // the settings stand.
    long long CyanDots(const std::string& name) {
        const std::string rip = (home / (name + ".rip")).string();
        const RunResult printed =
            home.RunProgram(ORV_PRINT_TOOL, Quote(job) + " --rip " + Quote(rip));
        EXPECT_EQ(printed.exitCode, 0) << printed.output;
        CDotCounter counter;
        if (counter.CountFile(rip) != 1 || counter.Count() != 1) {
            ADD_FAILURE() << "unreadable " << rip;
            return -1;
        }
        // Light cyan takes the lighter tones of the cyan channel.
        long long dots = 0;
        bool found = false;
        for (int i = 0; i < counter.InkCount(); ++i) {
            if (counter.InkName(i) == "C" || counter.InkName(i) == "LC") {
                dots += counter.TotalDots(i);
                found = true;
            }
        }
        if (!found) {
            ADD_FAILURE() << "no cyan ink in " << rip;
            return -1;
        }
        return dots;
    }

    ProgramHome home;
    std::string picture;
    std::string job;
};

TEST_F(PrinterSetupScenario, StrengthsAndCurvesChosenInTheSetupChangeWhatPrints) {
    ASSERT_TRUE(ImageMagickDraws(
        "-size 90x60 xc:'rgb(90,200,235)' -density 100 -units PixelsPerInch", picture));
    ASSERT_TRUE(SampleToolLaysOut(home, job, {picture}));

    // Printer Set: the printer, its colour data file, OK.
    {
        CProfile settings(home / "Orvane.ini");
        CPrinterSetModel printerSet(settings);
        printerSet.Init();
        ASSERT_EQ(printerSet.SelectedName(), kPrinter);
        ASSERT_EQ(printerSet.ChooseColorFile((home / "epson.clr").string()),
                  CPrinterSetModel::DensityResult::Chosen);
        ASSERT_EQ(printerSet.Ok(), CPrinterSetModel::OkResult::Closed);
        // The port printer prints only into the RIP file here; a low resolution keeps it small.
        settings.WriteProfileInt(kPrinter, "HorResolution", 90);
        settings.WriteProfileInt(kPrinter, "VerResolution", 90);
    }
    const long long full = CyanDots("full");
    ASSERT_GT(full, 0);

    // Channel Adjust: cyan at 30 %.
    {
        CProfile settings(home / "Orvane.ini");
        CChannelAdjustModel adjust(settings);
        adjust.SetPrinter(kPrinter);
        ASSERT_TRUE(adjust.Init());
        adjust.SliderMoved(CChannelAdjustModel::C, 30);
        ASSERT_TRUE(adjust.Save());
    }
    const long long weak = CyanDots("weak");
    EXPECT_LT(weak, full * 6 / 10);
    EXPECT_GT(weak, 0);

    // Density Adjust: the cyan curve lifted, saved as the printer's own curve file.
    {
        CDensityCurves curves;
        curves.LoadCurveFile("", kPrinter);
        curves.SelectChannel(1);
        const POINT lifted[] = {{0, 100}, {30, 10}, {100, 0}};
        curves.SetPoints(lifted, 3);
        curves.SelectChannel(1);
        ASSERT_TRUE(curves.SaveCurveFile(""));
    }
    const long long lifted = CyanDots("lifted");
    EXPECT_GT(lifted, weak * 12 / 10);
}

}  // namespace
}  // namespace orv::test::system
