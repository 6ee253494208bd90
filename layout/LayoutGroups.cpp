// Multi-block groups at work: Select All, grouping commands, positions and
// sizes typed for a block or group, align and distribute, copies of groups
// and multi-selections, recursive deletes, group turns and mirrors.
#include <algorithm>
#include <cmath>

#include "imageio/RasterImage.h"
#include "layout/LayoutCommandState.h"
#include "layout/LayoutModel.h"
#include "platform/Progress.h"

namespace {

// Align and distribute use this to pick the measuring and moving calls that take a block's bar and
// marks along. A block without them is handled by its own rectangle.
bool HasAttachments(const PrintBlock& b) {
    return b.m_pColorBar != nullptr || b.m_pHeadMark != nullptr || b.m_pFootMark != nullptr;
}

}  // namespace

// ---- Select All, Group, UnGroup ---------------------------------------------------------

void CLayoutModel::OnSelectAll() {
    // The multi-selection replaces a single block or group selection, so both kinds are dropped
    // before the list is built.
    m_multiSel.clear();
    m_nMultiSel = 0;
    if (m_pSel != nullptr) {
        m_pSel = nullptr;
        m_host->UpdatePositionBar();
    } else if (m_pSelGroup != nullptr) {
        m_pSelGroup = nullptr;
        m_host->UpdatePositionBar();
    }
    for (const auto& b : m_pBlocks) {
        // Loose blocks enter one by one, and bars and marks are left out because they follow their
        // block. Groups are added below through one representative each, so three loose blocks and
        // one group of five make four entries.
        if (!b->IsAttachment() && b->m_nGroup <= 0) {
            m_multiSel.push_back(b.get());
        }
    }
    for (PrintBlock* r : GetGroupRepresentatives()) {
        m_multiSel.push_back(r);
    }
    // m_nMultiSel repeats the list's size and has to be set again after each change to the list.
    m_nMultiSel = static_cast<int>(m_multiSel.size());
    m_host->Invalidate();
}

void CLayoutModel::OnGroup() {
    if (m_multiSel.empty()) {
        return;
    }
    m_bModified = 1;
    m_undo.BeginStep(kUndoGroup);
    GroupSelection();
    m_undo.EndStep();
}

void CLayoutModel::OnUngroup() {
    // Checked before the step opens, so a call without a real group records nothing.
    if (m_pSelGroup == nullptr || m_pSelGroup->m_nGroup <= 0) {
        return;
    }
    m_bModified = 1;
    m_undo.BeginStep(kUndoUngroup);
    UngroupSelection();
    m_undo.EndStep();
}

void CLayoutModel::Ungroup() {
    OnUngroup();
}

// ---- Positions and sizes -----------------------------------------------------------------

bool CLayoutModel::SetBlockPosition(double x, double y) {
    PrintBlock* b = m_pSel;
    if (b == nullptr || !std::isfinite(x) || !std::isfinite(y)) {
        return false;
    }
    // The old place is kept for ScrollToBlock, which runs after the block has moved.
    const double oldX = b->m_dX;
    const double oldY = b->m_dY;
    m_undo.BeginStep(kUndoMove);
    m_bModified = 1;
    const double right = m_media.m_dMediaWidth - m_media.m_dMediaRightMargin;
    // The left margin is tested first, and the right limit only for an x that is not left of that
    // margin. With a limit of 99 cm, a block 30 cm wide typed at 80 lands at 69.
    double nx = x < m_media.m_dMediaLeftMargin ? m_media.m_dMediaLeftMargin : x;
    if (x >= m_media.m_dMediaLeftMargin && x + b->m_dWidth > right) {
        nx = right - b->m_dWidth;
    }
    b->m_dX = nx;
    b->m_dY = y < 0 ? 0 : y;
    // The pixel place is derived from the corrected centimetres, so both describe the same spot.
    // The marks are placed after it, as they follow the block.
    b->m_nX = CmToPixelsHalfUp(b->m_dX);
    b->m_nY = CmToPixelsHalfUp(b->m_dY);
    PlaceBlockMarks(*b);
    m_host->UpdatePositionBar();
    // The media has a fixed width but the layout may grow in length. A block at row 900 with
    // height 200 ends at row 1099, so a length of 1000 becomes 1109, ten pixels beyond the last
    // row.
    if (m_media.m_nLayoutLength < b->m_nY + b->m_nHeight - 1) {
        m_media.m_nLayoutLength = b->m_nY + b->m_nHeight - 1 + 10;
        m_host->UpdateScrollRanges();
    }
    m_undo.EndStep();
    m_host->ScrollToBlock(oldX, oldY);
    m_host->Invalidate();
    return true;
}

bool CLayoutModel::SetGroupPosition(double x, double y) {
    if (m_pSelGroup == nullptr || !std::isfinite(x) || !std::isfinite(y)) {
        return false;
    }
    // The position bar and the Position dialog show the members' own box,
    // without the marks and bars hanging on them: the place typed is that
    // box's, so Enter on the values shown moves nothing.
    double l = 0, r = 0, t = 0, b = 0;
    // Measured before the sync calls, this is the box the typed place refers to. The second
    // measurement after them takes in the bars and marks, and the difference is what hangs
    // outside.
    GetBlockBound(*m_pSelGroup, l, r, t, b, false);
    SyncColorBarGroup(1);
    SyncMarkTextGroup(1);
    SyncMarkTextGroup(2);
    // The marks and bars stay on the media with the group.
    double fl = 0, fr = 0, ft = 0, fb = 0;
    GetBlockBound(*m_pSelGroup, fl, fr, ft, fb, false);
    m_undo.BeginStep(kUndoMove);
    m_bModified = 1;
    const double right = m_media.m_dMediaWidth - m_media.m_dMediaRightMargin;
    // The limits apply to the whole box, the typed place to the members' box. With marks reaching
    // 1 cm to the left, a left margin of 1 and a typed x of 1, wx is 0, wholeX becomes 1 and the
    // members start at 2.
    const double beforeX = l - fl;  // what hangs left of the members' box
    const double aboveY = t - ft;   // and above it
    const double wx = x - beforeX;
    double wholeX = wx < m_media.m_dMediaLeftMargin ? m_media.m_dMediaLeftMargin : wx;
    if (wx >= m_media.m_dMediaLeftMargin && wx + (fr - fl) > right) {
        wholeX = right - (fr - fl);
    }
    const double nx = wholeX + beforeX;
    // The top works the same way with 0 as its limit: if marks stand 0.5 cm above the members, a
    // typed y of 0.2 ends as 0.5.
    const double ny = std::max(y - aboveY, 0.0) + aboveY;
    MoveGroup(nx - l, ny - t, true);
    // fb - t reaches from the members' top to the lowest hanging edge, so p is the bottom of the
    // whole group in pixels. A length of p + 9 leaves the same ten pixels beyond row p - 1 as for
    // a single block.
    const int p = RoundHalfAway((ny + (fb - t)) * m_media.m_nLayoutDpi / 2.54);
    if (m_media.m_nLayoutLength < p - 1) {
        m_media.m_nLayoutLength = p + 9;
        m_host->UpdateScrollRanges();
    }
    UpdateBlockMarks();
    m_undo.EndStep();
    m_host->ScrollToBlock(l, t);
    m_host->Invalidate();
    return true;
}

bool CLayoutModel::SetGroupSize(double width, double height) {
    if (m_pSelGroup == nullptr || !std::isfinite(width) || !std::isfinite(height) || !(width > 0) ||
        !(height > 0)) {
        return false;
    }
    double l = 0, r = 0, t = 0, b = 0;
    GetBlockBound(*m_pSelGroup, l, r, t, b, false);
    // An empty box cannot be scaled, and its sides are the divisors of the factors below.
    if (!(r - l > 0) || !(b - t > 0)) {
        return false;
    }
    m_undo.BeginStep(kUndoGroupSize);
    m_bModified = 1;
    // The old and new origin are the same point, so the group's top left corner stays put and the
    // size changes to the right and downwards.
    ScaleMultiGroupAndResolve(l, t, l, t, width / (r - l), height / (b - t));
    m_undo.EndStep();
    m_host->Invalidate();
    m_host->ScrollToBlock(-1, -1);
    return true;
}

void CLayoutModel::ScaleMultiGroup(double ox, double oy, double nx, double ny, double fx,
                                   double fy) {
    if (m_pSelGroup == nullptr) {
        return;
    }
    // The group is found by its number, so the loop reaches members anywhere in the block list.
    const int g = m_pSelGroup->m_nGroup;
    for (const auto& b : m_pBlocks) {
        if (b->m_nGroup != g) {
            continue;
        }
        // A cropped block's full picture grows by the same factors as the part shown, which keeps
        // the crop in proportion. In a block never cropped the field stays at 0, since other code
        // reads a value above 0 as a crop.
        if (b->m_dUncroppedWidth > 0) {
            b->m_dUncroppedWidth *= fx;
            b->m_dUncroppedHeight *= fy;
        }
        b->m_dFullWidth *= fx;
        b->m_dFullHeight *= fy;
        b->m_dWidth *= fx;
        b->m_dHeight *= fy;
        // Distances from the old origin are scaled and set down from the new one. Widening a group
        // from 20 to 30 cm gives fx = 1.5, so a member 4 cm from the left edge ends up 6 cm from
        // it.
        b->m_dX = nx + fx * (b->m_dX - ox);
        b->m_dY = ny + fy * (b->m_dY - oy);
        // Pixels are worked out again from centimetres, not multiplied by the factor, so rounding
        // does not build up over repeated resizes.
        b->m_nX = CmToPixelsHalfUp(b->m_dX);
        b->m_nY = CmToPixelsHalfUp(b->m_dY);
        b->m_nWidth = CmToPixelsHalfUp(b->m_dWidth);
        b->m_nHeight = CmToPixelsHalfUp(b->m_dHeight);
    }
    UpdateGroupMarks();
}

void CLayoutModel::ScaleMultiGroupAndResolve(double ox, double oy, double nx, double ny, double fx,
                                             double fy) {
    // Scaling comes first because the overlap test needs the final sizes.
    ScaleMultiGroup(ox, oy, nx, ny, fx, fy);
    ResolveGroupOverlap();
}

void CLayoutModel::ResolveGroupOverlap() {
    if (m_pSelGroup == nullptr) {
        return;
    }
    // The position bar is refreshed here only when MoveGroupToFreePlace returns false.
    if (!MoveGroupToFreePlace()) {
        m_host->UpdatePositionBar();
    }
}

// ---- Align and distribute -----------------------------------------------------------------

namespace {

// The edges of a multi-selection entry as align and distribute measure it.
struct Extent {
    double left, right, top, bottom;
};

}  // namespace

// A group is measured by its joint box, a block with bar or marks by its extent with them, a plain
// block by its own rectangle. withMargins therefore makes no difference for a plain block.
static Extent MeasureEntry(CLayoutModel& m, PrintBlock& e, bool withMargins) {
    Extent x{};
    if (e.m_nGroup > 0) {
        m.Placement().GetBlockBound(e, x.left, x.right, x.top, x.bottom, withMargins);
    } else if (HasAttachments(e)) {
        m.Marks().GetBlockExtent(e, x.left, x.right, x.top, x.bottom, withMargins);
    } else {
        x = {e.m_dX, e.m_dX + e.m_dWidth, e.m_dY, e.m_dY + e.m_dHeight};
    }
    return x;
}

// Moves an entry by (dx, dy) cm: a group as one, a block with attachments
// with them, a plain block alone.
static void MoveEntry(CLayoutModel& m, PrintBlock& e, double dx, double dy) {
    if (e.m_nGroup > 0) {
        // The group calls work on m_pSelGroup, so the entry is put there for the move and the
        // user's selection is restored afterwards.
        PrintBlock* keep = m.m_pSelGroup;
        m.m_pSelGroup = &e;
        m.Placement().MoveGroup(dx, dy, false);
        m.Marks().UpdateBlockMarks();
        m.m_pSelGroup = keep;
    } else if (HasAttachments(e)) {
        m.Marks().OffsetBlock(e, dx, dy, false);
    } else {
        e.m_dX += dx;
        e.m_dY += dy;
        // Both units must move together, or the pixel place would still describe the old spot.
        e.m_nX = RoundHalfAway(e.m_dX * m.Media().m_nLayoutDpi / 2.54);
        e.m_nY = RoundHalfAway(e.m_dY * m.Media().m_nLayoutDpi / 2.54);
    }
}

void CLayoutModel::OnAlign(AlignEdge edge) {
    if (m_multiSel.empty()) {
        return;
    }
    m_bModified = 1;
    m_undo.BeginStep(kUndoAlign);
    // The last entry of the list is the reference. The loop stops one short of it, so it keeps its
    // place, and a selection of one moves nothing.
    PrintBlock& ref = *m_multiSel.back();
    Extent r{};
    if (ref.m_nGroup > 0) {
        GetBlockBound(ref, r.left, r.right, r.top, r.bottom, true);
    } else {
        r = {ref.m_dX, ref.m_dX + ref.m_dWidth, ref.m_dY, ref.m_dY + ref.m_dHeight};
    }
    const double rightLimit = m_media.m_dMediaWidth - m_media.m_dMediaRightMargin;
    for (std::size_t i = 0; i + 1 < m_multiSel.size(); ++i) {
        PrintBlock& e = *m_multiSel[i];
        if (e.m_nGroup > 0) {
            SyncColorBarGroup(1);
            SyncMarkTextGroup(1);
            SyncMarkTextGroup(2);
        }
        const bool withMargins = e.m_nGroup > 0 || HasAttachments(e);
        // Margins count only for groups and blocks with attachments, whose measuring calls take
        // them into account.
        const Extent x = MeasureEntry(*this, e, withMargins);
        const double w = x.right - x.left;
        const double h = x.bottom - x.top;
        double t = 0;
        double dx = 0;
        double dy = 0;
        switch (edge) {
            case AlignEdge::Left:
                t = r.left;
                // An entry too wide for the reference's left edge is pulled back to the right
                // limit: at 80 with a width of 30 and a limit of 99 it goes to 69. Right alignment
                // has the mirrored guard at the left margin.
                if (t + w > rightLimit) {
                    t = rightLimit - w;
                }
                dx = t - x.left;
                break;
            case AlignEdge::Right:
                t = r.right - w;
                if (t < m_media.m_dMediaLeftMargin) {
                    t = m_media.m_dMediaLeftMargin;
                }
                dx = t - x.left;
                break;
            case AlignEdge::Top:
                t = r.top;
                // Top alignment may reach below the present end of the layout, so the length grows
                // to the entry's new bottom. Bottom alignment can only run out at the top, where
                // it stops at 0.
                GrowLayoutTo(t + h, false);
                dy = t - x.top;
                break;
            case AlignEdge::Bottom:
                t = std::max(r.bottom - h, 0.0);
                dy = t - x.top;
                break;
        }
        if (e.m_nGroup > 0) {
            PrintBlock* keep = m_pSelGroup;
            m_pSelGroup = &e;
            MoveGroup(dx, dy, false);
            // A move that ends in an overlap is taken back, and the entry stays where it was.
            // Entries are tried one after another, each against the places the others hold at that
            // moment, so the order of the selection can change the result.
            if (CheckBlockOverlap(e)) {
                MoveGroup(-dx, -dy, false);
            }
            UpdateBlockMarks();
            m_pSelGroup = keep;
        } else if (HasAttachments(e)) {
            OffsetBlock(e, dx, dy, false);
            // A non-zero answer means the new place is refused, and the opposite offset brings the
            // block back together with its attachments.
            if (CheckBlockFits(e)) {
                OffsetBlock(e, -dx, -dy, false);
            }
        } else {
            // Saving both units lets a refused move restore the exact old values, without the
            // rounding that adding and subtracting could leave.
            const double ox = e.m_dX, oy = e.m_dY;
            const int px = e.m_nX, py = e.m_nY;
            e.m_dX += dx;
            e.m_dY += dy;
            e.m_nX = CmToPixels(e.m_dX);
            e.m_nY = CmToPixels(e.m_dY);
            if (CheckBlockOverlap(e)) {
                e.m_dX = ox;
                e.m_dY = oy;
                e.m_nX = px;
                e.m_nY = py;
            }
        }
    }
    m_undo.EndStep();
    m_host->Invalidate();
}

// After a distribute: the moved entries as a temporary group, placed clear
// of other blocks, then their own groups again.
static void SettleDistributed(CLayoutModel& m) {
    // Moving the entries as one temporary group keeps the gaps just set between them, even if the
    // whole row has to go elsewhere.
    m.Placement().GroupSelection();
    m.Marks().MoveGroupToFreePlace();
    m.Placement().UngroupSelection();
    m.Host().ScrollToBlock(-1, -1);
    m.Host().Invalidate();
    // Closes the step that the distribute method opened before its first move, so a caller must
    // have one open.
    m.Undo().History().EndStep();
}

double CLayoutModel::DistributeHorizontally(double d) {
    const std::size_t n = m_multiSel.size();
    if (n < 2) {
        return 0;  // nothing to space (the gap count would be 0)
    }
    struct Entry {
        PrintBlock* block;
        Extent extent;
    };
    std::vector<Entry> entries;
    double sum = 0;
    for (PrintBlock* e : m_multiSel) {
        const Extent x = MeasureEntry(*this, *e, false);
        sum += x.right - x.left;
        entries.push_back({e, x});
    }
    // An entry whose left edge equals an earlier one's goes before it.
    std::vector<Entry> sorted;
    for (const Entry& e : entries) {
        auto at = std::find_if(sorted.begin(), sorted.end(),
                               [&](const Entry& s) { return e.extent.left <= s.extent.left; });
        sorted.insert(at, e);
    }
    const double rightLimit = m_media.m_dMediaWidth - m_media.m_dMediaRightMargin;
    // The widest equal gap that fits between the margins. With limits at 1 and 99 cm and three
    // entries of 20 cm, it is (99 - 60 - 1) / 2 = 19, so a requested 25 is cut to 19.
    const double room =
        (rightLimit - sum - m_media.m_dMediaLeftMargin) / static_cast<double>(n - 1);
    // The entries are wider than the room. The negative gap goes back to the caller before
    // anything is moved or recorded.
    if (room < 0) {
        return room;
    }
    m_bModified = 1;
    m_undo.BeginStep(kUndoAlign);
    const double s = std::min(d, room);
    double l0 = sorted.front().extent.left;
    // The row normally starts where its leftmost entry stands. If it would then run over the right
    // limit, that entry goes to the left margin: starting at 10, the row above would end at 10 +
    // 60 + 38 = 108, from 1 it ends at 99.
    if (sum + l0 + static_cast<double>(n - 1) * s > rightLimit) {
        MoveEntry(*this, *sorted.front().block, m_media.m_dMediaLeftMargin - l0, 0);
        l0 = m_media.m_dMediaLeftMargin;
    }
    // c is the left edge for the next entry: the end of the one before plus the gap, here 1 + 20 +
    // 19 = 40.
    double c = l0 + (sorted.front().extent.right - sorted.front().extent.left) + s;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const Extent& x = sorted[i].extent;
        const double w = x.right - x.left;
        // The gap was chosen so that the row fits, so this catches a rounding excess at the right
        // end and sets the entry flush with the limit.
        if (c + w > rightLimit) {
            MoveEntry(*this, *sorted[i].block, rightLimit - w - x.left, 0);
            break;
        }
        MoveEntry(*this, *sorted[i].block, c - x.left, 0);
        c = c + w + s;
    }
    SettleDistributed(*this);
    return s;
}

void CLayoutModel::DistributeVertically(double d) {
    m_bModified = 1;
    m_undo.BeginStep(kUndoAlign);
    if (m_multiSel.empty()) {
        // The step is already open here, so the early return has to close it.
        m_undo.EndStep();
        return;
    }
    struct Entry {
        PrintBlock* block;
        Extent extent;
    };
    std::vector<Entry> sorted;
    for (PrintBlock* e : m_multiSel) {
        const Extent x = MeasureEntry(*this, *e, false);
        // Inserting before the first entry with an equal or larger top keeps the list sorted from
        // top to bottom. On a tie the later entry of the selection comes first.
        auto at = std::find_if(sorted.begin(), sorted.end(),
                               [&](const Entry& s) { return x.top <= s.extent.top; });
        sorted.insert(at, Entry{e, x});
    }
    // The topmost entry stays, and each next top is the previous bottom plus d. With a bottom at
    // 12 and d = 2, an entry 5 cm high goes to 14 and the one after it to 21.
    double c = sorted.front().extent.bottom + d;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const Extent& x = sorted[i].extent;
        const double h = x.bottom - x.top;
        MoveEntry(*this, *sorted[i].block, 0, c - x.top);
        // The requested gap is never reduced here: the layout is lengthened to hold the entry.
        GrowLayoutTo(c + h, false);
        c = c + h + d;
    }
    SettleDistributed(*this);
}

// ---- Copies of groups and multi-selections ------------------------------------------------

void CLayoutModel::CopySelectedGroup() {
    CopyGroup();
    if (m_pSelGroup != nullptr) {
        // CopyGroup has moved the selection to the copy, so this number picks out the new group's
        // members.
        const int g = m_pSelGroup->m_nGroup;
        std::vector<PrintBlock*> members;
        for (const auto& b : m_pBlocks) {
            // The members are gathered first, so the rebuild calls do not run inside a walk over
            // m_pBlocks. Tiles, bars and marks are skipped.
            if (b->m_nGroup == g && b->m_pTileHead == nullptr && !b->IsAttachment()) {
                members.push_back(b.get());
            }
        }
        for (PrintBlock* b : members) {
            // The copies came without bar and mark blocks, but their settings were cloned. These
            // fields tell which of them to make afresh.
            if (b->m_bMarks) {
                RebuildMarkText(*b);
            }
            if (b->m_nBarPatchWidth != 0) {
                RebuildColorBar(*b);
            }
        }
    }
    m_host->UpdatePositionBar();
    m_host->ScrollToBlock(-1, -1);
    m_host->Invalidate();
}

void CLayoutModel::CopyGroup() {
    if (m_pSelGroup == nullptr) {
        return;
    }
    // The multi-selection serves as the work list for the copy steps below. The user's own list is
    // kept aside and put back afterwards.
    const std::vector<PrintBlock*> aside = m_multiSel;
    const int g = m_pSelGroup->m_nGroup;
    m_multiSel.clear();
    for (const auto& b : m_pBlocks) {
        if (b->m_nGroup == g) {
            m_multiSel.push_back(b.get());
        }
    }
    m_nMultiSel = static_cast<int>(m_multiSel.size());
    CopySelectedBlocks();
    // m_multiSel still holds the source blocks, so it is they who receive fresh group numbers,
    // while the copies keep the numbers cloned with them. That separates the two groups. The
    // copying must come first, because collecting clears the sources' earlier numbers.
    RegroupCopies(CollectSelectedGroups());
    m_multiSel = aside;
    m_nMultiSel = static_cast<int>(aside.size());
    // Copies are pushed to the front of the list, so the first block belongs to the new group.
    m_pSelGroup = m_pBlocks.front();
    double l = 0, r = 0, t = 0, b = 0;
    GetBlockBound(*m_pSelGroup, l, r, t, b, false);
    // The search starts from the group's present corner, and the place found is turned into a
    // distance for MoveGroup.
    double x = l;
    double y = t;
    AutoPlaceBlock(x, y, *m_pSelGroup, nullptr);
    MoveGroup(x - l, y - t, true);
}

PrintBlock* CLayoutModel::CloneBlockForCopy(const PrintBlock& s, PrintBlock* tileHead) {
    auto c = std::make_unique<PrintBlock>(s);
    // The plain copy would point at the source's bar and marks. Clearing the pointers keeps two
    // blocks from claiming the same attachments.
    c->m_pColorBar = nullptr;
    c->m_pHeadMark = nullptr;
    c->m_pFootMark = nullptr;
    PrintBlock* p = c.get();
    // A given head is taken over. Without one, the copy of a tile becomes its own head, and the
    // copy of a block that is no tile has none. The copy is never left pointing at the source's
    // head.
    c->m_pTileHead = tileHead != nullptr ? tileHead : (s.m_pTileHead != nullptr ? p : nullptr);
    return m_pBlocks.PushFront(std::move(c));
}

void CLayoutModel::CopySelectedBlocks() {
    const std::vector<PrintBlock*> entries = m_multiSel;
    std::vector<PrintBlock*> copies;  // copies[i] is the copy of entries[i]
    for (PrintBlock* e : entries) {
        PrintBlock* c = m_pSelGroup != nullptr ? CloneBlockForCopy(*e, nullptr)
                                               : CloneBlock(*e, nullptr, false);
        // The heads are cleared because the loop below assigns them, and reads a null head as a
        // copy that still needs one.
        c->m_pTileHead = nullptr;
        copies.push_back(c);
    }
    // Walking backwards, the last selected tile of each source group gives the head, and its
    // earlier partners join it. If entries 0 and 2 share a head, copy 2 becomes its own head and
    // copy 0 points to it. When the loop reaches entry 0 it finds the head set and moves on.
    for (std::size_t k = entries.size(); k-- > 0;) {
        if (entries[k]->m_pTileHead == nullptr || copies[k]->m_pTileHead != nullptr) {
            continue;
        }
        copies[k]->m_pTileHead = copies[k];
        for (std::size_t j = 0; j < k; ++j) {
            if (entries[j]->m_pTileHead == entries[k]->m_pTileHead) {
                copies[j]->m_pTileHead = copies[k];
            }
        }
        // The rest of the source group: removed tiles of the new group.
        const PrintBlock* head = entries[k]->m_pTileHead;
        // Collected before anything is added, since the new tiles go into m_pRemovedTiles, one of
        // the two lists searched here.
        std::vector<const PrintBlock*> rest;
        for (const auto& r : m_pRemovedTiles) {
            if (r->m_pTileHead == head) {
                rest.push_back(r.get());
            }
        }
        for (const auto& b : m_pBlocks) {
            if (b->m_pTileHead == head &&
                std::find(entries.begin(), entries.end(), b.get()) == entries.end()) {
                rest.push_back(b.get());
            }
        }
        for (const PrintBlock* r : rest) {
            auto n = std::make_unique<PrintBlock>();
            CopyBlockProperties(*r, *n);
            // CopyBlockProperties works from the source tile, so the head is set after it to tie
            // the new tile to the copied group.
            n->m_pTileHead = copies[k];
            m_pRemovedTiles.PushFront(std::move(n));
        }
    }
}

std::vector<CLayoutModel::GroupNumberNode> CLayoutModel::CollectSelectedGroups() {
    std::vector<GroupNumberNode> nodes;
    for (PrintBlock* e : m_multiSel) {
        if (e->m_nGroup <= 0) {
            continue;
        }
        // One node for the present group and one for each earlier group, so that nested grouping
        // can be numbered anew as well.
        nodes.push_back({e, e->m_nGroup, e->m_nGroup});
        for (int n : e->m_pEarlierGroups) {
            nodes.push_back({e, e->m_nGroup, n});
        }
        // RegroupCopies fills this list again with the new numbers. Old ones left in it would mix
        // with them.
        e->m_pEarlierGroups.clear();
    }
    // Sorting brings equal numbers together, which RegroupCopies relies on. The stable sort keeps
    // blocks of the same number in selection order.
    std::stable_sort(
        nodes.begin(), nodes.end(),
        [](const GroupNumberNode& a, const GroupNumberNode& b) { return a.number < b.number; });
    return nodes;
}

void CLayoutModel::RegroupCopies(const std::vector<GroupNumberNode>& nodes) {
    int last = 0;
    int fresh = 0;
    bool started = false;
    for (const GroupNumberNode& n : nodes) {
        // One fresh number for each run of equal old numbers. With m_nGroupCount at 7, a block in
        // group 5 with earlier group 2 and another in group 5 give nodes 2, 5, 5. Number 2 becomes
        // 8 and both 5s become 9.
        if (!started || n.number != last) {
            fresh = ++m_nGroupCount;
            last = n.number;
            started = true;
        }
        if (n.number == n.current) {
            n.block->m_nGroup = fresh;
        } else {
            // The nodes arrive in ascending order, so inserting at the front leaves the highest
            // number first: old numbers 2 and 3 renumbered 8 and 9 are stored as 9, 8.
            n.block->m_pEarlierGroups.insert(n.block->m_pEarlierGroups.begin(), fresh);
        }
    }
}

static void PasteOne(CLayoutModel& m) {
    // The source is read from the selection, so m_pSel must not be null. Both callers check this
    // first.
    PrintBlock* source = m.m_pSel;
    PrintBlock* copy = m.Editing().CloneBlock(*source, nullptr, true);
    if (source->m_pTileHead == nullptr) {
        return;
    }
    std::vector<const PrintBlock*> rest;
    for (const auto& r : m.m_pRemovedTiles) {
        if (r->m_pTileHead == source->m_pTileHead) {
            rest.push_back(r.get());
        }
    }
    for (const auto& b : m.m_pBlocks) {
        // The source is left out because its copy already stands for it in the new group. The copy
        // is left out so that it is not duplicated.
        if (b.get() != source && b.get() != copy && b->m_pTileHead == source->m_pTileHead) {
            rest.push_back(b.get());
        }
    }
    for (const PrintBlock* r : rest) {
        auto n = std::make_unique<PrintBlock>();
        m.Editing().CopyBlockProperties(*r, *n);
        // The remaining tiles join the copy's group as removed ones, so the new group knows its
        // full set while one tile is on the sheet.
        n->m_pTileHead = copy->m_pTileHead;
        m.m_pRemovedTiles.PushFront(std::move(n));
    }
}

void CLayoutModel::PasteCopies(int count) {
    if (m_pSel == nullptr) {
        return;
    }
    CProgressWnd progress(count);
    for (int i = 0; i < count; ++i) {
        // Escape is checked before each copy, so stopping leaves the copies already made in place.
        if (progress.StepIt(i) == kEscapeKey) {
            break;
        }
        // Each copy gets its own step, opened and closed around a single PasteOne.
        m_undo.BeginStep(kUndoDuplicateTile);
        PasteOne(*this);
        m_undo.EndStep();
        --m_undo.m_nUndo;
    }
}

void CLayoutModel::RedoPasteCopies(int count) {
    if (m_pSel == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        PasteOne(*this);
    }
    // PasteOne takes its source from m_pSel, so the selection moves to the newest block only after
    // the loop.
    m_pSel = m_pBlocks.front();
}

int CLayoutModel::IsSharedTileGroupMember(PrintBlock* b) {
    if (b == nullptr || b->m_pTileHead == nullptr) {
        return 0;
    }
    PrintBlock* keep = m_pSel;
    // IsPsPageBlock is given only the model, so the block in question is made the selection for
    // the call and the old one is put back at once.
    m_pSel = b;
    const bool psPage = LayoutCommandState::IsPsPageBlock(*this);
    m_pSel = keep;
    if (psPage) {
        return 0;
    }
    for (const auto& o : m_pBlocks) {
        // Only tiles still in the block list count. A tile whose partners have all been removed is
        // reported as not shared.
        if (o.get() != b && o->m_pTileHead == b->m_pTileHead) {
            return 1;
        }
    }
    return 0;
}

// ---- Group turns and mirror -------------------------------------------------------------

void CLayoutModel::RotateMultiGroup(int angle) {
    if (m_pSelGroup == nullptr) {
        return;
    }
    double L = 0, R = 0, T = 0, B = 0;
    // The box is measured before a member moves, because each new place is worked out from these
    // same four edges.
    GetBlockBound(*m_pSelGroup, L, R, T, B, false);
    const int g = m_pSelGroup->m_nGroup;
    const bool quarter = angle == 90 || angle == 270;
    for (const auto& p : m_pBlocks) {
        PrintBlock& b = *p;
        if (b.m_nGroup != g) {
            continue;
        }
        // The old values are needed for the place formulas below, after width and height may have
        // been swapped.
        const double x = b.m_dX, y = b.m_dY, w = b.m_dWidth, h = b.m_dHeight;
        if (quarter) {
            std::swap(b.m_dWidth, b.m_dHeight);
            std::swap(b.m_nWidth, b.m_nHeight);
            if (b.m_dUncroppedWidth > 0) {
                std::swap(b.m_dUncroppedWidth, b.m_dUncroppedHeight);
            }
        }
        b.m_nDisplayRotation = (b.m_nDisplayRotation + angle) % 360;
        if (b.m_pTileHead != nullptr) {
            // A tile keeps its source image and shows a turned derivative. Once both angles agree
            // again no derivative is needed. Otherwise one is shared if possible, and a copy of
            // its own is turned only if that fails.
            if (b.m_nRotation == b.m_nDisplayRotation) {
                FreeDerivedImage(b);
            } else if (!ShareDerivedImage(b)) {
                RotateDerivedImageCopy(b, angle);
            }
        } else {
            // A block that is no tile has its own image turned, so its stored angle follows the
            // displayed one and its full size swaps as well.
            b.m_nRotation = b.m_nDisplayRotation;
            if (quarter) {
                std::swap(b.m_dFullWidth, b.m_dFullHeight);
            }
            RotateBlockImage(b, angle);
        }
        switch (angle) {
            case 90:
                // The distance to the bottom edge becomes the distance from the left. In a 20 x 10
                // box at the origin, a 4 x 3 block at (2, 1) goes to (6, 2) for 90, (14, 6) for
                // 180 and (1, 14) for 270.
                b.m_dX = L + B - y - h;
                b.m_dY = T + x - L;
                break;
            case 180:
                b.m_dX = L + R - x - w;
                b.m_dY = T + B - y - h;
                break;
            default:
                b.m_dX = L + y - T;
                b.m_dY = T + R - x - w;
                break;
        }
        b.m_nX = CmToPixels(b.m_dX);
        b.m_nY = CmToPixels(b.m_dY);
    }
    // Marks follow once the members have their new places. The overlap check comes last, because a
    // quarter turn gives the group's box a new shape.
    UpdateGroupMarks();
    ResolveGroupOverlap();
    m_host->Invalidate();
}

void CLayoutModel::RotateDerivedImageCopy(PrintBlock& b, int angle) {
    // Starts from what the block shows now: the derived raster if there is one, else the original.
    // Turning a copy leaves other holders of that raster untouched.
    RasterRef raster = b.m_pRotRaster ? b.m_pRotRaster : b.m_pRaster;
    RasterRef copy = raster ? std::make_shared<CRasterImage>(*raster) : nullptr;
    ImageRef image;
    if (angle == 90) {
        image = RotateDerivedImage90(b);
    } else {
        const CTiledImage* shown = b.m_pRotImage ? b.m_pRotImage.get() : b.m_pImage.get();
        image = angle == 180 ? RotateImage180(b, shown) : RotateImage270(b, shown);
        // shown may point into the derived image, so it is freed only after the turn has read it.
        // The new image is stored after that, or it would be freed too.
        FreeDerivedImage(b);
    }
    b.m_pRotImage = std::move(image);
    if (copy) {
        copy->Rotate(angle);
    }
    b.m_pRotRaster = std::move(copy);
}

void CLayoutModel::MirrorSelectedGroup() {
    if (m_pSelGroup == nullptr) {
        return;
    }
    const int g = m_pSelGroup->m_nGroup;
    std::vector<PrintBlock*> members;
    for (const auto& b : m_pBlocks) {
        // Bars and marks are not mirrored as members of their own. The list is complete before the
        // first ApplyMirror call, so the walk over m_pBlocks is already finished.
        if (b->m_nGroup == g && !b->IsAttachment()) {
            members.push_back(b.get());
        }
    }
    for (PrintBlock* b : members) {
        // ApplyMirror is called without a block, so each member becomes the single selection in
        // turn. It is cleared at the end.
        m_pSel = b;
        ApplyMirror();
    }
    m_pSel = nullptr;
}

void CLayoutModel::UpdateGroupMarks() {
    if (m_pSelGroup == nullptr) {
        return;
    }
    for (const auto& b : m_pBlocks) {
        // Covers each block with the selected group's number, so call it after the members' sizes
        // and places are final, as scaling and turning do.
        if (b->m_nGroup == m_pSelGroup->m_nGroup) {
            RefreshAttachedBlocks(*b);
        }
    }
}
