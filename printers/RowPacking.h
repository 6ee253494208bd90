#pragma once
// The two row codings every output path shares: dots packed into bits (a
// nonzero byte becomes a set bit, first byte in the most significant bit) and
// the PackBits-style run coding of packed rows used by printers and RIP files.

#include <cstddef>
#include <cstdint>

namespace orv {

// Packs n bytes into (n + 7) / 8 bytes; unused bits of the last byte are 0.
std::size_t PackNonZeroBits(const std::uint8_t* src, std::size_t n, std::uint8_t* out);

// Run codes n bytes into out: a header byte c >= 0 is followed by c + 1 literal
// bytes, c < 0 by one byte standing for 1 - c copies. Two equal neighbours
// always start a repeat run; runs hold at most 128 bytes, so -128 never
// appears. Never reads past src[n - 1]; out needs RunLengthBound(n) bytes.
std::size_t RunLengthEncode(const std::uint8_t* src, std::size_t n, std::uint8_t* out);

// The worst case is a one-byte literal before every pair (4 bytes per 3);
// 128 bytes more let the encoder copy literals in whole blocks.
constexpr std::size_t RunLengthBound(std::size_t n) {
    return n + n / 3 + 2 + 128;
}

}  // namespace orv
