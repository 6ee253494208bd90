#include "layout/TempBlockFiles.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/Paths.h"
#include "platform/ProcessFolders.h"

namespace fs = std::filesystem;

namespace {

fs::path TempRoot() {
    return orv::ProgramFolder() / "tmp";
}

// The folders this process made, each with the "tmp" folder it lies in: a
// program folder set anew (as tests do) gets a folder of its own.
struct OwnFolders {
    std::mutex mutex;
    std::vector<std::pair<fs::path, fs::path>> made;
};

OwnFolders& Own() {
    static OwnFolders own;
    return own;
}

}  // namespace

std::optional<fs::path> TempBlockFolder() {
    const fs::path root = TempRoot();
    OwnFolders& own = Own();
    std::lock_guard lock(own.mutex);
    for (const auto& [base, folder] : own.made) {
        // One that someone took away is made anew.
        if (base == root && orv::IsOwnPrivateFolder(folder)) {
            return folder;
        }
    }
    std::error_code ec;
    fs::create_directories(root, ec);
    const fs::path folder = orv::MakeProcessFolder(root, kTempBlockFolderPrefix, ec);
    if (folder.empty()) {
        return std::nullopt;
    }
    own.made.emplace_back(root, folder);
    return folder;
}

std::optional<fs::path> CreateTempBlockFile(bool colorCard) {
    const auto folder = TempBlockFolder();
    if (!folder) {
        return std::nullopt;
    }
    std::string name = (*folder / (colorCard ? "vudXXXXXX.xjs" : "vudXXXXXX.pcx")).string();
    const int fd = ::mkstemps(name.data(), 4);  // O_CREAT | O_EXCL, mode 0600
    if (fd < 0) {
        return std::nullopt;
    }
    ::close(fd);
    return fs::path(name);
}

void DeleteTempFiles() {
    orv::RemoveFoldersOfEndedProcesses(TempRoot(), kTempBlockFolderPrefix);
}

void RemoveTempBlockFolder() {
    OwnFolders& own = Own();
    std::lock_guard lock(own.mutex);
    for (const auto& [base, folder] : own.made) {
        struct stat st {};
        // Only a folder this process made: a link put in its place stays.
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
            continue;
        }
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    own.made.clear();
}
