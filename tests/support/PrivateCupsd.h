#pragma once
// A CUPS scheduler of the test's own: configuration, spool and logs in a
// temporary folder, reached only through a local socket there, with two
// queues that accept jobs and never print them (stopped, output /dev/null),
// so the jobs stay queued until someone cancels them. The scheduler must run
// as root (it changes to the "lp" user for its helpers).

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/TempDir.h"

namespace orv::test {

class PrivateCupsd {
public:
    static constexpr const char* kQueues[] = {"orvq", "orvq2"};

    PrivateCupsd() {
        const std::filesystem::path root = m_dir.path();
        // Other users' clients reach the socket through this folder.
        ::chmod(root.c_str(), 0755);
        for (const char* sub : {"spool", "cache", "state", "log"}) {
            std::filesystem::create_directories(root / sub);
        }
        Write(root / "cupsd.conf", "Listen " + Socket() +
                                       "\nLogLevel info\nBrowsing No\nWebInterface No\n"
                                       "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                                       "<Policy default>\n<Limit All>\nOrder deny,allow\n"
                                       "</Limit>\n</Policy>\n");
        const std::string r = root.string();
        Write(root / "cups-files.conf",
              "ServerRoot " + r + "\nRequestRoot " + r + "/spool\nCacheDir " + r +
                  "/cache\nStateDir " + r + "/state\nTempDir " + r + "/spool\nErrorLog " + r +
                  "/log/error_log\nAccessLog " + r + "/log/access_log\nPageLog " + r +
                  "/log/page_log\nPrintcap " + r +
                  "/printcap\nFileDevice Yes\nUser lp\n"
                  "Group lp\n");
        std::string printers;
        for (const char* q : kQueues) {
            printers += std::string("<Printer ") + q +
                        ">\nDeviceURI file:/dev/null\nState Stopped\nAccepting Yes\n"
                        "Shared No\n</Printer>\n";
        }
        Write(root / "printers.conf", printers);

        const std::string conf = (root / "cupsd.conf").string();
        const std::string files = (root / "cups-files.conf").string();
        const char* argv[] = {"cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
        // The log's folder is watched before the scheduler starts, so its
        // "listening" line cannot pass unseen.
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ::inotify_add_watch(watch, (root / "log").c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE);
        if (::posix_spawn(&m_pid, "/usr/sbin/cupsd", nullptr, nullptr,
                          const_cast<char* const*>(argv), environ) != 0) {
            m_pid = -1;
        }
        m_ready = m_pid > 0 && AwaitListening(watch);
        ::close(watch);
    }
    ~PrivateCupsd() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    bool Ready() const { return m_ready; }
    std::string Socket() const { return (m_dir.path() / "cups.sock").string(); }
    std::string Log() const { return ReadText(m_dir.path() / "log" / "error_log"); }

    // A CUPS client command line run against this scheduler; its output.
    std::string Client(const std::string& command) const {
        const std::string line = "CUPS_SERVER='" + Socket() + "' " + command + " 2>&1";
        std::string out;
        if (FILE* pipe = ::popen(line.c_str(), "r")) {
            std::array<char, 4096> buffer{};
            std::size_t n = 0;
            while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
                out.append(buffer.data(), n);
            }
            ::pclose(pipe);
        }
        return out;
    }

private:
    static void Write(const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }
    static std::string ReadText(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Waits for the log line written once the socket listens; false when the
    // scheduler ends first. The kernel reports both, so nothing waits for a time.
    bool AwaitListening(int watch) const {
        const int ended = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
        if (watch < 0 || ended < 0) {
            return false;
        }
        bool found = false;
        while (!(found = Log().find("Listening to ") != std::string::npos)) {
            pollfd fds[2] = {{watch, POLLIN, 0}, {ended, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) {
                found = false;
                break;
            }
            char events[4096];
            [[maybe_unused]] const ssize_t n = ::read(watch, events, sizeof events);
        }
        ::close(ended);
        return found;
    }

    TempDir m_dir{TempFolderOthersCanReach()};
    pid_t m_pid = -1;
    bool m_ready = false;
};

}  // namespace orv::test
