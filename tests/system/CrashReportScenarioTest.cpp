// The crash report of the program itself: a running orvane that faults
// leaves a private report beside it under its own name and ends with -1;
// the message program shows nothing without a screen and ends.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ScenarioSupport.h"

extern char** environ;

namespace orv::test::system {
namespace {

TEST(CrashReportScenario, AFaultingProgramLeavesAPrivateReportBesideIt) {
    ProgramHome home;
    TempDir runtime;
    std::vector<std::string> env = {"ORVANE_HOME=" + home.path().string(),
                                    "XDG_RUNTIME_DIR=" + runtime.path().string(),
                                    "QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        if (v.rfind("ORVANE_HOME=", 0) != 0 && v.rfind("XDG_RUNTIME_DIR=", 0) != 0 &&
            v.rfind("QT_QPA_PLATFORM=", 0) != 0 && v.rfind("DISPLAY=", 0) != 0) {
            env.push_back(v);
        }
    }
    std::vector<char*> envp;
    for (std::string& v : env) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);
    std::string program = ORV_APP;
    char* argv[] = {program.data(), nullptr};
    // Up once it holds its single-instance lock: the lock file's creation is watched.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, runtime.path().c_str(), IN_CREATE | IN_MOVED_TO), 0);
    // What the user is told goes to standard error as well as into a box.
    const auto told = home / "stderr.txt";
    posix_spawn_file_actions_t actions;
    ASSERT_EQ(::posix_spawn_file_actions_init(&actions), 0);
    ASSERT_EQ(::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, told.c_str(),
                                                 O_WRONLY | O_CREAT | O_TRUNC, 0600),
              0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, ORV_APP, &actions, nullptr, argv, envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    const auto lock = runtime.path() / "ZandrelRIP.lock";
    while (!std::filesystem::exists(lock)) {
        pollfd p{watch, POLLIN, 0};
        if (::poll(&p, 1, 120000) <= 0) {
            break;
        }
        char events[4096];
        [[maybe_unused]] const ssize_t n = ::read(watch, events, sizeof events);
    }
    ::close(watch);
    ASSERT_TRUE(std::filesystem::exists(lock));
    // A fault is its thread's own: the kernel signals the thread that made
    // it, here the main thread (its number is the process's). Sent to the
    // process instead, the signal is taken by whichever thread is free to,
    // and a worker's stack does not lead to main.
    ASSERT_EQ(::tgkill(pid, pid, SIGSEGV), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);

    const auto report = home / "orvane.DBG";
    struct stat info {};
    ASSERT_EQ(::stat(report.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::ifstream in(report, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().rfind("\r\n//" + std::string(53, '=') + "\r\n", 0), 0u);
    EXPECT_NE(text.str().find("Exception code: 0000000B SIGSEGV SI_TKILL\r\n"), std::string::npos);
    EXPECT_NE(text.str().find("Call stack:"), std::string::npos);
    EXPECT_NE(text.str().find("main+"), std::string::npos);
    // The message names the report, so the user can send it on.
    std::ifstream errIn(told, std::ios::binary);
    std::stringstream err;
    err << errIn.rdbuf();
    EXPECT_NE(err.str().find("will be shut down."), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("The report of what happened is in " + report.string() + "."),
              std::string::npos)
        << err.str();
}

TEST(CrashReportScenario, TheMessageProgramWithoutAScreenEndsAtOnce) {
    ProgramHome home;
    const RunResult r =
        RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + Quote(ORV_APP) + " --crash-message");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(std::filesystem::exists(home / "orvane.DBG"));
}

}  // namespace
}  // namespace orv::test::system
