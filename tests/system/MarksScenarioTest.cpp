// A user prints a saved job whose block carries a head mark with
// orvane-print: the mark is made anew from the job's template, prints in
// black ink beside a picture that prints nothing, and its temporary file and
// folder are gone when the tool (or the window printing the same job) ends. A
// "{Resolution}" mark names the resolution the job prints at, also on the
// reference printer, whose settings do not say it. A colour-card page's bar
// of recipes prints the same dots from the window and from orvane-print.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "layout/LayoutColorCombine.h"
#include "layout/MarkRender.h"
#include "layout/MarkText.h"
#include "layout/TempBlockFiles.h"
#include "support/EndedProcess.h"
#include "system/CardPages.h"
#include "system/LayoutScenario.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class MarksHome : public layout_scenario::PrinterHome {
public:
    // The share of printed dots over the four channel images of the last print.
    double InkShare() const {
        double dots = 0;
        for (int c = 0; c < 4; ++c) {
            const fs::path image = Output() / ("task001-ch" + std::to_string(c) + ".tif");
            const RunResult r =
                RunCommand("convert " + Quote(image.string()) + " -format '%[fx:1-mean]' info:");
            EXPECT_EQ(r.exitCode, 0) << r.output;
            dots += std::strtod(r.output.c_str(), nullptr);
        }
        fs::remove_all(Output());
        return dots;
    }

    // The four channel images of the last print as the printer wrote them;
    // the printer's folder is emptied for the next print.
    std::vector<std::string> TakeChannels() const {
        std::vector<std::string> images;
        for (int c = 0; c < 4; ++c) {
            const fs::path image = Output() / ("task001-ch" + std::to_string(c) + ".tif");
            EXPECT_TRUE(fs::exists(image)) << image;
            images.push_back(ReadAll(image));
        }
        fs::remove_all(Output());
        return images;
    }

    // A white picture laid out alone by the sample tool.
    std::string WhiteJob() const {
        const std::string picture = (*this / "white.tif").string();
        EXPECT_TRUE(ImageMagickDraws(
            "-size 300x200 xc:white -depth 8 -units PixelsPerInch -density 100", picture));
        const std::string job = (*this / "job.pjf").string();
        EXPECT_TRUE(SampleToolLaysOut(*this, job, {picture}));
        return job;
    }

    // A copy of a job of one block with a head template, its block wanting
    // marks, as the job file keeps them.
    std::string WithHeadMark(const std::string& job, const std::string& name,
                             const std::string& head) const {
        std::string text = ReadAll(job);
        const std::string noTemplates = "TextMark: 0\r\n\r\n\r\n";
        const std::size_t at = text.find(noTemplates);
        EXPECT_NE(at, std::string::npos) << text;
        if (at != std::string::npos) {
            text.replace(at, noTemplates.size(), "TextMark: 0\r\n" + head + "\r\n\r\n");
        }
        const std::string noMarks = "\r\n0\t0\t0\r\n";
        const std::size_t flags = text.rfind(noMarks);
        EXPECT_NE(flags, std::string::npos) << text;
        if (flags != std::string::npos) {
            text.replace(flags, noMarks.size(), "\r\n1\t0\t1\r\n");
        }
        const std::string marked = (*this / name).string();
        std::ofstream(marked, std::ios::binary) << text;
        return marked;
    }

    // What orvane-print sends the printer for the job.
    std::vector<std::string> PrintWithTool(const std::string& job) const {
        const RunResult r = RunProgram(ORV_PRINT_TOOL, Quote(job) + " --printer");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return TakeChannels();
    }
    // What the window sends the printer for the job (orvane /p).
    std::vector<std::string> PrintFromWindow(const std::string& job) const {
        const RunResult r = RunProgram(ORV_APP, "/p " + Quote(job));
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return TakeChannels();
    }
};

TEST(MarksScenario, AHeadMarkPrintsAndLeavesNoTemporaryFile) {
    MarksHome home;
    const std::string job = home.WhiteJob();
    ASSERT_FALSE(HasFailure());

    // The plain job: a white picture prints no dot.
    RunResult r = home.RunProgram(ORV_PRINT_TOOL, Quote(job) + " --printer");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NEAR(home.InkShare(), 0.0, 1e-9);

    // The same job with a head template and the block wanting marks.
    const std::string marked = home.WithHeadMark(job, "marked.pjf", "MARK {FileName}");
    ASSERT_FALSE(HasFailure());

    // A window that was killed left its folder of block files behind,
    // named after it.
    const std::string killed = orv::test::EndedProcess(true).first;
    ASSERT_FALSE(killed.empty());
    const fs::path ended =
        home / "tmp" / (std::string(kTempBlockFolderPrefix) + killed + "-Ab12Cd");
    fs::create_directories(ended);
    std::ofstream(ended / "vud1.pcx") << "left";

    r = home.RunProgram(ORV_PRINT_TOOL, Quote(marked) + " --printer");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_GT(home.InkShare(), 1e-4);
    // The mark's file lived in the tool's own folder, which it took away
    // whole, and the dead window's folder went at the tool's start.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(home / "tmp", ec), end; !ec && it != end;
         it.increment(ec)) {
        EXPECT_FALSE(it->is_regular_file()) << it->path();
        ADD_FAILURE() << "left behind: " << it->path();
    }

    // The window prints the same job and leaves no folder either.
    r = home.RunProgram(ORV_APP, "/p " + Quote(marked));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_GT(home.InkShare(), 1e-4);
    for (fs::recursive_directory_iterator it(home / "tmp", ec), end; !ec && it != end;
         it.increment(ec)) {
        ADD_FAILURE() << "left behind by the window: " << it->path();
    }
}

// The 72 dpi printer's job: its head mark reads "72 x 72 Dpi", as wide as
// that text renders, and not the 360 x 360 the tool once showed everywhere.
TEST(MarksScenario, AResolutionMarkNamesThePrinterItPrintsOn) {
    layout_scenario::EditHome home;
    const std::string white = home.Picture("white.bmp", "-size 300x100 xc:white");
    const std::string job = home.Job("job.pjf", {white});
    const std::string marked = (home / "marked.pjf").string();
    {
        layout_scenario::OpenLayout layout(job);
        CLayoutModel& m = layout.model;
        auto& marks = m.Marks().Settings();
        marks.m_szHeadText = "{Resolution}";
        marks.m_nHeadFields = MarkTemplateFields(marks.m_szHeadText);
        marks.m_dMarkDistance = 1;
        marks.m_dMarkFontSize = 1;
        marks.m_dMarkLineGap = 0.2;
        layout.Select(layout.Block(white));
        m.Marks().OnPrintMarks();
        ASSERT_NE(m.m_pSel->m_pHeadMark, nullptr);
        ASSERT_TRUE(m.Files().WriteJobFile(marked));
    }
    const std::vector<JobBlock> blocks = ReadJobBlocks(marked);
    ASSERT_EQ(blocks.size(), 1u);
    const RipDots dots = home.Print(marked);
    ASSERT_EQ(dots.header.m_dHorRes, 72);
    const DotRect place = dots.Place(blocks[0]);
    const DotRect mark = dots.InkBox({0, 0, dots.columns, place.top});
    ASSERT_GT(mark.Width(), 0);
    // The widths of the two texts as the marks render them, in dots.
    auto width = [&](const char* text) {
        MarkTextLayout l;
        l.fontSize = 10;
        l.lineGap = 2;
        l.wrapWidth = 1000;
        EXPECT_EQ(RenderMarkText(home / "measure.tif", text, "{NL}", &l), 1);
        return l.renderedWidth / 25.4 * dots.header.m_dHorRes;
    };
    const double shown = width("72 x 72 Dpi");
    const double old = width("360 x 360 Dpi");
    ASSERT_GT(old - shown, 15);
    EXPECT_NEAR(mark.Width(), shown, 6);
}

// The reference printer as shipped prints 720 x 720 dpi, which its settings
// do not say (they name no resolution, so 360 would stand in): a
// "{Resolution}" mark prints, from orvane-print and from the window, the
// dots of the same words typed into the template.
TEST(MarksScenario, OnTheReferencePrinterAResolutionMarkNamesTheModeItPrintsIn) {
    MarksHome home;
    const std::string job = home.WhiteJob();
    const std::string field = home.WithHeadMark(job, "field.pjf", "{Resolution}");
    const std::string typed = home.WithHeadMark(job, "typed.pjf", "720 x 720 Dpi");
    const std::string other = home.WithHeadMark(job, "other.pjf", "360 x 360 Dpi");
    ASSERT_FALSE(HasFailure());

    const std::vector<std::string> expected = home.PrintWithTool(typed);
    // The two texts print apart, so the comparisons below can tell them apart.
    ASSERT_NE(home.PrintWithTool(other), expected);
    EXPECT_TRUE(home.PrintWithTool(field) == expected) << "orvane-print";
    EXPECT_TRUE(home.PrintFromWindow(field) == expected) << "the window";
}

// A colour-card page with its bar of recipes below it: the bar's captions
// wrap after the inks' first letters in the window (orvane /p) and in
// orvane-print alike, so both print the bar the same size and every dot the
// same.
TEST(MarksScenario, AColourCardPagesBarPrintsTheSameDotsFromTheWindowAndOrvanePrint) {
    MarksHome home;
    const std::string page = MakeCardPage(home, "0 40 50 0");
    ASSERT_FALSE(page.empty());
    GivePatchList(page, 2);
    ASSERT_FALSE(HasFatalFailure());
    const std::string job = (home / "card.pjf").string();
    ASSERT_TRUE(SampleToolLaysOut(home, job, {page}));

    // Print Color Sample on the page: its patches again below it, captioned.
    const std::string barred = (home / "barred.pjf").string();
    {
        layout_scenario::OpenLayout layout(job);
        PrintBlock* block = layout.Block(page);
        ASSERT_NE(block, nullptr);
        layout.Select(block);
        ColorSampleSettings sample;
        sample.print = true;
        sample.patchWidth = 1.5;
        sample.patchHeight = 1;
        sample.fontSize = 0.5;
        sample.distance = 1;
        ApplyColorCardSample(layout.model, *block, sample);
        ASSERT_NE(block->m_pColorBar, nullptr);
        ASSERT_TRUE(layout.model.Files().WriteJobFile(barred));
    }

    const std::vector<std::string> window = home.PrintFromWindow(barred);
    const std::vector<std::string> tool = home.PrintWithTool(barred);
    ASSERT_EQ(window.size(), tool.size());
    for (std::size_t c = 0; c < window.size(); ++c) {
        EXPECT_FALSE(window[c].empty()) << "channel " << c;
        EXPECT_TRUE(window[c] == tool[c]) << "channel " << c;
    }
}

// Where every block of a layout stands, its marks and bars among them.
std::vector<std::string> Places(const CLayoutModel& m) {
    std::vector<std::string> places;
    for (const auto& b : m.m_pBlocks) {
        char at[128];
        std::snprintf(at, sizeof at, "%s%.4f x %.4f at %.4f, %.4f",
                      b->IsAttachment() ? "attached " : "", b->m_dWidth, b->m_dHeight, b->m_dX,
                      b->m_dY);
        places.emplace_back(at);
    }
    std::sort(places.begin(), places.end());
    return places;
}

// A user gives a picture head and foot marks, groups it with a picture far
// to its right and copies the group three times with Copy Selected, the
// last copy standing in the gap the first group's bounds leave, then saves
// the job. orvane-print prints the job as the window prints the layout it
// shows, every group where it was laid out; the saved job reopens with
// every block, mark and copy in its place.
TEST(MarksScenario, ACopiedMarkedGroupPrintsAndReopensWhereItWasLaidOut) {
    MarksHome home;
    const std::string marked = home.Picture(
        "marked.tif", "-size 300x200 gradient:gold-teal -units PixelsPerInch -density 100");
    const std::string other = home.Picture(
        "other.tif", "-size 200x200 gradient:navy-pink -units PixelsPerInch -density 100");
    const std::string job = (home / "job.pjf").string();
    ASSERT_TRUE(SampleToolLaysOut(home, job, {marked, other}));
    layout_scenario::WindowPrinting window(home);

    const std::string copied = (home / "copied.pjf").string();
    std::vector<std::string> laidOut;
    const std::string fromWindow = (home / "window.rip").string();
    {
        layout_scenario::OpenLayout layout(job);
        CLayoutModel& m = layout.model;
        auto& marks = m.Marks().Settings();
        marks.m_szHeadText = "{FileName}";
        marks.m_szFootText = "{Size}";
        marks.m_dMarkDistance = 1;
        marks.m_dMarkFontSize = 0.6;
        marks.m_dMarkLineGap = 0.2;
        PrintBlock* source = layout.Block(marked);
        ASSERT_NE(source, nullptr);
        layout.Select(source);
        m.Marks().OnPrintMarks();
        ASSERT_NE(source->m_pHeadMark, nullptr);
        layout.Select(layout.Block(other));
        ASSERT_TRUE(m.Placement().SetBlockPosition(source->m_dX + 43.8, source->m_dY + 1));
        layout.Select(nullptr);
        m.Editing().OnSelectAll();
        m.Placement().OnGroup();
        for (int i = 0; i < 3; ++i) {
            layout.Select(nullptr);
            m.m_pSelGroup = source;
            m.Editing().OnCopySelected();
        }
        ASSERT_EQ(m.m_pBlocks.size(), 16u) << "two pictures and a mark each side, four times";
        laidOut = Places(m);
        ASSERT_TRUE(m.Files().WriteJobFile(copied));
        ASSERT_EQ(window.Print(m, fromWindow), PrintOutcome::Completed);
    }

    {
        layout_scenario::OpenLayout reopened(copied);
        EXPECT_EQ(Places(reopened.model), laidOut);
    }
    const std::string fromTool = (home / "tool.rip").string();
    const RunResult r = home.RunProgram(
        ORV_PRINT_TOOL, Quote(copied) + " --rip " + Quote(fromTool) + " --identity-calibration -q");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    RipDots windowDots;
    RipDots toolDots;
    ASSERT_TRUE(windowDots.Read(fromWindow));
    ASSERT_TRUE(toolDots.Read(fromTool));
    EXPECT_TRUE(toolDots.SameDotsAs(windowDots));
}

}  // namespace
}  // namespace orv::test::system
