#pragma once
// The system's failure values: integer codes that are string-table ids, and
// the file exception with its cause, OS error and file name.

#include <exception>
#include <string>

// Codes thrown by file and image operations; each is a string-table id.
constexpr int kErrSystemError = 57347;
constexpr int kErrFileType = 57349;            // "FILE TYPE ERROR"
constexpr int kErrOutOfMemory = 57350;         // "OUT OF MEMORY"
constexpr int kErrNotSupportFormat = 57367;    // "NOT  SUPPORT SUCH FORMAT"
constexpr int kErrFileBadData = 57368;         // "FILE  BAD DATA"
constexpr int kErrNotSupportCompress = 57369;  // "NOT  SUPPORT  SUCH   COMPRESSION"
constexpr int kErrUserBreak = 57370;           // "User Break"

// A thrown string-table id.
class ErrorId : public std::exception {
public:
    explicit ErrorId(int id) noexcept : m_id(id) {}
    int id() const noexcept { return m_id; }
    const char* what() const noexcept override;

private:
    int m_id;
};

// File failure with the framework's cause numbering (0 to 14).
class CFileException : public std::exception {
public:
    enum Cause {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    CFileException(int cause, long osError, std::string fileName);

    // Maps an errno value to the nearest cause.
    static CFileException FromErrno(int err, std::string fileName);

    // String-table id of the message for this cause (57351 + cause, 57366 otherwise).
    int StringId() const noexcept;
    const char* what() const noexcept override { return m_what.c_str(); }

    int m_cause;
    long m_lOsError;
    std::string m_strFileName;

private:
    std::string m_what;
};

[[noreturn]] inline void ThrowError(int id) {
    throw ErrorId(id);
}
