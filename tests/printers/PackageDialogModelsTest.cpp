// The Install Printer and Package Generator dialogs' rules without their
// windows: install options, the log, the generator's file lists and the
// package they make, which the installer takes.
#include "printers/PackageDialogModels.h"

#include <gtest/gtest.h>

#include "SetupTestSupport.h"
#include "platform/File.h"
#include "printers/PrinterList.h"
#include "printers/PrinterPackage.h"
#include "printers/PrinterSetModel.h"

namespace {

using orv::test::SetupFolder;

// Two flags carry three options: DeleteAndAdd sets replaceAll alone, OptionalOverwrite sets
// askBeforeOverwrite alone, and Overwrite is the case with both at 0.
TEST(InstallOptions, EachOptionGivesItsFlags) {
    EXPECT_EQ(FlagsOf(InstallOption::DeleteAndAdd).replaceAll, 1);
    EXPECT_EQ(FlagsOf(InstallOption::DeleteAndAdd).askBeforeOverwrite, 0);
    EXPECT_EQ(FlagsOf(InstallOption::Overwrite).replaceAll, 0);
    EXPECT_EQ(FlagsOf(InstallOption::Overwrite).askBeforeOverwrite, 0);
    EXPECT_EQ(FlagsOf(InstallOption::OptionalOverwrite).replaceAll, 0);
    EXPECT_EQ(FlagsOf(InstallOption::OptionalOverwrite).askBeforeOverwrite, 1);
    // Each line gets a CR LF before and after it, so two lines appended in turn stand apart by an
    // empty line.
    EXPECT_EQ(AppendLogLine(AppendLogLine("", "a"), "b"), "\r\na\r\n\r\nb\r\n");
}

class PackageGeneratorTest : public ::testing::Test {
protected:
    // The members are set up before this body runs, so src is usable here. Both folders must exist
    // before Put is called, as a stream does not create them.
    PackageGeneratorTest() {
        for (const char* folder : {"one", "two"}) {
            std::filesystem::create_directories(src / folder);
        }
    }
    // The unnamed stream closes at the end of its statement, so the file is whole before its path
    // is returned. Binary mode keeps the bytes as given.
    std::string Put(const std::string& relative, const std::string& text) {
        const auto path = src / relative;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    SetupFolder home;
    orv::test::TempDir srcDir;
    // Must stay below srcDir, since members are initialized in the order of their declaration.
    std::filesystem::path src = srcDir.path();
};

// Files are sorted by extension whatever its case. A name already listed is dropped even from
// another folder and in other letters: two/A.ICC gives way to one/a.icc. notes.txt and noext end
// up in neither list, so six files leave two profiles and one colour file.
TEST_F(PackageGeneratorTest, FilesGoToTheirListOnceByName) {
    CPackageGeneratorModel m;
    m.AddFiles({Put("one/a.icc", "1"), Put("two/A.ICC", "2"), Put("two/b.ICM", "3"),
                Put("one/c.clr", "4"), Put("one/notes.txt", "5"), Put("one/noext", "6")});
    ASSERT_EQ(m.Profiles().size(), 2u);
    EXPECT_EQ(m.Profiles()[0].name, "a.icc");
    // The folder is kept apart from the name and ends in a slash, so the two can be joined as they
    // are.
    EXPECT_EQ(m.Profiles()[0].folder, (src / "one").string() + "/");
    EXPECT_EQ(m.Profiles()[1].name, "b.ICM");
    ASSERT_EQ(m.ColorFiles().size(), 1u);
    m.RemoveProfile(0);
    // One entry is left by now, so index 5 lies past the end and must change nothing.
    m.RemoveProfile(5);
    EXPECT_EQ(m.Profiles().size(), 1u);
    m.RemoveColorFile(0);
    EXPECT_TRUE(m.ColorFiles().empty());
}

TEST_F(PackageGeneratorTest, ThePackageHoldsTheColourFilesFirstAndInstalls) {
    const auto inks = std::vector<std::string>{"C", "M", "Y", "K"};
    const std::string clr1 = home.PutColorFile("x1.clr", "Elsewhere", inks);
    const std::string clr2 = home.PutColorFile("x2.clr", "Elsewhere", inks);
    CPackageGeneratorModel m;
    // Colour files and profiles are added mixed, so the order checked below comes from Generate
    // and not from the order of adding.
    m.AddFiles({Put("one/p1.icc", std::string(300, 'a')), clr1, Put("two/p2.icm", "bb"),
                Put("two/p3.icc", "ccc"), clr2});
    const auto package = home / "out.pkg";
    ASSERT_EQ(m.Generate(package, "Corventa", "Wide", "Wide.dll", "6"),
              CPackageGeneratorModel::Result::Written);
    const auto contents = CPrinterPackage::Parse(orv::ReadWholeFile(package));
    ASSERT_TRUE(contents);
    // Two colour files and three profiles. Within each kind the order of adding is kept: x1, x2,
    // then p1.
    ASSERT_EQ(contents->entries.size(), 5u);
    EXPECT_EQ(contents->entries[0].name, "x1.clr");
    EXPECT_EQ(contents->entries[1].name, "x2.clr");
    EXPECT_EQ(contents->entries[2].name, "p1.icc");
    EXPECT_EQ(contents->channels, 6);

    CPrinterPackage installer;
    // Installing comes before the list is loaded, because the list and the file checks below look
    // at what the installer put into the home folder.
    ASSERT_TRUE(installer.Install(package, 0, 0));
    CPrinterList list;
    ASSERT_EQ(list.LoadPrinterList(), 1);
    EXPECT_EQ(list.GetPrinterName(0), "Corventa");
    ASSERT_EQ(list.LoadPackageInfo("Corventa"), 1);
    EXPECT_EQ(list.GetDllName("Wide"), "Wide.dll");
    EXPECT_EQ(orv::ReadWholeFile(home / "profile" / "output" / "p1.icc"), std::string(300, 'a'));
    EXPECT_TRUE(std::filesystem::exists(home / "clr" / "x2.clr"));
}

// The channel count arrives as text: "four" is no number, and 0 and 11 lie outside the range,
// whose upper end is 10.
TEST_F(PackageGeneratorTest, GenerateRefusesMissingNamesAndChannelCountsTheInstallerRefuses) {
    CPackageGeneratorModel m;
    m.AddFiles({Put("one/p.icc", "x")});
    const auto package = home / "bad.pkg";
    const struct {
        const char* model;
        const char* dll;
        const char* channels;
        CPackageGeneratorModel::Result result;
    } cases[] = {{"", "D.dll", "4", CPackageGeneratorModel::Result::MissingModelOrDll},
                 {"M", "", "4", CPackageGeneratorModel::Result::MissingModelOrDll},
                 {"M", "D.dll", "four", CPackageGeneratorModel::Result::BadChannelCount},
                 {"M", "D.dll", "0", CPackageGeneratorModel::Result::BadChannelCount},
                 {"M", "D.dll", "11", CPackageGeneratorModel::Result::BadChannelCount}};
    for (const auto& c : cases) {
        EXPECT_EQ(m.Generate(package, "Corventa", c.model, c.dll, c.channels), c.result)
            << c.model << "/" << c.dll << "/" << c.channels;
        // A refusal must leave no file behind. All cases share one path, so the one call that
        // succeeds has to come last.
        EXPECT_FALSE(std::filesystem::exists(package));
    }
    EXPECT_EQ(m.Generate(package, "Corventa", "M", "D.dll", "10"),
              CPackageGeneratorModel::Result::Written);
}

// Needs at least six package printer names. A name that is not in the list falls back to the first
// entry.
TEST_F(PackageGeneratorTest, TheNameListOpensOnTheCurrentPrinter) {
    const auto names = CPrinterSetModel::PackagePrinterNames();
    EXPECT_EQ(CPackageGeneratorModel::InitialNameIndex(names[5]), 5);
    EXPECT_EQ(CPackageGeneratorModel::InitialNameIndex("unknown"), 0);
    EXPECT_EQ(CPackageGeneratorModel::SuggestedPath("Corventa", "Wide"),
              home / "Corventa_Wide.pkg");
}

}  // namespace
