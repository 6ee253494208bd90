#pragma once
// Ink recipes stored as palette entries of an indexed image: the colour-card
// pages and the colour bars keep a recipe per palette index, sorted by ink
// number so the chart's ink-list header can describe every entry at once.

#include <cstdint>

class CColorPlates;

// Sorts both arrays together by ascending ink number (equal numbers keep
// their order).
void SortInkCombination(std::int16_t* values, std::int16_t* inks, int count);

// Stores the recipe (values in percent, ink numbers, at most 20) as palette
// entry and colour record `entry` of the image, with its display colour.
void AddInkCombination(const std::int16_t* values, const std::int16_t* inks, int count,
                       CColorPlates& image, int entry);
