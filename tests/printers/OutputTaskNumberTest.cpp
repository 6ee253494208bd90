// Task numbers of the reference printers' output folder: every print numbers
// on from what the folder holds, so no print overwrites an earlier one,
// whichever program made it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "printers/OutputTaskNumber.h"
#include "support/TempDir.h"

namespace {

using orv::test::TempDir;

TEST(OutputTaskNumber, OnlyTaskChannelFileNamesCarryANumber) {
    const struct {
        const char* name;
        int number;
    } cases[] = {
        {"task001-ch0.tif", 1}, {"task012-ch3.tif", 12}, {"task1000-ch0.tif", 1000},
        {"task000-ch0.tif", 0}, {"task-ch0.tif", 0},     {"taskabc-ch0.tif", 0},
        {"task007.tif", 0},     {"calls.log", 0},        {"Task002-ch0.tif", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orv::TaskNumberOf(c.name), c.number) << c.name;
    }
}

// The names a task's files have while it is written hold its number back,
// though none of them is a task file's name.
TEST(OutputTaskNumber, FilesOfATaskBeingWrittenHoldItsNumber) {
    const struct {
        const char* name;
        int number;
    } cases[] = {
        {".orvtmp.task004-ch0.tif.claim", 4},
        {".orvtmp.task005-ch2.tif.a1B2c3", 5},
        {"task006-ch1.tif", 6},
        {".orvtmp.job.rip.a1B2c3", 0},
        {".orvtmp.", 0},
        {"orvtmp.task007-ch0.tif", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orv::TaskNumberHeldBy(c.name), c.number) << c.name;
    }
}

TEST(OutputTaskNumber, ANewTaskNumbersOnFromTheFolderAndLeavesEarlierFilesAlone) {
    TempDir dir;
    EXPECT_EQ(orv::ClaimTaskNumber(dir.path()), 1);
    // The claim is hidden: a task file has its name only once it is whole.
    EXPECT_EQ(orv::TaskClaimFile(dir.path(), 1), dir / ".orvtmp.task001-ch0.tif.claim");
    EXPECT_TRUE(std::filesystem::exists(orv::TaskClaimFile(dir.path(), 1)));
    EXPECT_FALSE(std::filesystem::exists(dir / "task001-ch0.tif"));
    // A task still being written, its claim gone, holds its number too.
    std::ofstream(dir / ".orvtmp.task002-ch3.tif.Xy12Zw") << "being written";
    EXPECT_EQ(orv::ClaimTaskNumber(dir.path()), 3);
    // What an earlier program left, and files that are no task of ours.
    std::ofstream(dir / "task001-ch0.tif") << "first print";
    std::ofstream(dir / "task009-ch3.tif") << "x";
    std::ofstream(dir / "calls.log") << "task999";
    EXPECT_EQ(orv::ClaimTaskNumber(dir.path()), 10);
    EXPECT_EQ(orv::TaskChannelFile(dir.path(), 10, 2), dir / "task010-ch2.tif");
    std::ifstream first(dir / "task001-ch0.tif");
    std::string text;
    std::getline(first, text);
    EXPECT_EQ(text, "first print");
    EXPECT_EQ(orv::ClaimTaskNumber(dir / "missing"), 0);
}

// A folder holding a task of the highest number takes no more: numbering on
// would wrap into negative names. The last number is still claimed once.
TEST(OutputTaskNumber, AFolderWhoseNumbersAreUsedUpTakesNoMoreTasks) {
    TempDir dir;
    std::ofstream(dir / "task2147483646-ch0.tif") << "x";
    bool usedUp = true;
    EXPECT_EQ(orv::ClaimTaskNumber(dir.path(), &usedUp), 2147483647);
    EXPECT_FALSE(usedUp);
    EXPECT_EQ(orv::ClaimTaskNumber(dir.path(), &usedUp), 0);
    EXPECT_TRUE(usedUp);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".orvtmp.task2147483647-ch0.tif.claim",
                                               "task2147483646-ch0.tif"}));
    // A folder that cannot be read is no folder whose numbers are used up.
    EXPECT_EQ(orv::ClaimTaskNumber(dir / "missing", &usedUp), 0);
    EXPECT_FALSE(usedUp);
}

TEST(OutputTaskNumber, PrintsStartingTogetherNeverShareANumber) {
    TempDir dir;
    std::vector<int> numbers(8);
    {
        std::vector<std::jthread> printers;
        for (int& n : numbers) {
            printers.emplace_back([&n, &dir] { n = orv::ClaimTaskNumber(dir.path()); });
        }
    }
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 0), 0);
    EXPECT_EQ(std::set<int>(numbers.begin(), numbers.end()).size(), numbers.size());
}

}  // namespace
