/*
 * Turns point lists into curves and curves into pixels. InterpolateBSpline finds the control
 * points of a spline through given points; control points then go either to Flatten, which yields
 * samples with tangents and running length, or to StepCurve, which yields a chain of pixels, while
 * the polyline calls reach such a chain directly. Output goes to the caller's buffer or, without
 * one, to the shared pool, so EnsureCurvePointPool must run first in that case, and the next
 * pooled call overwrites the result. After success m_pBuffer, m_nCount and m_pEnd describe the
 * output.
 */
#include "core/draw/CurveResult.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "core/draw/CurveMath.h"

// Points into g_poolBlock and does not own it. It changes together with the size below; null and 0
// mean there is no pool.
BYTE* g_curvePointPool = nullptr;
std::int64_t g_curvePointPoolSize = 0;

namespace {

// Kept as doubles so the block is aligned for every record written into it.
std::unique_ptr<double[]> g_poolBlock;

}  // namespace

namespace orv {

std::int64_t CurvePointPoolBytes(int screenWidth, int screenHeight) {
    // Equals 3 * (width + 64) bytes rounded up to a multiple of 4, times height + 64 rows: 1920 x
    // 1080 gives 5952 * 1144 = 6809088. The 64-bit operands keep the product from overflowing int.
    return ((std::int64_t{screenWidth} * 3 + 195) / 4) * (std::int64_t{screenHeight} + 64) * 4;
}

// The pool only grows here. Growing replaces the block without copying, so earlier results in the
// pool are lost and pointers to them dangle. If the allocation throws, the old block, pointer and
// size stay as they were.
void EnsureCurvePointPool(std::int64_t bytes) {
    if (bytes <= g_curvePointPoolSize) {
        return;
    }
    const auto words = static_cast<std::size_t>((bytes + 7) / 8);
    g_poolBlock = std::make_unique<double[]>(words);
    g_curvePointPool = reinterpret_cast<BYTE*>(g_poolBlock.get());
    g_curvePointPoolSize = bytes;
}

// Pointer and size are cleared with the block, so OutputOf then reports a capacity of 0 instead of
// handing out freed memory.
void ReleaseCurvePointPool() {
    g_poolBlock.reset();
    g_curvePointPool = nullptr;
    g_curvePointPoolSize = 0;
}

}  // namespace orv

using namespace orv::curve;

namespace {

// Closed-list filter weights for lists longer than the exact solver handles:
// the middle row of the open 29-point solution.
constexpr double kClosedWeights[15] = {
    1.73205080757,     -0.464101615138,   0.124355652982,    -0.0333209967908,   0.00892833418098,
    -0.00239233993313, 0.000641025551534, -0.00017176227301, 4.60235405058e-05,  -1.23318890132e-05,
    3.30401554693e-06, -8.8417317453e-07, 2.32677151192e-07, -5.42913352782e-08, 7.75590503974e-09};

// The centre point plus 14 neighbours on either side, matching the 15 weights above, of which the
// first belongs to the centre.
constexpr int kWindow = 29;

// Control points D(0..N-1) of the open system on a window of N >= 3 points:
// D1 - D0 and D(N-1) - D(N-2) equal the end chords, (D(i-1) + 4 D(i) + D(i+1)) / 6 = Q(i).
void SolveOpenWindow(const DPoint* q, int n, DPoint* d) {
    // Tridiagonal elimination: cp and dp hold each row's upper coefficient and right side after
    // division by its pivot, and the second loop substitutes backwards. The work arrays may throw
    // bad_alloc, which InterpolateBSpline turns into a result code.
    std::vector<double> cp(static_cast<std::size_t>(n));
    std::vector<DPoint> dp(static_cast<std::size_t>(n));
    cp[0] = -1.0;  // c0 / b0 with b0 = -1, c0 = 1
    dp[0] = {-(q[1].x - q[0].x), -(q[1].y - q[0].y)};
    for (int i = 1; i < n; ++i) {
        const bool last = i == n - 1;
        const double a = last ? -1.0 : 1.0;
        const double b = last ? 1.0 : 4.0;
        const double c = last ? 0.0 : 1.0;
        const DPoint r = last ? DPoint{q[i].x - q[i - 1].x, q[i].y - q[i - 1].y}
                              : DPoint{6 * q[i].x, 6 * q[i].y};
        // The pivot stays clear of zero: 4 + 1 = 5 in row 1, then 4 - 0.2 = 3.8, settling near
        // 3.73, and 1 + cp[i - 1] in the last row.
        const double m = b - a * cp[i - 1];
        cp[i] = c / m;
        dp[i] = {(r.x - a * dp[i - 1].x) / m, (r.y - a * dp[i - 1].y) / m};
    }
    d[n - 1] = dp[n - 1];
    for (int i = n - 2; i >= 0; --i) {
        d[i] = {dp[i].x - cp[i] * d[i + 1].x, dp[i].y - cp[i] * d[i + 1].y};
    }
}

// The cyclic system (D(i-1) + 4 D(i) + D(i+1)) / 6 = P(i), solved exactly
// by elimination (n <= 29, diagonally dominant).
void SolveClosedExact(const DPoint* p, int n, DPoint* d) {
    std::vector<double> m(static_cast<std::size_t>(n) * n, 0.0);
    std::vector<DPoint> r(static_cast<std::size_t>(n));
    auto at = [&](int i, int j) -> double& { return m[static_cast<std::size_t>(i) * n + j]; };
    for (int i = 0; i < n; ++i) {
        // The wrapped indices put the cyclic neighbours into the matrix corners. The three columns
        // are distinct from n = 3 on, which the caller ensures.
        at(i, (i + n - 1) % n) += 1.0;
        at(i, i) += 4.0;
        at(i, (i + 1) % n) += 1.0;
        r[i] = {6 * p[i].x, 6 * p[i].y};
    }
    // No row exchange is needed, since the diagonal 4 outweighs the two neighbours' 1 + 1. Below a
    // pivot only the next row and the last one are non-zero, so the f == 0 test skips most rows.
    for (int k = 0; k < n; ++k) {
        for (int i = k + 1; i < n; ++i) {
            const double f = at(i, k) / at(k, k);
            if (f == 0.0) {
                continue;
            }
            for (int j = k; j < n; ++j) {
                at(i, j) -= f * at(k, j);
            }
            r[i].x -= f * r[k].x;
            r[i].y -= f * r[k].y;
        }
    }
    for (int i = n - 1; i >= 0; --i) {
        DPoint s = r[i];
        for (int j = i + 1; j < n; ++j) {
            s.x -= at(i, j) * d[j].x;
            s.y -= at(i, j) * d[j].y;
        }
        d[i] = {s.x / at(i, i), s.y / at(i, i)};
    }
}

struct Segment {
    Cubic x, y;
};

// Reads p[0] to p[3]; the callers' loop condition s0 + 3 <= n - 1 guarantees them.
Segment SegmentAt(const DPoint* p, bool bezier) {
    Segment s;
    s.x = bezier ? BezierCubic(p[0].x, p[1].x, p[2].x, p[3].x)
                 : BSplineCubic(p[0].x, p[1].x, p[2].x, p[3].x);
    s.y = bezier ? BezierCubic(p[0].y, p[1].y, p[2].y, p[3].y)
                 : BSplineCubic(p[0].y, p[1].y, p[2].y, p[3].y);
    return s;
}

// Parameters in (0, 1) where dx/dt = -dy/dt or dx/dt = dy/dt, then 1.0, ascending.
std::vector<double> BreakParameters(const Segment& s) {
    std::vector<double> t;
    auto add = [&](double a, double b, double c) {
        double r[2];
        const int k = SolveHalfQuadratic(a, b, c, r);
        for (int i = 0; i < k; ++i) {
            if (r[i] > 0.0 && r[i] < 1.0) {
                t.push_back(r[i]);
            }
        }
    };
    // The derivative of x + y is 3 a3 t^2 + 2 a2 t + a1 over the summed coefficients. The solver
    // takes half the middle coefficient, so a2 goes in without its factor 2. The next call does
    // the same for y - x.
    add(3 * (s.x.a3 + s.y.a3), s.x.a2 + s.y.a2, s.x.a1 + s.y.a1);
    add(3 * (s.y.a3 - s.x.a3), s.y.a2 - s.x.a2, s.y.a1 - s.x.a1);
    // The closing 1.0 means the list is never empty, so StepCurve may read its first entry, and
    // the last piece always ends with the segment.
    t.push_back(1.0);
    std::sort(t.begin(), t.end());
    return t;
}

int SegmentStep(bool bezier) {
    // Bezier segments share their end points while B-spline segments overlap by three: 7 control
    // points make 2 Bezier segments or 4 B-spline ones.
    return bezier ? 3 : 1;
}

// The chord from sample a to b is short enough when neither end tangent turns
// from it by tol or more and the two do not turn the same way (an inflection).
bool ChordPasses(const CurveSample& a, const CurveSample& b, double tol) {
    const double cx = b.x - a.x;
    const double cy = b.y - a.y;
    auto turn = [&](double dot, double cross, double& u) {
        // A positive dot product means less than a right angle, and u is then the tangent of that
        // angle. A zero-length chord or tangent gives 0 for both products and counts as straight,
        // so Flatten does not keep halving there.
        if (dot >= 1e-11) {
            u = cross / dot;
            return std::fabs(u) < tol;
        }
        u = 0;
        return std::fabs(cross) <= 1e-11;
    };
    double u = 0;
    double v = 0;
    if (!turn(a.dx * cx + a.dy * cy, a.dx * cy - cx * a.dy, u)) {
        return false;
    }
    if (!turn(cx * b.dx + cy * b.dy, b.dx * cy - b.dy * cx, v)) {
        return false;
    }
    // On a plain arc u and v have opposite signs. Chord (10, 1) with end tangents (1, 0) and (1,
    // 0.2) gives 0.1 and about -0.098; with (1, 0) at both ends it gives 0.1 twice, an S shape
    // that small angles alone would let through.
    return !((u > 1e-11 && v > 1e-11) || (u < -1e-11 && v < -1e-11));
}

CurveSample SampleAt(const Segment& s, double t) {
    // The length stays 0 here; Flatten fills it in once the chord leading to the sample is
    // accepted.
    return CurveSample{s.x.At(t), s.y.At(t), s.x.Slope(t), s.y.Slope(t), 0.0, t};
}

// Appends points to a chain within its capacity.
class ChainWriter {
public:
    // The chain must already hold a point, since Last reads the one before m_n. Both users write
    // out[0] first and pass a count of 1.
    ChainWriter(POINT* out, int capacity, int count) : m_out(out), m_cap(capacity), m_n(count) {}
    bool Emit(int x, int y) {
        if (m_n >= m_cap) {
            return false;
        }
        m_out[m_n++] = POINT{x, y};
        return true;
    }
    const POINT& Last() const { return m_out[m_n - 1]; }
    int Count() const { return m_n; }

    // Joins the end point e to the last point with at most one connecting
    // point per coordinate that is more than one step away.
    bool Join(POINT e) {
        const POINT l = Last();
        if (e.x == l.x && e.y == l.y) {
            return true;
        }
        // From (10, 10) to (12, 11) this adds (11, 10), after which the end point is one diagonal
        // step away. The y test below starts from the point just added, not from the old last one.
        if (std::abs(e.x - l.x) > 1 && !Emit(e.x - Sign(e.x - l.x), l.y)) {
            return false;
        }
        const POINT m = Last();
        if (std::abs(e.y - m.y) > 1 && !Emit(m.x, e.y - Sign(e.y - m.y))) {
            return false;
        }
        return Emit(e.x, e.y);
    }

private:
    POINT* m_out;
    int m_cap;
    int m_n;
};

// Right and bottom are the largest coordinates themselves, not one past them. An empty list leaves
// r unchanged.
void BoundOf(const POINT* p, int n, RECT& r) {
    if (n <= 0) {
        return;
    }
    r = RECT{p[0].x, p[0].y, p[0].x, p[0].y};
    for (int i = 1; i < n; ++i) {
        r.left = std::min(r.left, p[i].x);
        r.top = std::min(r.top, p[i].y);
        r.right = std::max(r.right, p[i].x);
        r.bottom = std::max(r.bottom, p[i].y);
    }
}

}  // namespace

// Gives the room InterpolateBSpline needs, or 0 where it would refuse the list. Five closed points
// whose last repeats the first count as 4 and need 7. With closed set, points is read as soon as n
// > 1.
int CCurveResult::GetControlPointCount(const DPoint* points, int n, bool closed) {
    if (!closed) {
        return n > 1 ? n + 2 : 0;
    }
    if (n > 1 && points[n - 1].x == points[0].x && points[n - 1].y == points[0].y) {
        --n;
    }
    return n > 2 ? n + 3 : 0;
}

int CCurveResult::InterpolateBSpline(const DPoint* points, int n, DPoint* out, int capacity,
                                     bool closed) {
    out = OutputOf(out, capacity);
    m_pBuffer = out;
    if (points == nullptr) {
        return Finish(kTranslateTooFew);
    }
    if (closed) {
        if (n > 1 && points[n - 1].x == points[0].x && points[n - 1].y == points[0].y) {
            --n;
        }
        if (n < 3) {
            return Finish(kTranslateTooFew);
        }
        // Count and end are set before the room check, so after kTranslateNoRoom m_nCount still
        // tells how many elements are needed.
        m_nCount = n + 3;
        m_pEnd = out + m_nCount;
        if (capacity < n + 3) {
            return Finish(kTranslateNoRoom);
        }
        try {
            if (n <= kWindow) {
                SolveClosedExact(points, n, out);
            } else {
                for (int i = 0; i < n; ++i) {
                    // The centre weight plus twice the others comes to about 1, so a constant list
                    // keeps its value. Each weight is about -0.27 times the one before, which
                    // makes neighbours beyond 14 negligible.
                    DPoint d{kClosedWeights[0] * points[i].x, kClosedWeights[0] * points[i].y};
                    for (int k = 1; k < 15; ++k) {
                        const DPoint& a = points[(i + k) % n];
                        // The remainder of a negative number is negative in C++, hence the second
                        // one: i = 0, k = 3, n = 40 gives -3, then 37.
                        const DPoint& b = points[((i - k) % n + n) % n];
                        d.x += kClosedWeights[k] * (a.x + b.x);
                        d.y += kClosedWeights[k] * (a.y + b.y);
                    }
                    out[i] = d;
                }
            }
        } catch (const std::bad_alloc&) {
            return Finish(kTranslateNoRoom);
        }
        // Repeating the first three control points makes n segments out of n + 3 points, the last
        // of which runs back into the first.
        out[n] = out[0];
        out[n + 1] = out[1];
        out[n + 2] = out[2];
        return Finish(kTranslateOk);
    }

    if (n < 2) {
        return Finish(kTranslateTooFew);
    }
    m_nCount = n + 2;
    m_pEnd = out + m_nCount;
    if (capacity < n + 2) {
        return Finish(kTranslateNoRoom);
    }
    const DPoint* p = points;
    DPoint* d = out + 1;  // d[-1] .. d[n]
    if (n == 2) {
        // Two points are too few for the window solver. Extending the chord evenly gives a
        // straight line: values 0 and 6 yield -6, 0, 6, 12, and the spline runs from 0 to 6.
        d[-1] = {2 * p[0].x - p[1].x, 2 * p[0].y - p[1].y};
        d[0] = p[0];
        d[1] = p[1];
        d[2] = {2 * p[1].x - p[0].x, 2 * p[1].y - p[0].y};
        return Finish(kTranslateOk);
    }
    try {
        if (n <= kWindow) {
            SolveOpenWindow(p, n, d);
        } else {
            // Each control point is the exact solution on a 29-point window:
            // the first, the last, or the one centred on it.
            std::vector<DPoint> w(kWindow);
            SolveOpenWindow(p, kWindow, w.data());
            std::copy(w.begin(), w.begin() + 15, d);
            SolveOpenWindow(p + n - kWindow, kWindow, w.data());
            std::copy(w.begin() + kWindow - 15, w.end(), d + n - 15);
            // With 40 points the first window supplies 0 to 14, the last 25 to 39, and this loop
            // 15 to 24 from windows starting at 1 to 10. With 30 points the two end windows cover
            // the list and the loop does not run.
            for (int k = 15; k <= n - 16; ++k) {
                SolveOpenWindow(p + k - 14, kWindow, w.data());
                d[k] = w[14];
            }
        }
    } catch (const std::bad_alloc&) {
        return Finish(kTranslateNoRoom);
    }
    // The end equation (d[-1] + 4 d[0] + d[1]) / 6 = p[0] solved for the outer point, so the curve
    // starts exactly on p[0]. It needs the solved d[0] and d[1], so it comes after the windows;
    // the far end mirrors it.
    d[-1] = {6 * p[0].x - 4 * d[0].x - d[1].x, 6 * p[0].y - 4 * d[0].y - d[1].y};
    d[n] = {6 * p[n - 1].x - 4 * d[n - 1].x - d[n - 2].x,
            6 * p[n - 1].y - 4 * d[n - 1].y - d[n - 2].y};
    return Finish(kTranslateOk);
}

int CCurveResult::FlattenBSpline(const DPoint* control, int n, CurveSample* out, int capacity,
                                 int k) {
    return Flatten(control, n, out, capacity, k, false);
}

int CCurveResult::FlattenBezier(const DPoint* control, int n, CurveSample* out, int capacity,
                                int k) {
    return Flatten(control, n, out, capacity, k, true);
}

int CCurveResult::Flatten(const DPoint* control, int n, CurveSample* out, int capacity, int k,
                          bool bezier) {
    out = OutputOf(out, capacity);
    m_pBuffer = out;
    // A curve needs one whole segment; reading past the list is never done.
    if (control == nullptr || n < 4) {
        return Finish(kTranslateTooFew);
    }
    if (capacity < 1) {
        return Finish(kTranslateNoRoom);
    }
    // The allowed turn is 18 degrees divided by k: tan 18 is about 0.325 for k = 1, and tan 6
    // about 0.105 for k = 3. The lower limit of 1 avoids dividing by zero.
    const double tol = std::tan(0.3141592653589793 / std::max(k, 1));
    const int steps = 4 * k;
    int last = 0;
    for (int s0 = 0; s0 + 3 <= n - 1; s0 += SegmentStep(bezier)) {
        const Segment seg = SegmentAt(control + s0, bezier);
        if (s0 == 0) {
            out[0] = SampleAt(seg, 0.0);
        } else {
            // A segment's first sample is the previous one's last, stored with t = 1. It restarts
            // at 0 because parameters run per segment, and the midpoints taken below would
            // otherwise be wrong.
            out[last].t = 0.0;
        }
        for (int i = 1; i <= steps; ++i) {
            if (last + 1 >= capacity) {
                return Finish(kTranslateNoRoom);
            }
            out[++last] = SampleAt(seg, static_cast<double>(i) / steps);
            int a = last - 1;
            int b = last;
            for (;;) {
                if (ChordPasses(out[a], out[b], tol)) {
                    // Lengths add up along accepted chords, from left to right, so out[a].s is
                    // already final here.
                    out[b].s = out[a].s + std::hypot(out[b].x - out[a].x, out[b].y - out[a].y);
                    if (b == last) {
                        break;
                    }
                    a = b++;
                    continue;
                }
                if (last + 1 >= capacity) {
                    return Finish(kTranslateNoRoom);
                }
                // Opens a slot at b and puts the halfway sample there: if the chord from t = 0 to
                // 0.25 fails, 0.125 goes between and 0 to 0.125 is tested next. The ranges overlap
                // towards higher addresses, so the copy runs backwards.
                std::move_backward(out + b, out + last + 1, out + last + 2);
                ++last;
                out[b] = SampleAt(seg, (out[a].t + out[b + 1].t) / 2);
            }
        }
    }
    m_nCount = last + 1;
    m_pEnd = out + m_nCount;
    return Finish(kTranslateOk);
}

int CCurveResult::BSplineToPoints(const DPoint* control, int n, POINT* out, int capacity) {
    return StepCurve(control, n, out, capacity, false);
}

int CCurveResult::BezierToPoints(const DPoint* control, int n, POINT* out, int capacity) {
    return StepCurve(control, n, out, capacity, true);
}

// Walks each piece between breaks along its steeper-changing axis, solving for the parameter at
// which that axis reaches the next whole pixel and rounding the other coordinate there.
int CCurveResult::StepCurve(const DPoint* control, int n, POINT* out, int capacity, bool bezier) {
    out = OutputOf(out, capacity);
    m_pBuffer = out;
    if (control == nullptr || n < 4) {
        return Finish(kTranslateTooFew);
    }
    if (capacity < 1) {
        return Finish(kTranslateNoRoom);
    }
    const Segment first = SegmentAt(control, bezier);
    out[0] = POINT{RoundHalfUp(first.x.a0), RoundHalfUp(first.y.a0)};
    ChainWriter chain(out, capacity, 1);
    // Records the points written so far, so a chain that stops early still has a valid count and
    // end.
    auto fail = [&](int result) {
        m_nCount = chain.Count();
        m_pEnd = out + m_nCount;
        return Finish(result);
    };
    for (int s0 = 0; s0 + 3 <= n - 1; s0 += SegmentStep(bezier)) {
        const Segment seg = SegmentAt(control + s0, bezier);
        const std::vector<double> breaks = BreakParameters(seg);
        auto xDominantAt = [&](double t) {
            return std::fabs(seg.x.Slope(t)) > std::fabs(seg.y.Slope(t));
        };
        const bool firstX = xDominantAt(breaks[0] / 2);
        const bool many = breaks.size() > 1;
        // A constant coordinate has no parameter for a given pixel. A single piece needs just its
        // dominant axis to vary, so a horizontal line passes; several pieces may use either axis
        // and need both. Four equal control points are refused.
        if (((many || firstX) && !seg.x.Solvable()) || ((many || !firstX) && !seg.y.Solvable())) {
            return fail(kTranslateTooFew);
        }
        // Carried across the pieces of a segment, so roots are taken in increasing order and one
        // already used is not found again.
        double tLast = 0.0;
        double pieceStart = 0.0;
        for (const double pieceEnd : breaks) {
            const double mid = (pieceStart + pieceEnd) / 2;
            const bool xDom = xDominantAt(mid);
            const Cubic& dom = xDom ? seg.x : seg.y;
            const Cubic& other = xDom ? seg.y : seg.x;
            const int step = dom.Slope(mid) > 0 ? 1 : -1;
            auto domOf = [&](const POINT& p) { return xDom ? p.x : p.y; };
            auto otherOf = [&](const POINT& p) { return xDom ? p.y : p.x; };
            auto emit = [&](int d, int o) { return xDom ? chain.Emit(d, o) : chain.Emit(o, d); };
            int target = domOf(chain.Last()) + step;
            for (;;) {
                const double t = dom.SmallestRootAbove(target, tLast, 2.0);
                // The search reaches past the piece, so a root beyond its end stops the walk, as
                // does NaN when the coordinate is not reached.
                if (std::isnan(t) || t > pieceEnd) {
                    break;
                }
                const int r = RoundHalfUp(other.At(t));
                const POINT last = chain.Last();
                const int lastOther = otherOf(last);
                // Fills a jump in the other axis before stepping on: after (10, 5), target 11 with
                // r = 7 first writes (10, 6), then (11, 7).
                if (std::abs(r - lastOther) > 1 && !emit(domOf(last), r - Sign(r - lastOther))) {
                    return fail(kTranslateNoRoom);
                }
                if (!emit(target, r)) {
                    return fail(kTranslateNoRoom);
                }
                tLast = t;
                target += step;
            }
            pieceStart = pieceEnd;
        }
        const POINT e{RoundHalfUp(seg.x.At(1.0)), RoundHalfUp(seg.y.At(1.0))};
        // Ends the segment on its own rounded end point, from which the next segment continues.
        if (!chain.Join(e)) {
            return fail(kTranslateNoRoom);
        }
    }
    m_nCount = chain.Count();
    m_pEnd = out + m_nCount;
    BoundOf(out, m_nCount, m_rcBound);
    return Finish(kTranslateOk);
}

int CCurveResult::CountBSplinePoints(const DPoint* control, int n) {
    return CountCurve(control, n, false);
}

int CCurveResult::CountBezierPoints(const DPoint* control, int n) {
    return CountCurve(control, n, true);
}

int CCurveResult::CountCurve(const DPoint* control, int n, bool bezier) {
    if (control == nullptr || n < 4) {
        return 0;
    }
    const Segment first = SegmentAt(control, bezier);
    POINT prev{RoundHalfUp(first.x.a0), RoundHalfUp(first.y.a0)};
    int count = 1;
    for (int s0 = 0; s0 + 3 <= n - 1; s0 += SegmentStep(bezier)) {
        const Segment seg = SegmentAt(control + s0, bezier);
        for (const double t : BreakParameters(seg)) {
            const POINT p{RoundHalfUp(seg.x.At(t)), RoundHalfUp(seg.y.At(t))};
            // Between breaks one axis dominates, so the larger rounded extent is the number of
            // steps: a single piece from (0, 0) to (10, 4) counts 1 + 10 = 11.
            count += std::max(std::abs(p.x - prev.x), std::abs(p.y - prev.y));
            prev = p;
        }
    }
    return count;
}

int CCurveResult::TracePolyline(const POINT* points, int n, POINT* out, int capacity) {
    std::vector<DPoint> d;
    try {
        // A negative n would turn into a huge size, so it becomes 0 here and is refused by
        // TraceDPolyline as too few points.
        d.resize(static_cast<std::size_t>(std::max(n, 0)));
    } catch (const std::bad_alloc&) {
        m_pBuffer = OutputOf(out, capacity);
        return Finish(kTranslateNoRoom);
    }
    for (int i = 0; i < n; ++i) {
        d[i] = DPoint{static_cast<double>(points[i].x), static_cast<double>(points[i].y)};
    }
    return TraceDPolyline(d.data(), n, out, capacity);
}

int CCurveResult::TraceDPolyline(const DPoint* points, int n, POINT* out, int capacity) {
    out = OutputOf(out, capacity);
    m_pBuffer = out;
    if (points == nullptr || n <= 0) {
        m_nCount = 0;
        m_pEnd = out;
        return Finish(kTranslateTooFew);
    }
    if (capacity < 1) {
        return Finish(kTranslateNoRoom);
    }
    if (n == 1) {
        out[0] = POINT{static_cast<int>(points[0].x), static_cast<int>(points[0].y)};
        m_nCount = 1;
        m_pEnd = out + 1;
        return Finish(kTranslateOk);
    }
    out[0] = POINT{RoundHalfUp(points[0].x), RoundHalfUp(points[0].y)};
    ChainWriter chain(out, capacity, 1);
    for (int i = 1; i < n; ++i) {
        const DPoint& a = points[i - 1];
        const DPoint& b = points[i];
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const POINT t{RoundHalfUp(b.x), RoundHalfUp(b.y)};
        bool ok = true;
        if (std::fabs(dx) >= std::fabs(dy) && std::fabs(dx) <= 1e-11) {
            const POINT l = chain.Last();
            if (t.x != l.x && t.y != l.y) {
                ok = chain.Join(t);
            }
        } else {
            // Walk the major axis one pixel at a time, rounding the minor one.
            const bool xMajor = std::fabs(dx) >= std::fabs(dy);
            const double dMajor = xMajor ? dx : dy;
            const double dMinor = xMajor ? dy : dx;
            auto major = [&](const POINT& p) { return xMajor ? p.x : p.y; };
            auto minor = [&](const POINT& p) { return xMajor ? p.y : p.x; };
            auto emit = [&](int mj, int mn) {
                return xMajor ? chain.Emit(mj, mn) : chain.Emit(mn, mj);
            };
            const int tMajor = major(t);
            int m = major(chain.Last());
            double v = xMajor ? a.y : a.x;
            if (tMajor == m) {
                const int r = RoundHalfUp(v);
                if (r != minor(chain.Last())) {
                    ok = emit(m, r);
                }
            }
            // Change of the minor axis per pixel of the major one. From (0, 0) to (4, 2) it is
            // 0.5, and the walk writes (1, 1), (2, 1), (3, 2), (4, 2).
            const double inc = dMinor / std::fabs(dMajor);
            const int step = tMajor > m ? 1 : -1;
            (void)dMajor;
            while (ok && m != tMajor) {
                m += step;
                v += inc;
                const int r = RoundHalfUp(v);
                const POINT l = chain.Last();
                if (std::abs(r - minor(l)) > 1) {
                    ok = emit(major(l), r - Sign(r - minor(l)));
                }
                ok = ok && emit(m, r);
            }
            // The walk starts from the unrounded minor value, so its end can miss the rounded
            // target: from (0.4, 0) to (3.5, 3) it stops at (4, 4) while t is (4, 3). The extra
            // point lets the next edge start on t.
            if (ok && minor(t) != minor(chain.Last())) {
                ok = emit(tMajor, minor(t));
            }
        }
        if (!ok) {
            // Running out of room still reports the part of the chain that was written.
            m_nCount = chain.Count();
            m_pEnd = out + m_nCount;
            return Finish(kTranslateNoRoom);
        }
    }
    m_nCount = chain.Count();
    m_pEnd = out + m_nCount;
    return Finish(kTranslateOk);
}
