#pragma once
// CLayerViewAccess: what the raster core, and the view's own input handling
// and commands, may do to a layer view (its ILayerView side): keep the shown
// layers and the input mode, find the active layer, repaint the client, take
// the focus and recompute the scroll range. CTumbexView builds on it. It
// touches only Qt and its own state, so a call made on a view through it goes
// no further up than this class.

#include <functional>
#include <list>

#include "core/ops/ViewAccess.h"

class CTiledImage;
class CView;
class QWidget;

class CLayerViewAccess : public ILayerView {
public:
    bool WindowExists() const override { return true; }
    std::list<int> ShownLayers() const override { return m_visibleLayers; }
    void SetShownLayers(std::list<int> layers) override { m_visibleLayers = std::move(layers); }
    void Invalidate(bool erase) override;
    // How often the view was asked to repaint (the panel's tests and
    // benchmarks compare it before and after an action).
    int InvalidateCount() const { return m_nInvalidateCount; }
    void InvalidateRect(const RECT& rect, bool erase) override;
    void RecalcScrollRange() override { UpdateScrollBars(); }
    void SetFocus() override;
    int GetViewMode() const override { return m_nViewMode; }
    void SetViewMode(int mode) override { m_nViewMode = mode & 0x1FF; }

    // The document's active layer image, null when none.
    CTiledImage* ActiveImage() const;
    // The view's window (its commands, document, screen and main frame) and
    // its drawing surface.
    CView& Window() const { return *m_pWindow; }
    QWidget* Client() const { return m_pClient; }

    std::list<int> m_visibleLayers;
    int m_nViewMode = 0;
    // Ends the view's input modes (colour sampling, the palette highlight):
    // the view registers how, its document asks before it saves.
    std::function<void()> m_endInputModes;

protected:
    // window takes the focus, client is what a repaint redraws; both are
    // the deriving view's own widgets.
    void AttachWindow(CView* window, QWidget* client) {
        m_pWindow = window;
        m_pClient = client;
    }
    virtual void UpdateScrollBars() = 0;

private:
    CView* m_pWindow = nullptr;
    QWidget* m_pClient = nullptr;
    int m_nInvalidateCount = 0;
};
