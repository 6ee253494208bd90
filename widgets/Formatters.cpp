/*
 * Turns numbers and names into display text, and typed values into pixels or megabytes, with no
 * state kept from one call to the next. FormatChildTitle decides whether a title carries layer
 * details and leaves their layout to FormatLayerTitleSuffix. ConvertToPixels and ShowInUnit use
 * the same unit codes in opposite directions, and the memory calculations run through ClampFree
 * where a free amount is derived from a share. ScratchFolderChoices works on mount text handed in
 * by the caller, who also supplies the write test.
 */
#include "widgets/Formatters.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <set>
#include <sstream>

#include "platform/CLocale.h"
#include "platform/Strings.h"
#include "widgets/AppStrings.h"

std::string FormatLayerTitleSuffix(const LayerTitleInfo& info) {
    // The product is taken in 64 bits, since a large picture overflows int. Bytes are truncated,
    // then kilobytes rounded up: 100 x 100 at 1 bit is 1250 bytes, shown as 2 KB.
    const auto kb = static_cast<int>(
        (static_cast<std::int64_t>(info.width) * info.height * info.bitsPerPixel / 8 + 1023) /
        1024);
    const std::string zoom =
        info.zoom > 0 ? orv::FormatC("(%d:1)", info.zoom) : orv::FormatC("(1:%d)", -info.zoom);
    std::string mode = LoadString(IDS_EDGE_MODE_FIRST);
    std::string shift;
    // The names of modes 0 to 20 must have consecutive string ids. A disabled or out-of-range mode
    // keeps the name of mode 0.
    if (info.edgeEnable && info.edgeMode >= 0 && info.edgeMode <= 20) {
        mode = LoadString(IDS_EDGE_MODE_FIRST + info.edgeMode);
        if (info.edgeMode == 1 || info.edgeMode == 2) {
            shift = orv::FormatC("(%d/%d)", info.shiftNum, info.shiftDen);
        }
    }
    return orv::FormatC(
        ": (%d x %d : %d KB ) %s %s  %s: %d %s   %s: %s%s   DPI: %d", info.width, info.height, kb,
        LoadString(IDS_TITLE_ZOOM).c_str(), zoom.c_str(), LoadString(IDS_TITLE_BITS).c_str(),
        info.bitsPerPixel, LoadString(info.bitsPerPixel == 1 ? IDS_BIT : IDS_BITS).c_str(),
        LoadString(IDS_TITLE_REPEAT).c_str(), mode.c_str(), shift.c_str(), info.dpi);
}

std::optional<std::string> FormatChildTitle(const std::string& documentTitle, int windowCount,
                                            int windowNumber, const LayerTitleInfo* activeLayer) {
    std::string title = documentTitle;
    if (windowCount > 1) {
        title += orv::FormatC("-%d", windowNumber);
    }
    const auto endsWith = [&](std::string_view tail) {
        return title.size() >= tail.size() &&
               title.compare(title.size() - tail.size(), tail.size(), tail) == 0;
    };
    // Tested before the layer pointer, so these titles are returned even without an active layer.
    if (title.rfind("Job", 0) == 0 || endsWith(".pjf") || endsWith(".ptf")) {
        return title;
    }
    if (!activeLayer) {
        return std::nullopt;
    }
    return title + FormatLayerTitleSuffix(*activeLayer);
}

std::string FormatClock(int hour, int minute) {
    // Hours 0 and 12 both show as 12: 0 gives 12 AM, 12 gives 12 PM and 13 gives 01 PM.
    const int h12 = hour % 12 == 0 ? 12 : hour % 12;
    return orv::FormatC("%02d:%02d  ", h12, minute) +
           LoadString(hour < 12 ? IDS_CLOCK_AM : IDS_CLOCK_PM);
}

std::string FormatBuildDate(std::string_view date) {
    static constexpr std::array<const char*, 12> kMonths = {
        "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // Stream extraction skips runs of blanks, so the two spaces before a one-digit day do no harm.
    std::istringstream in{std::string(date)};
    std::string month;
    int day = 0;
    int year = 0;
    if (!(in >> month >> day >> year) || day < 1 || day > 31) {
        return {};
    }
    // The cast to unsigned char matters: toupper is undefined for negative char values.
    std::transform(month.begin(), month.end(), month.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const auto it =
        std::find_if(kMonths.begin(), kMonths.end(), [&](const char* m) { return month == m; });
    if (it == kMonths.end()) {
        return {};
    }
    return orv::FormatC("%d.%02d.%02d", year, static_cast<int>(it - kMonths.begin()) + 1, day);
}

int ConvertToPixels(std::string_view sizeText, int unit, int resolution) {
    const double n = orv::AtofC(sizeText);
    double pixels = n;
    switch (unit) {
        case 1:
            pixels = n / 25.4 * resolution;
            break;
        case 2:
            pixels = n / 2.54 * resolution;
            break;
        case 3:
            pixels = n * resolution;
            break;
        default:
            break;
    }
    // Adding a half before truncation rounds sizes from zero up to the nearest pixel: 210 mm at
    // 300 per inch is 2480.3, giving 2480.
    return static_cast<int>(pixels + 0.5);
}

// The resolution is made a double so that the division keeps its fraction: 2480 pixels at 300 per
// inch show as 209.973 mm.
std::string ShowInUnit(int pixels, int unit, int resolution) {
    const double r = resolution;
    switch (unit) {
        case 1:
            return orv::FormatC("%0.3f", pixels / r * 25.4);
        case 2:
            return orv::FormatC("%0.4f", pixels / r * 2.54);
        case 3:
            return orv::FormatC("%0.5f", pixels / r);
        default:
            return orv::FormatC("%0.2f", static_cast<double>(pixels));
    }
}

double ClampGridDistance(double distance, int unit) {
    static constexpr double kFloor[] = {1.0, 1.0, 0.1, 0.04};
    const double floor = kFloor[std::clamp(unit, 0, 3)];
    return distance < floor ? floor : distance;
}

unsigned MemorySetupMath::ClampFree(unsigned freeMb) const {
    // The upper limit is applied last and wins over the floor of 20: with 30 MB physical the
    // result is 15.
    return std::min(std::max(freeMb, 20u), physicalMb / 2);
}

unsigned MemorySetupMath::SystemUse(unsigned freeMb) const {
    // Expects freeMb no larger than physicalMb, because the unsigned subtraction would wrap below
    // zero. Zero physical memory is answered before the division.
    return physicalMb ? 100 - freeMb * 100 / physicalMb : 0;
}

unsigned MemorySetupMath::FreeFromSystemUse(unsigned systemUse) const {
    const unsigned use = std::min(systemUse, 100u);
    // Rounded up: the share SystemUse computes back from it is the one typed,
    // where a rounded-down amount shows one percent more.
    const std::uint64_t scaled = static_cast<std::uint64_t>(100 - use) * physicalMb;
    // With 1001 MB and 70 typed, 30030 becomes 301 MB, which SystemUse shows as 70; 300 MB would
    // show 71. ClampFree still has the last word, so a small typed share ends at half the memory.
    return ClampFree(static_cast<unsigned>((scaled + 99) / 100));
}

std::vector<std::string> ScratchFolderChoices(std::string_view mountsText,
                                              const std::string& current,
                                              bool (*writable)(const std::string&)) {
    static const std::set<std::string> kLocal = {"ext2", "ext3",  "ext4",     "xfs",  "btrfs",
                                                 "f2fs", "jfs",   "tmpfs",    "vfat", "exfat",
                                                 "ntfs", "ntfs3", "reiserfs", "zfs",  "overlay"};
    std::vector<std::string> out;
    std::istringstream in{std::string(mountsText)};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string device, mount, type, options;
        if (!(fields >> device >> mount >> type >> options) || !kLocal.count(type)) {
            continue;
        }
        // /proc/mounts escapes blanks as \040.
        std::string path;
        for (std::size_t i = 0; i < mount.size(); ++i) {
            if (mount[i] == '\\' && i + 3 < mount.size() && std::isdigit(mount[i + 1])) {
                // Three octal digits make one character: 040 is 0 * 64 + 4 * 8 + 0 = 32, a blank.
                // The loop's own increment steps over the backslash.
                path += static_cast<char>((mount[i + 1] - '0') * 64 + (mount[i + 2] - '0') * 8 +
                                          (mount[i + 3] - '0'));
                i += 3;
            } else {
                path += mount[i];
            }
        }
        // The added commas make "ro" match as a whole option, so "errors=remount-ro" does not
        // count as read-only.
        const bool readOnly = ("," + options + ",").find(",ro,") != std::string::npos;
        // A null writable skips that test. A path mounted more than once keeps its first place in
        // the list.
        if (readOnly || (writable && !writable(path)) ||
            std::find(out.begin(), out.end(), path) != out.end()) {
            continue;
        }
        out.push_back(path);
    }
    // The current folder is offered without the type or write tests, so the present setting can
    // still be chosen.
    if (!current.empty() && std::find(out.begin(), out.end(), current) == out.end()) {
        out.push_back(current);
    }
    return out;
}

std::string FormatOverwriteText(const std::string& fileName) {
    return FormatId(IDS_OVERWRITE_TEXT, fileName.c_str());
}
