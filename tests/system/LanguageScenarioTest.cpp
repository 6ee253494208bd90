// A user whose desktop speaks Chinese prints from the command line:
// orvane-print answers in the language the window would show, a job that
// printed and a file that is no job alike, and so do its progress lines.
#include <gtest/gtest.h>

#include <string>

#include "platform/CLocale.h"
#include "platform/Strings.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace {

constexpr int kStrRipFileWritten = 66010;  // "RIP file: %s"
constexpr int kStrNotAJob = 66046;         // "%s is not a print job: ..."
constexpr int kStrPrinting = 67446;        // "Printing...", a progress line's caption
constexpr int kStrLoading = 67447;         // "Loading", the picture's

TEST(LanguageScenario, OrvanePrintAnswersInTheDesktopsLanguage) {
    ReferencePrinterHome home;
    const std::string picture = (home / "cyan.tif").string();
    ASSERT_TRUE(ImageMagickDraws(
        "-size 40x40 xc:'rgb(0,160,230)' -density 254 -units PixelsPerInch", picture));
    const std::string job = (home / "job.pjf").string();
    ASSERT_TRUE(SampleToolLaysOut(home, job, {picture}));
    const std::string rip = (home / "job.rip").string();

    const struct {
        const char* variables;
        Language language;
    } cases[] = {
        {"LANG=zh_CN.UTF-8", Language::SimplifiedChinese},
        {"LANG=zh_TW.UTF-8", Language::TraditionalChinese},
        {"LANG=en_US.UTF-8 LC_MESSAGES=zh_TW.UTF-8", Language::TraditionalChinese},
        {"LANG=C.UTF-8", Language::English},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variables);
        const auto said = [&c](int id, const std::string& value) {
            return FormatC(LoadStringIn(id, c.language).c_str(), value.c_str());
        };
        const RunResult printed =
            home.RunProgramWith("LC_ALL LC_MESSAGES LANGUAGE", c.variables, ORV_PRINT_TOOL,
                                Quote(job) + " --rip " + Quote(rip) + " --identity-calibration");
        ASSERT_EQ(printed.exitCode, 0) << printed.output;
        EXPECT_NE(printed.output.find(said(kStrRipFileWritten, rip)), std::string::npos)
            << printed.output;

        // At a terminal its progress lines speak the language too, the
        // captions of the loading and the printing with them.
        const RunResult shown = home.RunProgramAtTerminal(
            "LC_ALL LC_MESSAGES LANGUAGE", c.variables, ORV_PRINT_TOOL,
            Quote(job) + " --rip " + Quote(rip) + " --identity-calibration");
        ASSERT_EQ(shown.exitCode, 0) << shown.output;
        for (const int caption : {kStrLoading, kStrPrinting}) {
            EXPECT_NE(shown.output.find("\r" + LoadStringIn(caption, c.language) + " "),
                      std::string::npos)
                << LoadStringIn(caption, c.language) << " not in " << shown.output;
        }
        if (c.language != Language::English) {
            for (const char* english : {"Printing", "Loading", "rows", "left"}) {
                EXPECT_EQ(shown.output.find(english), std::string::npos)
                    << english << " in " << shown.output;
            }
        }

        const RunResult refused = home.RunProgramWith("LC_ALL LC_MESSAGES LANGUAGE", c.variables,
                                                      ORV_PRINT_TOOL, Quote(picture));
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.output.find(said(kStrNotAJob, picture)), std::string::npos)
            << refused.output;
    }
    // The texts looked for are the languages' own.
    EXPECT_NE(LoadStringIn(kStrRipFileWritten, Language::SimplifiedChinese),
              LoadStringIn(kStrRipFileWritten, Language::English));
    EXPECT_NE(LoadStringIn(kStrRipFileWritten, Language::TraditionalChinese),
              LoadStringIn(kStrRipFileWritten, Language::SimplifiedChinese));
}

}  // namespace
}  // namespace orv::test::system
