/*
 * Forwards requests of the raster core and layer views to the functions the panel registered.
 */
#include "app/LayersPanelLink.h"

CLayersPanelLink* CLayersPanelLink::Current() {
    // Null both without a panel and when the panel is another ILayersPanel.
    return dynamic_cast<CLayersPanelLink*>(g_appState.m_pLayersPanel);
}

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

void CLayersPanelLink::ShowView(CTumbexView* view) {
    // m_setView and m_refreshList must be registered together with m_shownView: calling an empty
    // std::function throws.
    if (m_shownView && m_shownView() != view) {
        m_setView(view);
        m_refreshList();
    }
}

void CLayersPanelLink::DropView(CTumbexView* view) {
    if (m_shownView && m_shownView() == view) {
        m_setView(nullptr);
        m_refreshList();
    }
}

void CLayersPanelLink::RefreshList() {
    if (m_refreshList) {
        m_refreshList();
    }
}
