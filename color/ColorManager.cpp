/*
 * Loads the profile names, builds the transforms between those profiles and converts pixel rows
 * through them. A row first tries the transform of its image's slot, then the working transform
 * for its pair of formats, and last a plain copy when both formats are the same. Changes take
 * m_writeLock first and the exclusive transform lock second, the latter only for a swap; rows take
 * just the shared lock. LoadSettings has to run before rows can change colour space, and embedded
 * profiles are added after it, since a load empties the slots.
 */
#include "color/ColorManager.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "color/LcmsHandle.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

// The header spells the two format values out as numbers; the build stops here if they ever differ
// from the library's, because they are passed to it unchanged.
static_assert(kFormatRgb8 == TYPE_RGB_8 && kFormatCmyk8 == TYPE_CMYK_8);

// Construction only stores a null profile pointer. Until LoadSettings runs, IsReady is false and
// TransformRow can do no more than copy rows between equal formats.
CColorManager g_colorManager;

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // The size test comes first because std::equal reads as many characters from b as a has. The
    // casts matter too: std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The text after the last folder separator; settings written elsewhere may
// carry either kind.
std::string_view FileNamePart(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool SameFileName(std::string_view a, std::string_view b) {
    return EqualsNoCase(FileNamePart(a), FileNamePart(b));
}

std::string ResolveDefault(const std::string& name, const char* builtin) {
    if (EqualsNoCase(name, "default")) {
        return (orv::ProgramFolder() / builtin).string();
    }
    return name;
}

}  // namespace

CColorManager::CColorManager(CProfile* profile) : m_pProfile(profile) {}

CColorManager& CurrentColorManager() {
    return CurrentColorManager(orv::Context::Default());
}

CColorManager& CurrentColorManager(const orv::Context& context) {
    CColorManager* installed = context.ColorManager();
    return installed != nullptr ? *installed : g_colorManager;
}

CColorManager::~CColorManager() = default;

// The gate is let go before the shared lock is requested, so readers hold each other up only for a
// moment. A thread must not call this while it already holds the shared lock: a writer waiting in
// between keeps the gate closed, and both would wait for ever.
std::shared_lock<std::shared_mutex> CColorManager::ReadLock() const {
    { std::lock_guard gate(m_turnstile); }
    return std::shared_lock(m_transformLock);
}

// The gate stays closed while the rows under way finish and opens on return, when the exclusive
// lock is already held. Readers that then pass the gate wait at the transform lock.
std::unique_lock<std::shared_mutex> CColorManager::WriteLock() {
    std::lock_guard gate(m_turnstile);
    return std::unique_lock(m_transformLock);
}

void CColorManager::LoadSettings() {
    std::lock_guard writer(m_writeLock);
    // The shared pointer keeps the application profile alive until all the settings are read.
    const std::shared_ptr<CProfile> appProfile = m_pProfile != nullptr ? nullptr : AppProfilePtr();
    const CProfile& profile = m_pProfile != nullptr ? *m_pProfile : *appProfile;
    m_strInputRgbName =
        profile.GetProfileString(kIccProfileSection, "InputRGBProfileName", "default");
    m_strInputCmykName =
        profile.GetProfileString(kIccProfileSection, "InputCMYKProfileName", "default");
    m_strOutputCmykName =
        profile.GetProfileString(kIccProfileSection, "OutputCMYKProfileName", "default");
    m_nRenderIntent = profile.GetProfileInt(kIccProfileSection, "RendIntent", 0);
    // The monitor profile is always the built-in one: no setting, and no
    // display-profile lookup, selects another.
    m_strMonitorName = ResolveDefault("default", kBuiltinMonitorProfile);
    m_strInputRgbName = ResolveDefault(m_strInputRgbName, kBuiltinInputRgbProfile);
    m_strOutputCmykName = ResolveDefault(m_strOutputCmykName, kBuiltinCmykProfile);
    m_strInputCmykName = ResolveDefault(m_strInputCmykName, kBuiltinCmykProfile);
    // This has to follow the resolving of the output name, which is copied here. Equal names then
    // mean that no CMYK to CMYK transform is made and such rows are copied unchanged.
    if (EqualsNoCase(m_strInputCmykName, "none")) {
        m_strInputCmykName = m_strOutputCmykName;
    }

    // Slots are released because their transforms lead to the monitor and output profiles of the
    // previous load. The release store pairs with the acquire load in IsReady.
    m_bReady.store(BuildTransformsLocked(true), std::memory_order_release);
}

int CColorManager::BuildTransforms() {
    std::lock_guard writer(m_writeLock);
    const int ready = BuildTransformsLocked(false);
    m_bReady.store(ready, std::memory_order_release);
    return ready;
}

int CColorManager::BuildTransformsLocked(bool releaseSlots) {
    WorkingTransforms fresh;
    int ready = 0;
    const struct {
        CIccProfile& profile;
        orv::ProfileBytes& bytes;
        const std::string& name;
        std::uint32_t space;
    } profiles[] = {
        {m_monitorProfile, m_monitorBytes, m_strMonitorName, kIccSpaceRgb},
        {m_inputRgbProfile, m_inputRgbBytes, m_strInputRgbName, kIccSpaceRgb},
        {m_inputCmykProfile, m_inputCmykBytes, m_strInputCmykName, kIccSpaceCmyk},
        {m_outputCmykProfile, m_outputCmykBytes, m_strOutputCmykName, kIccSpaceCmyk},
    };
    // The search stops at the first profile that does not open, so the ones after it are not
    // touched. The table holds references, so Open and the byte reads act on the members
    // themselves.
    const bool opened = std::all_of(std::begin(profiles), std::end(profiles), [](const auto& p) {
        const bool open = p.profile.Open(p.name) == 1;
        p.bytes = open ? orv::ReadProfileBytes(p.name) : nullptr;
        return open;
    });
    const bool spacesMatch =
        opened && std::all_of(std::begin(profiles), std::end(profiles),
                              [](const auto& p) { return p.profile.GetColorSpace() == p.space; });
    if (spacesMatch) {
        const int intent = m_nRenderIntent;
        fresh.rgbToCmyk =
            m_cache.Get(m_inputRgbBytes, kFormatRgb8, m_outputCmykBytes, kFormatCmyk8, intent);
        // Every print of an RGB picture needs this one: it is built while the
        // caller goes on (a job opens meanwhile), the others when first used.
        fresh.rgbToCmyk->BuildAhead();
        fresh.cmykToMonitor =
            m_cache.Get(m_inputCmykBytes, kFormatCmyk8, m_monitorBytes, kFormatRgb8, intent);
        // Without a transform here TransformRow copies the row, which is right when source and
        // destination are the same profile. Only file names are compared; folders and letter case
        // do not count.
        if (!SameFileName(m_strInputCmykName, m_strOutputCmykName)) {
            fresh.cmykToCmyk = m_cache.Get(m_inputCmykBytes, kFormatCmyk8, m_outputCmykBytes,
                                           kFormatCmyk8, intent);
        }
        if (!SameFileName(m_strInputRgbName, m_strMonitorName)) {
            fresh.rgbToMonitor =
                m_cache.Get(m_inputRgbBytes, kFormatRgb8, m_monitorBytes, kFormatRgb8, intent);
        }
        ready = 1;
    }

    // The old handles are freed after the lock is released, so converting
    // threads wait only for the swap itself.
    std::array<Slot, kSlotCount> released;
    {
        auto exclusive = WriteLock();
        // The swap happens even when a profile failed: fresh is then empty, so conversions between
        // RGB and CMYK return 0 instead of going on with the former set.
        std::swap(m_transforms, fresh);
        if (releaseSlots) {
            std::swap(m_slots, released);
        }
    }
    return ready;
}

int CColorManager::TransformRow(const void* source, std::uint32_t sourceFormat, void* destination,
                                std::uint32_t destinationFormat, unsigned count, int slot) const {
    // The lock is held until the row is done. The raw pointers taken below stay valid only because
    // no swap can release their owners meanwhile.
    const auto shared = ReadLock();
    if (slot >= 0 && slot < kSlotCount && m_slots[static_cast<std::size_t>(slot)].profile) {
        const std::uint32_t space = m_slots[static_cast<std::size_t>(slot)].colorSpace;
        if ((sourceFormat == kFormatRgb8 && space == kIccSpaceRgb) ||
            (sourceFormat == kFormatCmyk8 && space == kIccSpaceCmyk)) {
            // A slot that cannot convert to this destination is no error; the row goes on to the
            // working transforms.
            if (TransformWithSlotShared(source, destination, destinationFormat, count, slot)) {
                return 1;
            }
        }
    }

    orv::CachedTransform* cached = nullptr;
    // Doubles as the permission to copy: it stays 0 for pairs that change the colour space, where
    // a copy would be meaningless. Ten pixels make 30 bytes in RGB and 40 in CMYK.
    std::size_t copyBytes = 0;
    if (sourceFormat == kFormatRgb8 && destinationFormat == kFormatRgb8) {
        cached = m_transforms.rgbToMonitor.get();
        copyBytes = std::size_t{3} * count;
    } else if (sourceFormat == kFormatRgb8 && destinationFormat == kFormatCmyk8) {
        cached = m_transforms.rgbToCmyk.get();
    } else if (sourceFormat == kFormatCmyk8 && destinationFormat == kFormatRgb8) {
        cached = m_transforms.cmykToMonitor.get();
    } else if (sourceFormat == kFormatCmyk8 && destinationFormat == kFormatCmyk8) {
        cached = m_transforms.cmykToCmyk.get();
        copyBytes = std::size_t{4} * count;
    } else {
        return 0;
    }
    cmsHTRANSFORM transform = cached != nullptr ? cached->Get() : nullptr;
    if (transform != nullptr) {
        cmsDoTransform(transform, source, destination, count);
        return 1;
    }
    if (copyBytes == 0) {
        return 0;
    }
    // memmove rather than memcpy, since source and destination may overlap or be the same row.
    std::memmove(destination, source, copyBytes);
    return 1;
}

int CColorManager::TransformWithSlot(const void* source, void* destination,
                                     std::uint32_t destinationFormat, unsigned count,
                                     int slot) const {
    const auto shared = ReadLock();
    return TransformWithSlotShared(source, destination, destinationFormat, count, slot);
}

// The caller holds the shared lock, which is why TransformRow comes here and not to
// TransformWithSlot. The source format is not checked: the row must be in the slot's own colour
// space. An empty slot has no transforms and gives 0.
int CColorManager::TransformWithSlotShared(const void* source, void* destination,
                                           std::uint32_t destinationFormat, unsigned count,
                                           int slot) const {
    if (slot < 0 || slot >= kSlotCount) {
        return 0;
    }
    const Slot& s = m_slots[static_cast<std::size_t>(slot)];
    orv::CachedTransform* cached = nullptr;
    if (destinationFormat == kFormatRgb8) {
        cached = s.toMonitor.get();
    } else if (destinationFormat == kFormatCmyk8) {
        cached = s.toOutput.get();
    }
    cmsHTRANSFORM transform = cached != nullptr ? cached->Get() : nullptr;
    if (transform == nullptr) {
        return 0;
    }
    cmsDoTransform(transform, source, destination, count);
    return 1;
}

int CColorManager::AddEmbeddedProfile(const void* bytes, std::size_t size) {
    // No profile gets "no slot": handing out slot 0 here would let the caller's
    // later release drop whatever image shares slot 0.
    if (size == 0 || bytes == nullptr) {
        return -1;
    }
    std::lock_guard writer(m_writeLock);
    int slot = 0;
    // Slot 0 is left out of the search and remains the answer when 1 to 99 are taken. Reading the
    // slots needs no transform lock, as only holders of m_writeLock change them.
    for (int i = 1; i < kSlotCount; ++i) {
        if (!m_slots[static_cast<std::size_t>(i)].profile) {
            slot = i;
            break;
        }
    }
    Slot fresh;
    {
        // Slot 0 is shared once all others are taken: its occupant is dropped
        // even when the new profile turns out unusable.
        Slot old;
        auto exclusive = WriteLock();
        std::swap(m_slots[static_cast<std::size_t>(slot)], old);
        exclusive.unlock();
    }

    const auto* first = static_cast<const std::uint8_t*>(bytes);
    fresh.profile = orv::OpenProfileMemory({first, size});
    if (!fresh.profile) {
        return -1;
    }
    fresh.colorSpace = static_cast<std::uint32_t>(cmsGetColorSpace(fresh.profile.get()));
    cmsUInt32Number format = 0;
    if (fresh.colorSpace == kIccSpaceCmyk) {
        format = kFormatCmyk8;
    } else if (fresh.colorSpace == kIccSpaceRgb) {
        format = kFormatRgb8;
    } else {
        return -1;
    }
    // The transforms get their own copy of the bytes, so they do not depend on the caller's buffer
    // after the return.
    const auto own = std::make_shared<const std::vector<std::uint8_t>>(first, first + size);
    fresh.toMonitor = m_cache.Get(own, format, m_monitorBytes, kFormatRgb8, m_nRenderIntent);
    fresh.toOutput = m_cache.Get(own, format, m_outputCmykBytes, kFormatCmyk8, m_nRenderIntent);
    {
        // Profile, colour space and both transforms appear in one swap, so a converting thread
        // sees the slot either empty or complete.
        auto exclusive = WriteLock();
        std::swap(m_slots[static_cast<std::size_t>(slot)], fresh);
    }
    return slot;
}

void CColorManager::FreeEmbeddedProfile(int slot) {
    if (slot < 0 || slot >= kSlotCount) {
        return;
    }
    std::lock_guard writer(m_writeLock);
    // Declared outside the lock's reach so that the profile and transforms are let go after the
    // unlock, without holding up rows.
    Slot old;
    auto exclusive = WriteLock();
    std::swap(m_slots[static_cast<std::size_t>(slot)], old);
    exclusive.unlock();
}

CColorManager::ProfileNames CColorManager::GetProfileNames() const {
    // Names and intent change only under this lock, so the copy is of one consistent set; a call
    // during a load waits for it. The values must follow the member order of ProfileNames.
    std::lock_guard writer(m_writeLock);
    return {m_strMonitorName, m_strInputRgbName, m_strInputCmykName, m_strOutputCmykName,
            m_nRenderIntent};
}
