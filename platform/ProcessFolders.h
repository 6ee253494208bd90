#pragma once
// Private folders that a process makes in a folder it may share with other
// processes (the scratch folder, the system's temporary folder) carry their
// owner's name, so that a later start removes the folders that programs
// killed or crashed left behind and never a running program's, whatever
// machine start, container or view of the process numbers it runs in.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace orv {

// The name of a running process as folder names carry it: its number, start
// time and place ("<pid>-<start>-<place>"); empty when the system does not
// say, and when /proc shows other numbers than this process's own (a pid
// namespace given the host's /proc), where a number would name another
// process.
std::string ProcessFolderOwner(pid_t pid);

// Makes "<prefix><owner>-XXXXXX" (mode 0700) in base, named after this
// process; "<prefix>XXXXXX" when the system does not say who it is, which no
// sweep judges. On failure: an empty path and the cause in error.
std::filesystem::path MakeProcessFolder(const std::filesystem::path& base, std::string_view prefix,
                                        std::error_code& error);

// Removes the folders "<prefix><owner>-..." in base that belong to this user
// and to a process of this machine's start and view that has ended. A folder
// whose owner cannot be judged (another machine, container or user, a name
// made otherwise) stays, and so does a link; where /proc shows other numbers
// than this process's own, nothing is judged.
void RemoveFoldersOfEndedProcesses(const std::filesystem::path& base, std::string_view prefix);

}  // namespace orv
