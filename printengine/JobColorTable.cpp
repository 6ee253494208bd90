#include "printengine/JobColorTable.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "color/ColorManager.h"
#include "halftone/Calibration.h"
#include "platform/Errors.h"

namespace {

// Index of a colour: its block of 4 x 4 x 4 neighbours, then its place in it.
struct IndexTables {
    std::uint32_t r[256], g[256], b[256];
};

constexpr IndexTables BuildIndex() {
    IndexTables t{};
    for (std::uint32_t v = 0; v < 256; ++v) {
        t.r[v] = ((v >> 2) << 18) | ((v & 3u) << 4);
        t.g[v] = ((v >> 2) << 12) | ((v & 3u) << 2);
        t.b[v] = ((v >> 2) << 6) | (v & 3u);
    }
    return t;
}

constexpr IndexTables kIndex = BuildIndex();

std::uint32_t IndexOf(const std::uint8_t* rgb) {
    return kIndex.r[rgb[0]] + kIndex.g[rgb[1]] + kIndex.b[rgb[2]];
}

// CMYK bytes as one table entry, C in the lowest byte.
std::uint32_t Pack(const std::uint8_t cmyk[4]) {
    return std::uint32_t{cmyk[0]} | (std::uint32_t{cmyk[1]} << 8) | (std::uint32_t{cmyk[2]} << 16) |
           (std::uint32_t{cmyk[3]} << 24);
}

}  // namespace

CJobColorTable::CJobColorTable(const CCalibration& calibration, std::span<const Route> routes,
                               const InkRules& rules, const RgbToCmyk& convert)
    : m_rules(rules) {
    // A limit below 0 counts as 0.
    m_rules.limit = std::max(m_rules.limit, 0);
    if (routes.size() > 64) {
        throw orv::ErrorAs<std::invalid_argument>::Plain("CJobColorTable: more than 64 routes");
    }
    for (const Route& route : routes) {
        if (route.sourceByte < 0 || route.sourceByte > 3 || route.calibrationChannel < 0 ||
            route.calibrationChannel >= calibration.ChannelCount()) {
            throw orv::ErrorAs<std::invalid_argument>::Plain(
                "CJobColorTable: a route outside the calibration or the source bytes");
        }
        m_routes.push_back(
            {route.sourceByte, &calibration.GetSplitTable(route.calibrationChannel)});
    }

    // Only the pages of the blocks written are ever touched, in large pages:
    // a photograph fills some ten of them rather than thousands of small ones.
    m_cmyk = orv::MakeZeroedInLargePages<std::uint32_t>(kColours + kFirstPlace);
    m_blockPlace = orv::MakeZeroedInLargePages<std::uint32_t>(kBlocks);
    m_convert = convert;

    for (int k = 100; k < 256; ++k) {
        m_blackTerm[static_cast<std::size_t>(k)] = 2 * k * (k - 100) / 255;
    }
    // The same floating-point expressions as the band rendering's exact path.
    const int start = static_cast<int>(rules.coverageStart * 2.55);
    const int range = static_cast<int>(rules.coverageSteps * 2.55);
    const int highest = 4 * 255 + 2 * 255 * 155 / 255;
    m_coverageRow.resize(static_cast<std::size_t>(highest + kCoverageOffset + 1));
    for (int t = -kCoverageOffset; t <= highest; ++t) {
        const int h = t <= start ? 0 : t <= start + range ? t - start : range;
        const int row = std::clamp(static_cast<int>(h / 2.55), 0, CCalibration::kSplitRows - 1);
        m_coverageRow[static_cast<std::size_t>(t + kCoverageOffset)] =
            static_cast<std::uint16_t>(row);
    }
    // Totals within the limit keep their bytes (a factor of 1), so the limit
    // costs no branch.
    m_limitFactor.assign(4 * 255 + 1, std::uint64_t{1} << 32);
    if (m_rules.limitOn) {
        for (int total = m_rules.limit + 1; total <= 4 * 255; ++total) {
            const std::uint64_t scaled = std::uint64_t{static_cast<unsigned>(m_rules.limit)} << 32;
            m_limitFactor[static_cast<std::size_t>(total)] =
                scaled / static_cast<unsigned>(total) +
                (scaled % static_cast<unsigned>(total) != 0 ? 1 : 0);
        }
    }
    m_limitedTotal = m_rules.limitOn ? m_rules.limit : 4 * 255;
}

CJobColorTable::RgbToCmyk CJobColorTable::ColorEngine(const CColorManager& colors, int slot) {
    return [&colors, slot](const std::uint8_t* rgb, std::uint8_t* cmyk, unsigned n) {
        if (colors.TransformRow(rgb, kFormatRgb8, cmyk, kFormatCmyk8, n, slot) == 0) {
            throw orv::ErrorAs<std::runtime_error>(kErrIccProfileLoad);
        }
    };
}

int CJobColorTable::CoverageRow(const std::uint8_t cmyk[4]) const {
    const int total = cmyk[0] + cmyk[1] + cmyk[2] + cmyk[3];
    const int t = total + m_blackTerm[cmyk[3]] - cmyk[2];
    return m_coverageRow[static_cast<std::size_t>(t + kCoverageOffset)];
}

template <typename Store>
inline void CJobColorTable::Inks(std::uint32_t cmyk, bool coverageRowZero, Store&& store) const {
    const unsigned c = cmyk & 0xFFu;
    const unsigned m = (cmyk >> 8) & 0xFFu;
    const unsigned y = (cmyk >> 16) & 0xFFu;
    const unsigned k = cmyk >> 24;
    const int total = static_cast<int>(c + m + y + k);
    const std::uint64_t factor = m_limitFactor[static_cast<std::size_t>(total)];
    const std::uint8_t p[4] = {static_cast<std::uint8_t>((c * factor) >> 32),
                               static_cast<std::uint8_t>((m * factor) >> 32),
                               static_cast<std::uint8_t>((y * factor) >> 32),
                               static_cast<std::uint8_t>((k * factor) >> 32)};
    // The limited total is the limit itself, not the sum of the limited bytes.
    const int limited = std::min(total, m_limitedTotal);
    const int t = limited + m_blackTerm[p[3]] - p[2];
    const std::size_t row =
        coverageRowZero ? 0 : m_coverageRow[static_cast<std::size_t>(t + kCoverageOffset)];
    for (std::size_t r = 0; r < m_routes.size(); ++r) {
        const RouteTable& route = m_routes[r];
        store(r, (*route.curves)[row][p[route.sourceByte]]);
    }
}

void CJobColorTable::InksOfCmyk(const std::uint8_t cmyk[4], std::uint16_t* values,
                                bool coverageRowZero) const {
    Inks(Pack(cmyk), coverageRowZero, [values](std::size_t r, std::uint16_t v) { values[r] = v; });
}

std::uint32_t CJobColorTable::Place(std::size_t block) const {
    return std::atomic_ref<std::uint32_t>(m_blockPlace[block]).load(std::memory_order_acquire);
}

std::uint32_t CJobColorTable::Miss(std::size_t index, const std::uint8_t* rgb,
                                   const std::uint8_t* end) const {
    std::uint32_t expected = 0;
    if (!std::atomic_ref<std::uint32_t>(m_blockPlace[index >> 6])
             .compare_exchange_strong(expected, kConverting, std::memory_order_acquire)) {
        if (expected >= kFirstPlace) {
            return Entries(expected)[index & 63u];
        }
        // Another thread converts the block. Neighbouring rows meet the same
        // new colours at the same time, and converting the one colour here
        // costs less than sleeping until the block is published; the colour
        // engine gives a colour the same bytes alone as in a block.
        std::uint8_t cmyk[4];
        m_convert(rgb, cmyk, 1);
        return Pack(cmyk);
    }
    // The row's further new blocks go with this one: one call of the colour
    // engine for many blocks costs far less than one each, and every thread
    // converting rows fills its own share of the new colours. Each colour's
    // bytes do not depend on the others converted with it.
    constexpr std::size_t kChunk = 64;
    std::size_t blocks[kChunk];
    std::size_t taken = 0;
    blocks[taken++] = index >> 6;
    for (const std::uint8_t* q = rgb + 3; q + 3 <= end && taken < kChunk; q += 3) {
        const std::size_t block = IndexOf(q) >> 6;
        std::atomic_ref<std::uint32_t> other(m_blockPlace[block]);
        if (other.load(std::memory_order_relaxed) != 0) {
            continue;
        }
        std::uint32_t empty = 0;
        if (other.compare_exchange_strong(empty, kConverting, std::memory_order_acquire)) {
            blocks[taken++] = block;
        }
    }
    std::uint8_t colours[kChunk * 64 * 3];
    std::uint8_t cmyk[kChunk * 64 * 4];
    for (std::size_t k = 0; k < taken; ++k) {
        const std::size_t block = blocks[k];
        const auto r0 = static_cast<int>(((block >> 12) & 63u) << 2);
        const auto g0 = static_cast<int>(((block >> 6) & 63u) << 2);
        const auto b0 = static_cast<int>((block & 63u) << 2);
        std::uint8_t* c = colours + k * 64 * 3;
        for (int i = 0; i < 64; ++i) {
            c[3 * i] = static_cast<std::uint8_t>(r0 + ((i >> 4) & 3));
            c[3 * i + 1] = static_cast<std::uint8_t>(g0 + ((i >> 2) & 3));
            c[3 * i + 2] = static_cast<std::uint8_t>(b0 + (i & 3));
        }
    }
    try {
        m_convert(colours, cmyk, static_cast<unsigned>(taken * 64));
    } catch (...) {
        // The next thread to meet the blocks tries again.
        for (std::size_t k = 0; k < taken; ++k) {
            std::atomic_ref<std::uint32_t>(m_blockPlace[blocks[k]])
                .store(0, std::memory_order_release);
        }
        throw;
    }
    // Places are handed out only to blocks converted, so each block of the
    // cube takes one at most and the room reserved always suffices. The
    // blocks a row met together lie side by side.
    const std::uint32_t first =
        m_nextBlock.fetch_add(static_cast<std::uint32_t>(taken), std::memory_order_relaxed) * 64;
    for (std::size_t k = 0; k < taken; ++k) {
        const auto place = first + static_cast<std::uint32_t>(k) * 64;
        std::uint32_t* out = m_cmyk.get() + place;
        for (std::size_t i = 0; i < 64; ++i) {
            out[i] = Pack(cmyk + (k * 64 + i) * 4);
        }
        std::atomic_ref<std::uint32_t>(m_blockPlace[blocks[k]])
            .store(place, std::memory_order_release);
    }
    return Entries(first)[index & 63u];
}

// Inlined into the row loop: the call would cost as much as the look-up.
[[gnu::always_inline]] inline std::uint32_t CJobColorTable::LookUp(std::uint32_t index,
                                                                   const std::uint8_t* rgb,
                                                                   const std::uint8_t* end) const {
    const std::uint32_t place = Place(index >> 6);
    if (place < kFirstPlace) [[unlikely]] {
        return Miss(index, rgb, end);
    }
    return Entries(place)[index & 63u];
}

std::array<std::uint8_t, 4> CJobColorTable::CmykOf(const std::uint8_t rgb[3]) const {
    const std::uint32_t v = LookUp(IndexOf(rgb), rgb, rgb + 3);
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

template <std::size_t N>
void CJobColorTable::ConvertRowOf(const std::uint8_t* rgb, std::size_t n,
                                  std::uint16_t* const* out) const {
    // The routes in registers, unrolled for the job's channel count.
    const std::uint16_t* curves[N];
    unsigned shift[N];
    for (std::size_t r = 0; r < N; ++r) {
        curves[r] = m_routes[r].curves->front().data();
        shift[r] = 8u * static_cast<unsigned>(m_routes[r].sourceByte);
    }
    // A photograph's neighbouring colours lie far apart in the table, so its
    // entries are fetched a few pixels ahead (where a block is not placed
    // yet, the table's first entries are, to no harm).
    constexpr std::size_t kAhead = 16;
    const std::uint32_t* const entries = m_cmyk.get();
    for (std::size_t x = 0; x < n; ++x) {
        if (x + kAhead < n) {
            const std::uint32_t index = IndexOf(rgb + 3 * (x + kAhead));
            __builtin_prefetch(entries +
                               std::atomic_ref<std::uint32_t>(m_blockPlace[index >> 6])
                                   .load(std::memory_order_relaxed) +
                               (index & 63u));
        }
        const std::uint32_t cmyk = LookUp(IndexOf(rgb + 3 * x), rgb + 3 * x, rgb + 3 * n);
        const int total = static_cast<int>((cmyk & 0xFFu) + ((cmyk >> 8) & 0xFFu) +
                                           ((cmyk >> 16) & 0xFFu) + (cmyk >> 24));
        const std::uint64_t factor = m_limitFactor[static_cast<std::size_t>(total)];
        const auto limitByte = [factor](std::uint32_t b) {
            return static_cast<std::uint32_t>((b * factor) >> 32);
        };
        const std::uint32_t p = limitByte(cmyk & 0xFFu) | (limitByte((cmyk >> 8) & 0xFFu) << 8) |
                                (limitByte((cmyk >> 16) & 0xFFu) << 16) |
                                (limitByte(cmyk >> 24) << 24);
        const int t = std::min(total, m_limitedTotal) + m_blackTerm[p >> 24] -
                      static_cast<int>((p >> 16) & 0xFFu);
        const std::size_t row =
            std::size_t{m_coverageRow[static_cast<std::size_t>(t + kCoverageOffset)]} *
            CCalibration::kLevels;
        for (std::size_t r = 0; r < N; ++r) {
            out[r][x] = curves[r][row + ((p >> shift[r]) & 0xFFu)];
        }
    }
}

void CJobColorTable::ConvertRow(const std::uint8_t* rgb, std::size_t n,
                                std::span<std::uint16_t* const> planes) const {
    if (planes.size() < m_routes.size()) {
        throw orv::ErrorAs<std::invalid_argument>::Plain("CJobColorTable::ConvertRow: planes");
    }
    std::uint16_t* const* out = planes.data();
    switch (m_routes.size()) {
        case 1:
            return ConvertRowOf<1>(rgb, n, out);
        case 2:
            return ConvertRowOf<2>(rgb, n, out);
        case 3:
            return ConvertRowOf<3>(rgb, n, out);
        case 4:
            return ConvertRowOf<4>(rgb, n, out);
        case 5:
            return ConvertRowOf<5>(rgb, n, out);
        case 6:
            return ConvertRowOf<6>(rgb, n, out);
        case 7:
            return ConvertRowOf<7>(rgb, n, out);
        case 8:
            return ConvertRowOf<8>(rgb, n, out);
        case 9:
            return ConvertRowOf<9>(rgb, n, out);
        case 10:
            return ConvertRowOf<10>(rgb, n, out);
        default:
            for (std::size_t x = 0; x < n; ++x) {
                Inks(LookUp(IndexOf(rgb + 3 * x), rgb + 3 * x, rgb + 3 * n), false,
                     [out, x](std::size_t r, std::uint16_t v) { out[r][x] = v; });
            }
    }
}
