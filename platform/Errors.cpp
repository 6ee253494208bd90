/*
 * Renders error values as text and sorts errno codes into file causes. An error keeps its
 * string-table id and arguments unrendered; Text loads the string for that id when called and
 * passes it to FormatArgs, which fills in the arguments by type. CFileException works out its id
 * from its cause and OS error whenever it is asked, so its Text follows later changes to those
 * public members, while its what() string is fixed at construction. When the table has no string,
 * the base Text falls back to the text of the cause.
 */
#include "platform/Errors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/CLocale.h"
#include "platform/Paths.h"
#include "platform/Strings.h"

namespace orv {

namespace {

// The C library formats one conversion, already checked against its argument.
template <class T>
std::string FormatOne(const std::string& conversion, T value) {
    return FormatC(conversion.c_str(), value);
}

}  // namespace

// Walks the format once, copying plain text and rebuilding each conversion so that its length
// matches the type of the value really passed. Each known conversion uses up one argument, %%
// none.
std::string FormatArgs(std::string_view format, std::span<const ErrorArg> args) {
    std::string out;
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        // %[flags][width][.precision][length]conversion; '*' is not allowed.
        std::size_t j = i + 1;
        std::string conversion = "%";
        while (j < format.size() && std::strchr("-+ #0", format[j]) != nullptr) {
            conversion += format[j++];
        }
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
            conversion += format[j++];
        }
        if (j < format.size() && format[j] == '.') {
            conversion += format[j++];
            while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
                conversion += format[j++];
            }
        }
        while (j < format.size() && std::strchr("hlLqjzt", format[j]) != nullptr) {
            ++j;  // the value's own type decides the length
        }
        // The format ended inside a conversion, as in "100%" or "%-5": the rest is copied from the
        // percent sign on and the loop ends.
        if (j >= format.size()) {
            out.append(format.substr(i));
            break;
        }
        const char conv = format[j];
        const ErrorArg* arg = next < args.size() ? &args[next] : nullptr;
        ++next;
        if (std::strchr("diuxXoc", conv) != nullptr) {
            long long v = 0;
            if (arg != nullptr && std::holds_alternative<long long>(*arg)) {
                v = std::get<long long>(*arg);
            } else if (arg != nullptr && std::holds_alternative<double>(*arg)) {
                // A double given to an integer conversion loses its fraction, 2.9 giving 2; a
                // string leaves v at 0.
                v = static_cast<long long>(std::get<double>(*arg));
            }
            if (conv == 'c') {
                out += FormatOne(conversion + "c", static_cast<int>(v));
            } else {
                // Integers travel as long long, so ll is put in whatever length the format had:
                // %5ld becomes %5lld and %hd becomes %lld.
                out += FormatOne(conversion + "ll" + conv, v);
            }
        } else if (std::strchr("eEfFgG", conv) != nullptr) {
            double v = 0;
            if (arg != nullptr && std::holds_alternative<double>(*arg)) {
                v = std::get<double>(*arg);
            } else if (arg != nullptr && std::holds_alternative<long long>(*arg)) {
                v = static_cast<double>(std::get<long long>(*arg));
            }
            out += FormatOne(conversion + conv, v);
        } else if (conv == 's') {
            std::string v;
            if (arg != nullptr) {
                if (const auto* text = std::get_if<std::string>(arg)) {
                    v = *text;
                } else if (const auto* n = std::get_if<long long>(arg)) {
                    v = std::to_string(*n);
                } else {
                    v = FormatC("%g", std::get<double>(*arg));
                }
            }
            // Width and precision still apply to a number turned into text, so %.3s prints 1234 as
            // 123.
            out += FormatOne(conversion + "s", v.c_str());
        } else {
            // Not a conversion this renderer knows: kept as written.
            out.append(format.substr(i, j + 1 - i));
            // No argument was used, so it stays for the next conversion: "%y %d" with the single
            // argument 7 gives "%y 7".
            --next;
        }
        i = j + 1;
    }
    return out;
}

ErrorCause OsCause(int err) {
    ErrorCause cause;
    cause.kind = ErrorCause::Kind::os;
    cause.code = err;
    return cause;
}

ErrorCause LibraryCause(std::string text) {
    ErrorCause cause;
    cause.kind = ErrorCause::Kind::library;
    cause.text = std::move(text);
    return cause;
}

std::string Error::CauseText() const {
    switch (m_errorCause.kind) {
        case ErrorCause::Kind::os:
            return ErrnoText(m_errorCause.code);
        case ErrorCause::Kind::library:
            return m_errorCause.text;
        default:
            return {};
    }
}

std::string Error::Text() const {
    // Plain text is returned without going through FormatArgs, so a percent sign in it stays as it
    // is.
    if (m_errorId == kPlainText) {
        if (!m_args.empty()) {
            if (const auto* text = std::get_if<std::string>(&m_args.front())) {
                return *text;
            }
        }
        return CauseText();
    }
    const std::string format = LoadString(m_errorId);
    if (format.empty()) {
        return CauseText();
    }
    return FormatArgs(format, m_args);
}

}  // namespace orv

// Returns fixed literals, so it allocates nothing and can keep its noexcept promise; Text gives
// the table's string in the running language instead.
const char* ErrorId::what() const noexcept {
    switch (m_errorId) {
        case kErrFileType:
            return "FILE TYPE ERROR";
        case kErrOutOfMemory:
            return "OUT OF MEMORY";
        case kErrNotSupportFormat:
            return "NOT  SUPPORT SUCH FORMAT";
        case kErrFileBadData:
            return "FILE  BAD DATA";
        case kErrNotSupportCompress:
            return "NOT  SUPPORT  SUCH   COMPRESSION";
        case kErrUserBreak:
            return "User Break";
        default:
            return "error id";
    }
}

CFileException::CFileException(int cause, long osError, std::string fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(std::move(fileName)) {
    m_errorId = StringId();
    if (m_lOsError != 0) {
        m_errorCause = orv::OsCause(static_cast<int>(m_lOsError));
    }
    m_what = "file error " + std::to_string(m_cause);
    if (m_lOsError != 0) {
        m_what += " (";
        m_what += std::strerror(static_cast<int>(m_lOsError));
        m_what += ")";
    }
    if (!m_strFileName.empty()) {
        m_what += ": " + m_strFileName;
    }
}

// Several errno values share one cause, and one not listed becomes genericException. The errno
// itself is passed on too, which lets StringId tell EFBIG from ENOSPC although both map to
// diskFull.
CFileException CFileException::FromErrno(int err, std::string fileName) {
    int cause = genericException;
    switch (err) {
        case 0:
            cause = none;
            break;
        case ENOENT:
            cause = fileNotFound;
            break;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            cause = badPath;
            break;
        case EMFILE:
        case ENFILE:
            cause = tooManyOpenFiles;
            break;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case EEXIST:
            cause = accessDenied;
            break;
        case EBADF:
            cause = invalidFile;
            break;
        case EBUSY:
            cause = sharingViolation;
            break;
        case ESPIPE:
        case EINVAL:
        case EOVERFLOW:
            cause = badSeek;
            break;
        case EIO:
            cause = hardIO;
            break;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            cause = diskFull;
            break;
        default:
            break;
    }
    return CFileException(cause, err, std::move(fileName));
}

CFileException CFileException::HeldByDatabase(std::string fileName, std::string database) {
    CFileException e(sharingViolation, EBUSY, std::move(fileName));
    // The constructor has already set the id for a sharing violation, 57351 + 11 = 57362.
    // Replacing it makes StringId return kStrHeldByDatabase, and the database name becomes the
    // argument that Reason formats.
    e.m_errorId = kStrHeldByDatabase;
    e.m_args = {orv::ErrorArg(std::move(database))};
    return e;
}

// Asks StringId rather than reading m_errorId, which was set at construction and does not follow a
// later change of m_cause.
std::string CFileException::Reason() const {
    return orv::FormatArgs(LoadString(StringId()), m_args);
}

std::string CFileException::Text() const {
    const std::string cause = Reason();
    if (m_strFileName.empty()) {
        return cause;
    }
    // The cause alone reads the same for a missing job, folder or picture.
    return orv::FormatC(LoadString(kStrFileErrorNamed).c_str(), cause.c_str(),
                        m_strFileName.c_str());
}

int CFileException::StringId() const noexcept {
    // A file-size limit leaves the disk with room: the cause stays the one
    // callers and records know for a write that found none, but the text
    // must not send the user to free a disk that is not full.
    constexpr int kStrFileTooLarge = 66910;
    if (m_cause == diskFull && m_lOsError == EFBIG) {
        return kStrFileTooLarge;
    }
    if (m_errorId == kStrHeldByDatabase) {
        return kStrHeldByDatabase;
    }
    // The table ids follow the enum: fileNotFound (2) gives 57353 and endOfFile (14) gives 57365.
    // m_cause is a public int, so a value outside 0 to 14 is possible and takes 57366.
    if (m_cause >= none && m_cause <= endOfFile) {
        return 57351 + m_cause;
    }
    return 57366;
}
