// A new block's defaults, placement, overlap, multi-block groups and the
// geometric queries of the layout.
#include <algorithm>
#include <cmath>

#include "imageio/RasterImage.h"
#include "layout/LayoutModel.h"
#include "platform/Profile.h"

namespace {}  // namespace

// ---- Margins and boxes -----------------------------------------------------------------

CLayoutModel::Margins CLayoutModel::PictureBoxMargins(const PrintBlock& b) const {
    // On each side the larger of the block's own margin and the frame setting counts; the two are
    // not added. A left margin of 0.5 with a frame setting of 0.3 gives 0.5.
    const auto& marks = m_markSettings;
    return {std::max(b.m_dMarginLeft, marks.m_dPictureBoxLeft),
            std::max(b.m_dMarginRight, marks.m_dPictureBoxRight),
            std::max(b.m_dMarginTop, marks.m_dPictureBoxTop),
            std::max(b.m_dMarginBottom, marks.m_dPictureBoxBottom)};
}

// Looks only at the block's own frame flag. A repeat set member whose frame is carried by the
// anchor gets its plain margins here, so callers that care about the set look up the anchor
// themselves.
CLayoutModel::Margins CLayoutModel::EffectiveMargins(const PrintBlock& b) const {
    if (b.m_bPictureBox) {
        return PictureBoxMargins(b);
    }
    return {b.m_dMarginLeft, b.m_dMarginRight, b.m_dMarginTop, b.m_dMarginBottom};
}

// The space a block takes from others. For a framed repeat set the same box comes back whichever
// member is asked, so a gap between two copies cannot be filled by another block.
CLayoutModel::Box CLayoutModel::PlacementBox(const PrintBlock& n) const {
    if (n.m_bRepeat) {
        const PrintBlock* anchor = GetRepeatSetAnchor(&n);
        if (anchor != nullptr && anchor->m_bPictureBox) {
            // A framed repeat set is one box: the frame encloses the whole set.
            const PrintBlock& last = *GetRepeatSetLastBlock(*anchor);
            // Left and top margins come from the anchor, right and bottom ones from the last
            // block, because those two blocks touch the frame's outer corners.
            const Margins a = PictureBoxMargins(*anchor);
            const Margins l = PictureBoxMargins(last);
            return {anchor->m_dX - a.left, last.m_dX + last.m_dWidth + l.right,
                    anchor->m_dY - a.top, last.m_dY + last.m_dHeight + l.bottom};
        }
    }
    const Margins m = EffectiveMargins(n);
    return {n.m_dX - m.left, n.m_dX + n.m_dWidth + m.right, n.m_dY - m.top,
            n.m_dY + n.m_dHeight + m.bottom};
}

// The number history must match as well as the group number, so that two sets joined into one
// group stay apart. Sets 1 and 2 joined as group 3 both carry number 3, but their histories are
// {1} and {2}. Number 0 means ungrouped and never matches.
bool CLayoutModel::InRepeatSet(const PrintBlock& a, const PrintBlock& b) const {
    return a.m_bRepeat && b.m_bRepeat && a.m_nGroup > 0 && a.m_nGroup == b.m_nGroup &&
           a.m_pEarlierGroups == b.m_pEarlierGroups;
}

// ---- Free place ------------------------------------------------------------------------------

void CLayoutModel::AutoPlaceBlock(double& x, double& y, const PrintBlock& b,
                                  const PrintBlock* ignore) {
    // The whole group is placed only if the caller passes the very object m_pSelGroup points to.
    // Another member of the same group is placed as a single block.
    const bool isGroup = &b == m_pSelGroup && b.m_nGroup > 0;
    const PrintBlock* f = &b;
    double needW = 0;
    double needH = 0;
    double x0Start = 0;
    if (isGroup) {
        double l = 0, r = 0, t = 0, bt = 0;
        // The leftmost block replaces b from here on, since its left margin decides where the
        // group's box may start and how far inside it the result lies.
        f = GetBlockBound(b, l, r, t, bt, true);
        needW = std::min(r - l, PrintableWidth());
        needH = bt - t;
        // Without a frame the block's margin may lie in the media margin: media margin 1.0 and
        // block margin 0.3 start the box at 0.7 and the image at 1.0. A frame has to stay inside
        // the media margin, so with a frame margin of 0.3 the box starts at 1.0 and the image at
        // 1.3.
        x0Start = f->m_bPictureBox ? std::max(m_media.m_dMediaLeftMargin, EffectiveMargins(*f).left)
                                   : m_media.m_dMediaLeftMargin - f->m_dMarginLeft;
    } else if (b.m_bPictureBox) {
        const Margins m = EffectiveMargins(b);
        needW = m.left + b.m_dWidth + m.right;
        needH = m.top + b.m_dHeight + m.bottom;
        x0Start = std::max(m_media.m_dMediaLeftMargin, m.left);
    } else {
        needW = b.m_dMarginRight + b.m_dWidth + b.m_dMarginLeft;
        needH = b.m_dMarginBottom + b.m_dMarginTop + b.m_dHeight;
        x0Start = m_media.m_dMediaLeftMargin - b.m_dMarginLeft;
    }
    // Happens when the block's margin is wider than the media's. The image then starts at its own
    // margin instead of the media margin.
    if (x0Start < 0) {
        x0Start = 0;
    }
    // The margins the result stands inside of: the frame's when the block (or
    // its repeat set's anchor) has one.
    Margins result{f->m_dMarginLeft, f->m_dMarginRight, f->m_dMarginTop, f->m_dMarginBottom};
    if (f->m_bPictureBox) {
        result = PictureBoxMargins(*f);
    } else if (f->m_bRepeat) {
        // A copy without its own frame flag still stands inside the anchor's frame, so it takes
        // the frame margins too.
        const PrintBlock* anchor = GetRepeatSetAnchor(f);
        if (anchor != nullptr && anchor->m_bPictureBox) {
            result = PictureBoxMargins(*f);
        }
    }

    if (m_pBlocks.empty()) {
        // Nothing can block in an empty layout, so the search is skipped and the block goes to the
        // top left corner.
        x = std::max(result.left, m_media.m_dMediaLeftMargin);
        y = result.top;
        // The first block's bottom bounds the search of the next one.
        GrowLayoutTo(needH, true);
        return;
    }

    // The boxes that can block, sorted by top: a row of candidates only meets
    // the boxes whose vertical range reaches it, so each row looks at a few.
    std::vector<Box> boxes;
    boxes.reserve(m_pBlocks.size());
    for (const auto& n : m_pBlocks) {
        // The block may already be in the list, and so may its group mates; left in, they would
        // block their own new place.
        if (n.get() == ignore || n.get() == &b || (isGroup && n->m_nGroup == b.m_nGroup)) {
            continue;
        }
        // Members of a framed repeat set each add the same box. The repeats cost a little time but
        // do not change which places are free.
        boxes.push_back(PlacementBox(*n));
    }
    std::sort(boxes.begin(), boxes.end(), [](const Box& p, const Box& q) { return p.top < q.top; });
    std::vector<const Box*> active;
    std::size_t next = 0;
    const double rightLimit = m_media.m_dMediaWidth - m_media.m_dMediaRightMargin;
    // Read once before the scan. Rows start no lower than this, though the block's bottom may
    // reach past it; the layout is then grown when the place is taken.
    const double length = LayoutLengthCm();
    // A row's outcome depends only on which boxes reach it: while that set
    // stays the same, a row that found no room is followed by more of them.
    bool lastRowFull = false;
    for (double y0 = 0; y0 <= length; y0 += 0.1) {
        const std::size_t activeBefore = active.size();
        const std::size_t nextBefore = next;
        // Both y0 and the sorted tops only go up, so next never has to move back. With needH 5, a
        // box whose top is 12 enters once y0 reaches 7.
        while (next < boxes.size() && boxes[next].top <= y0 + needH) {
            active.push_back(&boxes[next++]);
        }
        // A box that ends above this row cannot reach a later one either, so it can be dropped for
        // good. A box ending exactly at y0 stays and still blocks.
        std::erase_if(active, [&](const Box* box) { return box->bottom < y0; });
        // The size alone would miss one box entering while another leaves. With next unchanged
        // nothing has entered, so an equal size proves that nothing has left.
        if (lastRowFull && next == nextBefore && active.size() == activeBefore) {
            continue;
        }
        lastRowFull = true;
        double x0 = x0Start;
        // Tries places from left to right, jumping past whatever blocks instead of moving in small
        // steps. With needW 4 and x0 at 1, a box from 2 to 6 blocks the range 1 to 5, and the next
        // try starts at 6.
        while (x0 + needW <= rightLimit) {
            const double candRight = x0 + needW;
            double reached = x0;
            bool blocked = false;
            for (const Box* n : active) {
                // The slack of 0.0001 lets a candidate end right at a neighbour's left edge
                // despite rounding. Requiring reached < n->right means that each hit moves the
                // next try further right, so the row's loop ends.
                if (n->top <= y0 + needH && y0 <= n->bottom && candRight > n->left + 0.0001 &&
                    reached < n->right) {
                    blocked = true;
                    reached = n->right;
                }
            }
            if (!blocked) {
                GrowLayoutTo(y0 + needH, true);
                // x0 and y0 are the corner of the box with margins; adding the margins gives the
                // position of the image itself.
                x = x0 + result.left;
                y = y0 + result.top;
                return;
            }
            x0 = reached;
        }
    }
    // No row had room, so the block goes below the present end with a gap of 1 cm. A length of 30
    // and a top margin of 0.2 give y = 31.2.
    x = std::max(result.left, m_media.m_dMediaLeftMargin);
    y = length + 1 + result.top;
    GrowLayoutTo(length + 1 + needH, true);
}

// Moves the current selection out of block o to the nearest free place and returns 1, or returns 0
// and leaves it where it was. x, y, w and h describe the selection's box with margins; e is the
// distance from that box's left edge to the image, and f a lower bound for the margin kept free on
// the right.
int CLayoutModel::PlaceBesideBlock(double x, double y, double w, double h, double e, double f,
                                   const PrintBlock& o) {
    // A block's box here: its own frame or margins; a repeat set is not one box.
    auto boxOf = [&](const PrintBlock& n) {
        bool framed = n.m_bPictureBox != 0;
        if (!framed && n.m_bRepeat) {
            const PrintBlock* anchor = GetRepeatSetAnchor(&n);
            framed = anchor != nullptr && anchor->m_bPictureBox;
        }
        const Margins m =
            framed ? PictureBoxMargins(n)
                   : Margins{n.m_dMarginLeft, n.m_dMarginRight, n.m_dMarginTop, n.m_dMarginBottom};
        return Box{n.m_dX - m.left, n.m_dX + n.m_dWidth + m.right, n.m_dY - m.top,
                   n.m_dY + n.m_dHeight + m.bottom};
    };
    const Box ob = boxOf(o);
    const double rightLimit = m_media.m_dMediaWidth - std::max(m_media.m_dMediaRightMargin, f);
    double sideX = 0;
    double sideCost = 0;
    // A selection starting at or left of o's left edge is pushed to the left, otherwise to the
    // right. The cost is the distance needed to clear o: x = 3, w = 4 and a left edge at 5 give a
    // cost of 2 and a target of 0.99.
    if (x <= ob.left) {
        sideX = ob.left - w - 0.01;
        // sideX + e is where the image would start. It must not enter the media margin, but the
        // box around it may, down to the media edge at 0.
        if (sideX + e < m_media.m_dMediaLeftMargin) {
            sideX = m_media.m_dMediaLeftMargin - e;
        }
        sideX = std::max(sideX, 0.0);
        sideCost = (x + w) - ob.left;
    } else {
        sideX = ob.right;
        sideCost = ob.right - x;
    }
    double upDownY = 0;
    double upDownCost = 0;
    // The same choice for the vertical direction: a selection starting below o's top goes under
    // it, otherwise above it.
    if (y > ob.top) {
        upDownY = ob.bottom + 0.01;
        upDownCost = ob.bottom - y;
    } else {
        upDownY = ob.top - h - 0.01;
        upDownCost = (y + h) - ob.top;
    }
    // Only one coordinate changes, the one with the shorter way. Equal costs go to the vertical
    // move.
    double sx = x;
    double sy = upDownY;
    if (sideCost < upDownCost) {
        sx = sideX;
        sy = y;
    }
    sy = std::max(sy, 0.0);
    if (sy > ob.bottom + 1) {
        return 0;
    }
    const bool group = m_pSel == nullptr && m_pSelGroup != nullptr;
    const int g = group ? m_pSelGroup->m_nGroup : 0;
    // The search goes only downwards from the chosen row, in steps of 0.1, and ends 1 cm below o.
    // A farther place would no longer be beside it.
    for (double yy = sy; yy <= ob.bottom + 1; yy += 0.1) {
        if (sx + w > rightLimit) {
            continue;
        }
        double xx = sx;
        for (;;) {
            // One pass tests the right edge of the position it started with, while xx moves on
            // past the boxes it hits. Only a pass without a hit accepts a position, so after each
            // shift all blocks are tested again, including those met earlier in the list.
            const double passStart = xx;
            bool blocked = false;
            for (const auto& n : m_pBlocks) {
                // The selection still stands at its old place in the list and must not block
                // itself. For a group m_pSel is null, so its members are recognised by their
                // number.
                if (n.get() == m_pSel || (group && n->m_nGroup == g)) {
                    continue;
                }
                const Box nb = boxOf(*n);
                if (nb.top <= yy + h && nb.bottom >= yy && nb.left < passStart + w &&
                    nb.right > xx) {
                    blocked = true;
                    xx = nb.right + 0.01;
                }
            }
            if (!blocked) {
                GrowLayoutTo(yy + h, true);
                if (group) {
                    double l = 0, r = 0, t = 0, bt = 0;
                    // A group has no position of its own. It is shifted by the difference between
                    // its present corner, margins included, and the free corner that was found.
                    GetBlockBound(*m_pSelGroup, l, r, t, bt, true);
                    MoveGroup(xx - l, yy - t, true);
                } else if (m_pSel != nullptr) {
                    // Here too the box corner is turned into the image position: e does it for the
                    // left side, the block's own or framed top margin for the upper one.
                    m_pSel->m_dX = xx + e;
                    m_pSel->m_dY =
                        yy + (m_pSel->m_bPictureBox
                                  ? std::max(m_pSel->m_dMarginTop, m_markSettings.m_dPictureBoxTop)
                                  : m_pSel->m_dMarginTop);
                    m_pSel->m_nX = CmToPixels(m_pSel->m_dX);
                    m_pSel->m_nY = CmToPixels(m_pSel->m_dY);
                }
                return 1;
            }
            if (xx + w > rightLimit) {
                break;
            }
        }
    }
    return 0;
}

// Returns 1 if the block, or the selected group as a whole, leaves the media or overlaps another
// block, else 0. A 0 from a non-empty layout also has a side effect: the layout is grown to hold
// the block.
int CLayoutModel::CheckBlockOverlap(const PrintBlock& b) {
    if (m_pBlocks.empty()) {
        return 0;
    }
    const bool isGroup = &b == m_pSelGroup && b.m_nGroup > 0;
    // Two rectangles are kept because the limits differ. The image alone (rect) has to respect the
    // media margins, while the box with block margins may reach into them and only has to stay on
    // the media.
    Box box{};
    Box rect{};
    if (isGroup) {
        GetBlockBound(b, box.left, box.right, box.top, box.bottom, true);
        GetBlockBound(b, rect.left, rect.right, rect.top, rect.bottom, false);
    } else {
        box = PlacementBox(b);
        rect = {b.m_dX, b.m_dX + b.m_dWidth, b.m_dY, b.m_dY + b.m_dHeight};
    }
    if (rect.left < m_media.m_dMediaLeftMargin ||
        rect.right > m_media.m_dMediaWidth - m_media.m_dMediaRightMargin || box.left < 0 ||
        box.right > m_media.m_dMediaWidth || box.top < 0) {
        return 1;
    }
    for (const auto& n : m_pBlocks) {
        if (n.get() == &b || (isGroup && n->m_nGroup == b.m_nGroup)) {
            continue;
        }
        const Box o = PlacementBox(*n);
        // Blocks collide only if they overlap by more than 0.00001 in both directions. Blocks that
        // merely touch, or differ by rounding, are allowed.
        if (box.right - o.left > 0.00001 && o.right - box.left > 0.00001 &&
            box.bottom - o.top > 0.00001 && o.bottom - box.top > 0.00001) {
            return 1;
        }
    }
    // There is no test against the bottom, since the length can follow the blocks.
    GrowLayoutTo(box.bottom, false);
    return 0;
}

// ---- Strips --------------------------------------------------------------------------------

int CLayoutModel::CountTileGroupBlocks(const PrintBlock& b) const {
    // A block without a tile head was never split and counts as one.
    if (b.m_pTileHead == nullptr) {
        return 1;
    }
    int k = 0;
    for (const auto& n : m_pBlocks) {
        k += n->m_pTileHead == b.m_pTileHead ? 1 : 0;
    }
    // Removed tiles count as well, so the result is the size of the whole split and not just of
    // what is still placed.
    for (const auto& n : m_pRemovedTiles) {
        k += n->m_pTileHead == b.m_pTileHead ? 1 : 0;
    }
    return k;
}

// Rebuilds the columns and rows of a split image from its tiles. The tiles that share a crop range
// with the head give the strips, which are then put in the order seen on the layout, and the
// overlap is taken off their sizes.
TileLayout CLayoutModel::ComputeTileLayout(const PrintBlock& b) const {
    TileLayout out;
    out.dTotalWidth = b.m_dFullWidth;
    out.dTotalHeight = b.m_dFullHeight;
    if (b.m_pTileHead == nullptr) {
        out.columns.push_back({0, b.m_dFullWidth});
        out.rows.push_back({0, b.m_dFullHeight});
        out.dOverlapX = b.m_dTileOverlapX;
        out.dOverlapY = b.m_dTileOverlapY;
        return out;
    }
    const PrintBlock& f = *b.m_pTileHead;
    out.dOverlapX = f.m_dTileOverlapX;
    out.dOverlapY = f.m_dTileOverlapY;
    auto visit = [&](const PrintBlock& t) {
        if (t.m_pTileHead != &f) {
            return;
        }
        // Two angles are needed: the display rotation tells whether width or height measures the
        // strip, and m_nRotation tells whether a strip of the crop ends up as a row or a column.
        const bool dispTurned = t.m_nDisplayRotation == 90 || t.m_nDisplayRotation == 270;
        const bool turned = t.m_nRotation == 90 || t.m_nRotation == 270;
        // Same left and right as the head means the tile lies in the head's crop column, so its
        // top starts a row strip. With the head at 0..99 both ways, a tile at 0..99 across and
        // 100..199 down adds a start of 100. The head matches both tests and adds one strip to
        // each list.
        if (t.m_rcCrop.left == f.m_rcCrop.left && t.m_rcCrop.right == f.m_rcCrop.right) {
            const TileStrip e{t.m_rcCrop.top, dispTurned ? t.m_dWidth : t.m_dHeight};
            (turned ? out.columns : out.rows).push_back(e);
        }
        if (t.m_rcCrop.top == f.m_rcCrop.top && t.m_rcCrop.bottom == f.m_rcCrop.bottom) {
            const TileStrip e{t.m_rcCrop.left, dispTurned ? t.m_dHeight : t.m_dWidth};
            (turned ? out.rows : out.columns).push_back(e);
        }
    };
    for (const auto& t : m_pBlocks) {
        visit(*t);
    }
    // Removed tiles still mark strips; without them a deleted tile could leave a hole in the
    // division.
    for (const auto& t : m_pRemovedTiles) {
        visit(*t);
    }
    const bool mirrored = f.m_bMirror != 0;
    const int rot = f.m_nRotation;
    // Crop starts grow to the right at 0 and 270 degrees and to the left at 90 and 180, the same
    // directions OffsetInReference uses. Mirroring flips only the crop's horizontal axis, which
    // makes up the columns at 0 and 180 degrees and the rows at 90 and 270.
    bool colsAscending = rot == 0 || rot == 270;
    if (mirrored && (rot == 0 || rot == 180)) {
        colsAscending = !colsAscending;
    }
    bool rowsAscending = rot == 0 || rot == 90;
    if (mirrored && (rot == 90 || rot == 270)) {
        rowsAscending = !rowsAscending;
    }
    auto finish = [](std::vector<TileStrip>& list, bool ascending, double overlap, double total) {
        // A bubble sort: entries of equal start keep their order.
        for (bool swapped = true; swapped;) {
            swapped = false;
            for (std::size_t i = 1; i < list.size(); ++i) {
                const bool wrong = ascending ? list[i - 1].nStart > list[i].nStart
                                             : list[i - 1].nStart < list[i].nStart;
                if (wrong) {
                    std::swap(list[i - 1], list[i]);
                    swapped = true;
                }
            }
        }
        // A single strip has no neighbour to overlap with, so it simply gets the full size.
        if (list.size() == 1) {
            list[0].dSize = total;
            return;
        }
        if (list.empty()) {
            return;
        }
        // Several entries can share a start. The first one is taken unless a later one is closer
        // in size to the total; that later one is returned at once. The result is -1 if nothing
        // matches, which equals no index in the loop below.
        auto pick = [&](std::size_t from, int start, std::ptrdiff_t exclude) {
            std::ptrdiff_t chosen = -1;
            for (std::size_t i = from; i < list.size(); ++i) {
                if (list[i].nStart != start || static_cast<std::ptrdiff_t>(i) == exclude) {
                    continue;
                }
                if (chosen < 0) {
                    chosen = static_cast<std::ptrdiff_t>(i);
                } else if (std::fabs(total - list[i].dSize) <
                           std::fabs(total - list[static_cast<std::size_t>(chosen)].dSize)) {
                    return static_cast<std::ptrdiff_t>(i);
                }
            }
            return chosen;
        };
        const std::ptrdiff_t first = pick(0, list.front().nStart, -1);
        std::size_t lastFrom = list.size() - 1;
        // Steps back to the first entry with the last start, so that pick sees all candidates. If
        // all starts are equal, this run is also the front one, and excluding first keeps the same
        // entry from serving as both ends.
        while (lastFrom > 0 && list[lastFrom - 1].nStart == list.back().nStart) {
            --lastFrom;
        }
        const std::ptrdiff_t last = pick(lastFrom, list.back().nStart, first);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto si = static_cast<std::ptrdiff_t>(i);
            // An outer strip shares only one edge and gives up half the overlap; an inner one
            // shares two and gives up all of it. Three strips of 11 with overlap 1 become 10.5, 10
            // and 10.5, together 31.
            list[i].dSize -= (si == first || si == last) ? overlap / 2 : overlap;
        }
    };
    finish(out.columns, colsAscending, out.dOverlapX, out.dTotalWidth);
    finish(out.rows, rowsAscending, out.dOverlapY, out.dTotalHeight);
    return out;
}

// ---- Queries ------------------------------------------------------------------------------------

namespace {

// A pixel rectangle with its size on the layout. w and h are measured on the block as it stands,
// so after a quarter turn w runs along the pixel rows' direction, top to bottom.
struct Reference {
    PixelRect r;
    double w;
    double h;
};

// An empty reference yields 0 here instead of an infinite or undefined value that would spread
// into positions and sizes.
double Ratio(double num, double den) {
    return den != 0 ? num / den : 0;
}

// Gives the distance of shown from the left and top edges of the reference, as seen after
// mirroring and rotation. At 90 degrees x is counted from the pixel bottom: with rows 0 to 100, w
// = 20 and a bottom of 75, x is 20 * 25 / 100 = 5.
void OffsetInReference(const PixelRect& shown, const Reference& ref, int mirror, int rotation,
                       double& x, double& y) {
    const double L = ref.r.left, T = ref.r.top, R = ref.r.right, B = ref.r.bottom;
    // Mirroring comes before the rotation and swaps the two edges: in a reference from 0 to 100, a
    // range of 10 to 30 becomes 70 to 90.
    const double left = mirror ? R - shown.right : shown.left;
    const double right = mirror ? R - shown.left : shown.right;
    switch (rotation) {
        case 90:
            x = ref.w * Ratio(B - shown.bottom, B - T);
            y = ref.h * Ratio(left - L, R - L);
            break;
        case 180:
            x = ref.w * Ratio(R - right, R - L);
            y = ref.h * Ratio(B - shown.bottom, B - T);
            break;
        case 270:
            x = ref.w * Ratio(shown.top - T, B - T);
            y = ref.h * Ratio(R - right, R - L);
            break;
        default:
            x = ref.w * Ratio(left - L, R - L);
            y = ref.h * Ratio(shown.top - T, B - T);
            break;
    }
}

// The uncropped rectangle is used as soon as it has a width. ResetNewBlock sets that width to 0,
// so a new block is measured against its full rectangle.
Reference ReferenceOf(const PrintBlock& b) {
    if (b.m_dUncroppedWidth != 0) {
        return {b.m_rcUncropped, b.m_dUncroppedWidth, b.m_dUncroppedHeight};
    }
    return {b.m_rcFull, b.m_dFullWidth, b.m_dFullHeight};
}

}  // namespace

// Yields an offset, not an extent: how far the visible crop lies from the left and top of its
// reference.
void CLayoutModel::GetBlockSize(const PrintBlock& b, double& x, double& y) const {
    OffsetInReference(b.m_rcCrop, ReferenceOf(b), b.m_bMirror, b.m_nRotation, x, y);
}

// The offset of the full rectangle inside the uncropped one. If no uncropped size is set, both
// values come out as 0.
void CLayoutModel::GetBlockPrintSize(const PrintBlock& b, double& x, double& y) const {
    const Reference ref{b.m_rcUncropped, b.m_dUncroppedWidth, b.m_dUncroppedHeight};
    OffsetInReference(b.m_rcFull, ref, b.m_bMirror, b.m_nRotation, x, y);
}

// The way back from layout to pixels: a to bb is the horizontal and c to d the vertical range on
// the block as displayed. Sets the crop and then derives the block's size from it; the position is
// left alone.
void CLayoutModel::MapBlockRect(PrintBlock& b, double a, double bb, double c, double d) const {
    const Reference ref = ReferenceOf(b);
    const int R = ref.r.right;
    const int B = ref.r.bottom;
    // Right and bottom are the last pixels inside the rectangle, hence the + 1 for the number of
    // pixels.
    const double w = ref.r.right - ref.r.left + 1;
    const double h = ref.r.bottom - ref.r.top + 1;
    const double W = ref.w;
    const double H = ref.h;
    PixelRect crop = b.m_rcCrop;
    // The size is taken from the rounded crop, not from the requested range, so it matches whole
    // pixels. It reads crop by reference and must be called after the crop is set. For W = 10 over
    // 100 pixels, the range 2.04 to 5.0 gives pixels 20 to 49 and a width of 3.0.
    auto sizes = [&](double& dw, double& dh) {
        dw = W * Ratio(crop.right + 1 - crop.left, w);
        dh = H * Ratio(crop.bottom + 1 - crop.top, h);
    };
    switch (b.m_nRotation) {
        case 180:
            // Turned by 180 degrees, distances count back from the right and bottom edges. With R
            // = 99 and W = 10 over 100 pixels, the range 0 to 3 gives pixels 70 to 99.
            crop.left = R - RoundHalfAway(Ratio(w * bb, W)) + 1;
            crop.right = R - RoundHalfAway(Ratio(w * a, W));
            crop.top = B - RoundHalfAway(Ratio(d * h, H)) + 1;
            crop.bottom = B - RoundHalfAway(Ratio(c * h, H));
            sizes(b.m_dWidth, b.m_dHeight);
            break;
        case 90:
        case 270: {
            // After a quarter turn the vertical range selects pixel columns and the horizontal one
            // pixel rows, so each is divided by the other layout size. x1 and y1 lie one past the
            // end, which the crops below correct by 1.
            const int x0 = RoundHalfAway(Ratio(w * c, H));
            const int x1 = RoundHalfAway(Ratio(w * d, H));
            const int y0 = RoundHalfAway(Ratio(a * h, W));
            const int y1 = RoundHalfAway(Ratio(h * bb, W));
            if (b.m_nRotation == 90) {
                crop = {x0, B - y1 + 1, x1 - 1, B - y0};
                b.m_dWidth = W * Ratio(y1 - y0, h);
            } else {
                crop = {R - x1 + 1, y0, R - x0, y1 - 1};
                b.m_dWidth = W * Ratio(crop.bottom - crop.top + 1, h);
            }
            b.m_dHeight = H * Ratio(x1 - x0, w);
            break;
        }
        default:
            crop.left = RoundHalfAway(Ratio(w * a, W));
            crop.right = RoundHalfAway(Ratio(w * bb, W)) - 1;
            crop.top = RoundHalfAway(Ratio(c * h, H));
            crop.bottom = RoundHalfAway(Ratio(d * h, H)) - 1;
            sizes(b.m_dWidth, b.m_dHeight);
            break;
    }
    // The width runs along the crop's columns unless the block is turned across.
    const bool across = b.m_nRotation == 90 || b.m_nRotation == 270;
    // A crop that is empty, reversed or a single pixel across gets size 0 in the direction it
    // covers on the layout.
    if (!(crop.left < crop.right)) {
        (across ? b.m_dHeight : b.m_dWidth) = 0;
    }
    if (!(crop.top < crop.bottom)) {
        (across ? b.m_dWidth : b.m_dHeight) = 0;
    }
    // Done last because mirroring moves the crop without changing its size. The copy is needed
    // since crop.left is overwritten before the old left is used. With R = 99, pixels 20 to 49
    // become 50 to 79.
    if (b.m_bMirror) {
        const PixelRect m = crop;
        crop.left = R - m.right;
        crop.right = R - m.left;
    }
    b.m_rcCrop = crop;
}

// The area of the rectangle around all images, gaps included and margins left out. Dividing each
// side by 100 turns centimetres into metres: 250 by 100 cm gives 2.5 square metres.
double CLayoutModel::GetLayoutArea() const {
    if (m_pBlocks.empty()) {
        return 0;
    }
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (const auto& b : m_pBlocks) {
        x0 = std::min(x0, b->m_dX);
        x1 = std::max(x1, b->m_dX + b->m_dWidth);
        y0 = std::min(y0, b->m_dY);
        y1 = std::max(y1, b->m_dY + b->m_dHeight);
    }
    return (x1 - x0) / 100 * (y1 - y0) / 100;
}

int CLayoutModel::IsGroupAnchorWhole() const {
    const PrintBlock* a = m_pSelGroup;
    if (a == nullptr) {
        return 0;
    }
    for (const auto& b : m_pBlocks) {
        if (b->m_nGroup == m_pSelGroup->m_nGroup && (b->m_dX < a->m_dX || b->m_dY < a->m_dY)) {
            a = b.get();
        }
    }
    // The block is whole if neither full dimension exceeds the placed one; the 1e-10 absorbs
    // rounding from the size calculations.
    return (a->m_dFullWidth - a->m_dWidth >= 1e-10 || a->m_dFullHeight - a->m_dHeight >= 1e-10) ? 0
                                                                                                : 1;
}

// Closes the gap after number n is gone: with n = 2, group 3 becomes 2 and group 5 becomes 4,
// while 1 stays. The counter m_nGroupCount is not changed here.
void CLayoutModel::RenumberGroups(int n) {
    auto lower = [n](PrintBlock& b) {
        if (b.m_nGroup <= n) {
            return;
        }
        --b.m_nGroup;
        // The history runs from the newest number to the oldest and so from high to low, which
        // allows stopping at the first one not above n.
        for (auto& g : b.m_pEarlierGroups) {
            if (g <= n) {
                break;
            }
            --g;
        }
    };
    for (const auto& b : m_pBlocks) {
        lower(*b);
    }
    // Removed tiles keep group numbers too and have to stay in step with the placed blocks.
    for (const auto& b : m_pRemovedTiles) {
        lower(*b);
    }
}

// Gives the rectangle of the images a frame goes around, without the frame's own width. A 0 means
// there is no frame to draw, and the four outputs are then left untouched.
int CLayoutModel::GetPictureBoxRect(const PrintBlock& b, double& x0, double& x1, double& y0,
                                    double& y1) const {
    const auto& marks = m_markSettings;
    if (!b.m_bPictureBox || marks.m_nPictureBoxPixel <= 0 || marks.m_nPictureBoxInkValue <= 0 ||
        b.IsAttachment()) {
        return 0;
    }
    // Without a width the frame would lie on the image's own edge and print
    // over it: no frame.
    if (!(marks.m_dPictureBoxLeft > 0 || marks.m_dPictureBoxRight > 0 ||
          marks.m_dPictureBoxTop > 0 || marks.m_dPictureBoxBottom > 0)) {
        return 0;
    }
    // Within a group the frame encloses only b's repeat set, not the other blocks that were
    // grouped with it.
    if (b.m_nGroup > 0) {
        GetRepeatSetExtent(b, x0, x1, y0, y1);
    } else {
        GetBlockBound(b, x0, x1, y0, y1, false);
    }
    return 1;
}

// ---- Groups
// --------------------------------------------------------------------------------------

const PrintBlock* CLayoutModel::GetBlockBound(const PrintBlock& b, double& left, double& right,
                                              double& top, double& bottom, bool withMargins) const {
    // The rectangle of one member. With margins, a framed repeat block already stretches to the
    // last block of its set, taking that block's right and bottom margins.
    auto rectOf = [&](const PrintBlock& m, bool first) {
        Box r{m.m_dX, m.m_dX + m.m_dWidth, m.m_dY, m.m_dY + m.m_dHeight};
        if (!withMargins) {
            return r;
        }
        if (m.m_bPictureBox) {
            const bool useLast = first || m.m_bRepeat;
            const PrintBlock& l = useLast ? *GetRepeatSetLastBlock(m) : m;
            const Margins pm = PictureBoxMargins(m);
            const Margins lm = PictureBoxMargins(l);
            return Box{m.m_dX - pm.left, l.m_dX + l.m_dWidth + lm.right, m.m_dY - pm.top,
                       l.m_dY + l.m_dHeight + lm.bottom};
        }
        return Box{r.left - m.m_dMarginLeft, r.right + m.m_dMarginRight, r.top - m.m_dMarginTop,
                   r.bottom + m.m_dMarginBottom};
    };
    Box box = rectOf(b, true);
    const PrintBlock* leftmost = &b;
    // An ungrouped block is its own bound; number 0 is shared by all ungrouped blocks and must not
    // be treated as a group.
    if (b.m_nGroup > 0) {
        for (const auto& m : m_pBlocks) {
            if (m.get() == &b || m->m_nGroup != b.m_nGroup) {
                continue;
            }
            const Box r = rectOf(*m, false);
            // On equal left edges the block found first stays, starting with b. AutoPlaceBlock
            // relies on the returned block for its margins.
            if (r.left < box.left) {
                box.left = r.left;
                leftmost = m.get();
            }
            box.right = std::max(box.right, r.right);
            box.top = std::min(box.top, r.top);
            box.bottom = std::max(box.bottom, r.bottom);
        }
    }
    left = box.left;
    right = box.right;
    top = box.top;
    bottom = box.bottom;
    return leftmost;
}

// One block per group, the first in list order, sorted from the highest group number down. The
// pointers refer to blocks held by m_pBlocks and are valid only as long as those exist.
std::vector<PrintBlock*> CLayoutModel::GetGroupRepresentatives() const {
    std::vector<PrintBlock*> out;
    for (const auto& b : m_pBlocks) {
        if (b->m_nGroup > 0 && std::none_of(out.begin(), out.end(), [&](const PrintBlock* p) {
                return p->m_nGroup == b->m_nGroup;
            })) {
            out.push_back(b.get());
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const PrintBlock* p, const PrintBlock* q) {
        return p->m_nGroup > q->m_nGroup;
    });
    return out;
}

// The topmost block of the set, and the leftmost within that row. Returns null for a block that is
// not a repeat, and b itself if it has no mates.
const PrintBlock* CLayoutModel::GetRepeatSetAnchor(const PrintBlock* b) const {
    if (b == nullptr || !b->m_bRepeat) {
        return nullptr;
    }
    const PrintBlock* best = b;
    for (const auto& m : m_pBlocks) {
        if (m.get() == b || !InRepeatSet(*b, *m)) {
            continue;
        }
        // Tops within 0.00001 count as the same row; otherwise rounding could make a block further
        // right look higher and win.
        if (m->m_dY < best->m_dY - 0.00001 ||
            (std::fabs(m->m_dY - best->m_dY) <= 0.00001 && m->m_dX < best->m_dX)) {
            best = m.get();
        }
    }
    return best;
}

// The counterpart of the anchor: the lowest block, and the rightmost in its row. It searches only
// from a block that is both framed and a repeat, and otherwise returns b, so callers pass the
// framed member.
const PrintBlock* CLayoutModel::GetRepeatSetLastBlock(const PrintBlock& b) const {
    if (!(b.m_bPictureBox && b.m_bRepeat)) {
        return &b;
    }
    const PrintBlock* best = &b;
    for (const auto& m : m_pBlocks) {
        if (m.get() == &b || !InRepeatSet(b, *m)) {
            continue;
        }
        if (m->m_dY > best->m_dY + 0.00001 ||
            (std::fabs(m->m_dY - best->m_dY) <= 0.00001 && m->m_dX > best->m_dX)) {
            best = m.get();
        }
    }
    return best;
}

// Unlike GetBlockBound this stays within b's repeat set and leaves out margins. The return value
// is the leftmost block, b itself for one that is not a repeat.
const PrintBlock* CLayoutModel::GetRepeatSetExtent(const PrintBlock& b, double& x0, double& x1,
                                                   double& y0, double& y1) const {
    x0 = b.m_dX;
    x1 = b.m_dX + b.m_dWidth;
    y0 = b.m_dY;
    y1 = b.m_dY + b.m_dHeight;
    const PrintBlock* leftmost = &b;
    if (!b.m_bRepeat) {
        return leftmost;
    }
    for (const auto& m : m_pBlocks) {
        if (m.get() == &b || !InRepeatSet(b, *m)) {
            continue;
        }
        if (m->m_dX < x0) {
            x0 = m->m_dX;
            leftmost = m.get();
        }
        x1 = std::max(x1, m->m_dX + m->m_dWidth);
        y0 = std::min(y0, m->m_dY);
        y1 = std::max(y1, m->m_dY + m->m_dHeight);
    }
    return leftmost;
}

// True only if the group is a single repeat set that was never joined with anything: each member
// is a repeat and none has an earlier number.
int CLayoutModel::IsPlainRepeatSet(const PrintBlock& b) const {
    if (b.m_nGroup <= 0 || !b.m_bRepeat) {
        return 0;
    }
    for (const auto& m : m_pBlocks) {
        if (m->m_nGroup == b.m_nGroup && (!m->m_bRepeat || !m->m_pEarlierGroups.empty())) {
            return 0;
        }
    }
    return 1;
}

void CLayoutModel::GetGroupExtent(const PrintBlock& b, double& x0, double& x1, double& y0,
                                  double& y1) const {
    GetGroupExtentIn(m_pBlocks, b, x0, x1, y0, y1);
}

void GetGroupExtentIn(const BlockList& blocks, const PrintBlock& b, double& x0, double& x1,
                      double& y0, double& y1) {
    // GroupSelection puts each replaced number at the front, so the last entry is the oldest. A
    // block first in group 1, then 3, now 5, has the history {3, 1} and yields 1.
    auto firstJoined = [](const PrintBlock& m) {
        return m.m_pEarlierGroups.empty() ? m.m_nGroup : m.m_pEarlierGroups.back();
    };
    const int f = firstJoined(b);
    x0 = b.m_dX;
    x1 = b.m_dX + b.m_dWidth;
    y0 = b.m_dY;
    y1 = b.m_dY + b.m_dHeight;
    if (b.m_nGroup <= 0) {
        return;
    }
    for (const auto& m : blocks) {
        // Takes the repeat blocks that began in the same group as b, however often that group was
        // joined since. b's own rectangle is included even if b is not a repeat.
        if (m->m_nGroup == b.m_nGroup && m->m_bRepeat && firstJoined(*m) == f) {
            x0 = std::min(x0, m->m_dX);
            x1 = std::max(x1, m->m_dX + m->m_dWidth);
            y0 = std::min(y0, m->m_dY);
            y1 = std::max(y1, m->m_dY + m->m_dHeight);
        }
    }
}

// Shifts the selected group without checking limits or overlaps; that is left to the caller.
void CLayoutModel::MoveGroup(double dx, double dy, bool refresh) {
    if (m_pSelGroup == nullptr) {
        return;
    }
    const int g = m_pSelGroup->m_nGroup;
    for (const auto& b : m_pBlocks) {
        if (b->m_nGroup == g) {
            b->m_dX += dx;
            b->m_dY += dy;
            // Pixels are computed anew from the centimetres instead of being shifted, so rounding
            // does not add up over many moves.
            b->m_nX = CmToPixels(b->m_dX);
            b->m_nY = CmToPixels(b->m_dY);
        }
    }
    if (refresh) {
        m_host->UpdatePositionBar();
    }
}

// Limits v so that the group's width, with its part w replaced by v, fits the printable width. A
// group 30 wide with w = 10 and 40 printable leaves 20: v = 25 becomes 20, v = 15 stays.
double CLayoutModel::ClampGroupMoveX(double v, double w) {
    if (m_pSelGroup == nullptr) {
        return v;
    }
    double l = 0, r = 0, t = 0, bt = 0;
    GetBlockBound(*m_pSelGroup, l, r, t, bt, false);
    const double e = (r - l) - w;
    const double printable = PrintableWidth();
    return e + v > printable ? printable - e : v;
}

// Joins the selected blocks under a new highest number; a block that is already grouped brings its
// whole group along. m_multiSel must hold one block per group, as UngroupSelection leaves it: a
// second one would already carry n and push n into the history.
void CLayoutModel::GroupSelection() {
    const int n = ++m_nGroupCount;
    PrintBlock* last = nullptr;
    for (PrintBlock* b : m_multiSel) {
        last = b;
        if (b->m_nGroup <= 0) {
            b->m_nGroup = n;
            continue;
        }
        const int g = b->m_nGroup;
        for (const auto& m : m_pBlocks) {
            if (m->m_nGroup == g) {
                // The old number is kept at the front so that the join can be undone. Groups 1 and
                // 2 joined as 3 have the histories {1} and {2}.
                m->m_pEarlierGroups.insert(m->m_pEarlierGroups.begin(), g);
                m->m_nGroup = n;
            }
        }
    }
    m_multiSel.clear();
    m_nMultiSel = 0;
    // The block selected last stands for the group. m_pSel is cleared because PlaceBesideBlock
    // treats the selection as a group only when it is null.
    m_pSelGroup = last;
    m_pSel = nullptr;
    m_bModified = 1;
    m_host->UpdatePositionBar();
    m_host->Invalidate();
}

// Undoes the latest join of the selected group. Members return to the number at the front of their
// history or become single, and the parts end up in m_multiSel, ready to be grouped again.
void CLayoutModel::UngroupSelection() {
    PrintBlock* a = m_pSelGroup;
    if (a == nullptr || a->m_nGroup <= 0) {
        return;
    }
    const int g = a->m_nGroup;
    m_multiSel.clear();
    for (const auto& q : m_pBlocks) {
        // Number g disappears, so higher ones move down by one to leave no gap, in the history as
        // well, which runs from high to low.
        if (q->m_nGroup > g) {
            --q->m_nGroup;
            for (auto& e : q->m_pEarlierGroups) {
                if (e <= g) {
                    break;
                }
                --e;
            }
        } else if (q.get() != a && q->m_nGroup == g) {
            if (!q->m_pEarlierGroups.empty()) {
                const int c = q->m_pEarlierGroups.front();
                q->m_pEarlierGroups.erase(q->m_pEarlierGroups.begin());
                q->m_nGroup = c;
                // Each restored group enters the selection through one block only. The group that
                // a returns to is left out here because a itself is added after the loop.
                const bool represented =
                    (!a->m_pEarlierGroups.empty() && a->m_pEarlierGroups.front() == c) ||
                    std::any_of(m_multiSel.begin(), m_multiSel.end(),
                                [c](const PrintBlock* p) { return p->m_nGroup == c; });
                if (!represented) {
                    m_multiSel.push_back(q.get());
                }
            } else {
                q->m_nGroup = 0;
                m_multiSel.push_back(q.get());
            }
        }
    }
    // a is restored last, since the loop still reads its history to see which group it stands for.
    if (!a->m_pEarlierGroups.empty()) {
        a->m_nGroup = a->m_pEarlierGroups.front();
        a->m_pEarlierGroups.erase(a->m_pEarlierGroups.begin());
    } else {
        a->m_nGroup = 0;
    }
    // Being last in the list, a would again become m_pSelGroup if GroupSelection were called next.
    m_multiSel.push_back(a);
    m_nMultiSel = static_cast<int>(m_multiSel.size());
    --m_nGroupCount;
    m_pSelGroup = nullptr;
    m_bModified = 1;
    m_host->UpdatePositionBar();
    m_host->Invalidate();
}

// ---- A new block ------------------------------------------------------------------------

void CLayoutModel::InitBlock(PrintBlock& b) {
    // The reset has to come first: placement reads the margins, the frame flag and the group
    // number that it sets.
    ResetNewBlock(b);
    AutoPlaceBlock(b.m_dX, b.m_dY, b, nullptr);
    b.m_nX = CmToPixelsHalfUp(b.m_dX);
    b.m_nY = CmToPixelsHalfUp(b.m_dY);
}

void CLayoutModel::ResetNewBlock(PrintBlock& b) {
    b.m_pRotImage.reset();
    b.m_pRotRaster.reset();
    b.m_bMirror = 0;
    b.m_bRepeat = 0;
    b.m_pHeadMark = nullptr;
    b.m_pFootMark = nullptr;
    // Runs after the mark pointers and the repeat flag have been cleared, so it starts from a
    // block without marks.
    InitMarkSettings(b);
    b.m_dStampResX = b.m_dStampResY = 0;
    b.m_nStampYear = b.m_nStampMonth = b.m_nStampDay = b.m_nStampHour = b.m_nStampMinute = 0;
    b.m_nBarPatchWidth = b.m_nBarPatchHeight = b.m_nBarFontSize = 0;
    b.m_nBarPatchSpace = b.m_nBarLabelSpace = b.m_nBarLength = 0;
    b.m_bBarVertical = 0;
    b.m_nBarWidth = b.m_nBarHeight = b.m_bBarNumbered = b.m_nBarSide = 0;
    b.m_dBarDistance = 0;
    b.m_bKeptColorBarFlag = b.m_bKeptMarksFlag = 0;
    b.m_bIsMark = 0;
    b.m_rcUncropped = {};
    b.m_dUncroppedWidth = b.m_dUncroppedHeight = 0;
    b.m_pColorBar = nullptr;
    b.m_bIsColorBar = 0;
    b.m_pCombineImages.clear();
    b.m_nCombineMode = 0;
    b.m_pCombineItems.clear();
    b.m_pInks.clear();
    b.m_nGroup = 0;
    b.m_pEarlierGroups.clear();
    b.m_pMappedColors.clear();
    b.m_nRotation = 0;
    b.m_nDisplayRotation = 0;
    b.m_dTileOverlapX = b.m_dTileOverlapY = 0;
    // Only the origin is reset. The right and bottom edges, the crop's left edge and the size in
    // centimetres stay as the caller set them.
    b.m_rcFull.left = b.m_rcFull.top = 0;
    b.m_rcCrop.top = 0;
    b.m_nPsPixelWidth = b.m_nPsPixelHeight = 0;
    b.m_dPsPageWidth = b.m_dPsPageHeight = 0;
    b.m_nPage = -1;
    // Needs m_dWidth and m_dHeight to be filled in before the call.
    b.m_nWidth = CmToPixels(b.m_dWidth);
    b.m_nHeight = CmToPixels(b.m_dHeight);
    // Margins and the frame flag start from the current defaults; the block then keeps its own
    // copy.
    b.m_dMarginLeft = m_media.m_dImageMarginLeft;
    b.m_dMarginRight = m_media.m_dImageMarginRight;
    b.m_dMarginTop = m_media.m_dImageMarginTop;
    b.m_dMarginBottom = m_media.m_dImageMarginBottom;
    b.m_bPictureBox = m_markSettings.m_bPictureBox;
    b.m_bUseEmbedProfile = 0;
    // The setting matters only if the image carries a profile; otherwise the flag stays 0. Three
    // channels use the RGB setting, any other number the CMYK one, and 1 is the default if nothing
    // is stored.
    if (b.m_pRaster && !b.m_pRaster->Profile().empty()) {
        b.m_bUseEmbedProfile = m_profile->GetProfileInt(
            "ICCProfile",
            b.m_pRaster->Channels() == 3 ? "UseRGBEmbedProfile" : "UseCMYKEmbedProfile", 1);
    }
}
