#pragma once
// The shell's texts and small calculations, kept free of widgets so they can
// be checked directly: child-frame titles, the clock, the build date, the
// New Picture unit conversions, the grid distance floor and the memory
// set-up arithmetic.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a layer view shows of its active layer in the frame title.
struct LayerTitleInfo {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 8;
    int zoom = 1;  // above 0: n:1; else 1:-n
    bool edgeEnable = false;
    int edgeMode = 0;
    int shiftNum = 0;
    int shiftDen = 0;
    int dpi = 0;
};

// The layer suffix ": (w x h : KB ) ...   DPI: n".
std::string FormatLayerTitleSuffix(const LayerTitleInfo& info);
// The whole child-frame title: the document title, "-n" when the document
// has more than one window, and for a layer document with an active layer
// its suffix. Nullopt leaves the title as it was (no active layer).
std::optional<std::string> FormatChildTitle(const std::string& documentTitle, int windowCount,
                                            int windowNumber, const LayerTitleInfo* activeLayer);

// "%I:%M  " then "AM " or "PM " in the running language.
std::string FormatClock(int hour, int minute);
// "Jan  5 2011" (the compiler's date form) -> "2011.01.05"; "" when malformed.
std::string FormatBuildDate(std::string_view compilerDate);

// New Picture: unit 0 Pixel, 1 mm, 2 Cm, 3 Inch.
int ConvertToPixels(std::string_view sizeText, int unit, int resolution);
std::string ShowInUnit(int pixels, int unit, int resolution);

// Grid distance raised to the smallest of its unit (1 px, 1 mm, 0.1 cm, 0.04 inch).
double ClampGridDistance(double distance, int unit);

// Memory set-up arithmetic (megabytes, truncating).
struct MemorySetupMath {
    unsigned physicalMb;  // total / 2^20 + 1
    unsigned ClampFree(unsigned freeMb) const;
    unsigned SystemUse(unsigned freeMb) const;
    unsigned FreeFromSystemUse(unsigned systemUse) const;
};

// The scratch folders the memory dialog offers: the mount points of local,
// writable file systems in /proc/mounts form, then the current one when missing.
std::vector<std::string> ScratchFolderChoices(std::string_view mountsText,
                                              const std::string& current,
                                              bool (*writable)(const std::string&));

// "File has been found in your computer:\n%s,\noverwrite it?" with the name.
std::string FormatOverwriteText(const std::string& fileName);
