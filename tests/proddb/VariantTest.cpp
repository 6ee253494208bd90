/*
 * Pins down how variants of many types convert to text, numbers, dates and currency, and what the
 * conversions do with input they refuse. A table drives the text, long and double conversions
 * through one loop. The later tests cover the narrower readers, out-of-range values, the day count
 * behind dates and the binding of empty text. The tests share no state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include "proddb/Variant.h"

namespace {

struct ConversionCase {
    const char* what;
    CVariant value;
    const char* text;
    LONG asLong;
    // Kept apart from asLong because the two can differ by more than a fraction: "  -7.5e1x" gives
    // -7 as a long, which stops at the point, but -75.0 as a double, which takes in the exponent.
    double asDouble;
};

CVariant Date(int y, int mo, int d, int h, int mi, int s) {
    return CVariant(COleDateTime(y, mo, d, h, mi, s));
}

TEST(VariantConversions, EveryTypeGivesTheTextAndNumbersOfTheTable) {
    // Rounding depends on the source type. The floating-point rows fit adding 0.5 and dropping the
    // fraction: 2.5 gives 3, while -2.7 becomes -2.2 and then -2. Currency rounds halves to even,
    // so 2.5 gives 2. The unsigned 16-bit 40000 keeps its text but wraps as a number: 40000 -
    // 65536 = -25536.
    const ConversionCase cases[] = {
        {"null", CVariant(nullptr), "", 0, 0.0},
        {"empty", CVariant(), "", 0, 0.0},
        {"true", CVariant(true), "TRUE", -1, -1.0},
        {"false", CVariant(false), "FALSE", 0, 0.0},
        {"double 2.5", CVariant(2.5), "2.50000000", 3, 2.5},
        {"double 2.49", CVariant(2.49), "2.49000000", 2, 2.49},
        {"double -2.7", CVariant(-2.7), "-2.70000000", -2, -2.7},
        {"float 1.5", CVariant(1.5f), "1.5000", 2, 1.5},
        {"date", Date(2026, 12, 14, 18, 5, 9), "2026-12-14 18:05:09", 0, 0.0},
        {"unsigned 16-bit 40000", CVariant::Of(VT_UI2, 40000), "40000", -25536, -25536.0},
        {"text 12abc", CVariant("12abc"), "12abc", 12, 12.0},
        {"text abc", CVariant("abc"), "abc", 0, 0.0},
        {"text with blanks and sign", CVariant("  -7.5e1x"), "  -7.5e1x", -7, -75.0},
        {"64-bit integer", CVariant::Of(VT_I8, 0x100000005LL), "5", 0, 0.0},
        {"byte array", CVariant::Bytes({1, 2, 3}), "[BLOB]", 0, 0.0},
        {"unsigned 32-bit max", CVariant::Of(VT_UI4, 4294967295LL), "-1", -1, -1.0},
        {"byte 200", CVariant::Of(VT_UI1, 200), "200", 200, 200.0},
        {"currency 12.5", CVariant(COleCurrency(125000)), "12.5", 12, 12.5},
        {"currency 2.5 rounds to even", CVariant(COleCurrency(25000)), "2.5", 2, 2.5},
        {"currency -0.0001", CVariant(COleCurrency(-1)), "-0.0001", 0, -0.0001},
        {"void word", CVariant::Of(VT_VOID, 0xABC), "     abc", 0, 0.0},
        {"unknown code", CVariant::Of(9, 1), "UN_KNOW", 0, 0.0},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since the checks below are the same lines for all
        // rows.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VariantToText(c.value), c.text);
        EXPECT_EQ(VariantToLong(c.value), c.asLong);
        EXPECT_DOUBLE_EQ(VariantToDouble(c.value), c.asDouble);
    }
}

TEST(VariantConversions, SmallReadersAcceptOnlyTheirTypes) {
    EXPECT_EQ(VariantToShort(CVariant(true)), -1);
    // A refused type reads as 0, which the caller cannot tell from a stored zero.
    EXPECT_EQ(VariantToShort(CVariant(5)), 0);
    EXPECT_EQ(VariantToByte(CVariant::Of(VT_UI1, 7)), 7);
    EXPECT_EQ(VariantToByte(CVariant(7)), 0);
    EXPECT_EQ(VariantToBool(CVariant(true)), 1);
    EXPECT_EQ(VariantToBool(CVariant(1)), 0);
    EXPECT_EQ(VariantToDateTime(CVariant(nullptr)).GetStatus(), COleDateTime::null);
    EXPECT_EQ(VariantToDateTime(CVariant(2.0)).GetStatus(), COleDateTime::null);
    EXPECT_EQ(VariantToCurrency(CVariant(3)).GetStatus(), COleCurrency::null);
    // m_cur holds ten-thousandths, so this 5 stands for 0.0005.
    EXPECT_EQ(VariantToCurrency(CVariant(COleCurrency(5))).m_cur, 5);
}

TEST(VariantConversions, InPlaceReadersRefuseOtherTypesAndKeepTheOutput) {
    DWORD d = 99;
    EXPECT_TRUE(VariantToDword(CVariant(nullptr), d));
    EXPECT_EQ(d, 0u);
    // Set again because the null read above succeeded and wrote 0; only a nonzero start shows that
    // a refusal leaves the output alone.
    d = 99;
    EXPECT_FALSE(VariantToDword(CVariant(2.0), d));
    EXPECT_EQ(d, 99u);
    float f = 9.0f;
    EXPECT_FALSE(VariantToFloat(CVariant(2.5), f));  // a 64-bit float is refused
    EXPECT_EQ(f, 9.0f);
    EXPECT_TRUE(VariantToFloat(CVariant(2.5f), f));
    EXPECT_EQ(f, 2.5f);
    EXPECT_TRUE(VariantToFloat(CVariant::Of(VT_I2, -3), f));
    EXPECT_EQ(f, -3.0f);
    EXPECT_TRUE(VariantToFloat(CVariant(nullptr), f));
    EXPECT_EQ(f, 0.0f);
}

TEST(VariantConversions, OutOfRangeTypeChangesFail) {
    // 3e10 lies beyond the 32-bit maximum of 2147483647, and the conversion throws instead of
    // wrapping.
    EXPECT_THROW(VariantToLong(CVariant(3e10)), VariantConversionError);
    EXPECT_THROW(VariantToLong(CVariant(COleCurrency(INT64_MAX))), VariantConversionError);
}

TEST(DateTime, DaysCountFromTheEndOf1899) {
    EXPECT_DOUBLE_EQ(COleDateTime(2000, 1, 1, 0, 0, 0).m_dt, 36526.0);
    EXPECT_DOUBLE_EQ(COleDateTime(1899, 12, 30, 12, 0, 0).m_dt, 0.5);
    // The fraction counts forward from midnight even for negative values: -1 is the day before
    // 1899-12-30, and .25 is 06:00 on it.
    EXPECT_EQ(COleDateTime(-1.25).Format(), "1899-12-29 06:00:00");
    // The time is under 0.01 seconds short of midnight, so rounding to whole seconds must carry
    // into the next day.
    EXPECT_EQ(COleDateTime(36526.9999999).Format(), "2000-01-02 00:00:00");
    EXPECT_EQ(COleDateTime(2024, 2, 30, 0, 0, 0).GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(COleDateTime::Parse("2024-02-29 23:59:59").Format(), "2024-02-29 23:59:59");
    EXPECT_EQ(COleDateTime::Parse("2024-02-29").Format(), "2024-02-29 00:00:00");
    EXPECT_EQ(COleDateTime::Parse("yesterday").GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(COleDateTime::Parse("2024-13-01 00:00:00").GetStatus(), COleDateTime::invalid);
}

TEST(VariantBinding, EmptyTextBindsAsNull) {
    // Null converts back to "", so empty text still reads as empty after binding.
    EXPECT_EQ(CVariant("").vt, VT_NULL);
    EXPECT_EQ(CVariant(std::string()).vt, VT_NULL);
    EXPECT_EQ(CVariant("x").vt, VT_BSTR);
}

}  // namespace
