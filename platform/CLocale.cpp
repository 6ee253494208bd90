/*
 * Formats and parses numbers with a dot as the decimal point, whatever locale the process runs in.
 * The printf and scanf wrappers switch the calling thread to one shared C locale handle and put
 * the old locale back on return, while the strict parsers and FormatDouble rest on from_chars and
 * to_chars, which ignore locales. The lenient readers take a leading number and fall back to 0;
 * the strict ones return nullopt unless the trimmed text is one number in range.
 */
#include "platform/CLocale.h"

#include <locale.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace orv {

namespace {

// Built once, on first use, and kept for the life of the process, so guards on several threads can
// share it.
locale_t CLocaleHandle() {
    static const locale_t handle = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return handle;
}

// Switches this thread to the C locale for the lifetime of the guard.
class ScopedCLocale {
public:
    ScopedCLocale() : m_old(::uselocale(CLocaleHandle())) {}
    ~ScopedCLocale() { ::uselocale(m_old); }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t m_old;
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace

// args may be needed twice: a vsnprintf call uses up its va_list, so the first try works on a
// copy. The returned length n leaves out the terminator, so 255 characters fit the local buffer
// and 256 need the second pass.
std::string VFormatC(const char* format, va_list args) {
    ScopedCLocale guard;
    va_list copy;
    va_copy(copy, args);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) {
        return {};
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        return std::string(small, static_cast<std::size_t>(n));
    }
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string FormatC(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = VFormatC(format, args);
    va_end(args);
    return s;
}

int ScanC(const char* text, const char* format, ...) {
    ScopedCLocale guard;
    va_list args;
    va_start(args, format);
    const int n = std::vsscanf(text, format, args);
    va_end(args);
    return n;
}

int AtoiLeading(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Holding at one above INT_MAX stops long digit runs from overflowing and still lets
        // "-2147483648" come out exactly; the same digits without the sign are cut to 2147483647
        // below.
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        value = INT_MAX;
    }
    return static_cast<int>(value);
}

double AtofC(std::string_view text) {
    // strtod_l needs a terminator, which a string_view need not have.
    std::string copy(text);
    return ::strtod_l(copy.c_str(), nullptr, CLocaleHandle());
}

std::optional<double> ParseDouble(std::string_view text) {
    text = Trim(text);
    if (text.empty()) {
        return std::nullopt;
    }
    // from_chars takes no leading plus, so it is dropped here.
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;  // "+-1" is no number
        }
    }
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<long long> ParseInt(std::string_view text) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    long long value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string FormatDouble(double value) {
    char buf[64];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) {
        return FormatC("%.17g", value);
    }
    return std::string(buf, ptr);
}

}  // namespace orv
