#pragma once
// A plug-in (printer or instrument library) loaded from the program's own
// plug-in folder and closed when its owner goes. Names are file names inside
// that folder, never paths.

#include <filesystem>
#include <string>

namespace orv {

class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Loads <program folder>/plugins/<file>; false when it cannot be loaded.
    bool Open(const std::string& file);
    // Loads <programFolder>/plugins/<file>, for callers that hold a context.
    bool Open(const std::filesystem::path& programFolder, const std::string& file);
    // The address of an exported symbol, null when absent or nothing is open.
    void* Symbol(const char* name) const;
    // Sets `out` to the exported function `name`; false (and `out` null) when
    // the plug-in lacks it.
    template <typename F>
    bool Bind(const char* name, F& out) const {
        void* symbol = Symbol(name);
        out = reinterpret_cast<F>(symbol);
        return symbol != nullptr;
    }

private:
    void* m_handle = nullptr;
};

}  // namespace orv
