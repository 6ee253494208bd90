#include "platform/ProcessFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/CLocale.h"

namespace orv {

namespace {

std::string ReadSmallFile(const std::string& path, std::size_t limit = 4096) {
    std::ifstream in(path, std::ios::binary);
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// When the running process started, in clock ticks since the machine
// started: with the number it tells a process from a later one that got the
// same number. Nothing for a process that has ended, whether or not its
// parent has collected it yet.
std::optional<unsigned long long> ProcessStart(pid_t pid) {
    const std::string stat = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may hold blanks and parentheses of its own.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // The state is the third field and the start time the 22nd.
    for (int i = 3; i <= 22; ++i) {
        if (!(fields >> field)) {
            return std::nullopt;
        }
        if (i == 3 && (field == "Z" || field == "X")) {
            return std::nullopt;
        }
    }
    const unsigned long long start = std::strtoull(field.c_str(), nullptr, 10);
    return start != 0 ? std::optional(start) : std::nullopt;
}

// Whether /proc shows the process numbers as this process sees them. A pid
// namespace given the host's /proc (a container started without a /proc of
// its own) sees there the host's numbers: /proc/<n> is the host's process n,
// another than its own n, and no folder may be named or judged by it.
bool ProcShowsOwnNumbers() {
    const std::string self = std::to_string(::getpid());
    // "NSpid:" lists the process's number in /proc's view first and in its
    // own view last: one number, ours, when the two views are one. The
    // groups before it may be long.
    const std::string status = ReadSmallFile("/proc/self/status", 65536);
    const std::size_t at = status.find("\nNSpid:");
    if (at != std::string::npos) {
        const std::size_t end = status.find('\n', at + 1);
        std::istringstream numbers(status.substr(at + 7, end - at - 7));
        std::string first;
        std::string more;
        return numbers >> first && !(numbers >> more) && first == self;
    }
    // A system that does not list them: /proc/self is named by /proc's view.
    char link[32] = {};
    const ssize_t n = ::readlink("/proc/self", link, sizeof link - 1);
    return n > 0 && std::string(link, static_cast<std::size_t>(n)) == self;
}

// This start of the machine and this process's view of the process
// numbers: a number from another start, machine or container (sharing the
// folder) names another process than ours of that number. Empty when the
// system does not say, or when /proc does not show this view.
std::string ProcessPlace() {
    if (!ProcShowsOwnNumbers()) {
        return {};
    }
    std::string boot = ReadSmallFile("/proc/sys/kernel/random/boot_id");
    char ns[128] = {};
    const ssize_t n = ::readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
    while (!boot.empty() && (boot.back() == '\n' || boot.back() == '\r')) {
        boot.pop_back();
    }
    if (boot.empty() || n <= 0) {
        return {};
    }
    // Kept short for the folder's name: FNV-1a over both.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : boot + "/" + std::string(ns, static_cast<std::size_t>(n))) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    return FormatC("%016llx", static_cast<unsigned long long>(hash));
}

}  // namespace

std::string ProcessFolderOwner(pid_t pid) {
    const std::optional<unsigned long long> start = ProcessStart(pid);
    const std::string place = ProcessPlace();
    if (!start || place.empty()) {
        return {};
    }
    return std::to_string(pid) + "-" + std::to_string(*start) + "-" + place;
}

std::filesystem::path MakeProcessFolder(const std::filesystem::path& base, std::string_view prefix,
                                        std::error_code& error) {
    error.clear();
    const std::string owner = ProcessFolderOwner(::getpid());
    std::string pattern =
        (base / (std::string(prefix) + (owner.empty() ? "" : owner + "-") + "XXXXXX")).string();
    // mkdtemp makes the folder readable by its owner only (0700).
    if (::mkdtemp(pattern.data()) == nullptr) {
        error.assign(errno, std::generic_category());
        return {};
    }
    return pattern;
}

void RemoveFoldersOfEndedProcesses(const std::filesystem::path& base, std::string_view prefix) {
    const std::string place = ProcessPlace();
    if (place.empty()) {
        return;
    }
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(base, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0) {
            continue;
        }
        // "<pid>-<start>-<place>-XXXXXX"; a folder named otherwise is not
        // judged.
        std::istringstream owner(name.substr(prefix.size()));
        std::string pid;
        std::string start;
        std::string where;
        if (!std::getline(owner, pid, '-') || !std::getline(owner, start, '-') ||
            !std::getline(owner, where, '-') || where != place || pid.empty() ||
            pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9) {
            continue;
        }
        // Only a folder of this user's, never a link to one.
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid()) {
            continue;
        }
        const std::optional<unsigned long long> now = ProcessStart(std::stoi(pid));
        if (now && std::to_string(*now) == start) {
            continue;
        }
        std::error_code removeError;
        std::filesystem::remove_all(it->path(), removeError);
    }
}

}  // namespace orv
