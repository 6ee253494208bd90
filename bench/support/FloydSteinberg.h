#pragma once
// The baseline the diffusion benchmarks measure against: serpentine
// Floyd-Steinberg, two levels, integer errors, on the 0..2550 ink scale.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orv::bench {

class FloydSteinberg {
public:
    explicit FloydSteinberg(int width)
        : m_cur(static_cast<std::size_t>(width) + 2), m_next(static_cast<std::size_t>(width) + 2) {}

    // One row, the next direction of the serpentine: dots[x] becomes 1 where
    // a dot falls, else 0. dots may be the row itself.
    template <typename Dot>
    void Row(const std::uint16_t* row, Dot* dots, int width) {
        std::int32_t* cur = m_cur.data() + 1;
        std::int32_t* next = m_next.data() + 1;
        const int dir = (m_row++ & 1) ? -1 : 1;
        const int first = dir > 0 ? 0 : width - 1;
        for (int i = 0, x = first; i < width; ++i, x += dir) {
            std::int32_t d = cur[x] + row[x];
            const bool dot = d >= 1275;
            dots[x] = dot ? 1 : 0;
            if (dot) {
                d -= 2550;
            }
            cur[x + dir] += d * 7 / 16;
            next[x - dir] += d * 3 / 16;
            next[x] += d * 5 / 16;
            next[x + dir] += d - d * 7 / 16 - d * 3 / 16 - d * 5 / 16;
        }
        m_cur.swap(m_next);
        std::fill(m_next.begin(), m_next.end(), 0);
    }

    // count rows of width values each, replaced by their dots.
    void Run(std::uint16_t* rows, int width, int count) {
        for (int r = 0; r < count; ++r) {
            std::uint16_t* row = rows + static_cast<std::ptrdiff_t>(r) * width;
            Row(row, row, width);
        }
    }

private:
    std::vector<std::int32_t> m_cur;
    std::vector<std::int32_t> m_next;
    unsigned m_row = 0;
};

}  // namespace orv::bench
