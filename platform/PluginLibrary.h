#pragma once
// A plug-in (printer or instrument library) loaded from the program's own
// plug-in folder and closed when its owner goes. Names are file names inside
// that folder, never paths. A plug-in runs as this user, so none is taken
// from a place another user could have written it to; every refusal says
// which library, which place and why.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/Errors.h"

namespace orv {

// String-table id of "DLL  load error!", the text every failed plug-in load
// starts with.
inline constexpr int kStrDllLoadError = 61448;

// A place from which another user could have put code into a file: the file
// or a folder above it (as named or as its links resolve) that another user
// may write, that belongs to another user, or that cannot be looked at.
struct PlaceOpenToOthers {
    enum class How { othersWrite, otherOwner, unreadable };
    std::filesystem::path place;
    How how = How::othersWrite;
    int error = 0;  // errno of an unreadable place
};

// Where another user could have put code into the file; nothing when only
// this user and root could. A folder with the sticky bit is no such place:
// others may add to it but not rename what is ours or root's.
std::optional<PlaceOpenToOthers> PlaceOthersCouldWrite(const std::filesystem::path& file);

// Why a plug-in was refused or failed to load, in the running language:
// "<library> was not loaded: <why>".
Error PluginNotLoaded(const std::filesystem::path& library, const PlaceOpenToOthers& place);
Error PluginNotLoaded(const std::filesystem::path& library, std::string why);
// Why an installed plug-in was not copied into the program folder.
Error PluginNotCopied(const std::filesystem::path& installed, const PlaceOpenToOthers& place);

// The start-up copy of an installed plug-in to `copy` was refused: what
// stands there (an older copy, perhaps) is not loaded either, and the load
// tells why.
void RefusePluginCopy(const std::filesystem::path& copy, Error why);

// "DLL  load error!" and, on the next line, why the plug-in did not load.
// Is-an ErrorId 61448, so whoever catches that id catches this one too.
class PluginLoadError : public ErrorId {
public:
    explicit PluginLoadError(Error why);
    std::string Text() const override;
    const char* what() const noexcept override { return m_what.c_str(); }
    const Error& Why() const { return m_why; }

private:
    Error m_why;
    std::string m_what;
};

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
    // Why the last Open failed; nothing after one that succeeded.
    const std::optional<Error>& Problem() const { return m_problem; }
    // Whether it failed because the plug-in was refused (another user could
    // have put it there), not because it is missing or does not load.
    bool Refused() const { return m_refused; }

private:
    void* m_handle = nullptr;
    std::optional<Error> m_problem;
    bool m_refused = false;
};

}  // namespace orv
