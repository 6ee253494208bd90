#pragma once
// Lets the colour engine build a transform on every core. Building an
// optimised transform, LittleCMS samples the whole conversion on a grid of
// colours (49 x 49 x 49 for RGB at high resolution), one point after another
// on the building thread; that is most of a build, and a print waits for it.
// A hook in the library's optimisation samples the same points on several
// threads first and hands the library a stand-in for the conversion that
// answers those points from the samples. The library's own resampling and
// everything after it run as before, so the transform gives the same bytes.

#include <cstdint>

namespace orv {

// Installs the hook in the library's global context, once per process. The
// creation helpers of color/LcmsHandle.h call it.
void InstallGridSampling();

// Counts since the process started, for tests: grid points sampled ahead, and
// points the stand-in was asked for that were not among them (it converts
// those through the whole conversion, as the library would have).
struct GridSamplingCounts {
    std::uint64_t sampledAhead = 0;
    std::uint64_t convertedAgain = 0;
};
GridSamplingCounts GridSamplingCountsSoFar();

}  // namespace orv
