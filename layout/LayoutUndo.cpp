// The undo's recording half: the snapshots a step keeps of the blocks it
// touches, taken before and after its action by the rule of its type.
#include "layout/LayoutUndo.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "layout/BlockFields.h"
#include "layout/LayoutModel.h"

// The slots grow with the steps taken: every layout, template and fuzz input
// makes a model, and a thousand empty steps up front cost more than most jobs
// ever record.
CUndoRedo::CUndoRedo(CLayoutModel& model) : m_model(model) {}

UndoStep& CUndoRedo::Current() {
    const auto index = static_cast<std::size_t>(m_nUndo);
    if (m_pSteps.size() <= index) {
        m_pSteps.resize(index + 1);
    }
    return m_pSteps[index];
}

const UndoStep& CUndoRedo::Step(int index) const {
    static const UndoStep kEmpty;
    const auto i = static_cast<std::size_t>(index);
    return index >= 0 && i < m_pSteps.size() ? m_pSteps[i] : kEmpty;
}

// ---- Snapshots -------------------------------------------------------------------------

UndoBlockSnapshot CUndoRedo::SnapshotBlock(const PrintBlock& b) {
    UndoBlockSnapshot s;
    CopyUndoFields(b, s, true);
    s.m_bHadColorBar = b.m_pColorBar != nullptr;
    s.m_bHadHeadMark = b.m_pHeadMark != nullptr;
    s.m_bHadFootMark = b.m_pFootMark != nullptr;
    return s;
}

void CUndoRedo::RestoreBlock(const UndoBlockSnapshot& s, PrintBlock& b, bool withGroups) {
    CopyUndoFields(s, b, withGroups);
    // An attached block the copy had is kept where the block still has one;
    // one the copy lacked is dropped.
    if (!s.m_bHadColorBar) {
        b.m_pColorBar = nullptr;
    }
    if (!s.m_bHadHeadMark) {
        b.m_pHeadMark = nullptr;
    }
    if (!s.m_bHadFootMark) {
        b.m_pFootMark = nullptr;
    }
}

namespace {
bool SameGeometry(const UndoBlockSnapshot& s, const PrintBlock& b) {
    return b.m_dX == s.m_dX && b.m_dY == s.m_dY && b.m_dWidth == s.m_dWidth &&
           b.m_dHeight == s.m_dHeight && b.m_rcCrop == s.m_rcCrop && b.m_nPage == s.m_nPage;
}
}  // namespace

PrintBlock* CUndoRedo::FindBlock(const UndoBlockSnapshot& s) const {
    for (const auto& b : m_model.m_pBlocks) {
        if (SameGeometry(s, *b)) {
            return b.get();
        }
    }
    return nullptr;
}

PrintBlock* CUndoRedo::FindRemovedTile(const UndoBlockSnapshot& s) const {
    for (const auto& b : m_model.m_pRemovedTiles) {
        if (SameGeometry(s, *b)) {
            return b.get();
        }
    }
    return nullptr;
}

// ---- Recording ---------------------------------------------------------------------------

void CUndoRedo::Push(SnapshotList& list, const PrintBlock& b, bool withPath) {
    UndoBlockSnapshot s = SnapshotBlock(b);
    if (withPath && b.m_pszFile) {
        s.m_path = *b.m_pszFile;
    }
    list.push_front(std::move(s));
}

void CUndoRedo::PushGroupMates(SnapshotList& list, const PrintBlock& b) {
    if (b.m_nGroup <= 0) {
        return;
    }
    // Marks and bars carry the group's number only while an operation moves
    // them with it (a move may begin with it lent): they are no members, and
    // a copy of one would pair a member with a mark's place.
    for (const auto& m : m_model.m_pBlocks) {
        if (m.get() != &b && m->m_nGroup == b.m_nGroup && !m->IsAttachment()) {
            Push(list, *m);
        }
    }
}

void CUndoRedo::PushMultiSelection(SnapshotList& list, bool lastToFirst, bool withMates) {
    const auto& sel = m_model.m_multiSel;
    const std::size_t n = std::min<std::size_t>(sel.size(), std::max(0, m_model.m_nMultiSel));
    for (std::size_t k = 0; k < n; ++k) {
        const PrintBlock* b = sel[lastToFirst ? n - 1 - k : k];
        Push(list, *b);
        if (withMates) {
            PushGroupMates(list, *b);
        }
    }
}

void CUndoRedo::PushTileMatesThenSelf(SnapshotList& list, const PrintBlock& b, bool withPath) {
    if (b.m_pTileHead != nullptr) {
        for (const auto& m : m_model.m_pBlocks) {
            if (m.get() != &b && m->m_pTileHead == b.m_pTileHead) {
                Push(list, *m);
            }
        }
    }
    Push(list, b, withPath);
}

void CUndoRedo::TileRule(UndoStep& step, bool withPath) {
    const PrintBlock* sel = m_model.m_pSel;
    if (sel == nullptr) {
        return;
    }
    PushTileMatesThenSelf(step.pBefore, *sel, withPath);
    if (sel->m_pTileHead == nullptr) {
        return;
    }
    step.bUntiled = 0;
    for (const auto& r : m_model.m_pRemovedTiles) {
        if (r->m_pTileHead == sel->m_pTileHead) {
            Push(step.pExtra, *r);
        }
    }
}

void CUndoRedo::DeleteTileRule(UndoStep& step) {
    const PrintBlock* sel = m_model.m_pSel;
    if (sel == nullptr) {
        return;
    }
    if (sel->m_pTileHead != nullptr) {
        step.bUntiled = 0;
        const PrintBlock* mate = nullptr;
        for (const auto& m : m_model.m_pBlocks) {
            if (m.get() != sel && m->m_pTileHead == sel->m_pTileHead) {
                mate = m.get();
                break;
            }
        }
        if (mate != nullptr) {
            Push(step.pBefore, *mate);
        } else {
            for (const auto& r : m_model.m_pRemovedTiles) {
                if (r->m_pTileHead == sel->m_pTileHead) {
                    Push(step.pExtra, *r);
                }
            }
        }
    }
    Push(step.pBefore, *sel, true);
}

void CUndoRedo::MultiDeleteRule(UndoStep& step) {
    const auto& sel = m_model.m_multiSel;
    const int n = std::min<int>(static_cast<int>(sel.size()), m_model.m_nMultiSel);
    const auto inSelection = [&](const PrintBlock* b) {
        return std::find(sel.begin(), sel.begin() + n, b) != sel.begin() + n;
    };
    for (int i = n - 1; i >= 0; --i) {
        const PrintBlock* b = sel[static_cast<std::size_t>(i)];
        UndoBlockSnapshot s = SnapshotBlock(*b);
        int kind = 0;
        if (b->m_pTileHead != nullptr) {
            kind = 1;
            const PrintBlock* outside = nullptr;
            for (const auto& m : m_model.m_pBlocks) {
                if (m->m_pTileHead == b->m_pTileHead && !inSelection(m.get())) {
                    outside = m.get();
                    break;
                }
            }
            if (outside != nullptr) {
                kind = 2;
                Push(step.pAfter, *outside);
            } else {
                for (int j = 0; j < n; ++j) {
                    const PrintBlock* o = sel[static_cast<std::size_t>(j)];
                    if (j != i && o->m_pTileHead == b->m_pTileHead) {
                        kind = 3;
                        Push(step.pAfter, *sel[static_cast<std::size_t>(std::min(i, j))]);
                        break;
                    }
                }
            }
        }
        s.m_nDeleteKind = kind;
        if (kind != 2 && b->m_pszFile) {
            s.m_path = *b->m_pszFile;
        }
        step.pBefore.push_front(std::move(s));
        bool sharedAbove = false;
        for (int j = i + 1; j < n; ++j) {
            sharedAbove =
                sharedAbove || sel[static_cast<std::size_t>(j)]->m_pTileHead == b->m_pTileHead;
        }
        if (kind == 1 || (kind == 3 && !sharedAbove)) {
            for (const auto& r : m_model.m_pRemovedTiles) {
                if (r->m_pTileHead == b->m_pTileHead) {
                    UndoBlockSnapshot e = SnapshotBlock(*r);
                    e.m_nDeleteKind = i;
                    step.pExtra.push_front(std::move(e));
                }
            }
        }
    }
}

void CUndoRedo::ImportRule(UndoStep& step) {
    const PrintBlock* oldFirst = step.pBefore.empty() ? nullptr : FindBlock(step.pBefore.front());
    std::vector<const PrintBlock*> skipped;
    for (const auto& b : m_model.m_pBlocks) {
        if (b.get() == oldFirst) {
            break;
        }
        // A new block's marks go and come with it: recorded with their
        // temporary file as path, a redo would add that file as an image.
        if (b->IsAttachment() ||
            std::find(skipped.begin(), skipped.end(), b.get()) != skipped.end()) {
            continue;
        }
        if (b->m_pTileHead != nullptr) {
            bool after = false;
            for (const auto& m : m_model.m_pBlocks) {
                if (m.get() == oldFirst) {
                    break;
                }
                if (m.get() == b.get()) {
                    after = true;
                    continue;
                }
                if (after && m->m_pTileHead == b->m_pTileHead) {
                    Push(step.pAfter, *m);
                    skipped.push_back(m.get());
                }
            }
        }
        Push(step.pAfter, *b, true);
    }
}

// What a step keeps of the layout, before or after its action.
enum class UndoKeep : int {
    Nothing,
    Sel,                    // the selected block
    Anchor,                 // the selected group's anchor
    SelOrAnchor,            // the selected block, else the group's anchor
    SelOrGroup,             // the selected block, else the whole selected group
    Group,                  // the whole selected group
    BarThenSel,             // the selected block's colour bar, then the block
    MultiInOrder,           // the multi-selection, first to last
    MultiInOrderWithMates,  // ... each with its group mates
    MultiLastFirst,         // the multi-selection, last to first
    MultiLastFirstWithMates,
    TileGroup,          // the selected tile group and its removed tiles
    TileGroupWithPath,  // ... the selected block with its path
    TileMatesThenSel,   // the selected block's tile mates, then the block
    TileMatesThenSelWithPath,
    DeleteTile,   // one mate of the deleted tile, else its removed tiles
    MultiDelete,  // the deleted blocks with their tile relations
    FirstBlock,   // the newest block of the layout
    Imported,     // the blocks an import added
    FirstPlain,   // the newest block that is no colour bar or mark
};

namespace {

using Keep = UndoKeep;

}  // namespace

void CUndoRedo::Take(UndoStep& step, SnapshotList& list, UndoKeep keep) {
    const CLayoutModel& m = m_model;
    const PrintBlock* sel = m.m_pSel;
    const PrintBlock* anchor = m.m_pSelGroup;
    const auto group = [&] {
        if (anchor != nullptr) {
            PushGroupMates(list, *anchor);
            Push(list, *anchor);
        }
    };
    const auto tileMatesThenSel = [&](bool withPath) {
        if (sel != nullptr) {
            PushTileMatesThenSelf(list, *sel, withPath);
        }
    };
    switch (keep) {
        case Keep::Nothing:
            break;
        case Keep::Sel:
            if (sel != nullptr) {
                Push(list, *sel);
            }
            break;
        case Keep::Anchor:
            if (anchor != nullptr) {
                Push(list, *anchor);
            }
            break;
        case Keep::SelOrAnchor:
            if (sel != nullptr || anchor != nullptr) {
                Push(list, sel != nullptr ? *sel : *anchor);
            }
            break;
        case Keep::SelOrGroup:
            if (sel != nullptr) {
                Push(list, *sel);
            } else {
                group();
            }
            break;
        case Keep::Group:
            group();
            break;
        case Keep::BarThenSel:
            if (sel != nullptr) {
                if (sel->m_pColorBar != nullptr) {
                    Push(list, *sel->m_pColorBar);
                }
                Push(list, *sel);
            }
            break;
        case Keep::MultiInOrder:
            PushMultiSelection(list, false, false);
            break;
        case Keep::MultiInOrderWithMates:
            PushMultiSelection(list, false, true);
            break;
        case Keep::MultiLastFirst:
            PushMultiSelection(list, true, false);
            break;
        case Keep::MultiLastFirstWithMates:
            PushMultiSelection(list, true, true);
            break;
        case Keep::TileGroup:
            TileRule(step, false);
            break;
        case Keep::TileGroupWithPath:
            TileRule(step, true);
            break;
        case Keep::TileMatesThenSel:
            tileMatesThenSel(false);
            break;
        case Keep::TileMatesThenSelWithPath:
            tileMatesThenSel(true);
            break;
        case Keep::DeleteTile:
            DeleteTileRule(step);
            break;
        case Keep::MultiDelete:
            MultiDeleteRule(step);
            break;
        case Keep::FirstBlock:
            if (!m.m_pBlocks.empty()) {
                Push(list, *m.m_pBlocks.front());
            }
            break;
        case Keep::Imported:
            ImportRule(step);
            break;
        case Keep::FirstPlain:
            for (const auto& b : m.m_pBlocks) {
                if (!b->IsAttachment()) {
                    Push(list, *b);
                    break;
                }
            }
            break;
    }
}

void CUndoRedo::BeginStep(int type) {
    // Redo steps are dropped with the slots that held them; without any, the
    // open slot keeps what it collected.
    if (m_nRedo > 0) {
        m_pSteps.resize(std::min(m_pSteps.size(), static_cast<std::size_t>(m_nUndo)));
    }
    m_nRedo = 0;
    if (m_nUndo + 1 > kMaxSteps) {
        std::rotate(m_pSteps.begin(), m_pSteps.begin() + 1, m_pSteps.end());
        m_pSteps.back() = UndoStep{};
        --m_nUndo;
    }
    UndoStep& step = Current();
    step.nType = type;
    step.bUntiled = 1;
    if (type > kUndoPictureBox || type < 0) {
        return;
    }
    Take(step, step.pBefore, kKeepRules[static_cast<std::size_t>(type)].before);
}

void CUndoRedo::EndStep() {
    UndoStep& step = Current();
    if (step.nType >= 0 && step.nType <= kUndoPictureBox) {
        Take(step, step.pAfter, kKeepRules[static_cast<std::size_t>(step.nType)].after);
    }
    ++m_nUndo;
}

void CUndoRedo::CancelStep() {
    Current() = UndoStep{};
}

void CUndoRedo::Clear() {
    m_pSteps.clear();
    m_nUndo = 0;
    m_nRedo = 0;
}

// ---- What each type keeps ------------------------------------------------------------

const std::array<CUndoRedo::KeepRule, kUndoPictureBox + 1> CUndoRedo::kKeepRules = {{
    {Keep::SelOrGroup, Keep::SelOrGroup},                            // kUndoMove
    {Keep::MultiInOrderWithMates, Keep::MultiInOrderWithMates},      // kUndoMoveMulti
    {Keep::SelOrAnchor, Keep::SelOrAnchor},                          // kUndoMirror
    {Keep::TileGroup, Keep::TileMatesThenSel},                       // kUndoSize
    {Keep::TileGroup, Keep::TileMatesThenSel},                       // kUndoTile
    {Keep::TileGroup, Keep::TileMatesThenSel},                       // kUndoRotate
    {Keep::Sel, Keep::Sel},                                          // kUndoRotatePart
    {Keep::Sel, Keep::FirstPlain},                                   // kUndoDuplicate
    {Keep::Sel, Keep::FirstPlain},                                   // kUndoDuplicateTile
    {Keep::MultiLastFirst, Keep::MultiLastFirst},                    // kUndoCopyMulti
    {Keep::TileGroupWithPath, Keep::Nothing},                        // kUndoDelete
    {Keep::DeleteTile, Keep::Nothing},                               // kUndoDeleteTile
    {Keep::MultiDelete, Keep::Nothing},                              // kUndoDeleteMulti
    {Keep::Sel, Keep::TileMatesThenSelWithPath},                     // kUndoAddImage
    {Keep::FirstBlock, Keep::Imported},                              // kUndoImport
    {Keep::MultiLastFirstWithMates, Keep::MultiLastFirstWithMates},  // kUndoAlign
    {Keep::MultiInOrder, Keep::Group},                               // kUndoGroup
    {Keep::Anchor, Keep::MultiInOrder},                              // kUndoUngroup
    {Keep::Group, Keep::Group},                                      // kUndoGroupSize
    {Keep::Group, Keep::Group},                                      // kUndoGroupRotate90
    {Keep::Group, Keep::Group},                                      // kUndoGroupRotate180
    {Keep::Group, Keep::Group},                                      // kUndoGroupRotate270
    {Keep::Anchor, Keep::FirstPlain},                                // kUndoDuplicateGroup
    {Keep::MultiDelete, Keep::Nothing},                              // kUndoDeleteGroup
    {Keep::Sel, Keep::SelOrGroup},                                   // kUndoRepeat
    {Keep::Sel, Keep::Sel},                                          // kUndoColorCombine
    {Keep::TileGroup, Keep::TileMatesThenSel},                       // kUndoCrop
    {Keep::SelOrGroup, Keep::SelOrGroup},                            // kUndoImageMargin
    {Keep::SelOrGroup, Keep::SelOrGroup},                            // kUndoRepeatLayout
    {Keep::SelOrGroup, Keep::Group},                                 // kUndoCropGroup
    {Keep::BarThenSel, Keep::BarThenSel},                            // kUndoCardSample
    {Keep::SelOrGroup, Keep::SelOrGroup},                            // kUndoPrintMarks
    {Keep::SelOrGroup, Keep::SelOrGroup},                            // kUndoPictureBox
}};
