#include "platform/ZeroedMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Memory handed back and asked for again still reads zero, at sizes served
// from the heap, from fresh pages and from a mapping in large pages alike.
TEST(ZeroedMemoryTest, ReusedMemoryStillReadsZero) {
    for (const std::size_t n : {std::size_t{1}, std::size_t{4096}, std::size_t{3} << 20}) {
        SCOPED_TRACE(n);
        {
            auto used = orv::MakeZeroed<std::uint16_t>(n);
            std::fill_n(used.get(), n, std::uint16_t{0xBEEF});
        }
        orv::ZeroedBuffer<std::uint16_t> again(n);
        ASSERT_EQ(again.size(), n);
        EXPECT_TRUE(
            std::all_of(again.data(), again.data() + n, [](std::uint16_t v) { return v == 0; }));
        {
            auto used = orv::MakeZeroedInLargePages<std::uint16_t>(n);
            std::fill_n(used.get(), n, std::uint16_t{0xBEEF});
        }
        auto large = orv::MakeZeroedInLargePages<std::uint16_t>(n);
        EXPECT_TRUE(
            std::all_of(large.get(), large.get() + n, [](std::uint16_t v) { return v == 0; }));
    }
    // An empty buffer still has a place to point at.
    EXPECT_NE(orv::MakeZeroed<std::uint32_t>(0).get(), nullptr);
    EXPECT_NE(orv::MakeZeroedInLargePages<std::uint32_t>(0).get(), nullptr);
}

// A buffer of megabytes lies in whole large pages of its own, so that none
// of it comes in small pages; a smaller one stays a heap block.
TEST(ZeroedMemoryTest, LargeBuffersStartOnALargePageAndSmallOnesStayOnTheHeap) {
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    for (const std::size_t bytes :
         {orv::kLargePageBufferBytes, std::size_t{5} << 20, (std::size_t{64} << 20) + 16}) {
        SCOPED_TRACE(bytes);
        auto buffer = orv::MakeZeroedInLargePages<std::uint8_t>(bytes);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.get()) % kLargePage, 0u);
        EXPECT_GE(buffer.get_deleter().mapped, bytes);
        EXPECT_EQ(buffer.get_deleter().mapped % kLargePage, 0u);
        buffer[bytes - 1] = 1;  // the last byte is the buffer's own
    }
    auto small = orv::MakeZeroedInLargePages<std::uint8_t>(orv::kLargePageBufferBytes - 1);
    EXPECT_EQ(small.get_deleter().mapped, 0u);
    // Sizes no mapping can hold are refused, not wrapped.
    EXPECT_THROW(orv::MakeZeroedInLargePages<std::uint64_t>(static_cast<std::size_t>(-1) / 4),
                 std::bad_alloc);
}

}  // namespace
