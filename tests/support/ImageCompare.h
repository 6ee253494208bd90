#pragma once
// ImageMagick's judgement of two picture files: the count of pixels that
// differ (compare -metric AE), -1 when it could not judge.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace orv::test {

inline long CompareAE(const std::string& a, const std::string& b) {
    FILE* pipe = popen(("compare -metric AE " + a + " " + b + " null: 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char buffer[128] = {};
    const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
    pclose(pipe);
    return read ? std::strtol(buffer, nullptr, 10) : -1;
}

}  // namespace orv::test
