// A user prints a saved job whose block carries a head mark with
// orvane-print: the mark is made anew from the job's template, prints in
// black ink beside a picture that prints nothing, and its temporary file and
// folder are gone when the tool (or the window printing the same job) ends. A
// "{Resolution}" mark names the printer the job prints on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "layout/MarkRender.h"
#include "layout/MarkText.h"
#include "system/LayoutScenario.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace {

namespace fs = std::filesystem;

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
};

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(MarksScenario, AHeadMarkPrintsAndLeavesNoTemporaryFile) {
    MarksHome home;
    const std::string picture = (home / "white.tif").string();
    ASSERT_EQ(RunCommand("convert -size 300x200 xc:white -depth 8 -units PixelsPerInch "
                         "-density 100 " +
                         Quote(picture))
                  .exitCode,
              0);
    const std::string job = (home / "job.pjf").string();
    const RunResult laid =
        home.RunProgram(ORV_SAMPLE_TOOL, "--layout " + Quote(job) + " " + Quote(picture));
    ASSERT_EQ(laid.exitCode, 0) << laid.output;

    // The plain job: a white picture prints no dot.
    RunResult r = home.RunProgram(ORV_PRINT_TOOL, Quote(job) + " --printer");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NEAR(home.InkShare(), 0.0, 1e-9);

    // The same job with a head template and the block wanting marks.
    std::string text = ReadAll(job);
    const std::string noTemplates = "TextMark: 0\r\n\r\n\r\n";
    const std::size_t at = text.find(noTemplates);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, noTemplates.size(), "TextMark: 0\r\nMARK {FileName}\r\n\r\n");
    const std::string noMarks = "\r\n0\t0\t0\r\n";
    const std::size_t b17 = text.rfind(noMarks);
    ASSERT_NE(b17, std::string::npos) << text;
    text.replace(b17, noMarks.size(), "\r\n1\t0\t1\r\n");
    const std::string marked = (home / "marked.pjf").string();
    std::ofstream(marked, std::ios::binary) << text;

    // A window that was killed left its folder of block files behind.
    const fs::path ended = home / "tmp" / "2147480000";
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
        m.m_szHeadText = "{Resolution}";
        m.m_nHeadFields = MarkTemplateFields(m.m_szHeadText);
        m.m_dMarkDistance = 1;
        m.m_dMarkFontSize = 1;
        m.m_dMarkLineGap = 0.2;
        layout.Select(layout.Block(white));
        m.OnPrintMarks();
        ASSERT_NE(m.m_pSel->m_pHeadMark, nullptr);
        ASSERT_TRUE(m.WriteJobFile(marked));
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

}  // namespace
}  // namespace orv::test::system
