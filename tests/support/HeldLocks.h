#pragma once
// The record locks a process (this one unless named) holds on a file, as the
// kernel lists them in /proc/locks ("1: POSIX  ADVISORY  READ 1234 fe:00:5678
// 100 200" is "READ 100 200").

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace orv::test {

inline std::set<std::string> LocksHeldOn(const std::filesystem::path& file,
                                         pid_t owner = ::getpid()) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        return {};
    }
    std::ostringstream id;
    id << std::hex;
    id.width(2);
    id.fill('0');
    id << major(st.st_dev) << ':';
    id.width(2);
    id << minor(st.st_dev) << ':' << std::dec << st.st_ino;
    std::set<std::string> held;
    std::ifstream in("/proc/locks");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, pid, place, start, end;
        fields >> number >> kind;
        if (kind == "->") {
            continue;  // a lock waited for, not held
        }
        fields >> advisory >> mode >> pid >> place >> start >> end;
        if (pid == std::to_string(owner) && place == id.str()) {
            held.insert(mode + " " + start + " " + end);
        }
    }
    return held;
}

}  // namespace orv::test
