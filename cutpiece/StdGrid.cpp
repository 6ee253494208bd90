/*
 * Locates the nodes of a grid seen in a grey picture between four corner marks, and maps picture
 * points to table pixels through them. BuildStdGrid finds the grid lines along the four sides,
 * lays search lines between them across the picture, and crosses the points found there to get the
 * nodes. MapPointsThroughGrid then looks up the cell of each point and applies the affine map of
 * one of its two triangles. An inner search line with the wrong number of edges is interpolated
 * from its neighbours, while too few edges on a side give no grid at all.
 */
#include "cutpiece/StdGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/ops/LinearAlgebra.h"
#include "cutpiece/PieceRaster.h"

namespace {

constexpr double kPivotLimit = 1e-40;
constexpr std::size_t kMostEdges = 1000;

double Distance(const DPoint& a, const DPoint& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

DPoint ToD(const POINT& p) {
    return DPoint{static_cast<double>(p.x), static_cast<double>(p.y)};
}

// Which side of the edge from pi to pj the point lies on (<= 0 is inside).
double Side(const DPoint& pi, const DPoint& pj, double x, double y) {
    // Cross product of the edge and the vector to the point. With y downwards, the edge (0, 0) to
    // (0, 10) and the point (5, 5) give 0 * 5 - 10 * 5 = -50, which is inside.
    return (pj.x - pi.x) * (y - pi.y) - (pj.y - pi.y) * (x - pi.x);
}

}  // namespace

// Gaussian elimination on local copies, so the caller's row-by-row matrix and right side stay as
// they are. The solution is written only on success.
bool SolveLinear3(const double* matrix, const double* rhs, int n, double* solution) {
    if (n < 1 || n > 3) {
        return false;
    }
    double a[3][3];
    double b[3];
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            a[i][j] = matrix[i * n + j];
        }
        b[i] = rhs[i];
    }
    for (int j = 0; j < n; ++j) {
        int pivot = j;
        for (int i = j + 1; i < n; ++i) {
            // Taking the largest entry of the column keeps the factors at 1 or below and gets past
            // a zero on the diagonal.
            if (std::fabs(a[i][j]) > std::fabs(a[pivot][j])) {
                pivot = i;
            }
        }
        if (pivot != j) {
            std::swap(a[pivot], a[j]);
            std::swap(b[pivot], b[j]);
        }
        // Every pivot is checked, not only the last: a vanishing middle pivot
        // (three collinear points) would divide by zero.
        if (!(std::fabs(a[j][j]) >= kPivotLimit)) {
            // The negated test also ends up here for a NaN pivot.
            return false;
        }
        for (int i = j + 1; i < n; ++i) {
            if (std::fabs(a[i][j]) > kPivotLimit) {
                const double f = a[i][j] / a[j][j];
                for (int k = j; k < n; ++k) {
                    a[i][k] -= f * a[j][k];
                }
                b[i] -= f * b[j];
            }
        }
    }
    // Back substitution runs from the last unknown up, because row i needs the solutions after it.
    for (int i = n - 1; i >= 0; --i) {
        double s = b[i];
        for (int k = i + 1; k < n; ++k) {
            s -= a[i][k] * solution[k];
        }
        solution[i] = s / a[i][i];
    }
    return true;
}

// Each source point gives a matrix row x, y, 1. Solving once for the target x values and once for
// the target y values yields the two coefficient rows of the map. Collinear source points have no
// solution; out is then the identity.
bool AffineFromTriangles(const DPoint* source, const DPoint* target, Affine& out) {
    double m[9];
    double xs[3];
    double ys[3];
    for (int i = 0; i < 3; ++i) {
        m[i * 3] = source[i].x;
        m[i * 3 + 1] = source[i].y;
        m[i * 3 + 2] = 1;
        xs[i] = target[i].x;
        ys[i] = target[i].y;
    }
    double a[3];
    double b[3];
    if (!SolveLinear3(m, xs, 3, a) || !SolveLinear3(m, ys, 3, b)) {
        out = kIdentityAffine;
        return false;
    }
    out = Affine{a[0], a[1], a[2], b[0], b[1], b[2]};
    return true;
}

// Holds for a convex quad whose corners run so that its interior is on the non-positive side of
// each edge; the reverse order would reject inner points. Points on an edge count as inside, so
// neighbouring cells leave no gap between them.
bool PointInQuad(double x, double y, const DPoint* corners) {
    for (int i = 0; i < 4; ++i) {
        if (Side(corners[i], corners[(i + 1) % 4], x, y) > 0) {
            return false;
        }
    }
    return true;
}

// Walks the pixels of the segment, averages and smooths their grey, and returns the places where
// it changes most, in walking order. The result is empty when the segment is too long, cannot be
// traced, or has five pixels or fewer. The raster must be 8-bit, since Pixel packs three channels
// into one number at 24 bits.
std::vector<POINT> FindEdgesOnSegment(int x0, int y0, int x1, int y1, const PieceRaster& grey) {
    std::vector<POINT> edges;
    const POINT ends[2] = {POINT{x0, y0}, POINT{x1, y1}};
    // Room for a walk that takes every horizontal and vertical step singly: (0, 0) to (10, 4)
    // gives 17. The sum is 64-bit so that far-apart ends cannot overflow it.
    const long long steps = std::llabs(static_cast<long long>(x1) - x0) +
                            std::llabs(static_cast<long long>(y1) - y0) + 3;
    if (steps > (1 << 24)) {
        return edges;
    }
    std::vector<POINT> chain(static_cast<std::size_t>(steps));
    CCurveResult engine;
    if (engine.TracePolyline(ends, 2, chain.data(), static_cast<int>(chain.size())) != 0) {
        return edges;
    }
    const int count = engine.m_nCount;
    std::vector<int> s(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        const POINT& p = chain[k];
        // Mean of the pixel and its four neighbours. A neighbour outside the raster counts as -1,
        // which pulls the mean down at the picture's border.
        s[k] = (grey.Pixel(p.x, p.y) + grey.Pixel(p.x - 1, p.y) + grey.Pixel(p.x + 1, p.y) +
                grey.Pixel(p.x, p.y - 1) + grey.Pixel(p.x, p.y + 1)) /
               5;
    }
    if (count > 2) {
        std::vector<int> before;
        for (int pass = 0; pass < 5; ++pass) {
            // Each pass reads the previous pass's values from the copy, so a value already changed
            // in this pass does not feed the next one.
            before = s;
            for (int k = 1; k <= count - 3; ++k) {
                s[k] = (before[k - 1] + before[k + 1]) / 2;
            }
        }
    }
    std::vector<int> d(static_cast<std::size_t>(count), 0);
    int largest = 0;
    for (int k = 2; k <= count - 3; ++k) {
        // The difference across four pixels catches blurred edges too: grey 200 falling to 40
        // gives 160, as does a rise.
        d[k] = std::abs(s[k - 2] - s[k + 2]);
        largest = std::max(largest, d[k]);
    }
    // This average works in place: d[k - 1] is already the new value when d[k] is formed, so the
    // direction of the loop matters. 0, 0, 60, 0, 0 becomes 0, 30, 15, 7, 0.
    for (int k = 1; k <= count - 2; ++k) {
        d[k] = (d[k - 1] + d[k + 1]) / 2;
    }
    if (count <= 5) {
        return edges;
    }
    // A sixth of the strongest change, taken before the averaging: 120 gives 20. On an even grey
    // both sides are 0 and the strict comparison below finds nothing.
    const int threshold = largest / 6;
    // Chosen so that the first hit never counts as a neighbour; edges.back() would otherwise be
    // called on an empty list.
    int previous = -2;
    for (int j = 3; j <= count - 3 && edges.size() <= kMostEdges; ++j) {
        if (d[j] > threshold && d[j] >= d[j - 1] && d[j] >= d[j + 1]) {
            // Two adjacent positions both pass only when their values are equal, so a flat peak
            // yields one edge, at its last pixel.
            if (j == previous + 1) {
                edges.back() = chain[j];
            } else {
                edges.push_back(chain[j]);
            }
            previous = j;
        }
    }
    return edges;
}

// Returns n - 1 positions, one in each gap between consecutive edges, for search lines that should
// run between the grid lines. With fewer than six edges they are the midpoints; otherwise they
// shift gradually from one end's offset to the other's.
std::vector<DPoint> EdgeLinePositions(const POINT* edges, int n, const DPoint& start,
                                      const DPoint& end) {
    std::vector<DPoint> positions;
    if (n < 2) {
        return positions;
    }
    // e = 0 is edge i - 1 and e = 1 is edge i, so i starts at 1.
    auto mix = [&](int i, double e) {
        const DPoint a = ToD(edges[i - 1]);
        const DPoint b = ToD(edges[i]);
        return DPoint{(1 - e) * a.x + e * b.x, (1 - e) * a.y + e * b.y};
    };
    if (n < 6) {
        for (int i = 1; i < n; ++i) {
            positions.push_back(mix(i, 0.5));
        }
        return positions;
    }
    const double f = Distance(start, ToD(edges[0]));
    // The lower bound of 1 avoids a division by zero where two edges coincide.
    const double m = std::max(Distance(ToD(edges[0]), ToD(edges[1])), 1.0);
    const double g = Distance(end, ToD(edges[n - 1]));
    const double u = std::max(Distance(ToD(edges[n - 2]), ToD(edges[n - 1])), 1.0);
    // Gives the outer positions about the same distance from a grid line as the marks have. A
    // start mark 4 before the first edge and a first gap of 10 give v = 0.6, which is 4 before the
    // second edge. The clamp keeps positions off the lines themselves.
    const double v = std::clamp((m - f) / m, 0.1, 0.9);
    const double w = std::clamp(g / u, 0.1, 0.9);
    const int h = n / 2;
    for (int i = 1; i < n; ++i) {
        // With n = 10, h is 5. For v = 0.6 and w = 0.3, e is about 0.583 at i = 1, exactly 0.5 at
        // i = 5 and 0.34 at i = 9.
        const double e = i < h ? v + (0.5 - v) * i / (h + 1)
                               : (w - 0.5) * (i - h) / static_cast<double>(n - h) + 0.5;
        positions.push_back(mix(i, e));
    }
    return positions;
}

namespace {

struct Cell {
    // -1 means no cell yet; it never equals a cell that was found.
    int c = -1;
    int r = -1;
    bool operator==(const Cell&) const = default;
};

// The cell's corners in the order A, C, D, B (A top-left, clockwise on screen).
std::array<DPoint, 4> QuadOf(const StdGrid& g, Cell cell) {
    // Going down the left side first puts the interior on the side PointInQuad accepts.
    return {g.Node(cell.r, cell.c), g.Node(cell.r + 1, cell.c), g.Node(cell.r + 1, cell.c + 1),
            g.Node(cell.r, cell.c + 1)};
}

// Tries the previous cell first, which spares the full scan when successive points lie close
// together. A point on a shared edge therefore stays in the cell it came from.
Cell FindCell(const StdGrid& g, const DPoint& p, Cell previous) {
    if (previous.c >= 0 && PointInQuad(p.x, p.y, QuadOf(g, previous).data())) {
        return previous;
    }
    for (int r = 0; r + 1 < g.rows; ++r) {
        for (int c = 0; c + 1 < g.columns; ++c) {
            if (PointInQuad(p.x, p.y, QuadOf(g, Cell{c, r}).data())) {
                return Cell{c, r};
            }
        }
    }
    // Outside the grid: the border cell of the nearest border node extrapolates.
    Cell best{0, 0};
    double bestDistance = Distance(p, g.Node(0, 0));
    auto test = [&](int nodeRow, int nodeColumn, Cell cell) {
        const double d = Distance(p, g.Node(nodeRow, nodeColumn));
        if (d < bestDistance) {
            bestDistance = d;
            best = cell;
        }
    };
    // A node on the right or bottom border belongs to the cell one index before it, hence the - 2.
    // On equal distance the earlier node wins.
    for (int r = 0; r <= g.rows - 2; ++r) {
        test(r, 0, Cell{0, r});
        test(r, g.columns - 1, Cell{g.columns - 2, r});
    }
    for (int c = 0; c <= g.columns - 2; ++c) {
        test(0, c, Cell{c, 0});
        test(g.rows - 1, c, Cell{c, g.rows - 2});
    }
    return best;
}

}  // namespace

// Maps the points in place and returns how many were mapped, 0 when the grid cannot be used.
// Points beyond the grid are mapped too, by extending the border cell that FindCell picks.
int MapPointsThroughGrid(const StdGrid& grid, int columnOrigin, int rowOrigin, double gridSize,
                         double horResolution, double verResolution, DPoint* points, int count) {
    if (count < 1 || !grid.Usable()) {
        return 0;
    }
    // Position of grid line k in pixels: a grid size in millimetres over 25.4 gives inches. Origin
    // 2, k = 3, size 25.4 and resolution 300 give 1500.
    auto tableX = [&](int k) { return horResolution * ((columnOrigin + k) * gridSize / 25.4); };
    auto tableY = [&](int k) { return verResolution * ((rowOrigin + k) * gridSize / 25.4); };
    Cell previous;
    Affine upper = kIdentityAffine;
    Affine lower = kIdentityAffine;
    for (int i = 0; i < count; ++i) {
        DPoint& p = points[i];
        const Cell cell = FindCell(grid, p, previous);
        const DPoint& b = grid.Node(cell.r, cell.c + 1);
        const DPoint& c = grid.Node(cell.r + 1, cell.c);
        const DPoint& d = grid.Node(cell.r + 1, cell.c + 1);
        // The two maps depend on the cell alone, so they are solved again only when it changes;
        // the first point always gets here.
        if (!(cell == previous)) {
            const DPoint a = grid.Node(cell.r, cell.c);
            const DPoint a2{tableX(cell.c), tableY(cell.r)};
            const DPoint b2{tableX(cell.c + 1), tableY(cell.r)};
            const DPoint c2{tableX(cell.c), tableY(cell.r + 1)};
            const DPoint d2{tableX(cell.c + 1), tableY(cell.r + 1)};
            // The triangles share the diagonal b - c and its targets, so both maps agree along it
            // and a contour crossing it does not break.
            const DPoint s0[3] = {a, b, c};
            const DPoint t0[3] = {a2, b2, c2};
            const DPoint s1[3] = {b, c, d};
            const DPoint t1[3] = {b2, c2, d2};
            AffineFromTriangles(s0, t0, upper);
            AffineFromTriangles(s1, t1, lower);
            previous = cell;
        }
        p = Apply(PickTriangle(p.x, p.y, b, c, d) == 1 ? lower : upper, p);
    }
    return count;
}

namespace {

// Lines of a table: `lines` of `points` points each.
using Table = std::vector<std::vector<POINT>>;

// Fills every invalid line k from line k - 1 and the next valid line j by
// integer interpolation; the last line is always valid.
void FillInvalid(Table& table, std::vector<bool>& valid) {
    const int lines = static_cast<int>(table.size());
    // Going upwards means line k - 1 is valid by now, either found or just filled in.
    for (int k = 1; k < lines; ++k) {
        if (valid[k]) {
            continue;
        }
        int j = k + 1;
        while (j < lines - 1 && !valid[j]) {
            ++j;
        }
        const int span = j - k + 1;
        for (std::size_t i = 0; i < table[k].size(); ++i) {
            const POINT& p = table[k - 1][i];
            const POINT& q = table[j][i];
            table[k][i] = POINT{(p.x * (j - k) + q.x + span / 2) / span,
                                (p.y * (j - k) + q.y + span / 2) / span};
        }
        valid[k] = true;
    }
}

// Line 0 from the first side's edges, lines 1 .. n - 1 searched between the
// positions on the two crossing sides, line n from the opposite side's edges.
Table BuildTable(int lines, int points, const std::vector<POINT>& firstEdges,
                 const std::vector<POINT>& lastEdges, const std::vector<DPoint>& from,
                 const std::vector<DPoint>& to, const PieceRaster& grey) {
    // One line more than there are grid lines, so that each grid line has a table line on both
    // sides. Both edge lists must hold at least `points` entries.
    Table table(static_cast<std::size_t>(lines) + 1,
                std::vector<POINT>(static_cast<std::size_t>(points)));
    std::vector<bool> valid(table.size(), false);
    std::copy_n(firstEdges.begin(), points, table[0].begin());
    std::copy_n(lastEdges.begin(), points, table[lines].begin());
    valid[0] = true;
    valid[static_cast<std::size_t>(lines)] = true;
    for (int k = 1; k < lines; ++k) {
        // There are lines - 1 positions on each crossing side; position k - 1 lies between grid
        // lines k - 1 and k.
        const POINT a = RoundPoint(from[static_cast<std::size_t>(k) - 1]);
        const POINT b = RoundPoint(to[static_cast<std::size_t>(k) - 1]);
        const std::vector<POINT> found = FindEdgesOnSegment(a.x, a.y, b.x, b.y, grey);
        // Only an exact count is accepted: one missed or extra edge would shift the later points
        // to the wrong grid line.
        if (static_cast<int>(found.size()) == points) {
            table[k] = found;
            valid[k] = true;
        }
    }
    FillInvalid(table, valid);
    return table;
}

// count may be less than the number of edges; the rest are ignored, and the end distance is
// measured from edge count - 1.
std::vector<DPoint> PositionsOf(const std::vector<POINT>& edges, int count, const POINT& start,
                                const POINT& end) {
    return EdgeLinePositions(edges.data(), count, ToD(start), ToD(end));
}

}  // namespace

// The marks go round the grid: top-left, top-right, bottom-right, bottom-left. Returns nothing if
// either direction has fewer than two grid lines.
std::optional<StdGrid> BuildStdGrid(const std::array<POINT, 4>& marks, const PieceRaster& grey) {
    const POINT& m0 = marks[0];
    const POINT& m1 = marks[1];
    const POINT& m2 = marks[2];
    const POINT& m3 = marks[3];
    // Opposite sides are walked in the same direction, so equal indexes on both mean the same grid
    // line.
    const auto top = FindEdgesOnSegment(m0.x, m0.y, m1.x, m1.y, grey);
    const auto bottom = FindEdgesOnSegment(m3.x, m3.y, m2.x, m2.y, grey);
    const auto left = FindEdgesOnSegment(m0.x, m0.y, m3.x, m3.y, grey);
    const auto right = FindEdgesOnSegment(m1.x, m1.y, m2.x, m2.y, grey);
    // Surplus edges at the end of the longer side are dropped: 12 on top and 11 below give 11
    // columns.
    const int columns = static_cast<int>(std::min(top.size(), bottom.size()));
    const int rows = static_cast<int>(std::min(left.size(), right.size()));
    // A grid under 2 x 2 nodes has no cell to map through.
    if (columns < 2 || rows < 2) {
        return std::nullopt;
    }
    const auto topPositions = PositionsOf(top, columns, m0, m1);
    const auto bottomPositions = PositionsOf(bottom, columns, m3, m2);
    const auto leftPositions = PositionsOf(left, rows, m0, m3);
    const auto rightPositions = PositionsOf(right, rows, m1, m2);
    const Table rowTable =
        BuildTable(rows, columns, top, bottom, leftPositions, rightPositions, grey);
    const Table columnTable =
        BuildTable(columns, rows, left, right, topPositions, bottomPositions, grey);

    StdGrid grid;
    grid.columns = columns;
    grid.rows = rows;
    grid.nodes.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), DPoint{});
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // p1 and p2 lie on vertical grid line c, above and below horizontal line r; q1 and q2
            // lie on line r, left and right of line c. Where the two connecting lines cross is the
            // node, so it is never searched for directly at the crossing.
            const POINT& p1 = rowTable[r][c];
            const POINT& p2 = rowTable[r + 1][c];
            const POINT& q1 = columnTable[c][r];
            const POINT& q2 = columnTable[c + 1][r];
            std::array<double, 2> at{};
            std::array<double, 2> params{};
            DPoint& node = grid.nodes[static_cast<std::size_t>(r) * columns + c];
            if (IntersectLines(
                    at, params, LineSegment{double(p1.x), double(p1.y), double(p2.x), double(p2.y)},
                    LineSegment{double(q1.x), double(q1.y), double(q2.x), double(q2.y)}) != 0) {
                node = DPoint{at[0], at[1]};
            } else {
                // Parallel lines have no crossing: the four points' mean.
                node = DPoint{(p1.x + p2.x + q1.x + q2.x) / 4.0, (p1.y + p2.y + q1.y + q2.y) / 4.0};
            }
        }
    }
    return grid;
}
