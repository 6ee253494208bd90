#include "platform/ZeroedMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <vector>

namespace orv {

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

// Mappings recycled buffers gave back. A job's few bands in flight need only
// a few (of one or two sizes when blocks of two widths share bands); the
// bounds keep a job's peak memory near what its bands in flight take, and a
// job's end gives them all back (ReleaseRecycledMappings).
class RecycledMappings {
public:
    static constexpr std::size_t kMostMappings = 8;
    static constexpr std::size_t kMostBytes = std::size_t{128} << 20;

    // Room for every mapping kept, so that giving one back never allocates.
    RecycledMappings() { m_kept.reserve(kMostMappings); }

    // The smallest kept mapping of at least `size` bytes, of those the one
    // given back last (its pages the likeliest still in the caches), or
    // {nullptr, 0}. A buffer smaller than the mappings kept takes one of
    // them rather than pages of its own: bands that end a picture or begin
    // one are shorter than the others, each by another count of rows, and
    // mappings kept only for their sizes would hold more memory the longer
    // the job.
    std::pair<void*, std::size_t> Take(std::size_t size) {
        std::lock_guard lock(m_mutex);
        auto best = m_kept.rend();
        for (auto it = m_kept.rbegin(); it != m_kept.rend(); ++it) {
            if (it->second >= size && (best == m_kept.rend() || it->second < best->second)) {
                best = it;
            }
        }
        if (best == m_kept.rend()) {
            return {nullptr, 0};
        }
        const auto taken = *best;
        m_kept.erase(std::next(best).base());
        m_bytes -= taken.second;
        return taken;
    }

    // Keeps the mapping when there is room, else unmaps it.
    void Give(void* p, std::size_t size) {
        {
            std::lock_guard lock(m_mutex);
            if (m_kept.size() < kMostMappings && m_bytes + size <= kMostBytes) {
                m_kept.emplace_back(p, size);
                m_bytes += size;
                return;
            }
        }
        munmap(p, size);
    }

    // Unmaps every kept mapping; the room for them stays.
    void Release() {
        std::vector<std::pair<void*, std::size_t>> kept;
        kept.reserve(kMostMappings);
        {
            std::lock_guard lock(m_mutex);
            kept.swap(m_kept);
            m_bytes = 0;
        }
        for (const auto& [p, size] : kept) {
            munmap(p, size);
        }
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<void*, std::size_t>> m_kept;
    std::size_t m_bytes = 0;
};

// Never destroyed: a buffer may be given back while the process exits.
RecycledMappings& Recycled() {
    static auto* const recycled = new RecycledMappings;
    return *recycled;
}

std::size_t LargePagesFor(std::size_t bytes) {
    return (std::max<std::size_t>(bytes, 1) + kLargePage - 1) / kLargePage * kLargePage;
}

}  // namespace

void ZeroedDeleter::operator()(void* p) const noexcept {
    if (mapped == 0) {
        std::free(p);
    } else if (recycle) {
        Recycled().Give(p, mapped);
    } else {
        munmap(p, mapped);
    }
}

std::pair<void*, std::size_t> MapZeroed(std::size_t bytes) {
    if (bytes > (static_cast<std::size_t>(-1) >> 1)) {
        throw std::bad_alloc();
    }
    const std::size_t size = LargePagesFor(bytes);
    // A large page more is mapped, to start on a large-page bound.
    const std::size_t span = size + kLargePage;
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (begin + kLargePage - 1) & ~std::uintptr_t{kLargePage - 1};
    const std::uintptr_t end = begin + span;
    if (aligned > begin) {
        munmap(p, aligned - begin);
    }
    if (end > aligned + size) {
        munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    }
    // Advice only: a refusal leaves small pages.
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return {reinterpret_cast<void*>(aligned), size};
}

std::pair<void*, std::size_t> MapRecycled(std::size_t bytes) {
    if (bytes > (static_cast<std::size_t>(-1) >> 1)) {
        throw std::bad_alloc();
    }
    if (const auto kept = Recycled().Take(LargePagesFor(bytes)); kept.first != nullptr) {
        return kept;
    }
    return MapZeroed(bytes);
}

void ReleaseRecycledMappings() {
    Recycled().Release();
}

}  // namespace orv
