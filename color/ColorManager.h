#pragma once
// CColorManager: the program's single colour engine (g_colorManager). It holds
// the working profiles named in the settings (monitor RGB, input RGB, input
// CMYK, output CMYK), the rendering intent, the transforms between them and up
// to 100 profiles embedded in images, and converts pixel rows between RGB and
// CMYK through them.
//
// Print threads convert rows while the user may reload the settings: rows are
// converted under a shared lock, and a reload or slot change builds its
// transforms aside and swaps them in under the exclusive lock, so a row is
// always converted wholly by the old or wholly by the new set.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>

#include "color/IccProfile.h"
#include "color/LcmsTypes.h"
#include "color/TransformCache.h"

class CProfile;
namespace orv {
class Context;
}

// String-table id of "ICC profile load error!", raised by the callers that
// cannot go on without the working profiles.
constexpr int kErrIccProfileLoad = 61447;

// The two pixel formats the engine handles: 3 bytes R, G, B and 4 bytes
// C, M, Y, K (0 = no ink).
// The values are the library's TYPE_RGB_8 and TYPE_CMYK_8.
constexpr std::uint32_t kFormatRgb8 = 0x40019;
constexpr std::uint32_t kFormatCmyk8 = 0x60021;

// Settings section and the built-in profile files, relative to the program folder.
inline constexpr const char* kIccProfileSection = "ICCProfile";
inline constexpr const char* kBuiltinMonitorProfile =
    "profile/monitor/sRGB Color Space Profile.ICM";
inline constexpr const char* kBuiltinInputRgbProfile = "profile/input/sRGB Color Space Profile.ICM";
inline constexpr const char* kBuiltinCmykProfile = "profile/output/DefaultCMYK.icm";

class CColorManager {
public:
    static constexpr int kSlotCount = 100;

    // The working profile names after "default" and "none" are resolved.
    struct ProfileNames {
        std::string monitor;
        std::string inputRgb;
        std::string inputCmyk;
        std::string outputCmyk;
        int intent = 0;
    };

    // Reads its settings from the profile (null = the application profile at
    // each load), so a test can build an engine of its own.
    explicit CColorManager(CProfile* profile = nullptr);
    virtual ~CColorManager();
    CColorManager(const CColorManager&) = delete;
    CColorManager& operator=(const CColorManager&) = delete;

    // Re-reads section "ICCProfile" of its profile, drops every
    // embedded-profile slot and rebuilds the working transforms; the ready
    // flag follows the result.
    void LoadSettings();
    // Opens the four named profiles and rebuilds the working transforms from
    // them: 1 when all four opened with the right colour spaces, else 0.
    int BuildTransforms();

    // Converts count pixels between kFormatRgb8 and kFormatCmyk8, through the
    // slot's own profile when it holds one of the source's colour space, else
    // through the working transforms. Same-space pairs without a transform are
    // copied. 1 when the destination was written, 0 otherwise.
    int TransformRow(const void* source, std::uint32_t sourceFormat, void* destination,
                     std::uint32_t destinationFormat, unsigned count, int slot) const;
    // 1 when the slot's own transform to the destination format converted the row.
    int TransformWithSlot(const void* source, void* destination, std::uint32_t destinationFormat,
                          unsigned count, int slot) const;

    // Registers an image's profile: its slot (1..99; 0, shared, once all are
    // taken), or -1 (no slot) for an empty profile and for one that does not
    // open or is neither RGB nor CMYK. The bytes are not kept.
    int AddEmbeddedProfile(const void* bytes, std::size_t size);
    int AddEmbeddedProfile(std::span<const std::uint8_t> bytes) {
        return AddEmbeddedProfile(bytes.data(), bytes.size());
    }
    // Releases the slot; -1 and numbers outside the slots are ignored.
    void FreeEmbeddedProfile(int slot);

    // The ready flag: the last load opened all four working profiles.
    bool IsReady() const { return m_bReady.load(std::memory_order_acquire) != 0; }
    ProfileNames GetProfileNames() const;

private:
    // Each built the first time a row needs it.
    struct WorkingTransforms {
        std::shared_ptr<orv::CachedTransform> rgbToCmyk;
        std::shared_ptr<orv::CachedTransform> cmykToCmyk;
        std::shared_ptr<orv::CachedTransform> rgbToMonitor;
        std::shared_ptr<orv::CachedTransform> cmykToMonitor;
    };
    struct Slot {
        orv::LcmsProfile profile;
        std::uint32_t colorSpace = 0;
        std::shared_ptr<orv::CachedTransform> toMonitor;
        std::shared_ptr<orv::CachedTransform> toOutput;
    };

    // Callers hold m_writeLock.
    int BuildTransformsLocked(bool releaseSlots);
    int TransformWithSlotShared(const void* source, void* destination,
                                std::uint32_t destinationFormat, unsigned count, int slot) const;

    std::atomic<int> m_bReady{0};

    // Serialises everything that changes the engine: loads, builds and slot
    // changes. Only its holder touches the names, the profiles and the intent.
    mutable std::mutex m_writeLock;
    std::string m_strMonitorName;
    std::string m_strInputRgbName;
    std::string m_strInputCmykName;
    std::string m_strOutputCmykName;
    CIccProfile m_monitorProfile;
    CIccProfile m_inputRgbProfile;
    CIccProfile m_inputCmykProfile;
    CIccProfile m_outputCmykProfile;
    // The bytes of the four profiles as last opened: what their transforms are kept by.
    orv::ProfileBytes m_monitorBytes;
    orv::ProfileBytes m_inputRgbBytes;
    orv::ProfileBytes m_inputCmykBytes;
    orv::ProfileBytes m_outputCmykBytes;
    int m_nRenderIntent = 0;
    // Transforms by profile set, so a reload or an image's profile met again
    // reuses what was built.
    orv::TransformCache m_cache;

    // Shared while rows are converted; exclusive while transforms or slots change.
    // The library's shared mutex lets new readers in while a writer waits, so
    // busy print threads would hold off a reload for ever: every reader first
    // passes the turnstile, which a waiting writer holds closed.
    std::shared_lock<std::shared_mutex> ReadLock() const;
    std::unique_lock<std::shared_mutex> WriteLock();
    mutable std::mutex m_turnstile;
    mutable std::shared_mutex m_transformLock;
    WorkingTransforms m_transforms;
    std::array<Slot, kSlotCount> m_slots;

    CProfile* const m_pProfile = nullptr;
};

// The process's colour engine, reading the application profile.
extern CColorManager g_colorManager;

// The engine installed in the context, else g_colorManager.
CColorManager& CurrentColorManager();
CColorManager& CurrentColorManager(const orv::Context& context);
