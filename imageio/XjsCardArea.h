#pragma once
// The colour-card data of an XJS page, held by the codec: the page generator
// fills it before a save, and reading a page refills it from the file.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/WinTypes.h"

constexpr int kXjsMaxInks = 20;           // places in the ink list and the recipes
constexpr int kXjsColourEntryBytes = 25;  // 5 bytes of the plates model, 20 amounts
constexpr int kXjsBlockRecordBytes = 592;
constexpr std::size_t kXjsBlockRecordsBytes = 256 * 592 + 8;

#pragma pack(push, 1)
// The record of the raster an XJS page may carry beside its picture.
struct XjsRasterRecord {
    std::int32_t size = 0;  // of the record: 24
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bits = 0;
    std::int32_t pixelBytes = 0;
    std::int32_t unused = 0;
};
#pragma pack(pop)
static_assert(sizeof(XjsRasterRecord) == 24);

struct XjsCardArea {
    std::array<BYTE, 257> extra{};
    // Byte 0: number of ink channels n; bytes 1..20: the ink id of each channel.
    std::array<BYTE, 21> inkList{};
    // Entry i for palette index i: bytes 0-4 the plates model's, 5..24 the
    // amount of ink channel 1..20 in percent.
    std::array<BYTE, 256 * kXjsColourEntryBytes> colourTable{};
    std::vector<BYTE> blockRecords;  // 256 records of 592 bytes, then 8; empty when none
    std::int32_t kind = -1;
    std::int32_t flag = 0;
    XjsRasterRecord raster;
    std::vector<BYTE> rasterPixels;  // rows top first, unpadded; empty when none

    int InkCount() const { return inkList[0]; }
    // Kind 3 with flag 1: every pixel holds its n ink amounts.
    bool DirectInk() const { return kind == 3 && flag == 1; }
    BYTE Amount(int index, int channel) const {
        return colourTable[static_cast<std::size_t>(index) * kXjsColourEntryBytes + 5 +
                           static_cast<std::size_t>(channel)];
    }
};

namespace orv {

// The display colour of an ink recipe: amounts in percent, the ink ids, the
// count; out red, green, blue.
using InkValuesToRgbFn =
    std::function<void(const double* amounts, const int* inkIds, int count, BYTE* rgb)>;
// Installs the colour-card subsystem's mapping (empty restores the stand-in).
void SetInkValuesToRgb(InkValuesToRgbFn fn);

// An ink's display colour as the ink definitions give it (L* x 2.55, a* + 128, b* + 128).
struct InkDisplayColour {
    std::int32_t inkId = 0;
    BYTE labL = 0;
    BYTE labA = 128;
    BYTE labB = 128;
};
// The table the stand-in mapping looks inks up in (the application fills it
// from its ink definitions).
void SetInkDisplayColours(std::vector<InkDisplayColour> colours);

}  // namespace orv

// The display colour of a recipe through the installed mapping, else the
// stand-in: each ink's display colour mixed in by its amount (unknown inks
// darken evenly).
void InkValuesToRgb(const double* amounts, const int* inkIds, int count, BYTE* rgb);
