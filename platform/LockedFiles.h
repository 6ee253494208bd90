#pragma once
// The files on which a library (SQLite) holds record locks for this process,
// and the one routine through which the program opens a file it was named.
// Those locks belong to the process, not to a descriptor: closing any
// descriptor the process opened on such a file, for whatever reason, drops
// every one of them while the library goes on as if it held them. So a file
// named from outside the program (the command line, another launch, a dialog,
// a typed name, a file that a job or group refers to) is judged by what it
// is, under whatever name it is reached, before anything opens it.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Errors.h"

namespace orv {

// Keeps the file, and its companions (its path with one of the suffixes
// added), registered for as long as it lives.
class LockedFileRegistration {
public:
    LockedFileRegistration(const std::filesystem::path& file,
                           std::vector<std::string> companionSuffixes);
    ~LockedFileRegistration();
    LockedFileRegistration(const LockedFileRegistration&) = delete;
    LockedFileRegistration& operator=(const LockedFileRegistration&) = delete;

private:
    std::uint64_t m_id;
};

// The registered file that the file with this status is, or whose companion
// it is; nothing for any other file.
std::optional<std::filesystem::path> RegisteredFileOf(const struct stat& file);

// Whether the path names a registered file or one of its companions,
// whatever name it is reached by (a link, another folder's name for it).
// Only looks: it opens nothing.
bool HoldsRecordLocks(const std::filesystem::path& path);

// Opens a file the program was named, with open(2)'s flags and mode, and
// returns the descriptor; -1 with the cause in *error when it does not open.
// The name is first opened as a path only (O_PATH), which takes no part in
// record locks, and the file it reaches is judged: a registered file or a
// companion is refused (CFileException::HeldByDatabase), and so, with
// regularOnly, is anything but a regular file (a pipe is never opened, so
// nothing waits on it). The file that was judged is then opened through that
// descriptor, so a name changed in between cannot bring another file in.
int OpenNamedFile(const std::filesystem::path& path, int flags, mode_t mode, CFileException* error,
                  bool regularOnly = false);

// Throws CFileException::HeldByDatabase when the path names a registered
// file or a companion: for a save that replaces the named file by renaming
// another over it, which opens nothing of it.
void RefuseHeldFile(const std::filesystem::path& path);

}  // namespace orv
