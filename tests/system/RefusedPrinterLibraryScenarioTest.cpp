// A user whose printer plug-in lies where other users could write it (the
// file left writable for all) prints a job, with orvane-print and from the
// window: each print fails naming the plug-in and why it was refused, never
// the printer's colour data, which is not at fault. orvane-print says it
// once; the window says it as it starts and again for the print.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "system/RipReading.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace {

namespace fs = std::filesystem;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

TEST(RefusedPrinterLibraryScenario, APrintOnTheRefusedPrinterSaysWhyAndNothingOfTheColourData) {
    const ReferencePrinterJob home(kCoarseNoise);
    ASSERT_TRUE(home.Ready());
    const std::string job = home.Job();
    const fs::path library = home / "plugins" / "libVEDEzozerAvu.so";
    ASSERT_EQ(::chmod(library.c_str(), 0666), 0);
    const std::string refusal =
        library.string() + " was not loaded: other users can write " + library.string() + ".";

    const RunResult tool = home.RunProgram(ORV_PRINT_TOOL, Quote(job) + " --printer");
    EXPECT_EQ(tool.exitCode, 1) << tool.output;
    EXPECT_EQ(Count(tool.output, refusal), 1U) << tool.output;
    EXPECT_EQ(Count(tool.output, "DLL  load error!"), 1U) << tool.output;
    EXPECT_EQ(tool.output.find("density file"), std::string::npos) << tool.output;

    const RunResult window = home.RunProgram(ORV_APP, "/p " + Quote(job));
    EXPECT_EQ(window.exitCode, 1) << window.output;
    EXPECT_EQ(Count(window.output, refusal), 2U) << window.output;
    EXPECT_EQ(window.output.find("density file"), std::string::npos) << window.output;
    EXPECT_FALSE(fs::exists(home.Output())) << window.output;
}

}  // namespace
}  // namespace orv::test::system
