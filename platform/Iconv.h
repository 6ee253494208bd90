#pragma once
// Conversions between UTF-8 (used everywhere inside the program) and the
// Chinese code pages some file formats are defined in.

#include <optional>
#include <string>
#include <string_view>

namespace orv {

// Nullopt when the input is not valid in its encoding or has no equal in the target.
std::optional<std::string> ConvertEncoding(std::string_view input, const char* from,
                                           const char* to);

inline std::optional<std::string> GbkToUtf8(std::string_view gbk) {
    return ConvertEncoding(gbk, "GBK", "UTF-8");
}
inline std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
    return ConvertEncoding(utf8, "UTF-8", "GBK");
}

}  // namespace orv
