#include "platform/LockedFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/UniqueFd.h"

namespace orv {
namespace {

struct Registered {
    std::filesystem::path file;
    std::vector<std::string> companionSuffixes;
};

struct Registry {
    std::mutex mutex;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, Registered> files;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

bool SameFile(const struct stat& a, const std::filesystem::path& path) {
    struct stat b {};
    return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int OpenRetrying(const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void Fail(CFileException* error, CFileException cause) {
    if (error != nullptr) {
        *error = std::move(cause);
    }
}

// The judgement of a file reached by a path-only descriptor.
bool Refused(const struct stat& st, const std::filesystem::path& path, bool regularOnly,
             CFileException* error) {
    if (const std::optional<std::filesystem::path> database = RegisteredFileOf(st)) {
        Fail(error, CFileException::HeldByDatabase(path.string(), database->string()));
        return true;
    }
    if (regularOnly && !S_ISREG(st.st_mode)) {
        Fail(error, CFileException(CFileException::accessDenied, EINVAL, path.string()));
        return true;
    }
    return false;
}

// Opens the judged file itself through its path-only descriptor. Without
// /proc the name is opened again and must reach the same file; one that was
// swapped in for a registered file is kept open, never closed.
int OpenJudged(int probe, const struct stat& judged, const std::filesystem::path& path, int flags,
               mode_t mode, bool& swapped) {
    swapped = false;
    const int reopenFlags = flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW);
    const std::string self = "/proc/self/fd/" + std::to_string(probe);
    int fd = OpenRetrying(self.c_str(), reopenFlags, mode);
    if (fd >= 0 || errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) {
        return fd;
    }
    fd = OpenRetrying(path.c_str(), reopenFlags | (flags & O_NOFOLLOW), mode);
    struct stat st {};
    if (fd >= 0 &&
        (::fstat(fd, &st) != 0 || st.st_dev != judged.st_dev || st.st_ino != judged.st_ino)) {
        if (!RegisteredFileOf(st)) {
            ::close(fd);
        }
        swapped = true;
        return -1;
    }
    return fd;
}

}  // namespace

LockedFileRegistration::LockedFileRegistration(const std::filesystem::path& file,
                                               std::vector<std::string> companionSuffixes) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    m_id = r.nextId++;
    r.files[m_id] = {file, std::move(companionSuffixes)};
}

LockedFileRegistration::~LockedFileRegistration() {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.files.erase(m_id);
}

std::optional<std::filesystem::path> RegisteredFileOf(const struct stat& file) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    for (const auto& entry : r.files) {
        const Registered& registered = entry.second;
        // Companions come and go with the library's use of the file: each is
        // looked up as it is now.
        if (SameFile(file, registered.file)) {
            return registered.file;
        }
        for (const std::string& suffix : registered.companionSuffixes) {
            std::filesystem::path companion = registered.file;
            companion += suffix;
            if (SameFile(file, companion)) {
                return registered.file;
            }
        }
    }
    return std::nullopt;
}

bool HoldsRecordLocks(const std::filesystem::path& path) {
    struct stat named {};
    return ::stat(path.c_str(), &named) == 0 && RegisteredFileOf(named).has_value();
}

int OpenNamedFile(const std::filesystem::path& path, int flags, mode_t mode, CFileException* error,
                  bool regularOnly) {
    const int probeFlags = O_PATH | O_CLOEXEC | (flags & (O_NOFOLLOW | O_DIRECTORY));
    // A name that changes while it is judged is judged again; a few turns
    // are enough for anything but a name changed on purpose without end.
    for (int turn = 0; turn < 16; ++turn) {
        orv::UniqueFd probe(OpenRetrying(path.c_str(), probeFlags, 0));
        if (probe.get() < 0) {
            const int err = errno;
            if (err != ENOENT || !(flags & O_CREAT)) {
                Fail(error, CFileException::FromErrno(err, path.string()));
                return -1;
            }
            // Nothing there: a file made now is new, and no connection uses
            // it. A file made meanwhile by someone else is judged next turn.
            const int made = OpenRetrying(path.c_str(), flags | O_EXCL, mode);
            if (made >= 0) {
                return made;
            }
            if (errno == EEXIST && !(flags & O_EXCL)) {
                struct stat link {};
                if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
                    !(flags & O_NOFOLLOW)) {
                    // A link to nothing yet: what it makes is a new file too.
                    const int fd = OpenRetrying(path.c_str(), flags, mode);
                    if (fd < 0) {
                        Fail(error, CFileException::FromErrno(errno, path.string()));
                    }
                    return fd;
                }
                continue;
            }
            Fail(error, CFileException::FromErrno(errno, path.string()));
            return -1;
        }
        struct stat st {};
        if (::fstat(probe.get(), &st) != 0) {
            Fail(error, CFileException::FromErrno(errno, path.string()));
            return -1;
        }
        if (S_ISLNK(st.st_mode)) {
            // O_NOFOLLOW reached the link itself, which open(2) refuses.
            Fail(error, CFileException::FromErrno(ELOOP, path.string()));
            return -1;
        }
        if (Refused(st, path, regularOnly, error)) {
            return -1;
        }
        if ((flags & O_CREAT) && (flags & O_EXCL)) {
            Fail(error, CFileException::FromErrno(EEXIST, path.string()));
            return -1;
        }
        bool swapped = false;
        const int fd = OpenJudged(probe.get(), st, path, flags, mode, swapped);
        if (swapped) {
            continue;
        }
        if (fd < 0) {
            Fail(error, CFileException::FromErrno(errno, path.string()));
        }
        return fd;
    }
    Fail(error, CFileException::FromErrno(EAGAIN, path.string()));
    return -1;
}

void RefuseHeldFile(const std::filesystem::path& path) {
    orv::UniqueFd probe(OpenRetrying(path.c_str(), O_PATH | O_CLOEXEC, 0));
    struct stat st {};
    if (probe.get() >= 0 && ::fstat(probe.get(), &st) == 0) {
        if (const std::optional<std::filesystem::path> database = RegisteredFileOf(st)) {
            throw CFileException::HeldByDatabase(path.string(), database->string());
        }
    }
}

}  // namespace orv
