#pragma once
// Conversions to int that saturate instead of overflowing: values computed
// from files can lie far outside what a page or a row count can be, and a
// converted value out of range must clamp, never wrap or trap.

#include <climits>
#include <cmath>
#include <cstdint>

namespace orv {

inline int SaturateToInt(std::int64_t v) {
    return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// NaN gives 0; the fraction is dropped as a cast would.
inline int SaturateToInt(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    if (v <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    if (v >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    return static_cast<int>(v);
}

}  // namespace orv
