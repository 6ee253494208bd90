#include "platform/Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/CLocale.h"
#include "platform/PluginLibrary.h"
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

// A plug-in library by its name ("libX.so", "libX.so.2").
bool IsLibraryName(const std::string& name) {
    const auto at = name.find(".so");
    return at != std::string::npos && (at + 3 == name.size() || name[at + 3] == '.');
}

// Whether the copy differs from the installed file it was made from: a copy
// takes the installed file's time, so any other time or size is another
// version (an upgrade, or a package put back to an older one).
bool CopyIsStale(const std::filesystem::path& installed, const std::filesystem::path& copy) {
    std::error_code ec;
    const auto copyTime = std::filesystem::last_write_time(copy, ec);
    if (ec) {
        return true;
    }
    const auto copySize = std::filesystem::file_size(copy, ec);
    if (ec) {
        return true;
    }
    return copyTime != std::filesystem::last_write_time(installed, ec) ||
           copySize != std::filesystem::file_size(installed, ec) || ec;
}

// Copies the installed file over the folder's copy through a temporary file,
// so a program starting meanwhile loads the old copy or the new one whole.
void RefreshCopy(const std::filesystem::path& installed, const std::filesystem::path& copy) {
    std::error_code ec;
    std::filesystem::path temp = copy;
    temp += ".orvtmp";
    std::filesystem::remove(temp, ec);
    if (!std::filesystem::copy_file(installed, temp, ec) || ec) {
        std::filesystem::remove(temp, ec);
        return;
    }
    std::filesystem::last_write_time(temp, std::filesystem::last_write_time(installed, ec), ec);
    std::filesystem::rename(temp, copy, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
    }
}

// Fills a per-user program folder from the installed program data
// (share/orvane beside the executable's parent); files already there are
// the user's and are kept. The plug-ins are machine code, installed under
// lib/orvane/plugins; they join the folder's plugins/, the only place
// plug-ins load from, and are copied again whenever the installed file
// changes, so an upgrade reaches users whose folder an earlier version made.
// Machine code an older install left among the data is never copied: it
// would stand in for the installed plug-in.
// The settings may hold the administrator's and the database's passwords:
// a folder of the user's own, new or made by an earlier version with looser
// modes, and its settings files are the user's alone.
void Seed(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    const fs::path prefix = ExecutableFolder().parent_path();
    const fs::path data = prefix / "share" / "orvane";
    std::error_code ec;
    if (IsDir(data)) {
        fs::create_directories(folder, ec);
        for (auto it = fs::recursive_directory_iterator(data, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code one;
            const fs::path to = folder / it->path().lexically_relative(data);
            if (it->is_directory(one)) {
                fs::create_directories(to, one);
            } else if (it->is_regular_file(one) && !IsLibraryName(it->path().filename().string())) {
                fs::copy_file(it->path(), to, fs::copy_options::skip_existing, one);
            }
        }
    }
    const fs::path plugins = prefix / "lib" / "orvane" / "plugins";
    if (IsDir(plugins)) {
        fs::create_directories(folder / "plugins", ec);
        for (const auto& entry : fs::directory_iterator(plugins, ec)) {
            std::error_code one;
            const fs::path copy = folder / "plugins" / entry.path().filename();
            if (!entry.is_regular_file(one)) {
                continue;
            }
            // Once copied, a plug-in is the user's own file in the user's own
            // folder and passes every check of the loader: one another user
            // could have put into the install folder is neither copied nor
            // loaded from an earlier copy.
            if (const auto open = PlaceOthersCouldWrite(entry.path())) {
                RefusePluginCopy(copy, PluginNotCopied(entry.path(), *open));
            } else if (CopyIsStale(entry.path(), copy)) {
                RefreshCopy(entry.path(), copy);
            }
        }
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        return;
    }
    ::chmod(folder.c_str(), 0700);
    // Plug-ins load only from a folder no one else can write (a umask that
    // leaves the group write made it so).
    if (::lstat((folder / "plugins").c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::getuid()) {
        ::chmod((folder / "plugins").c_str(), 0755);
    }
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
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
        Seed(folder);
        return folder;
    }
    const std::filesystem::path folder = base / "orvane";
    std::filesystem::create_directories(base, ec);
    ::mkdir(folder.c_str(), 0700);
    Seed(folder);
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
