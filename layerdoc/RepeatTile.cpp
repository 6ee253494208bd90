/*
 * Does the arithmetic behind picking a repeat tile: reading typed numbers, clipping the marked
 * box, offsetting and laying out neighbouring copies, following mouse edits and finally copying
 * the box into an image of its own. The functions keep no state between calls, so the caller
 * carries results from one to the next. HitTestBox supplies the mode that DragBoxEdge takes and
 * may replace, and CutRepeatTile expects a box already cut by ClipBoxToImage.
 */
#include "layerdoc/RepeatTile.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "core/ops/ImageToolkit.h"
#include "core/ops/Stretch.h"
#include "core/tiles/TiledImage.h"
#include "platform/Errors.h"
#include "platform/Progress.h"

namespace orv {

namespace {
constexpr int kTolerance = 5;
constexpr int kUserBreak = 57370;
}  // namespace

std::string StripNumberText(const std::string& text) {
    std::string out;
    for (char c : text) {
        // A sign counts only while nothing has been kept yet, so "a-1-2" becomes "-12".
        const bool sign = (c == '+' || c == '-') && out.empty();
        if ((c >= '0' && c <= '9') || sign) {
            out += c;
        }
    }
    return out;
}

int ReadNumberField(std::string& text, int minimum, int fallback) {
    text = StripNumberText(text);
    long long value = 0;
    bool any = false;
    std::size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    for (; i < text.size(); ++i) {
        any = true;
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, so the long long cannot overflow however long the text is; a
        // number too large is treated like no number and gives the fallback.
        if (value > INT_MAX) {
            any = false;
            break;
        }
    }
    if (!text.empty() && text[0] == '-') {
        value = -value;
    }
    if (!any || value < minimum) {
        text = std::to_string(fallback);
        return fallback;
    }
    return static_cast<int>(value);
}

// Works on a copy, left and top first, because the right and bottom limits depend on the moved
// corner. A left of -3 with width 10 becomes left 0 and width 7; a left beyond the image gives a
// negative width, which the caller has to check.
RepeatBox ClipBoxToImage(const RepeatBox& box, int imageWidth, int imageHeight) {
    RepeatBox c = box;
    if (c.left < 0) {
        c.width += c.left;
        c.left = 0;
    }
    if (c.top < 0) {
        c.height += c.top;
        c.top = 0;
    }
    c.width = std::min(c.width, imageWidth - c.left);
    c.height = std::min(c.height, imageHeight - c.top);
    return c;
}

DropOffset RepeatDropOffset(int edgeMode, int shiftNum, int shiftDen, int boxWidth, int boxHeight) {
    DropOffset d;
    if (edgeMode < 0 || edgeMode > 2) {
        return d;
    }
    d.valid = true;
    if (shiftDen <= 0) {
        return d;
    }
    if (edgeMode == 1 && boxWidth > 0) {
        // Multiplies in long long before dividing, which keeps the fraction's precision and avoids
        // int overflow. The remainder drops whole boxes: a width of 100 shifted by 5/4 gives 125,
        // then 25. A negative numerator gives a negative offset.
        d.dx = static_cast<int>(static_cast<long long>(boxWidth) * shiftNum / shiftDen % boxWidth);
    } else if (edgeMode == 2 && boxHeight > 0) {
        d.dy =
            static_cast<int>(static_cast<long long>(boxHeight) * shiftNum / shiftDen % boxHeight);
    }
    return d;
}

RepeatPreview LayoutRepeatPreview(const ClientBox& box, int edgeMode, int shift, int clientWidth,
                                  int clientHeight) {
    RepeatPreview p;
    const int tw = box.right - box.left;
    const int th = box.bottom - box.top;
    if (tw <= 0 || th <= 0) {
        return p;
    }
    // Any mode other than 1 takes the column layout below; with a shift of 0 both layouts give a
    // plain grid.
    if (edgeMode == 1) {
        p.bands = {{0, box.top - th, clientWidth, box.top},
                   {0, box.bottom, clientWidth, box.bottom + th},
                   {box.left - tw, box.top, box.left, box.bottom},
                   {box.right, box.top, box.right + tw, box.bottom}};
        // Three copies side by side cover the box's own width for any shift smaller than that
        // width. The rows move in opposite directions: with the box at 40 to 140 and a shift of
        // 30, the lower copies start at -30, 70 and 170, the upper ones at -90, 10 and 110.
        for (int k = -1; k <= 1; ++k) {
            const int below = box.left + k * tw + shift;
            const int above = box.left + k * tw - shift;
            p.tiles.push_back({below, box.bottom, below + tw, box.bottom + th});
            p.tiles.push_back({above, box.top - th, above + tw, box.top});
        }
        p.tiles.push_back({box.left - tw, box.top, box.left, box.bottom});
        p.tiles.push_back({box.right, box.top, box.right + tw, box.bottom});
    } else {
        p.bands = {{box.left - tw, 0, box.left, clientHeight},
                   {box.right, 0, box.right + tw, clientHeight},
                   {box.left, box.top - th, box.right, box.top},
                   {box.left, box.bottom, box.right, box.bottom + th}};
        for (int k = -1; k <= 1; ++k) {
            const int right = box.top + k * th + shift;
            const int left = box.top + k * th - shift;
            p.tiles.push_back({box.right, right, box.right + tw, right + th});
            p.tiles.push_back({box.left - tw, left, box.left, left + th});
        }
        p.tiles.push_back({box.left, box.top - th, box.right, box.top});
        p.tiles.push_back({box.left, box.bottom, box.right, box.bottom + th});
    }
    return p;
}

int HitTestBox(const ClientBox& box, int x, int y) {
    // Corners and edges are the last pixels inside the box.
    const int l = box.left;
    const int t = box.top;
    const int r = box.right - 1;
    const int b = box.bottom - 1;
    const auto near = [](int a, int v) { return std::abs(a - v) <= kTolerance; };
    // Corners are tested before edges, and on a box so small that corner zones overlap the first
    // match wins, here the top-left.
    if (near(x, l) && near(y, t)) {
        return 3;
    }
    if (near(x, r) && near(y, b)) {
        return 5;
    }
    if (near(x, r) && near(y, t)) {
        return 4;
    }
    if (near(x, l) && near(y, b)) {
        return 6;
    }
    // Leaves out the corner zones, so an edge is grabbed only along its middle part. On a box from
    // 0 to 100 the left edge answers for y from 6 to 93.
    const bool betweenRows = y > t + kTolerance && y < b - kTolerance;
    const bool betweenColumns = x > l + kTolerance && x < r - kTolerance;
    if (near(x, l) && betweenRows) {
        return 7;
    }
    if (near(x, r) && betweenRows) {
        return 9;
    }
    if (near(y, t) && betweenColumns) {
        return 8;
    }
    if (near(y, b) && betweenColumns) {
        return 10;
    }
    if (betweenRows && betweenColumns) {
        return kDragMove;
    }
    return kDragNone;
}

// The caller must pass the returned mode to the next call, otherwise a drag that has crossed the
// opposite edge would go on moving the wrong one. Modes without a corner or edge, kDragMove among
// them, leave the box as it is.
int DragBoxEdge(ClientBox& box, int mode, int x, int y) {
    // Work on the last pixels inside, as the corners are drawn.
    int l = box.left;
    int t = box.top;
    int r = box.right - 1;
    int b = box.bottom - 1;
    switch (mode) {
        case 3:
            l = x;
            t = y;
            break;
        case 4:
            r = x;
            t = y;
            break;
        case 5:
            r = x;
            b = y;
            break;
        case 6:
            l = x;
            b = y;
            break;
        case 7:
            l = x;
            break;
        case 8:
            t = y;
            break;
        case 9:
            r = x;
            break;
        case 10:
            b = y;
            break;
        default:
            return mode;
    }
    if (l > r) {
        std::swap(l, r);
        // Swaps left and right in the mode and leaves top and bottom alone: 3 becomes 4, 7 becomes
        // 9. If the vertical swap follows too, 3 ends as 5. The index stays within the table
        // because other modes returned above.
        static constexpr int kMirror[11] = {0, 1, 2, 4, 3, 6, 5, 9, 8, 7, 10};
        mode = kMirror[mode];
    }
    if (t > b) {
        std::swap(t, b);
        static constexpr int kFlip[11] = {0, 1, 2, 6, 5, 4, 3, 7, 10, 9, 8};
        mode = kFlip[mode];
    }
    box = ClientBox{l, t, r + 1, b + 1};
    return mode;
}

std::unique_ptr<CTiledImage> CutRepeatTile(const CTiledImage& layer, const RepeatBox& c) {
    auto tile = std::make_unique<CTiledImage>();
    tile->CreateFilled(c.width, c.height, layer.m_nBits, RGB(255, 255, 255));
    ImageToolkit().CopyImageAttributes(*tile, layer);
    // Blocks follow the new image's own tile size, with interleaved tiles taken together; the
    // minimum of 1 keeps both loops advancing.
    const int blockWidth = std::max(tile->m_nTileWidth, 1);
    const int blockHeight = std::max(tile->m_nTileHeight * tile->m_nInterleave, 1);
    CProgressWnd progress(c.height, "");
    for (int y = 0; y < c.height; y += blockHeight) {
        // The last block of each direction is cut short: a height of 250 in blocks of 64 ends with
        // 58 rows.
        const int rows = std::min(blockHeight, c.height - y);
        for (int x = 0; x < c.width; x += blockWidth) {
            const int columns = std::min(blockWidth, c.width - x);
            StretchToImage(layer, *tile, x, y, columns, rows, c.left + x, c.top + y, columns, rows,
                           0, 0);
        }
        // Escape is noticed once per row of blocks, and the throw releases the unfinished image
        // through its unique_ptr.
        if (progress.StepIt(y + rows) == kEscapeKey) {
            throw ErrorId(kUserBreak);
        }
    }
    return tile;
}

}  // namespace orv
