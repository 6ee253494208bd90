#pragma once
// The display colour of an ink recipe: the first four inks through the
// colour engine's CMYK conversion, every further ink multiplied in by its
// colour in the ink definitions (unknown inks as black).

#include <cstdint>

#include "platform/WinTypes.h"

class CColorSetup;
class CInkDefine;

namespace orv {

// Writes blue, green, red. values in percent and inks sorted by ink number;
// fewer than four values are padded with zeros. setup and inks default to
// the process's colour set-up and ink definitions.
void InkValuesToRgb(BYTE* bgr, const std::int16_t* values, const std::int16_t* inks, int count,
                    CColorSetup* setup = nullptr, const CInkDefine* inkDefine = nullptr);

// Makes the recipe colour above the one the image codec and the card pages use.
void InstallInkValuesToRgb();

}  // namespace orv
