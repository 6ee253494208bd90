#include "platform/Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/CLocale.h"
#include "platform/Profile.h"
#include "platform/Strings.h"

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
// The settings may hold the administrator's and the database's passwords: a
// folder made here and its settings files are the user's alone.
void Seed(const std::filesystem::path& folder, bool made) {
    const std::filesystem::path prefix = ExecutableFolder().parent_path();
    const struct {
        std::filesystem::path from;
        std::filesystem::path to;
    } parts[] = {{prefix / "share" / "orvane", folder},
                 {prefix / "lib" / "orvane" / "plugins", folder / "plugins"}};
    std::error_code ec;
    for (const auto& part : parts) {
        if (IsDir(part.from)) {
            std::filesystem::create_directories(part.to, ec);
            std::filesystem::copy(part.from, part.to,
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::skip_existing,
                                  ec);
        }
    }
    if (!made) {
        return;
    }
    ::chmod(folder.c_str(), 0700);
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().extension() == ".ini" && entry.is_regular_file(ec)) {
            ::chmod(entry.path().c_str(), 0600);
        }
    }
}

std::string g_folderProblem;

std::filesystem::path Resolve() {
    g_folderProblem.clear();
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
        // No home: a folder of this user's own in the shared temporary
        // folder, never one another user made there first (its settings
        // and plug-ins would be used).
        const std::string name = "orvane-home-" + std::to_string(::getuid());
        const std::filesystem::path folder = OwnPrivateFolder(SystemTempFolder(), name, 0);
        if (folder.empty()) {
            g_folderProblem = (SystemTempFolder() / name).string();
            return {};
        }
        Seed(folder, std::filesystem::is_empty(folder, ec));
        return folder;
    }
    const std::filesystem::path folder = base / "orvane";
    std::filesystem::create_directories(base, ec);
    Seed(folder, ::mkdir(folder.c_str(), 0700) == 0);
    return folder;
}

}  // namespace

bool IsOwnPrivateFolder(const std::filesystem::path& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 07777) == 0700;
}

std::filesystem::path OwnPrivateFolder(const std::filesystem::path& base, const std::string& name,
                                       int alternates) {
    for (int i = 0; i <= alternates; ++i) {
        const std::filesystem::path folder =
            base / (i == 0 ? name : name + "-" + std::to_string(i));
        // Made with its mode: the umask only takes bits away.
        ::mkdir(folder.c_str(), 0700);
        if (IsOwnPrivateFolder(folder)) {
            return folder;
        }
    }
    return {};
}

std::string ProgramFolderProblem() {
    ProgramFolder();
    std::lock_guard lock(g_folderMutex);
    return g_folderProblem;
}

std::string ProgramFolderProblemText() {
    constexpr int kStrProgramFolderRefused = 66801;
    const std::string refused = ProgramFolderProblem();
    return refused.empty() ? std::string()
                           : FormatC(LoadString(kStrProgramFolderRefused).c_str(), refused.c_str());
}

namespace {}  // namespace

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
    g_folderProblem.clear();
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
