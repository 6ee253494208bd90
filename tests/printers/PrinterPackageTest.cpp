// Printer packages: written from generated profiles and colour data files,
// installed into a scratch program folder (list, model file, profiles and
// colour data files, overwrite answers), corrupt packages refused with the
// folder unchanged, and an installed package driving the reference plug-in.
#include "printers/PrinterPackage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "PrinterTestSupport.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "printers/ColorDataFile.h"
#include "printers/DriverDllPrinter.h"
#include "printers/PrinterList.h"
#include "support/RecordingMessageSink.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using orv::test::ScopedProfile;
using orv::test::TempDir;

// A missing file and an empty one both give an empty string, so a test that must tell them apart
// asks fs::exists, as the install test does for empty.icc.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// An output stream does not create folders, so the parents are made first. This lets a test place
// files under clr or profile/output before anything has been installed.
void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Builds a small but complete colour data file: two inks with three steps each. Only the printer
// name varies, so a file rewritten for another printer can be compared with its source value by
// value.
std::string ColorDataText(const std::string& printer) {
    ColorData data;
    data.printerName = printer;
    for (const char* ink : {"C", "M"}) {
        ColorDataChannel channel;
        channel.inkName = ink;
        channel.maximum = 1.5;
        channel.steps = {{0.0, 0.1, 95, 0, 0}, {0.5, 0.8, 60, -20, -30}, {1.0, 1.5, 40, -30, -50}};
        data.channels.push_back(channel);
    }
    return FormatColorData(data, ColorDataLayout::Calibration);
}

// Every file below the folder with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    // Keys are paths relative to the folder and the map sorts them, so two snapshots compare equal
    // whatever order the directory is walked in. Only regular files are recorded; a folder without
    // files leaves no trace.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.is_regular_file()) {
            files[fs::relative(e.path(), folder).string()] = ReadText(e.path());
        }
    }
    return files;
}

// Keeps the files to be packed in source and the program folder in home, so an installed file
// cannot be mistaken for its original. Each scope is declared after the object it points to, and
// is therefore built after it and destroyed before it. The destructor resets the process-wide
// program folder.
class PrinterPackageTest : public ::testing::Test {
protected:
    PrinterPackageTest() : messagesScope(&messages), promptsScope(&prompts) {
        fs::create_directories(home.path());
        orv::SetProgramFolder(home.path());
        // The fixed seed gives the same bytes on every run, so a failing comparison can be
        // repeated.
        std::mt19937 rng(3);
        auto randomBytes = [&](std::size_t n) {
            std::string s(n, '\0');
            for (auto& c : s) {
                c = static_cast<char>(rng());
            }
            return s;
        };
        WriteText(source / "foreign.clr", ColorDataText("OtherPrinter"));
        WriteText(source / "own.clr", ColorDataText("pkg"));  // names it already, in another case
        // The blanks in this name must disappear on packing. The sizes 3000, 1 and 0 cover an
        // ordinary file and the two smallest ones.
        WriteText(source / "Cotton Matte 720.icc", randomBytes(3000));
        WriteText(source / "silk.icc", randomBytes(1));
        WriteText(source / "empty.icc", "");
    }
    ~PrinterPackageTest() override { orv::SetProgramFolder({}); }

    // The order of the names matters: it is the order of the package's entries, of the log lines
    // and of the overwrite questions, and tests address single files by position, such as 3 for
    // silk.icc.
    PrinterPackageInfo Info(const std::string& model = "M1",
                            const std::string& dll = "RARAvododa.dll", int channels = 6) {
        PrinterPackageInfo info;
        info.printerName = "Pkg";
        info.modelName = model;
        info.dllName = dll;
        info.channels = channels;
        for (const char* name :
             {"foreign.clr", "own.clr", "Cotton Matte 720.icc", "silk.icc", "empty.icc"}) {
            info.filePaths.push_back((source / name).string());
        }
        // The count is taken from the list, so the two agree until a test changes one of them.
        info.fileCount = static_cast<int>(info.filePaths.size());
        return info;
    }
    // Takes the info by value because Write fills in fields such as the file sizes, which the
    // caller's copy then does not show. The file is named after the model, so packages of M1 and
    // M2 can exist side by side.
    fs::path Package(PrinterPackageInfo info) {
        const fs::path path = source / (info.modelName + ".pkg");
        EXPECT_TRUE(package.Write(path, info));
        return path;
    }

    TempDir source;
    TempDir home;
    ScopedProfile profile;
    orv::RecordingMessageSink messages;
    orv::ScopedMessageSink messagesScope;
    orv::ScriptedPrompts prompts;
    orv::ScopedPrinterPrompts promptsScope;
    CPrinterPackage package;
    std::vector<std::string> log;
};

TEST_F(PrinterPackageTest, WrittenPackageLayout) {
    PrinterPackageInfo info = Info();
    const fs::path path = Package(info);
    const std::string bytes = ReadText(path);
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means
    // that the bytes start with this header. The 5 is the file count, and the five names follow it
    // without their blanks.
    EXPECT_EQ(
        bytes.rfind("001\r\nPkg\r\nM1\r\nRARAvododa.dll\r\n6\r\n5\r\nforeign.clr\r\nown.clr\r\n"
                    "CottonMatte720.icc\r\nsilk.icc\r\nempty.icc\r\n",
                    0),
        0u);
    const auto parsed = CPrinterPackage::Parse(bytes);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->entries.size(), 5u);
    EXPECT_EQ(parsed->entries[2].name, "CottonMatte720.icc");
    // The entry names have lost their blanks, so entries are matched to their source files by
    // index. Cutting offset and size out of the package must give back the source bytes, for the
    // zero-length entry as well.
    for (std::size_t i = 0; i < 5; ++i) {
        const auto& e = parsed->entries[i];
        EXPECT_EQ(bytes.substr(e.offset, e.size), ReadText(info.filePaths[i])) << e.name;
    }
    // The writer fills in the sizes of the files it packed.
    PrinterPackageInfo written = Info();
    ASSERT_TRUE(package.Write(source / "again.pkg", written));
    EXPECT_EQ(written.fileSizes,
              (std::vector<std::uint32_t>{
                  static_cast<std::uint32_t>(ReadText(source / "foreign.clr").size()),
                  static_cast<std::uint32_t>(ReadText(source / "own.clr").size()), 3000, 1, 0}));
}

TEST_F(PrinterPackageTest, AFileThatCannotBeReadLeavesNoPackage) {
    // A file already stands at the target, so the test can show that a failed write leaves it as
    // it was, instead of emptying or removing it.
    const fs::path path = source / "M1.pkg";
    WriteText(path, "older package");
    PrinterPackageInfo info = Info();
    // Position 3 is silk.icc, so three readable files come before the failure. The error has to
    // leave the target alone even after part of the work has been done.
    info.filePaths[3] = (source / "missing.icc").string();
    EXPECT_FALSE(package.Write(path, info));
    EXPECT_EQ(ReadText(path), "older package");
    ASSERT_EQ(messages.Messages().size(), 1u);
    // The text is compared literally, spelling included, so a change to the message has to be made
    // here too.
    EXPECT_EQ(messages.Messages()[0].text, "Generate package error(open file eror)!");
}

TEST_F(PrinterPackageTest, InstallingANewPrinter) {
    // The package is written into source before the install, so home holds nothing but the list
    // when Install starts.
    const fs::path pkg = Package(Info());
    WriteText(home / "PrinterList.txt", "3\r\nA\r\nB\r\nC\r\n");
    package.SetOwner([this](const std::string& line) { log.push_back(line); });
    ASSERT_TRUE(package.Install(pkg, 0, 0));

    CPrinterList list;
    ASSERT_EQ(list.LoadPrinterList(), 1);
    EXPECT_EQ(list.m_pNames, (std::vector<std::string>{"Pkg", "A", "B", "C"}));
    EXPECT_EQ(ReadText(home / "PrinterList.txt"), "4\r\nPkg\r\nA\r\nB\r\nC\r\n");
    EXPECT_EQ(ReadText(home / "Pkg.pmg"), "1\r\nM1\tRARAvododa.dll\t6\r\n");

    // Profiles byte for byte, under their names without blanks.
    EXPECT_EQ(ReadText(home / "profile/output/CottonMatte720.icc"),
              ReadText(source / "Cotton Matte 720.icc"));
    EXPECT_EQ(ReadText(home / "profile/output/silk.icc"), ReadText(source / "silk.icc"));
    EXPECT_TRUE(fs::exists(home / "profile/output/empty.icc"));
    // A colour data file naming the printer stays as packed; a foreign one names it now.
    EXPECT_EQ(ReadText(home / "clr/own.clr"), ReadText(source / "own.clr"));
    ColorData foreign;
    // ReadColorDataFile reports success with 0, unlike the list's loading methods, which return 1.
    ASSERT_EQ(ReadColorDataFile(home / "clr/foreign.clr", foreign), 0);
    EXPECT_EQ(foreign.printerName, "Pkg");
    ColorData original;
    ASSERT_EQ(ReadColorDataFile(source / "foreign.clr", original), 0);
    // Only the printer name may differ after the rewrite. The second step of ink M still has to
    // carry L 60, the value ColorDataText gave it.
    ASSERT_EQ(foreign.channels.size(), original.channels.size());
    EXPECT_EQ(foreign.channels[1].inkName, "M");
    EXPECT_DOUBLE_EQ(foreign.channels[1].steps[1].L, 60);
    // No temp.clr may be left among the colour data files once the install is done.
    EXPECT_FALSE(fs::exists(home / "clr/temp.clr"));

    // The order is part of the check: printer, model, then the files in package order. The
    // renaming line directly follows the file it concerns, and own.clr has none because "pkg"
    // equals "Pkg" apart from letter case.
    const std::vector<std::string> expected{
        "Pkg added.",
        "M1 added.",
        (home / "clr/foreign.clr").string() + " added.",
        "Changed Printer Name in foreign.clr from OtherPrinter to Pkg .",
        (home / "clr/own.clr").string() + " added.",
        (home / "profile/output/CottonMatte720.icc").string() + " added.",
        (home / "profile/output/silk.icc").string() + " added.",
        (home / "profile/output/empty.icc").string() + " added.",
        "Pkg M1 has been installed on your computer .",
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(package.m_strMessage, expected.back());
}

TEST_F(PrinterPackageTest, ReplaceAllKeepsOnlyTheBuiltInPrinterAndTheDefaultProfile) {
    const fs::path pkg = Package(Info());
    WriteText(home / "PrinterList.txt", "2\r\nA\r\nB\r\n");
    // Two older models of the same printer, to show that replacement empties the printer's model
    // file too instead of adding M1 in front.
    WriteText(home / "Pkg.pmg", "2\r\nOld1\tx\t4\r\nOld2\ty\t4\r\n");
    // Two endings in different case check that profiles are recognised either way, while the two
    // .txt files show that only profiles and colour data files are cleared. DefaultCMYK.ICM has a
    // profile's ending and is kept for its name.
    for (const char* name :
         {"profile/output/DefaultCMYK.ICM", "profile/output/other.icm", "profile/output/other.ICC",
          "profile/output/notes.txt", "clr/old.clr", "clr/keep.txt"}) {
        WriteText(home / name, "old");
    }
    package.SetOwner([this](const std::string& line) { log.push_back(line); });
    ASSERT_TRUE(package.Install(pkg, 1, 0));
    EXPECT_EQ(ReadText(home / "PrinterList.txt"), "2\r\nPkg\r\nEpson_Stylus_Photo_750\r\n");
    EXPECT_EQ(ReadText(home / "Pkg.pmg"), "1\r\nM1\tRARAvododa.dll\t6\r\n");
    EXPECT_TRUE(fs::exists(home / "profile/output/DefaultCMYK.ICM"));
    EXPECT_TRUE(fs::exists(home / "profile/output/notes.txt"));
    EXPECT_TRUE(fs::exists(home / "clr/keep.txt"));
    for (const char* name :
         {"profile/output/other.icm", "profile/output/other.ICC", "clr/old.clr"}) {
        EXPECT_FALSE(fs::exists(home / name)) << name;
        // The lines are searched for one by one because the order in which a directory is listed
        // is unspecified.
        EXPECT_NE(std::find(log.begin(), log.end(), (home / name).string() + " deleted."),
                  log.end())
            << name;
    }
}

TEST_F(PrinterPackageTest, SecondModelAndReinstall) {
    ASSERT_TRUE(package.Install(Package(Info("M1")), 0, 0));
    // The second model goes in front of the first in Pkg.pmg, while the printer, already known, is
    // not listed a second time.
    ASSERT_TRUE(package.Install(Package(Info("M2", "Other", 4)), 0, 0));
    EXPECT_EQ(ReadText(home / "PrinterList.txt"), "1\r\nPkg\r\n");
    EXPECT_EQ(ReadText(home / "Pkg.pmg"), "2\r\nM2\tOther\t4\r\nM1\tRARAvododa.dll\t6\r\n");
    // Reinstalling M1 replaces its library and channel count in place.
    ASSERT_TRUE(package.Install(Package(Info("M1", "New-Lib", 8)), 0, 0));
    EXPECT_EQ(ReadText(home / "Pkg.pmg"), "2\r\nM2\tOther\t4\r\nM1\tNew-Lib\t8\r\n");
    EXPECT_EQ(ReadText(home / "PrinterList.txt"), "1\r\nPkg\r\n");
}

TEST_F(PrinterPackageTest, OverwriteAnswers) {
    const fs::path pkg = Package(Info());
    // Same order as the files in Info, so index i of targets, of replaced and of the questions
    // asked all mean the same file.
    const std::vector<std::string> targets{"clr/foreign.clr", "clr/own.clr",
                                           "profile/output/CottonMatte720.icc",
                                           "profile/output/silk.icc", "profile/output/empty.icc"};
    // The answers work as 0 no, 1 no to all, 2 yes, 3 yes to all. With 0, 2, 1 the first file is
    // kept, the second replaced, and the third answer settles the rest, so three questions are
    // asked and only own.clr changes. With 2, 3 the second answer covers everything after it.
    struct Case {
        std::vector<int> answers;
        int questions;
        std::vector<bool> replaced;
    } cases[] = {
        // No for the first, then the default answer No for every other.
        {{0}, 5, {false, false, false, false, false}},
        {{0, 2, 1}, 3, {false, true, false, false, false}},
        {{2, 3}, 2, {true, true, true, true, true}},
    };
    for (const auto& c : cases) {
        for (const auto& t : targets) {
            WriteText(home / t, "existing");
        }
        // A new prompts object for each case starts the question list empty and carries no queued
        // answer over from the case before.
        orv::ScriptedPrompts answers;
        orv::ScopedPrinterPrompts scope(&answers);
        for (int a : c.answers) {
            answers.QueueOverwriteAnswer(a);
        }
        // The final 1 turns the overwrite question on; with 0, as further down, existing files are
        // replaced without asking.
        ASSERT_TRUE(package.Install(pkg, 0, 1));
        EXPECT_EQ(static_cast<int>(answers.OverwriteQuestions().size()), c.questions);
        EXPECT_EQ(answers.OverwriteQuestions()[0], (home / targets[0]).string());
        for (std::size_t i = 0; i < targets.size(); ++i) {
            // None of the packed files contains the word "existing", so any other content means
            // that the target was replaced, including the empty text of empty.icc.
            EXPECT_EQ(ReadText(home / targets[i]) != "existing", c.replaced[i]) << targets[i];
        }
    }
    // Without the question everything is overwritten.
    for (const auto& t : targets) {
        WriteText(home / t, "existing");
    }
    ASSERT_TRUE(package.Install(pkg, 0, 0));
    for (const auto& t : targets) {
        EXPECT_NE(ReadText(home / t), "existing") << t;
    }
}

TEST_F(PrinterPackageTest, CorruptPackagesChangeNothing) {
    WriteText(home / "PrinterList.txt", "1\r\nA\r\n");
    WriteText(home / "clr/old.clr", "old");
    // Taken once before the loop. Each refused package is compared with this same state, so damage
    // done by one of them cannot become the starting point for the next.
    const auto before = Snapshot(home.path());
    int refused = 0;
    for (const auto& e :
         fs::directory_iterator(fs::path(ORV_TEST_FIXTURES) / "fuzz/printerpackage")) {
        // The intact package is only parsed, not installed: installing it would change the folder
        // that the other files are compared against.
        if (e.path().filename() == "good.pkg") {
            EXPECT_TRUE(CPrinterPackage::Parse(ReadText(e.path())));
            continue;
        }
        messages.Clear();
        // Replace-all is the strictest choice here. An install that cleared the folder before it
        // had checked the whole package would already have lost old.clr and the list.
        EXPECT_FALSE(package.Install(e.path(), 1, 0)) << e.path();
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_EQ(messages.Messages()[0].text, "File read error!");
        EXPECT_EQ(Snapshot(home.path()), before) << e.path();
        ++refused;
    }
    // Without this the test would also pass on a fixture folder holding no corrupt packages, since
    // the loop would then check nothing.
    EXPECT_GE(refused, 9);
    EXPECT_FALSE(package.Install(source / "missing.pkg", 1, 0));
    EXPECT_EQ(Snapshot(home.path()), before);
}

TEST_F(PrinterPackageTest, EntryNames) {
    // Both kinds of slash end a folder part, whatever the platform. The last part is taken first
    // and its blanks are removed afterwards, so "My Paper.icc" becomes "MyPaper.icc" and the blank
    // in "a b" plays no role.
    EXPECT_EQ(CPrinterPackage::EntryName("C:\\profiles\\My Paper.icc"), "MyPaper.icc");
    EXPECT_EQ(CPrinterPackage::EntryName("/home/u/a b/c d.clr"), "cd.clr");
    // A package brings its own names, so they are checked apart from EntryName: none may be empty,
    // step out of the target folder, or hold a separator or control character.
    for (const char* bad : {"", ".", "..", "../x.clr", "/etc/x.icc", "a\\b.icc", "a\tb.icc"}) {
        EXPECT_FALSE(CPrinterPackage::IsValidEntryName(bad)) << bad;
    }
    // The length 7 counts the zero byte, which would otherwise end the string after "a" and leave
    // a different name to check.
    EXPECT_FALSE(CPrinterPackage::IsValidEntryName(std::string("a\0b.icc", 7)));
    EXPECT_TRUE(CPrinterPackage::IsValidEntryName("x.clr"));
}

TEST_F(PrinterPackageTest, AnInstalledPackageDrivesTheReferencePlugin) {
    fs::create_directories(home / "plugins");
    // The package names the library RARAvododa.dll, but the file is stored as libRARAvododa.so, so
    // the lookup has to turn the one name into the other.
    fs::copy_file(ORV_DRIVER_PLUGIN, home / "plugins/libRARAvododa.so");
    ASSERT_TRUE(package.Install(Package(Info()), 1, 0));
    // Installing does not select the printer by itself here. Both keys must be stored before the
    // CDriverDllPrinter below is constructed, since it binds to the current printer and its model
    // at that point.
    WriteProfileString("DigitalPrinter", "PrinterName", "Pkg");
    WriteProfileString("Pkg", "Model", "M1");
    CDriverDllPrinter printer;  // the current printer and its model
    ASSERT_TRUE(printer.IsBound());
    EXPECT_EQ(printer.ChannelCount(), 4);  // the plug-in's own count wins over the package's 6
    ASSERT_EQ(printer.LockPrinter(), 1);
    printer.Open({"Pkg", "", 4, 16, 100}, 16, 1 << 16);
    // The job begins with 3 rows and receives a single WriteLine call, yet the log must show 3 of
    // 3 flushed, so the count does not depend on a call for each row.
    printer.BeginJob(3, 16, 0, 0);
    const std::vector<std::uint16_t> dots(16, 1);
    printer.WriteLine({16, 1, 2, -1}, dots.data());
    printer.EndJob();
    printer.Close();
    // The log is read only after Close, when the job is over, and is printed on failure because it
    // shows how far the plug-in got.
    const std::string calls = ReadText(home / "plugins/RARAvododa-output/calls.log");
    EXPECT_NE(calls.find("XJPTaskFlush rows 3 of 3 -> 1"), std::string::npos) << calls;
    EXPECT_TRUE(fs::exists(home / "plugins/RARAvododa-output/task001-ch3.tif"));
}

}  // namespace
