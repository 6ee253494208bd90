#pragma once
// The number of a task's files in a reference printer's output folder
// ("task<NNN>-ch<c>.tif"). Every program that prints (the window, the shell's
// print, orvane-print, a RIP-file reprint) loads its own copy of the printer,
// so the number comes from the folder, never from a counter of the process:
// a new task numbers on from the highest task the folder holds, whole or
// still being written, and claims its number by creating a hidden claim
// file, so two printers starting at once never share one. A task's files
// are written under hidden temporary names and take their own names only
// when the task is whole, so a killed print leaves nothing under them.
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

#include "platform/SafeWrite.h"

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

// The task number a file of the folder holds back: a task's channel file, or
// a file of a task still being written (its claim or a channel image under
// its temporary name); 0 for any other name.
inline int TaskNumberHeldBy(std::string_view name) {
    if (name.starts_with(SafeWriteTempPrefix())) {
        name.remove_prefix(SafeWriteTempPrefix().size());
    }
    return TaskNumberOf(name);
}

// The hidden file that claims a task's number while the task is written:
// channel 0's name under the temporary-file prefix, so a claim a killed
// print left behind goes with the other temporary files there.
inline std::filesystem::path TaskClaimFile(const std::filesystem::path& folder, int task) {
    return folder / (std::string(SafeWriteTempPrefix()) +
                     TaskChannelFile(folder, task, 0).filename().string() + ".claim");
}

// The highest number a task may take. A folder whose tasks have reached it
// takes no more: numbering on would wrap into negative names.
inline constexpr int kLastTaskNumber = std::numeric_limits<int>::max();

// Claims the next task number of the folder by creating its claim file,
// which the caller removes when the task's files have their names; 0 when
// the folder cannot take it, with *usedUp set when that is because its
// numbers are used up, and *osError the system's reason otherwise.
inline int ClaimTaskNumber(const std::filesystem::path& folder, bool* usedUp = nullptr,
                           int* osError = nullptr) {
    if (usedUp != nullptr) {
        *usedUp = false;
    }
    const auto fail = [osError](int error) {
        if (osError != nullptr) {
            *osError = error;
        }
        return 0;
    };
    std::error_code ec;
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const int n = TaskNumberHeldBy(entry.path().filename().string());
        highest = n > highest ? n : highest;
    }
    if (ec) {
        return fail(ec.value());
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
        const int fd = ::open(TaskClaimFile(folder, number).c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return number;
        }
        if (errno != EEXIST) {
            return fail(errno);
        }
    }
    return fail(EEXIST);
}

}  // namespace orv
