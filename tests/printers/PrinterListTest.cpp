// The printer list and model files in a program folder of the test's own.
#include "printers/PrinterList.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/File.h"
#include "platform/Paths.h"
#include "support/TempDir.h"

namespace {

// The program folder is process-wide state, so each test gets a fresh fixture and folder, and no
// list or model file carries over from one test to the next.
class PrinterListFiles : public ::testing::Test {
protected:
    // Members are built before this body runs, so dir already exists here. The destructor body
    // likewise resets the folder while dir is still alive.
    PrinterListFiles() { orv::SetProgramFolder(dir.path()); }
    ~PrinterListFiles() override { orv::SetProgramFolder({}); }

    // Binary mode keeps the line ends exactly as given. The temporary stream closes at the end of
    // the statement, so the file is complete before a list reads it.
    void Put(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    std::string Read(const std::string& name) { return orv::ReadWholeFile(dir / name); }

    orv::test::TempDir dir;
};

TEST_F(PrinterListFiles, ANewPrinterComesFirstAndAKnownOneChangesNothing) {
    Put("PrinterList.txt", "3\nAlpha\nBeta\nGamma\n");  // LF endings read as well
    CPrinterList list;
    ASSERT_TRUE(list.AddPrinter("Delta", 0));
    EXPECT_EQ(Read("PrinterList.txt"), "4\r\nDelta\r\nAlpha\r\nBeta\r\nGamma\r\n");
    // Names are compared without letter case: BETA counts as Beta, the call still succeeds, and
    // neither the order nor the stored spelling changes.
    ASSERT_TRUE(list.AddPrinter("BETA", 0));
    EXPECT_EQ(Read("PrinterList.txt"), "4\r\nDelta\r\nAlpha\r\nBeta\r\nGamma\r\n");

    CPrinterList read;
    EXPECT_EQ(read.LoadPrinterList(), 1);
    EXPECT_EQ(read.m_nPrinterCount, 4);
    EXPECT_EQ(read.GetPrinterName(0), "Delta");
    // With four names the valid indexes are 0 to 3, so 4 is the first one past the end; both ends
    // answer with an empty string.
    EXPECT_EQ(read.GetPrinterName(4), "");
    EXPECT_EQ(read.GetPrinterName(-1), "");
}

TEST_F(PrinterListFiles, ReplaceAllKeepsTheBuiltInPrinterOnly) {
    Put("PrinterList.txt", "2\r\nAlpha\r\nBeta\r\n");
    CPrinterList list;
    // The 1 asks for replacement: Alpha and Beta go, and the built-in printer is written after
    // Delta although the old list did not hold it.
    ASSERT_TRUE(list.AddPrinter("Delta", 1));
    EXPECT_EQ(Read("PrinterList.txt"), "2\r\nDelta\r\nEpson_Stylus_Photo_750\r\n");
}

TEST_F(PrinterListFiles, ModelsAreAddedFirstAndReplacedInPlace) {
    CPrinterList list;
    ASSERT_TRUE(list.AddPackageModel("Delta", "M1", "Lib1.dll", 4, 0));
    ASSERT_TRUE(list.AddPackageModel("Delta", "M2", "Lib2", 6, 0));
    EXPECT_EQ(Read("Delta.pmg"), "2\r\nM2\tLib2\t6\r\nM1\tLib1.dll\t4\r\n");
    // m1 finds M1 without regard to case. The entry keeps its second place and its stored
    // spelling; only the library and the count change, from Lib1.dll and 4 to Lib9 and 8.
    ASSERT_TRUE(list.AddPackageModel("Delta", "m1", "Lib9", 8, 0));
    EXPECT_EQ(Read("Delta.pmg"), "2\r\nM2\tLib2\t6\r\nM1\tLib9\t8\r\n");
    ASSERT_TRUE(list.AddPackageModel("Delta", "M3", "Lib3", 3, 1));
    EXPECT_EQ(Read("Delta.pmg"), "1\r\nM3\tLib3\t3\r\n");

    CPrinterList read;
    ASSERT_EQ(read.LoadPackageInfo("Delta"), 1);
    EXPECT_EQ(read.GetDllName("m3"), "Lib3");
    EXPECT_EQ(read.GetChannelCount("M3"), 3);
    // An unknown model answers 4, just as a real four-channel model would, so only the empty
    // library name tells the two apart.
    EXPECT_EQ(read.GetChannelCount("Nope"), 4);
    EXPECT_EQ(read.GetDllName("Nope"), "");
    // A failed load also drops the models loaded before, here M3, so the count falls to 0.
    EXPECT_EQ(read.LoadPackageInfo("Missing"), 0);
    EXPECT_EQ(read.GetModelCount(), 0);
}

TEST_F(PrinterListFiles, NamesThatCannotBeFileNamesAreRefused) {
    CPrinterList list;
    // The explicit length 3 keeps the zero byte inside the string; without it the name would end
    // at "a". The last entry is one character over the limit, as 259 is accepted below.
    for (const std::string& bad : std::vector<std::string>{
             "../p", "a/b", "a\\b", "two words", "", ".", "..", std::string("a\0b", 3),
             std::string("tab\there"), std::string(260, 'x')}) {
        EXPECT_FALSE(list.AddPrinter(bad, 0)) << bad;
        EXPECT_FALSE(list.AddPackageModel("Delta", bad, "Lib", 4, 0)) << bad;
        EXPECT_FALSE(list.AddPackageModel(bad, "M", "Lib", 4, 0)) << bad;
        EXPECT_EQ(list.LoadPackageInfo(bad), 0) << bad;
    }
    EXPECT_TRUE(list.AddPrinter(std::string(259, 'x'), 0));
    // "../p" used as a printer name would have put its model file beside the program folder.
    // Delta.pmg must be missing too, since a refused model may not leave a file for a valid
    // printer.
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "p.pmg"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Delta.pmg"));
}

TEST_F(PrinterListFiles, CountsAreBoundedByTheEntriesPresent) {
    struct Case {
        const char* text;
        int printers;
        int result;
    };
    const std::string longName(300, 'y');
    const Case cases[] = {
        {"99999999\nOnly\n", 1, 1},
        {"0\nA\nB\n", 0, 0},
        {"-3\nA\n", 0, 0},
        {"", 0, 0},
        {"2\n", 0, 0},
    };
    for (const Case& c : cases) {
        Put("PrinterList.txt", c.text);
        CPrinterList list;
        EXPECT_EQ(list.LoadPrinterList(), c.result) << c.text;
        EXPECT_EQ(list.m_nPrinterCount, c.printers) << c.text;
        EXPECT_EQ(list.m_pNames.size(), static_cast<std::size_t>(c.printers));
    }
    // An overlong name is skipped rather than cut, so Short moves up to index 0 and the count is 1
    // instead of the announced 2.
    Put("PrinterList.txt", "2\n" + longName + "\nShort\n");
    CPrinterList list;
    EXPECT_EQ(list.LoadPrinterList(), 1);
    EXPECT_EQ(list.m_nPrinterCount, 1);
    EXPECT_EQ(list.GetPrinterName(0), "Short");

    Put("Delta.pmg", "5\nM1 L1 4\nM2 L2\n");  // the second entry is cut short
    EXPECT_EQ(list.LoadPackageInfo("Delta"), 1);
    EXPECT_EQ(list.GetModelCount(), 1);
    EXPECT_EQ(list.GetChannelCount("M1"), 4);
}

}  // namespace
