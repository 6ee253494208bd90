#include "platform/Context.h"

#include <utility>

#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

namespace orv {

namespace {

// Never destroyed: images, threads and static objects of any translation unit
// may still reach the default services while the process ends.
union ImmortalContext {
    constexpr ImmortalContext() : context() {}
    ~ImmortalContext() {}
    Context context;
};

constinit ImmortalContext g_defaultContext;

}  // namespace

Context& Context::Default() {
    return g_defaultContext.context;
}

std::shared_ptr<CProfile> Context::Profile() const {
    std::lock_guard lock(m_mutex);
    if (!m_profile) {
        m_profile = std::make_shared<CProfile>();
    }
    return m_profile;
}

void Context::SetProfile(std::shared_ptr<CProfile> profile) {
    if (!profile) {
        profile = std::make_shared<CProfile>();
    }
    std::shared_ptr<CProfile> previous;
    {
        std::lock_guard lock(m_mutex);
        previous = std::exchange(m_profile, std::move(profile));
    }
    // The old profile dies here, outside the lock, unless a reader still holds it.
}

std::filesystem::path Context::ProgramFolder() const {
    std::shared_ptr<const std::filesystem::path> own;
    {
        std::lock_guard lock(m_mutex);
        own = m_programFolder;
    }
    return own && !own->empty() ? *own : orv::ProgramFolder();
}

void Context::SetProgramFolder(std::filesystem::path folder) {
    auto own = std::make_shared<const std::filesystem::path>(std::move(folder));
    std::lock_guard lock(m_mutex);
    m_programFolder = std::move(own);
}

std::string Context::LoadString(int id) const {
    return LoadStringIn(id, CurrentLanguage());
}

ImageFileOptions Context::ImageFileDefaults() const {
    std::lock_guard lock(m_mutex);
    return m_imageFileDefaults;
}

void Context::SetImageFileDefaults(const ImageFileOptions& options) {
    std::lock_guard lock(m_mutex);
    m_imageFileDefaults = options;
}

}  // namespace orv
