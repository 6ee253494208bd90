#include "platform/LockedFiles.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <utility>

namespace orv {
namespace {

struct Registered {
    std::filesystem::path file;
    std::vector<std::string> companionSuffixes;
};

struct Registry {
    std::mutex mutex;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, Registered> files;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

bool SameFile(const struct stat& a, const std::filesystem::path& path) {
    struct stat b {};
    return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

LockedFileRegistration::LockedFileRegistration(const std::filesystem::path& file,
                                               std::vector<std::string> companionSuffixes) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    m_id = r.nextId++;
    r.files[m_id] = {file, std::move(companionSuffixes)};
}

LockedFileRegistration::~LockedFileRegistration() {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.files.erase(m_id);
}

bool HoldsRecordLocks(const std::filesystem::path& path) {
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) {
        return false;
    }
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    for (const auto& entry : r.files) {
        const Registered& registered = entry.second;
        // Companions come and go with the library's use of the file: each is
        // looked up as it is now.
        if (SameFile(named, registered.file)) {
            return true;
        }
        for (const std::string& suffix : registered.companionSuffixes) {
            std::filesystem::path companion = registered.file;
            companion += suffix;
            if (SameFile(named, companion)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace orv
