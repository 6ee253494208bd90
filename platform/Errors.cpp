#include "platform/Errors.h"

#include <cerrno>
#include <cstring>

const char* ErrorId::what() const noexcept {
    switch (m_id) {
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

int CFileException::StringId() const noexcept {
    if (m_cause >= none && m_cause <= endOfFile) {
        return 57351 + m_cause;
    }
    return 57366;
}
