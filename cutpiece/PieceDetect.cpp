/*
 * Splits a grey picture into two values at a threshold, fills regions from a point or from spans,
 * and grows or shrinks a region by stamping discs along its edge. Work is done in place on 8-bit
 * rasters; only ClassifyCopy leaves its input alone and returns a new raster. ApplyExpansion
 * drives DilateRegion and ErodeRegion, which share StampBoundary and differ in the BoundaryRule
 * they pass; the disc comes from BuildDiscSpans. Nothing is kept between calls, so the order of
 * steps is up to the caller.
 */
#include "cutpiece/PieceDetect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "cutpiece/PieceRaster.h"

namespace {

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3; the disc's two sides rely on this
// symmetry.
int RoundAway(double v) {
    return static_cast<int>(v >= 0 ? std::floor(v + 0.5) : -std::floor(-v + 0.5));
}

// Multiplying by a byte repeats it in all eight bytes without a carry: 0x80 gives
// 0x8080808080808080.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

// The copy allows an address of any alignment; all eight bytes from p must lie inside the row.
std::uint64_t Load8(const BYTE* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

bool AllEqual8(const BYTE* p, BYTE v) {
    return Load8(p) == kOnes * v;
}

// The XOR turns a byte equal to v into zero, and the expression below is nonzero exactly when some
// byte is zero. A borrow can flag further bytes, but only above a real zero, so the yes or no
// stays right.
bool NoneEqual8(const BYTE* p, BYTE v) {
    const std::uint64_t x = Load8(p) ^ (kOnes * v);
    return ((x - kOnes) & ~x & (kOnes << 7)) == 0;
}

// Which pixels stamp. Dilation: a pixel equal to the value with a neighbour
// that differs; erosion: a pixel other than the value with a neighbour equal
// to it. A missing right neighbour counts as equal to the pixel; in the first
// and last row every pixel of the stamping kind stamps.
struct BoundaryRule {
    BYTE value;
    bool dilate;

    // Needs x >= 1, because the left neighbour is read without a check. Only the four direct
    // neighbours count, not the diagonals.
    bool Stamps(const BYTE* above, const BYTE* here, const BYTE* below, int x, int w) const {
        const bool self = here[x] == value;
        if (self != dilate) {
            return false;
        }
        if (above == nullptr || below == nullptr) {
            return true;
        }
        const BYTE right = x + 1 < w ? here[x + 1] : here[x];
        if (dilate) {
            return here[x - 1] != value || right != value || above[x] != value || below[x] != value;
        }
        return here[x - 1] == value || right == value || above[x] == value || below[x] == value;
    }
    // True when none of the eight pixels from x stamps (x + 8 < w).
    bool SkipEight(const BYTE* above, const BYTE* here, const BYTE* below, int x) const {
        // The answer may be a cautious false, which merely sends the caller to the single-pixel
        // test. A uniform run of stamping pixels also needs matching pixels at both ends and in
        // the rows above and below.
        if (dilate) {
            return NoneEqual8(here + x, value) ||
                   (AllEqual8(here + x, value) && here[x - 1] == value && here[x + 8] == value &&
                    AllEqual8(above + x, value) && AllEqual8(below + x, value));
        }
        return AllEqual8(here + x, value) ||
               (NoneEqual8(here + x, value) && here[x - 1] != value && here[x + 8] != value &&
                NoneEqual8(above + x, value) && NoneEqual8(below + x, value));
    }
};

// Stamps the disc spans at boundary pixels. Tests read the raster as it was
// before; results go to a ring of row copies (one per disc row), each made
// when a stamp first reaches its row and written back once no later stamping
// row can reach it. Uniform stretches are passed over eight pixels at a time.
void StampBoundary(PieceRaster& raster, int n, const BoundaryRule& rule) {
    // The disc is n + 1 pixels across and reaches about n / 2 pixels from its centre. For n = 1 it
    // is a 2 x 2 block with r = 1, so a stamp at (x, y) covers columns x - 1 to x and rows y - 1
    // to y.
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
    std::vector<int> held(static_cast<std::size_t>(ringRows), -1);  // the row in each slot
    // At one y the stamps reach ringRows consecutive rows, so no two of them share a slot.
    auto index = [&](int row) { return static_cast<std::size_t>(row % ringRows); };
    auto slot = [&](int row) {
        const std::size_t i = index(row);
        BYTE* data = ring.data() + i * static_cast<std::size_t>(w);
        if (held[i] != row) {
            std::memcpy(data, raster.rows[row], static_cast<std::size_t>(w));
            held[i] = row;
        }
        return data;
    };
    auto store = [&](int row) {
        if (row >= 0 && row < h && held[index(row)] == row) {
            std::memcpy(raster.rows[row], ring.data() + index(row) * static_cast<std::size_t>(w),
                        static_cast<std::size_t>(w));
            held[index(row)] = -1;
        }
    };
    // Erosion spreads the outside pixel's own value over the region, so what surrounds a piece
    // grows into it. Where stamps overlap, the later one wins.
    const auto stampValue = [&](const BYTE* here, int x) {
        return rule.dilate ? rule.value : here[x];
    };
    for (int y = 0; y < h; ++y) {
        const BYTE* above = y > 0 ? raster.rows[y - 1] : nullptr;
        const BYTE* here = raster.rows[y];
        const BYTE* below = y + 1 < h ? raster.rows[y + 1] : nullptr;
        // Column 0 never stamps, as it has no left neighbour to test, but discs from other columns
        // can still cover it.
        for (int x = 1; x < w;) {
            if (above != nullptr && below != nullptr && x + 8 < w &&
                rule.SkipEight(above, here, below, x)) {
                x += 8;
                continue;
            }
            if (rule.Stamps(above, here, below, x, w)) {
                const BYTE value = stampValue(here, x);
                for (const DiscSpan& s : disc) {
                    const int row = y + s.row - r;
                    if (row < 0 || row >= h) {
                        continue;
                    }
                    const int from = std::max(x + s.left - r, 0);
                    const int to = std::min(x + s.right - r, w);
                    if (from < to) {
                        std::memset(slot(row) + from, value, static_cast<std::size_t>(to - from));
                    }
                }
            }
            ++x;
        }
        // Row y + up is final: stamps from later rows start below it.
        store(y + up);
    }
    // The last -up rows are still in the ring when the scan ends; without this loop their stamps
    // would be lost.
    for (int row = std::max(h + up, 0); row < h; ++row) {
        store(row);
    }
}

}  // namespace

// Takes raster coordinates, which are turned into row and column indexes from zero for the stack.
// The fill spreads through the four direct neighbours, so regions that touch only at a corner stay
// separate.
void FloodFill(PieceRaster& raster, int x, int y, int value) {
    if (raster.bits != 8 || !raster.Contains(x, y)) {
        return;
    }
    const int w = raster.width;
    const int h = raster.height;
    const BYTE target = raster.Row(y)[x - raster.firstColumn];
    const auto fill = static_cast<BYTE>(value);
    // Filled pixels no longer hold the target, so no pixel is taken twice;
    // filling a region with its own value changes nothing.
    if (fill == target) {
        return;
    }
    std::vector<POINT> stack;  // local, so fills on two threads never share it
    stack.push_back(POINT{x - raster.firstColumn, y - raster.firstRow});
    while (!stack.empty()) {
        const POINT p = stack.back();
        stack.pop_back();
        BYTE* row = raster.rows[p.y];
        // Two runs can queue the same stretch of a row, so a seed may already be filled when it is
        // popped.
        if (row[p.x] != target) {
            continue;
        }
        int left = p.x;
        while (left > 0 && row[left - 1] == target) {
            --left;
        }
        int right = p.x;
        while (right + 1 < w && row[right + 1] == target) {
            ++right;
        }
        std::memset(row + left, fill, static_cast<std::size_t>(right - left + 1));
        for (const int ny : {p.y - 1, p.y + 1}) {
            if (ny < 0 || ny >= h) {
                continue;
            }
            const BYTE* next = raster.rows[ny];
            for (int k = left; k <= right; ++k) {
                if (next[k] != target) {
                    continue;
                }
                // One seed per run is enough, since popping it widens the run both ways, even past
                // left and right.
                while (k < right && next[k + 1] == target) {
                    ++k;
                }
                stack.push_back(POINT{k, ny});
            }
        }
    }
}

// A border of n / 2 pixels keeps its values, and a raster smaller than the kernel is left as it
// is. Each pass works from a copy of the previous result, so pixels already written do not feed
// into their neighbours.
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
                // The division drops the fraction and the cast does not clamp, so kernel and
                // divisor must keep the quotient within 0 to 255.
                out[x] = static_cast<BYTE>(sums[x] / divisor);
            }
        }
    }
}

// The weights add up to the divisor 16, so flat areas keep their value. A lone 160 among zeros
// becomes 40, with 20 beside it and 10 at the corners.
void Smooth(PieceRaster& raster, int passes) {
    static constexpr int kKernel[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    Convolve(raster, kKernel, 3, 16, passes);
}

void DilateRegion(PieceRaster& raster, int n, int value) {
    if (raster.bits != 8 || n < 1 || n > 255) {
        return;
    }
    StampBoundary(raster, n, BoundaryRule{static_cast<BYTE>(value), true});
}

void ErodeRegion(PieceRaster& raster, int n, int value) {
    if (raster.bits != 8 || n < 1 || n > 1020) {
        return;
    }
    StampBoundary(raster, n, BoundaryRule{static_cast<BYTE>(value), false});
}

// Yields one span per row for the ellipse inside the box, whose corners may come in either order.
// The right and bottom ends are exclusive, and an empty box clears the list and returns 0.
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
    // With an even width the centre lies between two pixels, hence the half-pixel shift; width 2
    // uses columns -1 and 0.
    const double o = w % 2 == 1 ? 0.0 : -0.5;
    for (int i = RoundAway(-b); i <= RoundAway(b); ++i) {
        const double t = h % 2 == 1 ? i : i + 0.5;
        const double u = 1 - t * t / (b * b);
        // The loop can start or end one row outside the ellipse, where the square root would have
        // no real value.
        if (u < 0) {
            continue;
        }
        int l = RoundAway(o - a * std::sqrt(u));
        // Rounding may land just outside the curve. For a 3 x 3 box the middle row rounds -1.5 to
        // -2, and 4 / 2.25 exceeds 1, so l moves in to -1.
        if ((l - o) * (l - o) / (a * a) - u > 0) {
            ++l;
        }
        const int r = RoundAway(2 * o - l);
        const int row = y0 + i + h / 2;
        spans.push_back(DiscSpan{x0 + l + w / 2, row, x0 + r + w / 2 + 1, row + 1});
    }
    return static_cast<int>(spans.size());
}

// A span that leaves the raster on any side is dropped whole rather than clipped, so callers must
// clip first. x1 is exclusive.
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

// A threshold of 0 returns a plain copy with its grey levels kept. Otherwise the copy has the same
// origin and size, so coordinates fit both rasters; null means the allocation failed.
std::unique_ptr<PieceRaster> ClassifyCopy(const PieceRaster& camera, int threshold) {
    if (threshold == 0 || camera.bits != 8) {
        return camera.Clone();
    }
    auto copy = std::make_unique<PieceRaster>();
    if (!copy->Alloc(camera.firstColumn, camera.firstRow, camera.width, camera.height, 8,
                     camera.fill)) {
        return nullptr;
    }
    copy->dpi = camera.dpi;
    copy->layout1 = camera.layout1;
    copy->layout2 = camera.layout2;
    copy->repeatMode = camera.repeatMode;
    copy->repeatFlag = camera.repeatFlag;
    BYTE table[256];
    for (int v = 0; v < 256; ++v) {
        // The threshold itself belongs to the upper class: with 128, level 127 is below and 128 is
        // at threshold.
        table[v] = static_cast<BYTE>(v >= threshold ? kAtThresholdValue : kBelowThresholdValue);
    }
    for (int y = 0; y < camera.height; ++y) {
        const BYTE* from = camera.rows[y];
        BYTE* to = copy->rows[y];
        for (int x = 0; x < camera.width; ++x) {
            to[x] = table[from[x]];
        }
    }
    return copy;
}

void ApplyExpansion(PieceRaster& map, int expansion) {
    if (expansion > 0) {
        DilateRegion(map, expansion, kPieceValue);
    } else if (expansion < 0) {
        // Shrinking grows the region first, which closes small holes for good, then erodes by
        // twice as much. At -10 a straight edge moves out 5 pixels and back 10, a net 5 inwards.
        // The order matters: eroding first would widen the holes.
        DilateRegion(map, -expansion, kPieceValue);
        ErodeRegion(map, -2 * expansion, kPieceValue);
    }
}
