#include "platform/PluginLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Paths.h"

namespace orv {

PluginLibrary::~PluginLibrary() {
    if (m_handle != nullptr) {
        ::dlclose(m_handle);
    }
}

bool PluginLibrary::Open(const std::string& file) {
    return Open(ProgramFolder(), file);
}

namespace {

// Whether another user could put code at the path: it belongs to neither
// this user nor root, or its group or others may write it.
bool OthersCanWrite(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return true;
    }
    return (st.st_uid != ::getuid() && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace

bool PluginLibrary::Open(const std::filesystem::path& programFolder, const std::string& file) {
    if (file.empty() || file.find('/') != std::string::npos) {
        return false;
    }
    const auto folder = programFolder / "plugins";
    const auto path = folder / file;
    // A plug-in runs as this user: none loads from where another user could
    // have put it, or could rename the plug-in folder away.
    if (OthersCanWrite(programFolder) || OthersCanWrite(folder) || OthersCanWrite(path)) {
        return false;
    }
    m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return m_handle != nullptr;
}

void* PluginLibrary::Symbol(const char* name) const {
    return m_handle != nullptr ? ::dlsym(m_handle, name) : nullptr;
}

}  // namespace orv
