/*
 * Gives print code const access to a layout by forwarding each read to the model the view points
 * at, so a value is as current as the call and blocks are not copied. The picture-box frame is the
 * exception in form: its settings are gathered into a struct by value. The one write finds its
 * block by address in the layout's own list.
 */
#include "layout/LayoutReadView.h"

#include "layout/LayoutModel.h"

CLayoutReadView CLayoutModel::ReadView() const {
    return CLayoutReadView(*this);
}

CLayoutReadView::BlockRange CLayoutReadView::Blocks() const {
    return BlockRange(m_model->m_pBlocks);
}

const CheckBarSettings& CLayoutReadView::CheckBar() const {
    return m_model->Marks().Settings().m_checkBar;
}

double CLayoutReadView::MediaWidth() const {
    return m_model->Media().m_dMediaWidth;
}

std::array<const CTiledImage*, 4> CLayoutReadView::CheckBarPatches() const {
    auto& marks = m_model->Marks().Settings();
    // The pointers are borrowed: the mark settings keep the patches, so a caller must not free
    // them.
    return {marks.m_pBarPatchC.get(), marks.m_pBarPatchM.get(), marks.m_pBarPatchY.get(),
            marks.m_pBarPatchK.get()};
}

PictureBoxFrameSettings CLayoutReadView::PictureBoxFrame() const {
    PictureBoxFrameSettings s;
    auto& marks = m_model->Marks().Settings();
    s.left = marks.m_dPictureBoxLeft;
    s.right = marks.m_dPictureBoxRight;
    s.top = marks.m_dPictureBoxTop;
    s.bottom = marks.m_dPictureBoxBottom;
    s.linePixels = marks.m_nPictureBoxPixel;
    s.ink = marks.m_nPictureBoxInk;
    s.inkValue = marks.m_nPictureBoxInkValue;
    return s;
}

int CLayoutReadView::GetPictureBoxRect(const PrintBlock& b, double& x0, double& x1, double& y0,
                                       double& y1) const {
    return m_model->GetPictureBoxRect(b, x0, x1, y0, y1);
}

double CLayoutReadView::GetLayoutArea() const {
    return m_model->GetLayoutArea();
}

void PlaceLaidOutBlock(CLayoutModel& layout, const PrintBlock& block, double x, double y) {
    // The const block serves only as an address to look up. The negative answer has to be caught
    // before the cast, which would turn it into a huge index.
    const std::ptrdiff_t i = layout.m_pBlocks.IndexOf(&block);
    if (i < 0) {
        return;
    }
    PrintBlock& placed = *layout.m_pBlocks.at(static_cast<std::size_t>(i));
    placed.m_dX = x;
    placed.m_dY = y;
}
