#pragma once
// CLayersPanelLink: the Layers panel as the raster core reaches it (its
// ILayersPanel). The panel registers what each request does, so the link
// needs nothing of the panel's widgets and the core's calls end here.

#include <functional>

#include "core/ops/ViewAccess.h"

class CLayerDlg;

class CLayersPanelLink final : public ILayersPanel {
public:
    explicit CLayersPanelLink(CLayerDlg& panel) : m_panel(panel) {}

    void SelectLayer(int index) override;
    void SelectViewLayer(ILayerView* view) override;
    void RedrawList() override;
    bool LayerWindowExists() const override { return true; }
    void SendLayerWindowMessage(int) override {}
    void InvalidateLayerWindow(bool erase) override;

    // The panel behind the link, for the shell's own code.
    CLayerDlg& Panel() const { return m_panel; }

    std::function<void(int index)> m_selectLayer;
    std::function<void(ILayerView* view)> m_selectViewLayer;
    std::function<void()> m_redrawList;
    std::function<void()> m_repaint;

private:
    CLayerDlg& m_panel;
};
