#pragma once
// Contours of the piece map: the boundary of every region (pieces, the holes
// in them and islands in the holes) traced along pixel corners, filtered by
// size and carried through the standard grid into printer pixels.

#include <memory>
#include <vector>

#include "core/draw/CurveResult.h"

namespace orv {
class Context;
}
struct PieceRaster;
struct StdGrid;

struct ContourEntry {
    std::vector<DPoint> points;  // printer pixels; closed (the last repeats the first)
    int region = 0;              // 0 a piece (or an island in a hole), 125 or 126 a hole
};

struct ContourSet {
    float minX = 0;
    float minY = 0;
    float maxX = 0;
    float maxY = 0;
    std::vector<ContourEntry> entries;  // pieces in trace order, holes reversed
};

// Traces the regions of pixels below 128 (marking each traced region in the
// map's top bit, so the map is changed), drops contours of fewer than
// smallestCount points and those of fewer than twice that whose area is below
// smallestArea, and maps the rest through the grid. Shows the progress
// indicator "取轮廓"; Esc ends with what was found. None when nothing was
// kept, the grid cannot map, or Esc came before the first contour.
std::unique_ptr<ContourSet> ExtractPieceContours(orv::Context& context, PieceRaster& map,
                                                 const StdGrid& grid, double gridSize,
                                                 double horResolution, double verResolution,
                                                 int smallestCount, int smallestArea);

// The closed corner path of the region of value U whose first pixel in
// raster order is (x, y), region on the left of travel; empty when it runs
// past `limit` points before closing.
std::vector<POINT> TraceRegion(const PieceRaster& map, int x, int y, std::size_t limit);
