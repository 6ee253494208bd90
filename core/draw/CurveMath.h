#pragma once
// Small pieces shared by the curve engine: cubic segments in power form,
// their root finding, the rounding of doubles to pixels, and where an
// operation's output goes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/draw/CurveResult.h"

namespace orv::curve {

constexpr double kTiny = 1e-11;

// Pixel coordinates round halves towards positive infinity.
inline int RoundHalfUp(double v) {
    return static_cast<int>(std::floor(v + 0.5));
}

inline int Sign(int v) {
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

// The caller's buffer, or without one (null, or a capacity of 0 or less) the
// shared point pool, capacity then counting the pool's elements of T.
template <class T>
T* OutputOf(T* out, int& capacity) {
    if (out == nullptr || capacity <= 0) {
        capacity = static_cast<int>(std::min<std::int64_t>(
            g_curvePointPoolSize / static_cast<std::int64_t>(sizeof(T)), 1 << 30));
        return reinterpret_cast<T*>(g_curvePointPool);
    }
    return out;
}

// Roots of A t^2 + 2 B t + C = 0 (0, 1 or 2 of them).
inline int SolveHalfQuadratic(double a, double b, double c, double roots[2]) {
    if (std::fabs(a) > kTiny) {
        const double d = b * b - a * c;
        if (d >= 0) {
            const double q = b >= 0 ? -(b + std::sqrt(d)) : std::sqrt(d) - b;
            roots[0] = q / a;
            if (q == 0) {
                return 1;
            }
            roots[1] = c / q;
            return 2;
        }
        if (d > -kTiny) {
            roots[0] = -b / a;
            return 1;
        }
        return 0;
    }
    if (std::fabs(b) > kTiny) {
        roots[0] = -c / (2 * b);
        return 1;
    }
    return 0;
}

// a0 + a1 t + a2 t^2 + a3 t^3 on 0 <= t <= 1.
struct Cubic {
    double a0 = 0, a1 = 0, a2 = 0, a3 = 0;

    double At(double t) const { return a0 + t * (a1 + t * (a2 + t * a3)); }
    double Slope(double t) const { return a1 + t * (2 * a2 + 3 * t * a3); }
    bool Solvable() const {
        return std::fabs(a3) > kTiny || std::fabs(a2) > kTiny || std::fabs(a1) > kTiny;
    }

    // Real roots of At(t) = value (up to three).
    int Roots(double value, double r[3]) const {
        const double c0 = a0 - value;
        if (std::fabs(a3) > kTiny) {
            const double b = a2 / a3, c = a1 / a3, d = c0 / a3;
            const double p = c - b * b / 3;
            const double q = 2 * b * b * b / 27 - b * c / 3 + d;
            const double disc = q * q / 4 + p * p * p / 27;
            const double shift = -b / 3;
            if (disc < 0) {
                const double m = 2 * std::sqrt(-p / 3);
                const double theta = std::acos(std::clamp(3 * q / (p * m), -1.0, 1.0));
                for (int k = 0; k < 3; ++k) {
                    r[k] = m * std::cos(theta / 3 - 2 * M_PI * k / 3) + shift;
                }
                return 3;
            }
            if (disc > 0) {
                const double s = std::sqrt(disc);
                r[0] = std::cbrt(-q / 2 + s) + std::cbrt(-q / 2 - s) + shift;
                return 1;
            }
            const double u = std::cbrt(-q / 2);
            r[0] = 2 * u + shift;
            r[1] = -u + shift;
            return 2;
        }
        if (std::fabs(a2) > kTiny) {
            const double v = -a1 / (2 * a2);
            const double rr = v * v - c0 / a2;
            if (rr > -kTiny) {
                const double s = rr > 0 ? std::sqrt(rr) : 0.0;
                r[0] = v + s;
                r[1] = v - s;
                return 2;
            }
            return 0;
        }
        if (std::fabs(a1) > kTiny) {
            r[0] = -c0 / a1;
            return 1;
        }
        return 0;
    }

    // The smallest root of At(t) = value with lo < t < hi, or NaN.
    double SmallestRootAbove(double value, double lo, double hi) const {
        double r[3];
        const int k = Roots(value, r);
        double best = std::numeric_limits<double>::quiet_NaN();
        for (int i = 0; i < k; ++i) {
            if (r[i] > lo && r[i] < hi && !(r[i] >= best)) {
                best = r[i];
            }
        }
        return best;
    }
};

inline Cubic BSplineCubic(double p0, double p1, double p2, double p3) {
    return Cubic{(p0 + 4 * p1 + p2) / 6, (p2 - p0) / 2, (p0 - 2 * p1 + p2) / 2,
                 (3 * (p1 - p2) + (p3 - p0)) / 6};
}

inline Cubic BezierCubic(double p0, double p1, double p2, double p3) {
    return Cubic{p0, 3 * (p1 - p0), 3 * (p0 - 2 * p1 + p2), 3 * (p1 - p2) + (p3 - p0)};
}

// A root of the cubic in [0, 1]; without one, whichever end lies nearer to a
// real root of a true cubic, or 0.5 for lower degrees.
inline double SolveCubicInUnit(const Cubic& c, double value) {
    double r[3];
    const int k = c.Roots(value, r);
    for (int i = 0; i < k; ++i) {
        if (r[i] >= 0.0 && r[i] <= 1.0) {
            return r[i];
        }
    }
    if (std::fabs(c.a3) > kTiny && k > 0) {
        return std::fabs(r[0]) < std::fabs(r[0] - 1.0) ? 0.0 : 1.0;
    }
    return 0.5;
}

}  // namespace orv::curve
