/*
 * Turns a picture's name, size and thumbnail into what one cell of a list shows. BrowseCellSize
 * finds the common cell first, and BrowseLayout then places each item's parts within it.
 */
#include "imageio/Browse.h"

#include <algorithm>
#include <span>

#include "platform/Errors.h"
#include "platform/Strings.h"

namespace {

// Byte positions where the UTF-8 characters of a text start (and its end).
std::vector<std::size_t> CharacterStarts(const std::string& text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are passed over, so the list has one
        // entry per character plus the end.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            starts.push_back(i);
        }
    }
    starts.push_back(text.size());
    return starts;
}

}  // namespace

std::string BrowseInfoText(int width, int height, int bits) {
    const orv::ErrorArg args[] = {static_cast<long long>(width), static_cast<long long>(height),
                                  static_cast<long long>(bits)};
    return orv::FormatArgs(LoadString(IDS_BROWSE_INFO), std::span<const orv::ErrorArg>(args));
}

std::string BrowseDisplayName(const std::string& name) {
    const std::vector<std::size_t> starts = CharacterStarts(name);
    const std::size_t length = starts.size() - 1;
    if (length < 20) {
        return name;
    }
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || length > 24) {
        // Cutting where the 17th character starts never splits a UTF-8 sequence; the entry exists
        // because the name has at least 20 characters here.
        return name.substr(0, starts[16]);
    }
    return name.substr(0, dot);
}

BrowseCell BrowseCellSize(const std::vector<BrowseEntry>& entries) {
    BrowseCell cell;
    for (const BrowseEntry& e : entries) {
        cell.width = std::max(cell.width, e.thumbnail.width);
        cell.height = std::max(cell.height, e.thumbnail.height);
    }
    return cell;
}

BrowseItemLayout BrowseLayout(const BrowseCell& cell, const BrowseThumbnail& thumbnail) {
    BrowseItemLayout l;
    // Centres the thumbnail behind a margin of 5: a width of 60 in a cell of 100 starts at 25.
    l.thumbnailX = (cell.width - thumbnail.width) / 2 + 5;
    l.thumbnailY = (cell.height - thumbnail.height) / 2 + 5;
    l.nameX = 2;
    l.nameY = cell.height + 25;
    l.infoX = 2;
    l.infoY = cell.height + 10;
    l.itemWidth = cell.width + 20;
    l.itemHeight = cell.height + 50;
    return l;
}
