#pragma once
// The system's failure values. Every failure is one error value: the
// string-table id of its message, the arguments the message is formatted
// with, and an optional OS or library cause beneath it. ErrorId (a bare id)
// and CFileException (cause 0-14, OS error, file name) are forms of it, and so
// are the errors of the error diffusion and the printers; the reporters render
// each with its real text in the running language.

#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Codes thrown by file and image operations; each is a string-table id.
constexpr int kErrSystemError = 57347;
constexpr int kErrFileType = 57349;            // "FILE TYPE ERROR"
constexpr int kErrOutOfMemory = 57350;         // "OUT OF MEMORY"
constexpr int kErrNotSupportFormat = 57367;    // "NOT  SUPPORT SUCH FORMAT"
constexpr int kErrFileBadData = 57368;         // "FILE  BAD DATA"
constexpr int kErrNotSupportCompress = 57369;  // "NOT  SUPPORT  SUCH   COMPRESSION"
constexpr int kErrUserBreak = 57370;           // "User Break"
constexpr int kStrFileErrorNamed = 62205;      // a file error's cause and the file it names
constexpr int kStrHeldByDatabase = 67500;      // a file of the database this program has open

namespace orv {

// One argument of a message, kept as a value so that the text can be rendered
// later, in the language running when it is shown.
using ErrorArg = std::variant<long long, double, std::string>;

// What lies beneath an error: an errno value or a library's own message.
struct ErrorCause {
    enum class Kind { none, os, library };
    Kind kind = Kind::none;
    int code = 0;      // the errno value of an OS cause
    std::string text;  // the library's message
};

// The one error value every failure of the engine carries.
class Error {
public:
    // Id 0 is a message that has no string-table entry: its first argument is the text.
    static constexpr int kPlainText = 0;

    Error() = default;
    explicit Error(int id, std::vector<ErrorArg> args = {}, ErrorCause cause = {})
        : m_errorId(id), m_args(std::move(args)), m_errorCause(std::move(cause)) {}
    Error(const Error&) = default;
    Error& operator=(const Error&) = default;
    virtual ~Error() = default;

    int Id() const noexcept { return m_errorId; }
    const std::vector<ErrorArg>& Args() const noexcept { return m_args; }
    const ErrorCause& GetCause() const noexcept { return m_errorCause; }

    // The message in the running language with its arguments filled in; the
    // cause's text when the string table has no such message.
    virtual std::string Text() const;
    // The cause's own text ("" when there is none).
    std::string CauseText() const;

protected:
    int m_errorId = 0;
    std::vector<ErrorArg> m_args;
    ErrorCause m_errorCause;
};

ErrorCause OsCause(int err);
ErrorCause LibraryCause(std::string text);

// Fills a printf-style format (conversions d i u x X c o e f g s, flags, width,
// precision, %%) from the arguments in order; a missing or mismatched
// argument renders as nothing rather than reading past the list.
std::string FormatArgs(std::string_view format, std::span<const ErrorArg> args);

// The error value as a standard exception of the given kind, for code whose
// callers catch by the standard categories (invalid argument, logic error,
// runtime error). what() is the text rendered when it was thrown.
template <class StdException>
class ErrorAs : public StdException, public Error {
public:
    explicit ErrorAs(int id, std::vector<ErrorArg> args = {}, ErrorCause cause = {})
        : ErrorAs(Error(id, std::move(args), std::move(cause))) {}
    explicit ErrorAs(Error error) : StdException(error.Text()), Error(std::move(error)) {}
    // A message with no string-table entry.
    static ErrorAs Plain(std::string text) {
        return ErrorAs(Error(kPlainText, {ErrorArg(std::move(text))}));
    }
};

}  // namespace orv

// A thrown string-table id.
class ErrorId : public std::exception, public orv::Error {
public:
    explicit ErrorId(int id) noexcept : orv::Error(id) {}
    ErrorId(int id, std::vector<orv::ErrorArg> args, orv::ErrorCause cause = {})
        : orv::Error(id, std::move(args), std::move(cause)) {}
    int id() const noexcept { return m_errorId; }
    const char* what() const noexcept override;
};

// File failure with the framework's cause numbering (0 to 14).
class CFileException : public std::exception, public orv::Error {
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
    // The file is the database file (or one of its companions) that this
    // process has open, and is not opened (see platform/LockedFiles.h); its
    // cause is a sharing violation, and its text names the database.
    static CFileException HeldByDatabase(std::string fileName, std::string database);

    // String-table id of the message for this cause (57351 + cause, 57366
    // otherwise); a write past the file-size limit (EFBIG) has its own.
    int StringId() const noexcept;
    // The cause in the running language, without the file's name.
    std::string Reason() const;
    const char* what() const noexcept override { return m_what.c_str(); }
    // The text of the cause as it stands now (the members are public and may
    // change), naming the file when there is one.
    std::string Text() const override;

    int m_cause;
    long m_lOsError;
    std::string m_strFileName;

private:
    std::string m_what;
};

[[noreturn]] inline void ThrowError(int id) {
    throw ErrorId(id);
}
