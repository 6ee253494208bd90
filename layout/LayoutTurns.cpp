// Turning and mirroring single blocks and PostScript page groups, and the
// attached-block services (colour bars, text marks) the editing operations
// call. A block has no attached blocks yet: its extent is its own rectangle
// and it fits wherever it overlaps nothing.
#include <algorithm>

#include "layout/LayoutCommandState.h"
#include "layout/LayoutModel.h"

// ---- Commands ---------------------------------------------------------------------------------

void CLayoutModel::OnRotate(int angle) {
    const int type = angle == 90    ? kUndoGroupRotate90
                     : angle == 180 ? kUndoGroupRotate180
                                    : kUndoGroupRotate270;
    // A selected group takes precedence over a single block. Each early return below comes before
    // BeginStep, so no undo step is left open.
    if (m_pSelGroup != nullptr) {
        m_undo.BeginStep(type);
        m_bModified = 1;
        RotateMultiGroup(angle);
    } else if (m_pSel == nullptr) {
        return;
    } else if (LayoutCommandState::IsPsPageBlock(*this)) {
        // A quarter turn makes the height the new width, and RotateGroup does not cut pages into
        // strips. With 100 cm printable, a page 120 cm high is refused; a half turn keeps the
        // width and passes.
        if (angle != 180 && m_pSel->m_dHeight > PrintableWidth()) {
            return;
        }
        m_undo.BeginStep(kUndoRotate);
        m_bModified = 1;
        RotateGroup(angle);
    } else {
        PrintBlock* sel = m_pSel;
        // Done before this command's step opens, because each ungrouping is an undo step of its
        // own. RotateBlock then deletes these tiles.
        if (sel->m_pTileHead != nullptr) {
            ReleaseTileMatesFromGroups(*sel);
        }
        m_undo.BeginStep(kUndoRotate);
        m_bModified = 1;
        RotateBlock(angle);
    }
    m_host->ScrollToBlock(-1, -1);
    m_undo.EndStep();
}

void CLayoutModel::OnRotatePart() {
    // The part's height becomes its width and is not tiled afterwards, so it must already fit the
    // printable width.
    if (m_pSel == nullptr || m_pSel->m_dHeight > PrintableWidth()) {
        return;
    }
    m_undo.BeginStep(kUndoRotatePart);
    m_bModified = 1;
    RotatePartOfBlock();
    m_host->ScrollToBlock(-1, -1);
    m_undo.EndStep();
}

void CLayoutModel::OnMirror() {
    if (m_pSel == nullptr && m_pSelGroup == nullptr) {
        return;
    }
    const bool psPage = LayoutCommandState::IsPsPageBlock(*this);
    m_undo.BeginStep(kUndoMirror);
    // Here a PostScript page is tested before a group, the reverse of OnRotate.
    if (psPage) {
        MirrorSelectedBlock();
    } else if (m_pSelGroup != nullptr) {
        // Kept so that the same group is selected afterwards, whatever the mirroring does to
        // m_pSelGroup.
        PrintBlock* anchor = m_pSelGroup;
        MirrorSelectedGroup();
        m_pSelGroup = anchor;
    } else {
        ApplyMirror();
    }
    m_host->ScrollToBlock(-1, -1);
    m_undo.EndStep();
}

// ---- Turns ---------------------------------------------------------------------------------

void CLayoutModel::RotateBlock(int angle) {
    PrintBlock* b = m_pSel;
    if (b == nullptr) {
        return;
    }
    // Noted first, because UntileGroup deletes the bar of an untiled selection.
    const bool hadBar = b->m_pColorBar != nullptr;
    UntileGroup(b->m_pTileHead);
    FreeDerivedImage(*b);
    // The turn starts again from the whole picture: the old strip or crop is dropped, and
    // AutoTileBlock cuts new strips if the turned width needs them.
    b->m_rcCrop = b->m_rcFull;
    b->m_pTileHead = nullptr;
    // The sum wraps at a full circle: 270 + 180 = 450 gives 90.
    b->m_nRotation = (b->m_nRotation + angle) % 360;
    b->m_nDisplayRotation = b->m_nRotation;
    RotateBlockImage(*b, angle);
    const bool quarter = angle == 90 || angle == 270;
    // The sizes describe the block as shown, so 20 x 30 becomes 30 x 20. The uncropped pair is
    // swapped only when it is in use.
    if (quarter) {
        std::swap(b->m_dFullWidth, b->m_dFullHeight);
        if (b->m_dUncroppedWidth > 0) {
            std::swap(b->m_dUncroppedWidth, b->m_dUncroppedHeight);
        }
    }
    b->m_dWidth = b->m_dFullWidth;
    b->m_dHeight = b->m_dFullHeight;
    b->m_nWidth = CmToPixelsHalfUp(b->m_dWidth);
    b->m_nHeight = CmToPixelsHalfUp(b->m_dHeight);
    AutoTileBlock(*b);
    // The tile head was cleared above, so null here means the block fitted in one piece. Only then
    // are its marks and bar made again, for the new size.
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
}

void CLayoutModel::RotateGroup(int angle) {
    PrintBlock* sel = m_pSel;
    if (sel == nullptr) {
        return;
    }
    const bool quarter = angle == 90 || angle == 270;
    // The whole group leaves the block list and returns page by page, turned. The loop owns each
    // page until PushFront takes it, so q must be used after that.
    auto chain = DetachTileGroup(sel->m_pTileHead);
    for (auto& owned : chain) {
        PrintBlock& p = *owned;
        FreeDerivedImage(p);
        RotateBlockImage(p, angle);
        p.m_nRotation = (p.m_nRotation + angle) % 360;
        p.m_nDisplayRotation = p.m_nRotation;
        if (quarter) {
            std::swap(p.m_dFullWidth, p.m_dFullHeight);
        }
        p.m_dWidth = p.m_dFullWidth;
        p.m_dHeight = p.m_dFullHeight;
        p.m_nWidth = CmToPixelsHalfUp(p.m_dWidth);
        p.m_nHeight = CmToPixelsHalfUp(p.m_dHeight);
        PrintBlock* q = m_pBlocks.PushFront(std::move(owned));
        // A page keeps its place unless its new shape overlaps something; the pixel position must
        // then follow the new centimetres.
        if (CheckBlockOverlap(*q)) {
            AutoPlaceBlock(q->m_dX, q->m_dY, *q, nullptr);
            q->m_nX = CmToPixelsHalfUp(q->m_dX);
            q->m_nY = CmToPixelsHalfUp(q->m_dY);
        }
    }
    m_host->UpdatePositionBar();
    m_host->Invalidate();
}

// Turns only the angles and the picture of the selection; sizes, crop and placement are left to
// the caller. Returns 0 without a selection.
int CLayoutModel::TurnBlock(int angle) {
    PrintBlock* b = m_pSel;
    if (b == nullptr) {
        return 0;
    }
    b->m_nRotation = (b->m_nRotation + angle) % 360;
    b->m_nDisplayRotation = b->m_nRotation;
    return RotateBlockImage(*b, angle);
}

void CLayoutModel::RotatePartOfBlock() {
    PrintBlock* b = m_pSel;
    if (b == nullptr) {
        return;
    }
    // Only the printed part turns: m_nRotation stays, and m_nDisplayRotation moves on by 90.
    std::swap(b->m_dWidth, b->m_dHeight);
    std::swap(b->m_nWidth, b->m_nHeight);
    b->m_nDisplayRotation = (b->m_nDisplayRotation + 90) % 360;
    // Once both angles agree again, the derived image is not needed. From rotation 0 the display
    // angle runs 90, 180, 270, 0, so the fourth call frees it. Otherwise an image is shared if
    // possible, and a turned copy is made only when that fails.
    if (b->m_nDisplayRotation == b->m_nRotation) {
        FreeDerivedImage(*b);
    } else if (!ShareDerivedImage(*b)) {
        RotateDerivedImageCopy(*b, 90);
    }
    if (CheckBlockOverlap(*b)) {
        AutoPlaceBlock(b->m_dX, b->m_dY, *b, nullptr);
        b->m_nX = CmToPixelsHalfUp(b->m_dX);
        b->m_nY = CmToPixelsHalfUp(b->m_dY);
    }
    m_host->UpdatePositionBar();
    m_host->Invalidate();
}

void CLayoutModel::MirrorSelectedBlock() {
    PrintBlock* b = m_pSel;
    if (b == nullptr) {
        return;
    }
    m_bModified = 1;
    // The page is flipped in place: the crop stays where it is.
    const PixelRect crop = b->m_rcCrop;
    // The page is mirrored without its tile head, as a lone block. Head and crop are put back
    // before ApplyBlockRotation, so that call sees the page as a group member with its old crop.
    PrintBlock* head = b->m_pTileHead;
    b->m_pTileHead = nullptr;
    ApplyMirror();
    b->m_pTileHead = head;
    b->m_rcCrop = crop;
    ApplyBlockRotation(*b);
}

// ---- Attached blocks -----------------------------------------------------------------------

void CLayoutModel::ReportUndoLoadFailure(std::exception_ptr error, const std::string& path) {
    ReportLoadFailure(std::move(error), path);
}
