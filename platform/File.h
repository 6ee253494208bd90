#pragma once
// A file handle that owns its descriptor and reports failures as
// CFileException, in the manner of the framework file class it replaces.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>

#include "platform/Errors.h"

// The seek origins keep the names callers use; Qt declares global begin and
// end functions, which clang takes for names they shadow.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wshadow"
#endif
class CFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x1000,      // create, truncating an existing file
        modeNoTruncate = 0x2000,  // with modeCreate: keep an existing file's contents
        modePrivate = 0x4000,     // created with mode 0600
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile() = default;
    CFile(const std::filesystem::path& path, unsigned flags);  // throws CFileException
    ~CFile();
    CFile(CFile&& other) noexcept;
    CFile& operator=(CFile&& other) noexcept;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Takes ownership of an open descriptor.
    static CFile Adopt(int fd, std::string name);

    // False (with the cause in *error when given) instead of throwing.
    bool Open(const std::filesystem::path& path, unsigned flags, CFileException* error = nullptr);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    int GetHandle() const { return m_fd; }
    const std::string& GetFilePath() const { return m_name; }

    // Reads up to count bytes; fewer only at the end of the file.
    std::size_t Read(void* buffer, std::size_t count);
    // Reads exactly count bytes or throws endOfFile.
    void ReadExact(void* buffer, std::size_t count);
    void Write(const void* buffer, std::size_t count);

    // Positioned forms that leave the file position alone; safe from several threads.
    std::size_t ReadAt(void* buffer, std::size_t count, std::uint64_t position) const;
    void WriteAt(const void* buffer, std::size_t count, std::uint64_t position);

    std::uint64_t Seek(std::int64_t offset, SeekPosition from);
    std::uint64_t SeekToBegin() { return Seek(0, begin); }
    std::uint64_t SeekToEnd() { return Seek(0, end); }
    std::uint64_t GetPosition() const;
    std::uint64_t GetLength() const;
    void SetLength(std::uint64_t length);
    void Flush();  // fsync

    [[noreturn]] void ThrowErrno(int err) const;

private:
    int m_fd = -1;
    std::string m_name;
};
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

namespace orv {

// String-table id of "%s is not a regular file ...".
inline constexpr int kErrNotRegularFile = 62310;

// Throws ErrorId(kErrNotRegularFile) naming the path when it names a pipe, a
// device, a folder or anything else that is not a regular file, found out
// without blocking on it. A path that does not open is left to the reader,
// which reports it as before.
void CheckRegularFile(const std::filesystem::path& path);

// Reads a whole file; throws CFileException, or the error above.
std::string ReadWholeFile(const std::filesystem::path& path);

// The C library's stream on a file the program was named, opened through the
// one routine (platform/LockedFiles.h) in fopen's modes "r", "w" and "a"
// (with or without "b" and "+"). A reading stream takes only a regular file.
// Null when it does not open, with the cause in *error when given.
struct StreamCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};
using NamedStream = std::unique_ptr<std::FILE, StreamCloser>;
NamedStream OpenNamedStream(const std::filesystem::path& path, const char* mode,
                            CFileException* error = nullptr);

// A binary input stream on a regular file the program was named, opened
// through the one routine: what std::ifstream was for such a file. It reads
// as a failed stream when the file did not open; Error() says why.
class NamedFileStream : public std::istream {
public:
    explicit NamedFileStream(const std::filesystem::path& path);
    ~NamedFileStream() override;
    NamedFileStream(const NamedFileStream&) = delete;
    NamedFileStream& operator=(const NamedFileStream&) = delete;

    const CFileException& Error() const { return m_error; }

private:
    class Buffer : public std::streambuf {
    public:
        explicit Buffer(int fd) : m_fd(fd) {}
        ~Buffer() override;
        Buffer(const Buffer&) = delete;
        Buffer& operator=(const Buffer&) = delete;

    protected:
        int_type underflow() override;
        pos_type seekoff(off_type offset, std::ios_base::seekdir dir,
                         std::ios_base::openmode which) override;
        pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

    private:
        int m_fd;
        char m_data[64 * 1024];
    };

    CFileException m_error;
    std::unique_ptr<Buffer> m_buffer;
};

}  // namespace orv
