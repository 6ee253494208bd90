#pragma once
// Colour codes: short names of chart colours. "Y" codes name a hue page with a
// grid of value and saturation steps, "Z" codes greys and pale to dark tints.
// The colours come from a fixed hue, saturation and value rule; no profile is
// involved.

#include <cstdint>
#include <string_view>

// Index of the colour a code names: below 31500 a Y code, from 31500 a Z code;
// -1 for an invalid code.
int ParseColorCode(std::string_view code);

// Writes the colour as blue, green, red (a 24-bit bitmap pixel) and returns 0;
// -1 for an invalid code, with nothing written.
int ColorCodeToRgb(std::string_view code, std::uint8_t out[3]);

// valueAndSaturation = value + 256 x saturation; hue in degrees (0x7FFF: none).
void HsvToPixel(int valueAndSaturation, int hue, std::uint8_t out[3]);
void YCodeToPixel(int index, std::uint8_t out[3]);
void ZCodeToPixel(int index, std::uint8_t out[3]);
