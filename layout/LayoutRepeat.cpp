// Repeat sets: the dialog's prefill, the tile geometry and the laying out.
#include "layout/LayoutRepeat.h"

#include <cmath>
#include <memory>

#include "layout/LayoutModel.h"
#include "platform/Messages.h"
#include "platform/Strings.h"

namespace {

// Smallest side, in cm, a piece may have. Being above zero, it also makes each step of the walk
// advance, so the loops end.
constexpr double kMinSize = 0.01;

double RoundTo(double value, double step) {
    return std::round(value / step) * step;  // halves away from zero
}

double Frac(double v) {
    return v - std::trunc(v);
}

// One piece of a repeat: its place and size, and where it starts in the tile.
struct Piece {
    double x, y, w, h;
    // Offsets in cm from the tile's left and top edges; at most one of them is not zero, the one
    // along the line.
    double cropX, cropY;
};

// Walks the pieces in the order they are laid. The visitor returns false to
// end the current row (column); the walk ends when the row height (column
// width) falls below 0.01 cm.
struct RepeatGeometry {
    // The area's edges are positions on the media, not sizes. j is the shift added with each line,
    // as a fraction of the tile.
    double x, y, right, bottom, tw, th, j;
    bool vertical;

    // Lines are rows of a horizontal repeat (columns of a vertical one);
    // pieces run along a line, the first one shifted by k x J of a tile.
    template <class Visit>
    void Walk(Visit&& visit) const {
        // Choosing the axes here lets one loop serve both directions. Take a tile of 10 x 5 cm, an
        // area of 25 x 10 cm and j = 0.5, laid in rows: row 0 gets pieces 10, 10 and 5 wide, row 1
        // gets 5 (the tile's right half), 10 and 10.
        const double lineStart = vertical ? x : y;
        const double lineEnd = vertical ? right : bottom;
        const double lineSize = vertical ? tw : th;
        const double pieceStart = vertical ? y : x;
        const double pieceEnd = vertical ? bottom : right;
        const double pieceSize = vertical ? th : tw;
        long k = 0;
        for (double line = lineStart; line < lineEnd; ++k) {
            // The last line is cut to what is left of the area, and a rest under 0.01 cm is not
            // laid.
            const double d = std::min(lineSize, lineEnd - line);
            if (d < kMinSize) {
                return;
            }
            bool firstPending = true;
            for (double at = pieceStart; at < pieceEnd;) {
                double f = 0;
                double crop = 0;
                if (firstPending) {
                    firstPending = false;
                    f = Frac(static_cast<double>(k) * j) * pieceSize;
                    // Taken before f is cut to the area, so a shortened first piece still starts
                    // at the right place in the tile.
                    crop = pieceSize - f;  // the far part of the tile
                    f = std::min(f, pieceEnd - at);
                }
                // A sliver too thin to lay would end the line: the line
                // starts with a whole tile instead.
                if (f < kMinSize) {
                    f = std::min(pieceSize, pieceEnd - at);
                    crop = 0;
                    if (f < kMinSize) {
                        break;
                    }
                }
                const Piece p =
                    vertical ? Piece{line, at, d, f, 0, crop} : Piece{at, line, f, d, crop, 0};
                // This ends the current line only. A visitor that wants the whole walk to stop
                // must go on returning false for each later line.
                if (!visit(p)) {
                    break;
                }
                at += f;
            }
            line += d;
        }
    }
};

RepeatGeometry GeometryFor(const PrintBlock& s, double w, double h, double j, bool vertical) {
    RepeatGeometry g{};
    g.x = s.m_dX;
    g.y = s.m_dY;
    g.right = s.m_dX + w;
    g.bottom = s.m_dY + h;
    g.j = j;
    g.vertical = vertical;
    if (!vertical) {
        // Along a line the tile is cut to the area, so the shift is a share of the cut size.
        // Across the lines Walk does the cutting.
        g.tw = std::min(s.m_dFullWidth, w);
        g.th = s.m_dFullHeight;
    } else {
        g.tw = s.m_dWidth;
        g.th = std::min(s.m_dHeight, h);
    }
    return g;
}

// Puts a block's head and foot marks beside it.
void PlaceMarksBeside(CLayoutModel& model, PrintBlock& s) {
    if (PrintBlock* m = s.m_pHeadMark) {
        m->m_dX = s.m_dX;
        // The mark's own height is taken off as well: a block at 5 cm with a mark 0.5 high and a
        // distance of 0.2 puts the mark at 4.3. The pixels are set afterwards because they follow
        // from the cm values.
        m->m_dY = s.m_dY - m->m_dHeight - model.Marks().Settings().m_dMarkDistance;
        model.Placement().SetBlockPixels(*m);
    }
    if (PrintBlock* m = s.m_pFootMark) {
        m->m_dX = s.m_dX;
        m->m_dY = s.m_dY + s.m_dHeight + model.Marks().Settings().m_dMarkDistance;
        model.Placement().SetBlockPixels(*m);
    }
}

}  // namespace

namespace LayoutRepeat {

double UsableWidth(const CLayoutModel& model, const PrintBlock& b) {
    if (b.m_bPictureBox) {
        auto& media = model.Media();
        // On each side the frame and the margin share the same space, so the larger counts, not
        // the sum: a frame of 2 cm and a margin of 1 cm take 2 cm.
        return media.m_dMediaWidth -
               std::max(model.Marks().Settings().m_dPictureBoxLeft, media.m_dMediaLeftMargin) -
               std::max(model.Marks().Settings().m_dPictureBoxRight, media.m_dMediaRightMargin);
    }
    auto& media = model.Media();
    return media.m_dMediaWidth - media.m_dMediaLeftMargin - media.m_dMediaRightMargin;
}

PrintBlock* FindGroupTile(const CLayoutModel& model) {
    const PrintBlock* g = model.m_pSelGroup;
    if (g == nullptr) {
        return nullptr;
    }
    double l = 0, r = 0, t = 0, b = 0;
    model.Placement().GetBlockBound(*g, l, r, t, b, false);
    // The tile is the member whose top left corner is exactly that of the group's bound. A group
    // with no member in that corner has no tile, and callers must expect null.
    for (const auto& m : model.m_pBlocks) {
        if (m->m_nGroup == g->m_nGroup && m->m_dX == l && m->m_dY == t) {
            return m.get();
        }
    }
    return nullptr;
}

// Recovers the shift of a laid set from the piece that touches the tile on the next line. When it
// returns false the outputs are left as the caller set them.
bool FindRepeatRatio(const CLayoutModel& model, const PrintBlock& a, std::int32_t& vertical,
                     std::int32_t& numerator, std::int32_t& denominator) {
    if (a.m_nGroup <= 0) {
        return false;
    }
    double c = 0;
    int v = -1;
    for (const auto& b : model.m_pBlocks) {
        if (b.get() == &a || b->m_nGroup != a.m_nGroup) {
            continue;
        }
        // A right neighbour of another height can only be the shifted start of a second column, so
        // the set was laid vertically. The test below is the same for a second row.
        if (b->m_dY == a.m_dY && b->m_dX == a.m_dX + a.m_dWidth && b->m_dHeight != a.m_dHeight) {
            v = 1;
            c = a.m_dHeight / b->m_dHeight;
            break;
        }
        if (b->m_dX == a.m_dX && b->m_dY == a.m_dY + a.m_dHeight && b->m_dWidth != a.m_dWidth) {
            v = 0;
            c = a.m_dWidth / b->m_dWidth;
            break;
        }
    }
    // A ratio that is no finite positive number has no whole multiple to find.
    if (v < 0 || !(c > 0) || !std::isfinite(c)) {
        return false;
    }
    // c is the tile's size over the shifted piece's, so the shift is d / (c x d). A tile of 10
    // beside a piece of 4 gives c = 2.5; d = 1 fails, d = 2 gives 5, and the ratio is 2/5.
    // Counting up finds the smallest numerator, and the tolerance absorbs rounding in the sizes.
    for (int d = 1; d <= 999; ++d) {
        const double cd = c * d;
        if (std::fabs(cd - std::round(cd)) <= 0.005) {
            vertical = v;
            numerator = d;
            // The cap keeps the value within 32 bits before the cast.
            denominator = static_cast<std::int32_t>(std::min(std::round(cd), 1e9));
            // A denominator over three digits is replaced by 1/1, which lays without a shift since
            // whole tiles wrap to zero.
            if (denominator > 999) {
                numerator = 1;
                denominator = 1;
            }
            return true;
        }
    }
    return false;
}

std::optional<RepeatDialogValues> PrepareDialog(const CLayoutModel& model) {
    RepeatDialogValues v;
    if (model.m_pSelGroup != nullptr) {
        const PrintBlock* n = FindGroupTile(model);
        if (n == nullptr) {
            return std::nullopt;
        }
        double l = 0, r = 0, t = 0, b = 0;
        model.Placement().GetBlockBound(*model.m_pSelGroup, l, r, t, b, false);
        v.dWidth = RoundTo(r - l, 0.01);
        v.dHeight = RoundTo(b - t, 0.01);
        // Counts come from the unrounded bound and may be fractional: 25 cm over a tile of 10
        // gives 2.5.
        v.dHorizontalCount = (r - l) / n->m_dWidth;
        v.dVerticalCount = (b - t) / n->m_dHeight;
        v.dTileWidth = n->m_dWidth;
        v.dTileHeight = n->m_dHeight;
        // The result is not needed: without a ratio the dialog keeps its default values.
        FindRepeatRatio(model, *n, v.bVertical, v.nNumerator, v.nDenominator);
        v.dUsableWidth = UsableWidth(model, *n);
        return v;
    }
    if (model.m_pSel == nullptr) {
        return std::nullopt;
    }
    v.dUsableWidth = UsableWidth(model, *model.m_pSel);
    v.dTileWidth = model.m_pSel->m_dFullWidth;
    v.dTileHeight = model.m_pSel->m_dFullHeight;
    return v;
}

// x and y are offsets within the tile. A block with an uncropped size first has them moved by the
// offsets GetBlockPrintSize returns. MapBlockRect takes left, right, top, bottom, not a corner and
// a size.
void MapBlockCropRect(const CLayoutModel& model, PrintBlock& t, double x, double y, double w,
                      double h) {
    if (t.m_dUncroppedWidth > 0) {
        double ox = 0, oy = 0;
        model.RepeatCrop().GetBlockPrintSize(t, ox, oy);
        x += ox;
        y += oy;
    }
    model.RepeatCrop().MapBlockRect(t, x, x + w, y, y + h);
}

// Needs m_pSel to be set. The new size is in place before the crop is mapped, and is tested after
// it; on failure size and crop go back together, so that they still match.
bool ResizeRepeatTile(CLayoutModel& model, double w, double h) {
    PrintBlock& s = *model.m_pSel;
    const double oldW = s.m_dWidth;
    const double oldH = s.m_dHeight;
    const PixelRect oldCrop = s.m_rcCrop;
    s.m_dWidth = w;
    s.m_dHeight = h;
    MapBlockCropRect(model, s, 0, 0, w, h);
    if (s.m_dWidth < kMinSize || s.m_dHeight < kMinSize) {
        ShowMessageBox(kImageTooSmall, MB_OK | MB_ICONWARNING);
        s.m_dWidth = oldW;
        s.m_dHeight = oldH;
        s.m_rcCrop = oldCrop;
        model.Host().UpdatePositionBar();
        model.Host().Invalidate();
        return false;
    }
    model.Placement().SetBlockPixels(s);
    return true;
}

void InitRepeatCopy(const CLayoutModel& model, const PrintBlock& s, PrintBlock& t) {
    // The record copy shares images, rasters and the open file and copies
    // the colour lists; what belongs to s alone is reset below.
    t = s;
    // The first tile has raised the count by now, so the copies join its group. A copy made
    // earlier would land in the group numbered before.
    t.m_nGroup = model.m_nGroupCount;
    t.m_pEarlierGroups.clear();
    t.m_bRepeat = 1;
    t.m_pTileHead = nullptr;
    t.ForgetAttachedBlocks();
    t.m_bMarks = 0;
    t.m_nBarPatchWidth = t.m_nBarPatchHeight = t.m_nBarFontSize = 0;
    t.m_nBarPatchSpace = t.m_nBarLabelSpace = t.m_nBarLength = 0;
    t.m_bBarVertical = 0;
    t.m_nBarWidth = t.m_nBarHeight = t.m_bBarNumbered = t.m_nBarSide = 0;
    t.m_dBarDistance = 0;
    t.m_bPictureBox = 0;
}

long CountRepeatPieces(const CLayoutModel& model, double w, double h, double j, bool vertical) {
    const PrintBlock* s = model.m_pSel;
    if (s == nullptr) {
        return 0;
    }
    const RepeatGeometry g = GeometryFor(*s, w, h, j, vertical);
    // Written as a negated test so that a NaN size is caught too.
    if (!(g.tw >= kMinSize && g.th >= kMinSize)) {
        return 1;
    }
    long count = 0;
    // Once past the limit each further line still adds one, so a result above kMaxRepeatTiles
    // means too many and is not the exact number.
    g.Walk([&](const Piece&) { return ++count <= kMaxRepeatTiles; });
    return count;
}

void RenderRepeatMarks(CLayoutModel& model, PrintBlock& s) {
    model.Marks().ReloadMarkImage(s);
    model.Marks().PlaceMarkText(s, 1);
    model.Marks().PlaceMarkText(s, 2);
}

bool RepeatLayout(CLayoutModel& model, double w, double h, double j, bool vertical) {
    PrintBlock* s = model.m_pSel;
    if (s == nullptr) {
        return false;
    }
    // Geometry and origin are fixed before the first tile is cut, so resizing it does not disturb
    // the walk.
    const RepeatGeometry g = GeometryFor(*s, w, h, j, vertical);
    const double sx = s->m_dX;
    const double sy = s->m_dY;
    bool ok = true;
    bool stop = false;
    g.Walk([&](const Piece& p) {
        if (stop) {
            return false;
        }
        // Exact comparison works because the walk hands over the start position unchanged. This
        // piece comes first and reuses the selected block instead of a copy.
        if (p.x == sx && p.y == sy) {
            if (p.w != s->m_dWidth || p.h != s->m_dHeight) {
                if (!ResizeRepeatTile(model, p.w, p.h)) {
                    ok = false;
                    // Returning false would end just this line, and the next one would start
                    // laying copies.
                    stop = true;
                    return false;
                }
            }
            // A group is made only when the area exceeds the full tile by at least 0.01 cm in one
            // direction; otherwise the block stays single. The number must be raised here, before
            // any copy reads it.
            if (w - s->m_dFullWidth >= kMinSize || h - s->m_dFullHeight >= kMinSize) {
                s->m_nGroup = ++model.m_nGroupCount;
            }
            s->m_bRepeat = 1;
            return true;
        }
        auto t = std::make_unique<PrintBlock>();
        InitRepeatCopy(model, *s, *t);
        t->m_dX = p.x;
        t->m_dY = p.y;
        t->m_dWidth = p.w;
        t->m_dHeight = p.h;
        MapBlockCropRect(model, *t, p.cropX, p.cropY, p.w, p.h);
        // Tested again after the mapping. A piece that became too thin is dropped with the rest of
        // its line.
        if (t->m_dWidth < kMinSize || t->m_dHeight < kMinSize) {
            return false;
        }
        t->m_nX = model.Placement().CmToPixelsHalfUp(t->m_dX);
        t->m_nY = model.Placement().CmToPixelsHalfUp(t->m_dY);
        t->m_nWidth = model.Placement().CmToPixels(t->m_dWidth);
        t->m_nHeight = model.Placement().CmToPixels(t->m_dHeight);
        // The list takes ownership and t is empty from here, so all its fields are set above. s
        // stays valid because the list holds its blocks by pointer.
        model.m_pBlocks.PushFront(std::move(t));
        return true;
    });
    // Only the first tile can fail, so no copy has been laid yet and none has to be removed.
    if (!ok) {
        return false;
    }

    // The marks speak of the whole set now: its size and its width to wrap in.
    RenderRepeatMarks(model, *s);
    if (s->m_nGroup <= 0) {
        PlaceMarksBeside(model, *s);
    } else {
        // The selection passes from the block to its group before the group is moved; from here
        // m_pSel is null and the code goes on with s.
        model.m_pSelGroup = s;
        if (PrintBlock* m = s->m_pFootMark) {
            model.Placement().GrowLayoutTo(m->m_dY + m->m_dHeight);
        }
        model.m_pSel = nullptr;
        model.Marks().MoveGroupToFreePlace();
        model.Host().ScrollToBlock(-1, -1);
    }
    // Read after the move, so the layout grows to where the set really ended up.
    double l = 0, r = 0, t = 0, b = 0;
    model.Placement().GetBlockBound(*s, l, r, t, b, false);
    model.Placement().GrowLayoutTo(b);
    model.Host().UpdatePositionBar();
    model.Host().Invalidate();
    return true;
}

bool ApplyRepeat(CLayoutModel& model, const RepeatDialogValues& v) {
    // The finite test keeps an endless area out of the walk, which would never reach its end.
    if (!(std::isfinite(v.dWidth) && std::isfinite(v.dHeight) && v.dWidth >= kMinSize &&
          v.dHeight >= kMinSize)) {
        ShowMessageBox(kImageTooSmall, MB_OK | MB_ICONWARNING);
        return false;
    }
    // A denominator below 1 counts as 1 and a negative numerator as 0, so the division is defined:
    // 1 and 2 give 0.5, 1 and 0 give 1.
    const int den = std::max(1, v.nDenominator);
    const double j = static_cast<double>(std::max(0, v.nNumerator)) / den;
    const bool vertical = v.bVertical != 0;

    PrintBlock* n = model.m_pSel;
    if (model.m_pSelGroup != nullptr) {
        n = FindGroupTile(model);
    }
    if (n == nullptr) {
        return false;
    }
    {
        // Count on the tile as it will be laid, before anything changes.
        PrintBlock* keepSel = model.m_pSel;
        // The count reads m_pSel, so the tile stands in for it during the call. It is put back
        // before the limit is tested, so a refusal leaves the selection as it was and opens no
        // undo step.
        model.m_pSel = n;
        const long pieces = CountRepeatPieces(model, v.dWidth, v.dHeight, j, vertical);
        model.m_pSel = keepSel;
        if (pieces > kMaxRepeatTiles) {
            ShowMessageBox(LoadString(kStrTooManyRepeatTiles), MB_OK | MB_ICONWARNING);
            return false;
        }
    }
    // Remembered now, because m_pSelGroup is cleared before the laying.
    const bool regroup = model.m_pSelGroup != nullptr;
    model.Undo().History().BeginStep(regroup ? kUndoRepeatLayout : kUndoRepeat);
    model.m_bModified = 1;
    if (regroup) {
        if (n->m_nGroup > 0) {
            model.Placement().UngroupSelection();
            // The loop runs over a copy, so a delete that alters m_multiSel cannot upset it.
            const std::vector<PrintBlock*> others = model.m_multiSel;
            for (PrintBlock* o : others) {
                if (o != n) {
                    // A member's marks and bar go with their temporary files.
                    model.m_pSel = o;
                    model.Editing().DeleteSelectedBlock();
                }
            }
            // The selection would otherwise still point at deleted blocks.
            model.m_pSel = nullptr;
            model.m_multiSel.clear();
            model.m_nMultiSel = 0;
        }
        // The tile must be a single selected block again: RepeatLayout starts from m_pSel, and a
        // leftover group number would make it treat a lone tile as a group.
        n->m_nGroup = 0;
        model.m_pSelGroup = nullptr;
        model.m_pSel = n;
    }
    const bool laid = RepeatLayout(model, v.dWidth, v.dHeight, j, vertical);
    // A first tile that could not be cut still ends the step the command opened.
    model.Undo().History().EndStep();
    return laid;
}

// A single block must not belong to a tile head or carry a colour bar. A group must come from a
// repeat and hold no earlier groups, since laying it anew deletes the members other than its tile.
bool CanRepeat(const CLayoutModel& model) {
    if (const PrintBlock* b = model.m_pSel) {
        return b->m_pTileHead == nullptr && b->m_pColorBar == nullptr;
    }
    const PrintBlock* g = model.m_pSelGroup;
    if (g == nullptr) {
        return false;
    }
    if (!g->m_bRepeat || !g->m_pEarlierGroups.empty()) {
        return false;
    }
    return model.Placement().IsGroupAnchorWhole() != 0;
}

}  // namespace LayoutRepeat
