/*
 * Checks fixed-width loads and stores in little and big byte order. Results are compared as whole
 * arrays, so a store that strays outside its field shows up as well as one with the wrong order.
 * Failures differ by direction: a load that does not fit throws ErrorId, a store throws
 * std::out_of_range, and the buffer is compared afterwards to show that the failed store wrote
 * nothing.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>

#include "platform/ByteOrder.h"
#include "platform/Errors.h"

namespace {

using orv::Endian;

// No two bytes are alike, so a wrong offset or order changes the value: offset 1 holds 12 34,
// which reads as 0x3412 little and 0x1234 big.
constexpr std::array<std::uint8_t, 6> kBytes = {0x00, 0x12, 0x34, 0x56, 0x78, 0x9A};

TEST(ByteOrderTest, ReadsAndWritesFieldsInBothOrders) {
    struct Case {
        Endian order;
        std::uint16_t u16At1;
        std::uint32_t u32At2;
    };
    const Case cases[] = {
        {Endian::Little, 0x3412, 0x9A785634},
        {Endian::Big, 0x1234, 0x3456789A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order == Endian::Little ? "little" : "big");
        EXPECT_EQ(orv::LoadU16(kBytes, 1, c.order), c.u16At1);
        EXPECT_EQ(orv::LoadU32(kBytes, 2, c.order), c.u32At2);

        // Written back, the values give the same bytes; the first is left as it was.
        std::array<std::uint8_t, 6> out{};
        // The two fields share byte 2: this store fills bytes 1 and 2, the next fills 2 to 5. Both
        // put 0x34 there, so the overlap does no harm.
        orv::StoreU16(out, 1, c.u16At1, c.order);
        orv::StoreU32(out, 2, c.u32At2, c.order);
        EXPECT_EQ(out, kBytes);
    }
}

TEST(ByteOrderTest, EightByteFieldsReadAndWriteInBothOrders) {
    constexpr std::array<std::uint8_t, 10> kWide = {0x00, 0x01, 0x23, 0x45, 0x67,
                                                    0x89, 0xAB, 0xCD, 0xEF, 0x00};
    struct Case {
        Endian order;
        std::uint64_t u64At1;
    };
    const Case cases[] = {
        {Endian::Little, 0xEFCDAB8967452301},
        {Endian::Big, 0x0123456789ABCDEF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order == Endian::Little ? "little" : "big");
        EXPECT_EQ(orv::LoadU64(kWide, 1, c.order), c.u64At1);
        // Eight bytes from offset 3 would end at 11, one past the ten available.
        EXPECT_THROW(orv::LoadU64(kWide, 3, c.order), ErrorId);

        // Written back, the value gives the same bytes; those either side are left as they were.
        std::array<std::uint8_t, 10> out{};
        orv::StoreU64(out, 1, c.u64At1, c.order);
        // No byte of kWide is 0xFF, so even a partial write of this value would show in the
        // comparison below.
        EXPECT_THROW(orv::StoreU64(out, 3, ~std::uint64_t{0}, c.order), std::out_of_range);
        EXPECT_EQ(out, kWide);
    }
}

TEST(ByteOrderTest, AThreeByteFieldTakesTheLow24BitsInEitherOrder) {
    struct Case {
        Endian order;
        std::array<std::uint8_t, 5> bytes;
    };
    const Case cases[] = {
        {Endian::Little, {0x00, 0x56, 0x34, 0x12, 0x00}},
        {Endian::Big, {0x00, 0x12, 0x34, 0x56, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order == Endian::Little ? "little" : "big");
        std::array<std::uint8_t, 5> out{};
        // The top byte, 0xAB, has no place in a three-byte field and must not reach the buffer.
        orv::StoreU24(out, 1, 0xAB123456, c.order);
        EXPECT_EQ(out, c.bytes);
        EXPECT_THROW(orv::StoreU24(out, 3, 0, c.order), std::out_of_range);
        EXPECT_EQ(out, c.bytes);
    }
}

TEST(ByteOrderTest, AFieldPastTheEndIsNeverTouched) {
    for (const Endian order : {Endian::Little, Endian::Big}) {
        // Offset 4 is the last at which two bytes fit in six; offset 5 fails on the next line.
        EXPECT_EQ(orv::LoadU16(kBytes, 4, order), order == Endian::Little ? 0x9A78 : 0x789A);
        EXPECT_THROW(orv::LoadU16(kBytes, 5, order), ErrorId);
        EXPECT_THROW(orv::LoadU32(kBytes, 3, order), ErrorId);
        // SIZE_MAX + 4 wraps round to 3, so a bounds check that adds offset and width would
        // wrongly accept this load.
        EXPECT_THROW(orv::LoadU32(kBytes, SIZE_MAX, order), ErrorId);
        EXPECT_THROW(orv::LoadU16(std::span<const std::uint8_t>{}, 0, order), ErrorId);

        std::array<std::uint8_t, 6> out{};
        EXPECT_THROW(orv::StoreU32(out, 3, 0xFFFFFFFF, order), std::out_of_range);
        EXPECT_THROW(orv::StoreU16(out, SIZE_MAX, 0xFFFF, order), std::out_of_range);
        EXPECT_EQ(out, (std::array<std::uint8_t, 6>{}));
    }
    // EXPECT_THROW looks at the type alone; catching the error here lets its id be checked too.
    try {
        orv::LoadU32(kBytes, 4, Endian::Big);
        ADD_FAILURE() << "no error";
    } catch (const ErrorId& e) {
        EXPECT_EQ(e.id(), kErrFileBadData);
    }
}

}  // namespace
