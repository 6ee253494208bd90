#pragma once
// A synthetic photograph for the benchmarks: smooth colour fields with hard
// edges and fine grain, as photographs have, so that codecs, colour tables
// and diffusion meet realistic data.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

namespace orv::bench {

// Row y of a width x height picture as RGB bytes (3 x width of them).
inline void PhotographRow(int y, int width, int height, std::span<std::uint8_t> rgb) {
    std::uint32_t grain = 2166136261u ^ static_cast<std::uint32_t>(y);
    for (int x = 0; x < width; ++x) {
        grain = grain * 1103515245u + 12345u;
        const double u = static_cast<double>(x) / width;
        const double v = static_cast<double>(y) / height;
        const double n = static_cast<double>((grain >> 16) & 31) - 16.0;
        const double field[3] = {128 + 100 * std::sin(6.0 * u + 2.0 * v),
                                 128 + 90 * std::cos(4.0 * v - 3.0 * u * u),
                                 128 + 80 * std::sin(9.0 * u * v + 1.0)};
        const bool edge = ((x / 700) + (y / 500)) % 5 == 0;
        for (int c = 0; c < 3; ++c) {
            const double value = (edge ? 255 - field[c] : field[c]) + n;
            rgb[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(c)] =
                static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
        }
    }
}

}  // namespace orv::bench
