#pragma once
// Colour transforms kept by what they are made of: the bytes of their two
// profiles, the pixel formats, the intent and the flags. A transform is
// built the first time a row needs it (or ahead, on a thread of its own),
// and the same profile set asks for it again without paying for the
// library's precalculation, which takes a good part of a second. Keying on
// the bytes rather than a file's name means a profile changed on disk is
// never served from an older build.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "color/LcmsTypes.h"

namespace orv {

using ProfileBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The bytes of the profile file, or null when it cannot be read or is
// larger than any profile the engine takes.
ProfileBytes ReadProfileBytes(const std::string& path);

class CachedTransform {
public:
    CachedTransform(ProfileBytes input, std::uint32_t inputFormat, ProfileBytes output,
                    std::uint32_t outputFormat, int intent, std::uint32_t flags);
    // Waits for a build started ahead.
    ~CachedTransform();
    CachedTransform(const CachedTransform&) = delete;
    CachedTransform& operator=(const CachedTransform&) = delete;

    // The library's transform (cmsHTRANSFORM), built on the first call; null
    // when either profile is missing or the library refuses the pair. Callers
    // arriving during the build wait for it.
    void* Get();
    // Starts the build on a thread of its own unless it was built or started.
    void BuildAhead();

    bool Matches(const ProfileBytes& input, std::uint32_t inputFormat, const ProfileBytes& output,
                 std::uint32_t outputFormat, int intent, std::uint32_t flags) const;

private:
    void Build();

    const ProfileBytes m_input;
    const ProfileBytes m_output;
    const std::uint32_t m_inputFormat;
    const std::uint32_t m_outputFormat;
    const int m_intent;
    const std::uint32_t m_flags;
    std::once_flag m_built;
    LcmsTransform m_transform;
    std::mutex m_aheadLock;
    std::thread m_ahead;
};

// The transforms of a colour engine. Those still held by the engine stay;
// of the others only the most recently asked for are kept.
class TransformCache {
public:
    static constexpr std::size_t kKeptUnused = 8;

    std::shared_ptr<CachedTransform> Get(const ProfileBytes& input, std::uint32_t inputFormat,
                                         const ProfileBytes& output, std::uint32_t outputFormat,
                                         int intent, std::uint32_t flags = kTransformFlags);

private:
    std::mutex m_lock;
    // Most recently asked for first.
    std::list<std::shared_ptr<CachedTransform>> m_entries;
};

}  // namespace orv
