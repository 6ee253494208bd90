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

namespace orv {

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

template <typename T>
using ZeroedArray = std::unique_ptr<T[], FreeDeleter>;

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

// Asks for 2 MB pages over the buffer's 2 MB-aligned part: a few hundred
// page faults for hundreds of megabytes instead of tens of thousands. Only
// for buffers that are written whole (a large page is held whole); without
// large pages the buffer works as before.
void PreferLargePages(void* p, std::size_t bytes) noexcept;

}  // namespace orv
