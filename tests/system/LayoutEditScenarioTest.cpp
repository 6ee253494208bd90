// A user edits the blocks of a job in the layout (turns, mirrors, groups,
// aligns, undoes), saves it and prints it into a RIP file with orvane-print.
// What prints is judged against pictures ImageMagick turned and flipped,
// against the places the saved job gives its blocks, and, for blocks with
// marks, against what the layout printed from the window before the save.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "layout/CropRules.h"
#include "layout/LayoutHost.h"
#include "layout/LayoutModel.h"
#include "platform/Profile.h"
#include "system/LayoutScenario.h"

namespace orv::test::system {
namespace {

namespace fs = std::filesystem;
using namespace layout_scenario;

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
        layout.model.Placement().OnRotate(90);
        layout.Select(layout.Block(source));
        layout.model.Placement().OnMirror();
        b = layout.Block(source);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->m_nRotation, 90);
        EXPECT_EQ(b->m_bMirror, 1);
        x = b->m_dX;
        y = b->m_dY;
        ASSERT_TRUE(layout.model.Files().WriteJobFile((home / "edited.pjf").string()));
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
        layout.model.Placement().OnRotate(90);
        layout.model.Editing().OnSelectAll();
        layout.model.Placement().OnAlign(CLayoutModel::AlignEdge::Top);
        ASSERT_TRUE(layout.model.Files().WriteJobFile(edited));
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
        layout.model.Placement().OnRotate(90);
        layout.Select(layout.Block(a));
        layout.model.Placement().OnMirror();
        layout.model.Editing().OnSelectAll();
        layout.model.Placement().OnAlign(CLayoutModel::AlignEdge::Bottom);
        layout.Select(layout.Block(b));
        layout.model.Editing().OnDuplicate(2, false);
        int steps = 0;
        while (layout.model.Undo().History().CanUndo()) {
            layout.model.Undo().OnEditUndo();
            ++steps;
        }
        EXPECT_GE(steps, 4);
        ASSERT_TRUE(layout.model.Files().WriteJobFile(undone));
    }
    EXPECT_TRUE(home.Print(undone).SameDotsAs(home.Print(job)));
}

// The job with a head and a foot template, its last block wanting marks, as
// the job file keeps them.
std::string WithMarks(const EditHome& home, const std::string& job, const std::string& name) {
    std::ifstream in(job, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    const std::string noTemplates = "TextMark: 0\r\n\r\n\r\n";
    const std::size_t at = text.find(noTemplates);
    EXPECT_NE(at, std::string::npos) << text;
    if (at != std::string::npos) {
        text.replace(at, noTemplates.size(), "TextMark: 0\r\nHEAD {FileName}\r\nFOOT\r\n");
    }
    const std::string noMarks = "\r\n0\t0\t0\r\n";
    const std::size_t flags = text.rfind(noMarks);
    EXPECT_NE(flags, std::string::npos) << text;
    if (flags != std::string::npos) {
        text.replace(flags, noMarks.size(), "\r\n1\t0\t1\r\n");
    }
    const std::string marked = (home / name).string();
    std::ofstream(marked, std::ios::binary) << text;
    return marked;
}

PrintBlock* MarkedBlock(CLayoutModel& m) {
    for (const auto& b : m.m_pBlocks) {
        if (b->m_pHeadMark != nullptr) {
            return b.get();
        }
    }
    ADD_FAILURE() << "no block with marks";
    return nullptr;
}

// Marks edited in the window print from it as the saved job prints them
// with orvane-print, which makes them anew from the file; an edit undone
// prints as the job did before it.
TEST(LayoutEditScenario, MarksEditedInTheWindowPrintAsTheSavedJobPrintsThem) {
    struct Edit {
        const char* name;
        std::function<void(OpenLayout&)> act;
        bool undone;
    };
    const Edit edits[] = {
        {"mirror",
         [](OpenLayout& l) {
             l.Select(MarkedBlock(l.model));
             l.model.Placement().OnMirror();
         },
         false},
        {"crop, then marks off",
         [](OpenLayout& l) {
             PrintBlock* b = MarkedBlock(l.model);
             l.Select(b);
             ASSERT_EQ(CropRules::CropBlock(l.model, 0, 0, b->m_dWidth / 2, b->m_dHeight),
                       CropRules::CropResult::Cropped);
             l.model.Marks().OnPrintMarks();
         },
         false},
        {"group sized, size undone",
         [](OpenLayout& l) {
             l.Select(nullptr);
             l.model.Editing().OnSelectAll();
             l.model.Placement().OnGroup();
             double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
             l.model.Placement().GetBlockBound(*l.model.m_pSelGroup, x0, x1, y0, y1, false);
             ASSERT_TRUE(l.model.Placement().SetGroupSize((x1 - x0) * 0.8, (y1 - y0) * 0.8));
             l.model.Undo().OnEditUndo();
         },
         true},
    };
    EditHome home;
    const std::string a = home.Picture("a.bmp", kCornered);
    const std::string b = home.Picture("b.bmp", "-size 30x30 gradient:purple-orange");
    const std::string job = WithMarks(home, home.Job("plain.pjf", {a, b}), "job.pjf");
    const RipDots asItWas = home.Print(job);
    WindowPrinting window(home);
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        OpenLayout layout(job);
        e.act(layout);
        ASSERT_FALSE(HasFatalFailure());
        const std::string saved = (home / "saved.pjf").string();
        ASSERT_TRUE(layout.model.Files().WriteJobFile(saved));
        const std::string fromWindow = (home / "window.rip").string();
        ASSERT_EQ(window.Print(layout.model, fromWindow), PrintOutcome::Completed);
        RipDots shown;
        ASSERT_TRUE(shown.Read(fromWindow));
        EXPECT_GT(shown.Count(0, {0, 0, shown.columns, shown.header.m_nRows}), 0);
        EXPECT_TRUE(shown.SameDotsAs(home.Print(saved)));
        if (e.undone) {
            EXPECT_TRUE(shown.SameDotsAs(asItWas));
        }
    }
}

}  // namespace
}  // namespace orv::test::system
