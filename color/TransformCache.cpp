#include "color/TransformCache.h"

#include <algorithm>
#include <span>
#include <system_error>

#include "color/LcmsHandle.h"
#include "platform/File.h"

namespace orv {

namespace {

// Far above any printer's profile; a larger file is not read whole.
constexpr std::uintmax_t kLargestProfile = std::uintmax_t{64} << 20;

bool SameBytes(const ProfileBytes& a, const ProfileBytes& b) {
    if (a == b) {
        return true;
    }
    return a != nullptr && b != nullptr && *a == *b;
}

}  // namespace

ProfileBytes ReadProfileBytes(const std::string& path) {
    NamedFileStream in(path);
    if (!in || !in.seekg(0, std::ios::end)) {
        return nullptr;
    }
    const std::streamoff size = in.tellg();
    if (size <= 0 || static_cast<std::uintmax_t>(size) > kLargestProfile) {
        return nullptr;
    }
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes->data()), size)) {
        return nullptr;
    }
    return bytes;
}

CachedTransform::CachedTransform(ProfileBytes input, std::uint32_t inputFormat, ProfileBytes output,
                                 std::uint32_t outputFormat, int intent, std::uint32_t flags)
    : m_input(std::move(input)),
      m_output(std::move(output)),
      m_inputFormat(inputFormat),
      m_outputFormat(outputFormat),
      m_intent(intent),
      m_flags(flags) {}

CachedTransform::~CachedTransform() {
    std::lock_guard lock(m_aheadLock);
    if (m_ahead.joinable()) {
        m_ahead.join();
    }
}

void CachedTransform::Build() {
    if (m_input == nullptr || m_output == nullptr) {
        return;
    }
    // The transform keeps what it needs of the profiles; they close here.
    const LcmsProfile input = OpenProfileMemory(std::span<const std::uint8_t>(*m_input));
    const LcmsProfile output = OpenProfileMemory(std::span<const std::uint8_t>(*m_output));
    m_transform = CreateTransform(input.get(), m_inputFormat, output.get(), m_outputFormat,
                                  m_intent, m_flags);
}

void* CachedTransform::Get() {
    std::call_once(m_built, [this] { Build(); });
    return m_transform.get();
}

void CachedTransform::BuildAhead() {
    std::lock_guard lock(m_aheadLock);
    if (m_ahead.joinable()) {
        return;
    }
    // A thread of its own rather than the executor's: the process's colour
    // engine outlives the executor's workers, and this thread must be joined
    // by whoever ends the transform.
    try {
        m_ahead = std::thread([this] {
            try {
                Get();
            } catch (...) {
                // The first row that needs the transform builds it again
                // and sees the failure itself.
            }
        });
    } catch (const std::system_error&) {
        // Without a thread the first row that needs it builds it.
    }
}

bool CachedTransform::Matches(const ProfileBytes& input, std::uint32_t inputFormat,
                              const ProfileBytes& output, std::uint32_t outputFormat, int intent,
                              std::uint32_t flags) const {
    return m_inputFormat == inputFormat && m_outputFormat == outputFormat && m_intent == intent &&
           m_flags == flags && SameBytes(m_input, input) && SameBytes(m_output, output);
}

std::shared_ptr<CachedTransform> TransformCache::Get(const ProfileBytes& input,
                                                     std::uint32_t inputFormat,
                                                     const ProfileBytes& output,
                                                     std::uint32_t outputFormat, int intent,
                                                     std::uint32_t flags) {
    std::shared_ptr<CachedTransform> found;
    std::list<std::shared_ptr<CachedTransform>> dropped;
    {
        std::lock_guard lock(m_lock);
        const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& entry) {
            return entry->Matches(input, inputFormat, output, outputFormat, intent, flags);
        });
        if (it != m_entries.end()) {
            m_entries.splice(m_entries.begin(), m_entries, it);
        } else {
            m_entries.push_front(std::make_shared<CachedTransform>(input, inputFormat, output,
                                                                   outputFormat, intent, flags));
        }
        found = m_entries.front();
        // Entries only the cache holds, beyond the newest few, go (the one
        // asked for counts as the newest of them).
        std::size_t unused = 0;
        for (auto e = m_entries.begin(); e != m_entries.end();) {
            const long onlyCache = e == m_entries.begin() ? 2 : 1;
            if (e->use_count() == onlyCache && ++unused > kKeptUnused) {
                const auto next = std::next(e);
                dropped.splice(dropped.end(), m_entries, e);
                e = next;
            } else {
                ++e;
            }
        }
    }
    // Freed outside the lock: one may still be waiting for its build.
    dropped.clear();
    return found;
}

}  // namespace orv
