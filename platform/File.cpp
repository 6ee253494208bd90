#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

CFile::CFile(const std::filesystem::path& path, unsigned flags) {
    CFileException error(CFileException::none, 0, path.string());
    if (!Open(path, flags, &error)) {
        throw error;
    }
}

CFile::~CFile() {
    Close();
}

CFile::CFile(CFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_name(std::move(other.m_name)) {}

CFile& CFile::operator=(CFile&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_name = std::move(other.m_name);
    }
    return *this;
}

CFile CFile::Adopt(int fd, std::string name) {
    CFile f;
    f.m_fd = fd;
    f.m_name = std::move(name);
    return f;
}

bool CFile::Open(const std::filesystem::path& path, unsigned flags, CFileException* error) {
    Close();
    int oflags = O_CLOEXEC;
    if (flags & modeReadWrite) {
        oflags |= O_RDWR;
    } else if (flags & modeWrite) {
        oflags |= O_WRONLY;
    } else {
        oflags |= O_RDONLY;
    }
    if (flags & modeCreate) {
        oflags |= O_CREAT;
        if (!(flags & modeNoTruncate)) {
            oflags |= O_TRUNC;
        }
    }
    const mode_t mode = (flags & modePrivate) ? 0600 : 0666;
    // A reader never waits on a pipe or device named in its place: it opens
    // without blocking and takes only a regular file.
    const bool reading = (flags & (modeWrite | modeReadWrite | modeCreate)) == 0;
    if (reading) {
        oflags |= O_NONBLOCK | O_NOCTTY;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), oflags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (error) {
            *error = CFileException::FromErrno(errno, path.string());
        }
        return false;
    }
    if (reading) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            if (error) {
                *error = CFileException(CFileException::accessDenied, EINVAL, path.string());
            }
            return false;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    m_fd = fd;
    m_name = path.string();
    return true;
}

void CFile::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void CFile::ThrowErrno(int err) const {
    throw CFileException::FromErrno(err, m_name);
}

std::size_t CFile::Read(void* buffer, std::size_t count) {
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(m_fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno(errno);
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void CFile::ReadExact(void* buffer, std::size_t count) {
    if (Read(buffer, count) != count) {
        throw CFileException(CFileException::endOfFile, 0, m_name);
    }
}

void CFile::Write(const void* buffer, std::size_t count) {
    const auto* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno(errno);
        }
        done += static_cast<std::size_t>(n);
    }
}

std::size_t CFile::ReadAt(void* buffer, std::size_t count, std::uint64_t position) const {
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::pread(m_fd, p + done, count - done, static_cast<off_t>(position + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno(errno);
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void CFile::WriteAt(const void* buffer, std::size_t count, std::uint64_t position) {
    const auto* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::pwrite(m_fd, p + done, count - done, static_cast<off_t>(position + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno(errno);
        }
        done += static_cast<std::size_t>(n);
    }
}

std::uint64_t CFile::Seek(std::int64_t offset, SeekPosition from) {
    const int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
    const off_t r = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (r < 0) {
        throw CFileException(CFileException::badSeek, errno, m_name);
    }
    return static_cast<std::uint64_t>(r);
}

std::uint64_t CFile::GetPosition() const {
    const off_t r = ::lseek(m_fd, 0, SEEK_CUR);
    if (r < 0) {
        throw CFileException(CFileException::badSeek, errno, m_name);
    }
    return static_cast<std::uint64_t>(r);
}

std::uint64_t CFile::GetLength() const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        ThrowErrno(errno);
    }
    return static_cast<std::uint64_t>(st.st_size);
}

void CFile::SetLength(std::uint64_t length) {
    if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0) {
        ThrowErrno(errno);
    }
}

void CFile::Flush() {
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS) {
        ThrowErrno(errno);
    }
}

namespace orv {

void CheckRegularFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) {
        throw ErrorId(kErrNotRegularFile, {ErrorArg(path.string())});
    }
}

std::string ReadWholeFile(const std::filesystem::path& path) {
    CheckRegularFile(path);
    CFile f(path, CFile::modeRead);
    const std::uint64_t len = f.GetLength();
    std::string data;
    data.resize(static_cast<std::size_t>(len));
    data.resize(f.Read(data.data(), data.size()));
    return data;
}

}  // namespace orv
