#pragma once
// Field and parameter values as the data-access layer hands them over: a type
// code with the variant numbering and its value, plus the date-time and
// currency value classes, and the conversions every typed reader uses.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinTypes.h"

// Variant type codes (the platform's numbering).
enum VarType : std::uint16_t {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_LPSTR = 30,
    VT_LPWSTR = 31,
    VT_BLOB = 65,
    VT_BLOB_OBJECT = 70,
    VT_ARRAY_UI1 = 0x2011,
};

// Date and time as days since 30 December 1899, the fraction the time of day.
class COleDateTime {
public:
    enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

    COleDateTime() = default;
    explicit COleDateTime(double value, int status = valid) : m_dt(value), m_status(status) {}
    COleDateTime(int year, int month, int day, int hour, int minute, int second);

    // The current local time, to the second.
    static COleDateTime GetCurrentTime();
    // "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DD"; invalid status otherwise.
    static COleDateTime Parse(std::string_view text);

    int GetStatus() const { return m_status; }
    void SetStatus(int status) { m_status = status; }
    // "%Y-%m-%d %H:%M:%S"; empty unless valid.
    std::string Format() const;

    double m_dt = 0.0;
    int m_status = valid;
};

// Currency: a 64-bit integer of 1/10000 units.
class COleCurrency {
public:
    enum CurrencyStatus { valid = 0, invalid = 1, null = 2 };

    COleCurrency() = default;
    explicit COleCurrency(std::int64_t units, int status = valid)
        : m_cur(units), m_status(status) {}

    int GetStatus() const { return m_status; }
    void SetStatus(int status) { m_status = status; }

    std::int64_t m_cur = 0;
    int m_status = valid;
};

// One value. Integer codes keep their value in intVal (unsigned codes as their
// bits), floating codes in dblVal (VT_R4 already rounded to float), text codes
// in strVal (UTF-8), VT_DATE in dblVal, VT_CY in intVal, byte blocks in blobVal.
struct CVariant {
    std::uint16_t vt = VT_EMPTY;
    std::int64_t intVal = 0;
    double dblVal = 0.0;
    std::string strVal;
    std::vector<std::uint8_t> blobVal;

    CVariant() = default;
    // Bound parameter values: an empty text binds as a null value, as the
    // parameter's SetValue stores it.
    CVariant(std::nullptr_t) : vt(VT_NULL) {}                          // NOLINT
    CVariant(int v) : vt(VT_I4), intVal(v) {}                          // NOLINT
    CVariant(bool v) : vt(VT_BOOL), intVal(v ? -1 : 0) {}              // NOLINT
    CVariant(double v) : vt(VT_R8), dblVal(v) {}                       // NOLINT
    CVariant(float v) : vt(VT_R4), dblVal(v) {}                        // NOLINT
    CVariant(std::string_view v);                                      // NOLINT
    CVariant(const char* v) : CVariant(std::string_view(v)) {}         // NOLINT
    CVariant(const std::string& v) : CVariant(std::string_view(v)) {}  // NOLINT
    CVariant(const COleDateTime& v) : vt(VT_DATE), dblVal(v.m_dt) {}   // NOLINT
    CVariant(const COleCurrency& v) : vt(VT_CY), intVal(v.m_cur) {}    // NOLINT

    static CVariant Of(std::uint16_t type, std::int64_t value);
    static CVariant Real(std::uint16_t type, double value);
    static CVariant Text(std::uint16_t type, std::string text);
    static CVariant Bytes(std::vector<std::uint8_t> bytes);

    bool IsNull() const { return vt == VT_NULL; }
    bool operator==(const CVariant&) const = default;
};

// A type change the conversions cannot make (overflow, unparsable text).
class VariantConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The conversions; each may throw VariantConversionError where the platform's
// type change would fail, which the calling reader turns into FALSE.
std::string VariantToText(const CVariant& v);
LONG VariantToLong(const CVariant& v);
double VariantToDouble(const CVariant& v);
std::int16_t VariantToShort(const CVariant& v);
BYTE VariantToByte(const CVariant& v);
BOOL VariantToBool(const CVariant& v);
COleDateTime VariantToDateTime(const CVariant& v);
COleCurrency VariantToCurrency(const CVariant& v);

// The recordset's two readers that convert in place: FALSE (output unchanged)
// for a type they do not accept.
BOOL VariantToDword(const CVariant& v, DWORD& out);
BOOL VariantToFloat(const CVariant& v, float& out);

// The currency as the user would read it: the amount with its fraction, no
// trailing zeros ("12.5", "-3", "0.0001").
std::string FormatCurrency(std::int64_t units);
