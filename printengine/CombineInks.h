#pragma once
// How a colour-combined block prints: its bytes are inks, routed like a
// colour-card page. An indexed picture (mode 1) prints each palette index
// that an item names with the item's ink recipe and any other index in its
// palette colour; a block of grey separations (mode 2) prints one raster
// composed from them, each separation adding its item's recipe at the
// strength of its darkness.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layout/PrintBlock.h"
#include "platform/WinTypes.h"

class CColorManager;
class CRasterImage;
namespace orv {
class Context;
}

namespace orv {

// The most inks a combination prints: C, M, Y, K and one more.
constexpr int kMaxCombineInks = 5;

struct CombineSeparation {
    std::string path;
    std::array<BYTE, kMaxCombineInks> recipe{};
};

struct CombineInks {
    int mode = 0;      // 1 indexed picture, 2 separations
    int inkCount = 4;  // routed inks: 1 to 4, the fifth only when an item uses it
    std::array<int, kMaxCombineInks> inkIds{1, 2, 3, 4, 5};
    // Mode 1: the items' recipes by palette index.
    std::array<bool, 256> isItem{};
    std::array<std::array<BYTE, kMaxCombineInks>, 256> byIndex{};
    // The indexed picture's palette as shown (0xRRGGBB), for a print raster
    // that holds colours in place of indices; 0 entries: none known.
    std::array<std::uint32_t, 256> palette{};
    int paletteEntries = 0;
    // Mode 2: the separations in item order.
    std::vector<CombineSeparation> separations;
};

// The print recipe of a block in combine mode 1 or 2 with items; null otherwise.
std::shared_ptr<const CombineInks> CollectCombineInks(const PrintBlock& b);
// The preparation key of a mode-2 block: every separation and its recipe, so
// blocks that print the same raster share it and no file name can clash.
std::string CombineKey(const CombineInks& inks);

// Mode 1: the rows of the picture's raster as ink bytes, inkCount per pixel.
// An indexed (or one-channel grey) raster is read by index; an RGB one by
// the palette colour of each index. Pixels no item names print their colour
// through the colour engine (null or not ready: 61447). Null for a raster of
// another kind (it prints as a picture).
std::unique_ptr<CRasterImage> IndexedToInks(const CRasterImage& raster, const CombineInks& inks,
                                            const CColorManager* colors, int profileSlot);

// Mode 2: the composed ink raster, of the first separation's size; other
// sizes are scaled onto it. A separation that cannot be read throws as its
// load does.
std::unique_ptr<CRasterImage> ComposeCombinedRaster(Context& context, const CombineInks& inks);

}  // namespace orv
