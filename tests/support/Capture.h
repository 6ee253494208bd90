#pragma once
// Standard output of a shell command whose arguments are the test's own.

#include <cstdio>
#include <memory>
#include <string>

namespace orv::test {

inline std::string Capture(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    char buffer[1 << 14];
    std::size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
        out.append(buffer, n);
    }
    return out;
}

}  // namespace orv::test
