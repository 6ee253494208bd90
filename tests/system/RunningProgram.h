#pragma once
// One of our programs running beside the scenario, as a user starts it:
// with the scenario's program folder and session, on the offscreen platform
// or on a display of the scenario's own, its output going to a file; and the
// waits for what it does, woken by the kernel (a folder's change, the
// program's end), never by the clock.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "system/ScenarioSupport.h"

extern char** environ;

namespace orv::test::system {

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RunningProgram {
public:
    // With a display, the program shows its window and boxes there; else on
    // the offscreen platform. With a folder, it starts there, as from a
    // prompt in that folder. Its output goes to the log in the home.
    RunningProgram(const ProgramHome& home, const std::string& program,
                   const std::vector<std::string>& arguments,
                   const std::string& logName = "program.log", const std::string& display = {},
                   const std::filesystem::path& folder = {})
        : m_log(home / logName) {
        // What the program is told of its place comes from the home alone.
        std::vector<std::string> replaced = {
            "ORVANE_HOME=",     "QT_QPA_PLATFORM=", "XDG_RUNTIME_DIR=",
            "XDG_CONFIG_HOME=", "DISPLAY=",         "WAYLAND_DISPLAY="};
        if (!display.empty()) {
            replaced.insert(replaced.end(), {"ASAN_OPTIONS=", "LSAN_OPTIONS="});
        }
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (std::none_of(replaced.begin(), replaced.end(),
                             [&](const std::string& name) { return entry.starts_with(name); })) {
                env.push_back(entry);
            }
        }
        // The session the home's other programs run in: they find this one.
        // Qt's own settings stay in the home too.
        env.push_back("XDG_RUNTIME_DIR=" + home.Runtime().string());
        env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
        env.push_back("ORVANE_HOME=" + home.path().string());
        env.push_back(display.empty() ? "QT_QPA_PLATFORM=offscreen" : "DISPLAY=" + display);
        if (!display.empty()) {
            // The X keyboard library's strndup reads a buffer that is not
            // NUL-terminated within its bound, which the sanitizer's strict
            // string checks take for an overflow; the desktop's libraries
            // keep buffers of their own until the process ends.
            const char* asan = std::getenv("ASAN_OPTIONS");
            env.push_back("ASAN_OPTIONS=" +
                          (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") +
                          "strict_string_checks=0");
            env.push_back("LSAN_OPTIONS=suppressions=" +
                          std::string(ORV_DESKTOP_LSAN_SUPPRESSIONS));
        }
        std::vector<std::string> args{program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        std::vector<char*> envp;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!folder.empty()) {
            posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        }
        posix_spawn_file_actions_addopen(&actions, 1, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawnp(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) !=
            0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~RunningProgram() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t Pid() const { return m_pid; }

    // The exit code, or -1 when the program ended by a signal.
    int Wait() {
        int status = 0;
        if (m_pid <= 0 || ::waitpid(m_pid, &status, 0) != m_pid) {
            return -1;
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // What the program printed so far.
    std::string Output() const { return ReadText(m_log); }

    // Waits for the end: the exit code and everything the program printed.
    RunResult Result() {
        const int exitCode = Wait();
        return {exitCode, Output()};
    }

    // Whether the program ends by itself within the limit, which only keeps
    // a program that never ends from hanging the scenario.
    bool EndsWithin(int limitMs) const {
        const int ended = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
        if (ended < 0) {
            return false;
        }
        pollfd p{ended, POLLIN, 0};
        const bool done = ::poll(&p, 1, limitMs) == 1;
        ::close(ended);
        return done;
    }

private:
    std::filesystem::path m_log;
    pid_t m_pid = -1;
};

// Blocks until the condition holds, asked again whenever something in the
// folder is made, written or moved; false when the program ends first.
// Nothing here waits for a time: the kernel reports both the folder's change
// and the program's end.
inline bool WaitForChange(const std::filesystem::path& folder, const std::function<bool()>& holds,
                          pid_t program) {
    const int watch = ::inotify_init1(IN_CLOEXEC);
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, program, 0));
    if (watch < 0 || ended < 0) {
        if (watch >= 0) {
            ::close(watch);
        }
        if (ended >= 0) {
            ::close(ended);
        }
        return false;
    }
    ::inotify_add_watch(watch, folder.c_str(),
                        IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MODIFY);
    bool found = false;
    while (!(found = holds())) {
        pollfd fds[2] = {{watch, POLLIN, 0}, {ended, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) {
            found = holds();
            break;
        }
        char events[4096];
        [[maybe_unused]] const ssize_t n = ::read(watch, events, sizeof events);
    }
    ::close(watch);
    ::close(ended);
    return found;
}

// Blocks until a file of the folder, once written to, holds the text; false
// when the program ends first.
inline bool WaitForText(const std::filesystem::path& file, const std::string& text, pid_t program) {
    return WaitForChange(
        file.parent_path(), [&] { return ReadText(file).find(text) != std::string::npos; },
        program);
}

}  // namespace orv::test::system
