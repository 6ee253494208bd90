#include "cutpiece/PieceDetect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cutpiece/PieceRaster.h"

namespace {

int RoundAway(double v) {
    return static_cast<int>(v >= 0 ? std::floor(v + 0.5) : -std::floor(-v + 0.5));
}

// Stamps the disc spans at boundary pixels. Tests read the raster as it was
// before; results go to a ring of row copies (one per disc row), each written
// back once no later stamping row can reach it.
template <class Stamps>
void StampBoundary(PieceRaster& raster, int n, Stamps stampsAt) {
    const int c = n + 1;
    const int r = c / 2;
    std::vector<DiscSpan> disc;
    BuildDiscSpans(disc, 0, 0, c, c);
    if (disc.empty()) {
        return;
    }
    int lowest = disc.front().row;
    int highest = disc.front().row;
    for (const DiscSpan& s : disc) {
        lowest = std::min(lowest, s.row);
        highest = std::max(highest, s.row);
    }
    const int up = lowest - r;     // first row a stamp reaches, relative to the pixel
    const int down = highest - r;  // last
    const int ringRows = down - up + 1;
    const int w = raster.width;
    const int h = raster.height;
    std::vector<BYTE> ring(static_cast<std::size_t>(ringRows) * static_cast<std::size_t>(w));
    auto slot = [&](int row) {
        return ring.data() + static_cast<std::size_t>(((row % ringRows) + ringRows) % ringRows) *
                                 static_cast<std::size_t>(w);
    };
    auto load = [&](int row) {
        if (row >= 0 && row < h) {
            std::memcpy(slot(row), raster.rows[row], static_cast<std::size_t>(w));
        }
    };
    auto store = [&](int row) {
        if (row >= 0 && row < h) {
            std::memcpy(raster.rows[row], slot(row), static_cast<std::size_t>(w));
        }
    };
    for (int row = up; row <= down; ++row) {
        load(row);
    }
    for (int y = 0; y < h; ++y) {
        const BYTE* above = y > 0 ? raster.rows[y - 1] : nullptr;
        const BYTE* here = raster.rows[y];
        const BYTE* below = y + 1 < h ? raster.rows[y + 1] : nullptr;
        for (int x = 1; x < w; ++x) {
            int stampValue = 0;
            if (!stampsAt(above, here, below, x, w, stampValue)) {
                continue;
            }
            for (const DiscSpan& s : disc) {
                const int row = y + s.row - r;
                if (row < 0 || row >= h) {
                    continue;
                }
                const int from = std::max(x + s.left - r, 0);
                const int to = std::min(x + s.right - r, w);
                if (from < to) {
                    std::memset(slot(row) + from, stampValue, static_cast<std::size_t>(to - from));
                }
            }
        }
        // Row y + up is final: stamps from later rows start below it.
        store(y + up);
        load(y + down + 1);
    }
    for (int row = h + up; row < h; ++row) {
        store(row);
    }
}

}  // namespace

void FloodFill(PieceRaster& raster, int x, int y, int value) {
    if (raster.bits != 8 || !raster.Contains(x, y)) {
        return;
    }
    const int w = raster.width;
    const int h = raster.height;
    const int ox = raster.firstColumn;
    const int oy = raster.firstRow;
    const BYTE target = raster.Row(y)[x - ox];
    const auto fill = static_cast<BYTE>(value);
    std::vector<BYTE> visited(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    std::vector<POINT> stack;  // local, so fills on two threads never share it
    stack.push_back(POINT{x - ox, y - oy});
    while (!stack.empty()) {
        const POINT p = stack.back();
        stack.pop_back();
        if (p.x < 0 || p.x >= w || p.y < 0 || p.y >= h) {
            continue;
        }
        BYTE* seen = visited.data() + static_cast<std::size_t>(p.y) * w;
        if (seen[p.x] != 0) {
            continue;
        }
        BYTE* row = raster.rows[p.y];
        if (row[p.x] != target) {
            continue;
        }
        int left = p.x;
        while (left > 0 && row[left - 1] == target && seen[left - 1] == 0) {
            --left;
        }
        int right = p.x;
        while (right + 1 < w && row[right + 1] == target && seen[right + 1] == 0) {
            ++right;
        }
        std::memset(row + left, fill, static_cast<std::size_t>(right - left + 1));
        std::memset(seen + left, 1, static_cast<std::size_t>(right - left + 1));
        for (const int ny : {p.y - 1, p.y + 1}) {
            if (ny < 0 || ny >= h) {
                continue;
            }
            const BYTE* next = raster.rows[ny];
            const BYTE* nextSeen = visited.data() + static_cast<std::size_t>(ny) * w;
            for (int k = left; k <= right; ++k) {
                if (next[k] != target || nextSeen[k] != 0) {
                    continue;
                }
                while (k < right && next[k + 1] == target && nextSeen[k + 1] == 0) {
                    ++k;
                }
                stack.push_back(POINT{k, ny});
            }
        }
    }
}

void Convolve(PieceRaster& raster, const int* kernel, int n, int divisor, int passes) {
    if (raster.bits != 8 || n < 1 || divisor == 0) {
        return;
    }
    const int half = n / 2;
    const int w = raster.width;
    const int h = raster.height;
    if (w < n || h < n) {
        return;
    }
    std::vector<BYTE> before(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    std::vector<int> sums(static_cast<std::size_t>(w));
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < h; ++y) {
            std::memcpy(before.data() + static_cast<std::size_t>(y) * w, raster.rows[y],
                        static_cast<std::size_t>(w));
        }
        for (int y = half; y < h - half; ++y) {
            std::fill(sums.begin(), sums.end(), 0);
            for (int j = 0; j < n; ++j) {
                const BYTE* src = before.data() + static_cast<std::size_t>(y + j - half) * w;
                for (int k = 0; k < n; ++k) {
                    const int weight = kernel[j * n + k];
                    if (weight == 0) {
                        continue;
                    }
                    const BYTE* s = src + k - half;
                    for (int x = half; x < w - half; ++x) {
                        sums[x] += weight * s[x];
                    }
                }
            }
            BYTE* out = raster.rows[y];
            for (int x = half; x < w - half; ++x) {
                out[x] = static_cast<BYTE>(sums[x] / divisor);
            }
        }
    }
}

void Smooth(PieceRaster& raster, int passes) {
    static constexpr int kKernel[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    Convolve(raster, kKernel, 3, 16, passes);
}

void DilateRegion(PieceRaster& raster, int n, int value) {
    if (raster.bits != 8 || n < 1 || n > 255) {
        return;
    }
    const auto v = static_cast<BYTE>(value);
    StampBoundary(
        raster, n,
        [v](const BYTE* above, const BYTE* here, const BYTE* below, int x, int w, int& stamp) {
            if (here[x] != v) {
                return false;
            }
            stamp = v;
            if (above == nullptr || below == nullptr) {
                return true;
            }
            // A missing right neighbour counts as equal.
            const bool rightDiffers = x + 1 < w && here[x + 1] != v;
            return here[x - 1] != v || rightDiffers || above[x] != v || below[x] != v;
        });
}

void ErodeRegion(PieceRaster& raster, int n, int value) {
    if (raster.bits != 8 || n < 1 || n > 1020) {
        return;
    }
    const auto v = static_cast<BYTE>(value);
    StampBoundary(
        raster, n,
        [v](const BYTE* above, const BYTE* here, const BYTE* below, int x, int w, int& stamp) {
            if (here[x] == v) {
                return false;
            }
            stamp = here[x];
            if (above == nullptr || below == nullptr) {
                return true;
            }
            const bool rightEquals = x + 1 < w && here[x + 1] == v;
            return here[x - 1] == v || rightEquals || above[x] == v || below[x] == v;
        });
}

int BuildDiscSpans(std::vector<DiscSpan>& spans, int x0, int y0, int x1, int y1) {
    if (x0 > x1) {
        std::swap(x0, x1);
    }
    if (y0 > y1) {
        std::swap(y0, y1);
    }
    spans.clear();
    const int w = x1 - x0;
    const int h = y1 - y0;
    const double a = w / 2.0;
    const double b = h / 2.0;
    if (w <= 0 || h <= 0) {
        return 0;
    }
    const double o = w % 2 == 1 ? 0.0 : -0.5;
    for (int i = RoundAway(-b); i <= RoundAway(b); ++i) {
        const double t = h % 2 == 1 ? i : i + 0.5;
        const double u = 1 - t * t / (b * b);
        if (u < 0) {
            continue;
        }
        int l = RoundAway(o - a * std::sqrt(u));
        if ((l - o) * (l - o) / (a * a) - u > 0) {
            ++l;
        }
        const int r = RoundAway(2 * o - l);
        const int row = y0 + i + h / 2;
        spans.push_back(DiscSpan{x0 + l + w / 2, row, x0 + r + w / 2 + 1, row + 1});
    }
    return static_cast<int>(spans.size());
}

void FillSpans(PieceRaster& raster, const ScanSpan* spans, int count, int value) {
    if (raster.bits != 8) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        const ScanSpan& s = spans[i];
        if (s.y < raster.firstRow || s.y >= raster.endRow || s.x0 < raster.firstColumn ||
            s.x1 > raster.endColumn || s.x1 <= s.x0) {
            continue;
        }
        std::memset(raster.Row(s.y) + (s.x0 - raster.firstColumn), value,
                    static_cast<std::size_t>(s.x1 - s.x0));
    }
}

std::unique_ptr<PieceRaster> ClassifyCopy(const PieceRaster& camera, int threshold) {
    auto copy = camera.Clone();
    if (!copy || threshold == 0 || copy->bits != 8) {
        return copy;
    }
    BYTE table[256];
    for (int v = 0; v < 256; ++v) {
        table[v] = static_cast<BYTE>(v >= threshold ? kAtThresholdValue : kBelowThresholdValue);
    }
    for (int y = 0; y < copy->height; ++y) {
        BYTE* row = copy->rows[y];
        for (int x = 0; x < copy->width; ++x) {
            row[x] = table[row[x]];
        }
    }
    return copy;
}

void ApplyExpansion(PieceRaster& map, int expansion) {
    if (expansion > 0) {
        DilateRegion(map, expansion, kPieceValue);
    } else if (expansion < 0) {
        DilateRegion(map, -expansion, kPieceValue);
        ErodeRegion(map, -2 * expansion, kPieceValue);
    }
}
