#include "platform/ZeroedMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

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

// A recycled buffer takes back the mapping of its size given back last, old
// bytes and all; one of another size gets fresh pages. Only a few mappings
// are kept: the rest go back to the system.
TEST(ZeroedMemoryTest, RecycledBuffersTakeBackMappingsOfTheirSizeAndKeepOnlyAFew) {
    // Sizes no other test recycles.
    constexpr std::size_t kBytes = (std::size_t{14} << 20) + 123;
    constexpr std::size_t kOtherBytes = std::size_t{22} << 20;
    const std::uint8_t* given = nullptr;
    {
        auto used = orv::MakeRecycledInLargePages<std::uint8_t>(kBytes);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(used.get()) % (std::uintptr_t{2} << 20), 0u);
        std::fill_n(used.get(), kBytes, std::uint8_t{0xA5});
        given = used.get();
    }
    {
        auto other = orv::MakeRecycledInLargePages<std::uint8_t>(kOtherBytes);
        EXPECT_NE(other.get(), given);
        EXPECT_TRUE(std::all_of(other.get(), other.get() + kOtherBytes,
                                [](std::uint8_t v) { return v == 0; }));
    }
    {
        auto again = orv::MakeRecycledInLargePages<std::uint8_t>(kBytes);
        EXPECT_EQ(again.get(), given);
        EXPECT_EQ(again[kBytes - 1], 0xA5);
    }

    // Twelve given back at once, each marked: no more than eight come back
    // with their marks, the others are fresh pages.
    constexpr int kBuffers = 12;
    {
        std::vector<orv::ZeroedArray<std::uint8_t>> many;
        for (int i = 0; i < kBuffers; ++i) {
            many.push_back(orv::MakeRecycledInLargePages<std::uint8_t>(kBytes));
            many.back()[0] = static_cast<std::uint8_t>(i + 1);
        }
    }
    std::vector<orv::ZeroedArray<std::uint8_t>> taken;
    int marked = 0;
    for (int i = 0; i < kBuffers; ++i) {
        taken.push_back(orv::MakeRecycledInLargePages<std::uint8_t>(kBytes));
        marked += taken.back()[0] != 0 ? 1 : 0;
    }
    EXPECT_GE(marked, 1);
    EXPECT_LE(marked, 8);
    // Once released, none is kept.
    for (auto& buffer : taken) {
        buffer[0] = 1;
    }
    taken.clear();
    orv::ReleaseRecycledMappings();
    EXPECT_EQ(orv::MakeRecycledInLargePages<std::uint8_t>(kBytes)[0], 0);
    // Below the large-page size a buffer is a zeroed heap block.
    auto small = orv::MakeRecycledInLargePages<std::uint8_t>(orv::kLargePageBufferBytes - 1);
    EXPECT_EQ(small.get_deleter().mapped, 0u);
    EXPECT_EQ(small[0], 0);
}

// The short bands that end or begin a picture, each of another length, take
// a band's kept mapping instead of keeping pages of their own: the pages kept
// do not grow with the count of pictures a long job prints.
TEST(ZeroedMemoryTest, ShorterRecycledBuffersTakeAKeptLargerMapping) {
    orv::ReleaseRecycledMappings();
    // Sizes no other test recycles.
    constexpr std::size_t kBand = (std::size_t{18} << 20) + 77;
    const std::uint8_t* band = nullptr;
    {
        auto full = orv::MakeRecycledInLargePages<std::uint8_t>(kBand);
        full[0] = 0x5A;
        band = full.get();
    }
    for (const std::size_t shorter :
         {std::size_t{9} << 20, std::size_t{3} << 20, std::size_t{13} << 20, kBand - 5}) {
        SCOPED_TRACE(shorter);
        auto part = orv::MakeRecycledInLargePages<std::uint8_t>(shorter);
        EXPECT_EQ(part.get(), band);
        EXPECT_EQ(part[0], 0x5A);
        // Given back whole, for the next full band.
        EXPECT_GE(part.get_deleter().mapped, kBand);
    }
    // Of two that fit, the smaller is taken, so the larger stays for a larger buffer.
    {
        auto larger = orv::MakeRecycledInLargePages<std::uint8_t>(kBand + (std::size_t{8} << 20));
        auto full = orv::MakeRecycledInLargePages<std::uint8_t>(kBand);
        EXPECT_EQ(full.get(), band);
    }
    {
        auto part = orv::MakeRecycledInLargePages<std::uint8_t>(std::size_t{4} << 20);
        EXPECT_EQ(part.get(), band);
    }
    orv::ReleaseRecycledMappings();
}

}  // namespace
