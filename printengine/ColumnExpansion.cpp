/*
 * Prepares, for each whole group of eight output columns, a first source index and a byte shuffle
 * that fill the group at once. The constructor decides for the map as a whole: one group that
 * doesn't fit drops them all, and Expand then runs its indexed loop alone. That loop also finishes
 * the columns after the last whole group: of 20 columns, two groups take 16 and the loop takes 16
 * to 19.
 */
#include "printengine/ColumnExpansion.h"

#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr std::size_t kGroup = 8;

#if defined(__x86_64__)
bool HasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// Built for SSSE3 whatever the build targets, so it may run only after HasSsse3 has said yes.
__attribute__((target("ssse3"))) void ExpandGroups(const std::uint16_t* values,
                                                   const std::int32_t* first,
                                                   const std::array<std::uint8_t, 16>* bytes,
                                                   std::size_t groups, std::uint16_t* row) {
    for (std::size_t g = 0; g < groups; ++g) {
        // Loads eight values even if the group uses fewer, hence kReadPast.
        const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + first[g]));
        const __m128i spread = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes[g].data()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + g * kGroup),
                         _mm_shuffle_epi8(source, spread));
    }
}
#endif

}  // namespace

CColumnExpansion::CColumnExpansion(std::vector<std::int32_t> columns)
    : m_columns(std::move(columns)) {
    const std::size_t groups = m_columns.size() / kGroup;
    m_groupFirst.reserve(groups);
    m_groupBytes.reserve(groups);
    for (std::size_t g = 0; g < groups; ++g) {
        const std::int32_t first = m_columns[g * kGroup];
        std::array<std::uint8_t, 16> spread{};
        for (std::size_t i = 0; i < kGroup; ++i) {
            const std::int64_t k = std::int64_t{m_columns[g * kGroup + i]} - first;
            if (k < 0 || k >= static_cast<std::int64_t>(kGroup)) {
                // InGroups looks at m_groupFirst alone, so groups already stored must go too.
                m_groupFirst.clear();
                m_groupBytes.clear();
                return;
            }
            // Map 5,5,6,6,7,7,8,8 gives k 0,0,1,1,2,2,3,3 and bytes 0,1,0,1,2,3,2,3 and so on.
            spread[2 * i] = static_cast<std::uint8_t>(2 * k);
            spread[2 * i + 1] = static_cast<std::uint8_t>(2 * k + 1);
        }
        m_groupFirst.push_back(first);
        m_groupBytes.push_back(spread);
    }
}

bool CColumnExpansion::InGroups() const {
#if defined(__x86_64__)
    return !m_groupFirst.empty() && HasSsse3();
#else
    return false;
#endif
}

void CColumnExpansion::Expand(const std::uint16_t* values, std::uint16_t* row) const {
    std::size_t c = 0;
#if defined(__x86_64__)
    if (InGroups()) {
        ExpandGroups(values, m_groupFirst.data(), m_groupBytes.data(), m_groupFirst.size(), row);
        c = m_groupFirst.size() * kGroup;
    }
#endif
    for (; c < m_columns.size(); ++c) {
        row[c] = values[m_columns[c]];
    }
}
