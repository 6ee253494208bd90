#pragma once
// A fresh folder under the system temporary folder, removed with its contents.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace orv::test {

// Whether another user can pass through every folder down to `path`.
inline bool OthersCanReach(const std::filesystem::path& path) {
    for (std::filesystem::path p = path;; p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
            return false;
        }
        if (p == p.parent_path()) {
            return true;
        }
    }
}

// Where a folder goes whose sockets another user's process must reach: the
// system temporary folder, or /tmp when that one is private (TMPDIR under a
// home, say).
inline std::filesystem::path TempFolderOthersCanReach() {
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    return OthersCanReach(temp) || !OthersCanReach("/tmp") ? temp : "/tmp";
}

class TempDir {
public:
    TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
    explicit TempDir(const std::filesystem::path& parent) {
        std::string pattern = (parent / "orv-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

}  // namespace orv::test
