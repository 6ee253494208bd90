#pragma once
// Shared pieces of the screening tests: building a screen quietly and
// measuring the ink coverage of a constant patch.

#include <cstdint>
#include <vector>

#include "halftone/Screening.h"
#include "platform/Messages.h"

namespace orv::test {

// Ones in a packed row of width bits.
inline long long CountBits(const std::vector<BYTE>& row, int width) {
    long long n = 0;
    for (int i = 0; i < width; ++i) {
        n += (row[static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1;
    }
    return n;
}

// Coverage of a constant patch of value v screened by the packed rows:
// one period for a plain matrix, size x size output pixels for an angled one.
inline double PatchCoverage(CScreening& s, int v, int size = 1024) {
    const bool angled = !s.tileRows.empty();
    const int w = angled ? size : s.matrixWidth;
    const int h = angled ? size : s.matrixHeight;
    s.BeginScaledRows(w, h, w, h, 0);
    std::vector<BYTE> source(static_cast<std::size_t>(w), static_cast<BYTE>(v));
    std::vector<BYTE> out(static_cast<std::size_t>(w + 7) / 8);
    long long ones = 0;
    for (int y = 0; y < h; ++y) {
        if (angled) {
            s.ScreenRowAngledPacked(source.data(), out.data());
        } else {
            s.ScreenRowPacked(source.data(), out.data());
        }
        ones += CountBits(out, w);
    }
    return static_cast<double>(ones) / (static_cast<double>(w) * h);
}

}  // namespace orv::test
