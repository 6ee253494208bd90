#pragma once
// The two row codings every output path shares: dots packed into bits (a
// nonzero byte becomes a set bit, first byte in the most significant bit) and
// the PackBits-style run coding of packed rows used by printers and RIP files.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace orv {

// Packs n bytes into (n + 7) / 8 bytes; unused bits of the last byte are 0.
std::size_t PackNonZeroBits(const std::uint8_t* src, std::size_t n, std::uint8_t* out);

// The dot values the diffusion writes (16 bits per dot) packed for the
// printer or a RIP file straight away, first dot in the most significant bits,
// unused bits of the last byte 0; both return the bytes written.
// One bit per dot, set where the value's low byte is nonzero: what a one-bit
// printer makes of a row. (n + 7) / 8 bytes.
std::size_t PackDotValuesOneBit(const std::uint16_t* values, std::size_t n, std::uint8_t* out);
// Two bits per dot, the value's low two bits (its dot size code). (n + 3) / 4 bytes.
std::size_t PackDotValuesTwoBits(const std::uint16_t* values, std::size_t n, std::uint8_t* out);
// The same from a row of values as bytes, two per dot, low byte first (the
// form a printer's row copy holds them in).
std::size_t PackDotBytesTwoBits(const std::uint8_t* lowFirst, std::size_t n, std::uint8_t* out);

// The same packings a word at a time: what machines without vector
// instructions run, and what packs the last dots of a row that the vector
// forms leave over. The tests and benchmarks hold the vector forms against them.
namespace scalar {
std::size_t PackNonZeroBits(const std::uint8_t* src, std::size_t n, std::uint8_t* out);
std::size_t PackDotValuesOneBit(const std::uint16_t* values, std::size_t n, std::uint8_t* out);
std::size_t PackDotValuesTwoBits(const std::uint16_t* values, std::size_t n, std::uint8_t* out);
std::size_t PackDotBytesTwoBits(const std::uint8_t* lowFirst, std::size_t n, std::uint8_t* out);
}  // namespace scalar

// Run codes n bytes into out: a header byte c >= 0 is followed by c + 1 literal
// bytes, c < 0 by one byte standing for 1 - c copies. Two equal neighbours
// always start a repeat run; runs hold at most 128 bytes, so -128 never
// appears. Never reads past src[n - 1]; out needs RunLengthBound(n) bytes.
std::size_t RunLengthEncode(const std::uint8_t* src, std::size_t n, std::uint8_t* out);

// Literal count bytes a printer's data stream must not carry (bit c set:
// count byte c, that is a literal run of c + 1 bytes, is never written).
struct ForbiddenCounts {
    std::uint64_t bits[2] = {0, 0};
    constexpr ForbiddenCounts(std::initializer_list<int> counts) {
        for (int c : counts) {
            bits[c / 64] |= std::uint64_t{1} << (c % 64);
        }
    }
    constexpr bool Has(std::size_t c) const { return (bits[c / 64] >> (c % 64)) & 1u; }
};

// RunLengthEncode, except that a literal run whose count byte is forbidden is
// written as two runs, the shorter one first (13 bytes: 6 and 7). Repeat
// counts are never affected: they are negative, and the forbidden ones are
// command bytes below 0x80. The halves must not be forbidden themselves.
std::size_t RunLengthEncodeAvoiding(const std::uint8_t* src, std::size_t n, std::uint8_t* out,
                                    const ForbiddenCounts& forbidden);

// Replaces every byte of data equal to one of values by that value minus 1.
void LowerBytes(std::uint8_t* data, std::size_t n, std::initializer_list<std::uint8_t> values);

// The worst case is a one-byte literal before every pair (4 bytes per 3);
// 128 bytes more let the encoder copy literals in whole blocks.
constexpr std::size_t RunLengthBound(std::size_t n) {
    return n + n / 3 + 2 + 128;
}

}  // namespace orv
