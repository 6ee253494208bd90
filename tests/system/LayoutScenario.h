#pragma once
// What the layout scenarios share: pictures drawn by ImageMagick, jobs laid
// out by the sample tool, the layout a user has open on a saved job, and
// printing into a RIP file from the layout window or with orvane-print, whose
// dots are read back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "color/ColorManager.h"
#include "core/ops/ImageToolkit.h"
#include "core/tiles/MemoryManager.h"
#include "halftone/IdentityCalibration.h"
#include "halftone/InkCalibration.h"
#include "halftone/InkDefine.h"
#include "layout/LayoutHost.h"
#include "layout/LayoutModel.h"
#include "layout/LayoutViewMath.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "printengine/PrintEngine.h"
#include "printengine/PrintJobFile.h"
#include "system/RipReading.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace layout_scenario {

// Pictures whose four corners differ, so every turn and flip shows.
inline const char* const kCornered =
    "-size 60x40 gradient:gold-teal -fill red -draw 'rectangle 0,0 19,9' "
    "-fill navy -draw 'rectangle 40,25 59,39' -fill black -draw 'rectangle 0,30 7,39'";
inline const char* const kDensity =
    " -alpha off -type TrueColor -depth 8 -units PixelsPerInch -density 50";

// The pictures laid out by the sample tool into a job of the home's (with
// the tool's options, such as the pages of a document); its path.
inline std::string LayOutJob(const ProgramHome& home, const std::string& name,
                             const std::vector<std::string>& pictures,
                             const std::string& options = {}) {
    const std::string job = (home / name).string();
    EXPECT_TRUE(SampleToolLaysOut(home, job, pictures, options));
    return job;
}

// A program folder with a printer that only writes RIP files here.
class EditHome : public ProgramHome {
public:
    EditHome() {
        AddSettings({"[DigitalPrinter]", "PrinterName=Epson_Stylus_Photo_750",
                     "[Epson_Stylus_Photo_750]", "HorResolution=72", "VerResolution=72"});
    }
    std::string Picture(const std::string& name, const std::string& drawing) const {
        const std::string file = (path() / name).string();
        EXPECT_TRUE(ImageMagickDraws(drawing + kDensity, "BMP3:" + file));
        return file;
    }
    std::string Job(const std::string& name, const std::vector<std::string>& pictures) const {
        return LayOutJob(*this, name, pictures);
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

// A fresh program folder with the reference printer plug-in and its measured inks.
class PrinterHome : public ReferencePrinterHome {
public:
    // The printed channel images, moved aside under a name of their own.
    std::vector<std::filesystem::path> TakeOutput(const std::string& name) const {
        const std::filesystem::path kept = path() / name;
        std::filesystem::rename(Output(), kept);
        std::vector<std::filesystem::path> images;
        for (int c = 0; c < 4; ++c) {
            images.push_back(kept / ("task001-ch" + std::to_string(c) + ".tif"));
        }
        return images;
    }
    std::string Picture(const std::string& name, const std::string& drawing) const {
        const std::string file = (path() / name).string();
        EXPECT_TRUE(ImageMagickDraws(drawing, file));
        return file;
    }
    std::string Job(const std::string& name, const std::vector<std::string>& pictures,
                    const std::string& options = {}) const {
        return LayOutJob(*this, name, pictures, options);
    }
};

// Files whose bytes are all the same, pair by pair.
inline bool SameFiles(const std::vector<std::filesystem::path>& a,
                      const std::vector<std::filesystem::path>& b) {
    bool same = a.size() == b.size();
    for (std::size_t i = 0; same && i < a.size(); ++i) {
        same = RunCommand("cmp " + Quote(a[i].string()) + " " + Quote(b[i].string())).exitCode == 0;
    }
    return same;
}

// The layout a user has open on a saved job.
struct OpenLayout {
    explicit OpenLayout(const std::string& job) : model(&host, nullptr, &profile) {
        model.Files().OpenJobFile(job, false);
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
    // A document's pages import as in the window, with no question.
    CWindowlessLayoutHost host;
    CLayoutModel model;
};

// This process set up as the program is for printing from its layout
// window: the home's program folder, settings and inks.
class WindowPrinting {
public:
    explicit WindowPrinting(const ProgramHome& home) : m_profile(AppProfilePtr()) {
        orv::SetProgramFolder(home.path());
        SetAppProfile(std::make_shared<CProfile>(home / "Orvane.ini"));
        auto inks = std::make_shared<CInkDefine>();
        EXPECT_EQ(inks->Load(home / "InkDefine.dat"), 1);
        SetProcessInkDefine(inks);
        m_memory.Init();
        CurrentColorManager().LoadSettings();
    }
    ~WindowPrinting() {
        SetProcessInkDefine(nullptr);
        SetAppProfile(m_profile);
    }
    WindowPrinting(const WindowPrinting&) = delete;
    WindowPrinting& operator=(const WindowPrinting&) = delete;

    // What the window's Print does with the layout it shows, into a RIP file
    // only: through every ink unchanged, or the printer's own calibration.
    PrintOutcome Print(CLayoutModel& layout, const std::string& rip, bool identity = true) {
        LayoutViewMath::FitCheckBarWord(layout);
        orv::PrintJobFileOptions answers;
        answers.toPrinter = false;
        answers.ripPath = rip;
        orv::FixedPrintJobPrompt prompt(answers);
        CPrintEngine engine(orv::Context::Default(),
                            identity ? std::make_unique<CIdentityCalibration>() : nullptr);
        return engine.Print(layout.ReadView(), prompt);
    }

private:
    std::shared_ptr<CProfile> m_profile;
    CMemoryManager m_memory;
    orv::ScopedMemoryManager m_installMemory{m_memory};
    CImageToolkit m_toolkit;
    orv::ScopedImageToolkit m_installToolkit{m_toolkit};
};

// A picture placed unturned at the place of a turned block of another job.
inline std::string PlacedLike(EditHome& home, const std::string& name, const std::string& picture,
                              double x, double y) {
    const std::string job = home.Job(name + ".pjf", {picture});
    OpenLayout layout(job);
    layout.Select(layout.Block(picture));
    EXPECT_TRUE(layout.model.Placement().SetBlockPosition(x, y));
    const std::string placed = (home / (name + "-placed.pjf")).string();
    EXPECT_TRUE(layout.model.Files().WriteJobFile(placed));
    return placed;
}

}  // namespace layout_scenario
}  // namespace orv::test::system
