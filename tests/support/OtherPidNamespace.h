#pragma once
// A copy of the running test program in a pid namespace of its own, as a
// program in another container that shares a folder with this one runs,
// under a process number that no process has here (or one a process here
// has): it plays one of its tests, which says what it holds and keeps it
// until it is told to go on and end. Its /proc is its own, or this one's, as
// in a container started without a /proc of its own.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace orv::test {

// Whether this system makes a pid namespace for this user.
inline bool PidNamespacesPossible() {
    return std::system("unshare -Urpf --mount-proc true >/dev/null 2>&1") == 0;
}

// A process number that no process has here, far from those being handed out.
inline pid_t UnusedProcessNumber() {
    long max = 32768;
    long last = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> max;
    std::ifstream("/proc/sys/kernel/ns_last_pid") >> last;
    for (long n = (last + max / 2) % max;; n = n + 1 < max ? n + 1 : 300) {
        if (n >= 300 && !std::filesystem::exists("/proc/" + std::to_string(n))) {
            return static_cast<pid_t>(n);
        }
    }
}

// The copy's side: says what it holds, with its number, and keeps it until
// its input ends.
inline void HoldUntilTold(const std::string& what) {
    std::printf("held %d %s\n", static_cast<int>(::getpid()), what.c_str());
    std::fflush(stdout);
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
}

// A process here that waits until it is ended: a copy in another pid
// namespace may be given its number.
class WaitingProcess {
public:
    WaitingProcess() {
        int gate[2];
        if (::pipe2(gate, O_CLOEXEC) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            char c;
            ::close(gate[1]);
            (void)!::read(gate[0], &c, 1);
            ::_exit(0);
        }
        ::close(gate[0]);
        m_gate = gate[1];
    }
    ~WaitingProcess() { End(); }
    WaitingProcess(const WaitingProcess&) = delete;
    WaitingProcess& operator=(const WaitingProcess&) = delete;

    pid_t Number() const { return m_pid; }
    // Ends it and collects it: its number names no process here any more.
    void End() {
        if (m_gate >= 0) {
            ::close(m_gate);
            m_gate = -1;
        }
        if (m_pid > 0) {
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    int m_gate = -1;
};

// Which /proc the copy sees: one of its namespace's own, or this one's.
enum class ProcView { Own, Host };

class InOtherPidNamespace {
public:
    // What the copy said it holds, and under which number it runs.
    struct Held {
        pid_t number = -1;
        std::string what;
    };

    // Runs the test (its full name) of this program in the copy, with the
    // variable ("NAME=value") that tells it it is the copy, under the given
    // number (0: one no process has here).
    InOtherPidNamespace(const std::string& test, const std::string& variable,
                        ProcView proc = ProcView::Own, pid_t number = 0)
        : m_number(number > 0 ? number : UnusedProcessNumber()) {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0) {
            return;
        }
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::string filter = "--gtest_filter=" + test;
        const std::string previous = std::to_string(m_number - 1);
        // The leak checker finds the threads it stops under the process's
        // number in /proc, another process's in the host's: a copy that sees
        // the host's /proc goes without it.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        const std::string noLeakCheck =
            "ASAN_OPTIONS=" + std::string(sanitizer != nullptr ? sanitizer : "") +
            ":detect_leaks=0";
        std::vector<const char*> argv = {"env", variable.c_str()};
        if (proc == ProcView::Host) {
            argv.push_back(noLeakCheck.c_str());
        }
        for (const char* arg : {"unshare", "-Urpf"}) {
            argv.push_back(arg);
        }
        if (proc == ProcView::Own) {
            argv.push_back("--mount-proc");
        }
        // The namespace's first process sets the number its next child gets
        // (the setting is the writer's namespace's, whichever /proc it is in).
        for (const char* arg :
             {"sh", "-c", "echo \"$2\" >/proc/sys/kernel/ns_last_pid && \"$0\" \"$1\"; exit $?",
              self.c_str(), filter.c_str(), previous.c_str()}) {
            argv.push_back(arg);
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (::posix_spawnp(&m_pid, "env", &actions, nullptr, const_cast<char* const*>(argv.data()),
                           environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_input = in[1];
        m_said.reset(::fdopen(out[0], "r"));
    }
    ~InOtherPidNamespace() { End(); }
    InOtherPidNamespace(const InOtherPidNamespace&) = delete;
    InOtherPidNamespace& operator=(const InOtherPidNamespace&) = delete;

    // The number the copy was to run under.
    pid_t Number() const { return m_number; }

    // What the copy holds, once it says so; nothing when it ends first.
    std::optional<Held> WaitUntilHeld() {
        char line[4096];
        while (m_pid > 0 && m_said && std::fgets(line, sizeof line, m_said.get()) != nullptr) {
            const std::string said = line;
            if (said.rfind("held ", 0) != 0) {
                continue;
            }
            std::istringstream fields(said.substr(5));
            Held held;
            fields >> held.number >> std::ws;
            std::getline(fields, held.what);
            return held;
        }
        return std::nullopt;
    }

    // Tells the copy to go on and end, and waits for it; true when its test
    // passed.
    bool End() {
        if (m_input >= 0) {
            ::close(m_input);
            m_input = -1;
        }
        char line[4096];
        while (m_said && std::fgets(line, sizeof line, m_said.get()) != nullptr) {
        }
        m_said.reset();
        int status = 0;
        const bool ended = m_pid > 0 && ::waitpid(m_pid, &status, 0) == m_pid;
        m_pid = -1;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    struct CloseFile {
        void operator()(FILE* f) const { std::fclose(f); }
    };

    pid_t m_number;
    pid_t m_pid = -1;
    int m_input = -1;
    std::unique_ptr<FILE, CloseFile> m_said;
};

}  // namespace orv::test
