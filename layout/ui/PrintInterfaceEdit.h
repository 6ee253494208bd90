#pragma once
// CPrintInterfaceEdit: the layout view's editing, an object the view owns
// and drives. It takes the left mouse button (select, Ctrl+click, rubber
// band, drag, corner resize, zoom rectangle), the drag timer, the cursors,
// the Delete and Shift+Z keys and the block commands. It reads its view
// through ILayoutEditHost and tells it what to do through its signals.

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QTimer>
#include <array>
#include <functional>
#include <vector>

#include "layout/LayoutModel.h"
#include "layout/LayoutViewMath.h"

class CCmdTarget;
class QPainter;
class QWidget;
struct PrintBlock;

// The state of the editing that the view draws and shows (layout pixels;
// client points).
struct LayoutEditState {
    // The zoom tools: a click zooms one step, a dragged rectangle fills the window.
    int m_bZoomInTool = 0;
    int m_bZoomOutTool = 0;
    // What the position bar shows while a drag or resize is under way.
    PositionBarState m_previewBar;
    // The drag outlines in layout pixels (one per multi-selection entry).
    std::vector<QRectF> m_dragRects;
    QPointF m_ptPress;
    QPointF m_ptCurrent;
    std::array<QPointF, 4> m_outline{};
    std::array<QPoint, 4> m_ptCorners{};  // top-right, top-left, bottom-left, bottom-right
    int m_bDragShown = 0;
    int m_bRubberBand = 0;
    int m_nResizeCorner = -1;
    int m_bResizeArmed = 0;
    bool m_bPressHeld = false;
};

// What the editing reads of the view it edits in, and the view's repaint.
class ILayoutEditHost {
public:
    virtual ~ILayoutEditHost() = default;
    virtual CLayoutModel& Model() const = 0;
    // The drawing surface, its size and the maps between it and the layout.
    virtual QWidget* Client() const = 0;
    virtual QRect ClientRect() const = 0;
    // Layout pixels of a client point: 1 on the layout, 0 off it, -1 without a surface.
    virtual int ClientToLayout(double clientX, double clientY, double& x, double& y) const = 0;
    virtual void LayoutToClient(double x, double y, double& clientX, double& clientY) const = 0;
    virtual void Invalidate() = 0;
    virtual void UpdatePositionBar() = 0;
};

class CPrintInterfaceEdit : public QObject {
    Q_OBJECT
public:
    // The drag timer: its first tick after a press on a selection starts the move.
    static constexpr int kDragPeriodMs = 200;

    CPrintInterfaceEdit(ILayoutEditHost& host, LayoutEditState& state);

    // ---- Mouse ------------------------------------------------------------------------------
    void OnLButtonDown(QPoint client, Qt::KeyboardModifiers modifiers);
    void OnDragMove(QPoint client);
    void OnLButtonUp(QPoint client, Qt::KeyboardModifiers modifiers);
    void OnDragTimer();
    bool DragTimerActive() const { return m_dragTimer.isActive(); }
    // The cursor over the client: zoom tools, corner handles, the arrow.
    void OnSetCursor(QPoint client);
    bool ResizeOffered() const;
    // The drag outlines and the rubber band, inverting what is under them.
    void DrawDragFeedback(QPainter& painter) const;

    // ---- Keys and block commands -----------------------------------------------------------
    // Delete and Shift+Z; true when handled.
    bool HandleEditKey(int key, Qt::KeyboardModifiers modifiers);
    // The block commands of the menus, popups and toolbar, answered by the
    // target; Import answers only while isActiveView says so.
    void RegisterCommands(CCmdTarget& target, std::function<bool()> isActiveView);
    void OnPosition();
    void OnScale();
    void OnDuplicate();
    void OnImport();

signals:
    // After a click, a drop or a key that may have changed the selection.
    void SelectionChanged();
    // While a drag moves or resizes the selection (LayoutEditState::m_previewBar).
    void DragPositionChanged();
    // A zoom tool's rectangle: the zoom, and the layout point (layout pixels)
    // that comes to the middle of the client.
    void ZoomToRectangle(double zoom, double centreX, double centreY);
    // A zoom tool's click: one step in or out.
    void ZoomStep(bool zoomIn);
    // One step of a drag's vertical scroll near the window's edge.
    void AutoScrollRequested(bool up);

private:
    QRectF SelectionRect(const PrintBlock& b) const;

    ILayoutEditHost& m_host;
    LayoutEditState& m_s;
    QTimer m_dragTimer;
    std::function<bool()> m_isActiveView;
};
