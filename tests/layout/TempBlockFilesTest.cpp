// The files of mark and colour-bar blocks: made for their owner alone in a
// folder of its process, named after it; a start removes the folders of
// ended processes and never that of a program running beside it, here or in
// another view of the process numbers.
#include "layout/TempBlockFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Paths.h"
#include "platform/ProcessFolders.h"
#include "support/EndedProcess.h"
#include "support/OtherPidNamespace.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A program folder of the test's own.
class TempBlockFilesTest : public ::testing::Test {
protected:
    void SetUp() override { orv::SetProgramFolder(m_program.path()); }
    void TearDown() override {
        RemoveTempBlockFolder();
        orv::SetProgramFolder({});
    }

    orv::test::TempDir m_program;
};

// The folders are named after their process: one of an ended process goes
// at the next start, this process's own stays, and so does one named by a
// number alone, which may be a running program's in another container
// sharing the program folder.
TEST_F(TempBlockFilesTest, FilesAreTheOwnersAndEndedProcessesFoldersGo) {
    const auto file = CreateTempBlockFile(false);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->extension(), ".pcx");
    EXPECT_EQ(file->filename().string().rfind("vud", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(file->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file->parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string prefix(kTempBlockFolderPrefix);
    EXPECT_EQ(file->parent_path().filename().string().rfind(
                  prefix + orv::ProcessFolderOwner(::getpid()) + "-", 0),
              0u)
        << *file;
    const auto card = CreateTempBlockFile(true);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->extension(), ".xjs");
    EXPECT_NE(*card, *file);
    EXPECT_EQ(card->parent_path(), file->parent_path());

    const auto [endedOwner, child] = orv::test::EndedProcess(true);
    ASSERT_FALSE(endedOwner.empty());
    const fs::path root = file->parent_path().parent_path();
    const fs::path ended = root / (prefix + endedOwner + "-abc123");
    const fs::path numberOnly = root / std::to_string(child);
    for (const fs::path& folder : {ended, numberOnly}) {
        fs::create_directories(folder);
        std::ofstream(folder / "vud1.pcx") << "left";
    }
    DeleteTempFiles();
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::exists(numberOnly / "vud1.pcx"));
    EXPECT_TRUE(fs::exists(*file));

    // At this process's end its folder goes with what is left in it.
    RemoveTempBlockFolder();
    EXPECT_FALSE(fs::exists(file->parent_path()));
    EXPECT_FALSE(fs::exists(*card));
}

// A program that runs in another view of the process numbers (a container
// sharing the program folder), under a number no process has here: a start
// here leaves its block files alone. The test program plays that program
// itself, in a pid namespace of its own, holding a mark's file until its
// input ends.
TEST_F(TempBlockFilesTest, AStartLeavesTheFilesOfAProgramInAnotherPidNamespace) {
    if (const char* shared = std::getenv("ORV_TEMP_BLOCKS_HELD_IN")) {
        orv::SetProgramFolder(shared);
        const auto file = CreateTempBlockFile(true);
        ASSERT_TRUE(file);
        orv::test::HoldUntilTold(file->string());
        return;
    }
    if (!orv::test::PidNamespacesPossible()) {
        GTEST_SKIP() << "this system makes no pid namespace for this user";
    }
    orv::test::InOtherPidNamespace program(
        "TempBlockFilesTest.AStartLeavesTheFilesOfAProgramInAnotherPidNamespace",
        "ORV_TEMP_BLOCKS_HELD_IN=" + m_program.path().string());
    const auto held = program.WaitUntilHeld();
    ASSERT_TRUE(held) << "the program in the other namespace did not start";
    const fs::path heldFile = held->what;
    ASSERT_EQ(held->number, program.Number());
    ASSERT_TRUE(fs::is_regular_file(heldFile));

    DeleteTempFiles();
    EXPECT_TRUE(fs::is_regular_file(heldFile));
    // Its own end takes its folder away.
    EXPECT_TRUE(program.End());
    EXPECT_FALSE(fs::exists(heldFile.parent_path()));
}

// A program in a pid namespace that was given the host's /proc (a container
// started without a /proc of its own) finds there a process of the host's
// under its own number. Here that process ends while the program runs: the
// program's next sweep leaves its own block files.
TEST_F(TempBlockFilesTest, AProgramSeeingTheHostsProcessesKeepsItsFilesWhenItsNamesakeEnds) {
    if (const char* shared = std::getenv("ORV_TEMP_BLOCKS_HOST_PROC_IN")) {
        orv::SetProgramFolder(shared);
        const auto file = CreateTempBlockFile(false);
        ASSERT_TRUE(file);
        orv::test::HoldUntilTold(file->string());
        // Told to go on once the host's process of this number has ended.
        DeleteTempFiles();
        EXPECT_TRUE(fs::is_regular_file(*file));
        return;
    }
    if (!orv::test::PidNamespacesPossible()) {
        GTEST_SKIP() << "this system makes no pid namespace for this user";
    }
    orv::test::WaitingProcess namesake;
    orv::test::InOtherPidNamespace program(
        "TempBlockFilesTest.AProgramSeeingTheHostsProcessesKeepsItsFilesWhenItsNamesakeEnds",
        "ORV_TEMP_BLOCKS_HOST_PROC_IN=" + m_program.path().string(), orv::test::ProcView::Host,
        namesake.Number());
    const auto held = program.WaitUntilHeld();
    ASSERT_TRUE(held) << "the program in the other namespace did not start";
    ASSERT_EQ(held->number, namesake.Number());
    ASSERT_TRUE(fs::is_regular_file(held->what));
    namesake.End();
    EXPECT_TRUE(program.End()) << "its next sweep removed its own block files";
    EXPECT_FALSE(fs::exists(fs::path(held->what).parent_path()));
}

}  // namespace
