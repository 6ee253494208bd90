#include "layout/TempBlockFiles.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>

#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace {

fs::path TempRoot() {
    return orv::ProgramFolder() / "tmp";
}

bool ProcessRuns(long pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

std::optional<fs::path> TempBlockFolder() {
    const fs::path root = TempRoot();
    std::error_code ec;
    fs::create_directories(root, ec);
    const fs::path own = root / std::to_string(::getpid());
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::nullopt;
    }
    struct stat st {};
    // Only a folder of this user that no one else can enter will do.
    if (::lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0) {
        return std::nullopt;
    }
    return own;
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

int DeleteTempFiles() {
    std::error_code ec;
    int removed = 0;
    for (fs::directory_iterator it(TempRoot(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        long pid = 0;
        const auto [rest, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (err != std::errc{} || rest != name.data() + name.size() || pid <= 0 ||
            pid == ::getpid() || ProcessRuns(pid) || !it->is_directory(ec)) {
            continue;
        }
        std::error_code gone;
        if (fs::remove_all(it->path(), gone) > 0 && !gone) {
            ++removed;
        }
    }
    return removed;
}

void RemoveTempBlockFolder() {
    const fs::path own = TempRoot() / std::to_string(::getpid());
    struct stat st {};
    // Only the folder this process made: a link or another user's folder
    // of the same name stays.
    if (::lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        return;
    }
    std::error_code ec;
    fs::remove_all(own, ec);
}
