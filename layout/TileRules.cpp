/*
 * Keeps a tile grid's column and row lists consistent while they are edited, maps them to preview
 * pixels and cuts the selected block along them. StartTileDialog fills the TileGrid. The typed
 * sizes and overlap changes rewrite its lists through SpreadRemainder and KeepOuterHalves, which
 * give or take at the end of a list. The drag functions move size between two neighbours, so the
 * total stays. CutTiles turns the grid back into centimetres, lets PieceIntervals widen the sizes
 * by their overlaps and replaces the block with the pieces.
 */
#include "layout/TileRules.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>

#include "layout/LayoutDialogRules.h"
#include "layout/LayoutModel.h"
#include "layout/LayoutUndo.h"

namespace TileRules {

namespace {

namespace r = LayoutDialogRules;

// As splitAbove this switches splitting off, since no finite size exceeds it: short rows are
// merged, never split, as rows have no printable limit.
constexpr double kNoSplit = std::numeric_limits<double>::infinity();

// Sums entries from up to but not including to, and stops at the end of the list if to lies beyond
// it.
double Sum(const std::vector<double>& v, std::size_t from, std::size_t to) {
    double s = 0;
    for (std::size_t i = from; i < to && i < v.size(); ++i) {
        s += v[i];
    }
    return s;
}

// Entry i (the last) was left at x, shorter than half an overlap h: with the
// one before it, either split so the last keeps h (when the pair is wider
// than splitAbove), or merged with as many before it as it takes to reach h.
void MergeShortTail(std::vector<double>& v, std::size_t i, double x, double h, double splitAbove) {
    if (i == 0) {
        v[0] = x;
        return;
    }
    double y = v[i - 1] + x;
    // With h 1 and splitAbove 9, a pair of 8.8 and 0.5 makes 9.3, too wide for one piece, and
    // becomes 8.3 and 1.
    if (y > splitAbove) {
        v[i - 1] = y - h;
        v[i] = h;
        return;
    }
    std::size_t j = i - 1;
    // Merging further back stops once two entries would remain. With h 1, the list 5, 0.5, 0.6 and
    // x 0.3 first gives 0.9, then takes in 0.5 and ends as 5, 1.4.
    while (y < h && j > 0 && v.size() - (i - j) > 2) {
        --j;
        y += v[j];
    }
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(j) + 1,
            v.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    v[j] = y;
}

// Steps 5 to 9 of Enter: the remainder after entry k got its size.
void SpreadRemainder(std::vector<double>& v, double remainder, double h, double splitAbove,
                     double dropBelow, bool absoluteDrop) {
    // A positive remainder is space the list does not cover yet, a negative one is what the list
    // has too much.
    double rem = remainder;
    if (rem == 0) {
        return;
    }
    if (rem >= h) {
        v.push_back(rem);
        return;
    }
    if (rem > 0) {
        double last = v.back();
        // Too small for an entry of its own and too much for the last one: with h 1 and splitAbove
        // 9, a last entry of 8.6 and a remainder of 0.6 become 8.2 and 1.
        if (last + rem > splitAbove) {
            v.back() = last + rem - h;
            v.push_back(h);
            return;
        }
        // Entries are taken off the end and added to the remainder until the merged last entry
        // reaches h or a single entry is left.
        while (last + rem < h && v.size() > 1) {
            rem += last;
            v.pop_back();
            last = v.back();
        }
        v.back() = last + rem;
        return;
    }
    // Short of the total: the entries at the end give way, last first.
    std::size_t i = v.size() - 1;
    // x is what is left of the last entry. While it is negative the entry goes and the shortage
    // passes to the one before: 4, 3, 2 with a remainder of -2.5 gives -0.5, then 2.5, and ends as
    // 4, 2.5 if h allows it.
    double x = v[i] + rem;
    while (x < 0 && i > 0) {
        v.pop_back();
        rem = x;
        --i;
        x = v[i] + rem;
    }
    // After the loop x can be negative only when one entry is left, and that one is kept:
    // MergeShortTail then stores it as 0. The drop removes the sliver that rounding leaves when
    // the sizes fit almost exactly.
    const bool drop = absoluteDrop ? std::fabs(x) < dropBelow : x < dropBelow;
    if (drop && v.size() > 1) {
        v.pop_back();
    } else if (x >= h) {
        v[i] = x;
    } else {
        MergeShortTail(v, i, std::max(x, 0.0), h, splitAbove);
    }
}

// Steps 4 and 5 of an overlap change: the outer entries keep half an overlap.
void KeepOuterHalves(std::vector<double>& v, double h, double splitAbove) {
    if (v.empty()) {
        return;
    }
    // What the first entry gains is taken from the end, so the sum holds. With h 1, the list 0.4,
    // 3, 0.5 lacks 0.6: the last entry goes, the remaining 0.1 comes off the 3, and 1, 2.9 is
    // left.
    if (v.front() < h && v.size() > 1) {
        double d = h - v.front();
        v.front() = h;
        while (d > 0 && v.size() > 1) {
            v.back() -= d;
            if (v.back() < 0) {
                d = -v.back();
                v.pop_back();
            } else {
                d = 0;
            }
        }
    }
    if (v.size() >= 2 && v.back() < h) {
        MergeShortTail(v, v.size() - 1, v.back(), h, splitAbove);
    }
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int RoundAway(double v) {
    return static_cast<int>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

}  // namespace

bool EnterColumnWidth(TileGrid& g, int k, double w) {
    // Bad input leaves the grid alone but still returns true, because false means only that there
    // would be too many columns.
    if (k < 1 || static_cast<std::size_t>(k) > g.columns.size() || !std::isfinite(w)) {
        return true;
    }
    // All work is done on a copy, so a refused result leaves the grid as it was.
    std::vector<double> v = g.columns;
    const double o = g.overlapX;
    const double h = o / 2;
    const double p = g.printable;
    const std::size_t n = v.size();
    const std::size_t i = static_cast<std::size_t>(k) - 1;
    if (k == 1 && w < h) {
        w = h;
    }
    const double s1 = Sum(v, 0, i);
    // A width reaching past the end is cut to what is left. The columns after it then make the
    // remainder negative, and SpreadRemainder takes them away.
    if (s1 + w >= g.totalWidth) {
        w = g.totalWidth - s1;
    }
    // A piece is wider than its column by half an overlap at each inner edge. With 60 printable
    // and an overlap of 2, an outer column may be 59 and an inner one 58.
    const double limit = (i == 0 || i == n - 1) ? p - h : p - o;
    w = std::min(w, limit);
    v[i] = w;
    // The other columns keep their sizes and the difference goes to the end: with a total of 100,
    // columns 50, 50 and 40 typed for the first, a new column of 10 follows.
    const double s = s1 + Sum(v, i + 1, n);
    SpreadRemainder(v, g.totalWidth - w - s, h, p - h, 0.00001, true);
    if (v.size() > kMaxTileLines) {
        return false;
    }
    g.columns = std::move(v);
    return true;
}

bool EnterRowHeight(TileGrid& g, int k, double height) {
    if (k < 1 || static_cast<std::size_t>(k) > g.rows.size() || !std::isfinite(height)) {
        return true;
    }
    std::vector<double> v = g.rows;
    const double h = g.overlapY / 2;
    const std::size_t i = static_cast<std::size_t>(k) - 1;
    if (k == 1 && height < h) {
        height = h;
    }
    const double s1 = Sum(v, 0, i);
    // A row that reaches the total becomes the last one, and the rows below it are removed.
    if (s1 + height >= g.totalHeight) {
        v[i] = g.totalHeight - s1;
        v.resize(i + 1);
        g.rows = std::move(v);
        return true;
    }
    v[i] = height;
    const double s = s1 + Sum(v, i + 1, v.size());
    SpreadRemainder(v, g.totalHeight - height - s, h, kNoSplit, 0.00001, false);
    if (v.size() > kMaxTileLines) {
        return false;
    }
    g.rows = std::move(v);
    return true;
}

OverlapResult HorizontalOverlapChanged(TileGrid& g) {
    const double o = g.overlapX;
    const double h = o / 2;
    const double p = g.printable;
    const double step = p - o;
    // Such an overlap leaves no usable step between pieces, so the columns stay untouched and OK
    // is disabled. The negated test on step also catches a printable width that is not a number.
    if (!std::isfinite(o) || o < 0 || o >= g.totalWidth || o > p / 2 || !(step > 0)) {
        return {false, false};
    }
    std::vector<double> v = g.columns;
    double excess = 0;
    const std::size_t n = v.size();
    for (std::size_t i = 0; i < n; ++i) {
        // The last column counts as an outer one only while nothing was cut off before it, since
        // any excess will be appended behind it. With 60 printable and an overlap of 10, columns
        // 70, 20 become 55, 20 and a new 15.
        const double limit = (i == 0 || (i == n - 1 && excess == 0)) ? p - h : step;
        if (v[i] > limit) {
            excess += v[i] - limit;
            v[i] = limit;
        }
    }
    // How many columns the excess makes is known before any is appended.
    if (excess > step && v.size() + static_cast<std::size_t>(excess / step) + 1 > kMaxTileLines) {
        return {true, true};
    }
    while (excess > step) {
        v.push_back(step);
        excess -= step;
    }
    // Rounding left over from the subtractions must not become a column.
    if (excess > 1e-9) {
        v.push_back(excess);
    }
    KeepOuterHalves(v, h, p - h);
    if (v.size() > kMaxTileLines) {
        return {true, true};
    }
    g.columns = std::move(v);
    return {true, false};
}

OverlapResult VerticalOverlapChanged(TileGrid& g) {
    const double o = g.overlapY;
    if (!std::isfinite(o) || o < 0 || o >= g.totalHeight) {
        return {false, false};
    }
    // Works on the rows directly: this step can merge or drop rows but never adds one, so the
    // limit on lines needs no check.
    KeepOuterHalves(g.rows, o / 2, kNoSplit);
    return {true, false};
}

std::vector<Interval> PieceIntervals(const std::vector<double>& sizes, double overlap,
                                     double full) {
    std::vector<Interval> out;
    const std::size_t n = sizes.size();
    double end = 0;
    // Neighbouring pieces share one full overlap. Sizes 10, 10, 10 with an overlap of 2 and a full
    // size of 30 give 0 to 11, 9 to 21 and 19 to 30. A single piece gets no overlap at all.
    for (std::size_t i = 0; i < n; ++i) {
        Interval iv;
        if (i == 0) {
            iv.end = n == 1 ? sizes[0] : sizes[0] + overlap / 2;
        } else {
            const double extra = i == n - 1 ? overlap / 2 : overlap;
            iv.start = std::max(end - overlap, 0.0);
            iv.end = iv.start + sizes[i] + extra;
        }
        // The limited end is also the base for the next start, so no piece reaches beyond the
        // block.
        iv.end = std::min(iv.end, full);
        end = iv.end;
        out.push_back(iv);
    }
    return out;
}

std::vector<Band> BoundaryBands(const std::vector<double>& sizes, double overlap, double total,
                                int client) {
    std::vector<Band> out;
    if (!(total > 0)) {
        return out;
    }
    double cum = 0;
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
        cum += sizes[i];
        // With 300 client pixels for a total of 30, a boundary at 10 lies at 100. An overlap of 2
        // makes its band 89 to 109, no overlap a line at 99.
        const double x = client * cum / total;
        if (overlap > 0.00001) {
            const double b = client * (overlap / 2) / total;
            out.push_back({RoundAway(x - b - 1), RoundAway(x + b - 1)});
        } else {
            const int line = RoundAway(x) - 1;
            out.push_back({line, line});
        }
    }
    return out;
}

int HotBoundary(const std::vector<double>& sizes, double overlap, double total, int client,
                int pos) {
    if (!(total > 0)) {
        return -1;
    }
    double cum = 0;
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
        cum += sizes[i];
        // The hot position is the band's leading edge, not its centre: a boundary at 100 with half
        // an overlap of 10 pixels is hit from 89 to 91. The first match wins.
        const int hot = RoundAway(cum * client / total - (overlap / 2) * client / total);
        if (std::abs(pos - hot) <= 1) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

double BoundaryStart(const std::vector<double>& sizes, double overlap, int i) {
    return Sum(sizes, 0, static_cast<std::size_t>(i) + 1) - overlap / 2;
}

Bounds DragBounds(const std::vector<double>& sizes, double overlap, double total, int i) {
    const auto k = static_cast<std::size_t>(i);
    Bounds b;
    // The limits are for the band's start, half an overlap before the boundary. Sizes 10, 10, 10
    // with an overlap of 2 let boundary 0 start between 0 and 17, which leaves the first column at
    // least 1 and the second at least 2.
    b.lower = i == 0 ? 0 : Sum(sizes, 0, k) + overlap / 2;
    b.upper = k + 2 < sizes.size() ? Sum(sizes, 0, k + 2) - 1.5 * overlap : total - overlap;
    return b;
}

double DragTarget(const std::vector<double>& sizes, double overlap, double total, int client, int i,
                  int startPos, int pos) {
    // The move is measured from where the drag began, not from the previous mouse position, so
    // sizes must stay unchanged until release.
    const double g =
        BoundaryStart(sizes, overlap, i) + (client > 0 ? (pos - startPos) * total / client : 0);
    const Bounds b = DragBounds(sizes, overlap, total, i);
    // Columns too narrow for the overlap can put the upper bound below the lower one, which
    // std::clamp does not allow. The lower bound wins then.
    return std::clamp(g, b.lower, std::max(b.lower, b.upper));
}

int DragLine(double target, double total, int client) {
    // The line sits one pixel before the scaled position, as the bands do, but never left of the
    // client area.
    return total > 0 ? std::max(0, RoundAway(client * target / total - 1)) : 0;
}

void ApplyDrag(std::vector<double>& sizes, double overlap, double total, int client, int i,
               int startPos, int pos) {
    // The last size has no boundary behind it, so it cannot be dragged.
    if (i < 0 || static_cast<std::size_t>(i) + 1 >= sizes.size()) {
        return;
    }
    // The same bounded distance is added to one size and taken from the next, which keeps the
    // total.
    const double d = DragTarget(sizes, overlap, total, client, i, startPos, pos) -
                     BoundaryStart(sizes, overlap, i);
    sizes[static_cast<std::size_t>(i)] += d;
    sizes[static_cast<std::size_t>(i) + 1] -= d;
}

int PreviewClientHeight(int clientWidth, double fullWidth, double fullHeight) {
    return fullWidth > 0 ? RoundAway(clientWidth * fullHeight / fullWidth) : clientWidth;
}

TileWindows PlaceTileWindows(int sw, int sh, int fx, int fy, int dw, int dh, double fullWidth,
                             double fullHeight) {
    TileWindows w;
    const int g = sw * 5 / 6;
    const int v = sh * 5 / 6;
    const double fwid = fullWidth > 0 ? fullWidth : 1;
    const double fhei = fullHeight > 0 ? fullHeight : 1;
    // The longer direction takes all the room first and the other follows from the proportions. If
    // that one does not fit, it takes its own limit and the first is worked out from it. The
    // dialog's width is set aside beforehand, as both windows share the row.
    if (fwid >= fhei) {
        w.clientWidth = g - fx - dw;
        w.clientHeight = RoundAway(w.clientWidth * fhei / fwid);
        if (w.clientHeight > v - fy) {
            w.clientHeight = v - fy;
            w.clientWidth = RoundAway(w.clientHeight * fwid / fhei);
        }
    } else {
        w.clientHeight = v - fy;
        w.clientWidth = RoundAway(w.clientHeight * fwid / fhei);
        if (w.clientWidth > g - fx - dw) {
            w.clientWidth = g - fx - dw;
            w.clientHeight = RoundAway(w.clientWidth * fhei / fwid);
        }
    }
    // A small screen or a wide dialog can leave no room, or less than none.
    w.clientWidth = std::max(w.clientWidth, 1);
    w.clientHeight = std::max(w.clientHeight, 1);
    const int pw = w.clientWidth + fx;
    const int ph = w.clientHeight + fy;
    w.previewX = (sw - pw - dw) / 2;
    w.dialogX = w.previewX + pw;
    // The taller window is centred on the screen and the shorter one is centred beside it.
    const int freeHeight = sh - std::max(dh, ph);
    if (ph >= dh) {
        w.previewY = freeHeight / 2;
        w.dialogY = w.previewY + (ph - dh) / 2;
    } else {
        w.dialogY = freeHeight / 2;
        w.previewY = w.dialogY + (dh - ph) / 2;
    }
    return w;
}

bool StartTileDialog(const CLayoutModel& m, int unit, TileDialogStart& out) {
    const PrintBlock* sel = m.m_pSel;
    if (sel == nullptr) {
        return false;
    }
    const TileLayout t = m.RepeatCrop().ComputeTileLayout(*sel);
    // Cleared only once a selected block is certain, so a false return leaves the caller's value
    // alone.
    out = {};
    out.title = sel->m_pszFile ? *sel->m_pszFile : std::string();
    out.image = sel->m_pImage;
    out.fullWidth = sel->m_dFullWidth;
    out.fullHeight = sel->m_dFullHeight;
    // For other blocks the offsets and uncropped sizes stay 0, which PreviewSource takes as the
    // whole image. These sizes remain in centimetres, while the grid below is in the unit shown.
    if (sel->m_dUncroppedWidth > 0) {
        m.RepeatCrop().GetBlockPrintSize(*sel, out.cropOffsetX, out.cropOffsetY);
        out.uncroppedWidth = sel->m_dUncroppedWidth;
        out.uncroppedHeight = sel->m_dUncroppedHeight;
    }
    TileGrid& g = out.grid;
    for (const TileStrip& c : t.columns) {
        g.columns.push_back(r::CmToUnit(c.dSize, unit));
    }
    for (const TileStrip& row : t.rows) {
        g.rows.push_back(r::CmToUnit(row.dSize, unit));
    }
    g.totalWidth = r::RoundShown(r::CmToUnit(t.dTotalWidth, unit));
    g.totalHeight = r::RoundShown(r::CmToUnit(t.dTotalHeight, unit));
    g.overlapX = r::CmToUnit(t.dOverlapX, unit);
    g.overlapY = r::CmToUnit(t.dOverlapY, unit);
    g.printable = r::CmToUnit(m.Placement().PrintableWidth(), unit);
    return true;
}

SourceRect PreviewSource(const TileDialogStart& s, int imageWidth, int imageHeight) {
    SourceRect rect{0, 0, imageWidth, imageHeight};
    if (!(s.uncroppedWidth > 0) || !(s.uncroppedHeight > 0)) {
        return rect;
    }
    // Pixels per centimetre: 1000 pixels over 50 cm make 20, so an offset of 10 and a full width
    // of 25 show 500 pixels from 200 on.
    const double px = imageWidth / s.uncroppedWidth;
    const double py = imageHeight / s.uncroppedHeight;
    // The start is limited first because the width and height limits depend on it. For an image of
    // at least one pixel the result lies inside it and is never empty.
    rect.x = std::clamp(RoundAway(s.cropOffsetX * px), 0, std::max(0, imageWidth - 1));
    rect.y = std::clamp(RoundAway(s.cropOffsetY * py), 0, std::max(0, imageHeight - 1));
    rect.width = std::clamp(RoundAway(s.fullWidth * px), 1, imageWidth - rect.x);
    rect.height = std::clamp(RoundAway(s.fullHeight * py), 1, imageHeight - rect.y);
    return rect;
}

bool CutTiles(CLayoutModel& m, const TileGrid& shown, int unit) {
    PrintBlock* sel = m.m_pSel;
    if (sel == nullptr || shown.columns.empty() || shown.rows.empty()) {
        return false;
    }
    if (!IsDocumentBlock(*sel) && sel->m_pTileHead != nullptr) {
        m.RepeatCrop().ReleaseTileMatesFromGroups(*sel);
        // Fetched again from the model after the tile mates were released, instead of relying on
        // the earlier pointer.
        sel = m.m_pSel;
    }
    double ox = 0;
    double oy = 0;
    if (sel->m_dUncroppedWidth > 0) {
        m.RepeatCrop().GetBlockPrintSize(*sel, ox, oy);
    }
    // All changes up to EndStep form one undo step, so there must be no early return in between.
    m.Undo().History().BeginStep(kUndoTile);
    m.m_bModified = 1;
    const auto cm = [unit](double v) { return r::UnitToCm(v, unit); };
    std::vector<double> widths;
    std::vector<double> heights;
    std::transform(shown.columns.begin(), shown.columns.end(), std::back_inserter(widths), cm);
    std::transform(shown.rows.begin(), shown.rows.end(), std::back_inserter(heights), cm);
    const double overlapX = cm(shown.overlapX);
    const double overlapY = cm(shown.overlapY);
    // Computed in centimetres and before the old block goes, since its full size limits the
    // pieces.
    const std::vector<Interval> cols = PieceIntervals(widths, overlapX, sel->m_dFullWidth);
    const std::vector<Interval> rows = PieceIntervals(heights, overlapY, sel->m_dFullHeight);
    const bool single = cols.size() * rows.size() == 1;

    // Every piece is a copy of the block as it was: its image, file, colour
    // settings and margins, without attachments, derived image or group.
    PrintBlock proto = *sel;
    proto.m_pRotImage = nullptr;
    proto.m_pRotRaster = nullptr;
    proto.m_nDisplayRotation = proto.m_nRotation;
    proto.ForgetAttachedBlocks();
    proto.m_dTileOverlapX = overlapX;
    proto.m_dTileOverlapY = overlapY;
    proto.m_nGroup = 0;
    proto.m_pEarlierGroups.clear();
    proto.m_pTileHead = nullptr;

    PrintBlock* head = nullptr;
    PrintBlock* first = nullptr;
    // Columns outside and rows inside make column 1, row 1 the first piece, and so the head of the
    // group.
    for (const Interval& c : cols) {
        for (const Interval& row : rows) {
            auto piece = std::make_unique<PrintBlock>(proto);
            // The intervals count from the start of the block's full part, so the crop offset is
            // added to place them in the uncropped extent.
            m.RepeatCrop().MapBlockRect(*piece, c.start + ox, c.end + ox, row.start + oy,
                                        row.end + oy);
            piece->m_dWidth = c.end - c.start;
            piece->m_dHeight = row.end - row.start;
            piece->m_nWidth = m.Placement().CmToPixels(piece->m_dWidth);
            piece->m_nHeight = m.Placement().CmToPixels(piece->m_dHeight);
            PrintBlock* p = piece.get();
            if (first == nullptr) {
                first = p;
                // In a group the first piece names itself as head, and the later ones point to it.
                // A 1 x 1 grid has no head and gives an untiled block.
                head = single ? nullptr : p;
                p->m_pTileHead = head;
                // Listed before the old block goes, so the image it shares
                // is seen as still in use.
                m.m_pBlocks.PushFront(std::move(piece));
                m.m_pSel = sel;
                // The old block or its whole tile group goes here, so sel must not be used
                // afterwards. What the remaining pieces need was copied into proto, the intervals
                // and the offsets before.
                m.Editing().DeleteBlocks(sel->m_pTileHead, true);
                m.m_pSel = p;
                m.m_pSelGroup = nullptr;
                m.m_multiSel.clear();
                m.m_nMultiSel = 0;
            } else {
                p->m_pTileHead = head;
                m.m_pBlocks.PushFront(std::move(piece));
            }
            m.Placement().AutoPlaceBlock(p->m_dX, p->m_dY, *p, p);
            // Pixel positions are worked out after the placement, so they match the final
            // centimetre position.
            p->m_nX = m.Placement().CmToPixelsHalfUp(p->m_dX);
            p->m_nY = m.Placement().CmToPixelsHalfUp(p->m_dY);
            m.m_pBlocks.MoveToFront(p);
        }
    }
    // Only an untiled result gets its mark texts and colour bar rebuilt, and this happens before
    // EndStep so that they belong to the same undo step.
    if (single && first != nullptr) {
        if (first->m_bMarks) {
            m.Marks().RebuildMarkText(*first);
        }
        m.Marks().RebuildColorBar(*first);
    }
    m.Host().ScrollToBlock(-1, -1);
    m.Host().Invalidate();
    m.Undo().History().EndStep();
    return true;
}

}  // namespace TileRules
