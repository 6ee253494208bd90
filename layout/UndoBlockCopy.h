#pragma once
// What the recording and the replaying of the layout's undo both read of a
// block: its colour-bar settings, copied between a block and its snapshot,
// and whether it is a plain block rather than a colour bar or mark.

#include "layout/PrintBlock.h"

namespace UndoBlockCopy {

// The colour-bar settings, between a block and its snapshot.
template <class From, class To>
void CopyBarSettings(const From& f, To& t) {
    t.m_nBarPatchWidth = f.m_nBarPatchWidth;
    t.m_nBarPatchHeight = f.m_nBarPatchHeight;
    t.m_nBarFontSize = f.m_nBarFontSize;
    t.m_nBarPatchSpace = f.m_nBarPatchSpace;
    t.m_nBarLabelSpace = f.m_nBarLabelSpace;
    t.m_nBarSide = f.m_nBarSide;
    t.m_dBarDistance = f.m_dBarDistance;
}

inline bool Plain(const PrintBlock& b) {
    return b.m_bIsColorBar == 0 && b.m_bIsMark == 0;
}

}  // namespace UndoBlockCopy
