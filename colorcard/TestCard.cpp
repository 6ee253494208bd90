/*
 * Lays out and paints a chart of 729 RGB patches, reads a picture of it back, and turns the
 * readings into a table from measured to device colour. CellOfColour ties the painted cell table
 * and the reading together, so a change to the layout touches both. Reading finds four corner
 * marks, averages a block in each cell and puts the cells upright before it picks out the colours.
 * The lookup is built by subdividing cubes of neighbouring patches; averaging, step limiting and
 * span clamping then rework a built table.
 */
#include "colorcard/TestCard.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "colorcard/ColorCardStrings.h"
#include "core/tiles/TiledImage.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Progress.h"
#include "platform/Strings.h"

namespace {

constexpr std::uint32_t kBlack = 0;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// Levels 0 to 7 are steps of 32, so 7 gives 224; level 8 gives 255 because 256 would not fit a
// byte.
int Level(int n) {
    return n < 8 ? 32 * n : 255;
}

std::uint32_t Rgb(int r, int g, int b) {
    return (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) |
           static_cast<std::uint32_t>(b);
}

// FillRectWrapped writes the low byte as blue: 0x00RRGGBB as it stands.
int AsPixelValue(std::uint32_t rgb) {
    return static_cast<int>(rgb);
}

// The cell that shows measured colour i (the two inserted marks skipped).
int CellOfColour(int i) {
    // Cells 21 and 726 hold black marks, so the colours after each one shift by one more: colour
    // 21 is in cell 22, colour 724 in cell 725, colour 725 in cell 727 and colour 728 in cell 730.
    return i < 21 ? i : i < 725 ? i + 1 : i + 2;
}

}  // namespace

std::uint32_t TestCardLevelColour(int i) {
    return Rgb(Level(i / 81), Level(i / 9 % 9), Level(i % 9));
}

std::array<std::uint32_t, kTestCardCells> BuildTestCardTable() {
    std::array<std::uint32_t, kTestCardCells> t{};
    for (int i = 0; i < kTestCardColours; ++i) {
        t[static_cast<std::size_t>(CellOfColour(i))] = TestCardLevelColour(i);
    }
    // Cell 21 ends the top row and cell 726 (33 x 22) starts the bottom one. With the black colour
    // 0 in cell 0 and with cell 747 they mark the four corners.
    t[21] = kBlack;
    t[726] = kBlack;
    for (int k = 0; k < 8; ++k) {
        t[731 + static_cast<std::size_t>(k)] =
            Rgb((k & 4) != 0 ? 255 : 0, (k & 2) != 0 ? 255 : 0, (k & 1) != 0 ? 255 : 0);
    }
    // Cell 730 holds colour 728, which is white, so the loop over the colours has to run first.
    // AnalyseTestCard relies on the white in cell 742.
    for (std::size_t k = 739; k <= 746; ++k) {
        t[k] = t[730];
    }
    t[747] = kBlack;
    return t;
}

TestCardGeometry ComputeTestCardGeometry(int width, int height, int dpi) {
    TestCardGeometry g;
    const int m = static_cast<int>(dpi * 1.1811023622047245);  // 30 mm
    g.cellWidth = (width - m) / kTestCardColumns;
    g.cellHeight = (height - m) / kTestCardRows;
    g.gapX = std::max(g.cellWidth / 15, 1);
    g.gapY = std::max(g.cellHeight / 15, 1);
    // The gap after the last column is not part of the pattern, so it is added back before
    // halving. 2480 pixels at 300 dpi give m = 354, cells of 96 and a gap of 6; (6 + 2480 - 2112)
    // / 2 leaves 187 on either side.
    g.x0 = (g.gapX + width - kTestCardColumns * g.cellWidth) / 2;
    g.y0 = (g.gapY + height - kTestCardRows * g.cellHeight) / 2;
    return g;
}

bool PaintTestCard(CTiledImage& image) {
    if (image.m_nBits != 24) {
        ShowMessageBox(LoadString(kIdsImageMust24Bits), MB_ICONWARNING);
        return false;
    }
    const auto table = BuildTestCardTable();
    const TestCardGeometry g =
        ComputeTestCardGeometry(image.m_nWidth, image.m_nHeight, image.m_nDpi);
    const int white = AsPixelValue(kWhite);
    const int w = g.cellWidth - g.gapX;
    const int h = g.cellHeight - g.gapY;
    // A cell of one pixel or less has no room for a patch beside its gap of at least 1. The image
    // then turns plain white and the call still reports success.
    if (w <= 0 || h <= 0) {
        image.FillRectWrapped(0, 0, image.m_nWidth, image.m_nHeight, white);
        image.m_bModified = 1;
        return true;
    }
    // Every pixel is written once: white only where no patch goes. Filling
    // the card white first and the patches over it wrote most pixels twice.
    const auto fillWhite = [&](int x, int y, int width, int height) {
        if (width > 0 && height > 0) {
            image.FillRectWrapped(x, y, width, height, white);
        }
    };
    fillWhite(0, 0, image.m_nWidth, g.y0);
    for (int r = 0; r < kTestCardRows; ++r) {
        const int top = g.y0 + r * g.cellHeight;
        fillWhite(0, top, g.x0, h);
        for (int c = 0; c < kTestCardColumns; ++c) {
            const int left = g.x0 + c * g.cellWidth;
            image.FillRectWrapped(
                left, top, w, h,
                AsPixelValue(table[static_cast<std::size_t>(r * kTestCardColumns + c)]));
            // White follows each patch up to the next one, and after the last column up to the
            // right edge, which covers that margin too.
            const int gapEnd = c + 1 < kTestCardColumns ? left + g.cellWidth : image.m_nWidth;
            fillWhite(left + w, top, gapEnd - left - w, h);
        }
        const int gapBottom = r + 1 < kTestCardRows ? top + g.cellHeight : image.m_nHeight;
        fillWhite(0, top + h, image.m_nWidth, gapBottom - top - h);
    }
    image.m_bModified = 1;
    return true;
}

// ---- Analysis -----------------------------------------------------------------------------------

namespace {

// Box sums of 5 x 5 blocks over one square of the image, by integral images.
class BlockDarkness {
public:
    BlockDarkness(const CTiledImage& image, int x, int y, int side) : m_x(x), m_y(y), m_side(side) {
        const auto s1 = static_cast<std::size_t>(side + 1);
        for (auto& sums : m_sums) {
            sums.assign(s1 * s1, 0);
        }
        std::vector<BYTE> row(static_cast<std::size_t>(side) * 3);
        for (int j = 0; j < side; ++j) {
            image.GetRowSegment(row.data(), y + j, x, side);
            std::array<std::uint32_t, 3> line{};
            for (int i = 0; i < side; ++i) {
                for (int ch = 0; ch < 3; ++ch) {
                    line[static_cast<std::size_t>(ch)] +=
                        row[static_cast<std::size_t>(i) * 3 + static_cast<std::size_t>(ch)];
                    // The running sum of this row plus the entry one row up. Row 0 and column 0 of
                    // the table stay zero, so At needs no special case at the edges of the square.
                    const std::size_t at =
                        (static_cast<std::size_t>(j) + 1) * s1 + static_cast<std::size_t>(i) + 1;
                    m_sums[static_cast<std::size_t>(ch)][at] =
                        m_sums[static_cast<std::size_t>(ch)][at - s1] +
                        line[static_cast<std::size_t>(ch)];
                }
            }
        }
    }
    // Darkness of the block whose top-left is (x, y) in image coordinates.
    std::uint32_t At(int x, int y) const {
        const auto s1 = static_cast<std::size_t>(m_side + 1);
        const auto i = static_cast<std::size_t>(x - m_x);
        const auto j = static_cast<std::size_t>(y - m_y);
        std::uint32_t best = UINT32_MAX;
        for (const auto& s : m_sums) {
            // Four table entries give the sum of 25 pixels. The totals of a large square can pass
            // 32 bits, but unsigned arithmetic wraps and the difference still comes out right,
            // since a block sum is at most 25 x 255 = 6375.
            const std::uint32_t sum =
                s[(j + 5) * s1 + i + 5] - s[j * s1 + i + 5] - s[(j + 5) * s1 + i] + s[j * s1 + i];
            // The lowest channel counts, so a smaller result means darker, and one dark channel is
            // enough for a low score.
            best = std::min(best, sum);
        }
        return best;
    }

private:
    int m_x;
    int m_y;
    int m_side;
    std::array<std::vector<std::uint32_t>, 3> m_sums;
};

// Stands for a mean of 160 in a block's lowest channel. On pure white, 10 black pixels are enough
// to pass (15 x 255 = 3825) and 9 are not (16 x 255 = 4080).
constexpr std::uint32_t kMarkDarkness = 4000;

}  // namespace

// Searches inward from each image corner, diagonal by diagonal, and stops at the first one with a
// dark enough block. On failure, marks may already hold the points of earlier corners.
bool FindCornerMarks(const CTiledImage& image, CornerMarks& marks) {
    const int reach = std::min(image.m_nWidth, image.m_nHeight) / 2;
    // From a reach of 5 on, side = reach + 5 is at most 2 x reach, so the square summed below fits
    // the image.
    if (image.m_nBits != 24 || reach < 5) {
        return false;
    }
    for (int corner = 0; corner < 4; ++corner) {
        const bool right = (corner & 1) != 0;
        const bool bottom = (corner & 2) != 0;
        const int side = reach + 5;
        const int ox = right ? image.m_nWidth - side : 0;
        const int oy = bottom ? image.m_nHeight - side : 0;
        const BlockDarkness dark(image, ox, oy, side);
        bool found = false;
        for (int d = 0; d < reach && !found; ++d) {
            std::uint32_t best = UINT32_MAX;
            int bx = 0;
            int by = 0;
            for (int i = 0; i <= d; ++i) {
                // Blocks at distance d from the corner, inward.
                const int dx = i;
                const int dy = d - i;
                const int x = right ? image.m_nWidth - 5 - dx : dx;
                const int y = bottom ? image.m_nHeight - 5 - dy : dy;
                const std::uint32_t v = dark.At(x, y);
                if (v < best) {
                    best = v;
                    bx = x;
                    by = y;
                }
            }
            if (best < kMarkDarkness) {
                // The centre of the block. On a sharp, upright black mark the first block to pass
                // overlaps it by 3 x 4 pixels, so this point lies within a pixel of the mark's
                // outer corner, not in its middle.
                marks.points[static_cast<std::size_t>(corner)] = {bx + 2, by + 2};
                found = true;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

namespace {

struct Point {
    double x;
    double y;
};

Point Lerp(const std::array<int, 2>& a, const std::array<int, 2>& b, double t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t};
}

// Where the line p1-p2 meets the line p3-p4 (p1 when they are parallel).
Point Intersect(Point p1, Point p2, Point p3, Point p4) {
    // Near zero when the lines are parallel; dividing by it would then give a meaningless point or
    // infinity.
    const double d = (p1.x - p2.x) * (p3.y - p4.y) - (p1.y - p2.y) * (p3.x - p4.x);
    if (std::abs(d) < 1e-9) {
        return p1;
    }
    const double a = p1.x * p2.y - p1.y * p2.x;
    const double b = p3.x * p4.y - p3.y * p4.x;
    return {(a * (p3.x - p4.x) - (p1.x - p2.x) * b) / d,
            (a * (p3.y - p4.y) - (p1.y - p2.y) * b) / d};
}

// The marks are found at the outer corners of the corner cells, so the spans leave out the gap
// after the last cell: 22 x 13 - 1 = 285 and 34 x 13 - 1 = 441.
constexpr double kUnitsAcross = 285.0;  // 22 cells of 13 units, less one gap
constexpr double kUnitsDown = 441.0;    // 34 cells

}  // namespace

// Without four marks it returns before it changes the image or result. A doubtful reading still
// fills result and returns true, so the caller has to look at result.doubtful.
bool AnalyseTestCard(CTiledImage& image, TestCardAnalysis& result) {
    if (image.m_nBits != 24) {
        throw ErrorId(kIdsOnlySupport24Bits);
    }
    CornerMarks marks;
    if (!FindCornerMarks(image, marks)) {
        return false;
    }
    const auto& tl = marks.points[0];
    const auto& tr = marks.points[1];
    const auto& bl = marks.points[2];
    const auto& br = marks.points[3];
    const double unitX =
        (std::hypot(tr[0] - tl[0], tr[1] - tl[1]) + std::hypot(br[0] - bl[0], br[1] - bl[1])) / 2 /
        kUnitsAcross;
    const double unitY =
        (std::hypot(bl[0] - tl[0], bl[1] - tl[1]) + std::hypot(br[0] - tr[0], br[1] - tr[1])) / 2 /
        kUnitsDown;
    // The block covers 6 units of a cell's 13, which keeps it off the gaps when the position is a
    // little out. At 7.39 pixels to the unit, halfW is 22 and the block 44 pixels wide.
    const int halfW = std::max(1, static_cast<int>(3 * unitX));
    const int halfH = std::max(1, static_cast<int>(3 * unitY));
    std::vector<BYTE> block(static_cast<std::size_t>(2 * halfW) * 3);
    for (int r = 0; r < kTestCardRows; ++r) {
        for (int c = 0; c < kTestCardColumns; ++c) {
            // The cell's centre: 3 units inside the marks, then 6 to the middle of its patch.
            const double u = (13.0 * c + 6.0) / kUnitsAcross;
            const double v = (13.0 * r + 6.0) / kUnitsDown;
            // Joins matching points on opposite edges and takes the crossing, so a tilted or
            // skewed card is followed. Column 0 lies at 6 / 285 and column 21 at 279 / 285, each 6
            // units from its mark.
            const Point centre =
                Intersect(Lerp(tl, tr, u), Lerp(bl, br, u), Lerp(tl, bl, v), Lerp(tr, br, v));
            const int cx = static_cast<int>(centre.x);
            const int cy = static_cast<int>(centre.y);
            std::array<double, 3> sum{};
            int n = 0;
            for (int y = cy - halfH; y < cy + halfH; ++y) {
                if (y < 0 || y >= image.m_nHeight) {
                    continue;
                }
                int x = cx - halfW;
                int count = 2 * halfW;
                image.ClipSegment(x, y, count);
                if (count <= 0) {
                    continue;
                }
                image.GetRowSegment(block.data(), y, x, count);
                for (int i = 0; i < count; ++i) {
                    // Pixels are blue, green, red.
                    sum[0] += block[static_cast<std::size_t>(i) * 3 + 2];
                    sum[1] += block[static_cast<std::size_t>(i) * 3 + 1];
                    sum[2] += block[static_cast<std::size_t>(i) * 3];
                }
                n += count;
            }
            auto& cell = result.cells[static_cast<std::size_t>(r * kTestCardColumns + c)];
            for (int ch = 0; ch < 3; ++ch) {
                // A block wholly off the image reads as black instead of dividing by zero.
                cell[static_cast<std::size_t>(ch)] =
                    n > 0 ? sum[static_cast<std::size_t>(ch)] / n : 0.0;
            }
            // Show where the card was read.
            const bool light = cell[0] + cell[1] + cell[2] > 382;
            // Painted only after this cell's mean is taken, so the mark does not colour its own
            // reading.
            image.FillRectWrapped(cx - halfW, cy - halfH, 2 * halfW, 2 * halfH,
                                  light ? 0 : AsPixelValue(kWhite));
        }
    }
    // Orientation from two blue patches of the top row and the black and
    // white cube corners of the bottom row.
    const std::array<int, 4> refs{5, 16, 731, 742};
    const auto bright = [&](int cell) {
        const auto& m = result.cells[static_cast<std::size_t>(cell)];
        return m[0] + m[1] + m[2];
    };
    const int darkest = *std::min_element(refs.begin(), refs.end(),
                                          [&](int a, int b) { return bright(a) < bright(b); });
    const int brightest = *std::max_element(refs.begin(), refs.end(),
                                            [&](int a, int b) { return bright(a) < bright(b); });
    const auto top = [](int cell) { return cell == 5 || cell == 16; };
    result.doubtful = top(darkest) != top(brightest);
    if (result.doubtful) {
        ShowMessageBox(LoadString(kIdsTestCardIncorrect), MB_ICONWARNING);
    }
    // White belongs in cell 742. Found at 5 the card is turned, at 731 mirrored, and at 16 both,
    // which is a top to bottom flip.
    result.turned = brightest == 5 || brightest == 16;
    result.mirrored = brightest == 731 || brightest == 16;
    // Reversing all the cells is a half turn, and reversing each row swaps left and right. Both
    // come before the colours are picked, since CellOfColour counts on an upright card.
    if (result.turned) {
        std::reverse(result.cells.begin(), result.cells.end());
    }
    if (result.mirrored) {
        for (int r = 0; r < kTestCardRows; ++r) {
            auto first = result.cells.begin() + r * kTestCardColumns;
            std::reverse(first, first + kTestCardColumns);
        }
    }
    for (int i = 0; i < kTestCardColours; ++i) {
        result.colours[static_cast<std::size_t>(i)] =
            result.cells[static_cast<std::size_t>(CellOfColour(i))];
    }
    image.m_bModified = 1;
    return true;
}

// ---- The lookup table ---------------------------------------------------------------------------

namespace {

using Measured = std::array<std::array<double, 3>, kTestCardColours>;

struct Corner {
    std::array<double, 3> measured;
    std::array<double, 3> device;
};

// Offers one colour pair to the eight table cells around the measured point. Index n stands for
// the measured value 2n, so red 101.3 goes to cells 50 and 51, which lie 1.3 and 0.7 away.
void Enter(TestCardLookup& table, const std::array<double, 3>& m,
           const std::array<double, 3>& device) {
    const int side = TestCardLookup::kSide;
    const std::array<int, 3> base{static_cast<int>(m[0]) / 2, static_cast<int>(m[1]) / 2,
                                  static_cast<int>(m[2]) / 2};
    for (int k = 0; k < 8; ++k) {
        const int r = std::clamp(base[0] + (k >> 2 & 1), 0, side - 1);
        const int g = std::clamp(base[1] + (k >> 1 & 1), 0, side - 1);
        const int b = std::clamp(base[2] + (k & 1), 0, side - 1);
        const double dr = r * 2.0 - m[0];
        const double dg = g * 2.0 - m[1];
        const double db = b * 2.0 - m[2];
        const auto distance = static_cast<float>(dr * dr + dg * dg + db * db);
        TestCardLookup::Cell& cell = table.At(r, g, b);
        // The nearest point wins and on a tie the earlier one stays. Squared distances sort the
        // same way, so no root is needed.
        if (distance < cell.distance) {
            cell.distance = distance;
            for (std::size_t ch = 0; ch < 3; ++ch) {
                const double v = device[ch];
                cell.device[ch] =
                    v > 254.6 ? 255 : static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
            }
        }
    }
}

// Fills the space of a cube of eight neighbouring measured colours by
// halving it until a part spans no more than one table cell.
void Subdivide(TestCardLookup& table, const std::array<Corner, 8>& c, int depth) {
    double extent = 0;
    for (std::size_t ch = 0; ch < 3; ++ch) {
        double lo = DBL_MAX;
        double hi = -DBL_MAX;
        for (const Corner& k : c) {
            lo = std::min(lo, k.measured[ch]);
            hi = std::max(hi, k.measured[ch]);
        }
        extent = std::max(extent, hi - lo);
    }
    // A spread of 2 is one table step, so dividing further would mostly hit the same cells. The
    // depth limit bounds the work for widely spread colours: six halvings take a spread of 128 to
    // 2, in up to 8^6 = 262144 parts.
    if (extent <= 2.0 || depth >= 6) {
        for (const Corner& k : c) {
            Enter(table, k.measured, k.device);
        }
        return;
    }
    // The 27 points of the halved cube, by trilinear interpolation.
    const auto at = [&](double u, double v, double w) {
        Corner p{};
        for (std::size_t ch = 0; ch < 3; ++ch) {
            double m = 0;
            double d = 0;
            for (std::size_t k = 0; k < 8; ++k) {
                // Bits 4, 2 and 1 of k stand for red, green and blue, the corner order
                // BuildTestCardLookup uses. The eight weights add up to 1.
                const double f = ((k & 4) != 0 ? u : 1 - u) * ((k & 2) != 0 ? v : 1 - v) *
                                 ((k & 1) != 0 ? w : 1 - w);
                m += f * c[k].measured[ch];
                d += f * c[k].device[ch];
            }
            p.measured[ch] = m;
            p.device[ch] = d;
        }
        return p;
    };
    // k chooses the half along each axis and j the corner within it, so part keeps the order of c.
    // For k = 5 and j = 2 the point is 0.5, 0.5, 0.5.
    for (int k = 0; k < 8; ++k) {
        const double u0 = (k >> 2 & 1) * 0.5;
        const double v0 = (k >> 1 & 1) * 0.5;
        const double w0 = (k & 1) * 0.5;
        std::array<Corner, 8> part{};
        for (std::size_t j = 0; j < 8; ++j) {
            part[j] = at(u0 + ((j & 4) != 0 ? 0.5 : 0), v0 + ((j & 2) != 0 ? 0.5 : 0),
                         w0 + ((j & 1) != 0 ? 0.5 : 0));
        }
        Subdivide(table, part, depth + 1);
    }
}

}  // namespace

bool BuildTestCardLookup(const Measured& measured, TestCardLookup& table, CProgressWnd* progress) {
    constexpr int side = TestCardLookup::kSide;
    // Starting at the largest distance lets the first colour offered win; a cell still at FLT_MAX
    // after the subdivision was not reached.
    table.cells.assign(static_cast<std::size_t>(side) * side * side,
                       TestCardLookup::Cell{{}, FLT_MAX, false});
    const auto corner = [&](int r, int g, int b) {
        const int i = r * 81 + g * 9 + b;
        return Corner{measured[static_cast<std::size_t>(i)],
                      {double(Level(r)), double(Level(g)), double(Level(b))}};
    };
    int cube = 0;
    for (int r = 0; r < 8; ++r) {
        for (int g = 0; g < 8; ++g) {
            for (int b = 0; b < 8; ++b, ++cube) {
                std::array<Corner, 8> c{};
                for (std::size_t k = 0; k < 8; ++k) {
                    c[k] = corner(r + static_cast<int>(k >> 2 & 1),
                                  g + static_cast<int>(k >> 1 & 1), b + static_cast<int>(k & 1));
                }
                Subdivide(table, c, 0);
                // Reports after every 8 cubes, 64 steps in all. 27 is the key code of Esc;
                // stopping here leaves the table partly entered, with no cell marked filled.
                if (progress != nullptr && (cube + 1) % 8 == 0 &&
                    progress->StepIt((cube + 1) / 8) == 27) {
                    return false;
                }
            }
        }
    }
    for (TestCardLookup::Cell& cell : table.cells) {
        cell.filled = cell.distance < FLT_MAX;
    }
    // Empty cells take the mean of the nearest filled cell along each axis.
    std::vector<TestCardLookup::Cell> filled = table.cells;
    const std::array<std::array<int, 3>, 3> axes{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (int r = 0; r < side; ++r) {
        for (int g = 0; g < side; ++g) {
            for (int b = 0; b < side; ++b) {
                if (table.At(r, g, b).filled) {
                    continue;
                }
                std::array<int, 3> sum{};
                int n = 0;
                for (const auto& axis : axes) {
                    // Looks both ways and stops at the first filled cell, so up to six cells take
                    // part, with equal weight whatever their distance.
                    for (int dir = -1; dir <= 1; dir += 2) {
                        for (int s = 1; s < side; ++s) {
                            const int rr = r + dir * s * axis[0];
                            const int gg = g + dir * s * axis[1];
                            const int bb = b + dir * s * axis[2];
                            if (rr < 0 || gg < 0 || bb < 0 || rr >= side || gg >= side ||
                                bb >= side) {
                                break;
                            }
                            const TestCardLookup::Cell& other = table.At(rr, gg, bb);
                            if (other.filled) {
                                for (std::size_t ch = 0; ch < 3; ++ch) {
                                    sum[ch] += other.device[ch];
                                }
                                ++n;
                                break;
                            }
                        }
                    }
                }
                // With no filled cell on these lines the device colour stays 0, 0, 0. Adding n / 2
                // rounds the mean: 10 and 13 give (23 + 1) / 2 = 12.
                if (n > 0) {
                    // The search reads table while results go to the copy, so one guess does not
                    // feed the next. The cell's filled flag stays false, and AverageTestCardLookup
                    // skips it for that reason.
                    auto& out =
                        filled[(static_cast<std::size_t>(r) * side + static_cast<std::size_t>(g)) *
                                   side +
                               static_cast<std::size_t>(b)];
                    for (std::size_t ch = 0; ch < 3; ++ch) {
                        out.device[ch] = static_cast<std::uint8_t>((sum[ch] + n / 2) / n);
                    }
                }
            }
        }
    }
    table.cells = std::move(filled);
    return true;
}

void AverageTestCardLookup(TestCardLookup& table) {
    constexpr int side = TestCardLookup::kSide;
    // Means of the values as they were: a cell never sees a neighbour it changed.
    std::vector<TestCardLookup::Cell> averaged = table.cells;
    const std::array<std::array<int, 3>, 6> steps{
        {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
    // Advances in the loop header, so a skipped cell still moves it on; it matches At because red
    // is outermost.
    std::size_t index = 0;
    for (int r = 0; r < side; ++r) {
        for (int g = 0; g < side; ++g) {
            for (int b = 0; b < side; ++b, ++index) {
                const TestCardLookup::Cell& cell = table.At(r, g, b);
                if (!cell.filled) {
                    continue;
                }
                std::array<int, 3> sum{cell.device[0], cell.device[1], cell.device[2]};
                int n = 1;
                for (const auto& s : steps) {
                    const int rr = r + s[0];
                    const int gg = g + s[1];
                    const int bb = b + s[2];
                    if (rr < 0 || gg < 0 || bb < 0 || rr >= side || gg >= side || bb >= side) {
                        continue;
                    }
                    const TestCardLookup::Cell& other = table.At(rr, gg, bb);
                    if (other.filled) {
                        for (std::size_t ch = 0; ch < 3; ++ch) {
                            sum[ch] += other.device[ch];
                        }
                        ++n;
                    }
                }
                for (std::size_t ch = 0; ch < 3; ++ch) {
                    averaged[index].device[ch] = static_cast<std::uint8_t>((sum[ch] + n / 2) / n);
                }
            }
        }
    }
    table.cells = std::move(averaged);
}

// Works in place from low to high, so each cell is held to a neighbour already limited: 40, 60, 43
// with a limit of 6 becomes 40, 46, 43. Unfilled cells take part too. limit must not be negative,
// or std::clamp gets crossed bounds.
void LimitTestCardLookupSteps(TestCardLookup& table, int limit) {
    constexpr int side = TestCardLookup::kSide;
    const std::array<std::array<int, 3>, 3> axes{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    // A later axis does not undo an earlier one: if two neighbours differ by at most limit, and so
    // do the cells they are held to, the clamped results do as well.
    for (const auto& axis : axes) {
        for (int r = axis[0]; r < side; ++r) {
            for (int g = axis[1]; g < side; ++g) {
                for (int b = axis[2]; b < side; ++b) {
                    const TestCardLookup::Cell& before =
                        table.At(r - axis[0], g - axis[1], b - axis[2]);
                    TestCardLookup::Cell& cell = table.At(r, g, b);
                    for (std::size_t ch = 0; ch < 3; ++ch) {
                        const int v =
                            std::clamp(static_cast<int>(cell.device[ch]), before.device[ch] - limit,
                                       before.device[ch] + limit);
                        cell.device[ch] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
                    }
                }
            }
        }
    }
}

// Only filled cells set the range, but unfilled ones are clamped to it too. Values from 10 to 210
// with 0.2 and 0.8 are held to 50 to 170. low must not exceed high.
void ClampTestCardLookupSpan(TestCardLookup& table, double low, double high) {
    std::array<int, 3> lo{255, 255, 255};
    std::array<int, 3> hi{0, 0, 0};
    for (const TestCardLookup::Cell& cell : table.cells) {
        if (cell.filled) {
            for (std::size_t ch = 0; ch < 3; ++ch) {
                lo[ch] = std::min(lo[ch], static_cast<int>(cell.device[ch]));
                hi[ch] = std::max(hi[ch], static_cast<int>(cell.device[ch]));
            }
        }
    }
    if (lo[0] > hi[0]) {
        return;  // nothing filled: no span to hold to
    }
    std::array<int, 3> from{};
    std::array<int, 3> to{};
    for (std::size_t ch = 0; ch < 3; ++ch) {
        const double span = hi[ch] - lo[ch];
        from[ch] = static_cast<int>(std::lround(lo[ch] + low * span));
        to[ch] = static_cast<int>(std::lround(lo[ch] + high * span));
    }
    for (TestCardLookup::Cell& cell : table.cells) {
        for (std::size_t ch = 0; ch < 3; ++ch) {
            cell.device[ch] = static_cast<std::uint8_t>(
                std::clamp(static_cast<int>(cell.device[ch]), from[ch], to[ch]));
        }
    }
}

// Compares each colour with the one a level higher on an axis, in that axis's own channel: red of
// colour 0 against red of colour 81. Equal readings do not count, but the smallest drop does.
int CheckTestCardReversals(const Measured& measured) {
    int count = 0;
    bool large = false;
    for (int i = 0; i < kTestCardColours; ++i) {
        const std::array<int, 3> level{i / 81, i / 9 % 9, i % 9};
        const std::array<int, 3> step{81, 9, 1};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            // Level 8 is the last on its axis; one step more would reach an unrelated colour or
            // run past the end.
            if (level[axis] == 8) {
                continue;
            }
            const double drop = measured[static_cast<std::size_t>(i)][axis] -
                                measured[static_cast<std::size_t>(i + step[axis])][axis];
            if (drop > 0) {
                ++count;
                large = large || drop >= 40;
            }
        }
    }
    return count >= 300 || large ? 2 : count > 0 ? 1 : 0;
}
