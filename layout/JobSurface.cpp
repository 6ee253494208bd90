#include "layout/JobSurface.h"

namespace {

// Rounds half away from zero, as the layout's geometry expects.
int RoundAway(double v) {
    return static_cast<int>(v >= 0 ? v + 0.5 : v - 0.5);
}

}  // namespace

JobGeometry ComputeJobGeometry(double mediaWidthCm, int screenWidth) {
    JobGeometry g{};
    g.resolution = RoundAway(screenWidth * 17.78 / (mediaWidthCm * 8));
    g.width = RoundAway(g.resolution * mediaWidthCm / 2.54);
    g.height = RoundAway(g.resolution * mediaWidthCm * 2 / 2.54);
    return g;
}
