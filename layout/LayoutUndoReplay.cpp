// The undo's replaying half: each step type's rule, which takes a step back or
// forward again through the layout's operations.
#include "layout/LayoutUndo.h"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>
#include <vector>

#include "layout/LayoutColorCombine.h"
#include "layout/LayoutCommandState.h"
#include "layout/LayoutModel.h"
#include "layout/LayoutRepeat.h"
#include "layout/UndoBlockCopy.h"

using UndoBlockCopy::CopyBarSettings;

namespace {

// A page of a document's set: its page is imported again, never shared
// from a block of another page.
bool IsPsPage(const UndoBlockSnapshot& s) {
    // A copy recorded without its path fails here whatever its page, so the keep rule that took
    // the copy decides whether the page can be imported again.
    return s.m_path && IsDocumentFile(*s.m_path) && s.m_nPage >= 1;
}

}  // namespace

// ---- Undo and Redo ----------------------------------------------------------------------

void CUndoRedo::Undo() {
    if (m_nUndo <= 0) {
        return;
    }
    // The counters move before the replay because Current() reads the slot at m_nUndo. With three
    // steps done, m_nUndo falls from 3 to 2 and slot 2, the last one closed, is taken back.
    ++m_nRedo;
    --m_nUndo;
    Replay(Current(), true);
    m_model.Host().UpdatePositionBar();
    m_model.Host().Invalidate();
}

void CUndoRedo::Redo() {
    if (m_nRedo <= 0) {
        return;
    }
    // Here the counters move after the replay: m_nUndo already names the slot of the step undone
    // last. With m_nUndo at 2, slot 2 is replayed and m_nUndo then becomes 3.
    Replay(Current(), false);
    --m_nRedo;
    ++m_nUndo;
    m_model.Host().UpdatePositionBar();
    m_model.Host().Invalidate();
}

// The step is a reference into m_pSteps. A BeginStep from within a rule would cut that vector to
// m_nUndo slots while redo steps exist, and so destroy the step being replayed. The selections are
// emptied first, so a rule has to select what it wants selected afterwards.
void CUndoRedo::Replay(UndoStep& step, bool undo) {
    m_model.m_multiSel.clear();
    m_model.m_nMultiSel = 0;
    m_model.m_pSel = nullptr;
    // Only an undo forgets the selected group before its rule runs.
    if (undo) {
        m_model.m_pSelGroup = nullptr;
    }
    // A rule returns false where it has scrolled by itself or where the view should stay as it is.
    if (Apply(step, undo)) {
        m_model.Host().ScrollToBlock(-1, -1);
    }
    // After the swap pAfter again describes the layout as it now stands and pBefore the state to
    // go to, so one rule can serve both directions. The swap also happens when a rule found no
    // block. pExtra and bUntiled are not swapped and keep describing the state at the step's
    // start.
    std::swap(step.pBefore, step.pAfter);
}

// ---- Helpers of the rules ----------------------------------------------------------------

void CUndoRedo::AppendToMultiSelection(PrintBlock* b, bool everyBlock) {
    // Callers hand over the result of FindBlock directly, so a block that is gone simply adds
    // nothing.
    if (b == nullptr) {
        return;
    }
    auto& sel = m_model.m_multiSel;
    // Without everyBlock, the first block of a group stands for its mates and later ones are
    // passed over. Blocks with group number 0 belong to no group and are added each time.
    if (!everyBlock && b->m_nGroup >= 1 &&
        std::any_of(sel.begin(), sel.end(),
                    [b](const PrintBlock* p) { return p->m_nGroup == b->m_nGroup; })) {
        return;
    }
    sel.push_back(b);
    m_model.m_nMultiSel = static_cast<int>(sel.size());
}

void CUndoRedo::ReplaceBlockMarks(PrintBlock& b) {
    m_model.PlaceBlockMarks(b);
}

// Matching is by group number, so every member gets its marks placed again, not the anchor alone.
// The positions must be restored before this runs.
void CUndoRedo::ReplaceGroupMarks() {
    const PrintBlock* a = m_model.m_pSelGroup;
    if (a == nullptr) {
        return;
    }
    for (const auto& b : m_model.m_pBlocks) {
        if (b->m_nGroup == a->m_nGroup) {
            m_model.PlaceBlockMarks(*b);
        }
    }
}

// The counterpart of AppendToMultiSelection without everyBlock: the selection may hold one block
// per group, so the mates are looked up in the layout by their group number.
void CUndoRedo::ReplaceSelectionMarks() {
    for (PrintBlock* e : m_model.m_multiSel) {
        if (e->m_nGroup <= 0) {
            m_model.PlaceBlockMarks(*e);
            continue;
        }
        for (const auto& b : m_model.m_pBlocks) {
            if (b->m_nGroup == e->m_nGroup) {
                m_model.PlaceBlockMarks(*b);
            }
        }
    }
}

// With a null restoredFrom, the attached blocks the block holds now decide alone. Call this after
// the block has its restored values and its picture, since the marks and bar are made from the
// block as it then stands.
void CUndoRedo::RecreateBlockMarks(PrintBlock& b, const UndoBlockSnapshot* restoredFrom) {
    // A copy keeps whether the block had its marks and bar, not the blocks
    // themselves: those it had come back even where the block lost them
    // before it was restored, or a step taken back and forth would drop
    // them while the block still wants them.
    const bool marks = b.m_pHeadMark != nullptr || b.m_pFootMark != nullptr ||
                       (restoredFrom != nullptr && restoredFrom->HadMarks());
    // Both answers are worked out before anything is deleted, because they read the very pointers
    // that the deletions below concern.
    const bool bar =
        b.m_pColorBar != nullptr || (restoredFrom != nullptr && restoredFrom->m_bHadColorBar);
    // The old attached blocks go with their files; forgetting them would
    // leave them printed beside the new ones.
    if (marks) {
        m_model.DeleteMarkText(b);
        MakeMarkTexts(b);
    }
    // The bar is handled separately from the marks: a block may have either one without the other.
    if (bar) {
        m_model.DeleteColorBar(b);
        m_model.CreateColorBar(b);
        m_model.PlaceColorBar(b);
    }
}

void CUndoRedo::RecreateGroupMarks(const BlockPairs& restored) {
    const PrintBlock* a = m_model.m_pSelGroup;
    if (a == nullptr) {
        return;
    }
    // The members are gathered first, because marks and bars stand in m_pBlocks themselves.
    // Deleting and creating them during a walk over that list would change it under the loop.
    std::vector<std::pair<PrintBlock*, const UndoBlockSnapshot*>> members;
    for (const auto& b : m_model.m_pBlocks) {
        if (b->m_nGroup == a->m_nGroup && !b->IsAttachment()) {
            const auto copy = std::find_if(restored.begin(), restored.end(),
                                           [&](const auto& p) { return p.first == b.get(); });
            // A member that was not among the restored pairs gets a null copy, and so keeps just
            // the kinds of attached blocks it has now.
            members.emplace_back(b.get(), copy != restored.end() ? copy->second : nullptr);
        }
    }
    for (const auto& [b, copy] : members) {
        RecreateBlockMarks(*b, copy);
    }
}

// The pairs must be complete before the call, since RestoreBlock changes the geometry by which
// FindBlock knows a block. A null block in a pair is a member that is gone, and it is passed over.
void CUndoRedo::RestoreGroupMembers(const BlockPairs& pairs, int angle, bool newMarks) {
    for (const auto& [b, s] : pairs) {
        if (b == nullptr) {
            continue;
        }
        // Deleting comes before restoring: RestoreBlock clears the pointer of a bar or mark the
        // copy lacked, and the attached block could then no longer be reached through its owner.
        if (newMarks) {
            DropAttachedBlocks(*b);
        }
        // Without groups, so a member keeps the group number it carries now. The selected group,
        // and the marks made for it below, are found by that number.
        RestoreBlock(*s, *b, false);
        if (angle == 0) {
            continue;
        }
        // The restore came first, so the two angles compared are those the block has after it.
        // When they agree no turned picture is needed. Otherwise a tile first tries to share one
        // that exists and turns a copy of its own only if that fails.
        if (b->m_pTileHead != nullptr) {
            if (b->m_nDisplayRotation == b->m_nRotation) {
                m_model.FreeDerivedImage(*b);
            } else if (!m_model.ShareDerivedImage(*b)) {
                m_model.RotateDerivedImageCopy(*b, angle);
            }
        } else {
            m_model.RotateBlockImage(*b, angle);
        }
    }
    // Made once every member stands where its copy puts it: a repeat set's
    // marks are as wide as the set.
    if (newMarks) {
        RecreateGroupMarks(pairs);
    } else {
        m_model.UpdateGroupMarks();
    }
}

namespace {

// A snapshot whose block can be loaded again: by its path, or by the
// separations its items name.
bool HasImageSource(const UndoBlockSnapshot& s) {
    // The second case holds without a path, which is why callers test this before they ask
    // ImagesByPath for the picture.
    return s.m_path.has_value() || (s.m_nCombineMode == 2 && !s.m_pCombineItems.empty());
}

}  // namespace

// The list owns the new block and the returned pointer only refers to it. The block stands at the
// front, as the newest, and carries values alone: the caller still has to give it its tile head,
// file and images, and remove it if no image can be had.
PrintBlock* CUndoRedo::NewBlock(const UndoBlockSnapshot& s, bool removedTile) {
    auto b = std::make_unique<PrintBlock>();
    UndoBlockSnapshot plain = s;
    // A re-created block starts without attached blocks; they are made anew.
    plain.m_bHadColorBar = plain.m_bHadHeadMark = plain.m_bHadFootMark = false;
    RestoreBlock(plain, *b, true);
    return removedTile ? m_model.m_pRemovedTiles.PushFront(std::move(b))
                       : m_model.m_pBlocks.PushFront(std::move(b));
}

// The turned pictures are not taken over, so each caller follows this with ApplyBlockRotation once
// the tile head is set.
void CUndoRedo::ShareImagesOf(PrintBlock& n, const PrintBlock& source) {
    n.m_pImage = source.m_pImage;
    n.m_pRaster = source.m_pRaster;
    n.m_pszFile = source.m_pszFile;
    n.m_pFile = source.m_pFile;
    n.m_pCombineImages = source.m_pCombineImages;
}

// The new block must already carry its restored values, as the combine mode and items choose the
// way of loading. On false the block is still in the list and the caller removes it.
bool CUndoRedo::ImagesByPath(PrintBlock& n, const std::string& path) {
    if (n.m_nCombineMode == 2 && !n.m_pCombineItems.empty()) {
        // A block of separations has no file of its own: its items name them.
        try {
            m_model.LoadBlockImage(n, path);
        } catch (...) {
            // The report names the first separation where it has a name, since the path may be
            // missing for such a block.
            const auto& first = n.m_pCombineItems.front().m_pszName;
            m_model.ReportUndoLoadFailure(std::current_exception(), first.value_or(path));
            return false;
        }
        // A load that throws nothing but leaves no image counts as a failure too.
        return n.m_pImage != nullptr;
    }
    // The new block is already in the list and has to be left out, or it could be taken as its own
    // source. A block that has no image at the moment is no source either.
    for (const auto& b : m_model.m_pBlocks) {
        if (b.get() != &n && ShowsPictureOf(*b, path, n) && b->m_pImage) {
            n.m_pszFile = b->m_pszFile;
            n.m_pFile = b->m_pFile;
            m_model.AcquireBlockImage(n, *b, 0);
            return true;
        }
    }
    // The exception ends here, so one unreadable file costs its block and the replay goes on with
    // its remaining work.
    try {
        m_model.LoadBlockImage(n, path);
    } catch (...) {
        m_model.ReportUndoLoadFailure(std::current_exception(), path);
        return false;
    }
    return n.m_pImage != nullptr;
}

// The copies come from TileRule, which pushes the selected block last and to the front: the first
// copy is that block, and it alone carries the path. Its picture is therefore obtained first and
// the other copies draw on it.
void CUndoRedo::RecreateBlocks(const SnapshotList& before, const SnapshotList& extra, int untiled) {
    PrintBlock* head = nullptr;
    PrintBlock* first = nullptr;
    std::size_t k = 0;
    for (const UndoBlockSnapshot& s : before) {
        PrintBlock* n = NewBlock(s);
        if (k == 0) {
            first = n;
            // One copy with untiled 1 gives a free block without a head. One copy with untiled 0
            // is the last tile of a group that lost its others, so it becomes its own head. With
            // three copies the first becomes the head of all three.
            head = (before.size() > 1 || untiled == 0) ? n : nullptr;
            n->m_pTileHead = head;
            if (!HasImageSource(s) || !ImagesByPath(*n, s.m_path.value_or(std::string()))) {
                // Nothing to show: the block cannot come back, nor its tiles.
                m_model.m_pBlocks.Remove(n);
                // Leaving here also skips the removed tiles, which would otherwise have no group
                // to belong to.
                return;
            }
        } else if (n->m_nPage == first->m_nPage || !first->m_pszFile) {
            // A first block without a file is one made of separations, and its images can only be
            // shared, not loaded by a path.
            ShareImagesOf(*n, *first);
            n->m_pTileHead = head;
        } else {
            // Another page of a document's set shows its own page.
            n->m_pTileHead = head;
            // This tile's copy has no path of its own, so the first block's file is used. A
            // failure drops this page alone and the others still come back.
            if (!ImagesByPath(*n, *first->m_pszFile)) {
                m_model.m_pBlocks.Remove(n);
                continue;
            }
        }
        // The order matters: the picture has to be there before it can be turned, and the marks
        // are made for the finished block.
        m_model.ApplyBlockRotation(*n);
        RecreateBlockMarks(*n, &s);
        ++k;
    }
    // Removed tiles get values and a head but no images. They are only remembered places of the
    // group.
    for (const UndoBlockSnapshot& s : extra) {
        PrintBlock* r = NewBlock(s, true);
        r->m_pTileHead = head;
    }
}

// When a deleted tile returns as a new block, its entry among the removed tiles has to go. The
// entry may also have been the group's head, so every reference to it is moved before it is
// destroyed.
void CUndoRedo::ReleaseRemovedTile(const UndoBlockSnapshot& s, PrintBlock* newTile) {
    PrintBlock* r = FindRemovedTile(s);
    // The geometry alone could match a tile of another group, so both must have the same head. The
    // caller must therefore have set the new tile's head already.
    if (r == nullptr || newTile == nullptr || r->m_pTileHead != newTile->m_pTileHead) {
        return;
    }
    // Suppose A headed B and C, was deleted and now returns as N. B, C and N still point to the
    // old entry of A. After the two loops they all point to N, which is then its own head.
    for (const auto& b : m_model.m_pBlocks) {
        if (b->m_pTileHead == r) {
            b->m_pTileHead = newTile;
        }
    }
    for (const auto& b : m_model.m_pRemovedTiles) {
        if (b->m_pTileHead == r) {
            b->m_pTileHead = newTile;
        }
    }
    if (newTile->m_pTileHead == r) {
        newTile->m_pTileHead = newTile;
    }
    m_model.m_pRemovedTiles.Remove(r);
}

// Imports the given pages of a document and returns the newest new block. The page list of the
// import settings is overwritten for this, with the page numbers of the copies in their order.
PrintBlock* CUndoRedo::ReimportPages(const SnapshotList& pages, const std::string& path) {
    const PrintBlock* before = m_model.m_pBlocks.front();
    int count = 0;
    for (const UndoBlockSnapshot& s : pages) {
        // The list of page numbers is not made longer here: copies beyond its size are left out of
        // the import, and m_nPages counts those that were written.
        if (count < static_cast<int>(m_model.m_import.m_nPageNumbers.size())) {
            m_model.m_import.m_nPageNumbers[static_cast<std::size_t>(count++)] = s.m_nPage;
        }
    }
    m_model.m_import.m_nPages = count;
    if (!pages.empty()) {
        // All pages of the list are laid out by the page size of the first copy.
        m_model.m_import.m_dLaidOutWidth = pages.front().m_dPsPageWidth;
        m_model.m_import.m_dLaidOutHeight = pages.front().m_dPsPageHeight;
    }
    m_model.AddImageFile(path, false, CLayoutModel::AddedBlock::Restored);
    PrintBlock* first = m_model.m_pBlocks.front();
    // New blocks go to the front of the list, so an unchanged front means that nothing was
    // imported.
    return first == before ? nullptr : first;
}

// The front copy is the one taken last, which under the selection rules is the selected block or
// the group's anchor. Rules that use this may read pBefore.front() once it returns a block.
PrintBlock* CUndoRedo::StepBlock(const UndoStep& step) const {
    if (step.pAfter.empty() || step.pBefore.empty()) {
        return nullptr;
    }
    return FindBlock(step.pAfter.front());
}

// Copies are paired by index, which holds where the type's before and after rules list the blocks
// in the same order. Every block is found before any is changed: if two blocks had traded places,
// restoring the first would put it where the second is looked for. The block in a pair may be
// null.
CUndoRedo::BlockPairs CUndoRedo::PairBlocks(const UndoStep& step, std::size_t from) const {
    BlockPairs pairs;
    for (std::size_t i = from; i < step.pAfter.size() && i < step.pBefore.size(); ++i) {
        pairs.emplace_back(FindBlock(step.pAfter[i]), &step.pBefore[i]);
    }
    return pairs;
}

void CUndoRedo::RestorePages(const SnapshotList& pages) {
    for (const UndoBlockSnapshot& p : pages) {
        for (const auto& blk : m_model.m_pBlocks) {
            if (blk->m_nPage == p.m_nPage) {
                RestoreBlock(p, *blk, true);
            }
        }
    }
}

// To be called while the block still holds its pointers, thus before a RestoreBlock that may clear
// them.
void CUndoRedo::DropAttachedBlocks(PrintBlock& b) {
    if (b.m_pColorBar != nullptr) {
        m_model.DeleteColorBar(b);
    }
    if (b.m_pHeadMark != nullptr || b.m_pFootMark != nullptr) {
        m_model.DeleteMarkText(b);
    }
}

// The block needs its final place and size first, as the texts are placed beside it right after
// they are made.
void CUndoRedo::MakeMarkTexts(PrintBlock& b) {
    m_model.CreateMarkText(b);
    m_model.PlaceMarkText(b, 1);
    m_model.PlaceMarkText(b, 2);
}

// ---- The rules ---------------------------------------------------------------------------

void CUndoRedo::RestorePositions(UndoStep& step, bool pictureBox) {
    PrintBlock* b = StepBlock(step);
    if (b == nullptr) {
        return;
    }
    // A move changes just these values, so nothing else is taken back and the block's images stay
    // untouched.
    const auto restore = [pictureBox](PrintBlock& blk, const UndoBlockSnapshot& s) {
        blk.m_dX = s.m_dX;
        blk.m_dY = s.m_dY;
        blk.m_nX = s.m_nX;
        blk.m_nY = s.m_nY;
        if (pictureBox) {
            blk.m_bPictureBox = s.m_bPictureBox;
        }
    };
    // An ungrouped block is a step of one copy. For a group, the front block is the anchor, and
    // each member takes the copy at its own index.
    if (b->m_nGroup < 1) {
        m_model.m_pSel = b;
        restore(*b, step.pBefore.front());
        ReplaceBlockMarks(*b);
        return;
    }
    m_model.m_pSelGroup = b;
    const BlockPairs pairs = PairBlocks(step, 0);
    for (const auto& [blk, s] : pairs) {
        if (blk != nullptr) {
            restore(*blk, *s);
        }
    }
    ReplaceGroupMarks();
}

void CUndoRedo::RestoreMultiPositions(UndoStep& step) {
    // All blocks are found before the first is moved, since the search goes by position.
    const BlockPairs pairs = PairBlocks(step, 0);
    for (const auto& [blk, s] : pairs) {
        if (blk == nullptr) {
            continue;
        }
        blk->m_dX = s->m_dX;
        blk->m_dY = s->m_dY;
        blk->m_nX = s->m_nX;
        blk->m_nY = s->m_nY;
        // One block per group enters the selection, and ReplaceSelectionMarks reaches the mates.
        // It runs after the loop, when the whole selection stands in its old place.
        AppendToMultiSelection(blk, false);
    }
    ReplaceSelectionMarks();
}

// Types 3, 5 and 26 Undo (turnBack: the angle type 5 turns back by, else 0).
void CUndoRedo::UndoSizeOrCrop(UndoStep& step, int turnBack) {
    PrintBlock* b = StepBlock(step);
    if (b == nullptr) {
        return;
    }
    // The page test and the turn below both work on the selected block, so the selection is set
    // before them.
    m_model.m_pSel = b;
    const bool ps = LayoutCommandState::IsPsPageBlock(m_model);
    // Tiles of one picture are reduced to this block and made anew from the copies further down.
    // Pages of a document show different pictures, so their blocks are kept and restored one by
    // one.
    if (!ps) {
        m_model.UntileGroup(b->m_pTileHead);
    }
    // The turn comes before the copy is restored, so that the copy's values are the ones that
    // remain.
    if (turnBack != 0) {
        m_model.TurnBlock(turnBack);
    }
    PrintBlock* head = nullptr;
    if (step.pBefore.size() == 1) {
        RestoreBlock(step.pBefore.front(), *b, true);
        // A single copy does not prove the block was free: with bUntiled at 0 it was the last tile
        // left of a group, and becomes its own head again so that the removed tiles can be
        // attached to it.
        head = step.bUntiled == 0 ? b : nullptr;
        b->m_pTileHead = head;
        m_model.ApplyBlockRotation(*b);
        // After a turn the marks and bar wait for the end of the method.
        if (turnBack == 0) {
            // Untiling an untiled block deleted its marks and bar: they come
            // back from the copy.
            RecreateBlockMarks(*b, &step.pBefore.front());
        }
    } else {
        RestoreBlock(step.pBefore.front(), *b, true);
        head = b;
        // The kept block becomes the head of the group, whichever block headed it before.
        b->m_pTileHead = b;
        m_model.ApplyBlockRotation(*b);
        for (std::size_t i = 1; i < step.pBefore.size(); ++i) {
            const UndoBlockSnapshot& s = step.pBefore[i];
            PrintBlock* n = nullptr;
            if (ps) {
                // A page block is found by the after copy with the same index as its before copy.
                // A page that is gone is left out.
                n = i < step.pAfter.size() ? FindBlock(step.pAfter[i]) : nullptr;
                if (n == nullptr) {
                    continue;
                }
                if (turnBack != 0) {
                    // TurnBlock works on the selection, so the page is selected for the length of
                    // the call and the earlier selection is then put back.
                    PrintBlock* keep = m_model.m_pSel;
                    m_model.m_pSel = n;
                    m_model.TurnBlock(turnBack);
                    m_model.m_pSel = keep;
                }
                RestoreBlock(s, *n, true);
            } else {
                // The tile is new and has no picture yet, so it shares that of the kept block.
                n = NewBlock(s);
                n->m_pImage = b->m_pImage;
                n->m_pRaster = b->m_pRaster;
                n->m_pCombineImages = b->m_pCombineImages;
            }
            n->m_pTileHead = b;
            n->m_pszFile = b->m_pszFile;
            n->m_pFile = b->m_pFile;
            m_model.ApplyBlockRotation(*n);
        }
        m_model.m_pSel = FindBlock(step.pBefore.front());
    }
    // Page blocks were never untiled above, so for them the removed tiles are not made a second
    // time.
    if (!ps) {
        for (const UndoBlockSnapshot& s : step.pExtra) {
            NewBlock(s, true)->m_pTileHead = head;
        }
    }
    if (turnBack != 0) {
        RecreateBlockMarks(*b, &step.pBefore.front());
    }
}

// Types 4 and 26 Redo, type 4 Undo: the blocks are made again from the
// copies and the current tile group goes.
void CUndoRedo::RebuildFromBefore(UndoStep& step, bool redo) {
    // The old group is deleted last, because the new blocks take their images and file from one of
    // its blocks.
    PrintBlock* b = StepBlock(step);
    if (b == nullptr) {
        return;
    }
    m_model.m_pSel = b;
    // The head is noted now for the deletion below. It is null for a block without tiles, and
    // DeleteBlocks then has the selected block to go by.
    PrintBlock* h = b->m_pTileHead;
    DropAttachedBlocks(*b);
    PrintBlock* first = nullptr;
    PrintBlock* head = nullptr;
    for (const UndoBlockSnapshot& s : step.pBefore) {
        PrintBlock* n = NewBlock(s);
        n->m_pCombineImages = b->m_pCombineImages;
        n->m_pszFile = b->m_pszFile;
        n->m_pFile = b->m_pFile;
        n->m_pImage = b->m_pImage;
        n->m_pRaster = b->m_pRaster;
        if (first == nullptr) {
            first = n;
            // A cut leaves one untiled block or a whole tile group; what it
            // began on may have been a tile group that lost other tiles.
            const bool untiled = step.pBefore.size() == 1 && (redo || step.bUntiled == 1);
            // The first new block becomes the head of all others. On undo, one copy with bUntiled
            // 0 still becomes its own head, while on redo one copy is a free block.
            head = untiled ? nullptr : n;
        }
        n->m_pTileHead = head;
        m_model.ApplyBlockRotation(*n);
    }
    // The deletion needs the old block selected. Afterwards that pointer names a deleted block, so
    // the selection moves on to the new block at the first copy's place.
    m_model.m_pSel = b;
    m_model.DeleteBlocks(h, true);
    m_model.m_pSel = FindBlock(step.pBefore.front());
    if (m_model.m_pSel != nullptr) {
        // The blocks were made anew without attached blocks: a block that
        // had marks or a bar gets them again (tiles never had any).
        RecreateBlockMarks(*m_model.m_pSel, &step.pBefore.front());
    }
    // pExtra belongs to the state at the step's start and is not swapped with the other copies, so
    // it is used on the way back alone.
    if (!redo) {
        for (const UndoBlockSnapshot& s : step.pExtra) {
            NewBlock(s, true)->m_pTileHead = head;
        }
    }
}

void CUndoRedo::UndoDelete(UndoStep& step) {
    if (step.pBefore.empty()) {
        return;
    }
    const UndoBlockSnapshot& s = step.pBefore.front();
    // Pictures are made again from path and copies. Pages of a document have to be imported
    // together, and then take their recorded places.
    if (!IsPsPage(s)) {
        RecreateBlocks(step.pBefore, step.pExtra, step.bUntiled);
    } else if (PrintBlock* first = ReimportPages(step.pBefore, *s.m_path)) {
        (void)first;
        std::size_t k = 0;
        // The imported blocks stand at the front of the list, so with three copies the first three
        // blocks are visited. Within them the copy is matched by page number, since the import may
        // have put the pages in another order.
        for (const auto& b : m_model.m_pBlocks) {
            if (k++ >= step.pBefore.size()) {
                break;
            }
            for (const UndoBlockSnapshot& p : step.pBefore) {
                if (p.m_nPage == b->m_nPage) {
                    RestoreBlock(p, *b, true);
                    m_model.ApplyBlockRotation(*b);
                    break;
                }
            }
        }
    }
    // Found by geometry, this is null if the block could not be made again, and nothing is
    // selected then.
    m_model.m_pSel = FindBlock(s);
}

void CUndoRedo::UndoDeleteTile(UndoStep& step) {
    if (step.pBefore.empty()) {
        return;
    }
    const UndoBlockSnapshot& s = step.pBefore.front();
    // DeleteTileRule puts the deleted tile first and, where the group still had another tile in
    // the layout, one such mate second.
    const UndoBlockSnapshot* t = step.pBefore.size() > 1 ? &step.pBefore[1] : nullptr;
    if (!IsPsPage(s)) {
        PrintBlock* mate = t != nullptr ? FindBlock(*t) : nullptr;
        // With a living mate no file is read: the tile shares its images and joins its group. The
        // head is set before ReleaseRemovedTile, which compares the heads and may then move them
        // to the new tile.
        if (mate != nullptr) {
            PrintBlock* n = NewBlock(s);
            ShareImagesOf(*n, *mate);
            n->m_pTileHead = mate->m_pTileHead;
            m_model.ApplyBlockRotation(*n);
            m_model.m_pSel = n;
            ReleaseRemovedTile(s, n);
            return;
        }
        PrintBlock* n = NewBlock(s);
        // No mate is left, so the tile either was free or becomes the head of its own group, to
        // which the removed tiles are attached below.
        n->m_pTileHead = step.bUntiled == 1 ? nullptr : n;
        if (!HasImageSource(s) || !ImagesByPath(*n, s.m_path.value_or(std::string()))) {
            m_model.m_pBlocks.Remove(n);
            return;
        }
        m_model.ApplyBlockRotation(*n);
        m_model.m_pSel = n;
        RecreateBlockMarks(*n, &s);
        for (const UndoBlockSnapshot& e : step.pExtra) {
            NewBlock(e, true)->m_pTileHead = n->m_pTileHead;
        }
        return;
    }
    // Other pages of the set stay in the layout, so a list of one copy is imported.
    SnapshotList one{s};
    PrintBlock* n = ReimportPages(one, *s.m_path);
    if (n == nullptr) {
        return;
    }
    RestoreBlock(s, *n, true);
    if (t != nullptr) {
        const PrintBlock* mate = FindBlock(*t);
        // If the mate cannot be found any more, the page heads a group of its own.
        n->m_pTileHead = mate != nullptr ? mate->m_pTileHead : n;
    } else {
        n->m_pTileHead = step.bUntiled == 1 ? nullptr : n;
    }
    m_model.ApplyBlockRotation(*n);
    m_model.m_pSel = n;
}

void CUndoRedo::UndoDeleteMulti(UndoStep& step) {
    std::size_t cursor = 0;
    std::vector<PrintBlock*> made;
    // Counts copies, not blocks made: pExtra names its owner by this index. So it also goes up on
    // each path that gives a copy up.
    int i = 0;
    for (const UndoBlockSnapshot& s : step.pBefore) {
        PrintBlock* n = nullptr;
        PrintBlock* cursorBlock =
            cursor < step.pAfter.size() ? FindBlock(step.pAfter[cursor]) : nullptr;
        // Kind 2 had a tile outside the deletion, and kind 3 had its mates deleted with it. If a
        // step deleted just the three tiles of one group, all are kind 3: the first finds no
        // living block and loads its picture by path, and the other two then find the first and
        // share it.
        const bool shares =
            s.m_nDeleteKind == 2 || (s.m_nDeleteKind == 3 && cursorBlock != nullptr);
        if (s.m_nPage < 1) {
            n = NewBlock(s);
            if (shares && cursorBlock != nullptr) {
                ShareImagesOf(*n, *cursorBlock);
                n->m_pTileHead = cursorBlock->m_pTileHead;
                ++cursor;
            } else {
                // Kind 0 was in no tile group and gets no head. Any other kind that finds nothing
                // to share starts its group as its own head.
                n->m_pTileHead = s.m_nDeleteKind != 0 ? n : nullptr;
                if (!HasImageSource(s) || !ImagesByPath(*n, s.m_path.value_or(std::string()))) {
                    m_model.m_pBlocks.Remove(n);
                    ++i;
                    continue;
                }
            }
        } else {
            // A kind 2 copy was recorded without a path, so the file name comes from the living
            // tile. Without either name the page cannot be imported and is passed over.
            const std::optional<std::string> path =
                shares && cursorBlock != nullptr && cursorBlock->m_pszFile
                    ? std::optional<std::string>(*cursorBlock->m_pszFile)
                    : s.m_path;
            if (!path) {
                ++i;
                continue;
            }
            SnapshotList one{s};
            n = ReimportPages(one, *path);
            if (n == nullptr) {
                ++i;
                continue;
            }
            // The import laid the page out as new, so the copy puts it back in its recorded place
            // before it joins its group.
            RestoreBlock(s, *n, true);
            if (shares && cursorBlock != nullptr) {
                n->m_pTileHead = cursorBlock->m_pTileHead;
                n->m_pszFile = cursorBlock->m_pszFile;
                n->m_pFile = cursorBlock->m_pFile;
                ++cursor;
            } else {
                n->m_pTileHead = s.m_nDeleteKind != 0 ? n : nullptr;
            }
        }
        m_model.ApplyBlockRotation(*n);
        if (s.m_nDeleteKind == 2) {
            ReleaseRemovedTile(s, n);
        } else if (s.m_nDeleteKind == 1 || s.m_nDeleteKind == 3) {
            for (const UndoBlockSnapshot& e : step.pExtra) {
                // In the extra copies m_nDeleteKind holds the index of a deleted block instead of
                // a kind. For tiles 0, 1 and 2 of one group MultiDeleteRule stored index 2, the
                // last of them, so the group's head exists by the time the removed tiles are made.
                if (e.m_nDeleteKind == i) {
                    NewBlock(e, true)->m_pTileHead = n->m_pTileHead;
                }
            }
        }
        made.push_back(n);
        ++i;
    }
    // The selection is built from what can be found in the layout, after all blocks are back, so
    // copies whose block could not be made again drop out.
    m_model.m_multiSel.clear();
    for (const UndoBlockSnapshot& s : step.pBefore) {
        if (PrintBlock* b = FindBlock(s)) {
            AppendToMultiSelection(b, true);
            RecreateBlockMarks(*b, &s);
        }
    }
    m_model.m_nMultiSel = static_cast<int>(m_model.m_multiSel.size());
    m_model.RegroupCopies(m_model.CollectSelectedGroups());
    // A deleted group comes back as the selected group, with the last block of the selection as
    // its anchor, and the multi-selection is emptied.
    if (step.nType == kUndoDeleteGroup) {
        m_model.m_pSelGroup = m_model.m_multiSel.empty() ? nullptr : m_model.m_multiSel.back();
        m_model.m_multiSel.clear();
        m_model.m_nMultiSel = 0;
        m_model.Host().UpdatePositionBar();
    } else {
        // Every block was listed for the regrouping and the marks above. For the user's selection
        // one block per group is enough, so later mates are left out, in the way
        // AppendToMultiSelection does it without everyBlock.
        std::vector<PrintBlock*> kept;
        for (PrintBlock* b : m_model.m_multiSel) {
            if (b->m_nGroup > 0 && std::any_of(kept.begin(), kept.end(), [b](const PrintBlock* k) {
                    return k->m_nGroup == b->m_nGroup;
                })) {
                continue;
            }
            kept.push_back(b);
        }
        m_model.m_multiSel = kept;
        m_model.m_nMultiSel = static_cast<int>(kept.size());
    }
}

bool CUndoRedo::UndoAddImage(UndoStep& step) {
    PrintBlock* b = step.pAfter.empty() ? nullptr : FindBlock(step.pAfter.front());
    if (b == nullptr) {
        return false;
    }
    // Copied now because the block is deleted before the view scrolls to the place where it stood.
    const double x = b->m_dX, y = b->m_dY, w = b->m_dWidth, h = b->m_dHeight;
    if (b->m_pTileHead != nullptr) {
        const PrintBlock* head = b->m_pTileHead;
        // Each pass searches from the start, as a deletion changes the list and ends any walk over
        // it. The loop stops when no tile with this head is left.
        for (;;) {
            PrintBlock* t = nullptr;
            for (const auto& m : m_model.m_pBlocks) {
                if (m->m_pTileHead == head) {
                    t = m.get();
                    break;
                }
            }
            if (t == nullptr) {
                break;
            }
            m_model.m_pSel = t;
            m_model.DeleteSelectedBlock();
        }
    } else {
        m_model.m_pSel = b;
        m_model.DeleteSelectedBlock();
    }
    // The before copy is the block that was selected when the image was added. It is null if
    // nothing was selected.
    m_model.m_pSel = step.pBefore.empty() ? nullptr : FindBlock(step.pBefore.front());
    m_model.Host().ScrollToRect(x, y, w, h);
    return true;
}

void CUndoRedo::RedoAddImage(UndoStep& step) {
    if (step.pBefore.empty()) {
        return;
    }
    const UndoBlockSnapshot& s = step.pBefore.front();
    if (IsPsPage(s)) {
        if (ReimportPages(step.pBefore, *s.m_path) != nullptr) {
            for (const UndoBlockSnapshot& p : step.pBefore) {
                for (const auto& b : m_model.m_pBlocks) {
                    // The file is compared as well, because another document in the layout may
                    // have a page of the same number. The search stops at the newest match, which
                    // is the page just imported.
                    if (b->m_nPage == p.m_nPage && b->m_pszFile && *b->m_pszFile == *s.m_path) {
                        RestoreBlock(p, *b, true);
                        break;
                    }
                }
            }
        }
        m_model.m_pSel = FindBlock(s);
        return;
    }
    std::string path = s.m_path.value_or(std::string());
    // A block of separations is added by the file of its first item, and the others are loaded
    // from the items below.
    if (s.m_nCombineMode == 2 && !s.m_pCombineItems.empty() &&
        s.m_pCombineItems.front().m_pszName) {
        path = *s.m_pCombineItems.front().m_pszName;
    }
    if (path.empty()) {
        return;
    }
    const PrintBlock* before = m_model.m_pBlocks.front();
    m_model.AddImageFile(path, false);
    PrintBlock* added = m_model.m_pBlocks.front();
    // An unchanged front means that no block was added, and the settings below must not fall on an
    // older one.
    if (added == before || added == nullptr) {
        return;
    }
    if (s.m_nCombineMode == 2) {
        // The items name the separations to load after the first.
        added->m_pCombineItems = s.m_pCombineItems;
        m_model.LoadCombineImages(*added);
    }
    if (!s.m_pCombineItems.empty()) {
        for (const auto& b : m_model.m_pBlocks) {
            // If the image came in tiled, all its tiles take the settings. Without a head only the
            // added block does, as otherwise every untiled block would match on a null head.
            if (b.get() != added &&
                (added->m_pTileHead == nullptr || b->m_pTileHead != added->m_pTileHead)) {
                continue;
            }
            CopyBarSettings(s, *b);
            b->m_pCombineItems = s.m_pCombineItems;
            b->m_pInks = s.m_pInks;
            b->m_nCombineMode = s.m_nCombineMode;
            if (s.m_nCombineMode == 2) {
                // The tiles compose from the separations the first block loaded.
                b->m_pCombineImages = added->m_pCombineImages;
                // The file name is taken away because the items name the files from here on.
                // ImagesByPath relies on the same rule.
                b->m_pszFile.reset();
                m_model.CloneRotatedImage(*b);
            }
        }
    }
    // Replay emptied the selection, so a selected block here was selected during this redo.
    if (s.m_bHadColorBar && m_model.m_pSel != nullptr) {
        PrintBlock& sel = *m_model.m_pSel;
        CopyBarSettings(s, sel);
        m_model.CreateColorBar(sel);
        m_model.PlaceBlockMarks(sel);
    }
}

bool CUndoRedo::RotateGroupStep(UndoStep& step, bool undo) {
    if (step.pAfter.empty()) {
        return true;
    }
    PrintBlock* a = FindBlock(step.pAfter.front());
    if (a == nullptr) {
        return true;
    }
    m_model.m_pSelGroup = a;
    static constexpr int kForward[] = {90, 180, 270};
    // The table sends types 19, 20 and 21 here, which gives the indexes 0, 1 and 2.
    const int index = step.nType - kUndoGroupRotate90;
    // Undoing turns on to the full circle: a step of 90 is taken back by 270, and one of 270 by
    // 90.
    const int angle = undo ? (360 - kForward[index]) : kForward[index];
    RestoreGroupMembers(PairBlocks(step, 0), angle, !undo);
    return true;
}

void CUndoRedo::RepeatLayoutStep(UndoStep& step, bool deleteMates) {
    PrintBlock* b = StepBlock(step);
    if (b == nullptr) {
        return;
    }
    m_model.m_pSel = b;
    // Only a step that started from a set deletes the present mates. The redo of a first repeat
    // starts from a single block and leaves them alone.
    if (b->m_nGroup > 0 && deleteMates) {
        const int g = b->m_nGroup;
        // DeleteSelectedBlock changes the list, so the search for the next mate begins again after
        // each one.
        for (;;) {
            PrintBlock* mate = nullptr;
            for (const auto& m : m_model.m_pBlocks) {
                if (m.get() != b && m->m_nGroup == g) {
                    mate = m.get();
                    break;
                }
            }
            if (mate == nullptr) {
                break;
            }
            m_model.m_pSel = mate;
            m_model.DeleteSelectedBlock();
        }
        m_model.m_pSel = b;
        // The set gives up its number and the count drops. With three groups and the set as number
        // 2 the count becomes 2, and the rebuilt set takes the next number, 3, below.
        m_model.RenumberGroups(g);
        --m_model.m_nGroupCount;
    }
    // This also restores the recorded group number, which is out of date after the renumbering.
    // Both branches below therefore set the number again.
    RestoreBlock(step.pBefore.front(), *b, true);
    // Members that carried marks get them back once the whole set lies
    // again, so they speak for the set and stand beside it.
    BlockPairs marked;
    if (step.pBefore.size() > 1) {
        // The first copy belongs to the block that was kept, so new members are made from index 1
        // on.
        b->m_nGroup = ++m_model.m_nGroupCount;
        for (std::size_t i = 1; i < step.pBefore.size(); ++i) {
            PrintBlock* n = NewBlock(step.pBefore[i]);
            n->m_nGroup = b->m_nGroup;
            n->m_pTileHead = nullptr;
            n->m_pszFile = b->m_pszFile;
            n->m_pFile = b->m_pFile;
            n->m_pImage = b->m_pImage;
            // The turned pictures are shared too, so the members need no ApplyBlockRotation.
            n->m_pRotImage = b->m_pRotImage;
            n->m_pRaster = b->m_pRaster;
            n->m_pRotRaster = b->m_pRotRaster;
            if (step.pBefore[i].HadMarks()) {
                marked.emplace_back(n, &step.pBefore[i]);
            }
        }
    } else {
        b->m_nGroup = 0;
    }
    for (const auto& [n, snapshot] : marked) {
        RecreateBlockMarks(*n, snapshot);
    }
    if (b->m_bMarks) {
        LayoutRepeat::RenderRepeatMarks(m_model, *b);
    }
    // A set is selected as a group and a lone block as a block, never both.
    if (b->m_nGroup > 0) {
        m_model.m_pSelGroup = b;
        m_model.m_pSel = nullptr;
    } else {
        m_model.m_pSelGroup = nullptr;
    }
    // Scrolls here, once the selection is final, so the rules that call this return false.
    m_model.Host().ScrollToBlock(-1, -1);
}

bool CUndoRedo::ColorCombineStep(UndoStep& step, bool /*undo*/) {
    PrintBlock* b = StepBlock(step);
    if (b == nullptr) {
        return false;
    }
    m_model.m_pSel = b;
    const UndoBlockSnapshot& s = step.pBefore.front();
    if (b->m_pTileHead != nullptr) {
        PrintBlock* first = nullptr;
        for (const auto& t : m_model.m_pBlocks) {
            if (t->m_pTileHead != b->m_pTileHead) {
                continue;
            }
            // Every tile took the combination and the sample settings, so
            // every tile gives them back (not the list alone: a first
            // combination undone would leave mode 1 without items).
            t->m_nCombineMode = s.m_nCombineMode;
            t->m_pInks = s.m_pInks;
            t->m_pCombineItems =
                CopyColorCombineList(s.m_pCombineItems, static_cast<int>(s.m_pInks.size()));
            CopyBarSettings(s, *t);
            if (t->m_nCombineMode == 2) {
                // The first tile composes the picture and the other tiles share the result. A tile
                // that already shows the first of its own separations is left as it is.
                if (first == nullptr) {
                    first = t.get();
                    m_model.CloneRotatedImage(*t);
                } else if (t->m_pCombineImages.empty() ||
                           t->m_pImage != t->m_pCombineImages.front()) {
                    t->m_pImage = first->m_pImage;
                }
            }
            // The turned picture was made from the earlier colours and has to be made again.
            if (t->m_pRotImage) {
                m_model.UpdateBlockRotation(*t);
            }
        }
        return false;
    }
    // Both tests and the old pointer are taken before RestoreBlock, which clears m_pColorBar when
    // the copy had no bar.
    const bool barMustCome = s.m_bHadColorBar && b->m_pColorBar == nullptr;
    const bool barMustGo = !s.m_bHadColorBar && b->m_pColorBar != nullptr;
    PrintBlock* oldBar = b->m_pColorBar;
    RestoreBlock(s, *b, true);
    if (b->m_nCombineMode == 2) {
        m_model.CloneRotatedImage(*b);
    }
    if (barMustCome) {
        m_model.RebuildColorBar(*b);
    } else if (b->m_pColorBar != nullptr) {
        // The bar stays, but the block's inks may have changed with the copy, so its picture and
        // inks are renewed.
        m_model.RenderColorBar(*b);
        m_model.FillColorBarInks(*b);
    }
    if (barMustGo) {
        // RestoreBlock cleared the pointer, so it is put back for a moment to let DeleteColorBar
        // find the bar.
        b->m_pColorBar = oldBar;
        m_model.DeleteColorBar(*b);
        m_model.PlaceBlockMarks(*b);
    }
    return false;
}

bool CUndoRedo::CardSampleStep(UndoStep& step, bool /*undo*/) {
    PrintBlock* b = StepBlock(step);
    if (b == nullptr) {
        return true;
    }
    m_model.m_pSel = b;
    const UndoBlockSnapshot& s = step.pBefore.front();
    // The BarThenSel rule pushes the bar first and the block last. The block's copy is therefore
    // in front, and a second copy exists just where the block had a bar.
    const bool s2 = step.pBefore.size() > 1;
    // There is a bar now but none in the state to go to. It is deleted before the restore, while
    // the block still points to it.
    if (b->m_pColorBar != nullptr && !s2) {
        m_model.DeleteColorBar(*b);
        RestoreBlock(s, *b, true);
        m_model.PlaceBlockMarks(*b);
        return true;
    }
    if (b->m_pColorBar != nullptr) {
        m_model.DeleteColorBar(*b);
    }
    if (s2) {
        // The old bar is gone by now. Clearing the flag makes RestoreBlock empty the pointer, and
        // CreateColorBar then makes a new bar from the restored settings.
        UndoBlockSnapshot withoutBar = s;
        withoutBar.m_bHadColorBar = false;
        RestoreBlock(withoutBar, *b, true);
        m_model.CreateColorBar(*b);
        m_model.PlaceBlockMarks(*b);
        return true;
    }
    // No bar before or after (a tile, or a page whose bar could not be
    // made): the settings alone changed, and they come back.
    RestoreBlock(s, *b, true);
    return true;
}

bool CUndoRedo::PrintMarksStep(UndoStep& step, bool /*undo*/) {
    PrintBlock* b = StepBlock(step);
    if (b == nullptr) {
        return true;
    }
    // The other members are found before the first block is restored, as the search goes by
    // geometry. They start at index 1 because the front copy belongs to the block itself.
    const BlockPairs rest = PairBlocks(step, 1);
    // The present state decides the direction: marks that exist are removed, and missing ones are
    // made after the restore, from the restored settings.
    const bool hadMarks = b->m_pHeadMark != nullptr || b->m_pFootMark != nullptr;
    if (hadMarks) {
        m_model.DeleteMarkText(*b);
    }
    RestoreBlock(step.pBefore.front(), *b, true);
    if (b->m_nGroup > 0) {
        m_model.m_pSelGroup = b;
        for (const auto& [blk, s] : rest) {
            if (blk != nullptr) {
                RestoreBlock(*s, *blk, true);
            }
        }
    } else {
        m_model.m_pSel = b;
    }
    if (!hadMarks) {
        MakeMarkTexts(*b);
    }
    m_model.PlaceColorBar(*b);
    return true;
}

// Unlike StepBlock this allows an empty pBefore, which is what the redo of a delete has: nothing
// was recorded after the deletion.
PrintBlock* CUndoRedo::FirstAfter(const UndoStep& step) const {
    return step.pAfter.empty() ? nullptr : FindBlock(step.pAfter.front());
}

void CUndoRedo::MultiSelectFrom(const SnapshotList& list, bool firstLast) {
    CLayoutModel& m = m_model;
    m.m_multiSel.clear();
    // For a selection of a, b, c the MultiInOrder rule leaves the list as c, b, a. With firstLast
    // the selection becomes b, a, c, so the block selected last is last again when GroupSelection
    // runs.
    for (std::size_t i = firstLast ? 1 : 0; i < list.size(); ++i) {
        AppendToMultiSelection(FindBlock(list[i]), true);
    }
    if (firstLast && !list.empty()) {
        AppendToMultiSelection(FindBlock(list.front()), true);
    }
    m.m_nMultiSel = static_cast<int>(m.m_multiSel.size());
}

bool CUndoRedo::MoveStep(UndoStep& step, bool /*undo*/) {
    RestorePositions(step, false);
    return true;
}

bool CUndoRedo::PictureBoxStep(UndoStep& step, bool /*undo*/) {
    RestorePositions(step, true);
    return true;
}

bool CUndoRedo::ImageMarginStep(UndoStep& step, bool /*undo*/) {
    CLayoutModel& m = m_model;
    if (PrintBlock* b = FirstAfter(step); b != nullptr && !step.pBefore.empty()) {
        m.m_pSel = b;
        RestoreBlock(step.pBefore.front(), *b, true);
        ReplaceBlockMarks(*b);
    }
    return true;
}

bool CUndoRedo::MultiMoveStep(UndoStep& step, bool /*undo*/) {
    RestoreMultiPositions(step);
    return true;
}

bool CUndoRedo::MirrorStep(UndoStep& step, bool /*undo*/) {
    CLayoutModel& m = m_model;
    // Mirroring twice gives the first state back, so undo and redo run the same operation and no
    // copy is restored.
    if (PrintBlock* b = FirstAfter(step)) {
        if (b->m_nGroup > 0) {
            m.m_pSelGroup = b;
            m.m_pSel = nullptr;
            m.MirrorSelectedGroup();
        } else {
            m.m_pSel = b;
            if (LayoutCommandState::IsPsPageBlock(m)) {
                m.MirrorSelectedBlock();
            } else {
                m.ApplyMirror();
            }
        }
    }
    return true;
}

bool CUndoRedo::SizeStep(UndoStep& step, bool undo) {
    CLayoutModel& m = m_model;
    if (undo) {
        UndoSizeOrCrop(step, 0);
    } else if (PrintBlock* b = FirstAfter(step); b != nullptr && !step.pBefore.empty()) {
        m.m_pSel = b;
        const UndoBlockSnapshot& s = step.pBefore.front();
        if (!LayoutCommandState::IsPsPageBlock(m)) {
            // Redo scales again to the recorded full size instead of rebuilding blocks. Pages are
            // scaled as a group, and each then takes its exact recorded values.
            m.ScaleBlock(s.m_dFullWidth, s.m_dFullHeight);
        } else {
            m.ScaleGroup(s.m_dFullWidth, s.m_dFullHeight);
            RestorePages(step.pBefore);
        }
    }
    return true;
}

bool CUndoRedo::CropStep(UndoStep& step, bool undo) {
    if (undo) {
        UndoSizeOrCrop(step, 0);
    } else {
        // A crop is not run again on redo. The blocks are rebuilt from the copies of its result.
        RebuildFromBefore(step, true);
    }
    return true;
}

bool CUndoRedo::TileStep(UndoStep& step, bool undo) {
    RebuildFromBefore(step, !undo);
    return true;
}

bool CUndoRedo::RotateStep(UndoStep& step, bool undo) {
    CLayoutModel& m = m_model;
    if (undo) {
        PrintBlock* b = FirstAfter(step);
        if (b == nullptr || step.pBefore.empty()) {
            return true;
        }
        // The angle by which the step turned the block, brought into 0 to 359. From 270 to 0 the
        // difference is -270, which becomes 90 here, and the block is turned back by 270. A
        // difference of 270 is turned back by 90.
        const int d = ((b->m_nRotation - step.pBefore.front().m_nRotation) % 360 + 360) % 360;
        UndoSizeOrCrop(step, d == 270 ? 90 : (d == 180 ? 180 : 270));
    } else if (PrintBlock* b = FirstAfter(step); b != nullptr && !step.pBefore.empty()) {
        m.m_pSel = b;
        // The difference is taken the other way round from the undo: the recorded angle less the
        // present one. From 0 to 90 it gives 90, and the block is turned by 90 again.
        const int d = ((step.pBefore.front().m_nRotation - b->m_nRotation) % 360 + 360) % 360;
        const int angle = d == 90 ? 90 : (d == 180 ? 180 : 270);
        if (LayoutCommandState::IsPsPageBlock(m)) {
            m.RotateGroup(angle);
            RestorePages(step.pBefore);
        } else {
            m.RotateBlock(angle);
        }
    }
    return true;
}

bool CUndoRedo::RotatePartStep(UndoStep& step, bool undo) {
    CLayoutModel& m = m_model;
    if (PrintBlock* b = FirstAfter(step)) {
        m.m_pSel = b;
        if (undo && !step.pBefore.empty()) {
            // The derived picture belongs to the turned part and goes first. ApplyBlockRotation
            // then works from the restored values.
            m.FreeDerivedImage(*b);
            RestoreBlock(step.pBefore.front(), *b, true);
            m.ApplyBlockRotation(*b);
        } else if (!undo) {
            m.RotatePartOfBlock();
        }
    }
    return true;
}

bool CUndoRedo::DuplicateStep(UndoStep& step, bool undo) {
    CLayoutModel& m = m_model;
    if (undo) {
        for (const UndoBlockSnapshot& s : step.pAfter) {
            if (PrintBlock* b = FindBlock(s)) {
                m.m_pSel = b;
                // The head is passed so that a duplicate with tiles goes as a whole. It is null
                // for one without, and the selection names the block.
                m.DeleteBlocks(b->m_pTileHead, true);
            }
        }
        m.m_pSel = step.pBefore.empty() ? nullptr : FindBlock(step.pBefore.front());
    } else if (PrintBlock* b = FirstAfter(step)) {
        m.m_pSel = b;
        // After the swap pBefore holds the copies of the duplicates, so its size is the number to
        // make again.
        const int n = static_cast<int>(step.pBefore.size());
        if (step.nType == kUndoDuplicate) {
            m.DuplicateSelected(n);
        } else {
            m.RedoPasteCopies(n);
        }
    }
    return true;
}

bool CUndoRedo::CopyMultiStep(UndoStep& step, bool undo) {
    CLayoutModel& m = m_model;
    // On undo pAfter names the pasted blocks, which are deleted. On redo it names the originals,
    // which are copied again. MultiLastFirst leaves the list in the order of the selection, so no
    // reordering is needed.
    MultiSelectFrom(step.pAfter, false);
    if (undo) {
        m.DeleteMultiBlocks();
        m.m_pSel = nullptr;
        MultiSelectFrom(step.pBefore, false);
    } else {
        m.CopyMultiSelection();
    }
    return true;
}

bool CUndoRedo::DeleteStep(UndoStep& step, bool undo) {
    CLayoutModel& m = m_model;
    if (undo) {
        UndoDelete(step);
    } else if (PrintBlock* b = FirstAfter(step)) {
        m.m_pSel = b;
        m.DeleteSelectedGroup();
    }
    return true;
}

bool CUndoRedo::DeleteTileStep(UndoStep& step, bool undo) {
    CLayoutModel& m = m_model;
    if (undo) {
        UndoDeleteTile(step);
    } else if (PrintBlock* b = FirstAfter(step)) {
        m.m_pSel = b;
        m.DeleteSelectedTile();
    }
    return true;
}

bool CUndoRedo::DeleteMultiStep(UndoStep& step, bool undo) {
    CLayoutModel& m = m_model;
    if (undo) {
        UndoDeleteMulti(step);
    } else if (step.nType == kUndoDeleteMulti) {
        MultiSelectFrom(step.pAfter, false);
        m.DeleteMultiSelection();
    } else if (PrintBlock* b = FirstAfter(step)) {
        // A deleted group is first dissolved, which leaves its members as the multi-selection that
        // is then deleted.
        m.m_pSelGroup = b;
        m.UngroupSelection();
        m.DeleteMultiSelection();
    }
    return true;
}

bool CUndoRedo::AddImageStep(UndoStep& step, bool undo) {
    if (undo) {
        UndoAddImage(step);
        return false;
    }
    RedoAddImage(step);
    return false;
}

bool CUndoRedo::ImportStep(UndoStep& step, bool undo) {
    CLayoutModel& m = m_model;
    if (undo) {
        PrintBlock* b = FirstAfter(step);
        if (b == nullptr) {
            return false;
        }
        const double x = b->m_dX, y = b->m_dY, w = b->m_dWidth, h = b->m_dHeight;
        for (const UndoBlockSnapshot& s : step.pAfter) {
            // ImportRule gave a path to the first tile of each group and none to its mates. The
            // tile with the path takes its whole group with it, so the copies without one need no
            // deletion.
            if (!s.m_path) {
                continue;
            }
            PrintBlock* d = FindBlock(s);
            if (d == nullptr) {
                continue;
            }
            if (d->m_pTileHead != nullptr) {
                m.m_pSel = d;
                m.DeleteSelectedGroup();
            } else {
                m.m_pSel = d;
                m.DeleteSelectedBlock();
            }
        }
        m.m_pSel = nullptr;
        m.m_pSelGroup = nullptr;
        m.Host().ScrollToRect(x, y, w, h);
    } else {
        // The blocks were recorded newest first and each pushed to the front, so the list runs
        // from oldest to newest, and adding in this order gives the old stacking. Each file is
        // added once, as the mates carry no path.
        for (const UndoBlockSnapshot& s : step.pBefore) {
            if (s.m_path) {
                m.AddImageFile(*s.m_path, false);
            }
        }
    }
    return false;
}

bool CUndoRedo::GroupStep(UndoStep& step, bool undo) {
    CLayoutModel& m = m_model;
    // Undoing a grouping and redoing an ungrouping both dissolve the group. The two other cases
    // form it again.
    if ((step.nType == kUndoGroup) == undo) {
        m.m_pSelGroup = FirstAfter(step);
        m.UngroupSelection();
    } else {
        MultiSelectFrom(step.pAfter, true);
        m.GroupSelection();
    }
    return true;
}

bool CUndoRedo::GroupSizeStep(UndoStep& step, bool /*undo*/) {
    CLayoutModel& m = m_model;
    if (PrintBlock* a = FirstAfter(step)) {
        m.m_pSelGroup = a;
        // Angle 0 leaves the pictures unturned. The marks and bars are made anew because the
        // members' sizes change.
        RestoreGroupMembers(PairBlocks(step, 0), 0, true);
    }
    return true;
}

bool CUndoRedo::DuplicateGroupStep(UndoStep& step, bool undo) {
    CLayoutModel& m = m_model;
    if (PrintBlock* a = FirstAfter(step)) {
        m.m_pSelGroup = a;
        if (undo) {
            // Ungrouping turns the duplicate's members into the multi-selection that
            // DeleteMultiBlocks removes. The selection then returns to the anchor of the source
            // group.
            m.UngroupSelection();
            m.DeleteMultiBlocks();
            m.m_multiSel.clear();
            m.m_nMultiSel = 0;
            m.m_pSelGroup = step.pBefore.empty() ? nullptr : FindBlock(step.pBefore.front());
        } else {
            m.CopySelectedGroup();
        }
    }
    return true;
}

bool CUndoRedo::RepeatStep(UndoStep& step, bool undo) {
    CLayoutModel& m = m_model;
    if (undo) {
        PrintBlock* b = FirstAfter(step);
        if (b == nullptr || step.pBefore.empty()) {
            return true;
        }
        if (b->m_nGroup > 0) {
            m.m_pSelGroup = b;
            m.UngroupSelection();
            // A copy of the list, as deleting a block may change the selection while the loop
            // runs.
            const std::vector<PrintBlock*> rest = m.m_multiSel;
            for (PrintBlock* d : rest) {
                if (d != b) {
                    m.m_pSel = d;
                    m.DeleteSelectedBlock();
                }
            }
            m.m_multiSel.clear();
            m.m_nMultiSel = 0;
        }
        // Restored after the ungrouping and the deletions, so the recorded group number and size
        // are the ones that remain. The marks are rendered after that, for the single block.
        RestoreBlock(step.pBefore.front(), *b, true);
        if (b->m_bMarks) {
            LayoutRepeat::RenderRepeatMarks(m, *b);
        }
        m.m_pSelGroup = nullptr;
        m.m_pSel = b;
        return true;
    }
    RepeatLayoutStep(step, false);
    return false;
}

bool CUndoRedo::RepeatSetStep(UndoStep& step, bool /*undo*/) {
    // The step began on a set, so the present mates are deleted before the recorded ones are made.
    RepeatLayoutStep(step, true);
    return false;
}

// ---- Each type's rule ------------------------------------------------------------------

const std::array<CUndoRedo::ReplayRule, kUndoPictureBox + 1> CUndoRedo::kReplayRules = {{
    &CUndoRedo::MoveStep,            // kUndoMove
    &CUndoRedo::MultiMoveStep,       // kUndoMoveMulti
    &CUndoRedo::MirrorStep,          // kUndoMirror
    &CUndoRedo::SizeStep,            // kUndoSize
    &CUndoRedo::TileStep,            // kUndoTile
    &CUndoRedo::RotateStep,          // kUndoRotate
    &CUndoRedo::RotatePartStep,      // kUndoRotatePart
    &CUndoRedo::DuplicateStep,       // kUndoDuplicate
    &CUndoRedo::DuplicateStep,       // kUndoDuplicateTile
    &CUndoRedo::CopyMultiStep,       // kUndoCopyMulti
    &CUndoRedo::DeleteStep,          // kUndoDelete
    &CUndoRedo::DeleteTileStep,      // kUndoDeleteTile
    &CUndoRedo::DeleteMultiStep,     // kUndoDeleteMulti
    &CUndoRedo::AddImageStep,        // kUndoAddImage
    &CUndoRedo::ImportStep,          // kUndoImport
    &CUndoRedo::MultiMoveStep,       // kUndoAlign
    &CUndoRedo::GroupStep,           // kUndoGroup
    &CUndoRedo::GroupStep,           // kUndoUngroup
    &CUndoRedo::GroupSizeStep,       // kUndoGroupSize
    &CUndoRedo::RotateGroupStep,     // kUndoGroupRotate90
    &CUndoRedo::RotateGroupStep,     // kUndoGroupRotate180
    &CUndoRedo::RotateGroupStep,     // kUndoGroupRotate270
    &CUndoRedo::DuplicateGroupStep,  // kUndoDuplicateGroup
    &CUndoRedo::DeleteMultiStep,     // kUndoDeleteGroup
    &CUndoRedo::RepeatStep,          // kUndoRepeat
    &CUndoRedo::ColorCombineStep,    // kUndoColorCombine
    &CUndoRedo::CropStep,            // kUndoCrop
    &CUndoRedo::ImageMarginStep,     // kUndoImageMargin
    &CUndoRedo::RepeatSetStep,       // kUndoRepeatLayout
    &CUndoRedo::RepeatSetStep,       // kUndoCropGroup
    &CUndoRedo::CardSampleStep,      // kUndoCardSample
    &CUndoRedo::PrintMarksStep,      // kUndoPrintMarks
    &CUndoRedo::PictureBoxStep,      // kUndoPictureBox
}};

bool CUndoRedo::Apply(UndoStep& step, bool undo) {
    // The bounds are those of BeginStep and EndStep. A step of an unknown type recorded no copies,
    // changes nothing here and still lets the view scroll.
    if (step.nType < 0 || step.nType > kUndoPictureBox) {
        return true;
    }
    // The type itself is the index, so the rows of kReplayRules must stay in the order of
    // UndoType, as must those of kKeepRules.
    return (this->*kReplayRules[static_cast<std::size_t>(step.nType)])(step, undo);
}

// ---- The commands ----------------------------------------------------------------------

void CLayoutModel::OnEditUndo() {
    // Undo() tests this as well, but here it keeps the layout from being marked as modified when
    // there is nothing to take back.
    if (m_undo.m_nUndo > 0) {
        m_bModified = 1;
        m_undo.Undo();
    }
}

void CLayoutModel::OnEditRedo() {
    // Tested here for the same reason as in OnEditUndo: a redo without steps must leave
    // m_bModified alone.
    if (m_undo.m_nRedo > 0) {
        m_bModified = 1;
        m_undo.Redo();
    }
}
