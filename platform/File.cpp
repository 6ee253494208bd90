/*
 * Opens files by name and reads, writes and seeks them through raw POSIX descriptors. CFile, the C
 * stream and the C++ input stream each get their descriptor from orv::OpenNamedFile, which refuses
 * a file registered as a database's and, for pure readers, anything but a regular file. Each
 * wrapper then owns that descriptor and closes it once. CFile reports failures as CFileException,
 * while the two streams hand the cause back through a pointer or Error().
 */
#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/LockedFiles.h"

CFile::CFile(const std::filesystem::path& path, unsigned flags) {
    CFileException error(CFileException::none, 0, path.string());
    if (!Open(path, flags, &error)) {
        throw error;
    }
}

// Runs on moved-from and never-opened objects too; their descriptor is -1, so Close does nothing.
CFile::~CFile() {
    Close();
}

// Leaving -1 in the source makes this object the only owner, so the descriptor is not closed
// twice.
CFile::CFile(CFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_name(std::move(other.m_name)) {}

CFile& CFile::operator=(CFile&& other) noexcept {
    // Without this test, moving an object onto itself would close its own file and lose it.
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_name = std::move(other.m_name);
    }
    return *this;
}

// From here on the returned object closes fd. The name serves error messages and GetFilePath; it
// is not used to open anything.
CFile CFile::Adopt(int fd, std::string name) {
    CFile f;
    f.m_fd = fd;
    f.m_name = std::move(name);
    return f;
}

// The previous file is closed first, so a failed Open leaves the object closed, still carrying the
// old name. modeReadWrite wins over modeWrite, and modeNoTruncate matters only beside modeCreate:
// modeWrite | modeCreate becomes O_WRONLY | O_CREAT | O_TRUNC.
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
    // Applies only to a file made by this call, and the process umask still takes bits away.
    const mode_t mode = (flags & modePrivate) ? 0600 : 0666;
    // A reader never waits on a pipe or device named in its place: it takes
    // only a regular file, judged before it is opened.
    const bool reading = (flags & (modeWrite | modeReadWrite | modeCreate)) == 0;
    // Opening a terminal must not make it the controlling terminal of the process.
    if (reading) {
        oflags |= O_NOCTTY;
    }
    const int fd = orv::OpenNamedFile(path, oflags, mode, error, reading);
    if (fd < 0) {
        return false;
    }
    m_fd = fd;
    m_name = path.string();
    return true;
}

// Resetting to -1 makes a second call harmless; the old number may by then belong to another file.
void CFile::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void CFile::ThrowErrno(int err) const {
    throw CFileException::FromErrno(err, m_name);
}

// One read may deliver less than asked, so the loop goes on until count bytes or the end of the
// file. A signal that interrupts before any data arrives (EINTR) just repeats the call.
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

// On a short file the bytes that were there are already in the buffer, and the position has moved
// past them, when the exception is thrown.
void CFile::ReadExact(void* buffer, std::size_t count) {
    if (Read(buffer, count) != count) {
        throw CFileException(CFileException::endOfFile, 0, m_name);
    }
}

// The system may accept only part of the data: if 4096 of 10000 bytes go through, the next turn
// writes the remaining 5904 from offset 4096. An error midway leaves the earlier part written.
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

// Each turn passes its own offset, position + done, so the shared file position is neither used
// nor changed.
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

// Returns the new position counted from the start of the file, whichever origin was used;
// SeekToEnd therefore also yields the length.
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

// Asks for the file's metadata instead of seeking to the end, so the position stays where it is.
std::uint64_t CFile::GetLength() const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        ThrowErrno(errno);
    }
    return static_cast<std::uint64_t>(st.st_size);
}

// Growing the file fills the new part with zero bytes; the file position does not move in either
// case.
void CFile::SetLength(std::uint64_t length) {
    if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0) {
        ThrowErrno(errno);
    }
}

void CFile::Flush() {
    // EINVAL and EROFS mean the descriptor is of a kind that cannot be synced, such as a pipe, so
    // they do not count as failures.
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS) {
        ThrowErrno(errno);
    }
}

namespace orv {

void CheckRegularFile(const std::filesystem::path& path) {
    // Judged by a path-only descriptor: nothing is opened, so nothing waits
    // and no lock of the process is dropped.
    const int probe = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (probe < 0) {
        return;
    }
    struct stat st {};
    const bool known = ::fstat(probe, &st) == 0;
    ::close(probe);
    if (!known) {
        return;
    }
    if (const std::optional<std::filesystem::path> database = RegisteredFileOf(st)) {
        throw CFileException::HeldByDatabase(path.string(), database->string());
    }
    if (!S_ISREG(st.st_mode)) {
        throw ErrorId(kErrNotRegularFile, {ErrorArg(path.string())});
    }
}

std::string ReadWholeFile(const std::filesystem::path& path) {
    // Comes before the open so that a folder or device gives the specific "not a regular file"
    // error.
    CheckRegularFile(path);
    CFile f(path, CFile::modeRead);
    const std::uint64_t len = f.GetLength();
    std::string data;
    data.resize(static_cast<std::size_t>(len));
    // Trims the string to what was really read: if the file shrank from 100 to 60 bytes after the
    // length was taken, 60 remain. Bytes appended since then are not read.
    data.resize(f.Read(data.data(), data.size()));
    return data;
}

NamedStream OpenNamedStream(const std::filesystem::path& path, const char* mode,
                            CFileException* error) {
    const std::string m = mode != nullptr ? mode : "";
    const bool plus = m.find('+') != std::string::npos;
    int flags = O_CLOEXEC;
    bool reading = false;
    switch (m.empty() ? '\0' : m.front()) {
        case 'r':
            flags |= plus ? O_RDWR : O_RDONLY;
            // "r+" may write, so it does not count as reading and is not limited to regular files.
            reading = !plus;
            break;
        case 'w':
            flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
            break;
        case 'a':
            flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
            break;
        default:
            if (error != nullptr) {
                *error = CFileException::FromErrno(EINVAL, path.string());
            }
            errno = EINVAL;
            return nullptr;
    }
    if (reading) {
        flags |= O_NOCTTY;
    }
    CFileException cause(CFileException::none, 0, path.string());
    const int fd = OpenNamedFile(path, flags, 0666, &cause, reading);
    if (fd < 0) {
        if (error != nullptr) {
            *error = cause;
        }
        // A refusal may carry no system error code; callers that look at errno then get EINVAL
        // rather than 0.
        errno = cause.m_lOsError != 0 ? static_cast<int>(cause.m_lOsError) : EINVAL;
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, mode);
    if (file == nullptr) {
        // A failed fdopen leaves the descriptor with us. Its errno is saved first because close
        // may overwrite it.
        const int err = errno;
        ::close(fd);
        if (error != nullptr) {
            *error = CFileException::FromErrno(err, path.string());
        }
        errno = err;
    }
    return NamedStream(file);
}

NamedFileStream::NamedFileStream(const std::filesystem::path& path)
    : std::istream(nullptr), m_error(CFileException::none, 0, path.string()) {
    const int fd = OpenNamedFile(path, O_RDONLY | O_NOCTTY | O_CLOEXEC, 0, &m_error, true);
    if (fd < 0) {
        setstate(std::ios::failbit);
        return;
    }
    m_buffer = std::make_unique<Buffer>(fd);
    // Attaching the buffer also clears the bad state the stream got from being constructed without
    // one.
    rdbuf(m_buffer.get());
}

NamedFileStream::~NamedFileStream() {
    // The stream lets go of the buffer before the member that owns it is destroyed.
    rdbuf(nullptr);
}

NamedFileStream::Buffer::~Buffer() {
    ::close(m_fd);
}

// Refills only once the buffer is used up, and returns the next byte without consuming it.
NamedFileStream::Buffer::int_type NamedFileStream::Buffer::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    ssize_t n;
    do {
        n = ::read(m_fd, m_data, sizeof m_data);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        setg(m_data, m_data, m_data);
        return traits_type::eof();
    }
    setg(m_data, m_data, m_data + n);
    return traits_type::to_int_type(*gptr());
}

NamedFileStream::Buffer::pos_type NamedFileStream::Buffer::seekoff(off_type offset,
                                                                   std::ios_base::seekdir dir,
                                                                   std::ios_base::openmode) {
    // The file's position is past what the buffer still holds.
    const off_type held = egptr() - gptr();
    int whence = SEEK_SET;
    if (dir == std::ios_base::cur) {
        whence = SEEK_CUR;
        // After a first fill of 65536 bytes with 10 consumed, held is 65526; a relative seek by 0
        // becomes -65526 and lands on 10, the reader's true position.
        offset -= held;
    } else if (dir == std::ios_base::end) {
        whence = SEEK_END;
    }
    const off_t at = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (at < 0) {
        return pos_type(off_type(-1));
    }
    // Drops the buffered bytes, which belong to the old position. A failed seek returns before
    // this and keeps them.
    setg(m_data, m_data, m_data);
    return pos_type(static_cast<off_type>(at));
}

NamedFileStream::Buffer::pos_type NamedFileStream::Buffer::seekpos(pos_type position,
                                                                   std::ios_base::openmode which) {
    return seekoff(off_type(position), std::ios_base::beg, which);
}

}  // namespace orv
