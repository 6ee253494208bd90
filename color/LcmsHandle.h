#pragma once
// Owning handles for LittleCMS profiles and transforms, and the few creation
// calls the colour code uses. Every creation goes through these so that the
// library's error handler is in place first: LittleCMS 2 never ends the
// program, it logs and returns a null handle, which callers treat as failure.

#include <lcms2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "color/LcmsTypes.h"

namespace orv {

static_assert(kTransformFlags == cmsFLAGS_HIGHRESPRECALC);

// Installs the silent error handler and the grid sampling on several cores
// (color/GridSampling.h) once per process; the creation helpers below call
// it, so only code that calls LittleCMS directly needs it.
void InstallLcmsErrorHandler();

// The text of the last error LittleCMS reported on this thread ("" when none
// since the last ClearLcmsError).
std::string LastLcmsError();
void ClearLcmsError();

// Null on failure (missing or unreadable file, bad data).
LcmsProfile OpenProfileFile(const std::string& path);
LcmsProfile OpenProfileMemory(std::span<const std::uint8_t> bytes);

// Null when either profile is null or the library refuses the pair.
LcmsTransform CreateTransform(cmsHPROFILE input, cmsUInt32Number inputFormat, cmsHPROFILE output,
                              cmsUInt32Number outputFormat, int intent,
                              cmsUInt32Number flags = kTransformFlags);

// The profile serialised as an ICC file; empty on failure.
std::string SaveProfileToString(cmsHPROFILE profile);

}  // namespace orv
