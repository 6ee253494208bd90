#pragma once
// The number of a task's files in a reference printer's output folder
// ("task<NNN>-ch<c>.tif"). Every program that prints (the window, the shell's
// print, orvane-print, a RIP-file reprint) loads its own copy of the printer,
// so the number comes from the folder, never from a counter of the process:
// a new task numbers on from the highest task the folder holds, and claims
// its number by creating its first file, so two printers starting at once
// never share one.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace orv {

// "task<NNN>-ch<c>.tif" in the folder.
inline std::filesystem::path TaskChannelFile(const std::filesystem::path& folder, int task,
                                             int channel) {
    char name[64];
    std::snprintf(name, sizeof name, "task%03d-ch%d.tif", task, channel);
    return folder / name;
}

// The task number a file name of the folder carries; 0 for any other name.
inline int TaskNumberOf(std::string_view name) {
    constexpr std::string_view kPrefix = "task";
    if (!name.starts_with(kPrefix)) {
        return 0;
    }
    name.remove_prefix(kPrefix.size());
    int number = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (ec != std::errc() || end == name.data() || number < 1 ||
        !std::string_view(end, name.data() + name.size() - end).starts_with("-ch")) {
        return 0;
    }
    return number;
}

// Claims the next task number of the folder by creating its channel-0 file
// (empty, for the caller to write); 0 when the folder cannot take it.
inline int ClaimTaskNumber(const std::filesystem::path& folder) {
    std::error_code ec;
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const int n = TaskNumberOf(entry.path().filename().string());
        highest = n > highest ? n : highest;
    }
    if (ec) {
        return 0;
    }
    // A number another program claimed meanwhile is passed over.
    for (int task = highest + 1; task > 0 && task < highest + 1000; ++task) {
        const int fd = ::open(TaskChannelFile(folder, task, 0).c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return task;
        }
        if (errno != EEXIST) {
            return 0;
        }
    }
    return 0;
}

}  // namespace orv
