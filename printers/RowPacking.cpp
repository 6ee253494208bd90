#include "printers/RowPacking.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orv {

namespace {

constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Bit 7 of each byte set where the byte of v is zero (exact for the lowest such byte).
std::uint64_t ZeroBytes(std::uint64_t v) {
    return (v - kOnes) & ~v & kHigh;
}

// Length of the repeat run of src[p] starting at p, at most limit - p.
std::size_t RepeatEnd(const std::uint8_t* src, std::size_t p, std::size_t limit) {
    const std::uint64_t pattern = kOnes * src[p];
    std::size_t q = p + 1;
    while (q + 8 <= limit) {
        const std::uint64_t diff = Load64(src + q) ^ pattern;
        if (diff != 0) {
            return q + static_cast<std::size_t>(std::countr_zero(diff) / 8);
        }
        q += 8;
    }
    while (q < limit && src[q] == src[p]) {
        ++q;
    }
    return q;
}

// First index q in [from, limit) with src[q] == src[q + 1] and q + 1 < n; limit when none.
std::size_t FirstPair(const std::uint8_t* src, std::size_t from, std::size_t limit, std::size_t n) {
    std::size_t q = from;
#if defined(__SSE2__)
    // Sixteen candidates at a time while q + 16 < n keeps src[q + 16] readable.
    while (q + 16 < n && q + 16 <= limit) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + q));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + q + 1));
        const auto hit = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next)));
        if (hit != 0) {
            return q + static_cast<std::size_t>(std::countr_zero(hit));
        }
        q += 16;
    }
#endif
    // Eight candidate positions at a time while q + 8 < n keeps src[q + 8] readable.
    while (q + 8 < n && q + 8 <= limit) {
        const std::uint64_t hit = ZeroBytes(Load64(src + q) ^ Load64(src + q + 1));
        if (hit != 0) {
            return std::min(limit, q + static_cast<std::size_t>(std::countr_zero(hit) / 8));
        }
        q += 8;
    }
    while (q < limit && !(q + 1 < n && src[q] == src[q + 1])) {
        ++q;
    }
    return q;
}

}  // namespace

std::size_t scalar::PackNonZeroBits(const std::uint8_t* src, std::size_t n, std::uint8_t* out) {
    const std::size_t whole = n / 8;
    for (std::size_t i = 0; i < whole; ++i) {
        const std::uint64_t x = Load64(src + 8 * i);
        // High bit of each byte set when the byte is nonzero.
        const std::uint64_t nonzero = (((x & kLow7) + kLow7) | x) & kHigh;
        // Gathers bit 0 of byte k into bit 7 - k of the top byte (first byte first).
        out[i] = static_cast<std::uint8_t>(((nonzero >> 7) * 0x8040201008040201ULL) >> 56);
    }
    const std::size_t rest = n % 8;
    if (rest != 0) {
        std::uint8_t b = 0;
        for (std::size_t k = 0; k < rest; ++k) {
            if (src[8 * whole + k] != 0) {
                b |= static_cast<std::uint8_t>(0x80u >> k);
            }
        }
        out[whole] = b;
    }
    return (n + 7) / 8;
}

// Four 16-bit values at a time (little-endian lanes at bits 0, 16, 32, 48):
// a multiplication moves each lane's bits next to each other with no carries
// between them, first lane highest.
namespace {

std::uint64_t Load4(const std::uint16_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        v = ((v & 0x0000FFFF0000FFFFULL) << 16) | ((v >> 16) & 0x0000FFFF0000FFFFULL);
        v = (v << 32) | (v >> 32);
    }
    return v;
}

// Bits 3..0: lanes 0..3 with a nonzero low byte.
unsigned NonZeroNibble(std::uint64_t lanes) {
    constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FFULL;
    const std::uint64_t carry = (((lanes & kLowBytes) + kLowBytes) >> 8) & 0x0001000100010001ULL;
    return static_cast<unsigned>((carry * 0x0040002000100008ULL) >> 51) & 0xFu;
}

// Bits 7..0: the low two bits of lanes 0..3, two bits each.
unsigned TwoBitByte(std::uint64_t lanes) {
    return static_cast<unsigned>(((lanes & 0x0003000300030003ULL) * 0x0040001000040001ULL) >> 48) &
           0xFFu;
}

}  // namespace

std::size_t scalar::PackDotValuesOneBit(const std::uint16_t* values, std::size_t n,
                                        std::uint8_t* out) {
    const std::size_t whole = n / 8;
    for (std::size_t i = 0; i < whole; ++i) {
        out[i] = static_cast<std::uint8_t>((NonZeroNibble(Load4(values + 8 * i)) << 4) |
                                           NonZeroNibble(Load4(values + 8 * i + 4)));
    }
    const std::size_t rest = n % 8;
    if (rest != 0) {
        std::uint8_t b = 0;
        for (std::size_t k = 0; k < rest; ++k) {
            if ((values[8 * whole + k] & 0xFFu) != 0) {
                b |= static_cast<std::uint8_t>(0x80u >> k);
            }
        }
        out[whole] = b;
    }
    return (n + 7) / 8;
}

std::size_t scalar::PackDotValuesTwoBits(const std::uint16_t* values, std::size_t n,
                                         std::uint8_t* out) {
    const std::size_t whole = n / 4;
    for (std::size_t i = 0; i < whole; ++i) {
        out[i] = static_cast<std::uint8_t>(TwoBitByte(Load4(values + 4 * i)));
    }
    const std::size_t rest = n % 4;
    if (rest != 0) {
        unsigned b = 0;
        for (std::size_t k = 0; k < rest; ++k) {
            b |= (values[4 * whole + k] & 3u) << (6 - 2 * k);
        }
        out[whole] = static_cast<std::uint8_t>(b);
    }
    return (n + 3) / 4;
}

std::size_t scalar::PackDotBytesTwoBits(const std::uint8_t* lowFirst, std::size_t n,
                                        std::uint8_t* out) {
    const std::size_t whole = n / 4;
    for (std::size_t i = 0; i < whole; ++i) {
        const std::uint8_t* p = lowFirst + 8 * i;
        out[i] = static_cast<std::uint8_t>(((p[0] & 3u) << 6) | ((p[2] & 3u) << 4) |
                                           ((p[4] & 3u) << 2) | (p[6] & 3u));
    }
    const std::size_t rest = n % 4;
    if (rest != 0) {
        unsigned b = 0;
        for (std::size_t k = 0; k < rest; ++k) {
            b |= (lowFirst[8 * whole + 2 * k] & 3u) << (6 - 2 * k);
        }
        out[whole] = static_cast<std::uint8_t>(b);
    }
    return (n + 3) / 4;
}

#if defined(__SSE2__)

namespace {

// Bit k of mask (dot k, lowest first) into bit 7 - k % 8 of byte k / 8: the
// printers want the first dot in the most significant bit.
std::uint64_t MirrorBitsInBytes(std::uint64_t m) {
    m = ((m >> 1) & 0x5555555555555555ULL) | ((m & 0x5555555555555555ULL) << 1);
    m = ((m >> 2) & 0x3333333333333333ULL) | ((m & 0x3333333333333333ULL) << 2);
    return ((m >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((m & 0x0F0F0F0F0F0F0F0FULL) << 4);
}

void Store64(std::uint8_t* p, std::uint64_t v) {
    std::memcpy(p, &v, sizeof v);
}

// Bit k set where byte k of the 16 at p is zero.
std::uint64_t ZeroMask16(const std::uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
}

// Bit k set where dot k of the 16 at p has a zero low byte.
std::uint64_t ZeroLowByteMask16(const std::uint16_t* p) {
    const __m128i low = _mm_set1_epi16(0xFF);
    const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), low);
    const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), low);
    const __m128i bytes = _mm_packus_epi16(a, b);
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
}

// Sixteen dots' low two bits as four bytes in the low 32-bit lane pairs:
// pairs of dots first (4 x first + second), then pairs of pairs.
// p holds the sixteen values as bytes, low byte first.
__m128i TwoBitBytes16(const std::uint8_t* p) {
    const __m128i code = _mm_set1_epi16(3);
    const __m128i pairWeights = _mm_set1_epi32(0x00010004);  // first dot x 4, second x 1
    const __m128i quadWeights = _mm_set1_epi32(0x00010010);  // first pair x 16, second x 1
    const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), code);
    const __m128i b =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), code);
    const __m128i pairs =
        _mm_packs_epi32(_mm_madd_epi16(a, pairWeights), _mm_madd_epi16(b, pairWeights));
    return _mm_madd_epi16(pairs, quadWeights);
}

}  // namespace

std::size_t PackNonZeroBits(const std::uint8_t* src, std::size_t n, std::uint8_t* out) {
    const std::size_t blocks = n / 64;
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::uint8_t* p = src + 64 * i;
        const std::uint64_t zero = ZeroMask16(p) | (ZeroMask16(p + 16) << 16) |
                                   (ZeroMask16(p + 32) << 32) | (ZeroMask16(p + 48) << 48);
        Store64(out + 8 * i, MirrorBitsInBytes(~zero));
    }
    scalar::PackNonZeroBits(src + 64 * blocks, n - 64 * blocks, out + 8 * blocks);
    return (n + 7) / 8;
}

std::size_t PackDotValuesOneBit(const std::uint16_t* values, std::size_t n, std::uint8_t* out) {
    const std::size_t blocks = n / 64;
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::uint16_t* p = values + 64 * i;
        const std::uint64_t zero = ZeroLowByteMask16(p) | (ZeroLowByteMask16(p + 16) << 16) |
                                   (ZeroLowByteMask16(p + 32) << 32) |
                                   (ZeroLowByteMask16(p + 48) << 48);
        Store64(out + 8 * i, MirrorBitsInBytes(~zero));
    }
    scalar::PackDotValuesOneBit(values + 64 * blocks, n - 64 * blocks, out + 8 * blocks);
    return (n + 7) / 8;
}

std::size_t PackDotBytesTwoBits(const std::uint8_t* lowFirst, std::size_t n, std::uint8_t* out) {
    const std::size_t blocks = n / 64;
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::uint8_t* p = lowFirst + 128 * i;
        // Each 32-bit lane holds one byte; two saturating packs keep them in order.
        const __m128i words = _mm_packs_epi32(TwoBitBytes16(p), TwoBitBytes16(p + 32));
        const __m128i more = _mm_packs_epi32(TwoBitBytes16(p + 64), TwoBitBytes16(p + 96));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), _mm_packus_epi16(words, more));
    }
    scalar::PackDotBytesTwoBits(lowFirst + 128 * blocks, n - 64 * blocks, out + 16 * blocks);
    return (n + 3) / 4;
}

std::size_t PackDotValuesTwoBits(const std::uint16_t* values, std::size_t n, std::uint8_t* out) {
    // The machines with these instructions keep the low byte first.
    return PackDotBytesTwoBits(reinterpret_cast<const std::uint8_t*>(values), n, out);
}

#else

std::size_t PackNonZeroBits(const std::uint8_t* src, std::size_t n, std::uint8_t* out) {
    return scalar::PackNonZeroBits(src, n, out);
}

std::size_t PackDotValuesOneBit(const std::uint16_t* values, std::size_t n, std::uint8_t* out) {
    return scalar::PackDotValuesOneBit(values, n, out);
}

std::size_t PackDotValuesTwoBits(const std::uint16_t* values, std::size_t n, std::uint8_t* out) {
    return scalar::PackDotValuesTwoBits(values, n, out);
}

std::size_t PackDotBytesTwoBits(const std::uint8_t* lowFirst, std::size_t n, std::uint8_t* out) {
    return scalar::PackDotBytesTwoBits(lowFirst, n, out);
}

#endif

namespace {

template <bool kAvoid>
std::size_t Encode(const std::uint8_t* src, std::size_t n, std::uint8_t* out,
                   const ForbiddenCounts* forbidden) {
    std::uint8_t* o = out;
    std::size_t p = 0;
    while (p < n) {
        const std::size_t limit = std::min(n, p + 128);
        if (p + 1 < n && src[p] == src[p + 1]) {
            const std::size_t end = RepeatEnd(src, p, limit);
            *o++ = static_cast<std::uint8_t>(1 - static_cast<int>(end - p));
            *o++ = src[p];
            p = end;
        } else {
            const std::size_t end = FirstPair(src, p + 1, limit, n);
            const std::size_t len = end - p;
            if constexpr (kAvoid) {
                if (forbidden->Has(len - 1)) {
                    const std::size_t first = len / 2;
                    *o++ = static_cast<std::uint8_t>(first - 1);
                    std::memcpy(o, src + p, first);
                    o += first;
                    *o++ = static_cast<std::uint8_t>(len - first - 1);
                    std::memcpy(o, src + p + first, len - first);
                    o += len - first;
                    p = end;
                    continue;
                }
            }
            *o++ = static_cast<std::uint8_t>(len - 1);
            // A fixed-size copy is much faster than a variable one for short
            // runs; out has room for it and the next runs overwrite the excess.
            if (p + 128 <= n) {
                std::memcpy(o, src + p, 128);
            } else {
                std::memcpy(o, src + p, len);
            }
            o += len;
            p = end;
        }
    }
    return static_cast<std::size_t>(o - out);
}

}  // namespace

std::size_t RunLengthEncode(const std::uint8_t* src, std::size_t n, std::uint8_t* out) {
    return Encode<false>(src, n, out, nullptr);
}

std::size_t RunLengthEncodeAvoiding(const std::uint8_t* src, std::size_t n, std::uint8_t* out,
                                    const ForbiddenCounts& forbidden) {
    return Encode<true>(src, n, out, &forbidden);
}

void LowerBytes(std::uint8_t* data, std::size_t n, std::initializer_list<std::uint8_t> values) {
    for (std::size_t i = 0; i < n; ++i) {
        for (std::uint8_t v : values) {
            if (data[i] == v) {
                data[i] = static_cast<std::uint8_t>(v - 1);
                break;
            }
        }
    }
}

}  // namespace orv
