#pragma once
// An X display of the scenario's own (Xvfb, on a number it picks itself) on
// which our window shows real windows and boxes, and xdotool, which finds
// them and presses keys in them as the operator does.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "system/ScenarioSupport.h"

extern char** environ;

namespace orv::test::system {

class VirtualDisplay {
public:
    VirtualDisplay() {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            return;
        }
        // Xvfb writes its number to the descriptor once it takes clients.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args{"Xvfb",         "-displayfd", "3",   "-screen", "0",
                                      "1280x1024x24", "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        std::string number;
        char c = 0;
        while (m_pid > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n') {
            number.push_back(c);
        }
        ::close(ready[0]);
        if (!number.empty()) {
            m_name = ":" + number;
        }
    }
    ~VirtualDisplay() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Empty when Xvfb did not start.
    const std::string& Name() const { return m_name; }

    // Runs xdotool on this display with the arguments.
    RunResult Xdotool(const std::string& arguments) const {
        return RunCommand("DISPLAY=" + m_name + " xdotool " + arguments);
    }

    // The first visible window of the program whose title is the pattern
    // (a regular expression), once it shows; empty when the program ends
    // first. xdotool itself waits for the window; the bound of the timeout
    // only keeps a window that never shows from hanging the scenario.
    std::string WaitForWindow(pid_t program, const std::string& title) const {
        const RunResult r = RunCommand(
            "DISPLAY=" + m_name + " timeout 300 xdotool search --sync --all --onlyvisible --pid " +
            std::to_string(program) + " --name " + Quote(title));
        if (r.exitCode != 0 || ::kill(program, 0) != 0) {
            return {};
        }
        return r.output.substr(0, r.output.find('\n'));
    }

    // Whether the window has gone, asked again until it has; false when the
    // program ends first or, as a safety net only, after two minutes.
    bool WaitUntilGone(pid_t program, const std::string& window) const {
        return AskUntil(program, [&] {
            return Xdotool("search --all --onlyvisible --pid " + std::to_string(program) +
                           " --name .")
                       .output.find(window + "\n") == std::string::npos;
        });
    }

    // The visible windows titled "Orvane RIP": the main window and its boxes.
    std::set<std::string> TitledWindows() const {
        const RunResult r = Xdotool("search --onlyvisible --name '^Orvane RIP$'");
        std::set<std::string> ids;
        std::istringstream lines(r.output);
        for (std::string id; std::getline(lines, id);) {
            if (!id.empty()) {
                ids.insert(id);
            }
        }
        return ids;
    }

    // Blocks until the windows titled "Orvane RIP" are count, asking the
    // display again each time; false when the program ends first or, as a
    // safety net only, after two minutes.
    bool WaitForTitledWindows(std::size_t count, pid_t program) const {
        return AskUntil(program, [&] { return TitledWindows().size() == count; });
    }

    // The operator brings the window to the front and presses the keys
    // ("ctrl+o", "Escape") in it.
    bool PressKeys(const std::string& window, const std::string& keys) const {
        return Xdotool("windowfocus --sync " + window + " key " + keys).exitCode == 0;
    }

    // The operator presses Enter on the box: its OK. (The box is gone by
    // the time the key is released, which xdotool reports as a failure.)
    void PressOk(const std::string& window) const { Xdotool("key --window " + window + " Return"); }

private:
    // Asks the display again until the condition holds; false when the
    // program ends first or, as a safety net only, after two minutes.
    static bool AskUntil(pid_t program, const std::function<bool()>& holds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!holds()) {
            if (::kill(program, 0) != 0 || std::chrono::steady_clock::now() > until) {
                return false;
            }
        }
        return true;
    }

    pid_t m_pid = -1;
    std::string m_name;
};

}  // namespace orv::test::system
