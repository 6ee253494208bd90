// Operators of one print shop work in English and in Chinese on one machine:
// the same job, with its head mark and its colour-card bar's captions,
// prints the same dots with orvane-print whatever language the session
// speaks, also on a clean install that lacks the face marks ask for (no
// Liberation Narrow faces); there the tool says once what it draws the text
// in instead and which package brings the face.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "layout/LayoutColorCombine.h"
#include "layout/MarkText.h"
#include "system/CardPages.h"
#include "system/LayoutScenario.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace {

namespace fs = std::filesystem;

// How often the text occurs in the output.
int Count(const std::string& output, const std::string& text) {
    int n = 0;
    for (std::size_t at = output.find(text); at != std::string::npos;
         at = output.find(text, at + 1)) {
        ++n;
    }
    return n;
}

TEST(FontScenario, AJobsMarksAndCaptionsPrintTheSameDotsInEveryLanguage) {
    const layout_scenario::PrinterHome home;
    const std::string page = MakeCardPage(home, "0 40 50 0");
    ASSERT_FALSE(page.empty());
    GivePatchList(page, 2);
    ASSERT_FALSE(HasFatalFailure());
    const std::string job = home.Job("card.pjf", {page});
    const std::string marked = (home / "marked.pjf").string();
    {
        layout_scenario::OpenLayout layout(job);
        CLayoutModel& m = layout.model;
        PrintBlock* block = layout.Block(page);
        ASSERT_NE(block, nullptr);
        layout.Select(block);
        ColorSampleSettings sample;
        sample.print = true;
        sample.patchWidth = 1.5;
        sample.patchHeight = 1;
        sample.fontSize = 0.5;
        sample.distance = 1;
        ApplyColorCardSample(m, *block, sample);
        ASSERT_NE(block->m_pColorBar, nullptr);
        auto& marks = m.Marks().Settings();
        marks.m_szHeadText = "MARK {FileName} 1234567890";
        marks.m_nHeadFields = MarkTemplateFields(marks.m_szHeadText);
        marks.m_dMarkDistance = 1;
        marks.m_dMarkFontSize = 1;
        marks.m_dMarkLineGap = 0.2;
        m.Marks().OnPrintMarks();
        ASSERT_NE(block->m_pHeadMark, nullptr);
        ASSERT_TRUE(m.Files().WriteJobFile(marked));
    }

    // This system's fonts but the Liberation Narrow faces, as a clean install
    // without fonts-liberation has them.
    const fs::path withoutNarrow = home / "fonts.conf";
    std::ofstream(withoutNarrow)
        << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
           "<fontconfig>\n  <include ignore_missing=\"no\">/etc/fonts/fonts.conf</include>\n"
           "  <selectfont><rejectfont><glob>*/LiberationSansNarrow*</glob></rejectfont>"
           "</selectfont>\n</fontconfig>\n";
    const struct {
        const char* name;
        std::string fonts;
        bool narrowMissing;
    } systems[] = {
        {"this system", "", false},
        {"a clean install without the Narrow faces",
         "FONTCONFIG_FILE=" + Quote(withoutNarrow.string()), true},
    };
    for (const auto& system : systems) {
        SCOPED_TRACE(system.name);
        std::vector<std::string> first;
        for (const char* locale : {"C", "en_US.UTF-8", "zh_CN.UTF-8", "zh_TW.UTF-8"}) {
            SCOPED_TRACE(locale);
            const RunResult printed =
                home.RunProgramWith("LC_ALL LC_CTYPE LC_MESSAGES LANGUAGE FC_LANG",
                                    "LANG=" + std::string(locale) + " " + system.fonts,
                                    ORV_PRINT_TOOL, Quote(marked) + " --printer");
            ASSERT_EQ(printed.exitCode, 0) << printed.output;
            EXPECT_EQ(Count(printed.output, "fonts-liberation"), system.narrowMissing ? 1 : 0)
                << printed.output;
            std::vector<std::string> channels;
            for (int c = 0; c < 4; ++c) {
                std::ifstream in(home.Output() / ("task001-ch" + std::to_string(c) + ".tif"),
                                 std::ios::binary);
                ASSERT_TRUE(in) << printed.output;
                channels.emplace_back(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
            }
            fs::remove_all(home.Output());
            if (first.empty()) {
                first = channels;
            } else {
                for (int c = 0; c < 4; ++c) {
                    EXPECT_TRUE(channels[c] == first[c]) << "channel " << c << " differs from C's";
                }
            }
        }
    }
}

}  // namespace
}  // namespace orv::test::system
