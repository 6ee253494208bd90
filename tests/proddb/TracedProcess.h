#pragma once
// Runs a piece of code in a process of its own and kills it with SIGKILL on
// entry to a chosen system call: the n-th it makes, or the first a predicate
// picks. Only the calls through which a process changes what it leaves
// behind (files, their names and contents, locks) or waits are counted: a
// kill anywhere between two of them leaves what a kill at the second one
// leaves. The kill lands at the same point of the program however loaded
// the machine is. Optionally the process runs as pid 1 of a pid namespace of
// its own, as every process of a container does.

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orv::test {

struct SyscallEntry {
    pid_t pid = 0;
    long nr = -1;
    std::uint64_t args[6] = {};
};

struct KillPoint {
    long nth = 0;  // 0: no call is picked by its number
    std::function<bool(const SyscallEntry&)> at;
};

struct TraceResult {
    bool started = false;  // the process could be traced at all
    bool killed = false;
    bool exitedWell = false;
    long calls = 0;  // counted calls entered from the start of the code on
};

// The text at an address of the traced process, up to its NUL or the limit.
inline std::string TracedString(pid_t pid, std::uint64_t address, std::size_t limit = 4096) {
    std::string text;
    while (text.size() < limit) {
        errno = 0;
        const long word = ::ptrace(PTRACE_PEEKDATA, pid, address + text.size(), nullptr);
        if (errno != 0) {
            break;
        }
        for (std::size_t i = 0; i < sizeof word; ++i) {
            const char c = static_cast<char>((static_cast<unsigned long>(word) >> (8 * i)) & 0xFF);
            if (c == '\0') {
                return text;
            }
            text += c;
        }
    }
    return text;
}

// The path a call that removes a file names, or "".
inline std::string RemovedPath(const SyscallEntry& call) {
    if (call.nr == SYS_unlink) {
        return TracedString(call.pid, call.args[0]);
    }
    if (call.nr == SYS_unlinkat) {
        return TracedString(call.pid, call.args[1]);
    }
    return {};
}

// The calls a traced process stops at.
inline const std::vector<long>& CountedCalls() {
    static const std::vector<long> calls = {
#ifdef SYS_open
        SYS_open,
#endif
#ifdef SYS_rename
        SYS_rename,
#endif
#ifdef SYS_unlink
        SYS_unlink,
#endif
        SYS_openat, SYS_renameat, SYS_renameat2, SYS_unlinkat,  SYS_write,     SYS_pwrite64,
        SYS_writev, SYS_pwritev,  SYS_fsync,     SYS_fdatasync, SYS_ftruncate, SYS_fallocate,
        SYS_fcntl,  SYS_flock,    SYS_close,     SYS_fchmod,    SYS_nanosleep, SYS_clock_nanosleep,
    };
    return calls;
}

// In the traced child: every counted call stops for the tracer.
inline bool StopAtCountedCalls() {
    const std::vector<long>& calls = CountedCalls();
    std::vector<sock_filter> program;
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(calls[i]),
                                   static_cast<std::uint8_t>(calls.size() - i), 0));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

// Runs the code in a child traced by this process; the child ends with
// _exit(0) when the code returns.
inline TraceResult RunTraced(const std::function<void()>& code, const KillPoint& kill) {
    TraceResult result;
    const pid_t child = ::fork();
    if (child < 0) {
        return result;
    }
    if (child == 0) {
        // Stopped here until the tracer is ready: even pid 1, which ignores
        // signals it has no handler for, stops for its tracer.
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            ::_exit(127);
        }
        ::raise(SIGSTOP);
        if (!StopAtCountedCalls()) {
            ::_exit(126);
        }
        code();
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status) ||
        ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESECCOMP | PTRACE_O_EXITKILL) !=
            0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return result;
    }
    result.started = true;
    int pass = 0;  // the signal handed on at the next resume
    for (;;) {
        if (::ptrace(PTRACE_CONT, child, nullptr, pass) != 0) {
            break;
        }
        pass = 0;
        if (::waitpid(child, &status, 0) != child) {
            break;
        }
        if (WIFEXITED(status)) {
            result.exitedWell = WEXITSTATUS(status) == 0;
            return result;
        }
        if (WIFSIGNALED(status)) {
            return result;
        }
        if (!WIFSTOPPED(status)) {
            continue;
        }
        if (status >> 8 != (SIGTRAP | (PTRACE_EVENT_SECCOMP << 8))) {
            pass = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0 ||
            info.op != PTRACE_SYSCALL_INFO_SECCOMP) {
            continue;
        }
        ++result.calls;
        SyscallEntry call;
        call.pid = child;
        call.nr = static_cast<long>(info.seccomp.nr);
        for (int i = 0; i < 6; ++i) {
            call.args[i] = info.seccomp.args[i];
        }
        if (result.calls == kill.nth || (kill.at && kill.at(call))) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            return result;
        }
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return result;
}

inline bool WriteProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    const bool written =
        fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) {
        ::close(fd);
    }
    return written;
}

// Moves this process into a new pid namespace (its next child is the
// namespace's pid 1): as root directly, else inside a user namespace of its
// own in which the user keeps its ids.
inline bool UnsharePids() {
    if (::geteuid() == 0) {
        return ::unshare(CLONE_NEWPID) == 0;
    }
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    return ::unshare(CLONE_NEWUSER | CLONE_NEWPID) == 0 &&
           WriteProcFile("/proc/self/setgroups", "deny") &&
           WriteProcFile("/proc/self/uid_map",
                         std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
           WriteProcFile("/proc/self/gid_map",
                         std::to_string(gid) + " " + std::to_string(gid) + " 1");
}

// As RunTraced, with the code as pid 1 of a new pid namespace. `started` is
// false when the machine allows no new pid namespace.
inline TraceResult RunTracedAsPid1(const std::function<void()>& code, const KillPoint& kill) {
    int report[2];
    if (::pipe(report) != 0) {
        return {};
    }
    const pid_t middle = ::fork();
    if (middle < 0) {
        return {};
    }
    if (middle == 0) {
        ::close(report[0]);
        TraceResult r;
        // The process that makes the namespace stays outside it; its next
        // child is the namespace's pid 1, traced from here.
        if (UnsharePids()) {
            r = RunTraced(code, kill);
        }
        const bool sent = ::write(report[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
        ::_exit(sent ? 0 : 1);
    }
    ::close(report[1]);
    TraceResult r;
    const bool got = ::read(report[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    ::close(report[0]);
    int status = 0;
    ::waitpid(middle, &status, 0);
    return got ? r : TraceResult{};
}

}  // namespace orv::test
