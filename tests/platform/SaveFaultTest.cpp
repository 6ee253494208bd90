// Saves under faults: read-only targets, writers killed half way, settings
// texts that would break the file's lines, and writes that fail.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/SafeWrite.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace {

// A sorted set makes comparisons independent of the order in which the folder is listed.
// Subfolders are named but not entered.
std::set<std::string> Names(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

// Sets the modification time back from now, so a test can have an old file without waiting.
void AgeBy(const std::filesystem::path& file, std::chrono::minutes age) {
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - age);
}

TEST(SaveFaults, AReadOnlyTargetIsRefusedAndKept) {
    orv::test::TempDir dir;
    const auto target = dir / "job.pjf";
    orv::WriteFileAtomic(target, std::string_view("kept"));
    // Replacing a file by rename needs rights on the folder, not on the file, so the refusal has
    // to come from the target's own mode.
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    try {
        orv::WriteFileAtomic(target, std::string_view("replaced"));
        FAIL() << "a read-only file was replaced";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::accessDenied);
        EXPECT_EQ(e.m_strFileName, target.string());
    }
    EXPECT_EQ(orv::ReadWholeFile(target), "kept");
    // The refused save must not leave a temporary file beside the target either.
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"job.pjf"});
}

// A writer killed half way leaves its temporary file; the next save into the
// folder removes it once it is old, but never one a live writer holds nor a
// recent one.
TEST(SaveFaults, LeftoversOfKilledWritersGoAtTheNextSave) {
    orv::test::TempDir dir;
    const auto target = dir / "Orvane.ini";
    std::set<std::string> leftovers;
    // Three leftovers are needed: two to be made old and one to stay recent.
    for (int i = 0; i < 3; ++i) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // The child opens a writer, reports its temporary name through the pipe and then sleeps.
        // SIGKILL ends it without running destructors, so the half-written file stays behind.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            orv::SafeFileWriter w(target);
            w.Write("half written");
            const std::string name = w.TempPath().filename().string() + "\n";
            // Sent only after the temporary file exists, so the parent, blocked in read, cannot
            // kill the child too early.
            if (::write(fds[1], name.data(), name.size()) < 0) {
                ::_exit(2);
            }
            ::pause();
            ::_exit(3);
        }
        ::close(fds[1]);
        char buffer[256] = {};
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer - 1);
        ::close(fds[0]);
        ::kill(child, SIGKILL);
        // waitpid returns once the child has ended, so none of these writers is alive when the
        // later saves run.
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_GT(n, 1);
        // Drops the newline the child added; the check above makes sure that there is at least one
        // character before it.
        leftovers.insert(std::string(buffer, static_cast<std::size_t>(n) - 1));
    }
    // Nothing but the leftovers is there: the target was never created, and no writer removed the
    // recent file of the one before.
    ASSERT_EQ(Names(dir.path()), leftovers);
    for (const std::string& name : leftovers) {
        // rfind with position 0 can match only at the start, so this is a test for the prefix.
        EXPECT_EQ(name.rfind(orv::SafeWriteTempPrefix(), 0), 0u) << name;
    }
    auto it = leftovers.begin();
    const std::string old1 = *it++;
    const std::string old2 = *it++;
    // Which leftover plays which part depends only on the sorting of the names. This one keeps its
    // fresh time while the other two are set back.
    const std::string recent = *it;
    AgeBy(dir / old1, std::chrono::minutes(61));
    AgeBy(dir / old2, std::chrono::minutes(24 * 60));
    // A save that has run for over an hour in this process is still alive.
    orv::SafeFileWriter live(dir / "big.rip");
    live.Write("still writing");
    AgeBy(live.TempPath(), std::chrono::minutes(120));
    // Someone else's file that only looks similar stays.
    orv::WriteFileAtomic(dir / "orvtmp.notes", std::string_view("mine"));
    AgeBy(dir / "orvtmp.notes", std::chrono::minutes(600));

    // The first save since the live writer's file and orvtmp.notes were aged, and so the one that
    // could take them by mistake.
    orv::WriteFileAtomic(target, std::string_view("[Option]\r\n"));
    const std::set<std::string> after = Names(dir.path());
    EXPECT_EQ(after.count(old1), 0u);
    EXPECT_EQ(after.count(old2), 0u);
    EXPECT_EQ(after.count(recent), 1u);
    EXPECT_EQ(after.count(live.TempPath().filename().string()), 1u);
    EXPECT_EQ(after.count("orvtmp.notes"), 1u);
    EXPECT_EQ(after.count("Orvane.ini"), 1u);
    // The commit can deliver the text only if the temporary file was left alone.
    live.Commit();
    EXPECT_EQ(orv::ReadWholeFile(dir / "big.rip"), "still writing");
}

// The installed sink is a plain pointer to a member, so TearDown has to clear it before the
// fixture is destroyed.
class ProfileFaults : public ::testing::Test {
protected:
    void SetUp() override { SetMessageSink(&m_sink); }
    void TearDown() override { SetMessageSink(nullptr); }
    orv::RecordingMessageSink m_sink;
    orv::test::TempDir m_dir;
};

TEST_F(ProfileFaults, LineBreaksAndNulsNeverReachTheFile) {
    const auto path = m_dir / "Orvane.ini";
    CProfile profile(path);
    ASSERT_TRUE(profile.WriteProfileString("PostScript", "FontPath", "/usr/share/fonts"));
    const std::string before = orv::ReadWholeFile(path);
    // Written as they stand, the line breaks in the first value would open a [PostScript] section
    // and set GS_LIB in it. The length 12 counts the NUL (6 + 1 + 5); without it the string would
    // end at "/tmp/a" and test nothing. The last two cases put the break into the section and the
    // key.
    const struct {
        std::string section, key, value;
    } cases[] = {
        {"Recent File List", "File1", "/tmp/a.tif\r\n[PostScript]\r\nGS_LIB=/tmp/evil"},
        {"Recent File List", "File1", "/tmp/a.tif\n[PostScript]"},
        {"Recent File List", "File1", std::string("/tmp/a\0b.tif", 12)},
        {"PostScript]\r\n[Option", "Key", "v"},
        {"Option", "Key\nGS_LIB", "v"},
    };
    for (const auto& c : cases) {
        // Each refused text is reported on its own, so the count has to start from zero for every
        // case.
        m_sink.Clear();
        EXPECT_FALSE(profile.WriteProfileString(c.section, c.key, c.value));
        ASSERT_EQ(m_sink.Messages().size(), 1u);
        EXPECT_NE(m_sink.Messages()[0].text.find(path.string()), std::string::npos);
    }
    EXPECT_EQ(orv::ReadWholeFile(path), before);
    CProfile again(path);
    EXPECT_EQ(again.GetProfileString("PostScript", "GS_LIB", "none"), "none");
    // Read afresh from disk, the file holds no section from the refused writes.
    EXPECT_EQ(again.SectionNames(), std::vector<std::string>{"PostScript"});
}

TEST_F(ProfileFaults, AFailedWriteSaysFileAndCauseOnce) {
    const auto path = m_dir / "Orvane.ini";
    orv::WriteFileAtomic(path, std::string_view("[Option]\r\nA=1\r\n"));
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    CProfile profile(path);
    EXPECT_FALSE(profile.WriteProfileInt("Option", "A", 2));
    EXPECT_FALSE(profile.WriteProfileInt("Option", "B", 3));
    // Two failures in a row for the same file give one message.
    ASSERT_EQ(m_sink.Messages().size(), 1u);
    const std::string text = m_sink.Messages()[0].text;
    EXPECT_NE(text.find(path.string()), std::string::npos) << text;
    // The first letter is left out so that either case of it matches.
    EXPECT_NE(text.find("ermission denied"), std::string::npos) << text;
    EXPECT_EQ(orv::ReadWholeFile(path), "[Option]\r\nA=1\r\n");
    // Once writable again it writes, and a later failure is said again.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    // A save that succeeds ends the silence, so the next failure adds a second message.
    EXPECT_TRUE(profile.WriteProfileInt("Option", "A", 4));
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_FALSE(profile.WriteProfileInt("Option", "A", 5));
    EXPECT_EQ(m_sink.Messages().size(), 2u);
}

}  // namespace
