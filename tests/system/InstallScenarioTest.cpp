// A user installs Orvane with "cmake --install" into a prefix of their own and
// runs the installed programs: the first start fills a fresh program folder in
// $XDG_DATA_HOME from the installed data, and the sample job prints with no
// extra flag. The desktop entry, the metadata and the manual pages pass the
// desktop's own checkers. An upgrade reaches a folder an earlier version
// made, and plug-ins load only from places no other user can write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/draw/Font.h"
#include "platform/Strings.h"
#include "support/TempDir.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {
namespace {

namespace fs = std::filesystem;

constexpr int kIdsAppName = 57344;     // the program's name
constexpr int kIdsSplashLine = 67440;  // what it is, under its name on the splash

class InstalledPrefix {
public:
    InstalledPrefix() { m_install = InstallBuildInto(m_prefix.path()); }
    const RunResult& Install() const { return m_install; }
    const fs::path& path() const { return m_prefix.path(); }
    fs::path operator/(const std::string& name) const { return m_prefix.path() / name; }
    // Runs an installed program as a user with a fresh data folder and no display.
    RunResult Run(const std::string& program, const std::string& arguments) const {
        return RunCommand("env -u ORVANE_HOME -u DISPLAY -u WAYLAND_DISPLAY HOME=" +
                          Quote(m_home.path().string()) + " XDG_DATA_HOME=" +
                          Quote((m_home.path() / "data").string()) + " QT_QPA_PLATFORM=offscreen " +
                          Quote((m_prefix.path() / "bin" / program).string()) + " " + arguments);
    }
    fs::path UserFolder() const { return m_home.path() / "data" / "orvane"; }
    // Runs an installed program as a user with no home folder at all (su,
    // cron, containers), with the temporary folder given.
    RunResult RunHomeless(const fs::path& tmp, const std::string& program,
                          const std::string& arguments) const {
        return RunCommand(
            "env -u ORVANE_HOME -u DISPLAY -u WAYLAND_DISPLAY -u HOME "
            "-u XDG_DATA_HOME TMPDIR=" +
            Quote(tmp.string()) + " QT_QPA_PLATFORM=offscreen " +
            Quote((m_prefix.path() / "bin" / program).string()) + " " + arguments);
    }

private:
    TempDir m_prefix;
    TempDir m_home;
    RunResult m_install;
};

// The files an uninstall left in the prefix, but for the caches the desktop's
// tools made there (the MIME database, the desktop entries' cache).
std::vector<std::string> FilesLeft(const fs::path& prefix) {
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
        const std::string path = entry.path().string();
        if (entry.is_regular_file() && path.find("/share/mime/") == std::string::npos &&
            path.find("/share/applications/mimeinfo.cache") == std::string::npos) {
            left.push_back(path);
        }
    }
    return left;
}

// The sample tool's job written into the folder: its path, quoted.
std::string WriteSampleJob(const fs::path& folder) {
    const RunResult sample = RunCommand(Quote(ORV_SAMPLE_TOOL) + " " + Quote(folder.string()));
    EXPECT_EQ(sample.exitCode, 0) << sample.output;
    return Quote((folder / "sample.pjf").string());
}

TEST(InstallScenario, TheInstalledPrintToolPrintsTheSampleFromAFreshDataFolder) {
    InstalledPrefix prefix;
    ASSERT_EQ(prefix.Install().exitCode, 0) << prefix.Install().output;
    for (const char* file :
         {"bin/orvane", "bin/orvane-print", "share/orvane/InkDefine.dat", "share/orvane/EDPar.txt",
          "share/orvane/Orvane.ini", "share/orvane/PrinterList.txt",
          "share/orvane/clr/RARAvododa.clr", "share/orvane/help/index.html",
          "lib/orvane/plugins/libVEDEzozerAvu.so", "share/orvane/plugins/VEDEzozerAvu.ini",
          "share/orvane/profile/output/DefaultCMYK.icm", "bin/orvane-psrender",
          "share/applications/org.orvane.Orvane.desktop",
          "share/icons/hicolor/scalable/apps/orvane.svg", "share/man/man1/orvane-print.1.gz",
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

    // The seeded folder may hold passwords in its settings: the user's alone.
    struct stat st {};
    ASSERT_EQ(::stat(prefix.UserFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((prefix.UserFolder() / "Orvane.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const RunResult version = prefix.Run("orvane", "--version");
    EXPECT_EQ(version.exitCode, 0) << version.output;
    EXPECT_EQ(version.output.rfind("orvane ", 0), 0U) << version.output;
}

// Without a home folder the program folder is a private one of the user's in
// the temporary folder; one another user made there first is refused with a
// message that names it, and its settings and plug-ins are never used.
TEST(InstallScenario, WithoutAHomeOnlyAProgramFolderOfTheUsersOwnIsUsed) {
    InstalledPrefix prefix;
    ASSERT_EQ(prefix.Install().exitCode, 0) << prefix.Install().output;
    TempDir work;
    const RunResult sample = RunCommand(Quote(ORV_SAMPLE_TOOL) + " " + Quote(work.path().string()));
    ASSERT_EQ(sample.exitCode, 0) << sample.output;
    const std::string job = Quote((work.path() / "sample.pjf").string());

    TempDir shared;
    ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
    const fs::path folder = shared.path() / ("orvane-home-" + std::to_string(::getuid()));
    const RunResult printed = prefix.RunHomeless(shared.path(), "orvane-print", job + " --printer");
    ASSERT_EQ(printed.exitCode, 0) << printed.output;
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((folder / "Orvane.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(fs::exists(folder / "plugins" / "VEDEzozerAvu-output" / "task001-ch0.tif"));

    // Another user's folder (made here with chown), or ours opened to others.
    const bool root = ::geteuid() == 0;
    for (const char* how : {"another user's", "open to others"}) {
        SCOPED_TRACE(how);
        if (std::string(how) == "another user's" && !root) {
            continue;
        }
        fs::remove_all(folder);
        fs::create_directory(folder);
        fs::copy(prefix / "share/orvane", folder, fs::copy_options::recursive);
        if (root && std::string(how) == "another user's") {
            ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        } else {
            ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        }
        const RunResult refused =
            prefix.RunHomeless(shared.path(), "orvane-print", job + " --printer");
        EXPECT_EQ(refused.exitCode, 1) << refused.output;
        EXPECT_NE(refused.output.find("The program folder " + folder.string() + " cannot be used"),
                  std::string::npos)
            << refused.output;
        EXPECT_FALSE(fs::exists(folder / "plugins" / "VEDEzozerAvu-output")) << refused.output;
        const RunResult shell = prefix.RunHomeless(shared.path(), "orvane", "/p " + job);
        EXPECT_EQ(shell.exitCode, 1) << shell.output;
        EXPECT_NE(shell.output.find(folder.string()), std::string::npos) << shell.output;
        EXPECT_FALSE(fs::exists(folder / "plugins" / "VEDEzozerAvu-output")) << shell.output;
    }
}

// A user whose program folder an earlier version made upgrades: the
// installed plug-in reaches the folder at the next start even where an older
// copy stood in its place, a library an older install left among the data
// is never copied, and the folder and its settings become the user's alone.
TEST(InstallScenario, AnUpgradeReachesAProgramFolderAnEarlierVersionMade) {
    InstalledPrefix prefix;
    ASSERT_EQ(prefix.Install().exitCode, 0) << prefix.Install().output;
    TempDir work;
    const std::string job = WriteSampleJob(work.path());
    const fs::path folder = prefix.UserFolder();
    const fs::path output = folder / "plugins" / "VEDEzozerAvu-output";
    const fs::path installed = prefix / "lib/orvane/plugins/libVEDEzozerAvu.so";
    const fs::path copy = folder / "plugins" / "libVEDEzozerAvu.so";
    // Another plug-in in the printer's place stands for an older one.
    const fs::path older = prefix / "lib/orvane/plugins/libEyeOne.so";
    const auto printsWithTheInstalledPlugin = [&] {
        fs::remove_all(output);
        const RunResult printed = prefix.Run("orvane-print", job + " --printer");
        EXPECT_EQ(printed.exitCode, 0) << printed.output;
        EXPECT_TRUE(fs::exists(output / "task001-ch0.tif")) << printed.output;
        EXPECT_EQ(
            RunCommand("cmp " + Quote(installed.string()) + " " + Quote(copy.string())).exitCode,
            0);
    };
    printsWithTheInstalledPlugin();

    // The folder as the earlier version left it.
    fs::copy_file(older, copy, fs::copy_options::overwrite_existing);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((folder / "Orvane.ini").c_str(), 0644), 0);
    printsWithTheInstalledPlugin();
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((folder / "Orvane.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // An older install left the library among the data: a new user's folder
    // still gets the installed one.
    fs::copy_file(older, prefix / "share/orvane/plugins/libVEDEzozerAvu.so");
    fs::remove_all(folder);
    printsWithTheInstalledPlugin();
}

// A place another user could have put code at, and how a scenario opens it
// up and puts it right again.
struct OpenPlace {
    const char* name;
    fs::path place;   // what the refusal names
    const char* why;  // and why it gives
    std::function<void()> openUp;
    std::function<void()> putRight;
    bool needsRoot = false;  // giving a file away takes root
};

std::function<void()> Chmod(const fs::path& path, mode_t mode) {
    return [path, mode] { ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path; };
}

std::function<void()> Chown(const fs::path& path, uid_t owner) {
    return [path, owner] { ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path; };
}

// The file moved into the folder and a link left in its place; and back.
std::function<void()> LinkInto(const fs::path& file, const fs::path& folder) {
    return [file, folder] {
        fs::rename(file, folder / file.filename());
        fs::create_symlink(folder / file.filename(), file);
    };
}

std::function<void()> Unlink(const fs::path& file, const fs::path& folder) {
    return [file, folder] {
        fs::remove(file);
        fs::rename(folder / file.filename(), file);
    };
}

constexpr const char* kOthersWrite = "other users can write";
constexpr const char* kOtherOwner = "belongs to another user";

// The refusal names the library, the place and why, under the system's own
// "DLL  load error!".
std::string Refusal(const std::string& library, const OpenPlace& c) {
    return std::string(c.why) == kOthersWrite
               ? library + ": " + kOthersWrite + " " + c.place.string() + "."
               : library + ": " + c.place.string() + " " + kOtherOwner + ".";
}

// A plug-in runs as the user: none loads from a place another user could
// have written it to, and the refusal says which place and why.
TEST(InstallScenario, PlugInsLoadOnlyFromPlacesNoOtherUserCanWrite) {
    ProgramHome home;
    fs::copy(fs::path(ORV_PROGRAM_DIR) / "plugins", home / "plugins", fs::copy_options::recursive);
    const fs::path output = home / "plugins" / "VEDEzozerAvu-output";
    const fs::path library = home / "plugins" / "libVEDEzozerAvu.so";
    home.AddSettings({"[DigitalPrinter]", "PrinterName=RARAvododa"});
    TempDir work;
    const std::string print = WriteSampleJob(work.path()) + " --printer --identity-calibration";
    // A folder anyone may write to, where a link may lead.
    TempDir open;
    ASSERT_EQ(::chmod(open.path().c_str(), 0777), 0);
    const OpenPlace cases[] = {
        {"the program folder", home.path(), kOthersWrite, Chmod(home.path(), 0777),
         Chmod(home.path(), 0700)},
        {"the plug-in folder", home / "plugins", kOthersWrite, Chmod(home / "plugins", 0775),
         Chmod(home / "plugins", 0755)},
        {"the plug-in", library, kOthersWrite, Chmod(library, 0666), Chmod(library, 0644)},
        {"another user's plug-in", library, kOtherOwner, Chown(library, 65534),
         Chown(library, ::getuid()), true},
        {"a link to a plug-in in an open folder", open.path(), kOthersWrite,
         LinkInto(library, open.path()), Unlink(library, open.path())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            continue;
        }
        fs::remove_all(output);
        c.openUp();
        const RunResult refused = home.RunProgram(ORV_PRINT_TOOL, print);
        EXPECT_EQ(refused.exitCode, 1) << refused.output;
        EXPECT_FALSE(fs::exists(output / "task001-ch0.tif")) << refused.output;
        EXPECT_NE(refused.output.find("DLL  load error!"), std::string::npos) << refused.output;
        EXPECT_NE(refused.output.find(Refusal(library.string() + " was not loaded", c)),
                  std::string::npos)
            << refused.output;
        c.putRight();
        const RunResult printed = home.RunProgram(ORV_PRINT_TOOL, print);
        EXPECT_EQ(printed.exitCode, 0) << printed.output;
        EXPECT_TRUE(fs::exists(output / "task001-ch0.tif")) << printed.output;
    }
}

// Once in the user's own program folder, a plug-in passes every check of
// the loader: one another user could have put into the install folder is
// neither copied there nor loaded from a copy an earlier start made, and the
// refusal names the installed plug-in, the place and why.
TEST(InstallScenario, APlugInOthersCouldHaveInstalledIsNeitherCopiedNorLoaded) {
    InstalledPrefix prefix;
    ASSERT_EQ(prefix.Install().exitCode, 0) << prefix.Install().output;
    TempDir work;
    const std::string print = WriteSampleJob(work.path()) + " --printer";
    const fs::path plugins = prefix / "lib/orvane/plugins";
    const fs::path installed = plugins / "libVEDEzozerAvu.so";
    const fs::path copy = prefix.UserFolder() / "plugins" / "libVEDEzozerAvu.so";
    TempDir open;
    ASSERT_EQ(::chmod(open.path().c_str(), 0777), 0);
    const OpenPlace cases[] = {
        {"the install folder", plugins, kOthersWrite, Chmod(plugins, 0777), Chmod(plugins, 0755)},
        {"a folder above it", prefix / "lib/orvane", kOthersWrite,
         Chmod(prefix / "lib/orvane", 0775), Chmod(prefix / "lib/orvane", 0755)},
        {"the installed plug-in", installed, kOthersWrite, Chmod(installed, 0666),
         Chmod(installed, 0644)},
        {"another user's installed plug-in", installed, kOtherOwner, Chown(installed, 65534),
         Chown(installed, ::getuid()), true},
        {"the installed plug-in a link into an open folder", open.path(), kOthersWrite,
         LinkInto(installed, open.path()), Unlink(installed, open.path())},
        {"the install folder a link to an open folder", open.path(), kOthersWrite,
         LinkInto(plugins, open.path()), Unlink(plugins, open.path())},
    };
    const std::string refusal = "The installed plug-in " + installed.string() +
                                " was not copied into the program folder and is not loaded";
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            continue;
        }
        fs::remove_all(prefix.UserFolder());
        c.openUp();
        const RunResult refused = prefix.Run("orvane-print", print);
        EXPECT_EQ(refused.exitCode, 1) << refused.output;
        EXPECT_NE(refused.output.find("DLL  load error!"), std::string::npos) << refused.output;
        EXPECT_NE(refused.output.find(Refusal(refusal, c)), std::string::npos) << refused.output;
        EXPECT_FALSE(fs::exists(copy)) << refused.output;
        c.putRight();
        const RunResult printed = prefix.Run("orvane-print", print);
        EXPECT_EQ(printed.exitCode, 0) << printed.output;
        EXPECT_TRUE(fs::exists(copy)) << printed.output;
        if (first) {
            // A copy an earlier start made is not loaded while the place is open.
            first = false;
            c.openUp();
            const RunResult again = prefix.Run("orvane-print", print);
            EXPECT_EQ(again.exitCode, 1) << again.output;
            EXPECT_NE(again.output.find(Refusal(refusal, c)), std::string::npos) << again.output;
            c.putRight();
        }
    }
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
    // A Chinese desktop shows the entry in its language, with the program's
    // own name and the words of the line under it on the splash.
    std::map<std::string, std::string> keys;
    {
        std::ifstream in(desktop);
        for (std::string line; std::getline(in, line);) {
            if (const auto at = line.find('='); at != std::string::npos) {
                keys[line.substr(0, at)] = line.substr(at + 1);
            }
        }
    }
    for (const auto& [locale, language] : {std::pair{"zh_CN", Language::SimplifiedChinese},
                                           std::pair{"zh_TW", Language::TraditionalChinese}}) {
        SCOPED_TRACE(locale);
        const std::string tag = std::string("[") + locale + "]";
        EXPECT_EQ(keys["Name" + tag], LoadStringIn(kIdsAppName, language));
        const std::string generic = keys["GenericName" + tag];
        EXPECT_FALSE(generic.empty());
        EXPECT_NE(LoadStringIn(kIdsSplashLine, language).find(generic), std::string::npos)
            << generic;
        const std::string comment = keys["Comment" + tag];
        EXPECT_FALSE(comment.empty());
        EXPECT_NE(comment, keys["Comment"]);
        EXPECT_NE(comment.find(locale == std::string("zh_CN") ? "打印" : "列印"), std::string::npos)
            << comment;
    }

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

    // Every installed program has its page, the helper the import starts too,
    // and the program's own page leads to each of the others.
    const RunResult seeAlso = RunCommand("LC_ALL=C.UTF-8 MANWIDTH=400 man -E UTF-8 -l " +
                                         Quote((prefix / "share/man/man1/orvane.1.gz").string()) +
                                         " | col -b | sed -n '/^SEE ALSO/,/^[A-Z]/p'");
    for (const auto& program : fs::directory_iterator(prefix / "bin")) {
        const std::string name = program.path().filename().string();
        EXPECT_TRUE(fs::exists(prefix / "share/man/man1" / (name + ".1.gz")))
            << name << " has no manual page";
        if (name != "orvane") {
            EXPECT_NE(seeAlso.output.find(name + "(1)"), std::string::npos)
                << name << " is not under SEE ALSO: " << seeAlso.output;
        }
    }
    for (const char* page : {"orvane.1.gz", "orvane-print.1.gz", "orvane-psrender.1.gz"}) {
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
    // The pages name the folders of this install, not a system-wide /usr.
    const RunResult files =
        RunCommand("LC_ALL=C.UTF-8 MANWIDTH=400 man -E UTF-8 -l " +
                   Quote((prefix / "share/man/man1/orvane.1.gz").string()) + " | col -b");
    EXPECT_NE(files.output.find((prefix / "share/orvane/").string()), std::string::npos)
        << files.output;
    EXPECT_NE(files.output.find((prefix / "lib/udev/rules.d/60-orvane-xjusb.rules").string()),
              std::string::npos)
        << files.output;
    EXPECT_EQ(files.output.find("/usr/"), std::string::npos) << files.output;

    // A job is known as one in this prefix without a further command: the
    // install brought the prefix's MIME database up to date.
    EXPECT_TRUE(fs::exists(prefix / "share/mime/application/x-orvane-job.xml"));
}

TEST(InstallScenario, EachFileIsInstalledOnceAndUninstallRemovesThemAll) {
    InstalledPrefix prefix;
    ASSERT_EQ(prefix.Install().exitCode, 0) << prefix.Install().output;
    // Installed twice, a file is copied over itself: the USB rule was.
    std::set<std::string> seen;
    std::istringstream lines(prefix.Install().output);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(": ");
        if (line.rfind("-- Installing", 0) == 0 || line.rfind("-- Up-to-date", 0) == 0) {
            EXPECT_TRUE(seen.insert(line.substr(at + 2)).second) << line;
        }
    }
    EXPECT_TRUE(seen.count((prefix / "lib/udev/rules.d/60-orvane-xjusb.rules").string()));

    // The uninstall of this prefix's last install (others may have installed
    // into prefixes of their own since).
    const fs::path script =
        fs::path(ORV_TEST_FIXTURES).parent_path().parent_path() / "cmake" / "Uninstall.cmake";
    const RunResult removed = RunCommand(
        "cmake -DORV_INSTALLS=" + Quote((BuildFolder() / "installs").string()) +
        " -DORV_PREFIX=" + Quote(prefix.path().string()) + " -P " + Quote(script.string()));
    ASSERT_EQ(removed.exitCode, 0) << removed.output;
    // The caches the install made no longer know the job type or the entry.
    EXPECT_FALSE(fs::exists(prefix / "share/mime/application/x-orvane-job.xml"));
    const RunResult cached = RunCommand("grep -rl 'org.orvane.Orvane\\|x-orvane-job' " +
                                        Quote((prefix / "share").string()));
    EXPECT_EQ(cached.output, "") << "still named after uninstall";
    // What the caches of the prefix hold was made by their tools, not installed.
    EXPECT_EQ(FilesLeft(prefix.path()), std::vector<std::string>{});
}

// The desktop caches of the system's own prefix and when each was last
// written (0 for one that is not there).
std::map<std::string, std::int64_t> SystemCacheTimes() {
    std::map<std::string, std::int64_t> times;
    for (const char* cache :
         {"/usr/share/mime/mime.cache", "/usr/share/applications/mimeinfo.cache",
          "/usr/share/icons/hicolor/icon-theme.cache", "/usr/local/share/mime/mime.cache",
          "/usr/local/share/applications/mimeinfo.cache"}) {
        struct stat st {};
        times[cache] = ::stat(cache, &st) == 0
                           ? std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec
                           : 0;
    }
    return times;
}

// A user installs into a prefix of their own, makes the Debian package from
// the same build folder, and then removes the install with the uninstall
// target: what the install wrote into the prefix goes, whatever cpack
// installed into its staging folder since, and nothing of the system's
// /usr is touched (as root, too), its desktop caches not made again.
TEST(InstallScenario, UninstallAfterAPackageRemovesTheInstallIntoThePrefix) {
    TempDir prefix;
    TempDir packages;
    const auto systemCaches = SystemCacheTimes();
    const std::string uninstall =
        "cmake --build " + Quote(BuildFolder().string()) + " --target uninstall";
    RunResult installed;
    RunResult packed;
    RunResult removed;
    RunResult again;
    bool wasInstalled = false;
    {
        const InstallTurn turn;
        installed = InstallBuildInto(prefix.path(), turn);
        wasInstalled = fs::exists(prefix / "bin/orvane");
        packed = RunCommand("cpack -G DEB --config " +
                            Quote((BuildFolder() / "CPackConfig.cmake").string()) + " -B " +
                            Quote(packages.path().string()));
        removed = RunCommand(uninstall);
        again = RunCommand(uninstall);
    }
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
    ASSERT_TRUE(wasInstalled) << installed.output;
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    EXPECT_EQ(removed.exitCode, 0) << removed.output;
    EXPECT_EQ(FilesLeft(prefix.path()), std::vector<std::string>{}) << removed.output;
    // Every file it removed was in the prefix.
    std::istringstream lines(removed.output);
    int files = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("-- Removing /", 0) == 0) {
            ++files;
            EXPECT_EQ(line.rfind("-- Removing " + prefix.path().string() + "/", 0), 0U) << line;
        }
    }
    EXPECT_GT(files, 10) << removed.output;
    EXPECT_EQ(SystemCacheTimes(), systemCaches) << removed.output;

    // Nothing more is recorded: a second uninstall says so and removes nothing.
    EXPECT_NE(again.exitCode, 0) << again.output;
    EXPECT_NE(again.output.find("so nothing is removed"), std::string::npos) << again.output;
    EXPECT_EQ(again.output.find("-- Removing /"), std::string::npos) << again.output;
}

// The Debian package cpack makes, read with dpkg's own tools: every program
// in it has its manual page, and it depends on the package of each library a
// program loads by its SONAME at run time, which no link shows to shlibdeps
// (without Ghostscript's, a clean install refuses every PDF and PostScript),
// and on the package of the platform plug-in the window opens through.
TEST(InstallScenario, TheDebianPackageDeclaresTheLibrariesItsProgramsLoad) {
    TempDir out;
    RunResult made;
    {
        const InstallTurn turn;
        made = RunCommand("cpack -G DEB --config " +
                          Quote((BuildFolder() / "CPackConfig.cmake").string()) + " -B " +
                          Quote(out.path().string()));
    }
    ASSERT_EQ(made.exitCode, 0) << made.output;
    fs::path deb;
    for (const auto& entry : fs::directory_iterator(out.path())) {
        if (entry.path().extension() == ".deb") {
            deb = entry.path();
        }
    }
    ASSERT_FALSE(deb.empty()) << made.output;

    const std::string contents = RunCommand("dpkg-deb -c " + Quote(deb.string())).output;
    int programs = 0;
    std::istringstream lines(contents);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find("./usr/bin/");
        if (at != std::string::npos && line.back() != '/') {
            const std::string program = line.substr(at + 10);
            ++programs;
            EXPECT_NE(contents.find("./usr/share/man/man1/" + program + ".1.gz"), std::string::npos)
                << program << " has no manual page";
        }
    }
    EXPECT_EQ(programs, 3) << contents;

    const RunResult unpacked = RunCommand("dpkg-deb -x " + Quote(deb.string()) + " " +
                                          Quote((out.path() / "root").string()));
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.output;
    const std::string depends =
        RunCommand("dpkg-deb -f " + Quote(deb.string()) + " Depends").output;
    const std::string helper = (out.path() / "root/usr/bin/orvane-psrender").string();
    const std::string needed =
        RunCommand("objdump -p " + Quote(helper) + " | awk '/NEEDED/ {print $2}'").output;
    // The libraries the helper names by SONAME but does not link: each one's
    // file on this system, and the package that holds it.
    const RunResult loaded =
        RunCommand("strings -a " + Quote(helper) +
                   " | grep -E '^lib[A-Za-z0-9_+-]+\\.so\\.[0-9]+$' | sort -u");
    std::istringstream sonames(loaded.output);
    int named = 0;
    for (std::string soname; std::getline(sonames, soname);) {
        if (needed.find(soname + "\n") != std::string::npos) {
            continue;
        }
        const std::string found =
            RunCommand("ldconfig -p | awk '$1 == \"" + soname + "\" {print $NF; exit}'").output;
        ASSERT_FALSE(found.empty()) << soname << " is not on this system";
        // dpkg knows the file by its folder's real path (/lib is /usr/lib).
        const fs::path file =
            fs::canonical(fs::path(found.substr(0, found.size() - 1)).parent_path()) / soname;
        const std::string owner =
            RunCommand("dpkg-query -S " + Quote(file.string()) + " | head -n1 | cut -d: -f1")
                .output;
        ASSERT_FALSE(owner.empty()) << soname;
        const std::string package = owner.substr(0, owner.size() - 1);
        EXPECT_TRUE(std::regex_search(depends, std::regex("(^|[ ,|])" + package + "([ ,(]|$)")))
            << soname << " is in " << package << ", not in: " << depends;
        ++named;
    }
    EXPECT_GT(named, 0) << "the helper names Ghostscript's library: " << loaded.output;

    // The window opens on X11 through Qt's xcb platform plug-in, which Qt
    // loads at run time: its package is declared too.
    const std::string plugin =
        RunCommand("dpkg-query -S '*/plugins/platforms/libqxcb.so' | head -n1 | cut -d: -f1")
            .output;
    ASSERT_FALSE(plugin.empty()) << "no package holds Qt's xcb platform plug-in here";
    const std::string pluginPackage = plugin.substr(0, plugin.size() - 1);
    EXPECT_TRUE(std::regex_search(depends, std::regex("(^|[ ,|])" + pluginPackage + "([ ,(]|$)")))
        << "Qt's xcb platform plug-in is in " << pluginPackage << ", not in: " << depends;

    // Marks, captions and labels are drawn in the faces the program names:
    // the package depends outright on the package of each one's font file,
    // not on an alternative to it, since another font prints other dots.
    std::set<std::string> required;
    for (std::istringstream items(depends); !items.eof();) {
        std::string item;
        std::getline(items, item, ',');
        item = std::regex_replace(item, std::regex("^\\s+|\\s*(\\(.*\\))?\\s*$"), "");
        required.insert(item);
    }
    for (const char* face : {"Arial", "Arial Narrow", "Times New Roman", "SimSun"}) {
        SCOPED_TRACE(face);
        const std::string file = FontFilePath(face);
        ASSERT_FALSE(file.empty());
        const std::string owner =
            RunCommand("dpkg-query -S " + Quote(fs::canonical(file).string()) +
                       " | head -n1 | cut -d: -f1")
                .output;
        ASSERT_FALSE(owner.empty()) << file;
        const std::string package = owner.substr(0, owner.size() - 1);
        EXPECT_TRUE(required.count(package))
            << file << " is in " << package << ", not required by: " << depends;
    }
}

TEST(InstallScenario, TheSampleToolRefusesOptionsItDoesNotKnow) {
    TempDir work;
    const std::string in = "cd " + Quote(work.path().string()) + " && ";
    const RunResult help = RunCommand(in + Quote(ORV_SAMPLE_TOOL) + " --help");
    EXPECT_EQ(help.exitCode, 0) << help.output;
    EXPECT_NE(help.output.find("usage: orv_make_sample_job"), std::string::npos) << help.output;
    const RunResult bogus = RunCommand(in + Quote(ORV_SAMPLE_TOOL) + " --bogus");
    EXPECT_EQ(bogus.exitCode, 2) << bogus.output;
    EXPECT_NE(bogus.output.find("unknown option --bogus"), std::string::npos) << bogus.output;
    // Neither wrote a sample job into a folder named after the option.
    EXPECT_TRUE(fs::is_empty(work.path()));
}

}  // namespace
}  // namespace orv::test::system
