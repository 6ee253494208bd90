#include "app/LayersPanelLink.h"

void CLayersPanelLink::SelectLayer(int index) {
    if (m_selectLayer) {
        m_selectLayer(index);
    }
}

void CLayersPanelLink::SelectViewLayer(ILayerView* view) {
    if (m_selectViewLayer) {
        m_selectViewLayer(view);
    }
}

void CLayersPanelLink::RedrawList() {
    if (m_redrawList) {
        m_redrawList();
    }
}

void CLayersPanelLink::InvalidateLayerWindow(bool) {
    if (m_repaint) {
        m_repaint();
    }
}
