#pragma once
// Table calibration: the standard grid found in a camera picture of a printed
// grid, and the piecewise affine mapping it gives from camera pixels to table
// millimetres and printer pixels. Each grid cell is cut along its B-C
// diagonal into two triangles with an affine transform each.

#include <array>
#include <optional>
#include <vector>

#include "core/draw/CurveResult.h"

struct PieceRaster;

// column count x row count nodes, row after row, in camera pixels. Node
// (row r, column c) lies on the table at ((c + 1) g, (r + 1) g) mm.
struct StdGrid {
    int columns = 0;
    int rows = 0;
    std::vector<DPoint> nodes;

    const DPoint& Node(int r, int c) const {
        return nodes[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) +
                     static_cast<std::size_t>(c)];
    }
    // A grid that maps: at least 2 x 2 nodes.
    bool Usable() const { return columns >= 2 && rows >= 2; }
};

// x' = a0 x + a1 y + a2, y' = a3 x + a4 y + a5.
using Affine = std::array<double, 6>;
constexpr Affine kIdentityAffine{1, 0, 0, 0, 1, 0};

inline DPoint Apply(const Affine& t, const DPoint& p) {
    return DPoint{t[0] * p.x + t[1] * p.y + t[2], t[3] * p.x + t[4] * p.y + t[5]};
}

// Gaussian elimination with partial pivoting of an n x n system (n <= 3,
// row-major); false when a pivot is below 1e-40 or n > 3.
bool SolveLinear3(const double* matrix, const double* rhs, int n, double* solution);
// The transform taking the three source points to the targets; the identity
// and false when the source points are collinear.
bool AffineFromTriangles(const DPoint* source, const DPoint* target, Affine& out);
// (x, y) on the inner side of every edge of the quadrilateral (corners in order).
bool PointInQuad(double x, double y, const DPoint* corners);
// 1 (triangle B, C, D) or 0 (triangle A, B, C) of the cell with corners B, C, D.
inline int PickTriangle(double x, double y, const DPoint& b, const DPoint& c, const DPoint& d) {
    auto side = [x, y](const DPoint& pi, const DPoint& pj) {
        return (pj.x - pi.x) * (y - pi.y) - (pj.y - pi.y) * (x - pi.x);
    };
    return side(b, c) <= 0 && side(c, d) <= 0 && side(d, b) <= 0 ? 1 : 0;
}

// Edge points (grey-level steps) along the segment in an 8-bit raster.
std::vector<POINT> FindEdgesOnSegment(int x0, int y0, int x1, int y1, const PieceRaster& grey);
// count - 1 positions between consecutive edge points of a segment from start to end.
std::vector<DPoint> EdgeLinePositions(const POINT* edges, int count, const DPoint& start,
                                      const DPoint& end);
// Maps the points in place from camera pixels to printer pixels through the
// grid; the points' count, 0 for none or a grid under 2 x 2 nodes.
int MapPointsThroughGrid(const StdGrid& grid, int columnOrigin, int rowOrigin, double gridSize,
                         double horResolution, double verResolution, DPoint* points, int count);

// The grid seen in the picture inside four marks set clockwise from the
// top-left corner; none when a side shows no edges or the grid would have
// fewer than 2 x 2 nodes.
std::optional<StdGrid> BuildStdGrid(const std::array<POINT, 4>& marks, const PieceRaster& grey);
