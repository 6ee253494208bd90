// The threshold-matrix builders: AM dot, hexagon-derived cell, DurOzar,
// two-centre cell, FM sand and the pattern image.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/tiles/TiledImage.h"
#include "halftone/DotOrder.h"
#include "halftone/HalftoneStrings.h"
#include "halftone/Screening.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Progress.h"
#include "platform/Random.h"
#include "platform/Strings.h"

namespace {

// Fills the threshold matrix cell by cell with levels, mostly by letting several dot orders grow
// in turn around their centres until each level has its share of the cells. A builder sizes the
// matrix, fills it with a value that marks a free cell, sets up its orders and centres, and hands
// them to RunLevels with a function that maps a point to a matrix index. Flat builders wrap points
// with Mod and clear the tile table; angled ones call SetUpAngledTile first, because TileCellCount
// and PlaceAngled read the table and period it leaves behind. The sand and pattern builders fill
// the matrix without RunLevels.
constexpr double kPiMatrix = 3.1415926;
// The digits of both constants matter. The angled set-up truncates rotated corners to whole cells,
// so even a tiny change of the angle can move a corner by one cell and alter the tile.
constexpr double kPiOrders = 3.14159265;

// Adding a half and truncating rounds to nearest for values from zero up. Truncation goes towards
// zero, so -1.7 gives -1 here, where the lround in ToCellRounded gives -2.
int Nearest(double v) {
    return static_cast<int>(v + 0.5);
}

// The % operator keeps the sign of v, so negative remainders are lifted by m: Mod(-3, 10) is 7.
// Points left of or above the matrix thus come back in at the far side. m must be positive.
int Mod(int v, int m) {
    const int r = v % m;
    return r < 0 ? r + m : r;
}

// Callers rely on this never returning, as they go on to allocate from the sizes just tested.
// matrixWidth and matrixHeight may already hold the refused values when it throws.
[[noreturn]] void BadGeometry() {
    throw ErrorId(kIdsInvalidResolution);
}

// A centre taken to a cell, and the remainder the order grows about.
struct SubCell {
    int x;
    int y;
    // Cell plus remainder gives back the exact position, so a remainder can be negative: 8.66
    // becomes cell 9 with -0.34.
    double fx;
    double fy;
};

SubCell ToCell(double x, double y) {
    const int cx = Nearest(x);
    const int cy = Nearest(y);
    return {cx, cy, x - cx, y - cy};
}

SubCell ToCellRounded(double x, double y) {
    const int cx = static_cast<int>(std::lround(x));
    const int cy = static_cast<int>(std::lround(y));
    return {cx, cy, x - cx, y - cy};
}

}  // namespace

// ---- The common level loop ----------------------------------------------------------

template <class Place, class Target>
long long CScreening::RunLevels(std::vector<CDotOrder>& orders, std::size_t firstOrder,
                                std::size_t orderCount, Place place, BYTE fill, int first, int last,
                                Target target, long long placed) {
    // The levels run up or down from first to last, both included. target(j) is the running total
    // of cells due after the j-th level, not the count for that level alone, and placed carries
    // that total from level to level.
    const int step = last >= first ? 1 : -1;
    std::size_t cur = 0;
    std::size_t idle = 0;  // orders in a row that yielded nothing
    for (int level = first, j = 0;; level += step, ++j) {
        const long long goal = target(j);
        while (placed < goal) {
            if (idle >= orderCount) {
                return placed;  // every order exhausted: the level can never be reached
            }
            // The orders take turns by one point each, so the dots grow together and their
            // sequence in the vector decides which gets a cell first. A turn is used up even when
            // the point turns out to be taken or refused.
            CDotOrder& o = orders[firstOrder + cur];
            cur = (cur + 1) % orderCount;
            int x = 0;
            int y = 0;
            if (!o.TakeNext(x, y)) {
                ++idle;
                continue;
            }
            // Any point an order yields, usable or not, resets the count, so the loop gives up
            // only after a full round in which no order had a point left.
            idle = 0;
            const long long index = place(o, x, y);
            // A negative index means the place function refused the point. Only cells that still
            // hold the fill value are free, so an earlier level is never overwritten, provided
            // that fill differs from the levels used; a last level equal to fill leaves the bytes
            // as they are.
            if (index >= 0 && matrix[static_cast<std::size_t>(index)] == fill) {
                matrix[static_cast<std::size_t>(index)] = static_cast<BYTE>(level);
                ++placed;
            }
        }
        if (level == last) {
            break;
        }
    }
    return placed;
}

// ---- Angled tiles -------------------------------------------------------------------

CScreening::AngledTile CScreening::SetUpAngledTile(int w0, int h0, double theta) {
    AngledTile t;
    t.theta = theta;
    const double cs = std::cos(theta);
    const double sn = std::sin(theta);
    const auto rot = [&](double x, double y, int& ox, int& oy) {
        ox = static_cast<int>(x * cs - y * sn);
        oy = static_cast<int>(y * cs + x * sn);
    };
    rot(0, 0, t.r0x, t.r0y);
    rot(w0 - 1, 0, t.r1x, t.r1y);
    rot(w0 - 1, h0 - 1, t.r2x, t.r2y);
    // The fourth corner is derived from the other three instead of being rotated and truncated
    // itself. Opposite edges are then the same whole-number vectors, a and b below, and c is
    // exactly a + b, without which the wrap rows would not fit together.
    t.r3x = t.r0x - t.r1x + t.r2x;
    t.r3y = t.r0y - t.r1y + t.r2y;
    // Moves the tile sideways so that r3, the start of the matrix columns, is at column 0. The
    // rows need no shift, since r0 is the rotated origin and stays at row 0.
    const int shift = t.r3x;
    t.r0x -= shift;
    t.r1x -= shift;
    t.r2x -= shift;
    t.r3x -= shift;
    const int ax = t.r1x - t.r0x, ay = t.r1y - t.r0y;
    const int bx = t.r3x - t.r0x, by = t.r3y - t.r0y;
    const int cx = t.r2x - t.r0x, cy = t.r2y - t.r0y;
    // A tile needs height; a top edge without height (small angles turn the
    // box by less than a cell) is a horizontal edge, whose slope is never
    // needed below.
    if (by <= 0 || ay < 0 || cy <= 0) {
        BadGeometry();
    }
    matrixWidth = t.r1x - t.r3x + 1;
    matrixHeight = cy + 1;
    if (matrixWidth < 1 || matrixWidth > 65535 || matrixHeight > 65535) {
        BadGeometry();
    }
    // One step along c, cy rows down and cx columns across, reaches the same cell of the next
    // tile. PlaceAngled uses this to bring distant rows back.
    tilePeriodRows = cy;
    tilePeriodShift = cx;
    matrix.assign(static_cast<std::size_t>(matrixWidth) * static_cast<std::size_t>(matrixHeight),
                  254);
    tileRows.assign(static_cast<std::size_t>(matrixHeight) + 1, TileRowSpan{});
    // The edges' columns as exact fractions: a slope rounded to a float or a
    // double can put an edge that meets a whole column one cell short.
    const auto edge = [](int x0, int y0, int dx, int dy, int y) {
        if (y == y0 || dy == 0) {
            return x0;
        }
        return static_cast<int>(
            (static_cast<long long>(x0) * dy + static_cast<long long>(y - y0) * dx) / dy);
    };
    for (int y = 0; y <= cy; ++y) {
        TileRowSpan& s = tileRows[static_cast<std::size_t>(y)];
        // The left border follows b from r0 down to r3 and then a from r3 to r2. The right border
        // on the next line follows a first, down to r1, and then b.
        s.leftCol = y < t.r3y ? edge(t.r0x, t.r0y, bx, by, y) : edge(t.r3x, t.r3y, ax, ay, y);
        s.rightCol = y < t.r1y ? edge(t.r0x, t.r0y, ax, ay, y) : edge(t.r1x, t.r1y, bx, by, y);
        s.leftRow = s.rightRow = y;
        // Row cy only repeats row 0 one period on; the rows a position is
        // ever normalised into are 0 .. cy - 1.
        if (y < cy && (s.rightCol < s.leftCol || s.leftCol < 0 || s.rightCol >= matrixWidth)) {
            BadGeometry();  // a tile row without cells
        }
    }
    // This needs a loop of its own, since a wrap can lead to a later row whose columns must
    // already be known. Leaving over an edge parallel to b moves by a, and over one parallel to a
    // moves by b. With ay = 10, by = 30 and cy = 40, row 5 leads left to row 15, and row 35 leads
    // left to row 5.
    for (int y = 0; y <= cy; ++y) {
        TileRowSpan& s = tileRows[static_cast<std::size_t>(y)];
        const int lr = y < t.r3y ? y + ay : y - by;
        const int rr = y < t.r1y ? y + by : y - ay;
        s.leftWrapRow = lr;
        s.leftWrapCol = tileRows[static_cast<std::size_t>(lr)].rightCol;
        s.rightWrapRow = rr;
        s.rightWrapCol = tileRows[static_cast<std::size_t>(rr)].leftCol;
    }
    tileRows[static_cast<std::size_t>(matrixHeight)] = tileRows[static_cast<std::size_t>(cy)];
    const double la = std::hypot(ax, ay);
    const double lb = std::hypot(bx, by);
    const double lc = std::hypot(t.r1x - t.r3x, t.r1y - t.r3y);
    // Heron's formula for the triangle r0, r1, r3, which is half the tile. The doubled, truncated
    // area serves here to refuse a collapsed tile; the builders take their exact cell count from
    // TileCellCount.
    const double s = (la + lb + lc) / 2;
    t.cells = 2.0 * static_cast<double>(static_cast<long long>(
                        std::sqrt(std::max(0.0, s * (s - la) * (s - lb) * (s - lc)))));
    if (t.cells < 1) {
        BadGeometry();
    }
    boxWidth = w0;
    boxHeight = h0;
    return t;
}

// Counts the cells from the row spans, so the level goals match the cells that PlaceAngled can
// reach. Row tilePeriodRows is left out because it repeats row 0. Valid only after
// SetUpAngledTile.
long long CScreening::TileCellCount() const {
    long long n = 0;
    for (int y = 0; y < tilePeriodRows; ++y) {
        const TileRowSpan& s = tileRows[static_cast<std::size_t>(y)];
        n += s.rightCol - s.leftCol + 1;
    }
    return n;
}

// Walks a position sideways from tile to tile until it lies inside its row's span. The row must
// already be in 0 .. tilePeriodRows - 1, and the wrap rows keep it there.
void CScreening::Normalise(int& x, int& row) const {
    // Each step moves by about a tile width, so a position a few tiles away
    // settles in a few steps; the bound only guards a damaged table.
    for (int guard = 0; guard < 1 << 20; ++guard) {
        const TileRowSpan& s = tileRows[static_cast<std::size_t>(row)];
        if (x < s.leftCol) {
            // The + 1 makes the rows join without a gap: x = leftCol - 1 lands exactly on the last
            // column of the wrap row. The right-hand case mirrors it, with rightCol + 1 landing on
            // the wrap row's first column.
            x += s.leftWrapCol - s.leftCol + 1;
            row += s.leftWrapRow - s.leftRow;
        } else if (x > s.rightCol) {
            x += s.rightWrapCol - s.rightCol - 1;
            row += s.rightWrapRow - s.rightRow;
        } else {
            return;
        }
    }
}

// Brings any position into the tile, rows first, because Normalise indexes the table by row. With
// a period of 40 rows and a shift of 12, (30, 45) becomes (18, 5) before the sideways step.
// tilePeriodRows must be positive: the flat builders set it to 0, and with that the first loop
// would not end.
void CScreening::PlaceAngled(int& x, int& y) const {
    while (y >= tilePeriodRows) {
        y -= tilePeriodRows;
        x -= tilePeriodShift;
    }
    while (y < 0) {
        y += tilePeriodRows;
        x += tilePeriodShift;
    }
    Normalise(x, y);
}

// ---- AM dot ---------------------------------------------------------------------------

void CScreening::BuildDotMatrix() {
    // Makes the cell side odd so that each dot has a middle cell. A dpiOut / lpi of 16 gives b =
    // 17, a matrix of 51 by 51 and centres at 8, 25 and 42.
    const int b = 2 * ((static_cast<int>(dpiOut / lpi) + 1) / 2) + 1;
    matrixWidth = matrixHeight = 3 * b;
    tileRows.clear();
    tilePeriodRows = tilePeriodShift = 0;
    matrix.assign(static_cast<std::size_t>(matrixWidth) * static_cast<std::size_t>(matrixHeight),
                  254);
    // 0.75 b is a little more than the 0.707 b from the middle of a square cell to its corner.
    const int n = 2 + static_cast<int>(0.75 * b);
    const int m = (b - 1) / 2;
    std::vector<CDotOrder> orders(9);
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            CDotOrder& o = orders[static_cast<std::size_t>(j * 3 + i)];
            DotShape == 1 ? o.BuildEllipse169(n) : o.BuildRoundAbout(n, 0, 0);
            o.centreX = m + i * b;
            o.centreY = m + j * b;
        }
    }
    const long long cells = static_cast<long long>(matrixWidth) * matrixHeight;
    const int w = matrixWidth, h = matrixHeight;
    RunLevels(
        orders, 0, 9,
        [w, h](const CDotOrder&, int x, int y) {
            return static_cast<long long>(Mod(y, h)) * w + Mod(x, w);
        },
        254, 0, 253, [cells](int k) { return (k + 1) * cells / 255; }, 0);
}

// Builds the levels from both ends: dark dots grow upwards from 0 at the cell corners, then light
// dots grow downwards from 254 at the cell centres, and the two meet at 127 and 128. The fill is
// 255, which neither run writes.
void CScreening::BuildDotMatrixReverse() {
    // Even here, so that half a cell is a whole number of cells. A dpiOut / lpi below 1 gives 0
    // and is refused.
    const int d = 2 * ((static_cast<int>(dpiOut / lpi) + 1) / 2);
    if (d < 2) {
        BadGeometry();
    }
    matrixWidth = matrixHeight = 3 * d;
    tileRows.clear();
    tilePeriodRows = tilePeriodShift = 0;
    matrix.assign(static_cast<std::size_t>(matrixWidth) * static_cast<std::size_t>(matrixHeight),
                  255);
    const int n = 2 + static_cast<int>(1.5 * d);
    // Lists each of the nine corners once, in a scattered sequence. As RunLevels takes the orders
    // in turn, this sequence decides which dot gets the odd cells of a level.
    static constexpr int kCorners[9][2] = {{0, 0}, {1, 1}, {2, 1}, {0, 2}, {1, 0},
                                           {2, 2}, {2, 0}, {0, 1}, {1, 2}};
    std::vector<CDotOrder> orders(9);
    for (int i = 0; i < 9; ++i) {
        CDotOrder& o = orders[static_cast<std::size_t>(i)];
        DotShape == 1 ? o.BuildEllipse169(n) : o.BuildRoundAbout(n, 0, 0);
        o.centreX = kCorners[i][0] * d;
        o.centreY = kCorners[i][1] * d;
    }
    const int w = matrixWidth, hgt = matrixHeight;
    const long long half = static_cast<long long>(w) * hgt / 2;
    const int h = d / 2;
    // Holds the dark dots inside the diamond |ox| + |oy| <= h. Neighbouring diamonds meet at their
    // tips, so the dark half forms a checkerboard and leaves the squares between them for the
    // second run.
    const auto clipped = [w, hgt, h](const CDotOrder& o, int x, int y) -> long long {
        const int ox = x - o.centreX;
        const int oy = y - o.centreY;
        if (std::abs(oy) > h || std::abs(ox) > h - std::abs(oy)) {
            return -1;
        }
        return static_cast<long long>(Mod(y, hgt)) * w + Mod(x, w);
    };
    RunLevels(
        orders, 0, 9, clipped, 255, 0, 127, [half](int k) { return (k + 1) * half / 128; }, 0);
    const int s = Nearest(d / 2.0);
    // The same orders serve the light dots, moved by half a cell both ways to the cell centres.
    // Restart is needed because the first run has already used up points.
    for (CDotOrder& o : orders) {
        o.centreX = Mod(o.centreX + s, w);
        o.centreY = Mod(o.centreY + s, hgt);
        o.Restart();
    }
    RunLevels(
        orders, 0, 9,
        [w, hgt](const CDotOrder&, int x, int y) {
            return static_cast<long long>(Mod(y, hgt)) * w + Mod(x, w);
        },
        255, 254, 128, [half](int j) { return (j + 1) * half / 127; }, 0);
}

void CScreening::BuildAngledDotMatrix() {
    const int c = Nearest(dpiOut * 0.707 / lpi);
    const int h0 = 3 * c;
    const int w0 = DotShape == 1 ? 4 * c : 3 * c;
    const AngledTile t = SetUpAngledTile(w0, h0, angle * kPiMatrix / 180.0);
    // a and b become the steps between neighbouring dots, a third of the tile's edges. They stay
    // fractional here, and each centre is rounded only once, so rounding errors do not add up
    // across the tile.
    const double ax = (t.r1x - t.r0x + 1) / 3.0, ay = (t.r1y - t.r0y) / 3.0;
    const double bx = (t.r3x - t.r0x - 1) / 3.0, by = (t.r3y - t.r0y) / 3.0;
    const double cx = t.r2x - t.r0x, cy = t.r2y - t.r0y;
    const int n = c + 2;
    std::vector<CDotOrder> orders(9);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // A sixth of the diagonal c is about half of a plus half of b, the middle of a dot
            // cell. With i + 1, the last row of centres lies beyond the tile's lower edge, and
            // PlaceAngled folds its points back in.
            const double px = t.r0x + (cx + 1) / 6.0 + (i + 1) * bx + j * ax;
            const double py = t.r0y + cy / 6.0 + (i + 1) * by + j * ay;
            const SubCell sc = ToCell(px, py);
            CDotOrder& o = orders[static_cast<std::size_t>(i * 3 + j)];
            if (DotShape == 1) {
                // The order takes the screen angle in degrees, as stored, whereas SetUpAngledTile
                // above is given radians.
                o.BuildRotatedEllipse(2 * n, sc.fx, sc.fy, angle);
            } else {
                o.BuildRoundAbout(n, sc.fx, sc.fy);
            }
            o.centreX = sc.x;
            o.centreY = sc.y;
        }
    }
    const long long cells = TileCellCount();
    RunLevels(
        orders, 0, 9,
        [this](const CDotOrder&, int x, int y) {
            PlaceAngled(x, y);
            return static_cast<long long>(y) * matrixWidth + x;
        },
        254, 0, 254, [cells](int k) { return (k + 1) * cells / 255; }, 0);
}

// The angled counterpart of BuildDotMatrixReverse. Orders 0 to 8 sit on the cell corners and grow
// the dark levels inside a clip shape; orders 9 to 17 sit on the cell centres and take the rest
// from 254 downwards. The level where the two meet follows from the clip's area instead of being
// fixed.
void CScreening::BuildAngledDotMatrixReverse() {
    const int c = Nearest(dpiOut / lpi);
    const int h0 = 3 * c;
    const int w0 = DotShape == 1 ? 4 * c : 3 * c;
    const AngledTile t = SetUpAngledTile(w0, h0, angle * kPiOrders / 180.0);
    const double ax = (t.r1x - t.r0x + 1) / 3.0, ay = (t.r1y - t.r0y) / 3.0;
    const double bx = (t.r3x - t.r0x - 1) / 3.0, by = (t.r3y - t.r0y) / 3.0;
    const double cx = t.r2x - t.r0x, cy = t.r2y - t.r0y;
    std::vector<CDotOrder> orders(18);
    for (int half = 0; half < 2; ++half) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                double px = t.r0x + j * ax + i * bx;
                double py = t.r0y + j * ay + i * by;
                if (half == 1) {
                    px += (cx + 1) / 6.0;
                    py += cy / 6.0;
                }
                const SubCell sc = ToCell(px, py);
                CDotOrder& o = orders[static_cast<std::size_t>(half * 9 + i * 3 + j)];
                if (DotShape == 1) {
                    o.BuildRotatedEllipse(2 * c, sc.fx, sc.fy, angle);
                } else {
                    o.BuildRoundAbout(c, sc.fx, sc.fy);
                }
                o.centreX = sc.x;
                o.centreY = sc.y;
            }
        }
    }
    // The clip quadrilateral around each corner dot: corners ±(a/2), ±(b/2).
    const double qx[4] = {std::trunc(ax / 2), std::trunc(bx / 2), -std::trunc(ax / 2),
                          -std::trunc(bx / 2)};
    const double qy[4] = {std::trunc(ay / 2), std::trunc(by / 2), -std::trunc(ay / 2),
                          -std::trunc(by / 2)};
    const int yMin = static_cast<int>(*std::min_element(qy, qy + 4));
    const int yMax = static_cast<int>(*std::max_element(qy, qy + 4));
    // Rows start with left 1 and right 0, an empty span, so a row that no edge crosses admits no
    // point.
    std::vector<int> clipLeft(static_cast<std::size_t>(yMax - yMin + 1), 1);
    std::vector<int> clipRight(static_cast<std::size_t>(yMax - yMin + 1), 0);
    for (int y = yMin; y <= yMax; ++y) {
        float lo = 1e30f, hi = -1e30f;
        for (int e = 0; e < 4; ++e) {
            // Each edge that reaches row y widens the span by its crossing point, or by both ends
            // if it is horizontal. The corners are listed in sequence around the shape, so edge e
            // joins corner e to the next one.
            const float x1 = static_cast<float>(qx[e]), y1 = static_cast<float>(qy[e]);
            const float x2 = static_cast<float>(qx[(e + 1) % 4]),
                        y2 = static_cast<float>(qy[(e + 1) % 4]);
            const float fy = static_cast<float>(y);
            if ((fy < std::min(y1, y2)) || (fy > std::max(y1, y2))) {
                continue;
            }
            float xi = x1;
            if (y2 != y1) {
                xi = x1 + (fy - y1) * (x2 - x1) / (y2 - y1);
                lo = std::min(lo, xi);
                hi = std::max(hi, xi);
            } else {
                lo = std::min({lo, x1, x2});
                hi = std::max({hi, x1, x2});
            }
        }
        if (lo <= hi) {
            clipLeft[static_cast<std::size_t>(y - yMin)] = static_cast<int>(std::lround(lo));
            clipRight[static_cast<std::size_t>(y - yMin)] = static_cast<int>(std::lround(hi));
        }
    }
    const auto inClip = [&](int ox, int oy) {
        if (oy < yMin || oy > yMax) {
            return false;
        }
        const std::size_t k = static_cast<std::size_t>(oy - yMin);
        return ox >= clipLeft[k] && ox <= clipRight[k];
    };
    long long clipCount = 0;
    for (int oy = yMin; oy <= yMax; ++oy) {
        for (int ox = -2 * c; ox <= 2 * c; ++ox) {
            clipCount += inClip(ox, oy) ? 1 : 0;
        }
    }
    const long long cells = TileCellCount();
    // Each dot's clip has four tips, each shared with a neighbour, so the plain sum counts two
    // cells too many per dot, 18 for nine. The clamp covers tiny tiles, where the result could be
    // negative.
    const long long dark = std::clamp(9 * clipCount - 18, 0LL, cells);
    // The dark share of the tile on the scale of levels: 540 dark cells out of 900 give 153, so
    // the dark run uses 0 to 152 and the light run 254 down to 153. The limit of 254 keeps the
    // light run at one level or more.
    const int split = static_cast<int>(std::min(254LL, dark * 255 / cells));
    // Replaces the 254 left by SetUpAngledTile, which the light run writes as a level of its own.
    // split lies just above the dark levels, so it can mark free cells in both runs.
    std::fill(matrix.begin(), matrix.end(), static_cast<BYTE>(split));
    const auto placeAt = [this](int x, int y) {
        PlaceAngled(x, y);
        return static_cast<long long>(y) * matrixWidth + x;
    };
    // With split at 0 there are no dark levels, and the goal below would divide by zero.
    if (split > 0) {
        RunLevels(
            orders, 0, 9,
            [&](const CDotOrder& o, int x, int y) -> long long {
                if (!inClip(x - o.centreX, y - o.centreY)) {
                    return -1;
                }
                return placeAt(x, y);
            },
            static_cast<BYTE>(split), 0, split - 1,
            [dark, split](int k) { return (k + 1) * dark / split; }, 0);
    }
    if (split < 255) {
        const long long light = cells - dark;
        // Counts only the levels above split, so the goal reaches light at split + 1. The closing
        // level equals the fill and changes no byte. The minimum of 1 avoids dividing by zero when
        // split is 254.
        const int levels = std::max(1, 254 - split);
        RunLevels(
            orders, 9, 9, [&](const CDotOrder&, int x, int y) { return placeAt(x, y); },
            static_cast<BYTE>(split), 254, split,
            [light, levels](int j) { return (j + 1) * light / levels; }, 0);
    }
}

// ---- Hexagon-derived cell and DurOzar -------------------------------------------------------

// kind 0: sub-cell round orders; 1: integer round orders (BuildRound);
// 2: stored start orders. The fourteen dots: two hexagon centres, at (0, 0)
// and in the middle of the box, each with the six corners of its hexagon at
// edge length z (directions 0, 60, ... 300 degrees). Around the hexagons the
// gaps are squares and triangles, so the corners of neighbouring hexagons
// keep the same spacing z.
void CScreening::BuildHexLayout(int width, int height, double z, int radius, int kind) {
    matrixWidth = width;
    matrixHeight = height;
    tileRows.clear();
    tilePeriodRows = tilePeriodShift = 0;
    if (width < 1 || height < 1) {
        BadGeometry();
    }
    matrix.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 254);
    static constexpr double kDir[6][2] = {{1, 0},  {0.5, 0.866},   {-0.5, 0.866},
                                          {-1, 0}, {-0.5, -0.866}, {0.5, -0.866}};
    // The callers of kinds 1 and 2 pass d + 2 as the radius, so radius - 2 recovers the edge
    // length. A caller with a different margin would shift the corners.
    const int m = Nearest(0.866 * (kind == 0 ? z : static_cast<double>(radius - 2)));
    std::vector<CDotOrder> orders(14);
    for (int hex = 0; hex < 2; ++hex) {
        // The integer division puts the second centre on a whole cell even when the box has an odd
        // side.
        const double hx = hex == 0 ? 0.0 : width / 2;
        const double hy = hex == 0 ? 0.0 : height / 2;
        for (int k = 0; k < 7; ++k) {
            CDotOrder& o = orders[static_cast<std::size_t>(hex * 7 + k)];
            double px = hx, py = hy;
            if (k > 0) {
                if (kind == 0) {
                    px += z * kDir[k - 1][0];
                    py += z * kDir[k - 1][1];
                } else {
                    // Integer steps: half an edge across, m = 0.866 edge down.
                    const int d = radius - 2;
                    // Half of d is whole because the callers make d even, so the centres of kinds
                    // 1 and 2 have no remainder, which their orders are not given.
                    px += kDir[k - 1][0] == 1 ? d : kDir[k - 1][0] == -1 ? -d : kDir[k - 1][0] * d;
                    py += kDir[k - 1][1] > 0 ? m : kDir[k - 1][1] < 0 ? -m : 0;
                }
            }
            const SubCell sc = ToCellRounded(px, py);
            if (kind == 0) {
                o.BuildRoundAbout(radius, sc.fx, sc.fy);
            } else if (kind == 1) {
                o.BuildRound(radius);
            } else {
                o.BuildFromStoredTable(radius, hex * 7 + k);
            }
            o.centreX = sc.x;
            o.centreY = sc.y;
        }
    }
    const long long cells = static_cast<long long>(width) * height;
    RunLevels(
        orders, 0, 14,
        [width, height](const CDotOrder&, int x, int y) {
            return static_cast<long long>(Mod(y, height)) * width + Mod(x, width);
        },
        254, 0, 253, [cells](int k) { return (k + 1) * cells / 255; }, 0);
}

void CScreening::BuildHexCellMatrix() {
    const int d = 2 * ((static_cast<int>(dpiOut / lpi) + 1) / 2);
    // In units of the edge the box is 3 + 1.732 = 4.732 wide and 2.732 high. The + 0.5 - 1 rounds
    // to nearest and takes one off: d = 10 gives 46 by 26.
    const int w = static_cast<int>((0.866 * d + d) * 2 + d + 0.5 - 1);
    const int h = static_cast<int>(0.866 * d * 2 + d + 0.5 - 1);
    // Works back from the rounded box to the edge length that fits it, averaged over both
    // directions. For 46 by 26 that is about 9.91 instead of 10, so the corners keep an even
    // spacing where the box repeats.
    const double z = ((h + 1) / 2.732 + (w + 1) / 4.732) / 2;
    BuildHexLayout(w, h, z, static_cast<int>(1.5 * d), 0);
}

void CScreening::BuildHexCellMatrixRound() {
    const int d = 2 * ((static_cast<int>(dpiOut / lpi) + 1) / 2);
    const int m = Nearest(0.866 * d);
    BuildHexLayout(d + 2 * (m + d), d + 2 * m, d, d + 2, 1);
}

void CScreening::BuildHexCellMatrixStored() {
    const int d = 2 * ((static_cast<int>(dpiOut / lpi) + 1) / 2);
    const int m = Nearest(0.866 * d);
    BuildHexLayout(d + 2 * (m + d), d + 2 * m, d, d + 2, 2);
}

// Sets six dots on a triangular grid of spacing n: three along the top edge and three half a step
// across and half the height down. For n = 10 the matrix is 30 by 17, and the second row lies at
// 8.66, which is cell 9 with remainder -0.34.
void CScreening::BuildDurOzarMatrix() {
    const int n = Nearest(dpiOut / lpi);
    const double h = 1.732 * n;
    matrixWidth = 3 * n;
    matrixHeight = Nearest(h);
    tileRows.clear();
    tilePeriodRows = tilePeriodShift = 0;
    if (matrixHeight < 1) {
        BadGeometry();
    }
    matrix.assign(static_cast<std::size_t>(matrixWidth) * static_cast<std::size_t>(matrixHeight),
                  254);
    const int r = static_cast<int>(1.5 * n);
    const double centres[6][2] = {{0, 0},           {1.5 * n, h / 2}, {0.5 * n, h / 2},
                                  {2.5 * n, h / 2}, {2.0 * n, 0},     {1.0 * n, 0}};
    std::vector<CDotOrder> orders(6);
    for (int i = 0; i < 6; ++i) {
        const SubCell sc = ToCell(centres[i][0], centres[i][1]);
        CDotOrder& o = orders[static_cast<std::size_t>(i)];
        o.BuildRoundAbout(r, sc.fx, sc.fy);
        o.centreX = sc.x;
        o.centreY = sc.y;
    }
    const int w = matrixWidth, hh = matrixHeight;
    const long long cells = static_cast<long long>(w) * hh;
    RunLevels(
        orders, 0, 6,
        [w, hh](const CDotOrder&, int x, int y) {
            return static_cast<long long>(Mod(y, hh)) * w + Mod(x, w);
        },
        254, 0, 253, [cells](int k) { return (k + 1) * cells / 255; }, 0);
}

void CScreening::BuildAngledDurOzarMatrix() {
    const int n = Nearest(dpiOut / lpi);
    const double h = 1.7320508076 * n;
    const int h0 = Nearest(h);
    const AngledTile t = SetUpAngledTile(3 * n, h0, angle * kPiMatrix / 180.0);
    const double cs = std::cos(t.theta), sn = std::sin(t.theta);
    const double centres[6][2] = {{0, 0},           {1.5 * n, h / 2}, {0.5 * n, h / 2},
                                  {2.5 * n, h / 2}, {2.0 * n, 0},     {1.0 * n, 0}};
    const int r = static_cast<int>(1.5 * n);
    std::vector<CDotOrder> orders(6);
    for (int i = 0; i < 6; ++i) {
        const double u = centres[i][0], v = centres[i][1];
        // Turns the flat centre by the same angle as the tile and adds r0, which carries the
        // sideways shift from the set-up. Without it the dots would not line up with the row
        // table.
        const SubCell sc = ToCell(t.r0x + u * cs - v * sn, t.r0y + v * cs + u * sn);
        CDotOrder& o = orders[static_cast<std::size_t>(i)];
        o.BuildRoundAbout(r, sc.fx, sc.fy);
        o.centreX = sc.x;
        o.centreY = sc.y;
    }
    const long long cells = TileCellCount();
    RunLevels(
        orders, 0, 6,
        [this](const CDotOrder&, int x, int y) {
            PlaceAngled(x, y);
            return static_cast<long long>(y) * matrixWidth + x;
        },
        254, 0, 253, [cells](int k) { return (k + 1) * cells / 254; }, 0);
}

// The hexagon layout of BuildHexLayout on a turned tile. Centres turn with the box, and the six
// corner directions start at the screen angle, so the whole pattern turns as one. A nonzero
// storedOrders picks the stored tables, one for each of the 14 dots.
void CScreening::BuildAngledHexLayout(int storedOrders, const LayerSink* sink) {
    const int d = 2 * ((static_cast<int>(dpiOut / lpi) + 1) / 2);
    const int w0 = static_cast<int>((0.8660254038 * d + d) * 2 + d + 0.5 - 1);
    const int h0 = static_cast<int>(0.8660254038 * d * 2 + d + 0.5 - 1);
    const double z = ((h0 + 1) / 2.7320508076 + (w0 + 1) / 4.7320508076) / 2;
    const AngledTile t = SetUpAngledTile(w0, h0, angle * kPiMatrix / 180.0);
    const double cs = std::cos(t.theta), sn = std::sin(t.theta);
    const double phi = angle * kPiOrders / 180.0;
    const int radius = storedOrders != 0 ? d + 2 : static_cast<int>(1.5 * d);
    std::vector<CDotOrder> orders(14);
    for (int hex = 0; hex < 2; ++hex) {
        const double u = hex == 0 ? 0.0 : w0 / 2;
        const double v = hex == 0 ? 0.0 : h0 / 2;
        const double hx = t.r0x + u * cs - v * sn;
        const double hy = t.r0y + v * cs + u * sn;
        for (int k = 0; k < 7; ++k) {
            double px = hx, py = hy;
            if (k > 0) {
                const double dir = phi + (k - 1) * 60.0 * kPiOrders / 180.0;
                px += z * std::cos(dir);
                py += z * std::sin(dir);
            }
            const SubCell sc = ToCellRounded(px, py);
            CDotOrder& o = orders[static_cast<std::size_t>(hex * 7 + k)];
            if (storedOrders != 0) {
                o.BuildFromStoredTable(radius, hex * 7 + k);
            } else {
                o.BuildRoundAbout(radius, sc.fx, sc.fy);
            }
            o.centreX = sc.x;
            o.centreY = sc.y;
        }
    }
    const long long cells = TileCellCount();
    RunLevels(
        orders, 0, 14,
        [this](const CDotOrder&, int x, int y) {
            PlaceAngled(x, y);
            return static_cast<long long>(y) * matrixWidth + x;
        },
        254, 0, 254, [cells](int k) { return (k + 1) * cells / 255; }, 0);
    // Both tests matter, as the pointer can be null and the callable behind it empty. The image is
    // made after the last level, covers the whole bounding box including cells outside the tile,
    // and passes to the sink with its ownership.
    if (sink != nullptr && *sink) {
        auto image = std::make_unique<CTiledImage>();
        image->Create(matrixWidth, matrixHeight, 8, 4);
        image->SetGrayPalette();
        for (int y = 0; y < matrixHeight; ++y) {
            image->PutRow(
                &matrix[static_cast<std::size_t>(y) * static_cast<std::size_t>(matrixWidth)], y);
        }
        (*sink)(std::move(image));
    }
}

void CScreening::BuildAngledHexCellMatrix() {
    BuildAngledHexLayout(0, nullptr);
}

void CScreening::BuildAngledHexCellMatrixStored(const LayerSink& sink) {
    BuildAngledHexLayout(1, &sink);
}

// Two round dots per cell of side d, one at the corner and one in the
// middle: a square screen turned by 45 degrees at 1.41 times the ruling.
void CScreening::BuildTwoCentreMatrix() {
    const int d = 2 * ((static_cast<int>(dpiOut / lpi) + 1) / 2);
    if (d < 2) {
        BadGeometry();
    }
    matrixWidth = matrixHeight = d;
    tileRows.clear();
    tilePeriodRows = tilePeriodShift = 0;
    matrix.assign(static_cast<std::size_t>(d) * static_cast<std::size_t>(d), 254);
    std::vector<CDotOrder> orders(2);
    for (int i = 0; i < 2; ++i) {
        orders[static_cast<std::size_t>(i)].BuildRound(d);
        // d is even, so the second centre falls exactly on d / 2.
        orders[static_cast<std::size_t>(i)].centreX = i * d / 2;
        orders[static_cast<std::size_t>(i)].centreY = i * d / 2;
    }
    const long long cells = static_cast<long long>(d) * d;
    RunLevels(
        orders, 0, 2,
        [d](const CDotOrder&, int x, int y) {
            return static_cast<long long>(Mod(y, d)) * d + Mod(x, d);
        },
        254, 0, 253, [cells](int k) { return (k + 1) * cells / 255; }, 0);
}

// ---- FM sand ------------------------------------------------------------------------------

void CScreening::BuildSandMatrix(int large) {
    const int size = large == 1 ? 1000 : 300;
    matrixWidth = matrixHeight = size;
    tileRows.clear();
    tilePeriodRows = tilePeriodShift = 0;
    matrix.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), 254);
    CDotOrder order;
    order.BuildRound(static_cast<int>(std::sqrt(static_cast<double>(sandSizeMax))) / 2 + 2);
    CProgressWnd progress(255);
    long long placed = 0;
    // The grain's state lives outside the level loop, so a grain cut off when a level reaches its
    // goal is finished with the next level's value.
    bool newGrain = true;
    int centreX = 0, centreY = 0, grain = 1;
    // The minimum of 1 keeps the remainder below from dividing by zero when the limits are
    // reversed.
    const int spread = std::max(1, sandSizeMax - sandSizeMin + 1);
    for (int k = 0; k <= 253; ++k) {
        if (progress.StepIt(k) == kEscapeKey) {
            throw ErrorId(kErrUserBreak);
        }
        orv::SeedRand(static_cast<std::uint32_t>(m_clock()));
        const long long target = static_cast<long long>(k + 1) * size * size / 255;
        while (placed < target) {
            if (newGrain) {
                centreX = orv::Rand() % size;
                centreY = orv::Rand() % size;
                grain = sandSizeMin + orv::Rand() % spread;
                order.Restart();
                newGrain = false;
            }
            if (order.grainTaken < grain && order.nextPoint < order.pointCount) {
                const DotOffset& p = order.points[order.nextPoint];
                ++order.nextPoint;
                // Counts points tried, not cells won, so a grain that overlaps earlier ones adds
                // fewer cells than its size.
                ++order.grainTaken;
                const std::size_t index = static_cast<std::size_t>(Mod(centreY + p.y, size)) *
                                              static_cast<std::size_t>(size) +
                                          static_cast<std::size_t>(Mod(centreX + p.x, size));
                if (matrix[index] == 254) {
                    matrix[index] = static_cast<BYTE>(k);
                    ++placed;
                }
            } else {
                newGrain = true;
            }
        }
    }
}

// ---- Pattern image ---------------------------------------------------------------------

void CScreening::BuildPatternMatrix() {
    tileRows.clear();
    tilePeriodRows = tilePeriodShift = 0;
    CTiledImage image;
    image.Load(patternFile);
    const int w = image.m_nWidth;
    const int h = image.m_nHeight;
    const double r = image.m_nDpi;
    // Written as a negated comparison so that a resolution that is not a number is refused too.
    // The size tests below work the same way, and they come before the casts because an
    // out-of-range double cannot be converted to int.
    if (image.m_nBits != 8 || w < 1 || h < 1 || !(r >= 1.0) || image.m_pPalette == nullptr) {
        ShowMessageBox(LoadString(kIdsInvalidPattern), MB_OK);
        return;
    }
    // A 100 pixel wide image at 300 dpi becomes 800 cells at an output of 2400 dpi with ratio 1.
    const double mw = dpiOut * ratioX / r * w + 0.5;
    const double mh = dpiOut * ratioY / r * h + 0.5;
    // Sizes the matrix cannot hold are refused like a size below one cell.
    if (!(mw >= 1.0) || !(mh >= 1.0) || mw >= 65536.0 || mh >= 65536.0 ||
        std::floor(mw) * std::floor(mh) > static_cast<double>(1 << 26)) {
        ShowMessageBox(LoadString(kIdsInvalidPattern), MB_OK);
        return;
    }
    const int width = static_cast<int>(mw);
    const int height = static_cast<int>(mh);
    BYTE grey[256];
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& q = image.m_pPalette[i];
        // The weights add up to 1, so white gives 255.5 and truncates to 255, which still fits the
        // byte.
        grey[i] = static_cast<BYTE>(0.11 * q.rgbBlue + 0.59 * q.rgbGreen + 0.30 * q.rgbRed + 0.5);
    }
    std::vector<BYTE> source(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        BYTE* row = &source[static_cast<std::size_t>(y) * static_cast<std::size_t>(w)];
        image.GetRow(row, y);
        for (int x = 0; x < w; ++x) {
            row[x] = grey[row[x]];
        }
    }
    std::vector<BYTE> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    if (width == w && height == h) {
        out = source;
    } else {
        std::vector<int> xs(static_cast<std::size_t>(width));
        for (int i = 0; i < width; ++i) {
            // Source positions are held in sixteenths of a pixel: the upper bits are the pixel,
            // the low four the blend weight. Reducing 5 pixels to 8 cells puts cell 1 at 10, which
            // is pixel 0 with weight 10.
            xs[static_cast<std::size_t>(i)] =
                static_cast<int>(static_cast<double>(i) / width * w * 16);
        }
        // Each cached row carries its first two pixels again so x + 1 wraps.
        std::vector<BYTE> row0(static_cast<std::size_t>(w) + 2),
            row1(static_cast<std::size_t>(w) + 2);
        int held0 = -1, held1 = -1;
        const auto fetch = [&](std::vector<BYTE>& dst, int y) {
            const BYTE* s = &source[static_cast<std::size_t>(y) * static_cast<std::size_t>(w)];
            std::copy(s, s + w, dst.begin());
            dst[static_cast<std::size_t>(w)] = s[0];
            dst[static_cast<std::size_t>(w) + 1] = s[w > 1 ? 1 : 0];
        };
        for (int j = 0; j < height; ++j) {
            const int ys = static_cast<int>(static_cast<double>(j) / height * h * 16);
            const int y0 = (ys >> 4) % h;
            const int y1 = ((ys >> 4) + 1) % h;
            const int fy = ys & 15;
            if (held0 != y0) {
                // When enlarging, the next source row is usually the lower one already held, so
                // the buffers swap and only one row is copied.
                if (held1 == y0) {
                    std::swap(row0, row1);
                    std::swap(held0, held1);
                } else {
                    fetch(row0, y0);
                    held0 = y0;
                }
            }
            if (held1 != y1) {
                fetch(row1, y1);
                held1 = y1;
            }
            BYTE* dst = &out[static_cast<std::size_t>(j) * static_cast<std::size_t>(width)];
            for (int i = 0; i < width; ++i) {
                const int x = xs[static_cast<std::size_t>(i)] >> 4;
                const int fx = xs[static_cast<std::size_t>(i)] & 15;
                const std::size_t ux = static_cast<std::size_t>(x);
                // The four weights add up to 256, hence the shift by 8. With fy = 0, fx = 10 and
                // neighbours of 100 and 200, the sum is 41600 and the result 162.
                dst[i] = static_cast<BYTE>((fx * (fy * row1[ux + 1] + (16 - fy) * row0[ux + 1]) +
                                            (16 - fx) * ((16 - fy) * row0[ux] + fy * row1[ux])) >>
                                           8);
            }
        }
    }
    // Caps the thresholds at 254, the highest level that the dot builders hand to RunLevels.
    for (BYTE& v : out) {
        if (v == 255) {
            v = 254;
        }
    }
    matrixWidth = width;
    matrixHeight = height;
    matrix = std::move(out);
}
