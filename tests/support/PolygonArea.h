#pragma once
// Areas the scan-conversion tests compare: the pixels of spans and the exact
// signed area of a closed polygon (shoelace; positive clockwise on a screen).

#include <vector>

#include "core/draw/CurveResult.h"

namespace orv::test {

inline long long SpanArea(const std::vector<ScanSpan>& spans) {
    long long a = 0;
    for (const ScanSpan& s : spans) {
        a += s.x1 - s.x0;
    }
    return a;
}

// The polygon's last point repeats its first.
inline double SignedArea(const std::vector<DPoint>& p) {
    double a = 0;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        a += p[i].x * p[i + 1].y - p[i + 1].x * p[i].y;
    }
    return a / 2;
}

}  // namespace orv::test
