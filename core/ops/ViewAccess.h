#pragma once
// What the raster core needs of the GUI: the active layer view and its
// document, the application's shared switches, the status bar, the Layers
// panel, the current tool window and a window to draw lines on. The GUI
// implements these; tests use fakes. Nothing here depends on a toolkit.

#include <list>
#include <string_view>

#include "platform/WinTypes.h"

class CTiledImage;

// A layer document: an ordered array of layer images, one of them active,
// and an optional region mask placed in layer pixels.
class ILayerDocument {
public:
    virtual ~ILayerDocument() = default;

    virtual int GetLayerCount() const = 0;
    // The layer at index 0 .. count - 1 (null outside).
    virtual CTiledImage* GetLayer(int index) const = 0;
    // Index of the active layer, -1 when none.
    virtual int GetActiveLayerIndex() const = 0;
    // Makes index active (notify: views and tool follow); returns the
    // previous index. Indices outside the array change nothing.
    virtual int SetActiveLayer(int index, bool notify) = 0;

    // The 8-bit region mask (255 protects a pixel), null when none; its
    // rectangle in layer pixels, right and bottom exclusive.
    virtual CTiledImage* GetRegionImage() const = 0;
    virtual RECT GetRegionRect() const = 0;
};

// A layer view (or a print-layout view built on it): what a view serves to
// the engine, namely repainting, scrolling, focus, the shown layers and the
// mapping of its client points.
class ILayerView {
public:
    virtual ~ILayerView() = default;

    // False once the view's window has been destroyed.
    virtual bool WindowExists() const = 0;
    virtual ILayerDocument* GetDocument() const = 0;

    // The view's shown-layer list (layer indices, the head first), as a copy;
    // a change is handed back whole.
    virtual std::list<int> ShownLayers() const = 0;
    virtual void SetShownLayers(std::list<int> layers) = 0;

    // Client point to the target image's point, unclamped: 1 inside the
    // target (or an endless repeat), 0 outside, -1 without target or layer.
    virtual int ClientToImage(int x, int y, POINT& out, const CTiledImage* target) const = 0;
    // The same folded back into the target's own pixels by its repeat mode:
    // 0 outside, 1 to 4 the copy the point falls in, -1 without active layer.
    virtual int ClientToRepeatImage(int x, int y, POINT& out, const CTiledImage* target) const = 0;

    virtual void Invalidate(bool erase) = 0;
    virtual void InvalidateRect(const RECT& rect, bool erase) = 0;
    // Recomputes the scroll ranges for the document's active layer.
    virtual void RecalcScrollRange() = 0;
    virtual void SetFocus() = 0;

    // The view's input mode; its low four bits are the tool-state bits.
    virtual int GetViewMode() const = 0;
    virtual void SetViewMode(int mode) = 0;
};

// Pane 0 of the main frame's status bar.
class IStatusBar {
public:
    virtual ~IStatusBar() = default;
    virtual bool WindowExists() const = 0;
    // update: repaint at once.
    virtual void SetPaneText(int pane, std::string_view text, bool update) = 0;
};

// The Layers panel's list and the layer window that theApp keeps.
class ILayersPanel {
public:
    virtual ~ILayersPanel() = default;
    // Makes the layer active with notification and shows it selected.
    virtual void SelectLayer(int index) = 0;
    // Selects the first layer the view shows when the active one is not shown.
    virtual void SelectViewLayer(ILayerView* view) = 0;
    virtual void RedrawList() = 0;
    virtual bool LayerWindowExists() const = 0;
    // Sends a message (1129: the selected layer changed) to the layer window.
    virtual void SendLayerWindowMessage(int message) = 0;
    virtual void InvalidateLayerWindow(bool erase) = 0;
};

// The modeless tool that sits over the layer view: the hooks through which
// the painter and the toolkit talk to it; a tool ignores what it does not
// use. The GUI's tool windows add the mouse, key and drawing hooks on top
// of these.
class CToolWnd {
public:
    virtual ~CToolWnd() = default;
    // One painted span of a row (painter in span-callback mode).
    virtual void OnSpan(int /*x*/, int /*y*/, int /*length*/) {}
    // One point of a traced line.
    virtual void OnPoint(int /*x*/, int /*y*/) {}
    // The tool has become current again after the tool above it was closed.
    virtual void OnCurrentAgain(int /*value*/) {}
};

// A window's drawing surface for clipped lines.
class IDrawContext {
public:
    virtual ~IDrawContext() = default;
    virtual bool WindowExists() const = 0;
    // Client area: left, top, right, bottom, the right and bottom exclusive.
    virtual RECT GetClientRect() const = 0;
    virtual void MoveTo(int x, int y) = 0;
    // Draws to (x, y), leaving out the end pixel.
    virtual void LineTo(int x, int y) = 0;
};

// Dismisses the toolkit's error box that is still showing, so that a newer
// one replaces it.
class IMessageBoxCloser {
public:
    virtual ~IMessageBoxCloser() = default;
    virtual void DismissMessageBox(std::string_view caption) = 0;
};

// The part of the application object that the raster core reads and
// writes. The application fills g_appState; tests build their own.
struct CAppState {
    ILayerView* g_pActiveView = nullptr;  // the active layer or print-layout view
    int m_bRegionValid = 0;               // painting honours the document's region
    int m_nUnit = 0x10;                   // bits 0-3 unit of measure, 4-7 display flags
    int m_bSquareBrush = 0;               // brushes are square
    IStatusBar* m_pStatusBar = nullptr;
    ILayersPanel* m_pLayersPanel = nullptr;
    IMessageBoxCloser* m_pMessageBoxCloser = nullptr;
};

extern CAppState g_appState;

// Where the toolkit finds the document it works on and the view that shows
// it: one adapter that the toolkit asks, rather than the active view itself.
class ILayerTarget {
public:
    virtual ~ILayerTarget() = default;
    // Null when there is none.
    virtual ILayerView* View() const = 0;
    virtual ILayerDocument* Document() const = 0;
};

// The target that follows the application's active view.
class CActiveViewTarget final : public ILayerTarget {
public:
    explicit CActiveViewTarget(const CAppState& app) : m_app(app) {}
    ILayerView* View() const override { return m_app.g_pActiveView; }
    ILayerDocument* Document() const override {
        ILayerView* view = View();
        return view != nullptr ? view->GetDocument() : nullptr;
    }

private:
    const CAppState& m_app;
};
