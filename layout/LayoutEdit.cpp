// The layout's editing operations on single blocks: hit tests, taking blocks
// out, sizing, the drop of a drag, the position-bar values and the block
// commands with their undo steps.
#include <algorithm>
#include <cmath>

#include "layout/LayoutCommandState.h"
#include "layout/LayoutModel.h"
#include "platform/Progress.h"

namespace {

int Trunc(double v) {
    return static_cast<int>(v);
}

// One copy of a block, or of its tile group with the group's removed tiles.
void DuplicateOnce(CLayoutModel& m, const PrintBlock& source) {
    // The clone of the source becomes the head of the new tile group; the further clones and the
    // copied removed tiles are tied to h, not to the old head.
    PrintBlock* h = m.Editing().CloneBlock(source, nullptr, true);
    if (source.m_pTileHead == nullptr) {
        return;
    }
    const PrintBlock* head = source.m_pTileHead;
    std::vector<const PrintBlock*> behind;
    // Only mates that stand behind the new clone in the list are taken, without the source, which
    // is already copied. They are gathered first because cloning changes the list being walked.
    bool past = false;
    for (const auto& b : m.m_pBlocks) {
        if (b.get() == h) {
            past = true;
            continue;
        }
        if (past && b.get() != &source && b->m_pTileHead == head) {
            behind.push_back(b.get());
        }
    }
    for (const PrintBlock* b : behind) {
        m.Editing().CloneBlock(*b, h, true);
    }
    std::vector<const PrintBlock*> removed;
    for (const auto& r : m.m_pRemovedTiles) {
        if (r->m_pTileHead == head) {
            removed.push_back(r.get());
        }
    }
    // The removed tiles are copied too, so the new group can be rebuilt independently of the old
    // one. The pointers were collected beforehand because PushFront changes the same list.
    for (const PrintBlock* r : removed) {
        auto n = std::make_unique<PrintBlock>();
        m.Editing().CopyBlockProperties(*r, *n);
        n->m_pTileHead = h;
        m.m_pRemovedTiles.PushFront(std::move(n));
    }
}

}  // namespace

// ---- Taking blocks out ------------------------------------------------------------------

void CLayoutModel::ReleaseBlockResources(PrintBlock& b) {
    // A path and file shared with another block stay with it (shared_ptr).
    b.m_pszFile.reset();
    b.m_pFile.reset();
    // An attachment (colour bar or mark text) drops its images directly; only other blocks go
    // through ReleaseSourceImage first.
    if (b.IsAttachment()) {
        b.m_pImage.reset();
        b.m_pRaster.reset();
    } else {
        ReleaseSourceImage(b, false);
        b.m_pImage.reset();
        b.m_pRaster.reset();
    }
    FreeDerivedImage(b);
    b.m_pCombineItems.clear();
    b.m_pInks.clear();
    b.m_pCombineImages.clear();
}

// Takes m_pSel out of the layout with its colour bar and mark texts. It leaves m_pSel itself
// unchanged, so the caller must set a new selection afterwards, as RunDelete and DeleteMultiBlocks
// do.
void CLayoutModel::DeleteSelectedBlock() {
    PrintBlock* b = m_pSel;
    if (b == nullptr) {
        return;
    }
    if (b->m_pColorBar != nullptr) {
        DeleteColorBar(*b);
    }
    if (b->m_pHeadMark != nullptr || b->m_pFootMark != nullptr) {
        DeleteMarkText(*b);
    }
    if (m_pBlocks.IndexOf(b) < 0) {
        return;
    }
    // Both answers are needed after the block has left the list, so they are read while it is
    // still a member.
    const bool hasMates = b->m_pTileHead != nullptr && IsSharedTileGroupMember(b) != 0;
    PrintBlock* head = b->m_pTileHead;
    ReleaseBlockResources(*b);
    std::erase(m_multiSel, b);
    m_nMultiSel = static_cast<int>(m_multiSel.size());
    if (m_pSelGroup == b) {
        m_pSelGroup = nullptr;
    }
    std::unique_ptr<PrintBlock> owned = m_pBlocks.Remove(b);
    if (head != nullptr && hasMates) {
        // Kept so the group can be rebuilt.
        m_pRemovedTiles.PushFront(std::move(owned));
        return;
    }
    // The last tile of its group is gone, so nothing is left to rebuild and the parked tiles go as
    // well. With three tiles, the first two deletions park a tile each and the third drops both
    // parked ones.
    if (head != nullptr) {
        std::vector<const PrintBlock*> gone;
        for (const auto& r : m_pRemovedTiles) {
            if (r->m_pTileHead == head) {
                gone.push_back(r.get());
            }
        }
        for (const PrintBlock* r : gone) {
            m_pRemovedTiles.Remove(r);
        }
    }
}

// With a null head only the selected block goes; otherwise the whole tile group goes, both its
// placed and its parked tiles. Unlike DeleteSelectedBlock, nothing is parked for a later rebuild.
void CLayoutModel::DeleteBlocks(PrintBlock* tileHead, bool /*freeFlag*/) {
    if (m_pSel != nullptr) {
        if (m_pSel->m_pColorBar != nullptr) {
            DeleteColorBar(*m_pSel);
        }
        if (m_pSel->m_pHeadMark != nullptr || m_pSel->m_pFootMark != nullptr) {
            DeleteMarkText(*m_pSel);
        }
    }
    // Clears each selection pointer that names the block; it has to run before the block is
    // destroyed, or the selection would dangle.
    const auto forget = [this](const PrintBlock* b) {
        std::erase(m_multiSel, b);
        m_nMultiSel = static_cast<int>(m_multiSel.size());
        if (m_pSelGroup == b) {
            m_pSelGroup = nullptr;
        }
        if (m_pSel == b) {
            m_pSel = nullptr;
        }
    };
    if (tileHead == nullptr) {
        if (m_pSel != nullptr) {
            // The address is kept in b because forget sets m_pSel to null before Remove needs it.
            const PrintBlock* b = m_pSel;
            forget(b);
            m_pBlocks.Remove(b);
        }
        return;
    }
    std::vector<const PrintBlock*> gone;
    for (const auto& b : m_pBlocks) {
        if (b->m_pTileHead == tileHead) {
            gone.push_back(b.get());
        }
    }
    // The head goes last: the others name it until then.
    std::stable_partition(gone.begin(), gone.end(),
                          [tileHead](const PrintBlock* b) { return b != tileHead; });
    // Holds the removed blocks alive until the function returns, so tileHead still names an
    // existing block while the parked tiles are compared with it.
    std::vector<std::unique_ptr<PrintBlock>> keep;
    for (const PrintBlock* b : gone) {
        forget(b);
        keep.push_back(m_pBlocks.Remove(b));
    }
    std::vector<const PrintBlock*> removed;
    for (const auto& r : m_pRemovedTiles) {
        if (r->m_pTileHead == tileHead) {
            removed.push_back(r.get());
        }
    }
    // A parked head is left out of this loop and removed last, for the same reason as above.
    for (const PrintBlock* r : removed) {
        if (r != tileHead) {
            m_pRemovedTiles.Remove(r);
        }
    }
    m_pRemovedTiles.Remove(tileHead);
}

std::vector<std::unique_ptr<PrintBlock>> CLayoutModel::DetachTileGroup(const PrintBlock* head) {
    std::vector<const PrintBlock*> members;
    for (const auto& b : m_pBlocks) {
        if (b->m_pTileHead == head) {
            members.push_back(b.get());
        }
    }
    std::vector<std::unique_ptr<PrintBlock>> chain;
    // Members are taken from back to front, so a caller that puts them back one by one with
    // PushFront restores their order: A, B, C leave as C, B, A and end up as A, B, C. Ownership
    // passes to the caller.
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        chain.push_back(m_pBlocks.Remove(*it));
    }
    return chain;
}

PrintBlock* CLayoutModel::FindLowestBlock() const {
    PrintBlock* lowest = nullptr;
    for (const auto& b : m_pBlocks) {
        // Y grows downwards, so the lowest block has the largest m_dY. On a tie the earlier one in
        // the list wins; bars and mark texts do not count.
        if (!b->IsAttachment() && (lowest == nullptr || b->m_dY > lowest->m_dY)) {
            lowest = b.get();
        }
    }
    if (lowest == nullptr || lowest->m_dY <= -1) {
        return nullptr;
    }
    return lowest;
}

namespace {
enum class DeleteKind { Tile, Group, Multi };
}

// Common path of the three delete commands: note the place, delete, select the lowest remaining
// block and refresh the view. It opens no undo step; the On... commands wrap it in one.
static void RunDelete(CLayoutModel& m, DeleteKind kind) {
    double x = 0;
    double y = 0;
    // The corner is noted now, because the block it belongs to may no longer exist when the view
    // scrolls there.
    if (m.m_pSel != nullptr) {
        x = m.m_pSel->m_dX;
        y = m.m_pSel->m_dY;
    } else if (!m.m_multiSel.empty()) {
        x = m.m_multiSel.front()->m_dX;
        y = m.m_multiSel.front()->m_dY;
    }
    switch (kind) {
        case DeleteKind::Tile:
            m.Editing().DeleteSelectedBlock();
            break;
        case DeleteKind::Group:
            if (m.m_pSel != nullptr && m.m_pSel->m_pTileHead == nullptr) {
                m.Editing().DeleteSelectedBlock();
            } else if (m.m_pSel != nullptr) {
                const PrintBlock* head = m.m_pSel->m_pTileHead;
                // The list is searched anew for each tile because every deletion changes it. Each
                // pass takes one member out, so the loop ends, and the last deletion also clears
                // the tiles parked by the earlier ones.
                for (;;) {
                    PrintBlock* t = nullptr;
                    for (const auto& b : m.m_pBlocks) {
                        if (b->m_pTileHead == head) {
                            t = b.get();
                            break;
                        }
                    }
                    if (t == nullptr) {
                        break;
                    }
                    m.m_pSel = t;
                    m.Editing().DeleteSelectedBlock();
                }
            }
            break;
        case DeleteKind::Multi:
            m.Editing().DeleteMultiBlocks();
            m.m_multiSel.clear();
            m.m_nMultiSel = 0;
            break;
    }
    // Both pointers may name deleted blocks here. Afterwards at most one is set: m_pSelGroup for a
    // block with a group number, m_pSel for a single one.
    m.m_pSel = nullptr;
    m.m_pSelGroup = nullptr;
    PrintBlock* next = m.Editing().FindLowestBlock();
    if (next != nullptr && next->m_nGroup > 0) {
        m.m_pSelGroup = next;
    } else {
        m.m_pSel = next;
    }
    m.Host().UpdatePositionBar();
    if (next != nullptr) {
        m.Host().ScrollToBlock(x, y);
    } else {
        m.Host().ScrollToRect(0, 0, 0, 0);
    }
    m.Host().Invalidate();
}

void CLayoutModel::DeleteSelectedTile() {
    RunDelete(*this, DeleteKind::Tile);
}

void CLayoutModel::DeleteSelectedGroup() {
    RunDelete(*this, DeleteKind::Group);
}

void CLayoutModel::DeleteMultiSelection() {
    RunDelete(*this, DeleteKind::Multi);
}

// ---- Sizes ---------------------------------------------------------------------------------

namespace {
bool UsableSize(double w, double h) {
    // Infinity would pass the test against zero, so it is excluded separately.
    return std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0;
}
}  // namespace

// Gives the selected block a new full size in cm, dropping its crop and its old tiling, then tiles
// it again. It opens no undo step, so SetBlockSize does that around it.
bool CLayoutModel::ScaleBlock(double w, double h) {
    PrintBlock* b = m_pSel;
    // The full sizes are divisors further down; written as !(x > 0), the test also refuses NaN.
    if (b == nullptr || !UsableSize(w, h) || !(b->m_dFullWidth > 0) || !(b->m_dFullHeight > 0)) {
        return false;
    }
    // A page block of this kind is scaled with its whole tile group instead of being untiled.
    if (LayoutCommandState::IsPsPageBlock(*this)) {
        return ScaleGroup(w, h);
    }
    const bool hadBar = b->m_pColorBar != nullptr;
    UntileGroup(b->m_pTileHead);
    FreeDerivedImage(*b);
    b->m_rcCrop = b->m_rcFull;
    b->m_pTileHead = nullptr;
    // The uncropped size grows by the same factors and must be updated before the full size is
    // overwritten. With a full width of 10, an uncropped width of 20 and a new width of 15, it
    // becomes 30.
    if (b->m_dUncroppedWidth > 0) {
        b->m_dUncroppedWidth = b->m_dUncroppedWidth * w / b->m_dFullWidth;
        b->m_dUncroppedHeight = b->m_dUncroppedHeight * h / b->m_dFullHeight;
    }
    b->m_dWidth = b->m_dFullWidth = w;
    b->m_dHeight = b->m_dFullHeight = h;
    b->m_nWidth = CmToPixelsHalfUp(w);
    b->m_nHeight = CmToPixelsHalfUp(h);
    // A document block's pixel area follows from its new size and resolution. The rectangle's last
    // column and row are inclusive, so 800 pixels give right = 799.
    if (IsDocumentBlock(*b)) {
        int pw = 0;
        int ph = 0;
        ComputePageRenderSize(*b, b->m_dResolution, pw, ph);
        b->m_rcCrop.right = b->m_rcFull.right = pw - 1;
        b->m_rcCrop.bottom = b->m_rcFull.bottom = ph - 1;
    }
    b->m_nDisplayRotation = b->m_nRotation;
    AutoTileBlock(*b);
    // Marks and bar are rebuilt here only if AutoTileBlock left the block untiled. A bar is
    // rebuilt when one existed at the start or a patch width is set.
    if (b->m_pTileHead == nullptr) {
        if (b->m_bMarks) {
            RebuildMarkText(*b);
        }
        if (hadBar || b->m_nBarPatchWidth != 0) {
            RebuildColorBar(*b);
        }
    }
    m_host->UpdatePositionBar();
    m_host->Invalidate();
    return true;
}

// Gives every tile of the selected block's group the same size, resolution and pixel area, and
// puts each back into the layout. Unlike ScaleBlock, it keeps the group together.
bool CLayoutModel::ScaleGroup(double w, double h) {
    PrintBlock* sel = m_pSel;
    if (sel == nullptr || !UsableSize(w, h)) {
        return false;
    }
    const double printable = PrintableWidth();
    // A size that is too wide is reduced in proportion. The height comes first, while w still
    // holds the old width: 80 x 40 on a printable width of 60 becomes 60 x 30.
    if (w > printable) {
        h = printable * h / w;
        w = printable;
    }
    // The selected block takes the size first, so the page pixels computed from it fit the new
    // size; the result then serves all tiles.
    sel->m_dWidth = w;
    sel->m_dHeight = h;
    int pw = 0;
    int ph = 0;
    ComputePageRenderSize(*sel, sel->m_dResolution, pw, ph);
    const double resolution = sel->m_dResolution;
    auto chain = DetachTileGroup(sel->m_pTileHead);
    for (auto& owned : chain) {
        PrintBlock& b = *owned;
        FreeDerivedImage(b);
        b.m_dWidth = b.m_dFullWidth = w;
        b.m_dHeight = b.m_dFullHeight = h;
        b.m_nDisplayRotation = b.m_nRotation;
        b.m_nWidth = CmToPixelsHalfUp(w);
        b.m_nHeight = CmToPixelsHalfUp(h);
        b.m_dResolution = resolution;
        b.m_rcCrop.right = b.m_rcFull.right = pw - 1;
        b.m_rcCrop.bottom = b.m_rcFull.bottom = ph - 1;
        // The tiles come back one at a time, so each overlap test sees only the tiles already put
        // back and the other blocks. sel stays valid, since only ownership moved.
        PrintBlock* p = m_pBlocks.PushFront(std::move(owned));
        if (CheckBlockOverlap(*p)) {
            AutoPlaceBlock(p->m_dX, p->m_dY, *p, nullptr);
            p->m_nX = CmToPixelsHalfUp(p->m_dX);
            p->m_nY = CmToPixelsHalfUp(p->m_dY);
        }
    }
    m_host->UpdatePositionBar();
    m_host->Invalidate();
    return true;
}

// ---- Drag and drop ----------------------------------------------------------------------

void CLayoutModel::DropSelection(double dx, double dy) {
    // Moves the selected group, or else the selected block, by a pixel distance, keeping it inside
    // the media and off other blocks. Undo steps and repainting are left to DropDragged.
    PrintBlock* s = m_pSelGroup != nullptr ? m_pSelGroup : m_pSel;
    if (s == nullptr) {
        return;
    }
    const bool group = m_pSelGroup != nullptr;
    const auto& marks = m_markSettings;
    double l = 0, r = 0, t = 0, bt = 0;
    GetBlockBound(*s, l, r, t, bt, true);
    // Pixels to centimetres: at 72 dpi, a drag of 144 pixels is 5.08 cm.
    const double dxCm = dx * 2.54 / m_media.m_nLayoutDpi;
    const double dyCm = dy * 2.54 / m_media.m_nLayoutDpi;
    double nl = l + dxCm;
    double nt = t + dyCm;
    const double w = r - l;
    const double h = bt - t;
    // For a single block the left media margin binds the block's own edge, so what surrounds it
    // may reach into that margin but not past 0. With a margin of 1 and 0.4 cm in front of the
    // block, the box may start at 0.6. A group keeps its whole box inside the margin.
    const double leftPart = group ? 0 : s->m_dX - l;
    nl = std::max(nl, m_media.m_dMediaLeftMargin - leftPart);
    nl = std::max(nl, 0.0);
    nt = std::max(nt, 0.0);
    // The right limit is applied after the left one and therefore wins when the box is too wide
    // for both.
    if (nl + w > m_media.m_dMediaWidth - m_media.m_dMediaRightMargin) {
        nl = m_media.m_dMediaWidth - m_media.m_dMediaRightMargin - w;
    }
    if (nl + w > m_media.m_dMediaWidth) {
        nl = m_media.m_dMediaWidth - w;
    }
    // The first block the moved box would overlap takes it beside itself.
    for (const auto& o : m_pBlocks) {
        if (o.get() == s || (group && o->m_nGroup == s->m_nGroup)) {
            continue;
        }
        double ol = 0, orr = 0, ot = 0, ob = 0;
        if (o->m_bPictureBox || o->m_bRepeat) {
            GetBlockBound(*o, ol, orr, ot, ob, true);
            // A grouped obstacle is measured on its own rather than by its group's box. Each side
            // uses the larger of the picture-box margin and the block's margin, so 0.5 and 0.3
            // give 0.5.
            if (o->m_nGroup > 0) {
                ol = o->m_dX - std::max(marks.m_dPictureBoxLeft, o->m_dMarginLeft);
                orr = o->m_dX + o->m_dWidth + std::max(marks.m_dPictureBoxRight, o->m_dMarginRight);
                ot = o->m_dY - std::max(marks.m_dPictureBoxTop, o->m_dMarginTop);
                ob = o->m_dY + o->m_dHeight +
                     std::max(marks.m_dPictureBoxBottom, o->m_dMarginBottom);
            }
        } else {
            ol = o->m_dX - o->m_dMarginLeft;
            orr = o->m_dX + o->m_dWidth + o->m_dMarginRight;
            ot = o->m_dY - o->m_dMarginTop;
            ob = o->m_dY + o->m_dHeight + o->m_dMarginBottom;
        }
        // The tolerance of 0.00001 cm keeps boxes that merely touch from counting as overlapping.
        if (nl + w - ol > 0.00001 && orr - nl > 0.00001 && nt + h - ot > 0.00001 &&
            ob - nt > 0.00001) {
            // Distance from the box's corner to the block's own corner, so the block itself can be
            // placed once a spot for the box is found. A group is placed by its box, hence 0.
            const double e = group ? 0 : s->m_dX - l;
            const double f = group ? 0 : s->m_dY - t;
            PlaceBesideBlock(nl, nt, w, h, e, f, *o);
            return;
        }
    }
    GrowLayoutTo(nt + h, false);
    if (group) {
        MoveGroup(nl - l, nt - t, false);
    } else {
        // nl and nt are the corner of the box including margins, so the block starts further in by
        // its margin, or by the picture-box margin if that is larger. The pixel position is then
        // derived again.
        s->m_dX = nl + (s->m_bPictureBox ? std::max(s->m_dMarginLeft, marks.m_dPictureBoxLeft)
                                         : s->m_dMarginLeft);
        s->m_dY = nt + (s->m_bPictureBox ? std::max(s->m_dMarginTop, marks.m_dPictureBoxTop)
                                         : s->m_dMarginTop);
        SetBlockPixels(*s);
    }
}

void CLayoutModel::DropDragged(double dx, double dy) {
    // A multi-selection is turned into a group for the move and dissolved again afterwards, all
    // within one undo step. The bars and mark texts are synchronised with the group before it
    // moves.
    if (m_nMultiSel > 0 && !m_multiSel.empty()) {
        m_undo.BeginStep(kUndoMoveMulti);
        m_bModified = 1;
        GroupSelection();
        SyncColorBarGroup(1);
        SyncMarkTextGroup(1);
        SyncMarkTextGroup(2);
        DropSelection(dx, dy);
        UpdateBlockMarks();
        UngroupSelection();
        m_undo.EndStep();
        m_host->ScrollToBlock(-1, -1);
        m_host->Invalidate();
        return;
    }
    if (m_pSel == nullptr && m_pSelGroup == nullptr) {
        return;
    }
    m_bModified = 1;
    m_undo.BeginStep(kUndoMove);
    if (m_pSelGroup != nullptr) {
        SyncColorBarGroup(1);
        SyncMarkTextGroup(1);
        SyncMarkTextGroup(2);
        DropSelection(dx, dy);
        UpdateBlockMarks();
    } else if (m_pSel->m_pColorBar != nullptr || m_pSel->m_pHeadMark != nullptr ||
               m_pSel->m_pFootMark != nullptr) {
        // The block and what hangs on it move as one temporary group.
        PrintBlock* b = m_pSel;
        // The shared number makes DropSelection move the parts as one box and skip them as
        // obstacles; otherwise the block could collide with its own bar or marks.
        const int temporary = m_nGroupCount + 12;
        PrintBlock* parts[] = {b, b->m_pColorBar, b->m_pHeadMark, b->m_pFootMark};
        for (PrintBlock* p : parts) {
            if (p != nullptr) {
                p->m_nGroup = temporary;
            }
        }
        m_pSel = nullptr;
        m_pSelGroup = b;
        DropSelection(dx, dy);
        // The parts were ungrouped before, so 0 restores them, and the block becomes the single
        // selection again.
        for (PrintBlock* p : parts) {
            if (p != nullptr) {
                p->m_nGroup = 0;
            }
        }
        m_pSelGroup = nullptr;
        m_pSel = b;
    } else {
        DropSelection(dx, dy);
    }
    m_host->UpdatePositionBar();
    m_host->ScrollToBlock(-1, -1);
    m_host->Invalidate();
    m_undo.EndStep();
}

// Moves the selection to left/top and gives it the width, both in cm, with the height following in
// proportion. Missing selections, non-finite values and widths not above 0 change nothing.
void CLayoutModel::ResizeSelection(double left, double top, double width) {
    if ((m_pSel == nullptr && m_pSelGroup == nullptr) || !std::isfinite(left) ||
        !std::isfinite(top) || !std::isfinite(width) || !(width > 0)) {
        return;
    }
    left = std::max(left, m_media.m_dMediaLeftMargin);
    top = std::max(top, 0.0);
    const double limit = m_media.m_dMediaWidth - m_media.m_dMediaRightMargin;
    m_bModified = 1;
    if (m_pSelGroup != nullptr) {
        m_undo.BeginStep(kUndoGroupSize);
        double l = 0, r = 0, t = 0, b = 0;
        GetBlockBound(*m_pSelGroup, l, r, t, b, false);
        if (left + width > limit) {
            width = limit - left;
        }
        // The width is limited once more against the group's present width. The group is then
        // scaled by one factor for both axes: from 20 to 30 cm gives 1.5.
        width = ClampGroupMoveX(width, r - l);
        if (width > 0 && r - l > 0) {
            const double f = width / (r - l);
            ScaleMultiGroupAndResolve(l, t, left, top, f, f);
        }
    } else {
        PrintBlock* b = m_pSel;
        // Leaves before BeginStep, so no undo step stays open, and protects the divisions by the
        // full size below.
        if (!(b->m_dFullWidth > 0) || !(b->m_dFullHeight > 0)) {
            return;
        }
        m_undo.BeginStep(kUndoSize);
        // Bar and mark texts fit the old size, so they are removed before the resize and rebuilt
        // at the end, once the block has its final place.
        const bool hadBar = b->m_pColorBar != nullptr;
        if (hadBar) {
            DeleteColorBar(*b);
        }
        if (b->m_pHeadMark != nullptr || b->m_pFootMark != nullptr) {
            DeleteMarkText(*b);
        }
        b->m_dX = left;
        b->m_dY = top;
        if (left + width > limit) {
            width = limit - left;
        }
        // The factors must be taken before the full size is replaced. A full size of 10 x 5 set to
        // a width of 20 gives a height of 10 and factors of 2 for both sides.
        const double fx = width / b->m_dFullWidth;
        b->m_dWidth = width;
        b->m_dHeight = width * b->m_dFullHeight / b->m_dFullWidth;
        const double fy = b->m_dHeight / b->m_dFullHeight;
        if (b->m_dUncroppedWidth > 0) {
            b->m_dUncroppedWidth *= fx;
            b->m_dUncroppedHeight *= fy;
        }
        b->m_dFullWidth = b->m_dWidth;
        b->m_dFullHeight = b->m_dHeight;
        SetBlockPixels(*b);
        if (IsDocumentBlock(*b)) {
            int pw = 0;
            int ph = 0;
            ComputePageRenderSize(*b, b->m_dResolution, pw, ph);
            b->m_rcCrop = b->m_rcFull = {0, 0, pw - 1, ph - 1};
        }
        // At the new size the block may cover a neighbour; it is then placed elsewhere and its
        // pixel values are derived again from the new position.
        if (CheckBlockOverlap(*b)) {
            AutoPlaceBlock(b->m_dX, b->m_dY, *b, nullptr);
            SetBlockPixels(*b);
        }
        if (b->m_bMarks && b->m_pTileHead == nullptr) {
            RebuildMarkText(*b);
        }
        if (hadBar || b->m_nBarPatchWidth != 0) {
            RebuildColorBar(*b);
        }
    }
    m_host->UpdatePositionBar();
    m_host->ScrollToBlock(-1, -1);
    m_host->Invalidate();
    m_undo.EndStep();
}

// Gives the selection's corner and size in the given unit, for a group those of its bounding box.
// Without a selection the default state is returned.
PositionBarState CLayoutModel::PositionBarValues(int unit) const {
    PositionBarState v;
    double x = 0, y = 0, w = 0, h = 0;
    if (m_pSelGroup != nullptr) {
        double l = 0, r = 0, t = 0, b = 0;
        GetBlockBound(*m_pSelGroup, l, r, t, b, false);
        x = l;
        y = t;
        w = r - l;
        h = b - t;
        v.sizeEnabled = true;
        // One member that is tiled or repeated is enough to lock the size fields for the whole
        // group.
        for (const auto& m : m_pBlocks) {
            if (m->m_nGroup == m_pSelGroup->m_nGroup &&
                (m->m_pTileHead != nullptr || m->m_bRepeat)) {
                v.sizeEnabled = false;
            }
        }
    } else if (m_pSel != nullptr) {
        x = m_pSel->m_dX;
        y = m_pSel->m_dY;
        w = m_pSel->m_dWidth;
        h = m_pSel->m_dHeight;
        v.sizeEnabled = m_pSel->m_pTileHead == nullptr;
    } else {
        return v;
    }
    v.empty = false;
    const auto convert = [unit](double cm) {
        // Only the low four bits name the unit: 1 millimetres, 3 inches, anything else
        // centimetres. The result is rounded to two decimals: 10 cm is 3.937 inches, 393.7 plus
        // 0.5 is cut to 394, and 3.94 is shown.
        const double u = (unit & 0xF) == 1 ? cm * 10 : (unit & 0xF) == 3 ? cm / 2.54 : cm;
        return Trunc(u * 100 + 0.5) / 100.0;
    };
    v.x = convert(x);
    v.y = convert(y);
    v.width = convert(w);
    v.height = convert(h);
    return v;
}

// ---- Commands -----------------------------------------------------------------------------

void CLayoutModel::OnImport(const std::vector<std::string>& paths) {
    m_bModified = 1;
    if (paths.empty()) {
        return;
    }
    // One step spans all files, so the import counts as a single undo step however many were
    // chosen.
    m_undo.BeginStep(kUndoImport);
    for (const std::string& path : paths) {
        AddRecentImage(path);
        AddImageFile(path, false);
        m_host->ScrollToBlock(-1, -1);
    }
    m_undo.EndStep();
}

void CLayoutModel::OnUseEmbedProfile() {
    if (m_pSel == nullptr) {
        return;
    }
    m_pSel->m_bUseEmbedProfile = m_pSel->m_bUseEmbedProfile ? 0 : 1;
    // Saved with the job: a close must offer to keep the change.
    m_bModified = 1;
}

void CLayoutModel::OnDuplicate(int count, bool tileGroup) {
    // For a group, count and tileGroup are ignored and one copy is made.
    if (m_pSelGroup != nullptr) {
        m_bModified = 1;
        m_undo.BeginStep(kUndoDuplicateGroup);
        CopySelectedGroup();
        m_undo.EndStep();
        return;
    }
    if (m_pSel == nullptr || count < 0) {
        return;
    }
    m_bModified = 1;
    if (tileGroup) {
        PasteCopies(count);
    } else {
        m_undo.BeginStep(kUndoDuplicate);
        PrintBlock* source = m_pSel;
        // A large count places blocks for a long time: Esc keeps the copies made.
        CProgressWnd progress(count);
        for (int i = 0; i < count; ++i) {
            // Esc is tested before the next copy starts, so a tile group is never left half copied
            // by it.
            if (progress.StepIt(i) == kEscapeKey) {
                break;
            }
            DuplicateOnce(*this, *source);
            // The step is closed after each copy and m_nUndo taken back by one; the single
            // increment after the branches then advances it once for the whole command.
            m_undo.EndStep();
            --m_undo.m_nUndo;
        }
    }
    m_pSel = FirstSelectable();
    m_pSelGroup = nullptr;
    m_host->UpdatePositionBar();
    ++m_undo.m_nUndo;
    m_host->ScrollToBlock(-1, -1);
    m_host->Invalidate();
}

// Bare copying for callers that handle undo, the modified flag and repainting themselves.
// Afterwards the block at the front of the list is selected, even for a count of 0.
void CLayoutModel::DuplicateSelected(int count) {
    PrintBlock* source = m_pSel;
    if (source == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        DuplicateOnce(*this, *source);
    }
    m_pSel = m_pBlocks.front();
}

// Ungroups each group that contains another tile of sel's tile group, then selects sel alone. sel
// must have a tile head, which both callers check, because a null head would match untiled blocks
// too.
void CLayoutModel::ReleaseTileMatesFromGroups(PrintBlock& sel) {
    // The search starts again after each OnUngroup, since the list and the group numbers may have
    // changed.
    for (;;) {
        PrintBlock* grouped = nullptr;
        for (const auto& b : m_pBlocks) {
            if (b.get() != &sel && b->m_pTileHead == sel.m_pTileHead && b->m_nGroup > 0) {
                grouped = b.get();
                break;
            }
        }
        if (grouped == nullptr) {
            break;
        }
        m_pSel = nullptr;
        m_pSelGroup = grouped;
        OnUngroup();
        m_multiSel.clear();
        m_nMultiSel = 0;
    }
    m_pSelGroup = nullptr;
    m_pSel = &sel;
}

void CLayoutModel::OnDelete() {
    m_bModified = 1;
    if (m_pSelGroup != nullptr) {
        const int g = m_pSelGroup->m_nGroup;
        // The whole group is listed in m_multiSel while BeginStep runs, so the step can cover
        // every member. The list is then emptied, and the deletion works on what UngroupSelection
        // leaves in it.
        m_multiSel.clear();
        for (const auto& b : m_pBlocks) {
            if (b->m_nGroup == g) {
                m_multiSel.push_back(b.get());
            }
        }
        m_nMultiSel = static_cast<int>(m_multiSel.size());
        m_undo.BeginStep(kUndoDeleteGroup);
        m_multiSel.clear();
        m_nMultiSel = 0;
        UngroupSelection();
        DeleteMultiSelection();
        m_undo.EndStep();
        return;
    }
    if (m_pSel == nullptr) {
        return;
    }
    // The deletion below takes the entire tile group, so mates that sit in other groups are
    // released from them first.
    if (!IsDocumentBlock(*m_pSel) && m_pSel->m_pTileHead != nullptr) {
        PrintBlock* sel = m_pSel;
        ReleaseTileMatesFromGroups(*sel);
    }
    m_undo.BeginStep(kUndoDelete);
    DeleteSelectedGroup();
    m_undo.EndStep();
}

void CLayoutModel::OnDeleteTile() {
    if (m_pSel == nullptr) {
        return;
    }
    m_bModified = 1;
    m_undo.BeginStep(kUndoDeleteTile);
    DeleteSelectedTile();
    m_undo.EndStep();
}

void CLayoutModel::OnMultiDelete() {
    if (m_multiSel.empty()) {
        return;
    }
    m_bModified = 1;
    // The entries are copied because m_multiSel grows inside the loop. For an entry A grouped with
    // B and C plus a single D, BeginStep sees A, D, B, C; then A, D are restored, since
    // DeleteMultiBlocks resolves groups itself.
    const std::vector<PrintBlock*> entries = m_multiSel;
    for (const PrintBlock* e : entries) {
        if (e->m_nGroup <= 0) {
            continue;
        }
        for (const auto& b : m_pBlocks) {
            if (b.get() != e && b->m_nGroup == e->m_nGroup) {
                m_multiSel.push_back(b.get());
            }
        }
    }
    m_nMultiSel = static_cast<int>(m_multiSel.size());
    m_undo.BeginStep(kUndoDeleteMulti);
    m_multiSel = entries;
    m_nMultiSel = static_cast<int>(entries.size());
    DeleteMultiSelection();
    m_undo.EndStep();
}

void CLayoutModel::OnMultiCopy() {
    m_bModified = 1;
    m_undo.BeginStep(kUndoCopyMulti);
    CopyMultiSelection();
    m_undo.EndStep();
}

// Copies whatever is selected, trying the single block first, then the group, then the
// multi-selection.
void CLayoutModel::OnCopySelected() {
    if (m_pSel != nullptr) {
        m_bModified = 1;
        PasteCopies(1);
        m_pSel = m_pBlocks.front();
        ++m_undo.m_nUndo;
        m_host->ScrollToBlock(-1, -1);
        m_host->Invalidate();
    } else if (m_pSelGroup != nullptr) {
        m_bModified = 1;
        m_undo.BeginStep(kUndoDuplicateGroup);
        CopySelectedGroup();
        m_undo.EndStep();
    } else if (!m_multiSel.empty()) {
        OnMultiCopy();
    }
}

void CLayoutModel::CopyMultiSelection() {
    std::vector<PrintBlock*> anchors;
    // Each grouped entry is taken out and copied with its group; m_pSelGroup then names the anchor
    // to select later. The index stays put after an erase, because the next entry has moved into
    // its place.
    for (std::size_t i = 0; i < m_multiSel.size();) {
        PrintBlock* e = m_multiSel[i];
        if (e->m_nGroup <= 0) {
            ++i;
            continue;
        }
        m_multiSel.erase(m_multiSel.begin() + static_cast<std::ptrdiff_t>(i));
        m_nMultiSel = static_cast<int>(m_multiSel.size());
        m_pSelGroup = e;
        CopyGroup();
        anchors.push_back(m_pSelGroup);
        m_pSelGroup = nullptr;
    }
    CopySelectedBlocks();
    // The list now holds only ungrouped entries, and this relies on their copies standing at the
    // front of m_pBlocks. With two single entries and one group, blocks 0 and 1 and the group's
    // anchor form the new selection.
    const std::size_t n = m_multiSel.size();
    m_multiSel.clear();
    for (std::size_t i = 0; i < n && i < m_pBlocks.size(); ++i) {
        m_multiSel.push_back(m_pBlocks.at(i));
    }
    m_multiSel.insert(m_multiSel.end(), anchors.begin(), anchors.end());
    m_nMultiSel = static_cast<int>(m_multiSel.size());
    for (PrintBlock* e : m_multiSel) {
        // Targets are collected before anything is rebuilt, so the block list is not changed while
        // it is walked. Tiled blocks are left out, so they get no marks or bar of their own here.
        std::vector<PrintBlock*> targets;
        if (e->m_nGroup > 0) {
            for (const auto& b : m_pBlocks) {
                if (b->m_nGroup == e->m_nGroup && b->m_pTileHead == nullptr) {
                    targets.push_back(b.get());
                }
            }
        } else if (e->m_pTileHead == nullptr) {
            targets.push_back(e);
        }
        for (PrintBlock* t : targets) {
            if (t->m_bMarks) {
                RebuildMarkText(*t);
            }
            if (t->m_nBarPatchWidth != 0) {
                RebuildColorBar(*t);
            }
        }
    }
    m_host->ScrollToBlock(-1, -1);
    m_host->Invalidate();
}

// ---- Deleting a multi-selection, a block's size from the position bar -------------------

void CLayoutModel::DeleteMultiBlocks() {
    // Groups are resolved first: the other entries are set aside, the group is dissolved, and a
    // recursive call deletes the now single blocks before the rest is taken up again.
    for (std::size_t i = 0; i < m_multiSel.size();) {
        PrintBlock* e = m_multiSel[i];
        if (e->m_nGroup <= 0) {
            ++i;
            continue;
        }
        m_multiSel.erase(m_multiSel.begin() + static_cast<std::ptrdiff_t>(i));
        std::vector<PrintBlock*> rest = std::move(m_multiSel);
        m_multiSel.clear();
        m_nMultiSel = 0;
        m_pSelGroup = e;
        UngroupSelection();
        DeleteMultiBlocks();
        // Blocks deleted with the group leave the entries set aside.
        std::erase_if(rest, [this](const PrintBlock* b) { return m_pBlocks.IndexOf(b) < 0; });
        m_multiSel = std::move(rest);
        m_nMultiSel = static_cast<int>(m_multiSel.size());
        m_pSelGroup = nullptr;
    }
    // Works on a copy because DeleteSelectedBlock erases entries from m_multiSel.
    const std::vector<PrintBlock*> remaining = m_multiSel;
    for (PrintBlock* b : remaining) {
        // An earlier deletion may already have taken this block out, so its address is looked up
        // before it is used.
        if (m_pBlocks.IndexOf(b) < 0) {
            continue;
        }
        m_pSel = b;
        DeleteSelectedBlock();
    }
    m_pSel = nullptr;
    m_multiSel.clear();
    m_nMultiSel = 0;
}

bool CLayoutModel::SetBlockSize(double width, double height) {
    PrintBlock* sel = m_pSel;
    // The same conditions as in ScaleBlock are tested here first, so a refused size neither opens
    // an undo step nor breaks up any groups.
    if (sel == nullptr || !std::isfinite(width) || !std::isfinite(height) || !(width > 0) ||
        !(height > 0) || !(sel->m_dFullWidth > 0) || !(sel->m_dFullHeight > 0)) {
        return false;
    }
    if (!IsDocumentBlock(*sel) && sel->m_pTileHead != nullptr) {
        ReleaseTileMatesFromGroups(*sel);
    }
    m_undo.BeginStep(kUndoSize);
    ScaleBlock(width, height);
    m_undo.EndStep();
    m_bModified = 1;
    m_host->ScrollToBlock(-1, -1);
    return true;
}
