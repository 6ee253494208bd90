// The files beside the database that the program reads and changes by name:
// the copy of the production-management switch is read only as a small
// regular file of its own, never a link, a pipe or a device, and written
// with its own mode; the log files' modes are mended on the file that was
// looked at, whatever the name comes to mean in between.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "ProddbTestSupport.h"

namespace {

namespace fs = std::filesystem;
using orv::test::ReadBytes;
using orv::test::TempDir;

// The exit code of the function run in a child process, or nothing when it
// had not ended by the deadline (it is killed then). A safety net only: a
// read that waits for ever would otherwise hang the test.
std::optional<int> ExitCodeOfChild(const std::function<int()>& run) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(run());
    }
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    pollfd wait{ended, POLLIN, 0};
    const bool done = ended >= 0 && ::poll(&wait, 1, 60'000) == 1;
    if (!done) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (ended >= 0) {
        ::close(ended);
    }
    return done && WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
}

void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

mode_t ModeOf(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
    return st.st_mode & 07777;
}

TEST(SwitchCopy, IsReadOnlyAsASmallRegularFileOfItsOwn) {
    const struct {
        const char* name;
        std::function<void(const fs::path& copy, const TempDir& dir)> make;
        int read;  // what the program takes the copy to say; -1 nothing
    } cases[] = {
        {"the copy", [](const fs::path& c, const TempDir&) { WriteText(c, "ProduceManage=1\n"); },
         1},
        {"a pipe",
         [](const fs::path& c, const TempDir&) { ASSERT_EQ(::mkfifo(c.c_str(), 0600), 0); }, -1},
        {"a link to /dev/zero",
         [](const fs::path& c, const TempDir&) { ASSERT_EQ(::symlink("/dev/zero", c.c_str()), 0); },
         -1},
        {"a link to a copy",
         [](const fs::path& c, const TempDir& dir) {
             WriteText(dir / "elsewhere", "ProduceManage=1\n");
             ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), c.c_str()), 0);
         },
         -1},
        {"a copy of 1 GiB",
         [](const fs::path& c, const TempDir&) {
             WriteText(c, "ProduceManage=1\n");
             fs::resize_file(c, std::uintmax_t{1} << 30);
         },
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path db = dir / "data.db";
        c.make(dir / "data.db.switch", dir);
        const std::optional<int> exit = ExitCodeOfChild([&] {
            const std::optional<int> on = ReadProduceManageCopy(db);
            return on ? *on : 2;
        });
        if (!exit) {
            ADD_FAILURE() << "the read did not end";
            continue;
        }
        EXPECT_EQ(*exit, c.read < 0 ? 2 : c.read);
    }
}

TEST(SwitchCopy, IsWrittenWithItsOwnModeLeavingALinksTargetAlone) {
    const struct {
        const char* name;
        std::function<void(const fs::path& copy, const TempDir& dir)> make;
        mode_t mode;  // of the copy written
    } cases[] = {
        {"none yet", [](const fs::path&, const TempDir&) {}, 0600},
        {"a copy of its own mode",
         [](const fs::path& c, const TempDir&) {
             WriteText(c, "ProduceManage=0\n");
             ASSERT_EQ(::chmod(c.c_str(), 0640), 0);
         },
         0640},
        {"a link to a file anyone may write",
         [](const fs::path& c, const TempDir& dir) {
             WriteText(dir / "target", "ProduceManage=0\n");
             ASSERT_EQ(::chmod((dir / "target").c_str(), 0666), 0);
             ASSERT_EQ(::symlink((dir / "target").c_str(), c.c_str()), 0);
         },
         0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path db = dir / "data.db";
        const fs::path copy = dir / "data.db.switch";
        c.make(copy, dir);
        KeepProduceManageCopy(db, 1);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copy)));
        EXPECT_EQ(ModeOf(copy), c.mode);
        EXPECT_EQ(ReadBytes(copy), "ProduceManage=1\n");
        EXPECT_EQ(ReadProduceManageCopy(db), 1);
        if (fs::exists(dir / "target")) {
            EXPECT_EQ(ModeOf(dir / "target"), 0666u);
            EXPECT_EQ(ReadBytes(dir / "target"), "ProduceManage=0\n");
        }
    }
}

// A read-only log file is mended; a link in its place, there from the start
// or put there between the look and the change, leaves its target as it was.
TEST(LogModes, AreMendedOnTheFileThatWasLookedAt) {
    TempDir dir;
    const fs::path db = dir / "data.db";
    const fs::path shm = dir / "data.db-shm";
    WriteText(db, "");
    ASSERT_EQ(::chmod(db.c_str(), 0640), 0);
    const fs::path target = dir / "target";
    WriteText(target, "");
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);

    WriteText(shm, "");
    ASSERT_EQ(::chmod(shm.c_str(), 0444), 0);
    MendLogModes(db);
    EXPECT_EQ(ModeOf(shm), 0640u);
    fs::remove(shm);
    ASSERT_EQ(::symlink(target.c_str(), shm.c_str()), 0);
    MendLogModes(db);
    EXPECT_EQ(ModeOf(target), 0444u);

    // The name turns between a read-only file of its own and a link to the
    // target while the modes are mended again and again.
    std::jthread swapper([&](const std::stop_token& stop) {
        const fs::path file = dir / "file";
        const fs::path link = dir / "link";
        while (!stop.stop_requested()) {
            WriteText(file, "");
            ::chmod(file.c_str(), 0444);
            ::rename(file.c_str(), shm.c_str());
            ::symlink(target.c_str(), link.c_str());
            ::rename(link.c_str(), shm.c_str());
        }
    });
    for (int i = 0; i < 20000 && ModeOf(target) == 0444u; ++i) {
        MendLogModes(db);
    }
    swapper.request_stop();
    swapper.join();
    EXPECT_EQ(ModeOf(target), 0444u) << "a link's target was changed";
}

}  // namespace
