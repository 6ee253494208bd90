#pragma once
// The layer group file: an INI text that lists the image files of one layer
// document with their visibility and opacity. The layer document and the
// group-file printer write the same format through this one reader and writer.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// One "Layer%d" section as read; the defaults are what a missing key reads as.
struct GroupLayerEntry {
    int number = 0;  // n of its "Layer<n>" section; position n - 1 in the stack
    std::string file = "UNKNOWN";
    std::string loadStatus = "NO";
    std::string displayStatus = "NO";
    int opacity = 100;

    // A layer the document opens: loaded, with a file named.
    bool IsLoadable() const;
    bool IsDisplayed() const;
};

struct GroupFileData {
    // "LayerCount" as stored, cut to the highest "Layer%d" section present.
    // A writer counts the layers it is given instead.
    int layerCount = 0;
    int activeLayer = -1;
    // The "Layer<n>" sections present with 1 <= n <= layerCount, ascending;
    // an absent section reads as a default entry, which is never loaded. A
    // writer numbers the layers it is given from 1.
    std::vector<GroupLayerEntry> layers;
};

// Files larger than this are not group files; reading one gives 57368.
constexpr std::size_t kMaxGroupFileSize = 1 << 20;

// Values longer than the profile functions' read buffer are cut to it.
constexpr std::size_t kGroupValueLimit = 1023;

// "YES" in any case.
bool GroupValueIsYes(std::string_view value);

// Parses group-file text. Never fails: missing keys read as their defaults.
GroupFileData ParseGroupFile(std::string_view text);

// Reads a group file; a missing or unreadable file throws CFileException, a
// file over kMaxGroupFileSize throws ErrorId(57368).
GroupFileData ReadGroupFile(const std::filesystem::path& path);

// The file's text with the keys in their fixed order and CR LF line ends.
std::string FormatGroupFile(const GroupFileData& data);

// Writes through a temporary file renamed over the target, so a failure keeps
// the old group file; throws CFileException.
void WriteGroupFile(const std::filesystem::path& path, const GroupFileData& data);

}  // namespace orv
