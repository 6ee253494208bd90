#include "platform/SafeWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

namespace orv {

namespace {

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

}  // namespace

SafeFileWriter::SafeFileWriter(std::filesystem::path target) : m_target(std::move(target)) {
    std::filesystem::path folder = m_target.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::string pattern = (folder / ("." + m_target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        throw CFileException::FromErrno(errno, m_target.string());
    }
    m_temp = pattern;
    // Keep the permissions of the file being replaced, else the usual ones.
    struct stat st {};
    const mode_t mode =
        ::stat(m_target.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
    ::fchmod(fd, mode);
    m_file = CFile::Adopt(fd, m_temp.string());
}

SafeFileWriter::~SafeFileWriter() {
    Abandon();
}

void SafeFileWriter::Commit() {
    if (m_done) {
        return;
    }
    m_file.Flush();
    m_file.Close();
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        const int err = errno;
        Abandon();
        throw CFileException::FromErrno(err, m_target.string());
    }
    m_done = true;
}

void SafeFileWriter::Abandon() {
    if (m_done) {
        return;
    }
    m_file.Close();
    ::unlink(m_temp.c_str());
    m_done = true;
}

void WriteFileAtomic(const std::filesystem::path& target, std::string_view data) {
    SafeFileWriter w(target);
    w.Write(data.data(), data.size());
    w.Commit();
}

}  // namespace orv
