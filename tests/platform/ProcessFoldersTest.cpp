// Private folders named after their process in a folder processes share:
// a start removes those of ended processes and nothing else.

#include "platform/ProcessFolders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/EndedProcess.h"
#include "support/OtherPidNamespace.h"
#include "support/TempDir.h"

namespace orv {
namespace {

// A start removes the private folders that programs of this user killed or
// crashed left behind, and only those: a folder of a running process stays,
// even one whose number an ended process had; so do folders of other users,
// of another machine start or container, links, and names it cannot judge.
TEST(ProcessFolders, AStartRemovesOnlyTheFoldersOfEndedProcessesOfThisUser) {
    orv::test::TempDir base;
    const std::string live = ProcessFolderOwner(::getpid());
    ASSERT_FALSE(live.empty());
    const std::string ended = orv::test::EndedProcess(true).first;
    const auto [unreaped, unreapedPid] = orv::test::EndedProcess(false);
    ASSERT_FALSE(ended.empty());
    ASSERT_FALSE(unreaped.empty());
    // The live process's number with another start: the owner that had it ended.
    const std::size_t dash = live.find('-');
    const std::size_t dash2 = live.find('-', dash + 1);
    const std::string reused =
        live.substr(0, dash + 1) +
        std::to_string(std::stoull(live.substr(dash + 1, dash2 - dash - 1)) + 1) +
        live.substr(dash2);
    const std::string elsewhere = ended.substr(0, ended.rfind('-')) + "-00000000000000ff";

    const struct {
        std::string name;
        bool removed;
    } cases[] = {
        {"orvane-ps-" + live + "-aaaaaa", false},      {"orvane-ps-" + ended + "-bbbbbb", true},
        {"orvane-ps-" + unreaped + "-hhhhhh", true},   {"orvane-ps-" + reused + "-cccccc", true},
        {"orvane-ps-" + elsewhere + "-dddddd", false}, {"orvane-ps-Ab12Cd", false},
        {"other-" + ended + "-eeeeee", false},
    };
    for (const auto& c : cases) {
        std::filesystem::create_directories(base.path() / c.name / "tmp");
        std::ofstream(base.path() / c.name / "tmp" / "page") << "x";
    }
    // A link named as an ended process's folder: neither it nor what it
    // points to is touched.
    const auto target = base.path() / "target";
    std::filesystem::create_directory(target);
    std::ofstream(target / "kept") << "x";
    const auto link = base.path() / ("orvane-ps-" + ended + "-ffffff");
    std::filesystem::create_directory_symlink(target, link);
    // Another user's folder of an ended process (only root can make one).
    const auto foreign = base.path() / ("orvane-ps-" + ended + "-gggggg");
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        std::filesystem::create_directory(foreign);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    }

    RemoveFoldersOfEndedProcesses(base.path(), "orvane-ps-");
    ::waitpid(unreapedPid, nullptr, 0);
    for (const auto& c : cases) {
        EXPECT_EQ(!std::filesystem::exists(base.path() / c.name), c.removed) << c.name;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::exists(target / "kept"));
    if (asRoot) {
        EXPECT_TRUE(std::filesystem::exists(foreign));
    }
}

// A program in a pid namespace that was given the host's /proc (a container
// started without a /proc of its own) finds there, under its own number, a
// process of the host's: it neither names its folder by that number nor
// judges any folder by what /proc says. Here the host's process of the
// program's number ends while the program runs, and the program's next
// start leaves its folder. The test program plays that program itself.
TEST(ProcessFolders, AProgramSeeingTheHostsProcessesKeepsItsFolderWhenItsNamesakeEnds) {
    if (const char* shared = std::getenv("ORV_PROCESS_FOLDER_IN")) {
        std::error_code error;
        const std::filesystem::path own = MakeProcessFolder(shared, "orvane-ps-", error);
        ASSERT_FALSE(own.empty()) << error.message();
        orv::test::HoldUntilTold(own.string());
        // Told to go on once the host's process of this number has ended.
        RemoveFoldersOfEndedProcesses(shared, "orvane-ps-");
        EXPECT_TRUE(std::filesystem::is_directory(own));
        std::filesystem::remove_all(own, error);
        return;
    }
    if (!orv::test::PidNamespacesPossible()) {
        GTEST_SKIP() << "this system makes no pid namespace for this user";
    }
    orv::test::TempDir base;
    orv::test::WaitingProcess namesake;
    orv::test::InOtherPidNamespace program(
        "ProcessFolders.AProgramSeeingTheHostsProcessesKeepsItsFolderWhenItsNamesakeEnds",
        "ORV_PROCESS_FOLDER_IN=" + base.path().string(), orv::test::ProcView::Host,
        namesake.Number());
    const auto held = program.WaitUntilHeld();
    ASSERT_TRUE(held) << "the program in the other namespace did not start";
    ASSERT_EQ(held->number, namesake.Number());
    ASSERT_TRUE(std::filesystem::is_directory(held->what));
    namesake.End();
    EXPECT_TRUE(program.End()) << "its next start removed the folder of the running program";
}

}  // namespace
}  // namespace orv
