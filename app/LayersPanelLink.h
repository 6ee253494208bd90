#pragma once
// CLayersPanelLink: the Layers panel as the code below it reaches it: the
// raster core through ILayersPanel, the layer views through the calls
// below. The panel registers what each request does, so the link needs
// nothing of the panel's widgets and every such call ends here.

#include <functional>

#include "core/ops/ViewAccess.h"

class CLayerDlg;
class CTumbexView;

class CLayersPanelLink final : public ILayersPanel {
public:
    // The Layers panel the raster core was given, null when none.
    static CLayersPanelLink* Current();

    void SelectLayer(int index) override;
    void SelectViewLayer(ILayerView* view) override;
    void RedrawList() override;
    bool LayerWindowExists() const override { return true; }
    void SendLayerWindowMessage(int) override {}
    void InvalidateLayerWindow(bool erase) override;

    // A view became active: the panel shows its document unless it does already.
    void ShowView(CTumbexView* view);
    // A view went inactive: the panel lets it go when it showed it.
    void DropView(CTumbexView* view);
    // Rebuilds the rows from the shown view's document.
    void RefreshList();

    std::function<void(int index)> m_selectLayer;
    std::function<void(ILayerView* view)> m_selectViewLayer;
    std::function<void()> m_redrawList;
    std::function<void()> m_repaint;
    std::function<CTumbexView*()> m_shownView;
    std::function<void(CTumbexView* view)> m_setView;
    std::function<void()> m_refreshList;
};
