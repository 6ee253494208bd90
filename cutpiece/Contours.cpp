/*
 * Finds the regions of a classified map one after another, row by row from the top, and turns
 * their borders into contours. For each one the search picks a start pixel, the tracer walks the
 * border, and the marking step flags the region's pixels before the search goes on. The map itself
 * carries the state between rounds: a pixel below 128 is still to be traced, one with the top bit
 * set is passed over. Contours that pass the size filter are mapped through the grid and widen the
 * common bounds.
 */
#include "cutpiece/Contours.h"

#include <algorithm>

#include "cutpiece/CutPieceStrings.h"
#include "cutpiece/PieceRaster.h"
#include "cutpiece/StdGrid.h"
#include "platform/Context.h"
#include "platform/Progress.h"

std::vector<POINT> TraceRegion(const PieceRaster& map, int x, int y, std::size_t limit) {
    const int u = map.Pixel(x, y);
    auto holds = [&](int px, int py) { return map.Pixel(px, py) == u; };
    // The pixel whose square lies in direction (sx, sy) from corner (cx, cy).
    auto pixelAt = [&](int cx, int cy, int sx, int sy) {
        return holds(sx < 0 ? cx - 1 : cx, sy < 0 ? cy - 1 : cy);
    };
    std::vector<POINT> path{POINT{x, y}};
    int cx = x;
    int cy = y + 1;
    int dx = 0;
    int dy = 1;
    path.push_back(POINT{cx, cy});
    while (cx != x || cy != y) {
        if (path.size() >= limit) {
            return {};
        }
        // Left of travel on a screen (rows growing downwards).
        const int lx = dy;
        const int ly = -dx;
        // The pixel ahead on the right is asked first, so pixels of the region that touch only at
        // a corner stay in one contour. A lone pixel at (5, 3) gives (5,3), (5,4), (6,4), (6,3),
        // (5,3): five points, the first repeated.
        if (pixelAt(cx, cy, dx - lx, dy - ly)) {
            const int turnX = -lx;  // turn right
            const int turnY = -ly;
            dx = turnX;
            dy = turnY;
        } else if (!pixelAt(cx, cy, dx + lx, dy + ly)) {
            dx = lx;  // turn left
            dy = ly;
        }
        cx += dx;
        cy += dy;
        path.push_back(POINT{cx, cy});
    }
    return path;
}

namespace {

// Sets the top bit of the region's pixels inside the contour and clears it
// on every other pixel there; false when the contour cannot be scan-converted.
bool MarkRegion(PieceRaster& map, const std::vector<DPoint>& contour, int u, long long& area) {
    CCurveResult engine;
    std::vector<ScanSpan> spans;
    if (engine.ScanConvertPolygon(contour.data(), static_cast<int>(contour.size()), spans, 1) !=
        0) {
        return false;
    }
    area = 0;
    for (const ScanSpan& s : spans) {
        // Counts the whole span before clipping, including the pixels of holes inside the contour.
        area += s.x1 - s.x0;
        if (s.y < 0 || s.y >= map.height) {
            continue;
        }
        BYTE* row = map.rows[s.y];
        // Clearing the top bit inside the contour exposes what the region encloses: 254 becomes
        // 126 and is found in a later round. An island of 0 in that hole was marked 128 together
        // with the piece around it, and marking the hole brings it back to 0.
        for (int x = std::max(s.x0, 0); x < std::min(s.x1, map.width); ++x) {
            row[x] =
                row[x] == u ? static_cast<BYTE>(row[x] | 0x80) : static_cast<BYTE>(row[x] & 0x7F);
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<ContourSet> ExtractPieceContours(orv::Context& context, PieceRaster& map,
                                                 const StdGrid& grid, double gridSize,
                                                 double horResolution, double verResolution,
                                                 int smallestCount, int smallestArea) {
    if (map.bits != 8 || !grid.Usable()) {
        return nullptr;
    }
    CProgressWnd progress(context, map.height, context.LoadString(IDS_CP_TAKE_CONTOURS));
    if (progress.StepIt(0) == kEscapeKey) {
        return nullptr;
    }
    // Bounds a single trace: a map of 4000 by 3000 pixels allows 1,050,000 points.
    const std::size_t limit =
        (static_cast<std::size_t>(map.width) + static_cast<std::size_t>(map.height)) * 150;
    auto set = std::make_unique<ContourSet>();
    bool first = true;
    int startRow = 0;
    for (;;) {
        int sx = -1;
        int sy = -1;
        for (int y = startRow; y < map.height && sx < 0; ++y) {
            const BYTE* row = map.rows[y];
            for (int x = 0; x < map.width; ++x) {
                if (row[x] < 128) {
                    sx = x;
                    sy = y;
                    break;
                }
            }
        }
        if (sx < 0) {
            break;
        }
        // Pixels uncovered by the marking lie inside the contour, so no row above its first one
        // needs another look.
        startRow = sy;
        const int u = map.rows[sy][sx];
        const std::vector<POINT> path = TraceRegion(map, sx, sy, limit);
        if (path.empty()) {
            break;  // the work area filled up before the contour closed
        }
        std::vector<DPoint> contour(path.size());
        std::transform(path.begin(), path.end(), contour.begin(), [](const POINT& p) {
            return DPoint{static_cast<double>(p.x), static_cast<double>(p.y)};
        });
        long long area = 0;
        // An unmarked region would be found again at the same start for ever.
        if (!MarkRegion(map, contour, u, area)) {
            break;
        }
        const auto count = static_cast<long long>(contour.size());
        // With both limits at 100, 150 points enclosing 80 pixels are dropped, while 200 points
        // are kept whatever the area.
        const bool keep =
            count >= smallestCount && (count >= 2LL * smallestCount || area >= smallestArea);
        if (keep) {
            MapPointsThroughGrid(grid, 1, 1, gridSize, horResolution, verResolution, contour.data(),
                                 static_cast<int>(contour.size()));
            if (u != 0) {
                std::reverse(contour.begin(), contour.end());
            }
            for (const DPoint& p : contour) {
                const auto px = static_cast<float>(p.x);
                const auto py = static_cast<float>(p.y);
                if (first) {
                    set->minX = set->maxX = px;
                    set->minY = set->maxY = py;
                    first = false;
                }
                set->minX = std::min(set->minX, px);
                set->minY = std::min(set->minY, py);
                set->maxX = std::max(set->maxX, px);
                set->maxY = std::max(set->maxY, py);
            }
            set->entries.push_back(ContourEntry{std::move(contour), u});
        }
        if (progress.StepIt(sy) == kEscapeKey) {
            break;
        }
    }
    if (set->entries.empty()) {
        return nullptr;
    }
    return set;
}
