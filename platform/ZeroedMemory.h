#pragma once
// Zero-filled arrays whose pages the system zeroes when they are first
// written: a large buffer costs nothing until used, and the thread that
// writes it (often a worker) takes its page faults rather than the thread
// that made it. Page faults are dear, on virtual machines most of all.
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace orv {

// Gives a zeroed array back: a heap block, or a mapping of its own of
// `mapped` bytes (MapZeroed), which `recycle` keeps for the next recycled
// buffer it can hold (MakeRecycledInLargePages).
struct ZeroedDeleter {
    std::size_t mapped = 0;
    bool recycle = false;
    void operator()(void* p) const noexcept;
};

template <typename T>
using ZeroedArray = std::unique_ptr<T[], ZeroedDeleter>;

// n values of T, all bits zero; throws std::bad_alloc.
template <typename T>
ZeroedArray<T> MakeZeroed(std::size_t n) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "zeroed bytes must be a valid T that needs no destructor");
    void* p = std::calloc(n == 0 ? 1 : n, sizeof(T));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return ZeroedArray<T>(static_cast<T*>(p));
}

// A zeroed array that knows its length.
template <typename T>
class ZeroedBuffer {
public:
    ZeroedBuffer() = default;
    explicit ZeroedBuffer(std::size_t n) : m_data(MakeZeroed<T>(n)), m_size(n) {}
    T* data() { return m_data.get(); }
    const T* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }

private:
    ZeroedArray<T> m_data;
    std::size_t m_size = 0;
};

// Zeroed memory in a mapping of its own, for buffers of megabytes that are
// written whole: it starts and ends on 2 MB bounds and asks for large pages
// before any is touched, so that every page of it is a large one. A heap
// block of that size comes in small pages, at its unaligned ends or whole
// where the heap hands out memory it had before: a page fault each,
// thousands for a few buffers. Returns the start and the mapping's bytes;
// throws std::bad_alloc.
std::pair<void*, std::size_t> MapZeroed(std::size_t bytes);

// A mapping of at least `bytes` in large pages that a recycled buffer gave
// back (the smallest such), its old bytes still in it, or a fresh one
// (MapZeroed). Returns the start and the mapping's bytes; throws
// std::bad_alloc.
std::pair<void*, std::size_t> MapRecycled(std::size_t bytes);

// Gives every mapping kept for recycled buffers back to the system.
void ReleaseRecycledMappings();

// Buffers from this size on are worth a mapping in large pages of their own.
inline constexpr std::size_t kLargePageBufferBytes = std::size_t{1} << 20;

namespace detail {

// From kLargePageBufferBytes on, n values of T in a mapping of large pages,
// a fresh one or (recycled) one given back; below that, a zeroed heap block.
template <typename T>
ZeroedArray<T> InLargePages(std::size_t n, bool recycled) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "zeroed or old bytes must be a valid T that needs no destructor");
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) {
        throw std::bad_alloc();
    }
    if (n * sizeof(T) < kLargePageBufferBytes) {
        return MakeZeroed<T>(n);
    }
    const auto [p, mapped] = recycled ? MapRecycled(n * sizeof(T)) : MapZeroed(n * sizeof(T));
    return ZeroedArray<T>(static_cast<T*>(p), ZeroedDeleter{mapped, recycled});
}

}  // namespace detail

// n values of T, all bits zero, for a buffer written whole: from
// kLargePageBufferBytes on in large pages of its own (MapZeroed), below that
// from the heap as MakeZeroed. Throws std::bad_alloc.
template <typename T>
ZeroedArray<T> MakeZeroedInLargePages(std::size_t n) {
    return detail::InLargePages<T>(n, false);
}

// n values of T for a buffer its maker writes whole before anything reads
// it, such as a band of a picture's rows: from kLargePageBufferBytes on, a
// mapping an earlier such buffer of its size or larger gave back, with that
// buffer's bytes still in it. A print reads band after band of one size;
// each fresh band would have the system find and zero (on a virtual machine,
// also back) megabytes of new pages. Below that size a heap block, zeroed.
// Throws std::bad_alloc.
template <typename T>
ZeroedArray<T> MakeRecycledInLargePages(std::size_t n) {
    return detail::InLargePages<T>(n, true);
}

}  // namespace orv
