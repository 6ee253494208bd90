#pragma once
// What the Browse dialog shows of a folder's pictures: per file its name,
// its "%d X %d %2d bit" information text and its thumbnail, and the rules
// by which names are shortened and thumbnails placed in their cells.

#include <string>
#include <vector>

#include "platform/WinTypes.h"

// String 60: the information text of one picture.
constexpr int IDS_BROWSE_INFO = 60;

// A thumbnail as the codec reads it: w x h pixels of blue, green, red, rows
// from the top, each padded to 4 bytes.
struct BrowseThumbnail {
    int width = 0;
    int height = 0;
    std::vector<BYTE> pixels;
};

struct BrowseEntry {
    std::string name;
    std::string info;
    BrowseThumbnail thumbnail;
};

// "%d X %d %2d bit" with the picture's width, height and bits per pixel.
std::string BrowseInfoText(int width, int height, int bits);

// A name of 20 characters or more loses its extension, or is cut to its
// first 16 characters when it has none or is longer than 24.
std::string BrowseDisplayName(const std::string& name);

// The cell is as large as the largest thumbnail of the entries.
struct BrowseCell {
    int width = 0;
    int height = 0;
};
BrowseCell BrowseCellSize(const std::vector<BrowseEntry>& entries);

// Where an item's parts are drawn, relative to the item's top-left corner.
struct BrowseItemLayout {
    int thumbnailX = 0;
    int thumbnailY = 0;
    int nameX = 0;
    int nameY = 0;  // baseline-free top of the name
    int infoX = 0;
    int infoY = 0;
    int itemWidth = 0;
    int itemHeight = 0;
};
BrowseItemLayout BrowseLayout(const BrowseCell& cell, const BrowseThumbnail& thumbnail);
