/*
 * Passes repaint and focus requests to the widgets AttachWindow stored, which must come first.
 */
#include "app/LayerViewAccess.h"

#include <QRect>
#include <QWidget>

#include "widgets/DocView.h"

CTiledImage* CLayerViewAccess::ActiveImage() const {
    const ILayerDocument* doc = GetDocument();
    return doc != nullptr ? doc->GetLayer(doc->GetActiveLayerIndex()) : nullptr;
}

void CLayerViewAccess::Invalidate(bool) {
    ++m_nInvalidateCount;
    m_pClient->update();
}

void CLayerViewAccess::InvalidateRect(const RECT& rect, bool) {
    // RECT's right and bottom are exclusive: 10 to 30 gives a width of 20.
    m_pClient->update(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top));
}

void CLayerViewAccess::SetFocus() {
    m_pWindow->setFocus();
}
