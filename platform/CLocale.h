#pragma once
// Number formatting and parsing that always uses the C locale, whatever the
// process locale is (the GUI toolkit sets it from the user's environment).

#include <cstdarg>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// printf-style formatting in the C locale.
std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string VFormatC(const char* format, va_list args);

// sscanf in the C locale; returns the number of fields converted (EOF on input failure).
int ScanC(const char* text, const char* format, ...) __attribute__((format(scanf, 2, 3)));

// Leading-digit integer: optional white space and sign, then digits up to the
// first other character; 0 when no digit follows. Saturates at the int range.
int AtoiLeading(std::string_view text);

// atof in the C locale: the longest leading number, 0 when there is none.
double AtofC(std::string_view text);

// Whole-text parses: nullopt unless the text (after trimming white space) is one number.
std::optional<double> ParseDouble(std::string_view text);
std::optional<long long> ParseInt(std::string_view text);

// Shortest text that reads back as the same double ("%.17g" when needed).
std::string FormatDouble(double value);

}  // namespace orv
