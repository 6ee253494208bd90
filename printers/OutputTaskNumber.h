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
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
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

// The highest number a task may take. A folder whose tasks have reached it
// takes no more: numbering on would wrap into negative names.
inline constexpr int kLastTaskNumber = std::numeric_limits<int>::max();

// Claims the next task number of the folder by creating its channel-0 file
// (empty, for the caller to write); 0 when the folder cannot take it, with
// *usedUp set when that is because its numbers are used up.
inline int ClaimTaskNumber(const std::filesystem::path& folder, bool* usedUp = nullptr) {
    if (usedUp != nullptr) {
        *usedUp = false;
    }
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
    const std::int64_t first = std::int64_t{highest} + 1;
    for (std::int64_t task = first; task < first + 1000; ++task) {
        if (task > kLastTaskNumber) {
            if (usedUp != nullptr) {
                *usedUp = true;
            }
            return 0;
        }
        const int number = static_cast<int>(task);
        const int fd = ::open(TaskChannelFile(folder, number, 0).c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return number;
        }
        if (errno != EEXIST) {
            return 0;
        }
    }
    return 0;
}

}  // namespace orv
