#pragma once
// The owning handles of LittleCMS profiles and transforms as the colour
// classes hold them, without the library's header: code that only uses the
// colour engine (a dialog, a reader) does not compile LittleCMS. The library
// calls that create and use them live in color/LcmsHandle.h, which only the
// colour library's own sources include.

#include <cstdint>
#include <memory>

namespace orv {

// The flag word every working transform is built with: the library's
// high-resolution precalculation (cmsFLAGS_HIGHRESPRECALC).
constexpr std::uint32_t kTransformFlags = 0x400;

struct LcmsProfileCloser {
    void operator()(void* profile) const noexcept;
};
struct LcmsTransformDeleter {
    void operator()(void* transform) const noexcept;
};

using LcmsProfile = std::unique_ptr<void, LcmsProfileCloser>;
using LcmsTransform = std::unique_ptr<void, LcmsTransformDeleter>;

}  // namespace orv
