#include "app/LayerViewAccess.h"

#include <QRect>
#include <QWidget>

void CLayerViewAccess::Invalidate(bool) {
    ++m_nInvalidateCount;
    m_pClient->update();
}

void CLayerViewAccess::InvalidateRect(const RECT& rect, bool) {
    m_pClient->update(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top));
}

void CLayerViewAccess::SetFocus() {
    m_pWindow->setFocus();
}
