#pragma once
// The images of print marks: a text mark (an expanded head or foot template,
// black on white, one line per "{NL}") and the labelled colour bar of a
// colour-card page (each patch in its recipe with a caption of its inks),
// both as 8-bit indexed colour-card pages at 300 dpi. Sizes come in whole
// millimetres.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "layout/MarkText.h"
#include "platform/WinTypes.h"

struct PrintBlock;
struct XjsCardArea;

inline constexpr double kMarkPixelsPerMm = 11.811023622047244;  // 300 dpi

// What the view asks of a text mark, and the size the text took.
struct MarkTextLayout {
    std::uint32_t fontSize = 0;  // mm
    std::uint32_t lineGap = 0;   // below each line, mm
    std::uint32_t wrapWidth = 0;
    std::uint32_t renderedWidth = 0;  // out, mm
    std::uint32_t renderedHeight = 0;
};

// A block's colour-bar layout: patch, font and space sizes, the length along
// the block, rows or columns; the renderer writes the bar's size.
struct ColorBarLayout {
    std::uint32_t patchWidth = 0;
    std::uint32_t patchHeight = 0;
    std::uint32_t fontSize = 0;
    std::uint32_t patchSpace = 0;
    std::uint32_t labelSpace = 0;
    std::uint32_t length = 0;
    BYTE vertical = 0;          // 1: the patches run in columns
    std::uint32_t width = 0;    // out, mm
    std::uint32_t height = 0;   // out, mm
    std::int32_t numbered = 0;  // 1: captions carry the patch number
};
ColorBarLayout ColorBarLayoutOf(const PrintBlock& b);
void StoreColorBarLayout(PrintBlock& b, const ColorBarLayout& layout);

// The ink catalogue as the captions need it: an ink's name, and the first
// letters of the listed inks' names (where a caption may wrap; none when not
// given).
struct CardInkNames {
    InkNameFn name;
    std::function<std::string()> initials;
};

// Writes the text, cut into lines at every separator, into the file; 1 when
// written, 0 (no file) for a missing text or layout or a text without a line.
int RenderMarkText(const std::filesystem::path& path, const char* text, std::string_view separator,
                   MarkTextLayout* layout);
// The same for lines already separated by NUL bytes (empty runs give no line).
int RenderMarkTextLines(const std::filesystem::path& path, std::span<const char> lines,
                        MarkTextLayout* layout);

// The caption of colour record `entry`: its inks and values in ink order;
// empty when the records, the names or the ink list are missing.
std::string GetCardEntryInkText(std::span<const BYTE> records, int entry, const CardInkNames* names,
                                std::span<const BYTE> inkList);

// The bar of a colour-card page from its chart (patch list, ink list, colour
// records); 0 when the layout, the names or the chart is missing.
int RenderColorCardBlock(const std::filesystem::path& path, ColorBarLayout* layout,
                         const CardInkNames* names, const XjsCardArea* chart);
// Lays the patches out in rows (or columns) that fit the layout's length,
// each in its recipe and captioned, and saves the bar; writes the bar's
// size into the layout. 0 (nothing written) when an argument is missing or
// the page has no patch. At most 254 patches are shown.
int RenderColorCardLabels(const std::filesystem::path& path, ColorBarLayout* layout,
                          const CardInkNames* names, std::span<const BYTE> records,
                          std::span<const BYTE> patches, std::span<const BYTE> inkList);

// R(x): + 0.5, truncated (the renderer's rounding of positive lengths).
inline int MarkRound(double x) {
    return static_cast<int>(x + 0.5);
}
// The pixels of m whole millimetres at 300 dpi.
inline int MarkMmToPixels(double mm) {
    return MarkRound(mm * kMarkPixelsPerMm);
}
