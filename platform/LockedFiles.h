#pragma once
// The files on which a library (SQLite) holds record locks for this process.
// Those locks belong to the process, not to a descriptor: closing any
// descriptor the process opened on such a file, for whatever reason, drops
// every one of them while the library goes on as if it held them. Code that
// reads a file it was handed (a preview, a thumbnail) asks here first.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

// Whether the path names a registered file or one of its companions,
// whatever name it is reached by (a link, another folder's name for it).
// Only looks: it opens nothing.
bool HoldsRecordLocks(const std::filesystem::path& path);

}  // namespace orv
