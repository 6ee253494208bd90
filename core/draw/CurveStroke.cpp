// Brush strokes, offset curves and outline-to-span conversion of the curve
// engine. Intermediate results live in heap arrays owned by each call; only
// the final output follows the engine's buffer and capacity rule.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "core/draw/CurveMath.h"
#include "core/draw/CurveResult.h"
#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"

using namespace orv::curve;

namespace {

// Thrown inside a multi-stage operation and turned into its result.
struct StageFailure {
    // One of the TranslateResult codes. The catch blocks of the public operations hand it to
    // Finish, so a failure deep in a stage ends up as both the return value and m_nResult.
    int result;
};

// Lets a stage call an engine operation in mid-expression. Any code other than kTranslateOk leaves
// the stage at once, so this may run only below a catch of StageFailure.
void Check(int result) {
    if (result != kTranslateOk) {
        throw StageFailure{result};
    }
}

// Grows a work array until the engine operation fits in it.
template <class T, class Op>
std::vector<T> Grow(CCurveResult& engine, int guess, Op op) {
    std::vector<T> buf;
    // Starts at the guess, or 64 if that is smaller, and doubles after each kTranslateNoRoom: a
    // guess of 100 tries 100, 200, 400 and so on. The operation is run again from the beginning
    // each time, so it must not depend on what it wrote before.
    for (std::size_t cap = static_cast<std::size_t>(std::max(guess, 64));; cap *= 2) {
        // The limit of 2^26 elements ends the doubling when an operation keeps asking for room,
        // and keeps the cast of cap to int in range.
        if (cap > (std::size_t{1} << 26)) {
            throw StageFailure{kTranslateNoRoom};
        }
        buf.resize(cap);
        const int r = op(buf.data(), static_cast<int>(cap));
        if (r == kTranslateOk) {
            // The count comes from the engine's last result, so op must run on this same engine
            // and leave its element count in m_nCount. Reading it later would pick up another
            // stage's count.
            buf.resize(static_cast<std::size_t>(engine.m_nCount));
            return buf;
        }
        // Only a lack of room is worth another try. Other codes, such as too few points, would
        // come back the same with a larger buffer.
        if (r != kTranslateNoRoom) {
            throw StageFailure{r};
        }
    }
}

// Sizes the control array exactly from GetControlPointCount, then fits. Four open points, for
// example, give six control points, which make three spline segments. Zero means the list cannot
// be fitted and is reported as kTranslateTooFew.
std::vector<DPoint> Fit(CCurveResult& e, const DPoint* p, int n, bool closed) {
    const int need = CCurveResult::GetControlPointCount(p, n, closed);
    if (need == 0) {
        throw StageFailure{kTranslateTooFew};
    }
    std::vector<DPoint> control(static_cast<std::size_t>(need));
    Check(e.InterpolateBSpline(p, n, control.data(), need, closed));
    control.resize(static_cast<std::size_t>(e.m_nCount));
    return control;
}

// Centre line in one call: fit control points, then flatten them into samples with tangents and
// arc length. The array size is only a guess of 8 * k samples per control point; Grow enlarges it
// when the refinement yields more.
std::vector<CurveSample> FitAndFlatten(CCurveResult& e, const DPoint* p, int n, bool closed,
                                       int k) {
    const std::vector<DPoint> control = Fit(e, p, n, closed);
    return Grow<CurveSample>(
        e, static_cast<int>(control.size()) * 8 * k, [&](CurveSample* out, int cap) {
            return e.FlattenBSpline(control.data(), static_cast<int>(control.size()), out, cap, k);
        });
}

std::vector<POINT> FitAndStep(CCurveResult& e, const std::vector<DPoint>& p) {
    const std::vector<DPoint> control = Fit(e, p.data(), static_cast<int>(p.size()), false);
    // CountBSplinePoints leaves out connecting points, so 16 spare places are added to make a
    // second pass less likely. A shortfall costs time only, since Grow then doubles the array.
    return Grow<POINT>(
        e, e.CountBSplinePoints(control.data(), static_cast<int>(control.size())) + 16,
        [&](POINT* out, int cap) {
            return e.BSplineToPoints(control.data(), static_cast<int>(control.size()), out, cap);
        });
}

std::vector<POINT> Trace(CCurveResult& e, const std::vector<DPoint>& p) {
    return Grow<POINT>(e, 64, [&](POINT* out, int cap) {
        return e.TraceDPolyline(p.data(), static_cast<int>(p.size()), out, cap);
    });
}

// Appends a stage's chain, which starts on the previous stage's last point.
void AppendStage(std::vector<POINT>& chain, const std::vector<POINT>& stage) {
    // Without this test the joint pixel would appear twice in the outline. A chain ending at (5,
    // 3) followed by a stage (5, 3), (6, 3) gains only (6, 3).
    std::size_t from = 0;
    if (!chain.empty() && !stage.empty() && stage[0].x == chain.back().x &&
        stage[0].y == chain.back().y) {
        from = 1;
    }
    chain.insert(chain.end(), stage.begin() + static_cast<std::ptrdiff_t>(from), stage.end());
}

// Two positions that round to the same pixel need no cap between them; OutlineToSpans uses this to
// leave such caps out.
bool SameRounded(const DPoint& a, const DPoint& b) {
    return RoundHalfUp(a.x) == RoundHalfUp(b.x) && RoundHalfUp(a.y) == RoundHalfUp(b.y);
}

// The side point at distance f x |derivative| along the normal; a sample
// without a direction stays where it is.
DPoint Side(const CurveSample& s, double f, bool left) {
    // The normal is the derivative turned a quarter turn. For derivative (2, 0) and f = 1.5 the
    // left point is (x, y - 3) and the right one (x, y + 3), so a stroke running to larger x has
    // its left side at smaller y.
    return left ? DPoint{s.x + f * s.dy, s.y - f * s.dx} : DPoint{s.x - f * s.dy, s.y + f * s.dx};
}

// Factor that scales the derivative to the length halfWidth: derivative (3, 4) has length 5, so a
// half-width of 10 gives 2. Squaring drops the sign of halfWidth, so callers must choose the side
// themselves. A zero derivative gives 0 instead of a division by zero.
double NormalFactor(const CurveSample& s, double halfWidth) {
    const double len2 = s.dx * s.dx + s.dy * s.dy;
    return len2 > 0 ? std::sqrt(halfWidth * halfWidth / len2) : 0.0;
}

// Half circle from e0 to e1 about their midpoint, fitted through nine points. The angle grows from
// e0, which makes the cap bulge outwards when e0 is the left side at the stroke's end or the right
// side at its start. For a stroke towards larger x, e0 lies at smaller y, the angle starts at -90
// degrees and passes 0, ahead of the end point.
std::vector<POINT> RoundCap(CCurveResult& e, const DPoint& e0, const DPoint& e1) {
    const DPoint c{(e0.x + e1.x) / 2, (e0.y + e1.y) / 2};
    const double r = std::hypot(e0.x - e1.x, e0.y - e1.y) / 2;
    const double g0 = std::atan2(e0.y - e1.y, e0.x - e1.x);
    std::vector<DPoint> p{e0};
    for (int m = 1; m <= 7; ++m) {
        // The step is pi / 8, or 22.5 degrees, so m = 1 to 7 covers the angles strictly between
        // the two ends. The ends themselves are added as given, not computed, so the cap meets the
        // sides without rounding differences.
        const double g = g0 + m * 0.39269908169872414;
        p.push_back(DPoint{c.x + r * std::cos(g), c.y + r * std::sin(g)});
    }
    p.push_back(e1);
    return FitAndStep(e, p);
}

// Three evenly spaced points on the line from e0 to e1, so the flat cap takes the same fit and
// step path as the sides and the round cap.
std::vector<POINT> ButtCap(CCurveResult& e, const DPoint& e0, const DPoint& e1) {
    return FitAndStep(e, {e0, DPoint{(e0.x + e1.x) / 2, (e0.y + e1.y) / 2}, e1});
}

// The closed outline of left side, end cap, right side and start cap,
// turned into spans.
int OutlineToSpans(CCurveResult& e, const std::vector<DPoint>& left,
                   const std::vector<DPoint>& right, bool roundCaps, bool straightCaps,
                   ScanSpan* out, int capacity) {
    std::vector<POINT> chain;
    auto cap = [&](const DPoint& a, const DPoint& b) {
        // A cap of no visible length adds nothing to the outline. This happens where a stroke
        // tapers to a point, as a profile ending in half-width 0 does.
        if (SameRounded(a, b)) {
            return;
        }
        // Straight caps take precedence over round ones. They are traced directly as a line, while
        // the other two kinds go through a spline fit.
        AppendStage(chain, straightCaps ? Trace(e, {a, b})
                           : roundCaps  ? RoundCap(e, a, b)
                                        : ButtCap(e, a, b));
    };
    // The order makes one closed loop: left side forwards, cap at the stroke's end, right side
    // backwards, cap at its start. The callers must therefore pass the right side already
    // reversed, with its first element at the stroke's end.
    AppendStage(chain, FitAndStep(e, left));
    cap(left.back(), right.front());
    AppendStage(chain, FitAndStep(e, right));
    cap(right.back(), left.front());
    // PolygonToSpans joins the last point to the first by itself, so a repeated closing point is
    // removed here.
    if (chain.size() > 1 && chain.back().x == chain.front().x &&
        chain.back().y == chain.front().y) {
        chain.pop_back();
    }
    return e.PolygonToSpans(chain.data(), static_cast<int>(chain.size()), out, capacity);
}

// Round dot rows of diameters 1 to 10, top to bottom.
constexpr int kDotRows[10][10] = {
    {1},
    {2, 2},
    {1, 3, 1},
    {2, 4, 4, 2},
    {3, 5, 5, 5, 3},
    {2, 4, 6, 6, 4, 2},
    {3, 5, 7, 7, 7, 5, 3},
    {4, 6, 8, 8, 8, 8, 6, 4},
    {5, 7, 9, 9, 9, 9, 9, 7, 5},
    {4, 8, 8, 10, 10, 10, 10, 8, 8, 4},
};

constexpr unsigned kMarkUp = 1u;    // top bits 01: the outline runs to smaller y
constexpr unsigned kMarkDown = 3u;  // top bits 11: to larger y
// A raw span packs its pixel count into the low 30 bits of x1 and the direction mark into the top
// two. This mask separates them.
constexpr int kLengthMask = (1 << 30) - 1;

// Raw spans of one closed outline (at least two rows) appended at out[n].
bool RawSpans(const POINT* p, int count, ScanSpan* out, int capacity, int& n) {
    // Starts at a point whose cyclic predecessor lies on another row, so that a horizontal run
    // lying across the end of the array is not cut in two. With all points on one row no such
    // place exists, hence the need for two rows.
    int start = 0;
    while (start < count && p[start].y == p[(start + count - 1) % count].y) {
        ++start;
    }
    struct Run {
        int y, left, right;
    };
    std::vector<Run> runs;
    // Groups neighbouring points of one row into a run with its leftmost and rightmost x. k counts
    // the points used up, so each point enters exactly one run even though the index wraps.
    for (int k = 0; k < count;) {
        const POINT& first = p[(start + k) % count];
        Run r{first.y, first.x, first.x};
        while (k < count && p[(start + k) % count].y == first.y) {
            const int x = p[(start + k) % count].x;
            r.left = std::min(r.left, x);
            r.right = std::max(r.right, x);
            ++k;
        }
        runs.push_back(r);
    }
    const int m = static_cast<int>(runs.size());
    for (int i = 0; i < m; ++i) {
        const Run& r = runs[i];
        const int yPrev = runs[(i + m - 1) % m].y;
        const int yNext = runs[(i + 1) % m].y;
        // The directions of arrival and departure tell crossings from turns. Rows 3, 4, 5 give 1
        // and 1 at row 4, a crossing marked down; rows 4, 5, 4 give 1 and -1 at row 5, a lowest
        // run, which gets mark 0 because it does not change what is inside.
        const int in = Sign(r.y - yPrev);
        const int outDir = Sign(yNext - r.y);
        const unsigned mark = in == outDir ? (outDir < 0 ? kMarkUp : kMarkDown) : 0u;
        // The clamp keeps an extreme length from spilling into the two mark bits.
        const int length = std::min(r.right - r.left + 1, kLengthMask);
        // In a connected chain the next run is one row away and this writes one span. A jump from
        // row 2 to row 5 repeats the same columns on rows 2, 3 and 4, so no row in between lacks
        // its crossing.
        for (int y = r.y; y != yNext; y += outDir) {
            if (n >= capacity) {
                return false;
            }
            // Until SpansOf decodes it, x1 is not an end column. Columns 10 to 12 marked down are
            // stored as x0 = 10 and x1 = 3 | (3 << 30), which is negative as an int.
            out[n++] =
                ScanSpan{y, r.left, static_cast<int>(static_cast<unsigned>(length) | (mark << 30))};
        }
    }
    return true;
}

}  // namespace

namespace {

void Mark(const DPoint& p, bool diagonal) {
    CTiledImage* image = ImageToolkit().GetActiveImage();
    // With no active image there is nowhere to draw, and the mark is silently left out.
    if (image == nullptr) {
        return;
    }
    const int x = RoundHalfUp(p.x);
    const int y = RoundHalfUp(p.y);
    // Each mark has two arms of five pixels sharing the centre, which is written twice; nine
    // different pixels change.
    for (int k = -2; k <= 2; ++k) {
        if (diagonal) {
            image->SetPixel(x + k, y + k, 0);
            image->SetPixel(x + k, y - k, 0);
        } else {
            image->SetPixel(x + k, y, 0);
            image->SetPixel(x, y + k, 0);
        }
    }
}

}  // namespace

void MarkPlus(const DPoint& p) {
    Mark(p, false);
}

void MarkCross(const DPoint& p) {
    Mark(p, true);
}

// Compares instead of subtracting, so coordinates far apart cannot overflow. x1 takes no part,
// which matters because SpansOf sorts spans while x1 still holds a packed length and mark.
int CompareSpans(const ScanSpan& a, const ScanSpan& b) {
    if (a.y != b.y) {
        return a.y < b.y ? -1 : 1;
    }
    return a.x0 < b.x0 ? -1 : a.x0 > b.x0 ? 1 : 0;
}

// Counts runs of equal row: a run the outline passes through counts 1, as it is one end of a span,
// and a turning run counts 2, as it is a span by itself; the sum is halved. A rectangle outline on
// four rows has two turning runs and four side runs, (2 * 2 + 4) / 2 = 4. Runs are counted, not
// rows, so the estimate suits outlines that step one row at a time.
int EstimateSpanCount(const POINT* points, int count) {
    if (points == nullptr || count <= 0) {
        return 0;
    }
    int start = 0;
    while (start < count && points[start].y == points[(start + count - 1) % count].y) {
        ++start;
    }
    // No row change anywhere: the whole outline lies on one row and fills one span.
    if (start == count) {
        return 1;
    }
    int total = 0;
    for (int k = 0; k < count;) {
        const int before = points[(start + k + count - 1) % count].y;
        const int y = points[(start + k) % count].y;
        while (k < count && points[(start + k) % count].y == y) {
            ++k;
        }
        const int after = points[(start + k) % count].y;
        total += before == after ? 2 : 1;
    }
    return total / 2;
}

int CCurveResult::PolygonToSpans(const POINT* points, int count, ScanSpan* out, int capacity) {
    return PolygonsToSpans(points, 1, &count, out, capacity);
}

int CCurveResult::PolygonsToSpans(const POINT* points, int outlines, const int* counts,
                                  ScanSpan* out, int capacity) {
    return SpansOf(points, outlines, counts, out, capacity);
}

int CCurveResult::SpansOf(const POINT* points, int outlines, const int* counts, ScanSpan* out,
                          int capacity) {
    if (points == nullptr || counts == nullptr || outlines <= 0 ||
        (outlines == 1 && counts[0] <= 0)) {
        return kTranslateTooFew;
    }
    // OutputOf can replace the buffer and its capacity together, so the checks below must use the
    // values as they stand after this call.
    out = OutputOf(out, capacity);
    m_pBuffer = out;
    if (outlines == 1) {
        const int count = counts[0];
        bool oneRow = true;
        int lo = points[0].x, hi = points[0].x;
        for (int i = 1; i < count; ++i) {
            oneRow = oneRow && points[i].y == points[0].y;
            lo = std::min(lo, points[i].x);
            hi = std::max(hi, points[i].x);
        }
        // An outline on a single row has no crossings to pair, so its span comes straight from the
        // extremes: x values 4, 9 and 6 give [4, 10).
        if (oneRow) {
            if (capacity < 1) {
                return Finish(kTranslateNoRoom);
            }
            out[0] = ScanSpan{points[0].y, lo, hi + 1};
            m_rcBound = RECT{lo, points[0].y, hi + 1, points[0].y + 1};
            m_nCount = 1;
            m_pEnd = out + 1;
            return Finish(kTranslateOk);
        }
    }
    // The raw spans are written to the caller's output and later shrunk in place, so the capacity
    // must hold them, not just the final spans. A rectangle outline on four rows writes six raw
    // spans, one for each turning row and two for each row between, and ends with four.
    int n = 0;
    try {
        const POINT* p = points;
        for (int k = 0; k < outlines; ++k) {
            // The outlines lie one after another in points. One with a count of 0 or less is
            // passed over and does not move the read position.
            if (counts[k] > 0 && !RawSpans(p, counts[k], out, capacity, n)) {
                return Finish(kTranslateNoRoom);
            }
            p += std::max(counts[k], 0);
        }
    } catch (const std::bad_alloc&) {
        return Finish(kTranslateNoRoom);
    }
    // Pairing needs the crossings of a row side by side and from left to right. Outlines are
    // sorted together, so they act on one another: an inner outline running the opposite way cuts
    // a hole, while one running the same way merges into the outer region.
    std::sort(out, out + n,
              [](const ScanSpan& a, const ScanSpan& b) { return CompareSpans(a, b) < 0; });
    // Crossings open and close regions by their direction; turning runs
    // stand alone.
    int w = 0;
    // Decodes and compacts in one pass. Each span written uses up at least one raw span, so w
    // cannot overtake i and no unread entry is overwritten.
    for (int i = 0; i < n;) {
        const auto raw = static_cast<unsigned>(out[i].x1);
        const unsigned mark = raw >> 30;
        const int length = static_cast<int>(raw & kLengthMask);
        // A turning run met outside an open region becomes its own span. Inside one, the loop
        // below takes it in with a weight of 0.
        if (mark == 0) {
            out[w++] = ScanSpan{out[i].y, out[i].x0, out[i].x0 + length};
            ++i;
            continue;
        }
        const ScanSpan open = out[i];
        // Up adds 1 and down subtracts 1, and the region closes when the sum returns to 0,
        // whichever direction came first. On one row, an up crossing at 10 with length 1 and a
        // down crossing at 20 with length 2 give [10, 22), both edges included. If the row ends
        // before the sum is 0, the furthest right end seen is used.
        int sum = 0;
        int end = open.x0 + length;
        for (; i < n && out[i].y == open.y; ++i) {
            const auto r = static_cast<unsigned>(out[i].x1);
            sum += (r >> 30) == kMarkUp ? 1 : (r >> 30) == kMarkDown ? -1 : 0;
            end = std::max(end, out[i].x0 + static_cast<int>(r & kLengthMask));
            if (sum == 0) {
                end = out[i].x0 + static_cast<int>(r & kLengthMask);
                ++i;
                break;
            }
        }
        out[w++] = ScanSpan{open.y, open.x0, end};
    }
    if (w == 0) {
        return Finish(kTranslateTooFew);
    }
    // The spans are sorted by row, so the first and last give top and bottom. The columns follow
    // no such order and need the loop.
    m_rcBound = RECT{out[0].x0, out[0].y, out[0].x1, out[w - 1].y + 1};
    for (int i = 0; i < w; ++i) {
        m_rcBound.left = std::min(m_rcBound.left, out[i].x0);
        m_rcBound.right = std::max(m_rcBound.right, out[i].x1);
    }
    m_nCount = w;
    m_pEnd = out + w;
    return Finish(kTranslateOk);
}

int CCurveResult::StrokeToSpans(const POINT* points, int count, double width, bool square,
                                bool closed, ScanSpan* out, int capacity) {
    if (points == nullptr || count <= 0) {
        return Finish(kTranslateTooFew);
    }
    std::vector<DPoint> p;
    for (int i = 0; i < count; ++i) {
        // Drops later points equal to the first wherever they stand, not only neighbours. A closed
        // list thus loses its repeated end point, and a list of identical points shrinks to the
        // single-dot case.
        if (i > 0 && points[i].x == points[0].x && points[i].y == points[0].y) {
            continue;
        }
        p.push_back(DPoint{static_cast<double>(points[i].x), static_cast<double>(points[i].y)});
    }
    if (p.size() == 1) {
        out = OutputOf(out, capacity);
        m_pBuffer = out;
        // The width is cut to a whole number, so 7.9 draws a dot of 7 rows. For an odd size the
        // dot is centred: 5 at x = 20 covers 18 to 22. An even size reaches one pixel further to
        // the left: 4 covers 18 to 21.
        const int n = static_cast<int>(width);
        const int left = points[0].x - n / 2;
        const int top = points[0].y - n / 2;
        m_rcBound = RECT{left, top, left + n, top + n};
        // A dot writes one span for each row, so the capacity needed equals the diameter. The
        // bounding rectangle is already set when this fails.
        if (n > capacity) {
            return Finish(kTranslateNoRoom);
        }
        const double r = n / 2.0;
        for (int j = 0; j < n; ++j) {
            int first = 0;
            int w = n;
            if (!square && n <= 10) {
                // Small round dots come from the table, each row centred in the square: diameter
                // 5, first row, has 3 pixels and starts at column 1.
                w = kDotRows[n - 1][j];
                first = (n - w) / 2;
            } else if (!square) {
                // a is the height of the row's centre above or below the dot's centre, and h is
                // half the chord there. The max with 0 keeps a rounding error from putting a
                // negative number under the root.
                const double a = j - r + 0.5;
                const double h = std::sqrt(std::max(r * r - a * a, 0.0));
                first = static_cast<int>(std::floor(r - h + 0.5));
                w = static_cast<int>(std::floor(2 * h + 1.5));
            }
            out[j] = ScanSpan{top + j, left + first, left + first + w};
        }
        m_nCount = std::max(n, 0);
        m_pEnd = out + m_nCount;
        return Finish(kTranslateOk);
    }
    if (width > 10) {
        // The pixels on both sides of the outline belong to the spans, so sides 10 apart cover 11
        // pixels. The outline is therefore built one narrower than the stroke.
        return square ? ButtCapStroke(p.data(), static_cast<int>(p.size()), width - 1, closed, out,
                                      capacity)
                      : RoundCapStroke(p.data(), static_cast<int>(p.size()), width - 1, closed, out,
                                       capacity);
    }
    // A thin stroke is the smooth chain itself, written as POINTs into the
    // same buffer (room counted in bytes).
    int pointCapacity = capacity;
    POINT* chain = nullptr;
    if (out != nullptr && capacity > 0) {
        chain = reinterpret_cast<POINT*>(out);
        // A ScanSpan has 12 bytes and a POINT 8, so room for 100 spans holds 150 points. The
        // product is taken in 64 bits because capacity * 12 can exceed an int. Without a buffer
        // the chain stays null and the shared pool is used.
        pointCapacity = static_cast<int>(std::int64_t{capacity} * sizeof(ScanSpan) / sizeof(POINT));
    }
    int n = static_cast<int>(p.size());
    const int r = SmoothDPolyline(p.data(), n, closed, chain, pointCapacity);
    // The changed code is the caller's only sign that the buffer holds POINTs, with m_nCount
    // counting points. Failures pass through as they are. The width no longer matters at this
    // stage.
    return r == kTranslateOk ? Finish(kTranslateAsPoints) : r;
}

int CCurveResult::SmoothPolyline(POINT* points, int& count, bool closed, POINT* out, int capacity) {
    if (points == nullptr || count <= 0) {
        return Finish(kTranslateTooFew);
    }
    std::vector<DPoint> d(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        d[i] = DPoint{static_cast<double>(points[i].x), static_cast<double>(points[i].y)};
    }
    // SmoothDPolyline lowers count, so the old length is kept in order to copy back the whole
    // array, including the tail it filled. The values began as integers and are only moved about,
    // so the cast back loses nothing.
    const int original = count;
    const int r = SmoothDPolyline(d.data(), count, closed, out, capacity);
    for (int i = 0; i < original; ++i) {
        points[i] = POINT{static_cast<int>(d[i].x), static_cast<int>(d[i].y)};
    }
    return r;
}

int CCurveResult::SmoothDPolyline(DPoint* points, int& count, bool closed, POINT* out,
                                  int capacity) {
    if (points == nullptr || count <= 0) {
        return Finish(kTranslateTooFew);
    }
    // Compacts in place by comparing with the last point kept. A, A, B, B becomes A, B, B, B with
    // count 2; filling the tail leaves no stale points behind the new count.
    int n = 1;
    for (int i = 1; i < count; ++i) {
        if (points[i].x != points[n - 1].x || points[i].y != points[n - 1].y) {
            points[n++] = points[i];
        }
    }
    std::fill(points + n, points + count, points[n - 1]);
    count = n;
    if (n == 1) {
        out = OutputOf(out, capacity);
        m_pBuffer = out;
        if (capacity < 1) {
            return Finish(kTranslateNoRoom);
        }
        out[0] = POINT{RoundHalfUp(points[0].x), RoundHalfUp(points[0].y)};
        // The rectangle has a margin of one pixel to the left and above, while right and bottom
        // lie one past the point.
        m_rcBound = RECT{out[0].x - 1, out[0].y - 1, out[0].x + 1, out[0].y + 1};
        m_nCount = 1;
        m_pEnd = out + 1;
        return Finish(kTranslateOk);
    }
    // Two points make a straight line whether closed or not, so they are traced without a fit. The
    // rectangle is then set again from the rounded ends with a margin of 1.
    if (n == 2) {
        const int r = TraceDPolyline(points, 2, out, capacity);
        const POINT a{RoundHalfUp(points[0].x), RoundHalfUp(points[0].y)};
        const POINT b{RoundHalfUp(points[1].x), RoundHalfUp(points[1].y)};
        m_rcBound = RECT{std::min(a.x, b.x) - 1, std::min(a.y, b.y) - 1, std::max(a.x, b.x) + 1,
                         std::max(a.y, b.y) + 1};
        return r;
    }
    std::vector<DPoint> control;
    try {
        control = Fit(*this, points, n, closed);
    } catch (const StageFailure& f) {
        return Finish(f.result);
    } catch (const std::bad_alloc&) {
        return Finish(kTranslateNoRoom);
    }
    const int r = BSplineToPoints(control.data(), static_cast<int>(control.size()), out, capacity);
    return r;
}

int CCurveResult::RoundCapStroke(const DPoint* points, int count, double width, bool closed,
                                 ScanSpan* out, int capacity) {
    return ThickStroke(points, count, width, closed, true, out, capacity);
}

int CCurveResult::ButtCapStroke(const DPoint* points, int count, double width, bool closed,
                                ScanSpan* out, int capacity) {
    return ThickStroke(points, count, width, closed, false, out, capacity);
}

int CCurveResult::ThickStroke(const DPoint* points, int count, double width, bool closed,
                              bool roundCaps, ScanSpan* out, int capacity) {
    try {
        // The width is applied to flattened samples of the centre line, not to its control points,
        // so both sides keep their distance from the curve where it bends.
        const std::vector<CurveSample> s = FitAndFlatten(*this, points, count, closed, 1);
        std::vector<DPoint> left;
        std::vector<DPoint> right;
        for (const CurveSample& c : s) {
            const double f = NormalFactor(c, width / 2);
            left.push_back(Side(c, f, true));
            right.push_back(Side(c, f, false));
        }
        // The right side was collected from start to end. Turned round, it continues from the cap
        // at the stroke's end, as OutlineToSpans expects.
        std::reverse(right.begin(), right.end());
        return OutlineToSpans(*this, left, right, roundCaps, false, out, capacity);
    } catch (const StageFailure& f) {
        return Finish(f.result);
    } catch (const std::bad_alloc&) {
        return Finish(kTranslateNoRoom);
    }
}

int CCurveResult::ProfileStroke(const DPoint* points, int count, const DPoint* profile,
                                int profileCount, ScanSpan* out, int capacity) {
    try {
        if (profile == nullptr || profileCount < 2) {
            throw StageFailure{kTranslateTooFew};
        }
        const std::vector<CurveSample> s = FitAndFlatten(*this, points, count, false, 1);
        const std::vector<DPoint> pc = Fit(*this, profile, profileCount, false);
        // A cubic B-spline segment uses four consecutive control points: four profile points give
        // six control points and three segments.
        const int segments = static_cast<int>(pc.size()) - 3;
        const double length = s.back().s;
        // Stretches the profile over the stroke, counting positions from 0. If the profile ends at
        // 1 and the stroke is 200 long, the scale is 0.005 and the sample at arc length 50 reads
        // the width at 0.25. A stroke of length 0 avoids the division.
        const double scale = length > 0 ? profile[profileCount - 1].x / length : 0.0;
        std::vector<double> half(s.size());
        // The two end widths come directly from the profile, so they are exact and do not depend
        // on solving the cubic at the edge of its range.
        half.front() = profile[0].y;
        half.back() = profile[profileCount - 1].y;
        int seg = 0;
        for (std::size_t i = 1; i + 1 < s.size(); ++i) {
            const double v = scale * s[i].s;
            Cubic px, py;
            // Arc length only grows along the samples, so seg moves forward and is not reset. This
            // relies on profile positions that rise. Values past the end stay in the last segment,
            // which keeps seg + 3 inside the control points.
            for (;; ++seg) {
                px = BSplineCubic(pc[seg].x, pc[seg + 1].x, pc[seg + 2].x, pc[seg + 3].x);
                if (seg + 1 >= segments || v <= px.At(1.0)) {
                    break;
                }
            }
            py = BSplineCubic(pc[seg].y, pc[seg + 1].y, pc[seg + 2].y, pc[seg + 3].y);
            // The profile is a curve in its own parameter, not a function of position. First the
            // parameter where the position equals v is found, then the half-width is read there.
            half[i] = py.At(SolveCubicInUnit(px, v));
        }
        std::vector<DPoint> left;
        std::vector<DPoint> right;
        for (std::size_t i = 0; i < s.size(); ++i) {
            // NormalFactor works with the square, so a half-width that the fitted profile swings
            // below 0 acts by its size and the sides do not change places.
            const double f = NormalFactor(s[i], half[i]);
            left.push_back(Side(s[i], f, true));
            right.push_back(Side(s[i], f, false));
        }
        std::reverse(right.begin(), right.end());
        return OutlineToSpans(*this, left, right, false, true, out, capacity);
    } catch (const StageFailure& f) {
        return Finish(f.result);
    } catch (const std::bad_alloc&) {
        return Finish(kTranslateNoRoom);
    }
}

int CCurveResult::SmoothProfileStroke(const DPoint* points, int count, const DPoint* profile,
                                      int profileCount, ScanSpan* out, int capacity) {
    std::vector<DPoint> positions;
    try {
        // The flattened positions become the input points of ProfileStroke, which fits them again,
        // so the centre line is smoothed twice. Tangents and arc lengths of this first pass are
        // dropped and computed anew there.
        for (const CurveSample& c : FitAndFlatten(*this, points, count, false, 1)) {
            positions.push_back(DPoint{c.x, c.y});
        }
    } catch (const StageFailure& f) {
        return Finish(f.result);
    } catch (const std::bad_alloc&) {
        return Finish(kTranslateNoRoom);
    }
    return ProfileStroke(positions.data(), static_cast<int>(positions.size()), profile,
                         profileCount, out, capacity);
}

int CCurveResult::OffsetPolyline(const POINT* points, int count, double distance, bool closed) {
    (void)closed;  // an integer list is always fitted open
    if (points == nullptr || count < 2) {
        return Finish(kTranslateTooFew);
    }
    std::vector<DPoint> p;
    for (int i = 0; i < count; ++i) {
        p.push_back(DPoint{static_cast<double>(points[i].x), static_cast<double>(points[i].y)});
    }
    if (count == 2) {
        // Two points get their midpoint between them, so the fit works on three: (0, 0) and (10,
        // 4) gain (5, 2).
        p.insert(p.begin() + 1, DPoint{(p[0].x + p[1].x) / 2, (p[0].y + p[1].y) / 2});
    }
    // Three points that return to their start, A, B, A, have the last one moved by (1, 1), so the
    // list handed on does not end where it began.
    if (p.size() == 3 && p[2].x == p[0].x && p[2].y == p[0].y) {
        p[2].x += 1;
        p[2].y += 1;
    }
    return OffsetDPolyline(p.data(), static_cast<int>(p.size()), distance, false);
}

int CCurveResult::OffsetDPolyline(const DPoint* points, int count, double distance, bool closed) {
    if (points == nullptr || count < 2) {
        return Finish(kTranslateTooFew);
    }
    try {
        const std::vector<CurveSample> s = FitAndFlatten(*this, points, count, closed, 1);
        std::vector<DPoint> moved;
        for (const CurveSample& c : s) {
            // The factor carries no sign, so the size of distance sets how far and its sign sets
            // which way: 0 or more goes to the left side as Side defines it.
            moved.push_back(Side(c, NormalFactor(c, std::fabs(distance)), distance >= 0));
        }
        // The moved points are fitted as an open curve even when the source was closed.
        const std::vector<DPoint> control =
            Fit(*this, moved.data(), static_cast<int>(moved.size()), false);
        return BSplineToPoints(control.data(), static_cast<int>(control.size()), nullptr, 0);
    } catch (const StageFailure& f) {
        return Finish(f.result);
    } catch (const std::bad_alloc&) {
        return Finish(kTranslateNoRoom);
    }
}

int CCurveResult::SmoothTwice(const DPoint* points, int count, DPoint* out, int& outCount) {
    try {
        std::vector<DPoint> first;
        for (const CurveSample& c : FitAndFlatten(*this, points, count, false, 1)) {
            first.push_back(DPoint{c.x, c.y});
        }
        std::vector<DPoint> second;
        // Flattens a second curve through the samples of the first. The second list is complete
        // before the output is touched.
        for (const CurveSample& c :
             FitAndFlatten(*this, first.data(), static_cast<int>(first.size()), false, 1)) {
            second.push_back(DPoint{c.x, c.y});
        }
        int capacity = 0;
        DPoint* target = out;
        if (out != nullptr) {
            // With a buffer, outCount is its capacity on entry and the number written on return. A
            // longer result is cut short and still reported as kTranslateOk: room for 100 and 250
            // samples gives the first 100. The pool branch reports kTranslateNoRoom instead.
            capacity = std::max(outCount, 0);
        } else {
            target = OutputOf<DPoint>(nullptr, capacity);
            if (static_cast<int>(second.size()) > capacity) {
                return Finish(kTranslateNoRoom);
            }
        }
        const int n = std::min(static_cast<int>(second.size()), capacity);
        std::copy(second.begin(), second.begin() + n, target);
        outCount = out != nullptr ? n : static_cast<int>(second.size());
        m_pBuffer = target;
        m_nCount = n;
        m_pEnd = target + n;
        return Finish(kTranslateOk);
    } catch (const StageFailure& f) {
        return Finish(f.result);
    } catch (const std::bad_alloc&) {
        return Finish(kTranslateNoRoom);
    }
}

int CCurveResult::QuadBezierToPoints(const DPoint* control, POINT* out, int capacity) {
    out = OutputOf(out, capacity);
    m_pBuffer = out;
    if (control == nullptr) {
        return Finish(kTranslateTooFew);
    }
    const DPoint& p0 = control[0];
    const DPoint& p1 = control[1];
    const DPoint& p2 = control[2];
    // x(t) = c0 + c1 t + c2 t^2
    const Cubic qx{p0.x, 2 * (p1.x - p0.x), p0.x - 2 * p1.x + p2.x, 0};
    const Cubic qy{p0.y, 2 * (p1.y - p0.y), p0.y - 2 * p1.y + p2.y, 0};
    // The curve is split where x or y turns back and where both change equally fast. Between two
    // neighbouring splits both coordinates are monotone and the faster axis stays the same, which
    // the stepping below depends on.
    std::vector<double> t{0.0, 1.0};
    auto addRoot = [&](double slope, double rate) {  // slope + 2 rate t = 0
        // A rate near 0 means a constant slope, which has no single zero to split at, and dividing
        // by it would give a useless parameter.
        if (std::fabs(rate) > kTiny) {
            const double r = -slope / (2 * rate);
            if (r >= 0.0 && r <= 1.0) {
                t.push_back(r);
            }
        }
    };
    addRoot(qx.a1, qx.a2);
    addRoot(qy.a1, qy.a2);
    // The sum and the difference of the slopes are 0 where |x'| = |y'|. For control points (0, 0),
    // (10, 0), (10, 10), x' = 20 - 20t and y' = 20t, so the difference gives a split at t = 0.5.
    addRoot(qx.a1 + qy.a1, qx.a2 + qy.a2);
    addRoot(qx.a1 - qy.a1, qx.a2 - qy.a2);
    std::sort(t.begin(), t.end());
    int n = 0;
    auto emit = [&](double x, double y) {
        if (n >= capacity) {
            return false;
        }
        out[n++] = POINT{RoundHalfUp(x), RoundHalfUp(y)};
        return true;
    };
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        const double t0 = t[i];
        const double t1 = t[i + 1];
        // Both ends of an interval are written, and the next interval begins with the same point,
        // so the chain repeats the point at each split.
        if (!emit(qx.At(t0), qy.At(t0))) {
            return Finish(kTranslateNoRoom);
        }
        const double mid = (t0 + t1) / 2;
        // One test in the middle is enough, because the faster axis cannot change inside an
        // interval. Stepping along that axis moves the other by at most about one pixel, which
        // keeps gaps out of the chain.
        const bool xFaster = std::fabs(qy.Slope(mid)) < std::fabs(qx.Slope(mid));
        const Cubic& dom = xFaster ? qx : qy;
        const Cubic& other = xFaster ? qy : qx;
        int v = RoundHalfUp(dom.At(t0));
        const int step = dom.At(t1) > dom.At(t0) ? 1 : -1;
        double tPrev = t0;
        for (;;) {
            // Walks whole coordinates along the faster axis and asks the curve where it reaches
            // each one.
            v += step;
            double r[3];
            const int k = dom.Roots(v, r);
            double best = -1;
            for (int j = 0; j < k; ++j) {
                // The quadratic can reach v twice, so only parameters strictly inside this
                // interval count, and the one nearest the previous step is taken. When none is
                // left, the walk has passed the interval's end.
                if (r[j] > t0 && r[j] < t1 &&
                    (best < 0 || std::fabs(r[j] - tPrev) < std::fabs(best - tPrev))) {
                    best = r[j];
                }
            }
            if (best < 0) {
                break;
            }
            const bool ok = xFaster ? emit(v, other.At(best)) : emit(other.At(best), v);
            if (!ok) {
                return Finish(kTranslateNoRoom);
            }
            tPrev = best;
        }
        if (!emit(qx.At(t1), qy.At(t1))) {
            return Finish(kTranslateNoRoom);
        }
    }
    const POINT* p = out;
    // Unlike the rectangles of the span operations, right and bottom here are the last points
    // themselves, not one past them. The split list holds at least 0 and 1, so there are at least
    // two points to read.
    m_rcBound = RECT{p[0].x, p[0].y, p[0].x, p[0].y};
    for (int i = 1; i < n; ++i) {
        m_rcBound.left = std::min(m_rcBound.left, p[i].x);
        m_rcBound.top = std::min(m_rcBound.top, p[i].y);
        m_rcBound.right = std::max(m_rcBound.right, p[i].x);
        m_rcBound.bottom = std::max(m_rcBound.bottom, p[i].y);
    }
    m_nCount = n;
    m_pEnd = out + n;
    return Finish(kTranslateOk);
}

int CCurveResult::CircleOutlineRuns(int cx, int cy, int diameter, CircleRow* out, int capacity) {
    out = OutputOf(out, capacity);
    m_pBuffer = out;
    const int c = diameter;
    m_rcBound = RECT{cx - c / 2 - 1, cy - c / 2 - 1, cx + c / 2 + 1, cy + c / 2 + 1};
    if (c <= 0) {
        m_nCount = 0;
        m_pEnd = out;
        return Finish(kTranslateTooFew);
    }
    if (c > capacity) {
        return Finish(kTranslateNoRoom);
    }
    const double r = c / 2.0;
    const int top = static_cast<int>(cy - r);
    // Half the rows, rounded up, so an odd diameter computes its middle row here: 5 gives 3 rows
    // and 4 gives 2. The rest are mirrored.
    const int upper = (c + 1) / 2;
    int prevLeft = 0;
    int prevRight = 0;
    for (int i = 0; i < upper; ++i) {
        const double a = i - r + 0.5;
        const double h = std::sqrt(std::max(r * r - a * a, 0.0));
        const int left = static_cast<int>(cx - h + 0.5);
        // The right edge mirrors the left about cx, so both sides stay symmetric whatever the
        // rounding did.
        const int right = 2 * cx - left;
        CircleRow row;
        row.y = row.y2 = top + i;
        if (i == 0) {
            // The top row is one closed run, given as both the left and the right run.
            row.leftStart = row.rightStart = left;
            row.leftEnd = row.rightEnd = right + 1;
        } else {
            row.leftStart = left;
            // Each run reaches sideways to where the row above began, so flat parts of the circle
            // have no gaps, and is at least one pixel long. With diameter 10 at (20, 20) the top
            // row is [18, 23), and the next has left 16 and right 24, giving [16, 18) and [23,
            // 25).
            row.leftEnd = std::max(prevLeft, left + 1);
            row.rightStart = std::min(prevRight, right - 1) + 1;
            row.rightEnd = right + 1;
        }
        out[i] = row;
        prevLeft = left;
        prevRight = right;
    }
    for (int i = upper; i < c; ++i) {
        // Row i copies row c - 1 - i from the finished upper half, with its own y: for diameter
        // 10, row 6 takes its columns from row 3.
        CircleRow row = out[c - 1 - i];
        row.y = row.y2 = top + i;
        out[i] = row;
    }
    m_nCount = c;
    m_pEnd = out + c;
    return Finish(kTranslateOk);
}

// ---- Contour offset ------------------------------------------------------------------------

namespace {

enum OffsetFlag : int {
    kPlain = 0,
    // No segment leads from this record to the next one; RemoveLoop skips it as a segment start.
    kRunLast = 1,
    kRunFirst = 2,
    // The pair made where the offset curve crosses itself. Both records share one offset point, so
    // no corner is added between them.
    kOffsetCrossA = 3,
    kOffsetCrossB = 4,
    // The pair made where the sampled curve itself crosses. Their offset points differ, and
    // OffsetContour closes the gap with a corner.
    kSampleCrossA = 5,
    kSampleCrossB = 6,
    kApexSideA = 7,
    kApexSideB = 8,
    kApex = 9,
    // Removed records keep their place in the list, so indices stay valid during a removal;
    // readers filter them out.
    kDeleted = -1,
};

double Cross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

// Parameters of the crossing of p1-p2 and p3-p4 with 0 <= s < 1 on the
// first and 0 < u <= 1 on the second.
bool SegmentsCross(DPoint p1, DPoint p2, DPoint p3, DPoint p4, double& s, double& u) {
    // Boxes that do not overlap rule out a crossing cheaply. RemoveLoop compares pairs of segments
    // over the whole contour, so most of the cost is saved here.
    if (std::max(p1.x, p2.x) < std::min(p3.x, p4.x) ||
        std::max(p3.x, p4.x) < std::min(p1.x, p2.x) ||
        std::max(p1.y, p2.y) < std::min(p3.y, p4.y) ||
        std::max(p3.y, p4.y) < std::min(p1.y, p2.y)) {
        return false;
    }
    const double rx = p2.x - p1.x, ry = p2.y - p1.y;
    const double qx = p4.x - p3.x, qy = p4.y - p3.y;
    const double den = Cross(rx, ry, qx, qy);
    if (std::fabs(den) < 1e-12) {
        return false;
    }
    // Solves p1 + s * r = p3 + u * q with cross products. For (0, 0)-(4, 4) and (0, 4)-(4, 0), den
    // is -32 and both numerators are -16, so s = u = 0.5. The values are written even when the
    // result is false, and count only when it is true.
    s = Cross(p3.x - p1.x, p3.y - p1.y, qx, qy) / den;
    u = Cross(p3.x - p1.x, p3.y - p1.y, rx, ry) / den;
    return s >= 0 && s < 1 && u > 0 && u <= 1;
}

DPoint OffsetOf(const OffsetRecord& r) {
    return DPoint{r.ox, r.oy};
}

DPoint SampleOf(const OffsetRecord& r) {
    return DPoint{r.x, r.y};
}

// Here d keeps its sign: a positive distance moves to the side that Side calls left. The
// derivative must be set first; a record without one gets its own position as offset point.
void SetOffset(OffsetRecord& r, double d) {
    const double len = std::hypot(r.dx, r.dy);
    const double g = len > 0 ? d / len : 0.0;
    r.ox = r.x + g * r.dy;
    r.oy = r.y - g * r.dx;
}

// Position and tangent on the cubic Hermite curve through two samples.
void Hermite(const OffsetRecord& a, const OffsetRecord& b, double t, OffsetRecord& out) {
    // The weights give a at t = 0 and b at t = 1, with the stored derivatives as end tangents. out
    // must be a different record from a and b, since a.x is read again after out.x is written. The
    // offset point is left for SetOffset.
    const double t2 = t * t, t3 = t2 * t;
    const double h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = -2 * t3 + 3 * t2,
                 h11 = t3 - t2;
    const double d00 = 6 * t2 - 6 * t, d10 = 3 * t2 - 4 * t + 1, d01 = -6 * t2 + 6 * t,
                 d11 = 3 * t2 - 2 * t;
    out.x = h00 * a.x + h10 * a.dx + h01 * b.x + h11 * b.dx;
    out.y = h00 * a.y + h10 * a.dy + h01 * b.y + h11 * b.dy;
    out.dx = d00 * a.x + d10 * a.dx + d01 * b.x + d11 * b.dx;
    out.dy = d00 * a.y + d10 * a.dy + d01 * b.y + d11 * b.dy;
}

// Removes the first loop found in record order; false when none is left.
bool RemoveLoop(std::vector<OffsetRecord>& recs, double d) {
    // Positions in this list, not in recs, define neighbours, so segments run across records
    // removed earlier. The list is built anew for each call because a removal makes it stale.
    std::vector<int> live;
    for (int i = 0; i < static_cast<int>(recs.size()); ++i) {
        if (recs[i].flag != kDeleted)
            live.push_back(i);
    }
    const int n = static_cast<int>(live.size());
    for (int a = 0; a + 1 < n; ++a) {
        if (recs[live[a]].flag == kRunLast)
            continue;  // no segment between runs
        // Starts two further on, because neighbouring segments share a point and would meet there
        // without forming a loop.
        for (int b = a + 2; b + 1 < n; ++b) {
            if (recs[live[b]].flag == kRunLast)
                continue;
            OffsetRecord& ra = recs[live[a]];
            OffsetRecord& ra1 = recs[live[a + 1]];
            OffsetRecord& rb = recs[live[b]];
            OffsetRecord& rb1 = recs[live[b + 1]];
            double s = 0, u = 0;
            bool onOffset =
                SegmentsCross(OffsetOf(ra), OffsetOf(ra1), OffsetOf(rb), OffsetOf(rb1), s, u);
            bool onSample = false;
            if (!onOffset) {
                // Crossings of the samples are looked for only when the offset segments do not
                // cross, so an offset crossing wins for the same pair.
                onSample =
                    SegmentsCross(SampleOf(ra), SampleOf(ra1), SampleOf(rb), SampleOf(rb1), s, u);
            }
            if (!onOffset && !onSample)
                continue;
            // Picks the records that will hold the crossing: the near end of the segment when the
            // crossing lies close to it, otherwise the inner one. With a = 3, b = 8, s = 0.6 and u
            // = 0.5, records 4 and 8 are rewritten and 5 to 7 removed. As b is at least a + 2, the
            // two are never the same.
            const int first = s < 0.3 ? a : a + 1;
            const int second = u >= 0.7 ? b + 1 : b;
            // Works on copies, since the new values are still computed from the old ends of both
            // segments, one of which may be the record replaced.
            OffsetRecord movedA = recs[live[first]];
            OffsetRecord movedB = recs[live[second]];
            if (onOffset) {
                const double ox = ra.ox + s * (ra1.ox - ra.ox);
                const double oy = ra.oy + s * (ra1.oy - ra.oy);
                movedA.ox = movedB.ox = ox;
                movedA.oy = movedB.oy = oy;
                movedA.flag = kOffsetCrossA;
                movedB.flag = kOffsetCrossB;
            } else {
                Hermite(ra, ra1, s, movedA);
                Hermite(rb, rb1, u, movedB);
                SetOffset(movedA, d);
                SetOffset(movedB, d);
                movedA.flag = kSampleCrossA;
                movedB.flag = kSampleCrossB;
            }
            for (int k = first + 1; k < second; ++k)
                recs[live[k]].flag = kDeleted;
            recs[live[first]] = movedA;
            recs[live[second]] = movedB;
            // One loop for each call: the indices in live no longer describe the list, so the
            // caller starts again.
            return true;
        }
    }
    return false;
}

}  // namespace

int CCurveResult::OffsetContour(const DPoint* points, int count, DPoint* out, int capacity,
                                double distance, double cornerLimit) {
    out = OutputOf(out, capacity);
    m_pBuffer = out;
    if (points == nullptr || count < 2) {
        return Finish(kTranslateTooFew);
    }
    try {
        // Runs separated by repeated points, found from the end backwards.
        std::vector<std::pair<int, int>> runs;
        int end = count;
        for (int i = count - 1; i >= 0; --i) {
            // A repeated point ends one run and starts the next. A, B, C, C, D, E is read
            // backwards as C, D, E and then A, B, C, and the reversal restores the order. Each run
            // is fitted alone, so the curve may turn sharply between them. Runs of a single point
            // are dropped.
            if (i == 0 || (points[i - 1].x == points[i].x && points[i - 1].y == points[i].y)) {
                if (end - i >= 2)
                    runs.emplace_back(i, end);
                end = i;
            }
        }
        std::reverse(runs.begin(), runs.end());
        std::vector<OffsetRecord> recs;
        for (const auto& [from, to] : runs) {
            const std::vector<CurveSample> s =
                FitAndFlatten(*this, points + from, to - from, false, 3);
            const std::size_t first = recs.size();
            for (const CurveSample& c : s) {
                OffsetRecord r{c.x, c.y, c.dx, c.dy, 0, 0, kPlain};
                SetOffset(r, distance);
                recs.push_back(r);
            }
            recs[first].flag = kRunFirst;
            recs.back().flag = kRunLast;
        }
        // The records share the output area with the result in the original
        // layout; the same room is required here.
        if (static_cast<std::int64_t>(recs.size()) *
                static_cast<std::int64_t>(sizeof(OffsetRecord)) >
            std::int64_t{capacity} * static_cast<std::int64_t>(sizeof(DPoint))) {
            // A record takes 56 bytes and a DPoint 16, so 100 samples need a capacity of 350,
            // although fewer points may be written in the end.
            return Finish(kTranslateNoRoom);
        }
        // Repeats until no loop is found. The guard bounds the number of passes by the number of
        // records, in case rewritten records keep crossing.
        for (std::size_t guard = 0; guard < recs.size() && RemoveLoop(recs, distance); ++guard) {
        }
        // Corners where one run ends and the next begins, or where a sample
        // crossing joined two parts.
        const double dist = std::fabs(distance);
        // A limit below 1 is raised to 1, so upper is not less than dist, as std::clamp below
        // requires.
        const double upper = dist * std::max(cornerLimit, 1.0);
        std::vector<OffsetRecord> live;
        for (const OffsetRecord& r : recs) {
            if (r.flag != kDeleted)
                live.push_back(r);
        }
        std::vector<OffsetRecord> result;
        for (std::size_t i = 0; i < live.size(); ++i) {
            result.push_back(live[i]);
            // A corner needs one more live record on each side for its directions, so the first
            // and last joints of the list get none.
            if (i + 1 >= live.size() || i == 0 || i + 2 >= live.size())
                continue;
            const OffsetRecord& p = live[i];
            const OffsetRecord& q = live[i + 1];
            const bool corner = (p.flag == kRunLast && q.flag == kRunFirst) ||
                                (p.flag == kSampleCrossA && q.flag == kSampleCrossB);
            if (!corner)
                continue;
            const OffsetRecord& before = live[i - 1];
            const OffsetRecord& after = live[i + 2];
            const double t1x = p.ox - before.ox, t1y = p.oy - before.oy;
            const double t2x = after.ox - q.ox, t2y = after.oy - q.oy;
            const double den = Cross(t1x, t1y, t2x, t2y);
            DPoint apex{};
            const double len1 = std::hypot(t1x, t1y);
            // Parallel sides do not meet, so the apex is put far along the last direction, by more
            // than the limit, and left for the clamp to bring back. Without a direction it stays
            // on the offset point.
            if (std::fabs(den) < 1e-12 || len1 == 0) {
                const double push = upper + 100;
                apex = len1 > 0 ? DPoint{p.ox + t1x / len1 * push, p.oy + t1y / len1 * push}
                                : DPoint{p.ox, p.oy};
            } else {
                // Extends the two offset sides to their meeting point. From (10, 0) in direction
                // (1, 0) and (12, 2) in direction (0, 1), t is 2 and the apex is (12, 0).
                const double t = Cross(q.ox - p.ox, q.oy - p.oy, t2x, t2y) / den;
                apex = DPoint{p.ox + t * t1x, p.oy + t * t1y};
            }
            const double cx = p.x, cy = p.y;
            const double far = std::hypot(apex.x - cx, apex.y - cy);
            // Moves the apex along its ray from the corner's sample to between dist and upper
            // away. With distance 10 and a limit of 2, an apex 35 away is pulled in to 20, while
            // one 14 away stays.
            const double clamped = std::clamp(far, dist, upper);
            if (far > 0) {
                apex =
                    DPoint{cx + (apex.x - cx) * clamped / far, cy + (apex.y - cy) * clamped / far};
            }
            OffsetRecord a = p;
            a.ox = apex.x;
            a.oy = apex.y;
            // A corner within the limit gets the apex alone. A sharper one gets the shortened apex
            // between two extra points, halfway to the offset ends on either side.
            if (far <= upper) {
                a.flag = kApex;
                result.push_back(a);
            } else {
                OffsetRecord s1 = p, s2 = q;
                s1.ox = (p.ox + apex.x) / 2;
                s1.oy = (p.oy + apex.y) / 2;
                s1.flag = kApexSideA;
                s2.ox = (apex.x + q.ox) / 2;
                s2.oy = (apex.y + q.oy) / 2;
                s2.flag = kApexSideB;
                a.flag = kApex;
                result.push_back(s1);
                result.push_back(a);
                result.push_back(s2);
            }
        }
        // Each corner can add up to three points, so the room is checked once more against the
        // final number before anything is written.
        if (static_cast<int>(result.size()) > capacity) {
            return Finish(kTranslateNoRoom);
        }
        for (std::size_t i = 0; i < result.size(); ++i) {
            out[i] = DPoint{result[i].ox, result[i].oy};
        }
        m_nCount = static_cast<int>(result.size());
        m_pEnd = out + m_nCount;
        return Finish(kTranslateOk);
    } catch (const StageFailure& f) {
        return Finish(f.result);
    } catch (const std::bad_alloc&) {
        return Finish(kTranslateNoRoom);
    }
}
