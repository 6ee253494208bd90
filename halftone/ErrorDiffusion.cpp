#include "halftone/ErrorDiffusion.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "halftone/DiffusionTables.h"
#include "halftone/HalftoneStrings.h"
#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/Errors.h"
#include "platform/File.h"
#include "platform/Paths.h"
#include "platform/Random.h"
#include "platform/Strings.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

std::mutex g_errorDiffusionLock;

namespace {

using namespace orv::halftone;

constexpr int kThresholdTables = 101;
constexpr int kMiddle = 1280;

// The two-level variants modulate their threshold by table t (the strength)
// at entry i (a running counter): 1280 + t% of a random share of 1280, where
// the random number is draw t * 65536 + i of the generator from where it stood
// when the first engine of the process was built. The 13 MB of tables are
// never stored: any draw is one step of the generator from the draw i of the
// first table, so an entry costs a few multiplications and no cache misses.
// Drawn by the first engine of the process and shared by every engine made
// while one holds them; they go with the last of those engines. Engines hold
// their tables themselves, so the tables a reset lets go of stay whole for
// them. Reached under g_errorDiffusionLock.
std::weak_ptr<const CErrorDiffusion::ThresholdSource> g_thresholdSource;
// r / 1280 = r * ceil(2^32 / 1280) >> 32 for every r below 32768.
constexpr std::uint64_t kInverse1280 = (std::uint64_t{1} << 32) / 1280 + 1;

std::shared_ptr<const CErrorDiffusion::ThresholdSource> DrawThresholdSource() {
    auto source = std::make_shared<CErrorDiffusion::ThresholdSource>();
    const std::uint32_t start = orv::RandState();
    orv::MsvcRandom first(start);
    for (int i = 0; i < CErrorDiffusion::kRandomCount; ++i) {
        first.Next();
        source->firstTable[static_cast<std::size_t>(i)] = first.State();
    }
    for (int i = 0; i < CErrorDiffusion::kThresholdRun; ++i) {
        source->firstTable[static_cast<std::size_t>(CErrorDiffusion::kRandomCount + i)] =
            source->firstTable[static_cast<std::size_t>(i)];
    }
    for (int t = 0; t < kThresholdTables; ++t) {
        const auto step = orv::MsvcRandom::StepOf(std::uint64_t{65536} * static_cast<unsigned>(t));
        // floor(t q / 100) = q * ceil(t 2^32 / 100) >> 32 for every q < 1280.
        const std::uint64_t share = (std::uint64_t{static_cast<unsigned>(t)} << 32) / 100 +
                                    ((std::uint64_t{static_cast<unsigned>(t)} << 32) % 100 != 0);
        const auto slot = static_cast<std::size_t>(t);
        source->stepMul[slot] = step.mul;
        source->stepAdd[slot] = step.add;
        source->share[slot] = share;
    }
    for (std::size_t level = 0; level < source->levels.size(); ++level) {
        const std::uint32_t t = orv::halftone::kModulationStrengthLevels[level];
        source->levels[level] = {source->stepMul[t], source->stepAdd[t], t, 0};
    }
    // The draws are spent as if the tables had been drawn.
    orv::SeedRand(orv::MsvcRandom::Jump(start, std::uint64_t{kThresholdTables} * 65536));
    return source;
}

// Entry i of threshold table t (the modulation strength).
inline std::int32_t ModulatedThreshold(const CErrorDiffusion::ThresholdSource& source, unsigned t,
                                       std::uint16_t i) {
    const std::uint32_t r =
        ((source.stepMul[t] * source.firstTable[i] + source.stepAdd[t]) >> 16) & 0x7FFF;
    const std::uint32_t q = r - kMiddle * static_cast<std::uint32_t>((r * kInverse1280) >> 32);
    return kMiddle + static_cast<std::int32_t>((q * source.share[t]) >> 32);
}

void ModulatedThresholdsPlain(const CErrorDiffusion::ThresholdSource& source,
                              const std::uint16_t* row, int first, int dir, int count,
                              std::uint16_t counter, std::int32_t alwaysDot, std::int32_t* out) {
    for (int i = 0; i < count; ++i) {
        const int v = std::min<int>(row[first + i * dir], kMaxValue);
        out[i] = ModulatedThreshold(source, kTwoLevelValues[static_cast<std::size_t>(v)].strength,
                                    static_cast<std::uint16_t>(counter + i)) |
                 alwaysDot;
    }
}

#if defined(__x86_64__)
// Eight thresholds at a time as ModulatedThreshold works them out, in 32-bit
// lanes: for every value involved (r below 32768, q below 1280, a strength up
// to 100) r / 1280 = (r >> 8) * 205 >> 10 and q t / 100 = (q t >> 2) * 83887 >>
// 21, exactly. The row's values are read in scan order; out gets one entry per
// pixel of the groups. No gathers: where a processor has AVX2 but not the
// AVX-512 kernel's permutes, its gathers are slow, and they were most of this
// loop's time. Each pixel's modulation level picks a 16-byte entry with its
// step and strength; a 4 x 4 transpose in each half of the registers turns
// eight entries into a register of factors, one of addends and one of
// strengths. The levels are looked up in general registers from the values
// themselves: working them out in a vector and moving its eight lanes out one
// by one kept the processor's vector ports busier than all the rest.
__attribute__((target("avx2"))) void ModulatedThresholdsAvx2(
    const CErrorDiffusion::ThresholdSource& source, const std::uint16_t* row, int first, int dir,
    int groups, std::uint16_t counter, std::int32_t alwaysDot, std::int32_t* out) {
    static_assert(sizeof(CErrorDiffusion::ThresholdSource::Level) == 16);
    const CErrorDiffusion::ThresholdSource::Level* const levels = source.levels.data();
    const __m256i low15 = _mm256_set1_epi32(0x7FFF);
    const __m256i middle = _mm256_set1_epi32(kMiddle);
    const __m256i fifth = _mm256_set1_epi32(205);
    const __m256i hundredth = _mm256_set1_epi32(83887);
    const __m256i always = _mm256_set1_epi32(alwaysDot);
    const std::uint16_t* const start = row + first;
    for (int g = 0; g < groups; ++g) {
        const int i = 8 * g;
        const auto entry = [&](int lane) {
            const unsigned v = std::min<unsigned>(start[(i + lane) * dir], kMaxValue);
            return _mm_load_si128(reinterpret_cast<const __m128i*>(levels + kModulationLevel[v]));
        };
        // Lanes 0..3 in the low halves, 4..7 in the high ones.
        const __m256i e04 = _mm256_inserti128_si256(_mm256_castsi128_si256(entry(0)), entry(4), 1);
        const __m256i e15 = _mm256_inserti128_si256(_mm256_castsi128_si256(entry(1)), entry(5), 1);
        const __m256i e26 = _mm256_inserti128_si256(_mm256_castsi128_si256(entry(2)), entry(6), 1);
        const __m256i e37 = _mm256_inserti128_si256(_mm256_castsi128_si256(entry(3)), entry(7), 1);
        const __m256i steps01 = _mm256_unpacklo_epi32(e04, e15);
        const __m256i steps23 = _mm256_unpacklo_epi32(e26, e37);
        const __m256i strengths01 = _mm256_unpackhi_epi32(e04, e15);
        const __m256i strengths23 = _mm256_unpackhi_epi32(e26, e37);
        const __m256i mul = _mm256_unpacklo_epi64(steps01, steps23);
        const __m256i add = _mm256_unpackhi_epi64(steps01, steps23);
        const __m256i t = _mm256_unpacklo_epi64(strengths01, strengths23);
        const __m256i state = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(source.firstTable.data() + counter + i));
        const __m256i r = _mm256_and_si256(
            _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(mul, state), add), 16), low15);
        const __m256i k = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(r, 8), fifth), 10);
        const __m256i q = _mm256_sub_epi32(r, _mm256_mullo_epi32(k, middle));
        const __m256i share = _mm256_srli_epi32(
            _mm256_mullo_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(q, t), 2), hundredth), 21);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_or_si256(_mm256_add_epi32(share, middle), always));
    }
}

// GCC 12's AVX-512 intrinsics fill the lanes an unmasked operation ignores
// from a variable initialised with itself, which its own uninitialised-use
// warning then reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Entry t of a padded step list held in seven registers (t up to 111):
// from32 and from64 are the lanes whose t has bit 5 and bit 6 set.
__attribute__((target("avx512f"), always_inline)) inline __m512i LookUpStep(const __m512i* list,
                                                                            __m512i t,
                                                                            __mmask16 from32,
                                                                            __mmask16 from64) {
    const __m512i below64 =
        _mm512_mask_blend_epi32(from32, _mm512_permutex2var_epi32(list[0], t, list[1]),
                                _mm512_permutex2var_epi32(list[2], t, list[3]));
    const __m512i from64On =
        _mm512_mask_blend_epi32(from32, _mm512_permutex2var_epi32(list[4], t, list[5]),
                                _mm512_permutexvar_epi32(t, list[6]));
    return _mm512_mask_blend_epi32(from64, below64, from64On);
}

// Sixteen thresholds at a time with no gathers: every table the thresholds
// need sits in registers. The strength is one of 128 bytes (the level v / 10,
// the upper half mirrored onto the lower), found by one byte permute; the
// step of each strength by permutes over the padded step lists in pairs of
// registers, the pair chosen by bits 5 and 6 of the strength. Every product
// stays below 2^16 where 16-bit multiplies stand in for 32-bit ones:
// v / 10 = v * 6554 >> 16 for v up to 2550, r / 1280 = (r >> 8) * 205 >> 10
// for r below 32768 and q t / 100 = ((q t >> 2) * 41944 >> 16) >> 4 for q
// below 1280 and t up to 100, exactly.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) void ModulatedThresholdsAvx512(
    const CErrorDiffusion::ThresholdSource& source, const std::uint16_t* row, int first, int dir,
    int groups, std::uint16_t counter, std::int32_t alwaysDot, std::int32_t* out) {
    static_assert(CErrorDiffusion::ThresholdSource::kStepSlots == 128 &&
                  CErrorDiffusion::ThresholdSource::kTables <= 112);
    const __m512i strengthLow = _mm512_loadu_si512(kModulationStrengthLevels.data());
    const __m512i strengthHigh = _mm512_loadu_si512(kModulationStrengthLevels.data() + 64);
    // Strengths 96..100 all sit in the seventh register of each list, so a
    // one-register permute serves them.
    __m512i muls[7];
    __m512i adds[7];
    for (int j = 0; j < 7; ++j) {
        muls[j] = _mm512_loadu_si512(source.stepMul.data() + 16 * j);
        adds[j] = _mm512_loadu_si512(source.stepAdd.data() + 16 * j);
    }
    const __m256i maxValue = _mm256_set1_epi16(kMaxValue);
    const __m256i tenth = _mm256_set1_epi16(6554);
    const __m256i reverse = _mm256_setr_epi16(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i bit5 = _mm512_set1_epi32(32);
    const __m512i bit6 = _mm512_set1_epi32(64);
    const __m512i low15 = _mm512_set1_epi32(0x7FFF);
    const __m512i middle = _mm512_set1_epi32(kMiddle);
    const __m512i fifth = _mm512_set1_epi32(205);
    const __m512i hundredth = _mm512_set1_epi32(41944);
    const __m512i always = _mm512_set1_epi32(alwaysDot);
    constexpr __mmask64 kLowBytes = 0x1111111111111111ULL;
    for (int g = 0; g < groups; ++g) {
        const int i = 16 * g;
        const __m256i raw =
            dir > 0
                ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + first + i))
                : _mm256_permutexvar_epi16(
                      reverse,
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + first - i - 15)));
        const __m256i level = _mm256_mulhi_epu16(_mm256_min_epu16(raw, maxValue), tenth);
        // Levels 128..255 read entry 255 - level: their low seven bits flipped.
        const __m256i mirrored =
            _mm256_xor_si256(level, _mm256_srai_epi16(_mm256_slli_epi16(level, 8), 15));
        const __m512i t = _mm512_maskz_permutex2var_epi8(
            kLowBytes, strengthLow, _mm512_cvtepu16_epi32(mirrored), strengthHigh);
        const __mmask16 from32 = _mm512_test_epi32_mask(t, bit5);
        const __mmask16 from64 = _mm512_test_epi32_mask(t, bit6);
        const __m512i mul = LookUpStep(muls, t, from32, from64);
        const __m512i add = LookUpStep(adds, t, from32, from64);
        const __m512i state = _mm512_loadu_si512(source.firstTable.data() + counter + i);
        const __m512i r = _mm512_and_si512(
            _mm512_srli_epi32(_mm512_add_epi32(_mm512_mullo_epi32(mul, state), add), 16), low15);
        const __m512i k = _mm512_srli_epi32(_mm512_mullo_epi16(_mm512_srli_epi32(r, 8), fifth), 10);
        const __m512i q = _mm512_sub_epi32(r, _mm512_mullo_epi16(k, middle));
        const __m512i share = _mm512_srli_epi32(
            _mm512_mulhi_epu16(_mm512_srli_epi32(_mm512_madd_epi16(q, t), 2), hundredth), 4);
        _mm512_storeu_si512(out + i, _mm512_or_si512(_mm512_add_epi32(share, middle), always));
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

bool HasAvx512() {
    static const bool has =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
    return has;
}
#endif

}  // namespace

bool CErrorDiffusion::Supports(ThresholdKernel kernel) {
    switch (kernel) {
        case ThresholdKernel::Plain:
            return true;
#if defined(__x86_64__)
        case ThresholdKernel::Avx2:
            return HasAvx2();
        case ThresholdKernel::Avx512:
            return HasAvx512();
#else
        case ThresholdKernel::Avx2:
        case ThresholdKernel::Avx512:
            return false;
#endif
    }
    return false;
}

CErrorDiffusion::ThresholdKernel CErrorDiffusion::FastestThresholdKernel() {
    static const ThresholdKernel fastest =
        Supports(ThresholdKernel::Avx512) ? ThresholdKernel::Avx512
        : Supports(ThresholdKernel::Avx2) ? ThresholdKernel::Avx2
                                          : ThresholdKernel::Plain;
    return fastest;
}

// The vector kernels do whole groups; the plain loop does the rest.
void CErrorDiffusion::ModulatedThresholds(ThresholdKernel kernel, const ThresholdSource& source,
                                          std::span<const std::uint16_t> row, int first, int dir,
                                          std::uint16_t counter, std::int32_t alwaysDot,
                                          std::span<std::int32_t> out) {
    const int count = static_cast<int>(std::min<std::size_t>(out.size(), kThresholdRun + 1));
    const auto inRow = [&row](std::int64_t x) {
        return x >= 0 && x < static_cast<std::int64_t>(row.size());
    };
    if (count > kThresholdRun || (dir != 1 && dir != -1) ||
        (count > 0 && (!inRow(first) || !inRow(first + std::int64_t{count - 1} * dir)))) {
        throw std::out_of_range("threshold run of " + std::to_string(out.size()) + " pixels from " +
                                std::to_string(first) +
                                " leaves its row or exceeds the run length");
    }
    int done = 0;
#if defined(__x86_64__)
    if (kernel == ThresholdKernel::Avx512 && HasAvx512()) {
        ModulatedThresholdsAvx512(source, row.data(), first, dir, count / 16, counter, alwaysDot,
                                  out.data());
        done = count / 16 * 16;
    } else if (kernel == ThresholdKernel::Avx2 && HasAvx2()) {
        ModulatedThresholdsAvx2(source, row.data(), first, dir, count / 8, counter, alwaysDot,
                                out.data());
        done = count / 8 * 8;
    }
#endif
    ModulatedThresholdsPlain(source, row.data(), first + done * dir, dir, count - done,
                             static_cast<std::uint16_t>(counter + done), alwaysDot,
                             out.data() + done);
}

namespace {

// Keeps every 16.16 product inside 32 bits. Dot levels that can absorb the
// tone keep the error far below it; a tone above the largest dot (full ink
// with the default levels of 1280) or a dot value of 0 makes the error grow
// row after row, and without the bound the products would overflow.
constexpr std::int32_t kErrorLimit = 32767;

// A branch the predictor always gets right keeps the bound off the chain of
// dependent operations from one pixel to the next.
inline std::int32_t LimitError(std::int32_t d) {
    if (__builtin_expect(static_cast<std::uint32_t>(d + kErrorLimit) > 2u * kErrorLimit, 0)) {
        return d < 0 ? -kErrorLimit : kErrorLimit;
    }
    return d;
}

// mask ? a : b for an all-ones or all-zeros mask, as a conditional move: the
// decisions of the diffusion are random, a branch would mispredict half of them.
inline std::int32_t Select(std::int32_t mask, std::int32_t a, std::int32_t b) {
    return __builtin_expect_with_probability(mask != 0, 1, 0.5) ? a : b;
}

// A value the compiler cannot see through, so a choice against it stays a
// conditional move instead of a branch around the work that uses it.
inline std::uint64_t Opaque(std::uint64_t v) {
    asm("" : "+r"(v));
    return v;
}

// Bit index of bits (index below 64) ? a : b, as one bit test and one
// conditional move.
inline std::uint64_t PickBit(std::uint64_t bits, std::uint64_t index, std::uint64_t a,
                             std::uint64_t b) {
#if defined(__x86_64__)
    asm("bt %[i], %[bits]\n\tcmovc %[a], %[b]"
        : [b] "+r"(b)
        : [a] "r"(a), [bits] "r"(bits), [i] "r"(index)
        : "cc");
    return b;
#else
    return ((bits >> index) & 1u) != 0 ? a : b;
#endif
}

// Where a pixel's random entries sit: the last pixel's entries and, in
// bytes, how far the last pixel moved on. The comparisons read the entries
// through both registers, so a load waits for the step alone and not for a
// sum of the two. The table is only read while a row is scanned.
struct EntryAt {
    const char* last;
    std::uint64_t step;
};

// The field at byte offset Field of the entries: signed 32 bits.
template <int Field>
inline std::int32_t Int32At(EntryAt at) {
    std::int32_t out;
    std::memcpy(&out, at.last + at.step + Field, sizeof out);
    return out;
}

// d < the field ? a : b.
template <int Field>
inline std::uint64_t PickIfBelow(std::int32_t d, EntryAt at, std::uint64_t a, std::uint64_t b) {
#if defined(__x86_64__)
    asm("cmpl %c[f](%[p],%[s]), %[d]\n\tcmovl %[a], %[b]"
        : [b] "+r"(b)
        : [a] "r"(a), [d] "r"(d), [p] "r"(at.last), [s] "r"(at.step), [f] "i"(Field)
        : "cc");
    return b;
#else
    return d < Int32At<Field>(at) ? a : b;
#endif
}

// d >= the field ? a : b.
template <int Field>
inline std::uint64_t PickIfAtLeast(std::int32_t d, EntryAt at, std::uint64_t a, std::uint64_t b) {
#if defined(__x86_64__)
    asm("cmpl %c[f](%[p],%[s]), %[d]\n\tcmovge %[a], %[b]"
        : [b] "+r"(b)
        : [a] "r"(a), [d] "r"(d), [p] "r"(at.last), [s] "r"(at.step), [f] "i"(Field)
        : "cc");
    return b;
#else
    return d >= Int32At<Field>(at) ? a : b;
#endif
}

// For v below 65536: v < the unsigned 16-bit field ? a : b.
template <int Field>
inline std::uint64_t PickIfFits(std::uint32_t v, EntryAt at, std::uint64_t a, std::uint64_t b) {
#if defined(__x86_64__)
    asm("cmpw %c[f](%[p],%[s]), %w[v]\n\tcmovb %[a], %[b]"
        : [b] "+r"(b)
        : [a] "r"(a), [v] "r"(v), [p] "r"(at.last), [s] "r"(at.step), [f] "i"(Field)
        : "cc");
    return b;
#else
    std::uint16_t field;
    std::memcpy(&field, at.last + at.step + Field, sizeof field);
    return v < field ? a : b;
#endif
}

// The same, and the same choice between c and d; one comparison serves both.
// choice between c and d; one comparison serves both.
template <int Field>
inline std::pair<std::uint64_t, std::uint64_t> PickIfFits(std::uint32_t v, EntryAt at,
                                                          std::uint64_t a, std::uint64_t b,
                                                          std::uint64_t c, std::uint64_t d) {
#if defined(__x86_64__)
    asm("cmpw %c[f](%[p],%[s]), %w[v]\n\tcmovb %[a], %[b]\n\tcmovb %[c], %[d]"
        : [b] "+r"(b), [d] "+r"(d)
        : [a] "r"(a), [c] "r"(c), [v] "r"(v), [p] "r"(at.last), [s] "r"(at.step), [f] "i"(Field)
        : "cc");
    return {b, d};
#else
    std::uint16_t field;
    std::memcpy(&field, at.last + at.step + Field, sizeof field);
    return v < field ? std::pair{a, c} : std::pair{b, d};
#endif
}

// A draw of base + (r % divisor) / share, with no draw when the divisor is 0.
inline std::int64_t Draw(orv::MsvcRandom& random, std::int64_t base, std::int64_t divisor,
                         std::int64_t share) {
    if (divisor == 0) {
        return base;
    }
    return base + (random.Next() % divisor) / share;
}

}  // namespace

CErrorDiffusion::CErrorDiffusion() : CErrorDiffusion(orv::Context::Default()) {}

CErrorDiffusion::CErrorDiffusion(const orv::Context& context)
    : m_context(context),
      // The set makes its engines one after another and sets them up side by
      // side: the tables' pages are first touched there, in parallel.
      m_switchTable(orv::MakeZeroed<std::uint8_t>(kSwitchTableSize)),
      m_random(orv::MakeZeroedInLargePages<RandomEntry>(kRandomCount + kRandomPad)),
      m_switchBit(orv::MakeZeroed<std::uint8_t>(kRandomCount)),
      m_switchBitSize(kRandomCount) {
    for (int i = 0; i < 256; ++i) {
        m_toneTable[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i * 10);
    }
    std::lock_guard lock(g_errorDiffusionLock);
    m_thresholds = g_thresholdSource.lock();
    if (!m_thresholds) {
        m_thresholds = DrawThresholdSource();
        g_thresholdSource = m_thresholds;
    }
}

// The tables' last holder frees them as it ends.
CErrorDiffusion::~CErrorDiffusion() = default;

void CErrorDiffusion::ResetSharedTables() {
    std::lock_guard lock(g_errorDiffusionLock);
    g_thresholdSource.reset();
}

void CErrorDiffusion::Init(int width, int mode, int threeSize, int dotSelector,
                           std::span<const std::uint16_t> dotCodes, std::span<const int> dotLevels,
                           const ToneTable* toneTable) {
    orv::MsvcRandom random(orv::RandState());
    try {
        Init(random, width, mode, threeSize, dotSelector, dotCodes, dotLevels, toneTable);
    } catch (...) {
        orv::SeedRand(random.State());
        throw;
    }
    orv::SeedRand(random.State());
}

std::uint64_t CErrorDiffusion::DrawsOfInit(std::span<const int> dotLevels) {
    if (dotLevels.size() < 3) {
        return 0;
    }
    const std::int64_t t0 = dotLevels[0];
    const std::int64_t t1 = dotLevels[1];
    const std::int64_t t2 = dotLevels[2];
    const int perEntry = (t0 != 0 ? 2 : 0) + (t1 != 0 ? 1 : 0) + ((t1 - t0) / 4 > 0 ? 1 : 0) +
                         ((t2 - t1) / 4 > 0 ? 1 : 0);
    return std::uint64_t{kRandomCount} * static_cast<unsigned>(perEntry);
}

void CErrorDiffusion::Init(orv::MsvcRandom& random, int width, int mode, int threeSize,
                           int dotSelector, std::span<const std::uint16_t> dotCodes,
                           std::span<const int> dotLevels, const ToneTable* toneTable) {
    if (width < 0 || (!dotCodes.empty() && dotCodes.size() < 3) ||
        (!dotLevels.empty() && dotLevels.size() < 3)) {
        throw orv::ErrorAs<std::invalid_argument>::Plain(
            "CErrorDiffusion::Init: bad width, dot codes or dot levels");
    }
    if (!dotLevels.empty()) {
        for (int i = 0; i < 3; ++i) {
            if (dotLevels[static_cast<std::size_t>(i)] < 0 ||
                dotLevels[static_cast<std::size_t>(i)] > 65535) {
                throw orv::ErrorAs<std::invalid_argument>(
                    kIdsBadDotLevels,
                    {static_cast<long long>(dotLevels[0]), static_cast<long long>(dotLevels[1]),
                     static_cast<long long>(dotLevels[2])});
            }
        }
    }
    m_bReady = false;
    m_nWidth = width;
    m_nMode = mode;
    m_nThreeSize = threeSize;

    if (!dotCodes.empty()) {
        std::copy_n(dotCodes.begin(), 3, m_dotCodes.begin());
        m_onCode = dotSelector >= 1 && dotSelector <= 3
                       ? m_dotCodes[static_cast<std::size_t>(dotSelector - 1)]
                       : m_dotCodes[2];
    } else {
        m_onCode = dotSelector == 1 ? 0x0100 : dotSelector == 2 ? 0x0001 : 0x0101;
    }

    if (!dotLevels.empty()) {
        std::copy_n(dotLevels.begin(), 3, m_dotLevels.begin());
        const std::int64_t t0 = m_dotLevels[0];
        const std::int64_t t1 = m_dotLevels[1];
        const std::int64_t t2 = m_dotLevels[2];
        const std::int64_t smallSpread = (t1 - t0) / 4;
        const std::int64_t mediumSpread = (t2 - t1) / 4;
        // One fresh number per draw, in this order: the sequence of the
        // generator decides every table.
        for (int i = 0; i < kRandomCount; ++i) {
            RandomEntry& e = m_random[static_cast<std::size_t>(i)];
            e.modSmall = static_cast<std::uint16_t>(Draw(random, t0 / 4, t0, 2));
            e.modMedium = static_cast<std::uint16_t>(Draw(random, t1 / 4, t1, 2));
            e.thrNone = static_cast<int>(Draw(random, 3 * t0 / 8, t0, 4));
            e.thrSmall =
                smallSpread > 0
                    ? static_cast<int>(Draw(random, t0 / 2 + 3 * (t1 - t0) / 8, smallSpread, 1))
                    : static_cast<int>(t1);
            e.thrMedium =
                mediumSpread > 0
                    ? static_cast<int>(Draw(random, t1 / 2 + 3 * (t2 - t1) / 8, mediumSpread, 1))
                    : static_cast<int>(t2);
        }
        for (int k = 0; k < kRandomPad; ++k) {
            m_random[static_cast<std::size_t>(kRandomCount + k)] =
                m_random[static_cast<std::size_t>(k)];
        }
    }

    if (toneTable != nullptr) {
        m_toneTable = *toneTable;
    } else {
        for (int i = 0; i < 256; ++i) {
            m_toneTable[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i * 10);
        }
    }

    m_current.assign(static_cast<std::size_t>(width) + 4, 0);
    m_next.assign(static_cast<std::size_t>(width) + 4, 0);
    m_currentWritten = {};
    m_nextWritten = {};

    ReadParamFile();
    m_bFirstRow = 1;
    m_bReady = true;
}

void CErrorDiffusion::ReadParamFile() {
    const std::string path = (m_context.ProgramFolder() / kParamFileName).string();
    std::FILE* file = orv::OpenNamedStream(path, "rb").release();
    if (file == nullptr) {
        const int err = errno;
        throw orv::ErrorAs<std::runtime_error>(kIdsParamFileMissing, {path, orv::ErrnoText(err)},
                                               orv::OsCause(err));
    }
    const std::size_t got = std::fread(m_switchTable.get(), 1, kSwitchTableSize, file);
    std::fclose(file);
    if (got < static_cast<std::size_t>(kSwitchTableSize)) {
        throw orv::ErrorAs<std::runtime_error>(
            kIdsParamFileShort,
            {path, static_cast<long long>(got), static_cast<long long>(kSwitchTableSize)});
    }
    // The 16-bit switch counter reaches the first 65536 bytes only. A row's
    // worth of entries past them repeats the first ones, so a scan reads its
    // switch bytes one after another without wrapping the counter.
    const std::size_t rowReach = static_cast<std::size_t>(std::max(m_nWidth, 0));
    if (m_switchBitSize < kRandomCount + rowReach) {
        m_switchBit = orv::MakeZeroed<std::uint8_t>(kRandomCount + rowReach);
        m_switchBitSize = kRandomCount + rowReach;
    }
    for (std::size_t i = 0; i < m_switchBitSize; ++i) {
        const std::uint8_t b = m_switchTable[i % kRandomCount];
        m_switchBit[i] = (b & 0x18) != 0 ? (b & 31) : 32;
    }
}

bool CErrorDiffusion::RangeValid(const std::uint16_t* rows, int end, int start) const {
    return m_bReady && rows != nullptr && start >= 0 && start <= end && end <= m_nWidth;
}

void CErrorDiffusion::DiffuseLine(std::uint16_t* rows, int end, int stride, int rowCount,
                                  int start) {
    DiffuseLine(rows, end, stride, rowCount, start, {});
}

void CErrorDiffusion::DiffuseLine(std::uint16_t* rows, int end, int stride, int rowCount, int start,
                                  const std::function<void(int row)>& rowDone) {
    const std::function<void(int)>* hook = rowDone ? &rowDone : nullptr;
    if (!RangeValid(rows, end, start)) {
        for (int r = 0; hook != nullptr && r < rowCount; ++r) {
            rowDone(r);
        }
        return;
    }
    if (m_nMode == 1) {
        Run<Variant::TwoLevelOne>(rows, end, stride, rowCount, start, hook);
    } else if (m_nThreeSize != 0) {
        Run<Variant::ThreeSize>(rows, end, stride, rowCount, start, hook);
    } else {
        Run<Variant::TwoLevelCode>(rows, end, stride, rowCount, start, hook);
    }
}

void CErrorDiffusion::DiffuseFixedThreshold(std::uint16_t* rows, int end, int stride, int rowCount,
                                            int start) {
    if (!RangeValid(rows, end, start)) {
        return;
    }
    Run<Variant::FixedThreshold>(rows, end, stride, rowCount, start);
}

template <CErrorDiffusion::Variant V>
void CErrorDiffusion::Run(std::uint16_t* rows, int end, std::ptrdiff_t stride, int rowCount,
                          int start, const std::function<void(int row)>* rowDone) {
    if (V != Variant::FixedThreshold && m_bFirstRow != 0) {
        // Settles the error rows on the first row so the image does not start
        // from an empty error state.
        std::uint32_t p = 0;
        for (int pass = 0; pass < kWarmUpPasses; ++pass) {
            Row<V, false>(rows, start, end, p);
        }
        m_bFirstRow = 0;
    }
    std::uint32_t p = 0;
    for (int r = 0; r < rowCount; ++r) {
        Row<V, true>(rows + r * stride, start, end, p);
        if (rowDone != nullptr) {
            (*rowDone)(r);
        }
    }
}

template <CErrorDiffusion::Variant V, bool Write>
void CErrorDiffusion::Row(std::uint16_t* row, int start, int end, std::uint32_t& p) {
    ++p;
    if (m_nDirection == -1) {
        m_nDirection = 1;
        if constexpr (V == Variant::ThreeSize) {
            ScanThreeSize<Write, 1>(row, start, end, p);
        } else {
            Scan<V, Write, 1>(row, start, end);
        }
    } else {
        m_nDirection = -1;
        if constexpr (V == Variant::ThreeSize) {
            ScanThreeSize<Write, -1>(row, start, end, p);
        } else {
            Scan<V, Write, -1>(row, start, end);
        }
    }
    m_current.swap(m_next);
    std::swap(m_currentWritten, m_nextWritten);
}

void CErrorDiffusion::PrepareNextRow(int start, int end, int dir) {
    // A scan writes the next row's entries start - 1 .. end - 1 left to right
    // and start .. end right to left (offset 2 in the buffer); the rest must
    // read 0. Only what an earlier scan of another range or direction left
    // there is cleared, not the whole row.
    const int from = dir > 0 ? start + 1 : start + 2;
    const Span written = start < end ? Span{from, from + end - start + 1} : Span{};
    const Span old = m_nextWritten;
    std::int32_t* const buffer = m_next.data();
    if (old.begin < old.end) {
        std::fill(buffer + old.begin,
                  buffer + std::max(old.begin, std::min(old.end, written.begin)), 0);
        std::fill(buffer + std::min(old.end, std::max(old.begin, written.end)), buffer + old.end,
                  0);
    }
    m_nextWritten = written;
}

template <CErrorDiffusion::Variant V, bool Write, int Dir>
void CErrorDiffusion::Scan(std::uint16_t* row, int start, int end) {
    static_assert(V != Variant::ThreeSize, "three sizes have their own scan");
    PrepareNextRow(start, end, Dir);
    std::int32_t* const cur = m_current.data() + 2;
    std::int32_t* const next = m_next.data() + 2;
    const std::uint8_t* const switchBits = m_switchBit.get();
    const std::int32_t dotValue = V == Variant::TwoLevelOne ? 1 : m_onCode;
    // A dot value of 0 equals "no dot", and still every pixel counts as a dot:
    // its thresholds become the lowest value there is.
    const std::int32_t alwaysDot = dotValue == 0 ? std::numeric_limits<std::int32_t>::min() : 0;
    // Local copies: stores into the rows could otherwise alias them.
    std::uint16_t modCounter = m_modCounter;
    std::uint16_t switchCounter = m_switchCounter;

    // The error sent ahead on the row and the first shares of the next row
    // stay in registers; what would land beyond the scanned range of the
    // current row is dropped with that row anyway.
    std::int32_t ahead1 = 0;
    std::int32_t ahead2 = 0;
    std::int32_t below = 0;
    const int first = Dir > 0 ? start : end - 1;
    const int stop = Dir > 0 ? end : start - 1;
    const ThresholdSource& source = *m_thresholds;
    const ThresholdKernel kernel = FastestThresholdKernel();
    constexpr bool kTwoLevel = V == Variant::TwoLevelOne || V == Variant::TwoLevelCode;
    std::int32_t thresholds[kTwoLevel ? kThresholdRun : 1];
    for (int runFirst = first; runFirst != stop;) {
        const int count = std::min(kThresholdRun, (stop - runFirst) * Dir);
        if constexpr (kTwoLevel) {
            ModulatedThresholds(kernel, source, {row, static_cast<std::size_t>(end)}, runFirst, Dir,
                                modCounter, alwaysDot,
                                {thresholds, static_cast<std::size_t>(count)});
            modCounter = static_cast<std::uint16_t>(modCounter + count);
        }
        for (int i = 0; i < count; ++i) {
            const int x = runFirst + i * Dir;
            // Values above full ink would index past the tables.
            const int v = std::min<int>(row[x], kMaxValue);
            // The share from the last pixel comes last: it is the one that waits.
            std::int32_t d = (cur[x] + v) + ahead1;
            std::int32_t out;
            // The weights of the pixel: a pixel that sends its error along the
            // row sends half of it ahead (exactly d >> 1 through the same
            // product) and the rest two places on.
            std::int32_t forward;
            std::int32_t downBack;
            std::int32_t along = 0;

            if constexpr (V == Variant::TwoLevelOne || V == Variant::TwoLevelCode) {
                const TwoLevelValue& w = kTwoLevelValues[static_cast<std::size_t>(v)];
                const std::int32_t dot = -static_cast<std::int32_t>(d >= thresholds[i]);
                out = dotValue & dot;
                d = Select(dot, d - kMaxValue, d);
                forward = w.forward;
                downBack = w.downBack;
            } else {
                const std::int32_t dot = -static_cast<std::int32_t>(d >= kMiddle);
                out = 1 & dot;
                d -= kMaxValue & dot;
            }
            if constexpr (V == Variant::FixedThreshold) {
                const ThreeSizeValue& w = kThreeSizeValues[static_cast<std::size_t>(v)];
                const unsigned bit = switchBits[switchCounter];
                ++switchCounter;
                // Chosen pixels send their whole error along the row, which breaks
                // up the chains the weights alone form in light tones.
                along = -static_cast<std::int32_t>((std::uint64_t{w.switchMask} >> bit) & 1u);
                forward = w.forward ^ ((w.forward ^ 32768) & along);
                downBack = w.downBack & ~along;
            }

            d = LimitError(d);
            if constexpr (Write) {
                row[x] = static_cast<std::uint16_t>(out);
            }

            const std::int32_t a = (d * forward) >> 16;
            const std::int32_t c = (d * downBack) >> 16;
            const std::int32_t rest = d - a - c;
            next[x - Dir] = below + c;
            if constexpr (V == Variant::FixedThreshold) {
                below = rest & ~along;
                ahead1 = ahead2 + a;
                ahead2 = rest & along;
            } else {
                below = rest;
                ahead1 = a;
            }
        }
        runFirst += count * Dir;
    }
    if (first != stop) {
        next[stop - Dir] = below;
    }
    m_modCounter = modCounter;
    m_switchCounter = switchCounter;
}

template <bool Write, int Dir>
void CErrorDiffusion::ScanThreeSize(std::uint16_t* row, int start, int end, std::uint32_t& index) {
    PrepareNextRow(start, end, Dir);
    const std::int32_t* const cur = m_current.data() + 2;
    std::int32_t* const next = m_next.data() + 2;
    const std::uint8_t* switchBits = m_switchBit.get() + m_switchCounter;
    // Each outcome of a pixel packs the level taken off the error (low 32
    // bits), the dot code and how far the random index moves, in bytes of
    // the table (top 16 bits): the choice between outcomes is then one conditional move
    // per decision, and the decisions that wait only for the random entries
    // come first, so little stands between the error and the next pixel.
    const auto pack = [](std::int32_t level, std::int32_t code, std::size_t steps) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(level)) |
               (static_cast<std::uint64_t>(static_cast<std::uint16_t>(code)) << 32) |
               (static_cast<std::uint64_t>(steps * sizeof(RandomEntry)) << 48);
    };
    const std::int32_t t0 = m_dotLevels[0];
    const std::int32_t t1 = m_dotLevels[1];
    const std::int32_t t2 = m_dotLevels[2];
    const std::uint64_t small2 = pack(t0, m_dotCodes[0], 2);
    const std::uint64_t medium3 = pack(t1, m_dotCodes[1], 3);
    const std::uint64_t medium4 = pack(t1, m_dotCodes[1], 4);
    const std::uint64_t large2 = pack(t2, m_dotCodes[2], 2);
    const std::uint64_t large3 = pack(t2, m_dotCodes[2], 3);
    const std::uint64_t large4 = pack(t2, m_dotCodes[2], 4);
    const std::uint64_t noDot = Opaque(0);
    const ThreeSizeValue* const values = kThreeSizeValues.data();
    const ThreeSizeValue* const along = values + kAlongTheRow;
    // Only the low 16 bits of the index count.
    const char* const random = reinterpret_cast<const char*>(m_random.get());
    const char* const wrap = random + kRandomCount * sizeof(RandomEntry);
    const char* last = random + (index & 0xFFFF) * sizeof(RandomEntry);
    std::uint64_t step = 0;

    // a: the share the last pixel sent ahead; held: what the pixel before
    // sent two places on, due at this pixel; ahead2: what the last pixel
    // sent two places on. The row's own errors never go through memory.
    std::int32_t a = 0;
    std::int32_t held = 0;
    std::int32_t ahead2 = 0;
    std::int32_t below = 0;
    const int first = Dir > 0 ? start : end - 1;
    const int stop = Dir > 0 ? end : start - 1;
    for (int x = first; x != stop; x += Dir) {
        // Values above full ink would index past the tables.
        const int v = std::min<int>(row[x], kMaxValue);
        const std::uint64_t bit = *switchBits++;
        // Chosen pixels send their whole error along the row, which breaks
        // up the chains the weights alone form in light tones: one choice
        // of where the pixel's weights come from, not one per weight.
        const auto& w = *reinterpret_cast<const ThreeSizeValue*>(
            PickBit(values[v].switchMask, bit, reinterpret_cast<std::uintptr_t>(along),
                    reinterpret_cast<std::uintptr_t>(values + v)));
        // The last pixel's share comes last: it is the one that waits.
        std::int32_t d = (cur[x] + v + held) + a;

        // The index advances by one per threshold tested and one per size
        // choice; after the small test the medium test sits one place on.
        // The pixel's entries are the last pixel's moved on by its step.
        constexpr int kEntry = sizeof(RandomEntry);
        const EntryAt at{last, step};
        std::uint64_t outcome = noDot;
        // Paper white (no ink in this channel) that has not gathered enough
        // error for a dot takes none without the choice of a size: a
        // photograph's channel is blank for long stretches, where this branch
        // is rightly predicted and the error skips the moves below.
        if (v != 0 || d >= Int32At<offsetof(RandomEntry, thrNone)>(at)) {
            // A tree of choices: those that wait only for the random entries
            // first, then one move per comparison with the error, each taking
            // its flag straight from its comparison, so the error waits for no
            // more than three moves (combining two flags first would cost two
            // steps more on the chain from one pixel to the next).
            const std::uint64_t ifMedium1 =
                PickIfFits<2 * kEntry + offsetof(RandomEntry, modMedium)>(
                    static_cast<std::uint32_t>(v), at, medium3, large3);
            const std::uint64_t ifMedium2 =
                PickIfFits<3 * kEntry + offsetof(RandomEntry, modMedium)>(
                    static_cast<std::uint32_t>(v), at, medium4, large4);
            const auto [smallOrLarge, smallOrMedium] =
                PickIfFits<kEntry + offsetof(RandomEntry, modSmall)>(
                    static_cast<std::uint32_t>(v), at, small2, large3, small2, ifMedium2);
            const std::uint64_t notSmall =
                PickIfBelow<kEntry + offsetof(RandomEntry, thrMedium)>(d, at, ifMedium1, large2);
            const std::uint64_t ifBelowSmall =
                PickIfBelow<2 * kEntry + offsetof(RandomEntry, thrMedium)>(d, at, smallOrMedium,
                                                                           smallOrLarge);
            const std::uint64_t ifDot =
                PickIfBelow<offsetof(RandomEntry, thrSmall)>(d, at, ifBelowSmall, notSmall);
            outcome = PickIfAtLeast<offsetof(RandomEntry, thrNone)>(d, at, ifDot, noDot);
        }
        d -= static_cast<std::int32_t>(outcome & 0xFFFFFFFFu);
        last += step;
        if (__builtin_expect(last >= wrap, 0)) {
            // Not a conditional move: the prediction keeps this off the
            // chain from one pixel to the next.
            asm volatile("");
            last -= kRandomCount * sizeof(RandomEntry);
        }
        step = outcome >> 48;

        d = LimitError(d);
        if constexpr (Write) {
            row[x] = static_cast<std::uint16_t>(outcome >> 32);
        }
        const std::int32_t ahead = (d * w.forward) >> 16;
        const std::int32_t c = (d * w.downBack) >> 16;
        const std::int32_t rest = d - ahead - c;
        next[x - Dir] = below + c;
        below = rest & w.keepDown;
        held = ahead2;
        ahead2 = rest ^ below;
        a = ahead;
    }
    if (first != stop) {
        next[stop - Dir] = below;
    }
    last += step;
    if (last >= wrap) {
        last -= kRandomCount * sizeof(RandomEntry);
    }
    index = static_cast<std::uint32_t>((last - random) /
                                       static_cast<std::ptrdiff_t>(sizeof(RandomEntry)));
    m_switchCounter = static_cast<std::uint16_t>(m_switchCounter + (first - stop) * -Dir);
}
