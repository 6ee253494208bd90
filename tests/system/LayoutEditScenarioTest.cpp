// A user edits the blocks of a job in the layout (turns, mirrors, groups,
// aligns, undoes), saves it and prints it into a RIP file with orvane-print.
// What prints is judged against pictures ImageMagick turned and flipped, and
// against the places the saved job gives its blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "layout/LayoutHost.h"
#include "layout/LayoutModel.h"
#include "platform/Profile.h"
#include "system/RipReading.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace {

namespace fs = std::filesystem;

// Pictures whose four corners differ, so every turn and flip shows.
const char* const kCornered =
    "-size 60x40 gradient:gold-teal -fill red -draw 'rectangle 0,0 19,9' "
    "-fill navy -draw 'rectangle 40,25 59,39' -fill black -draw 'rectangle 0,30 7,39'";
const char* const kDensity =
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
std::string PlacedLike(EditHome& home, const std::string& name, const std::string& picture,
                       double x, double y) {
    const std::string job = home.Job(name + ".pjf", {picture});
    OpenLayout layout(job);
    layout.Select(layout.Block(picture));
    EXPECT_TRUE(layout.model.SetBlockPosition(x, y));
    const std::string placed = (home / (name + "-placed.pjf")).string();
    EXPECT_TRUE(layout.model.WriteJobFile(placed));
    return placed;
}

TEST(LayoutEditScenario, ATurnedAndMirroredBlockPrintsAsItsPictureFlippedThenTurned) {
    EditHome home;
    const std::string source = home.Picture("corners.bmp", kCornered);
    const std::string job = home.Job("job.pjf", {source});
    double x = 0, y = 0;
    {
        OpenLayout layout(job);
        PrintBlock* b = layout.Block(source);
        ASSERT_NE(b, nullptr);
        layout.Select(b);
        layout.model.OnRotate(90);
        layout.Select(layout.Block(source));
        layout.model.OnMirror();
        b = layout.Block(source);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->m_nRotation, 90);
        EXPECT_EQ(b->m_bMirror, 1);
        x = b->m_dX;
        y = b->m_dY;
        ASSERT_TRUE(layout.model.WriteJobFile((home / "edited.pjf").string()));
    }
    const RipDots edited = home.Print((home / "edited.pjf").string());

    // The mirror flips the picture left to right before the turn.
    const std::string flippedThenTurned =
        home.Picture("flop-rotate.bmp", Quote(source) + " -flop -rotate 90");
    const RipDots expected = home.Print(PlacedLike(home, "flop-rotate", flippedThenTurned, x, y));
    EXPECT_GT(expected.Count(0, {0, 0, expected.columns, expected.header.m_nRows}), 0);
    EXPECT_TRUE(edited.SameDotsAs(expected));

    // The other order is another picture, and prints otherwise.
    const std::string turnedThenFlipped =
        home.Picture("rotate-flop.bmp", Quote(source) + " -rotate 90 -flop");
    EXPECT_FALSE(
        edited.SameDotsAs(home.Print(PlacedLike(home, "rotate-flop", turnedThenFlipped, x, y))));
}

// Each block prints inside the rectangle the saved job gives it, and a
// turned block prints with its sides swapped.
TEST(LayoutEditScenario, EditedBlocksPrintWhereTheSavedJobPlacesThem) {
    EditHome home;
    const std::string wide = home.Picture("wide.bmp", kCornered);
    const std::string square = home.Picture("square.bmp", "-size 30x30 gradient:purple-orange");
    const std::string job = home.Job("job.pjf", {wide, square});
    const std::string edited = (home / "edited.pjf").string();
    {
        OpenLayout layout(job);
        layout.Select(layout.Block(wide));
        layout.model.OnRotate(90);
        layout.model.OnSelectAll();
        layout.model.OnAlign(CLayoutModel::AlignEdge::Top);
        ASSERT_TRUE(layout.model.WriteJobFile(edited));
    }
    const std::vector<JobBlock> blocks = ReadJobBlocks(edited);
    ASSERT_EQ(blocks.size(), 2u);
    const RipDots dots = home.Print(edited);
    DotRect places{dots.columns, dots.header.m_nRows, 0, 0};
    for (const JobBlock& b : blocks) {
        SCOPED_TRACE(b.picture);
        const DotRect place = dots.Place(b);
        // The block's ink fills the place the job gives it.
        const DotRect ink = dots.InkBox(place);
        EXPECT_NEAR(ink.left, place.left, 1);
        EXPECT_NEAR(ink.top, place.top, 1);
        EXPECT_NEAR(ink.right, place.right, 1);
        EXPECT_NEAR(ink.bottom, place.bottom, 1);
        if (b.picture == wide) {
            EXPECT_GT(place.Height(), place.Width());
        }
        places = {std::min(places.left, place.left), std::min(places.top, place.top),
                  std::max(places.right, place.right), std::max(places.bottom, place.bottom)};
    }
    // Aligned at the top: both blocks start on the same row.
    EXPECT_NEAR(blocks[0].y, blocks[1].y, 1e-3);
    // Nothing prints outside the blocks.
    const DotRect all = dots.InkBox({0, 0, dots.columns, dots.header.m_nRows});
    EXPECT_GE(all.left, places.left - 1);
    EXPECT_GE(all.top, places.top - 1);
    EXPECT_LE(all.right, places.right + 1);
    EXPECT_LE(all.bottom, places.bottom + 1);
}

// Edits taken back one by one leave a job that prints as it did before them.
TEST(LayoutEditScenario, EditsUndoneBeforeSavingPrintAsTheJobDidBefore) {
    EditHome home;
    const std::string a = home.Picture("a.bmp", kCornered);
    const std::string b = home.Picture("b.bmp", "-size 30x30 gradient:purple-orange");
    const std::string job = home.Job("job.pjf", {a, b});
    const std::string undone = (home / "undone.pjf").string();
    {
        OpenLayout layout(job);
        layout.Select(layout.Block(a));
        layout.model.OnRotate(90);
        layout.Select(layout.Block(a));
        layout.model.OnMirror();
        layout.model.OnSelectAll();
        layout.model.OnAlign(CLayoutModel::AlignEdge::Bottom);
        layout.Select(layout.Block(b));
        layout.model.OnDuplicate(2, false);
        int steps = 0;
        while (layout.model.m_undo.CanUndo()) {
            layout.model.OnEditUndo();
            ++steps;
        }
        EXPECT_GE(steps, 4);
        ASSERT_TRUE(layout.model.WriteJobFile(undone));
    }
    EXPECT_TRUE(home.Print(undone).SameDotsAs(home.Print(job)));
}

}  // namespace
}  // namespace orv::test::system
