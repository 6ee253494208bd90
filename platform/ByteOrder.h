#pragma once
// Unsigned fields of files and devices in either byte order. A field is read
// from, or written into, a buffer at an offset; one that would pass the
// buffer's end is never touched: reading it throws the file's "bad data"
// error, writing it is a fault of ours and throws std::out_of_range.

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace orv {

enum class Endian : std::uint8_t { Little, Big };

namespace byte_order_detail {

[[noreturn]] void ThrowFieldPastEnd();
[[noreturn]] void ThrowStorePastEnd();

// The unsigned type an N-byte field is read into and written from.
template <std::size_t N>
using Word = std::conditional_t<(N > 4), std::uint64_t, std::uint32_t>;

template <std::size_t N>
Word<N> Load(std::span<const std::uint8_t> bytes, std::size_t offset, Endian order) {
    if (offset > bytes.size() || bytes.size() - offset < N) {
        ThrowFieldPastEnd();
    }
    const std::uint8_t* p = bytes.data() + offset;
    Word<N> v = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t at = order == Endian::Little ? N - 1 - i : i;
        v = v << 8 | p[at];
    }
    return v;
}

template <std::size_t N>
void Store(std::span<std::uint8_t> bytes, std::size_t offset, Word<N> value, Endian order) {
    if (offset > bytes.size() || bytes.size() - offset < N) {
        ThrowStorePastEnd();
    }
    std::uint8_t* p = bytes.data() + offset;
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t at = order == Endian::Little ? i : N - 1 - i;
        p[at] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace byte_order_detail

inline std::uint16_t LoadU16(std::span<const std::uint8_t> bytes, std::size_t offset,
                             Endian order) {
    return static_cast<std::uint16_t>(byte_order_detail::Load<2>(bytes, offset, order));
}

inline std::uint32_t LoadU32(std::span<const std::uint8_t> bytes, std::size_t offset,
                             Endian order) {
    return byte_order_detail::Load<4>(bytes, offset, order);
}

inline std::uint64_t LoadU64(std::span<const std::uint8_t> bytes, std::size_t offset,
                             Endian order) {
    return byte_order_detail::Load<8>(bytes, offset, order);
}

// The low 16 bits of the value.
inline void StoreU16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value,
                     Endian order) {
    byte_order_detail::Store<2>(bytes, offset, value, order);
}

// The low 24 bits of the value.
inline void StoreU24(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value,
                     Endian order) {
    byte_order_detail::Store<3>(bytes, offset, value, order);
}

inline void StoreU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value,
                     Endian order) {
    byte_order_detail::Store<4>(bytes, offset, value, order);
}

inline void StoreU64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value,
                     Endian order) {
    byte_order_detail::Store<8>(bytes, offset, value, order);
}

}  // namespace orv
