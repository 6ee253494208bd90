#pragma once
// The colour-bar settings of a block, which the replaying of the layout's
// undo gives from a snapshot to the blocks of a tile group and to a block
// whose colour bar it makes again.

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

}  // namespace UndoBlockCopy
