#pragma once
// What the layout scenarios share: pictures drawn by ImageMagick, jobs laid
// out by the sample tool, the layout a user has open on a saved job, and
// printing into a RIP file with orvane-print whose dots are read back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/LayoutHost.h"
#include "layout/LayoutModel.h"
#include "platform/Profile.h"
#include "system/RipReading.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace layout_scenario {

// Pictures whose four corners differ, so every turn and flip shows.
inline const char* const kCornered =
    "-size 60x40 gradient:gold-teal -fill red -draw 'rectangle 0,0 19,9' "
    "-fill navy -draw 'rectangle 40,25 59,39' -fill black -draw 'rectangle 0,30 7,39'";
inline const char* const kDensity =
    " -alpha off -type TrueColor -depth 8 -units PixelsPerInch -density 50 ";

// A program folder with a printer that only writes RIP files here.
class EditHome : public ProgramHome {
public:
    EditHome() {
        AddSettings({"[DigitalPrinter]", "PrinterName=Epson_Stylus_Photo_750",
                     "[Epson_Stylus_Photo_750]", "HorResolution=72", "VerResolution=72"});
    }
    std::string Picture(const std::string& name, const std::string& drawing) const {
        const std::string file = (path() / name).string();
        const RunResult r = RunCommand("convert " + drawing + kDensity + Quote("BMP3:" + file));
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return file;
    }
    std::string Job(const std::string& name, const std::vector<std::string>& pictures) const {
        const std::string job = (path() / name).string();
        std::string args = "--layout " + Quote(job);
        for (const std::string& p : pictures) {
            args += " " + Quote(p);
        }
        const RunResult laid = RunProgram(ORV_SAMPLE_TOOL, args);
        EXPECT_EQ(laid.exitCode, 0) << laid.output;
        return job;
    }
    // Prints the job into a RIP file beside it and reads its dots back.
    RipDots Print(const std::string& job) const {
        const std::string rip = job + ".rip";
        const RunResult r = RunProgram(
            ORV_PRINT_TOOL, Quote(job) + " --rip " + Quote(rip) + " --identity-calibration -q");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        RipDots dots;
        EXPECT_TRUE(dots.Read(rip)) << rip;
        return dots;
    }
};

// The layout a user has open on a saved job.
struct OpenLayout {
    explicit OpenLayout(const std::string& job) : model(&host, nullptr, &profile) {
        model.OpenJobFile(job, false);
    }
    PrintBlock* Block(const std::string& picture) {
        for (const auto& b : model.m_pBlocks) {
            if (b->m_pszFile && *b->m_pszFile == picture) {
                return b.get();
            }
        }
        ADD_FAILURE() << "no block of " << picture;
        return nullptr;
    }
    void Select(PrintBlock* b) {
        model.m_multiSel.clear();
        model.m_pSelGroup = nullptr;
        model.m_pSel = b;
    }
    CProfile profile;
    CNullLayoutHost host;
    CLayoutModel model;
};

// A picture placed unturned at the place of a turned block of another job.
inline std::string PlacedLike(EditHome& home, const std::string& name, const std::string& picture,
                              double x, double y) {
    const std::string job = home.Job(name + ".pjf", {picture});
    OpenLayout layout(job);
    layout.Select(layout.Block(picture));
    EXPECT_TRUE(layout.model.SetBlockPosition(x, y));
    const std::string placed = (home / (name + "-placed.pjf")).string();
    EXPECT_TRUE(layout.model.WriteJobFile(placed));
    return placed;
}

}  // namespace layout_scenario
}  // namespace orv::test::system
