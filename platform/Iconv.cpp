/*
 * Converts text between two encodings named to iconv, gathering the output piece by piece through
 * a small fixed buffer.
 */
#include "platform/Iconv.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace orv {

std::optional<std::string> ConvertEncoding(std::string_view input, const char* from,
                                           const char* to) {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    struct Closer {
        iconv_t cd;
        ~Closer() { ::iconv_close(cd); }
    } closer{cd};

    std::string out;
    // iconv wants a pointer to non-const input, hence the copy.
    std::vector<char> in(input.begin(), input.end());
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t r = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        // E2BIG only says the buffer is full, so the loop continues with the rest. Other errors,
        // including a character cut off at the end, reject the whole input.
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            return std::nullopt;
        }
    }
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    ::iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, sizeof buffer - outLeft);
    return out;
}

}  // namespace orv
