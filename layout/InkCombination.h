#pragma once
// Ink recipes kept in the palette of an indexed image: a colour-card page and
// a mark's bar store each patch's inks as the colour record of its index, so
// the page prints in those inks and shows their display colour.

#include <span>

class CColorPlates;

// Stores the recipe (values in percent, ink numbers; both sorted by ink
// number first, at most 20 inks) as palette entry `entry` of the image: its
// colour record, its plate record (entry number, value 100, shown, the
// previous entry) and its display colour. The image's count of stored
// combinations rises by one. Nothing for an entry outside 0..255.
void AddInkCombination(std::span<const short> values, std::span<const short> inks,
                       CColorPlates& image, int entry);
