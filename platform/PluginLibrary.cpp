#include "platform/PluginLibrary.h"

#include <dlfcn.h>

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

bool PluginLibrary::Open(const std::filesystem::path& programFolder, const std::string& file) {
    if (file.empty() || file.find('/') != std::string::npos) {
        return false;
    }
    const auto path = programFolder / "plugins" / file;
    m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return m_handle != nullptr;
}

void* PluginLibrary::Symbol(const char* name) const {
    return m_handle != nullptr ? ::dlsym(m_handle, name) : nullptr;
}

}  // namespace orv
