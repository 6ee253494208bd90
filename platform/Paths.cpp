#include "platform/Paths.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/Profile.h"

namespace orv {

namespace {

std::mutex g_folderMutex;
std::filesystem::path g_programFolder;

bool IsDir(const std::filesystem::path& p) {
    std::error_code ec;
    return !p.empty() && std::filesystem::is_directory(p, ec);
}

// Copies the installed program data (share/orvane beside the executable's
// parent) into a new per-user program folder; existing files are kept. The
// plug-ins are machine code and so are installed under lib/orvane/plugins;
// they join the data in the folder's plugins/, the only place they load from.
void Seed(const std::filesystem::path& folder) {
    const std::filesystem::path prefix = ExecutableFolder().parent_path();
    const struct {
        std::filesystem::path from;
        std::filesystem::path to;
    } parts[] = {{prefix / "share" / "orvane", folder},
                 {prefix / "lib" / "orvane" / "plugins", folder / "plugins"}};
    for (const auto& part : parts) {
        std::error_code ec;
        if (IsDir(part.from)) {
            std::filesystem::create_directories(part.to, ec);
            std::filesystem::copy(part.from, part.to,
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::skip_existing,
                                  ec);
        }
    }
}

std::filesystem::path Resolve() {
    if (const char* home = std::getenv("ORVANE_HOME"); home && *home) {
        return home;
    }
    const std::filesystem::path exe = ExecutableFolder();
    std::error_code ec;
    if (!exe.empty() && std::filesystem::exists(exe / "InkDefine.dat", ec)) {
        return exe;
    }
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* h = std::getenv("HOME"); h && *h) {
        base = std::filesystem::path(h) / ".local" / "share";
    } else {
        base = SystemTempFolder();
    }
    const std::filesystem::path folder = base / "orvane";
    std::filesystem::create_directories(folder, ec);
    Seed(folder);
    return folder;
}

}  // namespace

std::filesystem::path ExecutableFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

std::filesystem::path ProgramFolder() {
    std::lock_guard lock(g_folderMutex);
    if (g_programFolder.empty()) {
        g_programFolder = Resolve();
    }
    return g_programFolder;
}

void SetProgramFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(g_folderMutex);
    g_programFolder = folder;
}

std::filesystem::path SystemTempFolder() {
    if (const char* t = std::getenv("TMPDIR"); t && *t && IsDir(t)) {
        return t;
    }
    return "/tmp";
}

std::filesystem::path ScratchFolder() {
    const std::string configured = GetProfileString("SystemSetUp", "TmpDisk", "\\");
    if (configured != "\\" && IsDir(configured)) {
        return configured;
    }
    return SystemTempFolder();
}

std::uint64_t PhysicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long size = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

std::string ErrnoText(int err) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* s = ::strerror_r(err, buf, sizeof buf);
    return s ? s : "";
}

}  // namespace orv
