#pragma once
// A file handle that owns its descriptor and reports failures as
// CFileException, in the manner of the framework file class it replaces.

#include <cstddef>
#include <cstdint>
#include <filesystem>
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

}  // namespace orv
