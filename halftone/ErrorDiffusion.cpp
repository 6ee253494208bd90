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

#include "halftone/DiffusionTables.h"
#include "halftone/HalftoneStrings.h"
#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/Errors.h"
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
// Set by the first engine and dropped by the last, under g_errorDiffusionLock.
std::shared_ptr<const CErrorDiffusion::ThresholdSource> g_thresholdSource;
// r / 1280 = r * ceil(2^32 / 1280) >> 32 for every r below 32768.
constexpr std::uint64_t kInverse1280 = (std::uint64_t{1} << 32) / 1280 + 1;
int g_thresholdUsers = 0;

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
        source->tableStep[static_cast<std::size_t>(t)] = {step.mul, step.add, share};
    }
    // The draws are spent as if the tables had been drawn.
    orv::SeedRand(orv::MsvcRandom::Jump(start, std::uint64_t{kThresholdTables} * 65536));
    return source;
}

// Entry i of threshold table t (the modulation strength).
inline std::int32_t ModulatedThreshold(const CErrorDiffusion::ThresholdSource& source, unsigned t,
                                       std::uint16_t i) {
    const CErrorDiffusion::ThresholdSource::Step& step = source.tableStep[t];
    const std::uint32_t r = ((step.mul * source.firstTable[i] + step.add) >> 16) & 0x7FFF;
    const std::uint32_t q = r - kMiddle * static_cast<std::uint32_t>((r * kInverse1280) >> 32);
    return kMiddle + static_cast<std::int32_t>((q * step.share) >> 32);
}

#if defined(__x86_64__)
// Eight thresholds at a time as ModulatedThreshold works them out, in 32-bit
// lanes: for every value involved (r below 32768, q below 1280, a strength up
// to 100) r / 1280 = (r >> 8) * 205 >> 10 and q t / 100 = (q t >> 2) * 83887 >>
// 21, exactly. The row's values are read in scan order; out gets one entry per
// pixel of the groups.
__attribute__((target("avx2"))) void ModulatedThresholdsAvx2(
    const CErrorDiffusion::ThresholdSource& source, const std::uint16_t* row, int first, int dir,
    int groups, std::uint16_t counter, std::int32_t alwaysDot, std::int32_t* out) {
    static_assert(sizeof(TwoLevelValue) == 4 * sizeof(std::int32_t) &&
                  offsetof(TwoLevelValue, strength) == 2 * sizeof(std::int32_t));
    static_assert(sizeof(CErrorDiffusion::ThresholdSource::Step) == 4 * sizeof(std::int32_t) &&
                  offsetof(CErrorDiffusion::ThresholdSource::Step, add) == sizeof(std::int32_t));
    const auto* values = reinterpret_cast<const int*>(kTwoLevelValues.data());
    const auto* steps = reinterpret_cast<const int*>(source.tableStep.data());
    const __m256i maxValue = _mm256_set1_epi32(kMaxValue);
    const __m256i low15 = _mm256_set1_epi32(0x7FFF);
    const __m256i middle = _mm256_set1_epi32(kMiddle);
    const __m256i fifth = _mm256_set1_epi32(205);
    const __m256i hundredth = _mm256_set1_epi32(83887);
    const __m256i always = _mm256_set1_epi32(alwaysDot);
    const __m128i reverse = _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    for (int g = 0; g < groups; ++g) {
        const int i = 8 * g;
        const __m128i raw =
            dir > 0 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + first + i))
                    : _mm_shuffle_epi8(
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + first - i - 7)),
                          reverse);
        const __m256i v = _mm256_min_epu32(_mm256_cvtepu16_epi32(raw), maxValue);
        const __m256i t = _mm256_i32gather_epi32(values + 2, _mm256_slli_epi32(v, 2), 4);
        const __m256i t4 = _mm256_slli_epi32(t, 2);
        const __m256i mul = _mm256_i32gather_epi32(steps, t4, 4);
        const __m256i add = _mm256_i32gather_epi32(steps + 1, t4, 4);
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

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// The thresholds of count pixels from first on in scan direction dir, the
// first at counter, into out: the loop that follows waits for none of them.
void ModulatedThresholds(const CErrorDiffusion::ThresholdSource& source, const std::uint16_t* row,
                         int first, int dir, int count, std::uint16_t counter,
                         std::int32_t alwaysDot, std::int32_t* out) {
    int done = 0;
#if defined(__x86_64__)
    if (HasAvx2()) {
        ModulatedThresholdsAvx2(source, row, first, dir, count / 8, counter, alwaysDot, out);
        done = count / 8 * 8;
    }
#endif
    for (int i = done; i < count; ++i) {
        const int v = std::min<int>(row[first + i * dir], kMaxValue);
        out[i] = ModulatedThreshold(source, kTwoLevelValues[static_cast<std::size_t>(v)].strength,
                                    static_cast<std::uint16_t>(counter + i)) |
                 alwaysDot;
    }
}

// What the three-size loop needs of each pixel of a run before its error is
// known, in scan order: the value, the value plus the error the row above
// sent down, the two weights and the all-ones mask of a pixel that sends its
// whole error along the row.
struct ThreeSizeRun {
    alignas(32) std::int32_t value[CErrorDiffusion::kThresholdRun];
    alignas(32) std::int32_t base[CErrorDiffusion::kThresholdRun];
    alignas(32) std::int32_t forward[CErrorDiffusion::kThresholdRun];
    alignas(32) std::int32_t downBack[CErrorDiffusion::kThresholdRun];
    alignas(32) std::int32_t along[CErrorDiffusion::kThresholdRun];
};

// Pixel i of the run: row and cur at the pixel, bit its switch byte's bit.
inline void PrepareThreeSizePixel(ThreeSizeRun& out, int i, std::uint16_t raw, std::int32_t cur,
                                  unsigned bit) {
    // Values above full ink would index past the tables.
    const int v = std::min<int>(raw, kMaxValue);
    const ThreeSizeValue& w = kThreeSizeValues[static_cast<std::size_t>(v)];
    // Chosen pixels send their whole error along the row, which breaks up
    // the chains the weights alone form in light tones.
    const std::int32_t along =
        -static_cast<std::int32_t>((std::uint64_t{w.switchMask} >> bit) & 1u);
    const auto k = static_cast<std::size_t>(i);
    out.value[k] = v;
    out.base[k] = cur + v;
    out.forward[k] = w.forward ^ ((w.forward ^ 32768) & along);
    out.downBack[k] = w.downBack & ~along;
    out.along[k] = along;
}

#if defined(__x86_64__)
// Eight pixels at a time; the row, its errors and the switch bytes are read
// in scan order (backwards for a right-to-left scan).
template <int Dir>
__attribute__((target("avx2"))) void PrepareThreeSizeRunAvx2(ThreeSizeRun& out,
                                                             const std::uint16_t* row,
                                                             const std::int32_t* cur,
                                                             const std::uint8_t* bits, int groups) {
    static_assert(sizeof(ThreeSizeValue) == 4 * sizeof(std::int32_t) &&
                  offsetof(ThreeSizeValue, downBack) == sizeof(std::int32_t) &&
                  offsetof(ThreeSizeValue, switchMask) == 2 * sizeof(std::int32_t));
    const auto* values = reinterpret_cast<const int*>(kThreeSizeValues.data());
    const __m256i maxValue = _mm256_set1_epi32(kMaxValue);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i half = _mm256_set1_epi32(32768);
    const __m128i reverse16 = _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    const __m256i reverse32 = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    for (int g = 0; g < groups; ++g) {
        const int i = 8 * g;
        __m128i raw;
        __m256i down;
        if constexpr (Dir > 0) {
            raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
            down = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur + i));
        } else {
            raw = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row - i - 7)),
                                   reverse16);
            down = _mm256_permutevar8x32_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur - i - 7)), reverse32);
        }
        const __m256i v = _mm256_min_epu32(_mm256_cvtepu16_epi32(raw), maxValue);
        const __m256i slot = _mm256_slli_epi32(v, 2);
        const __m256i forward = _mm256_i32gather_epi32(values, slot, 4);
        const __m256i downBack = _mm256_i32gather_epi32(values + 1, slot, 4);
        const __m256i mask = _mm256_i32gather_epi32(values + 2, slot, 4);
        const __m256i bit =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bits + i)));
        // A bit of 32 (a byte that never switches) shifts every bit out.
        const __m256i along = _mm256_sub_epi32(_mm256_setzero_si256(),
                                               _mm256_and_si256(_mm256_srlv_epi32(mask, bit), one));
        _mm256_store_si256(reinterpret_cast<__m256i*>(out.value + i), v);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out.base + i), _mm256_add_epi32(down, v));
        _mm256_store_si256(reinterpret_cast<__m256i*>(out.forward + i),
                           _mm256_blendv_epi8(forward, half, along));
        _mm256_store_si256(reinterpret_cast<__m256i*>(out.downBack + i),
                           _mm256_andnot_si256(along, downBack));
        _mm256_store_si256(reinterpret_cast<__m256i*>(out.along + i), along);
    }
}
#endif

// The run of count pixels from row[0] and cur[0] on in scan direction Dir.
template <int Dir>
void PrepareThreeSizeRun(ThreeSizeRun& out, const std::uint16_t* row, const std::int32_t* cur,
                         const std::uint8_t* bits, int count) {
    int done = 0;
#if defined(__x86_64__)
    if (HasAvx2()) {
        PrepareThreeSizeRunAvx2<Dir>(out, row, cur, bits, count / 8);
        done = count / 8 * 8;
    }
#endif
    for (int i = done; i < count; ++i) {
        PrepareThreeSizePixel(out, i, row[i * Dir], cur[i * Dir], bits[i]);
    }
}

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

// c ? a : b as a conditional move, for the same reason.
inline std::uint64_t Pick(bool c, std::uint64_t a, std::uint64_t b) {
    return __builtin_expect_with_probability(c, 1, 0.5) ? a : b;
}

// The same where the compiler would rather branch around the work of one side.
inline std::uint64_t PickMove(bool c, std::uint64_t a, std::uint64_t b) {
#if defined(__x86_64__)
    asm("test %[c], %[c]\n\tcmovnz %[a], %[b]" : [b] "+r"(b) : [a] "r"(a), [c] "r"(c) : "cc");
    return b;
#else
    return c ? a : b;
#endif
}

// x < limit ? a : b, the comparison and the move side by side, so the
// condition never leaves the flags.
inline std::uint64_t PickBelow(std::uint32_t x, std::uint32_t limit, std::uint64_t a,
                               std::uint64_t b) {
#if defined(__x86_64__)
    asm("cmp %[l], %[x]\n\tcmovb %[a], %[b]"
        : [b] "+r"(b)
        : [a] "r"(a), [x] "r"(x), [l] "rm"(limit)
        : "cc");
    return b;
#else
    return x < limit ? a : b;
#endif
}

// A value the compiler cannot see through, so a choice against it stays a
// conditional move instead of a branch around the work that uses it.
inline std::uint64_t Opaque(std::uint64_t v) {
    asm("" : "+r"(v));
    return v;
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
      m_random(orv::MakeZeroed<RandomEntry>(kRandomCount + kRandomPad)),
      m_switchBit(orv::MakeZeroed<std::uint8_t>(kRandomCount + kThresholdRun)),
      m_smallThreshold(orv::MakeZeroed<int>(kRandomCount)) {
    for (int i = 0; i < 256; ++i) {
        m_toneTable[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i * 10);
    }
    std::lock_guard lock(g_errorDiffusionLock);
    if (g_thresholdUsers == 0) {
        g_thresholdSource = DrawThresholdSource();
    }
    ++g_thresholdUsers;
    m_thresholds = g_thresholdSource;
}

CErrorDiffusion::~CErrorDiffusion() {
    std::lock_guard lock(g_errorDiffusionLock);
    if (--g_thresholdUsers == 0) {
        g_thresholdSource.reset();
    }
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
            const int thrSmall =
                smallSpread > 0
                    ? static_cast<int>(Draw(random, t0 / 2 + 3 * (t1 - t0) / 8, smallSpread, 1))
                    : static_cast<int>(t1);
            m_smallThreshold[static_cast<std::size_t>(i)] = thrSmall;
            e.smallSpan =
                thrSmall > e.thrNone ? static_cast<std::uint32_t>(thrSmall - e.thrNone) : 0u;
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
    std::FILE* file = std::fopen(path.c_str(), "rb");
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
    // The 16-bit switch counter reaches the first 65536 bytes only.
    for (int i = 0; i < kRandomCount; ++i) {
        const std::uint8_t b = m_switchTable[static_cast<std::size_t>(i)];
        m_switchBit[static_cast<std::size_t>(i)] = (b & 0x18) != 0 ? (b & 31) : 32;
    }
    std::copy_n(m_switchBit.get(), kThresholdRun, m_switchBit.get() + kRandomCount);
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
    FinishRow();
}

void CErrorDiffusion::FinishRow() {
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
    constexpr bool kTwoLevel = V == Variant::TwoLevelOne || V == Variant::TwoLevelCode;
    std::int32_t thresholds[kTwoLevel ? kThresholdRun : 1];
    for (int runFirst = first; runFirst != stop;) {
        const int count = std::min(kThresholdRun, (stop - runFirst) * Dir);
        if constexpr (kTwoLevel) {
            ModulatedThresholds(source, row, runFirst, Dir, count, modCounter, alwaysDot,
                                thresholds);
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

// The packed outcomes of a pixel (see ThreeSizeLane), shared by the lanes of
// engines with the same dot levels and codes.
struct CErrorDiffusion::ThreeSizeOutcomes {
    explicit ThreeSizeOutcomes(const CErrorDiffusion& engine)
        : small2(Pack(engine.m_dotLevels[0], engine.m_dotCodes[0], 2)),
          medium3(Pack(engine.m_dotLevels[1], engine.m_dotCodes[1], 3)),
          medium4(Pack(engine.m_dotLevels[1], engine.m_dotCodes[1], 4)),
          large2(Pack(engine.m_dotLevels[2], engine.m_dotCodes[2], 2)),
          large3(Pack(engine.m_dotLevels[2], engine.m_dotCodes[2], 3)),
          large4(Pack(engine.m_dotLevels[2], engine.m_dotCodes[2], 4)),
          noDot(Opaque(0)) {}

    // Each outcome of a pixel packs the level taken off the error (low 32
    // bits), the dot code and how far the random index moves, in bytes (top
    // 16 bits): the choice between outcomes is then one conditional move per
    // decision, and the decisions that wait only for the random entries come
    // first, so little stands between the error and the next pixel.
    static std::uint64_t Pack(std::int32_t level, std::int32_t code, std::size_t steps) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(level)) |
               (static_cast<std::uint64_t>(static_cast<std::uint16_t>(code)) << 32) |
               (static_cast<std::uint64_t>(steps * sizeof(RandomEntry)) << 48);
    }

    std::uint64_t small2;
    std::uint64_t medium3;
    std::uint64_t medium4;
    std::uint64_t large2;
    std::uint64_t large3;
    std::uint64_t large4;
    std::uint64_t noDot;
};

// One engine's three-size scan of one row, a pixel at a time, so that the
// scans of two engines can run side by side in one loop: each pixel waits for
// the last one's error and random index, and two independent chains keep the
// processor busy where one leaves it waiting.
template <bool Write, int Dir>
class CErrorDiffusion::ThreeSizeLane {
public:
    ThreeSizeLane(CErrorDiffusion& engine, const ThreeSizeOutcomes& outcomes, std::uint16_t* row,
                  int start, int end, std::uint32_t index)
        : m_engine(engine),
          m_outcomes(outcomes),
          m_row(row),
          m_cur(engine.m_current.data() + 2),
          m_next(engine.m_next.data() + 2),
          m_random(engine.m_random.get()),
          m_e(m_random + (index & 0xFFFF)),
          m_switchCounter(engine.m_switchCounter) {
        engine.PrepareNextRow(start, end, Dir);
    }

    // Works out what the pixels of a run need before their errors.
    __attribute__((always_inline)) void BeginRun(int runFirst, int count) {
        // Within a run the random index and the switch counter run on into
        // the tables' repeated ends, so neither wraps inside the loop.
        m_runRow = m_row + runFirst;
        m_runNext = m_next + runFirst - Dir;
        PrepareThreeSizeRun<Dir>(m_prepared, m_runRow, m_cur + runFirst,
                                 m_engine.m_switchBit.get() + m_switchCounter, count);
    }

    __attribute__((always_inline)) void Pixel(int i) {
        const int x = i * Dir;
        const auto k = static_cast<std::size_t>(i);
        const std::int32_t v = m_prepared.value[k];
        const std::int32_t forward = m_prepared.forward[k];
        const std::int32_t downBack = m_prepared.downBack[k];
        const std::int32_t along = m_prepared.along[k];
        const RandomEntry* const e = m_e;
        // The last pixel's share comes last: it is the one that waits.
        std::int32_t d = (m_prepared.base[k] + m_held) + m_a;

        // The index advances by one per threshold tested and one per size
        // choice; after the small test the medium test sits one place on.
        const bool smallFits = v < e[1].modSmall;
        const bool mediumFits1 = v < e[2].modMedium;
        const bool mediumFits2 = v < e[3].modMedium;
        const bool dot = d >= e[0].thrNone;
        // A dot below the small threshold: one unsigned comparison.
        const std::uint32_t aboveNone = static_cast<std::uint32_t>(d - e[0].thrNone);
        const bool belowMedium1 = d < e[1].thrMedium;
        const bool belowMedium2 = d < e[2].thrMedium;
        // A tree of choices three deep after the comparisons.
        const ThreeSizeOutcomes& o = m_outcomes;
        const std::uint64_t ifMedium1 = Pick(mediumFits1, o.medium3, o.large3);
        const std::uint64_t ifMedium2 = Pick(mediumFits2, o.medium4, o.large4);
        const std::uint64_t smallOrLarge = Pick(smallFits, o.small2, o.large3);
        const std::uint64_t smallOrMedium = Pick(smallFits, o.small2, ifMedium2);
        const std::uint64_t notSmall = Pick(belowMedium1, ifMedium1, o.large2);
        const std::uint64_t ifBelowSmall = Pick(belowMedium2, smallOrMedium, smallOrLarge);
        const std::uint64_t ifNotBelowSmall = Pick(dot, notSmall, o.noDot);
        const std::uint64_t outcome =
            PickBelow(aboveNone, e[0].smallSpan, ifBelowSmall, ifNotBelowSmall);
        d -= static_cast<std::int32_t>(outcome & 0xFFFFFFFFu);
        m_e = reinterpret_cast<const RandomEntry*>(reinterpret_cast<const char*>(e) +
                                                   (outcome >> 48));

        d = LimitError(d);
        if constexpr (Write) {
            m_runRow[x] = static_cast<std::uint16_t>(outcome >> 32);
        }
        const std::int32_t ahead = (d * forward) >> 16;
        const std::int32_t c = (d * downBack) >> 16;
        const std::int32_t rest = d - ahead - c;
        m_runNext[x] = m_below + c;
        m_below = rest & ~along;
        m_held = m_ahead2;
        m_ahead2 = rest & along;
        m_a = ahead;
    }

    __attribute__((always_inline)) void EndRun(int count) {
        if (m_e >= m_random + kRandomCount) {
            m_e -= kRandomCount;
        }
        m_switchCounter = static_cast<std::uint16_t>(m_switchCounter + count);
    }

    // Leaves the engine where the row ended; stop is one past the last pixel
    // in scan order.
    void End(int first, int stop, std::uint32_t& index) {
        if (first != stop) {
            m_next[stop - Dir] = m_below;
        }
        index = static_cast<std::uint32_t>(m_e - m_random);
        m_engine.m_switchCounter = m_switchCounter;
    }

private:
    CErrorDiffusion& m_engine;
    const ThreeSizeOutcomes& m_outcomes;
    std::uint16_t* const m_row;
    const std::int32_t* const m_cur;
    std::int32_t* const m_next;
    const RandomEntry* const m_random;
    const RandomEntry* m_e;
    std::uint16_t m_switchCounter;
    std::uint16_t* m_runRow = nullptr;
    std::int32_t* m_runNext = nullptr;
    // a: the share the last pixel sent ahead; held: what the pixel before
    // sent two places on, due at this pixel; ahead2: what the last pixel
    // sent two places on. The row's own errors never go through memory.
    std::int32_t m_a = 0;
    std::int32_t m_held = 0;
    std::int32_t m_ahead2 = 0;
    std::int32_t m_below = 0;
    ThreeSizeRun m_prepared;
};

template <bool Write, int Dir>
void CErrorDiffusion::ScanThreeSize(std::uint16_t* row, int start, int end, std::uint32_t& index) {
    const ThreeSizeOutcomes outcomes(*this);
    ThreeSizeLane<Write, Dir> lane(*this, outcomes, row, start, end, index);
    const int first = Dir > 0 ? start : end - 1;
    const int stop = Dir > 0 ? end : start - 1;
    for (int runFirst = first; runFirst != stop;) {
        const int count = std::min(kThresholdRun, (stop - runFirst) * Dir);
        lane.BeginRun(runFirst, count);
        for (int i = 0; i < count; ++i) {
            lane.Pixel(i);
        }
        lane.EndRun(count);
        runFirst += count * Dir;
    }
    lane.End(first, stop, index);
}

template <int Dir>
void CErrorDiffusion::ScanThreeSizePair(CErrorDiffusion& other, std::uint16_t* row,
                                        std::uint16_t* otherRow, int start, int end,
                                        std::uint32_t& index, std::uint32_t& otherIndex) {
    // Paired engines have the same dot levels and codes.
    const ThreeSizeOutcomes outcomes(*this);
    ThreeSizeLane<true, Dir> lane(*this, outcomes, row, start, end, index);
    ThreeSizeLane<true, Dir> otherLane(other, outcomes, otherRow, start, end, otherIndex);
    const int first = Dir > 0 ? start : end - 1;
    const int stop = Dir > 0 ? end : start - 1;
    for (int runFirst = first; runFirst != stop;) {
        const int count = std::min(kThresholdRun, (stop - runFirst) * Dir);
        lane.BeginRun(runFirst, count);
        otherLane.BeginRun(runFirst, count);
        for (int i = 0; i < count; ++i) {
            lane.Pixel(i);
            otherLane.Pixel(i);
        }
        lane.EndRun(count);
        otherLane.EndRun(count);
        runFirst += count * Dir;
    }
    lane.End(first, stop, index);
    otherLane.End(first, stop, otherIndex);
}

bool CErrorDiffusion::PairsWith(const CErrorDiffusion& other, const std::uint16_t* rows,
                                const std::uint16_t* otherRows, int end, int start) const {
    const auto threeSize = [](const CErrorDiffusion& e) {
        return e.m_nMode != 1 && e.m_nThreeSize != 0;
    };
    return &other != this && RangeValid(rows, end, start) &&
           other.RangeValid(otherRows, end, start) && threeSize(*this) && threeSize(other) &&
           m_nDirection == other.m_nDirection && m_dotLevels == other.m_dotLevels &&
           m_dotCodes == other.m_dotCodes;
}

void CErrorDiffusion::DiffuseLinePair(CErrorDiffusion& first, std::uint16_t* firstRows,
                                      CErrorDiffusion& second, std::uint16_t* secondRows, int end,
                                      int stride, int rowCount, int start) {
    if (!first.PairsWith(second, firstRows, secondRows, end, start)) {
        first.DiffuseLine(firstRows, end, stride, rowCount, start);
        second.DiffuseLine(secondRows, end, stride, rowCount, start);
        return;
    }
    // The warm-up passes are an even number, so both engines still scan the
    // same way after them.
    for (CErrorDiffusion* engine : {&first, &second}) {
        if (engine->m_bFirstRow != 0) {
            std::uint32_t p = 0;
            std::uint16_t* const rows = engine == &first ? firstRows : secondRows;
            for (int pass = 0; pass < kWarmUpPasses; ++pass) {
                engine->Row<Variant::ThreeSize, false>(rows, start, end, p);
            }
            engine->m_bFirstRow = 0;
        }
    }
    std::uint32_t p = 0;
    std::uint32_t q = 0;
    for (int r = 0; r < rowCount; ++r) {
        std::uint16_t* const a = firstRows + static_cast<std::ptrdiff_t>(r) * stride;
        std::uint16_t* const b = secondRows + static_cast<std::ptrdiff_t>(r) * stride;
        ++p;
        ++q;
        if (first.m_nDirection == -1) {
            first.m_nDirection = second.m_nDirection = 1;
            first.ScanThreeSizePair<1>(second, a, b, start, end, p, q);
        } else {
            first.m_nDirection = second.m_nDirection = -1;
            first.ScanThreeSizePair<-1>(second, a, b, start, end, p, q);
        }
        first.FinishRow();
        second.FinishRow();
    }
}
