#pragma once
// The screen colours of ink recipes: the colour a recipe shows in and the
// tint palette that shows a separation of a colour-combined block.

#include <array>
#include <cstdint>

#include "layout/PrintBlock.h"
#include "platform/DibHeaders.h"

class CTiledImage;

// The screen colour of a recipe: the first four inks as C, M, Y, K; with a
// fifth ink in use its value is added to blue (capped at 255).
RGBQUAD RecipeColor(const std::array<std::int32_t, 20>& inks, bool fifthInk);

// 1 when none of palette entries 1 .. 20 is white (entry 0 is not looked at).
int HasTooManyColors(const CTiledImage& image);

// Shows a separation in its recipe: entry 1 when entry 0 is white, else
// entry 0 and a tint ramp over 1 .. 255 (value v at (255 - v) / 255 strength).
void SetCombinePalette(CTiledImage& image, const ColorCombineItem& item, int inkCount);
