#include "platform/ZeroedMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Memory handed back and asked for again still reads zero, at sizes served
// from the heap and from fresh pages alike, and large-page advice changes
// nothing the buffer holds.
TEST(ZeroedMemoryTest, ReusedMemoryStillReadsZero) {
    for (const std::size_t n : {std::size_t{1}, std::size_t{4096}, std::size_t{3} << 20}) {
        SCOPED_TRACE(n);
        {
            auto used = orv::MakeZeroed<std::uint16_t>(n);
            std::fill_n(used.get(), n, std::uint16_t{0xBEEF});
        }
        orv::ZeroedBuffer<std::uint16_t> again(n);
        ASSERT_EQ(again.size(), n);
        orv::PreferLargePages(again.data(), n * sizeof(std::uint16_t));
        EXPECT_TRUE(
            std::all_of(again.data(), again.data() + n, [](std::uint16_t v) { return v == 0; }));
    }
    // Advice on nothing, or on less than one large page, is harmless.
    orv::PreferLargePages(nullptr, std::size_t{4} << 20);
    auto small = orv::MakeZeroed<std::uint8_t>(100);
    orv::PreferLargePages(small.get(), 100);
    EXPECT_EQ(small[99], 0);
    // An empty buffer still has a place to point at.
    EXPECT_NE(orv::MakeZeroed<std::uint32_t>(0).get(), nullptr);
}

}  // namespace
