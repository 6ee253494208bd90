/*
 * Converts typed field values to text, numbers, dates and currency, and builds the values that are
 * bound as parameters. The type code of a CVariant decides which member holds its value, so the
 * conversions look at vt first and read the matching member. Dates pass through a day count: the
 * COleDateTime constructor goes from calendar to days and Format goes back, by two inverse
 * functions. A type that a conversion does not handle gives a fixed default, a null status or a
 * FALSE return, while a number outside the 32-bit range throws VariantConversionError.
 */
#include "proddb/Variant.h"

#include <time.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/CLocale.h"

namespace {

// Days from 1899-12-30 to the civil date (proleptic Gregorian), and back.
constexpr std::int64_t kEpochFrom1970 = 25569;

// Counts in years that begin in March, which puts the leap day last, and in eras of 400 years or
// 146097 days. For 1970-01-01 the shifted year is 1969, era 4, year of era 369, day of year 306
// and day of era 135080; 584388 + 135080 - 719468 + 25569 gives 25569.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    // Subtracting 399 makes the division round down for negative years, which keeps yoe within 0
    // to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468 + kEpochFrom1970;
}

// Exact inverse of DaysFromCivil: 25569 gives era 4, day of era 135080, year of era 369, day 306
// and mp 10, hence 1970-01-01. Change the two together.
void CivilFromDays(std::int64_t days, std::int64_t& y, unsigned& m, unsigned& d) {
    const std::int64_t z = days - kEpochFrom1970 + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Removes the leap days before dividing by 365. The last term matters on the final day of an
    // era: for 146096 the quotient is 145999 / 365 = 399, where without it the result would be
    // 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

bool IsLeap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month is used as an index and must be 1 to 12; the constructor tests it before calling.
int DaysInMonth(std::int64_t y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Rounds half to even, as the platform's type change does for currency.
std::int64_t RoundCurrencyToWhole(std::int64_t units) {
    std::int64_t q = units / 10000;
    // The remainder has the sign of the amount, hence the two mirrored branches. 25000 stays at 2,
    // 35000 goes to 4 and -35000 to -4.
    const std::int64_t r = units % 10000;
    if (r > 5000 || (r == 5000 && (q & 1))) {
        ++q;
    } else if (r < -5000 || (r == -5000 && (q & 1))) {
        --q;
    }
    return q;
}

LONG CheckedLong(double value) {
    // The range is tested before the cast because casting a double that does not fit is undefined.
    // NaN compares false with both limits, so it needs the separate finite test.
    if (!std::isfinite(value) || value > std::numeric_limits<LONG>::max() ||
        value < std::numeric_limits<LONG>::min()) {
        throw VariantConversionError("value outside the 32-bit range");
    }
    return static_cast<LONG>(value);
}

LONG CheckedLong(std::int64_t value) {
    if (value > std::numeric_limits<LONG>::max() || value < std::numeric_limits<LONG>::min()) {
        throw VariantConversionError("value outside the 32-bit range");
    }
    return static_cast<LONG>(value);
}

}  // namespace

COleDateTime::COleDateTime(int year, int month, int day, int hour, int minute, int second) {
    // The month tests come first so that DaysInMonth never sees a bad index. On failure m_dt stays
    // 0, so callers must look at the status.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || year < 100 ||
        year > 9999) {
        m_status = invalid;
        return;
    }
    const auto days = static_cast<double>(
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)));
    // 18:00 gives 0.75. With a negative day count the fraction is subtracted: 1899-12-29 06:00 has
    // days -1 and t 0.25 and is stored as -1.25.
    const double t = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // Before the epoch the fraction still counts forward within the day.
    m_dt = days >= 0 ? days + t : days - t;
}

COleDateTime COleDateTime::GetCurrentTime() {
    const time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    return COleDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec);
}

COleDateTime COleDateTime::Parse(std::string_view text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    const std::string copy(text);
    // The extra character at the end catches trailing text: with anything after the seconds the
    // count is 7 and the text is refused. The copy supplies the terminator that a string_view does
    // not promise.
    int n = orv::ScanC(copy.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
    // A bare date counts 3 and must be ten characters long, so a date followed by a broken time is
    // not taken for midnight. The constructor then checks the ranges.
    if (n == 6 || (n == 3 && copy.size() == 10)) {
        return COleDateTime(y, mo, d, h, mi, s);
    }
    COleDateTime bad;
    bad.m_status = invalid;
    return bad;
}

std::string COleDateTime::Format() const {
    // The limit leaves room for 9999-12-31, day 2958465, and keeps the casts below in range.
    if (m_status != valid || !std::isfinite(m_dt) || std::fabs(m_dt) > 3e6) {
        return {};
    }
    auto whole = static_cast<std::int64_t>(std::trunc(m_dt));
    // Rounds to the nearest second, as many times of day have no exact binary fraction and cutting
    // could show one second less. A fraction of 0.999999 rounds to 86400, which the next step
    // carries into the following day.
    auto seconds =
        static_cast<std::int64_t>(std::llround(std::fabs(m_dt - std::trunc(m_dt)) * 86400.0));
    if (seconds >= 86400) {
        seconds -= 86400;
        ++whole;  // one calendar day on, on either side of the epoch
    }
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(whole, y, m, d);
    return orv::FormatC("%04lld-%02u-%02u %02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                        static_cast<long long>(seconds / 3600),
                        static_cast<long long>(seconds / 60 % 60),
                        static_cast<long long>(seconds % 60));
}

// Use Text where an empty text has to stay a text: in SQL a comparison with null matches no row.
CVariant::CVariant(std::string_view v) {
    if (v.empty()) {
        vt = VT_NULL;
    } else {
        vt = VT_BSTR;
        strVal.assign(v);
    }
}

CVariant CVariant::Of(std::uint16_t type, std::int64_t value) {
    CVariant v;
    v.vt = type;
    v.intVal = value;
    return v;
}

CVariant CVariant::Real(std::uint16_t type, double value) {
    CVariant v;
    v.vt = type;
    // Rounding to float here gives a VT_R4 the same dblVal as one built from a float, so the two
    // compare equal.
    v.dblVal = type == VT_R4 ? static_cast<double>(static_cast<float>(value)) : value;
    return v;
}

CVariant CVariant::Text(std::uint16_t type, std::string text) {
    CVariant v;
    v.vt = type;
    v.strVal = std::move(text);
    return v;
}

CVariant CVariant::Bytes(std::vector<std::uint8_t> bytes) {
    CVariant v;
    v.vt = VT_ARRAY_UI1;
    v.blobVal = std::move(bytes);
    return v;
}

std::string FormatCurrency(std::int64_t units) {
    const bool negative = units < 0;
    // Negates in unsigned arithmetic, because the smallest 64-bit amount has no positive signed
    // counterpart.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
    std::string text = std::to_string(magnitude / 10000);
    std::uint64_t fraction = magnitude % 10000;
    if (fraction != 0) {
        // The padding to four digits keeps the place value: 1 unit becomes 0001 and prints 0.0001,
        // while 125000 has fraction 5000 and prints 12.5.
        std::string digits = orv::FormatC("%04llu", static_cast<unsigned long long>(fraction));
        while (!digits.empty() && digits.back() == '0') {
            digits.pop_back();
        }
        text += "." + digits;
    }
    return negative ? "-" + text : text;
}

// Reals get a fixed number of decimals, four for VT_R4 and eight for VT_R8 and VT_DECIMAL. Byte
// blocks and unknown codes give a placeholder instead of an error.
std::string VariantToText(const CVariant& v) {
    switch (v.vt) {
        case VT_EMPTY:
        case VT_NULL:
            return {};
        case VT_I2:
            return std::to_string(static_cast<std::int16_t>(v.intVal));
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_I8:
        case VT_UI8:
            return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(v.intVal)));
        case VT_R4:
            return orv::FormatC("%.4f", static_cast<double>(static_cast<float>(v.dblVal)));
        case VT_R8:
        case VT_DECIMAL:
            return orv::FormatC("%.8f", v.dblVal);
        case VT_CY:
            return FormatCurrency(v.intVal);
        case VT_DATE:
            return COleDateTime(v.dblVal).Format();
        case VT_BSTR:
        case VT_LPSTR:
        case VT_LPWSTR:
            return v.strVal;
        case VT_BOOL:
            return v.intVal != 0 ? "TRUE" : "FALSE";
        case VT_I1:
        case VT_UI1:
            return std::to_string(static_cast<std::uint8_t>(v.intVal));
        case VT_UI2:
            return std::to_string(static_cast<std::uint16_t>(v.intVal));
        case VT_VOID:
            return orv::FormatC("%8x", static_cast<unsigned>(static_cast<std::uint32_t>(v.intVal)));
        case VT_BLOB:
        case VT_BLOB_OBJECT:
        case VT_ARRAY_UI1:
            return "[BLOB]";
        default:
            return "UN_KNOW";
    }
}

LONG VariantToLong(const CVariant& v) {
    switch (v.vt) {
        case VT_I2:
        case VT_BOOL:
        case VT_UI2:
            return static_cast<std::int16_t>(static_cast<std::uint16_t>(v.intVal));
        case VT_I4:
        case VT_UI4:
        case VT_INT:
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(v.intVal));
        case VT_R4:
        case VT_R8:
            // The rounding depends on the type: a real 2.5 gives 3, while a currency of 2.5 goes
            // to the even 2, as does a decimal in the default rounding mode.
            return CheckedLong(std::trunc(v.dblVal + 0.5));
        case VT_CY:
            return CheckedLong(RoundCurrencyToWhole(v.intVal));
        case VT_DECIMAL:
            return CheckedLong(std::nearbyint(v.dblVal));
        case VT_BSTR:
        case VT_LPSTR:
        case VT_LPWSTR:
            return orv::AtoiLeading(v.strVal);
        case VT_I1:
        case VT_UI1:
            return static_cast<std::uint8_t>(v.intVal);
        default:
            // Nulls and dates end here too and give 0 without an exception, so a caller that must
            // tell null from zero has to test vt first.
            return 0;
    }
}

double VariantToDouble(const CVariant& v) {
    switch (v.vt) {
        case VT_I2:
        case VT_BOOL:
        case VT_UI2:
            return static_cast<std::int16_t>(static_cast<std::uint16_t>(v.intVal));
        case VT_I4:
        case VT_UI4:
        case VT_INT:
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(v.intVal));
        case VT_R4:
        case VT_R8:
        case VT_DECIMAL:
            return v.dblVal;
        case VT_CY:
            // Currency is stored in 1/10000 units: 125000 gives 12.5.
            return static_cast<double>(v.intVal) / 10000.0;
        case VT_BSTR:
        case VT_LPSTR:
        case VT_LPWSTR:
            return orv::AtofC(v.strVal);
        case VT_I1:
        case VT_UI1:
            return static_cast<std::uint8_t>(v.intVal);
        default:
            return 0.0;
    }
}

// Wider integers, reals and texts give 0 and are not narrowed, so a 0 does not prove that the
// field held zero.
std::int16_t VariantToShort(const CVariant& v) {
    switch (v.vt) {
        case VT_I2:
        case VT_BOOL:
        case VT_UI2:
            return static_cast<std::int16_t>(static_cast<std::uint16_t>(v.intVal));
        case VT_I1:
        case VT_UI1:
            return static_cast<std::uint8_t>(v.intVal);
        default:
            return 0;
    }
}

BYTE VariantToByte(const CVariant& v) {
    return v.vt == VT_I1 || v.vt == VT_UI1 ? static_cast<BYTE>(v.intVal) : BYTE{0};
}

BOOL VariantToBool(const CVariant& v) {
    // True is stored as -1 and comes back as 1. An integer field holding 1 gives 0, since only
    // VT_BOOL is accepted.
    return v.vt == VT_BOOL && v.intVal != 0 ? 1 : 0;
}

COleDateTime VariantToDateTime(const CVariant& v) {
    if (v.vt == VT_DATE) {
        return COleDateTime(v.dblVal);
    }
    // The null status makes Format return an empty text; a date stored as text also ends here, as
    // nothing is parsed.
    return COleDateTime(0.0, COleDateTime::null);
}

COleCurrency VariantToCurrency(const CVariant& v) {
    if (v.vt == VT_CY) {
        return COleCurrency(v.intVal);
    }
    return COleCurrency(0, COleCurrency::null);
}

// A null counts as success with 0, whereas a refused type returns 0 and leaves out as it was, so
// test the result before using out.
BOOL VariantToDword(const CVariant& v, DWORD& out) {
    switch (v.vt) {
        case VT_EMPTY:
        case VT_NULL:
            out = 0;
            return 1;
        case VT_I4:
        case VT_UI4:
            out = static_cast<DWORD>(v.intVal);
            return 1;
        default:
            return 0;
    }
}

// VT_I4 and VT_R8 are refused, not narrowed, since a float cannot hold all their values exactly.
BOOL VariantToFloat(const CVariant& v, float& out) {
    switch (v.vt) {
        case VT_EMPTY:
        case VT_NULL:
            out = 0.0f;
            return 1;
        case VT_I2:
        case VT_UI2:
            out = static_cast<std::int16_t>(static_cast<std::uint16_t>(v.intVal));
            return 1;
        case VT_R4:
            out = static_cast<float>(v.dblVal);
            return 1;
        case VT_I1:
        case VT_UI1:
            out = static_cast<std::uint8_t>(v.intVal);
            return 1;
        default:
            return 0;
    }
}
