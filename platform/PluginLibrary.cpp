/*
 * Loads plug-in libraries from the program's plugins folder, but only after checking who could
 * have changed them. Open first looks for a refusal recorded by RefusePluginCopy, then walks the
 * path as named and as its links resolve, and only then calls dlopen. Each failed Open keeps an
 * Error that names the library and the reason. The refusals are shared by the whole process under
 * one mutex, and one must be recorded before the Open it is to stop.
 */
#include "platform/PluginLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/Paths.h"
#include "platform/Strings.h"

namespace orv {

namespace {

namespace fs = std::filesystem;

constexpr int kStrNotLoadedOthersWrite = 66911;
constexpr int kStrNotLoadedOtherOwner = 66912;
constexpr int kStrNotLoadedUnreadable = 66913;
constexpr int kStrNotLoaded = 66914;
constexpr int kStrNotCopiedOthersWrite = 66915;
constexpr int kStrNotCopiedOtherOwner = 66916;
constexpr int kStrNotCopiedUnreadable = 66917;

// One entry of a path: whether someone other than this user and root could
// change what it is.
std::optional<PlaceOpenToOthers> EntryOpenToOthers(const fs::path& entry) {
    struct stat st {};
    // lstat looks at a link itself and not at its target. A missing entry ends here too, as
    // unreadable with ENOENT.
    if (::lstat(entry.c_str(), &st) != 0) {
        return PlaceOpenToOthers{entry, PlaceOpenToOthers::How::unreadable, errno};
    }
    if (st.st_uid != ::getuid() && st.st_uid != 0) {
        return PlaceOpenToOthers{entry, PlaceOpenToOthers::How::otherOwner, 0};
    }
    // A link's own mode means nothing: the folder holding it decides who may
    // change it, and that folder is looked at next.
    if (S_ISLNK(st.st_mode)) {
        return std::nullopt;
    }
    // A folder with mode 1777 passes; one with 0775 does not, because write permission for the
    // group counts as well. On a file the sticky bit excuses nothing.
    const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sticky) {
        return PlaceOpenToOthers{entry, PlaceOpenToOthers::How::othersWrite, 0};
    }
    return std::nullopt;
}

// The entry and every folder above it, from the entry up.
std::optional<PlaceOpenToOthers> PathOpenToOthers(fs::path entry) {
    for (;;) {
        if (auto open = EntryOpenToOthers(entry)) {
            return open;
        }
        // The parent of "/" is "/" itself, which ends the walk: /a/b/c.so is checked as c.so, b, a
        // and then "/".
        if (entry == entry.parent_path() || entry.parent_path().empty()) {
            return std::nullopt;
        }
        entry = entry.parent_path();
    }
}

// Guards g_refusedCopies, which is keyed by the normalised path of the copy. Nothing takes an
// entry out again, so a refusal lasts as long as the process.
std::mutex g_refusedMutex;
std::map<fs::path, Error> g_refusedCopies;

}  // namespace

std::optional<PlaceOpenToOthers> PlaceOthersCouldWrite(const fs::path& file) {
    std::error_code ec;
    // The walk goes up by parent_path, so a relative name must be made absolute first, or the
    // folders above its first part would go unchecked.
    const fs::path named = fs::absolute(file, ec).lexically_normal();
    if (ec) {
        return PlaceOpenToOthers{file, PlaceOpenToOthers::How::unreadable, ec.value()};
    }
    if (auto open = PathOpenToOthers(named)) {
        return open;
    }
    // A link on the way leads elsewhere: what it leads to counts as well.
    const fs::path real = fs::canonical(named, ec);
    if (ec) {
        return PlaceOpenToOthers{named, PlaceOpenToOthers::How::unreadable, ec.value()};
    }
    return real == named ? std::nullopt : PathOpenToOthers(real);
}

namespace {

Error PlaceError(int othersWrite, int otherOwner, int unreadable, const fs::path& library,
                 const PlaceOpenToOthers& place) {
    switch (place.how) {
        case PlaceOpenToOthers::How::othersWrite:
            return Error(othersWrite, {library.string(), place.place.string()});
        case PlaceOpenToOthers::How::otherOwner:
            return Error(otherOwner, {library.string(), place.place.string()});
        case PlaceOpenToOthers::How::unreadable:
            break;
    }
    return Error(unreadable, {library.string(), place.place.string(), ErrnoText(place.error)});
}

}  // namespace

Error PluginNotLoaded(const fs::path& library, const PlaceOpenToOthers& place) {
    return PlaceError(kStrNotLoadedOthersWrite, kStrNotLoadedOtherOwner, kStrNotLoadedUnreadable,
                      library, place);
}

Error PluginNotLoaded(const fs::path& library, std::string why) {
    return Error(kStrNotLoaded, {library.string(), std::move(why)});
}

Error PluginNotCopied(const fs::path& installed, const PlaceOpenToOthers& place) {
    return PlaceError(kStrNotCopiedOthersWrite, kStrNotCopiedOtherOwner, kStrNotCopiedUnreadable,
                      installed, place);
}

void RefusePluginCopy(const fs::path& copy, Error why) {
    std::lock_guard lock(g_refusedMutex);
    g_refusedCopies.insert_or_assign(copy.lexically_normal(), std::move(why));
}

PluginLoadError::PluginLoadError(Error why) : ErrorId(kStrDllLoadError), m_why(std::move(why)) {
    // what() must return a pointer that outlives the call, so the text is built once here, after
    // m_why is set. Text called from a constructor runs this class's version.
    m_what = Text();
}

std::string PluginLoadError::Text() const {
    return LoadString(kStrDllLoadError) + "\n" + m_why.Text();
}

PluginLibrary::~PluginLibrary() {
    if (m_handle != nullptr) {
        ::dlclose(m_handle);
    }
}

bool PluginLibrary::Open(const std::string& file) {
    return Open(ProgramFolder(), file);
}

bool PluginLibrary::Open(const fs::path& programFolder, const std::string& file) {
    m_problem.reset();
    m_refused = false;
    if (file.empty() || file.find('/') != std::string::npos) {
        m_problem = PluginNotLoaded(file, ErrnoText(EINVAL));
        return false;
    }
    const auto path = programFolder / "plugins" / file;
    {
        std::lock_guard lock(g_refusedMutex);
        // Both sides normalise the path, so plugins/./a.so and plugins/a.so meet in one entry. The
        // lock ends with this block, before dlopen runs the plug-in's own start-up code.
        if (const auto refused = g_refusedCopies.find(path.lexically_normal());
            refused != g_refusedCopies.end()) {
            m_problem = refused->second;
            m_refused = true;
            return false;
        }
    }
    // A plug-in runs as this user: none loads from where another user could
    // have put it, or could rename the plug-in folder away.
    if (const auto open = PlaceOthersCouldWrite(path)) {
        m_problem = PluginNotLoaded(path, *open);
        // A plug-in that is simply missing fails the check as unreadable and must not count as
        // refused.
        m_refused = open->how != PlaceOpenToOthers::How::unreadable;
        return false;
    }
    // RTLD_NOW resolves every undefined function at once, so a plug-in that lacks one fails here
    // and not in a later call. RTLD_LOCAL keeps its symbols from libraries loaded afterwards.
    m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        const char* why = ::dlerror();
        m_problem = PluginNotLoaded(path, why != nullptr ? why : "");
        return false;
    }
    return true;
}

void* PluginLibrary::Symbol(const char* name) const {
    return m_handle != nullptr ? ::dlsym(m_handle, name) : nullptr;
}

}  // namespace orv
