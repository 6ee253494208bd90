#include "printengine/ColumnExpansion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// The map the band renderer makes for a block n pixels wide printed w dots wide.
std::vector<std::int32_t> ScaleMap(std::int64_t n, std::int64_t w) {
    std::vector<std::int32_t> map(static_cast<std::size_t>(w));
    for (std::int64_t c = 0; c < w; ++c) {
        map[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(c * n / w);
    }
    return map;
}

}  // namespace

// Every column takes the value its map names, whether the map enlarges (taken
// in groups of eight), keeps the size or reduces, and for widths that leave a
// part group. The source row is exactly as long as the map needs plus the
// allowance, so a read beyond it shows under AddressSanitizer.
TEST(ColumnExpansionTest, EveryColumnTakesTheValueItsMapNames) {
    struct Case {
        std::int64_t n;
        std::int64_t w;
        bool groups;
    };
    const Case cases[] = {
        {8334, 20002, true},  // 300 dpi printed at 720
        {5, 13, true},       {1, 9, true},       {7, 64, true},
        {100, 100, true},    {100, 101, true},   {3, 7, false},  // no whole group of eight
        {20, 7, false},      {1000, 333, false},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " pixels to " << c.w << " columns");
        const std::vector<std::int32_t> map = ScaleMap(c.n, c.w);
        const CColumnExpansion expansion(map);
        EXPECT_EQ(expansion.Columns(), map.size());
#if defined(__x86_64__)
        // Groups need the processor's byte shuffle; without it the plain loop does all.
        EXPECT_EQ(expansion.InGroups(), c.groups && __builtin_cpu_supports("ssse3"));
#endif
        std::vector<std::uint16_t> values(static_cast<std::size_t>(c.n) +
                                          CColumnExpansion::kReadPast);
        for (std::uint16_t& v : values) {
            v = static_cast<std::uint16_t>(random() % 2551);
        }
        std::vector<std::uint16_t> row(map.size() + 1, 0xFFFF);
        expansion.Expand(values.data(), row.data());
        for (std::size_t x = 0; x < map.size(); ++x) {
            ASSERT_EQ(row[x], values[static_cast<std::size_t>(map[x])]) << "column " << x;
        }
        EXPECT_EQ(row.back(), 0xFFFF) << "written past the last column";
    }
}
