#pragma once
// Writes a file so that nothing is lost on failure: the data goes to a
// temporary file in the target's folder, which replaces the target only when
// Commit is called. Destroying an uncommitted writer removes the temporary file.
// A read-only target is refused (accessDenied), and so is a file of the
// database this program has open (platform/LockedFiles.h). Temporary files that a killed
// writer left in the folder are removed by the next save there once they are
// an hour old and no writer holds them.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/File.h"

namespace orv {

class SafeFileWriter {
public:
    explicit SafeFileWriter(std::filesystem::path target);  // throws CFileException
    // The new file takes this mode, whatever the target is now (a link's
    // target keeps its own).
    SafeFileWriter(std::filesystem::path target, mode_t mode);
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    CFile& File() { return m_file; }
    void Write(const void* data, std::size_t size) { m_file.Write(data, size); }
    void Write(std::string_view text) { m_file.Write(text.data(), text.size()); }

    // Flushes, closes and renames the temporary file over the target.
    void Commit();
    // Drops the temporary file; the target stays as it was.
    void Abandon();

    const std::filesystem::path& TempPath() const { return m_temp; }
    const std::filesystem::path& TargetPath() const { return m_target; }

private:
    SafeFileWriter(std::filesystem::path target, std::optional<mode_t> mode);

    std::filesystem::path m_target;
    std::filesystem::path m_temp;
    CFile m_file;
    bool m_done = false;
};

// The name every temporary file of a save starts with.
std::string_view SafeWriteTempPrefix();

// Replaces a file's contents in one step.
void WriteFileAtomic(const std::filesystem::path& target, std::string_view data);
// The same with the new file's mode given.
void WriteFileAtomic(const std::filesystem::path& target, std::string_view data, mode_t mode);

}  // namespace orv
