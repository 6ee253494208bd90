#include "platform/ZeroedMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace orv {

void ZeroedDeleter::operator()(void* p) const noexcept {
    if (mapped != 0) {
        munmap(p, mapped);
    } else {
        std::free(p);
    }
}

std::pair<void*, std::size_t> MapZeroed(std::size_t bytes) {
    constexpr std::size_t kLargePage = std::size_t{2} << 20;
    if (bytes > (static_cast<std::size_t>(-1) >> 1)) {
        throw std::bad_alloc();
    }
    const std::size_t size =
        (std::max<std::size_t>(bytes, 1) + kLargePage - 1) / kLargePage * kLargePage;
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

}  // namespace orv
