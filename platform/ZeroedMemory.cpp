#include "platform/ZeroedMemory.h"

#include <sys/mman.h>

#include <cstdint>

namespace orv {

void PreferLargePages(void* p, std::size_t bytes) noexcept {
    constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (begin + kLarge - 1) & ~(kLarge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kLarge - 1);
    if (p != nullptr && last > first) {
        // Advice only: a refusal leaves ordinary pages.
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
}

}  // namespace orv
