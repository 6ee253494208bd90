#include "platform/SafeWrite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/LockedFiles.h"

namespace orv {

namespace {

// Every temporary file of a save starts with this name, so a save can tell
// the ones a killed writer left behind from the user's own files.
constexpr std::string_view kTempPrefix = ".orvtmp.";
constexpr auto kStaleAge = std::chrono::hours(1);

mode_t CurrentUmask() {
    // umask() reads the mask only by replacing it, which other threads creating
    // files at that moment would see; the kernel also reports it here.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
        }
    }
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
}

// A writer holds an exclusive lock on its temporary file until it has been
// renamed or removed; the lock goes with the process, so a file nobody can
// lock any more belongs to a live save.
void RemoveStaleTemporaries(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) {
        return;
    }
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kTempPrefix, 0) != 0) {
            continue;
        }
        std::error_code e;
        if (!entry.is_regular_file(e) || e || now - entry.last_write_time(e) < kStaleAge || e) {
            continue;
        }
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(entry.path().c_str());
        }
        ::close(fd);
    }
}

}  // namespace

std::string_view SafeWriteTempPrefix() {
    return kTempPrefix;
}

SafeFileWriter::SafeFileWriter(std::filesystem::path target)
    : SafeFileWriter(std::move(target), std::nullopt) {}

SafeFileWriter::SafeFileWriter(std::filesystem::path target, mode_t mode)
    : SafeFileWriter(std::move(target), std::optional<mode_t>(mode)) {}

SafeFileWriter::SafeFileWriter(std::filesystem::path target, std::optional<mode_t> mode)
    : m_target(std::move(target)) {
    // The rename would put the database's own file out of its folder while
    // its connections go on writing to it.
    RefuseHeldFile(m_target);
    std::filesystem::path folder = m_target.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    // A read-only file is not replaced, as the system's own file functions
    // refuse to open it for writing (also for a user whom the mode does not
    // stop, such as root).
    struct stat st {};
    const bool exists = ::stat(m_target.c_str(), &st) == 0;
    if (exists && S_ISREG(st.st_mode) &&
        ((st.st_mode & 0222) == 0 || ::access(m_target.c_str(), W_OK) != 0)) {
        throw CFileException::FromErrno(EACCES, m_target.string());
    }
    RemoveStaleTemporaries(folder);
    std::string pattern =
        (folder / (std::string(kTempPrefix) + m_target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // Nothing is looked up by name here: a missing entry is the folder.
        if (err == ENOENT) {
            throw CFileException(CFileException::badPath, err, m_target.string());
        }
        throw CFileException::FromErrno(err, m_target.string());
    }
    ::flock(fd, LOCK_EX | LOCK_NB);
    m_temp = pattern;
    // Keep the permissions of the file being replaced, else the usual ones.
    ::fchmod(fd, mode ? *mode : exists ? (st.st_mode & 07777) : (0666 & ~CurrentUmask()));
    // A failed write names the file the user chose: the temporary one is
    // hidden and already gone by the time the error is shown.
    m_file = CFile::Adopt(fd, m_target.string());
}

SafeFileWriter::~SafeFileWriter() {
    Abandon();
}

void SafeFileWriter::Commit() {
    if (m_done) {
        return;
    }
    m_file.Flush();
    // Renamed while still open and locked, so no other save takes it for a
    // leftover in between.
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        const int err = errno;
        Abandon();
        throw CFileException::FromErrno(err, m_target.string());
    }
    m_file.Close();
    m_done = true;
}

void SafeFileWriter::Abandon() {
    if (m_done) {
        return;
    }
    ::unlink(m_temp.c_str());
    m_file.Close();
    m_done = true;
}

void WriteFileAtomic(const std::filesystem::path& target, std::string_view data) {
    SafeFileWriter w(target);
    w.Write(data.data(), data.size());
    w.Commit();
}

void WriteFileAtomic(const std::filesystem::path& target, std::string_view data, mode_t mode) {
    SafeFileWriter w(target, mode);
    w.Write(data.data(), data.size());
    w.Commit();
}

}  // namespace orv
