/*
 * Keeps one user profile for the process behind a mutex and makes it on the first request.
 * Ownership is shared, so a profile replaced through SetWinIni lives on while a caller still holds
 * it.
 */
#include "platform/WinIni.h"

#include <cstdlib>
#include <mutex>

#include "platform/Profile.h"

namespace {
std::mutex g_winIniMutex;
std::shared_ptr<CProfile> g_winIni;
}  // namespace

std::filesystem::path WinIniPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path folder;
    // An empty or relative value is passed over in favour of .config under HOME.
    if (config != nullptr && config[0] == '/') {
        folder = config;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::filesystem::path(home != nullptr ? home : "/tmp") / ".config";
    }
    return folder / "orvane" / "win.ini";
}

std::shared_ptr<CProfile> WinIniPtr() {
    std::lock_guard lock(g_winIniMutex);
    if (!g_winIni) {
        const std::filesystem::path path = WinIniPath();
        std::error_code ec;
        // With the error code a failure does not throw, and the profile object is made all the
        // same.
        std::filesystem::create_directories(path.parent_path(), ec);
        g_winIni = std::make_shared<CProfile>(path);
    }
    return g_winIni;
}

void SetWinIni(std::shared_ptr<CProfile> profile) {
    std::lock_guard lock(g_winIniMutex);
    g_winIni = std::move(profile);
}
