// A user installs Orvane with "cmake --install" into a prefix of their own and
// runs the installed programs: the first start fills a fresh program folder in
// $XDG_DATA_HOME from the installed data, and the sample job prints with no
// extra flag. The desktop entry, the metadata and the manual pages pass the
// desktop's own checkers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TempDir.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace {

namespace fs = std::filesystem;

class InstalledPrefix {
public:
    InstalledPrefix() {
        const fs::path build = fs::path(ORV_PROGRAM_DIR).parent_path();
        m_install = RunCommand("cmake --install " + Quote(build.string()) + " --prefix " +
                               Quote(m_prefix.path().string()));
    }
    const RunResult& Install() const { return m_install; }
    fs::path operator/(const std::string& name) const { return m_prefix.path() / name; }
    // Runs an installed program as a user with a fresh data folder and no display.
    RunResult Run(const std::string& program, const std::string& arguments) const {
        return RunCommand("env -u ORVANE_HOME -u DISPLAY -u WAYLAND_DISPLAY HOME=" +
                          Quote(m_home.path().string()) + " XDG_DATA_HOME=" +
                          Quote((m_home.path() / "data").string()) + " QT_QPA_PLATFORM=offscreen " +
                          Quote((m_prefix.path() / "bin" / program).string()) + " " + arguments);
    }
    fs::path UserFolder() const { return m_home.path() / "data" / "orvane"; }

private:
    TempDir m_prefix;
    TempDir m_home;
    RunResult m_install;
};

TEST(InstallScenario, TheInstalledPrintToolPrintsTheSampleFromAFreshDataFolder) {
    InstalledPrefix prefix;
    ASSERT_EQ(prefix.Install().exitCode, 0) << prefix.Install().output;
    for (const char* file :
         {"bin/orvane", "bin/orvane-print", "share/orvane/InkDefine.dat", "share/orvane/EDPar.txt",
          "share/orvane/Orvane.ini", "share/orvane/PrinterList.txt",
          "share/orvane/clr/RARAvododa.clr", "share/orvane/help/index.html",
          "share/orvane/plugins/libVEDEzozerAvu.so", "share/orvane/plugins/VEDEzozerAvu.ini",
          "share/orvane/profile/output/DefaultCMYK.icm",
          "share/applications/org.orvane.Orvane.desktop",
          "share/icons/hicolor/scalable/apps/orvane.svg", "share/man/man1/orvane-print.1",
          "lib/udev/rules.d/60-orvane-xjusb.rules", "share/doc/orvane/LICENSE"}) {
        EXPECT_TRUE(fs::exists(prefix / file)) << file;
    }

    TempDir work;
    const RunResult sample = RunCommand(Quote(ORV_SAMPLE_TOOL) + " " + Quote(work.path().string()));
    ASSERT_EQ(sample.exitCode, 0) << sample.output;
    const RunResult printed =
        prefix.Run("orvane-print", Quote((work.path() / "sample.pjf").string()) + " --printer");
    ASSERT_EQ(printed.exitCode, 0) << printed.output;
    const fs::path output = prefix.UserFolder() / "plugins" / "VEDEzozerAvu-output";
    EXPECT_TRUE(fs::exists(output / "task001-ch0.tif")) << printed.output;
    // It says where the rows went: the reference printer's output folder.
    EXPECT_NE(printed.output.find("Printed on RARAvododa: " + output.string()), std::string::npos)
        << printed.output;
    // The first start installed the reference printer: Printer Set lists it.
    const RunResult listed =
        RunCommand("tr -d '\\r' < " + Quote((prefix.UserFolder() / "PrinterList.txt").string()));
    EXPECT_EQ(listed.output, "1\nRARAvododa\n");

    const RunResult version = prefix.Run("orvane", "--version");
    EXPECT_EQ(version.exitCode, 0) << version.output;
    EXPECT_EQ(version.output.rfind("orvane ", 0), 0U) << version.output;
}

TEST(InstallScenario, TheDesktopFilesAndManualPagesPassTheirCheckers) {
    InstalledPrefix prefix;
    ASSERT_EQ(prefix.Install().exitCode, 0) << prefix.Install().output;
    const std::string desktop = (prefix / "share/applications/org.orvane.Orvane.desktop").string();
    const RunResult entry = RunCommand("desktop-file-validate " + Quote(desktop));
    EXPECT_EQ(entry.exitCode, 0) << entry.output;
    EXPECT_EQ(entry.output.find("error"), std::string::npos) << entry.output;
    const RunResult grep =
        RunCommand("grep -c '^MimeType=.*image/tiff;.*image/jpeg;' " + Quote(desktop));
    EXPECT_EQ(grep.exitCode, 0) << "the entry opens pictures";

    const RunResult meta =
        RunCommand("appstreamcli validate --no-net " +
                   Quote((prefix / "share/metainfo/org.orvane.Orvane.metainfo.xml").string()));
    EXPECT_EQ(meta.exitCode, 0) << meta.output;

    const RunResult mime = RunCommand("xmllint --noout " +
                                      Quote((prefix / "share/mime/packages/orvane.xml").string()));
    EXPECT_EQ(mime.exitCode, 0) << mime.output;
    // The help Help Topics opens, one page per language, is well-formed HTML.
    for (const char* page : {"index.html", "index.zh_CN.html", "index.zh_TW.html"}) {
        const RunResult help = RunCommand("xmllint --html --noout " +
                                          Quote((prefix / "share/orvane/help" / page).string()));
        EXPECT_EQ(help.exitCode, 0) << page << help.output;
        EXPECT_EQ(help.output, "") << page << help.output;
    }

    for (const char* page : {"orvane.1", "orvane-print.1"}) {
        const std::string file = (prefix / "share/man/man1" / page).string();
        // Warnings only (the page itself goes to /dev/null); then the text.
        const RunResult warnings =
            RunCommand("{ LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l " + Quote(file) +
                       " 2>&1 >/dev/null; }");
        EXPECT_EQ(warnings.output, "") << page;
        const RunResult text =
            RunCommand("LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l " + Quote(file) + " | col -b");
        EXPECT_NE(text.output.find("SYNOPSIS"), std::string::npos) << page;
    }
}

}  // namespace
}  // namespace orv::test::system
