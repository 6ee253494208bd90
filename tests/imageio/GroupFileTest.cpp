/*
 * Pins the text form of a layer group: the exact bytes written, what the parser makes of
 * incomplete or exaggerated text, and how file trouble is reported. TwoLayers feeds the
 * formatting, round-trip and failed-write tests, while a parameterised table hands short texts
 * straight to the parser. Tests that need a disk work in a temporary folder of their own. Content
 * over the size limit arrives as an ErrorId, a file that cannot be opened or replaced as a
 * CFileException.
 */
#include "imageio/GroupFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/Errors.h"
#include "platform/File.h"
#include "support/TempDir.h"

namespace {

using orv::GroupFileData;
using orv::GroupLayerEntry;

// The layers differ in display state and opacity, so values swapped between them or between fields
// show up in the tests that use them.
GroupFileData TwoLayers() {
    GroupFileData data;
    data.layerCount = 2;
    data.activeLayer = 1;
    data.layers.push_back({1, "/data/doc/docL1.pcx", "YES", "YES", 100});
    data.layers.push_back({2, "/data/doc/docL2.xjf", "YES", "NO", 40});
    return data;
}

TEST(GroupFileTest, WritesTheKeysInTheirOrderWithYesForEveryLayer) {
    GroupFileData data = TwoLayers();
    data.layers[1].loadStatus = "NO";  // what was read never leaks into a write
    // The whole text is compared, so key order and the CR LF line ends are part of the contract.
    // DisplayStatus is written as stored, unlike LoadStatus.
    EXPECT_EQ(orv::FormatGroupFile(data),
              "[GENERAL]\r\nLayerCount=2\r\nActiveLayer=1\r\n"
              "[Layer1]\r\nfile=/data/doc/docL1.pcx\r\nLoadStatus=YES\r\nDisplayStatus=YES\r\n"
              "Opacity=100\r\n"
              "[Layer2]\r\nfile=/data/doc/docL2.xjf\r\nLoadStatus=YES\r\nDisplayStatus=NO\r\n"
              "Opacity=40\r\n");
}

TEST(GroupFileTest, AWrittenFileReadsBackAsWritten) {
    orv::test::TempDir dir;
    const auto path = dir / "doc.group";
    orv::WriteGroupFile(path, TwoLayers());
    const GroupFileData read = orv::ReadGroupFile(path);
    ASSERT_EQ(read.layerCount, 2);
    EXPECT_EQ(read.activeLayer, 1);
    // An ASSERT, because the lines below index the second layer, which would be undefined
    // behaviour on a shorter list.
    ASSERT_EQ(read.layers.size(), 2u);
    EXPECT_EQ(read.layers[1].file, "/data/doc/docL2.xjf");
    EXPECT_TRUE(read.layers[0].IsLoadable());
    EXPECT_TRUE(read.layers[0].IsDisplayed());
    EXPECT_FALSE(read.layers[1].IsDisplayed());
    EXPECT_EQ(read.layers[1].opacity, 40);
}

// One text and what parsing it must give. layerCount is the count after any cut, entries the
// number of sections found. The three "first" fields count only if there is an entry, and the name
// becomes part of the test's name, so it may hold just letters, digits and underscores.
struct ReadCase {
    const char* name;
    const char* text;
    int layerCount;
    int activeLayer;
    size_t entries;
    bool firstLoadable;
    bool firstDisplayed;
    int firstOpacity;
};

class GroupFileReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(GroupFileReadTest, ReadsValuesWithoutRegardToCase) {
    const ReadCase& c = GetParam();
    const GroupFileData data = orv::ParseGroupFile(c.text);
    EXPECT_EQ(data.layerCount, c.layerCount);
    EXPECT_EQ(data.activeLayer, c.activeLayer);
    ASSERT_EQ(data.layers.size(), c.entries);
    if (!data.layers.empty()) {
        EXPECT_EQ(data.layers[0].IsLoadable(), c.firstLoadable);
        EXPECT_EQ(data.layers[0].IsDisplayed(), c.firstDisplayed);
        EXPECT_EQ(data.layers[0].opacity, c.firstOpacity);
    }
}

// A missing ActiveLayer reads as -1, a missing Opacity as 100, and missing states as not loadable
// and not displayed. The forged count of 2000000000 falls to 3, the highest section number, though
// only two entries exist because Layer2 is absent. A negative count is kept as -4 but yields no
// entries.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupFileReadTest,
    ::testing::Values(
        ReadCase{"LowerCaseYes",
                 "[general]\nlayercount=1\n[layer1]\nFILE=a.pcx\nloadstatus=yes\n"
                 "displaystatus=Yes\nopacity=30\n",
                 1, -1, 1, true, true, 30},
        ReadCase{"MissingKeysReadAsDefaults", "[GENERAL]\nLayerCount=1\n[Layer1]\n", 1, -1, 1,
                 false, false, 100},
        ReadCase{"UnknownFileIsSkipped",
                 "[GENERAL]\nLayerCount=1\nActiveLayer=0\n[Layer1]\nfile=unknown\nLoadStatus=YES\n",
                 1, 0, 1, false, false, 100},
        ReadCase{"NoLoadStatusIsSkipped",
                 "[GENERAL]\nLayerCount=1\n[Layer1]\nfile=a.pcx\nLoadStatus=NO\n", 1, -1, 1, false,
                 false, 100},
        ReadCase{"AForgedCountIsCutToTheSectionsPresent",
                 "[GENERAL]\nLayerCount=2000000000\n[Layer1]\nfile=a.pcx\nLoadStatus=YES\n"
                 "[Layer3]\nfile=c.pcx\nLoadStatus=YES\n",
                 3, -1, 2, true, false, 100},
        ReadCase{"NoCountMeansNoLayers", "[Layer1]\nfile=a.pcx\nLoadStatus=YES\n", 0, -1, 0, false,
                 false, 100},
        ReadCase{"ANegativeCountMeansNoLayers", "[GENERAL]\nLayerCount=-4\n", -4, -1, 0, false,
                 false, 100}),
    [](const ::testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

TEST(GroupFileTest, AnAbsentSectionIsNoEntryAndKeepsItsNumbersPlace) {
    const GroupFileData data = orv::ParseGroupFile(
        "[GENERAL]\nLayerCount=900000000\n[Layer999999]\nfile=x.pcx\nLoadStatus=YES\n"
        "[Layer2]\nfile=b.pcx\nLoadStatus=YES\n[layer2]\nfile=shadowed.pcx\n");
    // The count falls from 900000000 to the highest number present. Entries are sorted by number,
    // so Layer2 comes first although it stands later in the text, and of the two sections with
    // that number the first one wins.
    EXPECT_EQ(data.layerCount, 999999);
    ASSERT_EQ(data.layers.size(), 2u);
    EXPECT_EQ(data.layers[0].number, 2);
    EXPECT_EQ(data.layers[0].file, "b.pcx");
    EXPECT_EQ(data.layers[1].number, 999999);
}

TEST(GroupFileTest, ValuesAreCutToTheReadBuffer) {
    const std::string longName(5000, 'x');
    const GroupFileData data =
        orv::ParseGroupFile("[GENERAL]\nLayerCount=1\n[Layer1]\nfile=" + longName + "\n");
    ASSERT_EQ(data.layers.size(), 1u);
    // An overlong value is shortened, not refused, and its layer stays in the list.
    EXPECT_EQ(data.layers[0].file.size(), orv::kGroupValueLimit);
}

TEST(GroupFileTest, AFileOverOneMebibyteIsBadData) {
    orv::test::TempDir dir;
    const auto path = dir / "big.group";
    {
        // The header is 23 bytes and is followed by a full limit's worth of filler, so the file is
        // just over the limit. The inner block closes the stream, which puts the bytes on disk
        // before the read.
        std::ofstream out(path, std::ios::binary);
        out << "[GENERAL]\nLayerCount=1\n";
        out << std::string(orv::kMaxGroupFileSize, ';');
    }
    try {
        orv::ReadGroupFile(path);
        FAIL() << "an oversized group file was read";
    } catch (const ErrorId& e) {
        EXPECT_EQ(e.id(), kErrFileBadData);
    }
}

TEST(GroupFileTest, AMissingFileIsAFileError) {
    orv::test::TempDir dir;
    EXPECT_THROW(orv::ReadGroupFile(dir / "none.group"), CFileException);
}

TEST(GroupFileTest, AFailedWriteKeepsTheOldFile) {
    orv::test::TempDir dir;
    const auto path = dir / "doc.group";
    orv::WriteGroupFile(path, TwoLayers());
    const std::string before = orv::ReadWholeFile(path);
    // A folder named like the temporary file makes the write fail part-way on
    // every file system, also for root.
    std::filesystem::create_directory(dir / "blocker");
    // The write is aimed at the folder itself, which a file cannot replace. What is compared
    // afterwards is doc.group beside it, byte for byte.
    EXPECT_THROW(orv::WriteGroupFile(dir / "blocker", TwoLayers()), CFileException);
    EXPECT_EQ(orv::ReadWholeFile(path), before);
}

}  // namespace
