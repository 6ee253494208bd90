#include "halftone/ErrorDiffusion.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "halftone/DiffusionTables.h"
#include "halftone/HalftoneStrings.h"
#include "platform/CLocale.h"
#include "platform/Paths.h"
#include "platform/Random.h"
#include "platform/Strings.h"

std::mutex g_errorDiffusionLock;

namespace {

using namespace orv::halftone;

constexpr int kThresholdTables = 101;
constexpr int kMiddle = 1280;

// Built by the first engine and freed by the last, under g_errorDiffusionLock.
std::unique_ptr<std::uint16_t[]> g_thresholdTables;
int g_thresholdUsers = 0;

// Table t holds 1280 + t% of a random share of 1280: t is the modulation
// strength, 0 a fixed threshold.
std::unique_ptr<std::uint16_t[]> BuildThresholdTables() {
    auto tables = std::make_unique<std::uint16_t[]>(std::size_t{kThresholdTables} *
                                                    CErrorDiffusion::kRandomCount);
    std::uint16_t* out = tables.get();
    for (int t = 0; t < kThresholdTables; ++t) {
        for (int i = 0; i < CErrorDiffusion::kRandomCount; ++i) {
            *out++ = static_cast<std::uint16_t>(kMiddle + t * (orv::Rand() % kMiddle) / 100);
        }
    }
    return tables;
}

// Keeps every 16.16 product inside 32 bits. Any sane run stays far below it;
// only nonsense dot levels (too small to absorb the input) make the error grow.
constexpr std::int32_t kErrorLimit = 32767;

inline std::int32_t LimitError(std::int32_t d) {
    return std::clamp(d, -kErrorLimit, kErrorLimit);
}

// A draw of base + (r % divisor) / share, with no draw when the divisor is 0.
inline std::int64_t Draw(std::int64_t base, std::int64_t divisor, std::int64_t share) {
    if (divisor == 0) {
        return base;
    }
    return base + (orv::Rand() % divisor) / share;
}

}  // namespace

CErrorDiffusion::CErrorDiffusion()
    : m_switchTable(std::make_unique<std::uint8_t[]>(kSwitchTableSize)),
      m_modSmall(std::make_unique<std::uint16_t[]>(kRandomCount)),
      m_modMedium(std::make_unique<std::uint16_t[]>(kRandomCount)),
      m_thrNone(std::make_unique<int[]>(kRandomCount)),
      m_thrSmall(std::make_unique<int[]>(kRandomCount)),
      m_thrMedium(std::make_unique<int[]>(kRandomCount)) {
    for (int i = 0; i < 256; ++i) {
        m_toneTable[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i * 10);
    }
    std::lock_guard lock(g_errorDiffusionLock);
    if (g_thresholdUsers == 0) {
        g_thresholdTables = BuildThresholdTables();
    }
    ++g_thresholdUsers;
    m_thresholds = g_thresholdTables.get();
}

CErrorDiffusion::~CErrorDiffusion() {
    std::lock_guard lock(g_errorDiffusionLock);
    if (--g_thresholdUsers == 0) {
        g_thresholdTables.reset();
    }
}

void CErrorDiffusion::Init(int width, int mode, int threeSize, int dotSelector,
                           std::span<const std::uint16_t> dotCodes, std::span<const int> dotLevels,
                           const ToneTable* toneTable) {
    if (width < 0 || (!dotCodes.empty() && dotCodes.size() < 3) ||
        (!dotLevels.empty() && dotLevels.size() < 3)) {
        throw std::invalid_argument("CErrorDiffusion::Init: bad width, dot codes or dot levels");
    }
    if (!dotLevels.empty()) {
        for (int i = 0; i < 3; ++i) {
            if (dotLevels[static_cast<std::size_t>(i)] < 0 ||
                dotLevels[static_cast<std::size_t>(i)] > 65535) {
                throw std::invalid_argument(orv::FormatC(LoadString(kIdsBadDotLevels).c_str(),
                                                         dotLevels[0], dotLevels[1], dotLevels[2]));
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
        // thread's generator decides every table.
        for (int i = 0; i < kRandomCount; ++i) {
            m_modSmall[i] = static_cast<std::uint16_t>(Draw(t0 / 4, t0, 2));
            m_modMedium[i] = static_cast<std::uint16_t>(Draw(t1 / 4, t1, 2));
            m_thrNone[i] = static_cast<int>(Draw(3 * t0 / 8, t0, 4));
            m_thrSmall[i] = smallSpread > 0
                                ? static_cast<int>(Draw(t0 / 2 + 3 * (t1 - t0) / 8, smallSpread, 1))
                                : static_cast<int>(t1);
            m_thrMedium[i] =
                mediumSpread > 0
                    ? static_cast<int>(Draw(t1 / 2 + 3 * (t2 - t1) / 8, mediumSpread, 1))
                    : static_cast<int>(t2);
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

    ReadParamFile();
    m_bFirstRow = 1;
    m_bReady = true;
}

void CErrorDiffusion::ReadParamFile() {
    const std::string path = (orv::ProgramFolder() / kParamFileName).string();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        const int err = errno;
        throw std::runtime_error(orv::FormatC(LoadString(kIdsParamFileMissing).c_str(),
                                              path.c_str(), orv::ErrnoText(err).c_str()));
    }
    const std::size_t got = std::fread(m_switchTable.get(), 1, kSwitchTableSize, file);
    std::fclose(file);
    if (got < static_cast<std::size_t>(kSwitchTableSize)) {
        throw std::runtime_error(orv::FormatC(LoadString(kIdsParamFileShort).c_str(), path.c_str(),
                                              static_cast<int>(got), kSwitchTableSize));
    }
}

bool CErrorDiffusion::RangeValid(const std::uint16_t* rows, int end, int start) const {
    return m_bReady && rows != nullptr && start >= 0 && start <= end && end <= m_nWidth;
}

void CErrorDiffusion::DiffuseLine(std::uint16_t* rows, int end, int stride, int rowCount,
                                  int start) {
    if (!RangeValid(rows, end, start)) {
        return;
    }
    if (m_nMode == 1) {
        Run<Variant::TwoLevelOne>(rows, end, stride, rowCount, start);
    } else if (m_nThreeSize != 0) {
        Run<Variant::ThreeSize>(rows, end, stride, rowCount, start);
    } else {
        Run<Variant::TwoLevelCode>(rows, end, stride, rowCount, start);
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
                          int start) {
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
    }
}

template <CErrorDiffusion::Variant V, bool Write>
void CErrorDiffusion::Row(std::uint16_t* row, int start, int end, std::uint32_t& p) {
    ++p;
    if (m_nDirection == -1) {
        m_nDirection = 1;
        Scan<V, Write, 1>(row, start, end, p);
    } else {
        m_nDirection = -1;
        Scan<V, Write, -1>(row, start, end, p);
    }
    m_current.swap(m_next);
    std::fill(m_next.begin(), m_next.end(), 0);
}

template <CErrorDiffusion::Variant V, bool Write, int Dir>
void CErrorDiffusion::Scan(std::uint16_t* row, int start, int end, std::uint32_t& p) {
    std::int32_t* const cur = m_current.data() + 2;
    std::int32_t* const next = m_next.data() + 2;
    const std::uint8_t* const switches = m_switchTable.get();
    const int* const thrNone = m_thrNone.get();
    const int* const thrSmall = m_thrSmall.get();
    const int* const thrMedium = m_thrMedium.get();
    const std::uint16_t* const modSmall = m_modSmall.get();
    const std::uint16_t* const modMedium = m_modMedium.get();
    const std::uint16_t* const thresholds = m_thresholds;
    const std::uint16_t dotValue = V == Variant::TwoLevelOne ? 1 : m_onCode;
    const int t0 = m_dotLevels[0];
    const int t1 = m_dotLevels[1];
    const int t2 = m_dotLevels[2];
    const std::uint16_t smallCode = m_dotCodes[0];
    const std::uint16_t mediumCode = m_dotCodes[1];
    const std::uint16_t largeCode = m_dotCodes[2];
    std::uint16_t modCounter = m_modCounter;
    std::uint16_t switchCounter = m_switchCounter;

    const int first = Dir > 0 ? start : end - 1;
    const int stop = Dir > 0 ? end : start - 1;
    for (int x = first; x != stop; x += Dir) {
        // Values above full ink would index past the tables.
        const int v = std::min<int>(row[x], kMaxValue);
        std::int32_t d = cur[x] + v;
        std::uint16_t out = 0;

        if constexpr (V == Variant::TwoLevelOne || V == Variant::TwoLevelCode) {
            const int threshold =
                thresholds[std::size_t{kModulationStrength[static_cast<std::size_t>(v)]} *
                               kRandomCount +
                           modCounter];
            ++modCounter;
            if (d >= threshold) {
                out = dotValue;
            }
            // Compared with the dot value, so a dot value of 0 counts as a dot.
            if (out == dotValue) {
                d -= kMaxValue;
            }
        } else if constexpr (V == Variant::FixedThreshold) {
            if (d >= kMiddle) {
                out = 1;
                d -= kMaxValue;
            }
        } else {
            if (d >= thrNone[p & 0xFFFF]) {
                bool done = false;
                std::uint32_t q = p++;
                if (d < thrSmall[q & 0xFFFF]) {
                    const int m = modSmall[p & 0xFFFF];
                    ++p;
                    if (v < m) {
                        out = smallCode;
                        d -= t0;
                        done = true;
                    }
                }
                if (!done) {
                    q = p++;
                    if (d < thrMedium[q & 0xFFFF]) {
                        const int m = modMedium[p & 0xFFFF];
                        ++p;
                        if (v < m) {
                            out = mediumCode;
                            d -= t1;
                        } else {
                            out = largeCode;
                            d -= t2;
                        }
                    } else {
                        out = largeCode;
                        d -= t2;
                    }
                }
            }
        }

        d = LimitError(d);
        if constexpr (Write) {
            row[x] = out;
        }

        if constexpr (V == Variant::TwoLevelOne || V == Variant::TwoLevelCode) {
            const Weights w = kZhouFangWeights[static_cast<std::size_t>(v)];
            const std::int32_t a = (d * w.forward) >> 16;
            const std::int32_t c = (d * w.downBack) >> 16;
            cur[x + Dir] += a;
            next[x - Dir] += c;
            next[x] += d - a - c;
        } else {
            const std::uint8_t s = switches[switchCounter];
            ++switchCounter;
            if ((s & 0x18) != 0 &&
                ((kSwitchMasks[static_cast<std::size_t>(v)] >> (s & 31)) & 1u) != 0) {
                // The whole error along the row breaks up diagonal structures.
                const std::int32_t half = d >> 1;
                cur[x + Dir] += half;
                cur[x + 2 * Dir] += d - half;
            } else {
                const Weights w = kOstromoukhovWeights[static_cast<std::size_t>(v)];
                const std::int32_t a = (d * w.forward) >> 16;
                const std::int32_t c = (d * w.downBack) >> 16;
                cur[x + Dir] += a;
                next[x - Dir] += c;
                next[x] += d - a - c;
            }
        }
    }
    m_modCounter = modCounter;
    m_switchCounter = switchCounter;
}
