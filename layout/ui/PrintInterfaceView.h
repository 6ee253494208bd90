#pragma once
// CPrintInterfaceView: the print-layout window's view. It draws the layout of
// its document at the zoom and scroll position (blocks, selection handles,
// margins, check bars, media edges and rulers) through a back buffer, keeps
// the scroll bars in layout pixels, answers the zoom, scroll, save, print and
// recent-image commands, shows the popup menus of a right click and the
// status texts, hides and shows the main frame's bars as it is activated, and
// answers the layout model's host requests. It owns the mouse editing and
// the block commands (CPrintInterfaceEdit), drives it with its mouse, keys
// and timer, and draws the editing's state.

#include <QAbstractScrollArea>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QTimer>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "layout/LayoutCommandState.h"
#include "layout/LayoutHost.h"
#include "layout/LayoutModel.h"
#include "layout/LayoutViewMath.h"
#include "layout/ui/PrintInterfaceEdit.h"
#include "widgets/DocView.h"

class CLayoutModel;
class CPrintInterfaceDoc;
class CTiledImage;
class QMenu;
class QPainter;

class CPrintInterfaceView : public CView,
                            public ILayoutHost,
                            public ILayoutEditHost,
                            public LayoutEditState {
    Q_OBJECT
public:
    static constexpr int kHoverTimerId = 1001;
    static constexpr int kHoverPeriodMs = 200;
    // The drag timer: its first tick after a press on a selection starts the move.
    static constexpr int kDragTimerId = 1000;

    CPrintInterfaceView();
    ~CPrintInterfaceView() override;

    CPrintInterfaceDoc* GetLayoutDoc() const;
    CLayoutModel& Model() const override;
    // The drawing surface (the scroll area's viewport) and its size.
    QWidget* Client() const override;
    QRect ClientRect() const override;
    QAbstractScrollArea* ScrollArea() const { return m_area; }
    // The geometry the maps and the drawing use now.
    LayoutViewMath::ViewGeometry Geometry() const;

    // ---- Framework steps ------------------------------------------------------------------
    void OnDraw(QPainter& painter) override;
    void OnInitialUpdate() override;
    void OnActivateView(bool activate, CView* activated, CView* deactivated) override;
    void UpdateScrollBars() override { UpdateScrollRanges(); }
    // Every command that reaches the view ends with SelectionChanged.
    bool OnCmdMsg(unsigned id, CCmdUI* ui) override;

    // ---- ILayoutHost ------------------------------------------------------------------------
    void UpdateScrollRanges() override;
    void Invalidate() override;
    void UpdatePositionBar() override;
    // Brings the selection into view; (x, y) in cm is the reference a moved
    // selection keeps its place to, x below 0 the window centre.
    void ScrollToBlock(double x, double y) override;
    std::string GetDocumentTitle() const override;
    void SetDocumentTitle(const std::string& title) override;
    std::optional<std::string> AskSavePath(const std::string& proposed, bool isTemplate) override;
    LayoutImage ImportPostScript(CLayoutModel& model, const std::string& path) override;
    void UpdateRecentImagesMenu() override;
    void AddRecentFile(const std::string& path) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    int FullScreenWidth() const override;

    // ---- Coordinates ---------------------------------------------------------------------
    // Layout pixels of a client point: 1 on the layout, 0 off it, -1 without a surface.
    int ClientToLayout(double clientX, double clientY, double& x, double& y) const override;
    void LayoutToClient(double x, double y, double& clientX, double& clientY) const override;

    // ---- Scrolling -------------------------------------------------------------------------
    void OnHScroll(LayoutViewMath::ScrollCode code, int thumb = 0);
    void OnVScroll(LayoutViewMath::ScrollCode code, int thumb = 0);
    void ScrollToRect(double x, double y, double width, double height) override;
    void RecomputeLayoutLength();
    // One step of a drag's vertical scroll near the window's edge.
    void AutoScrollVertical(bool up);
    int ScrollPosition(bool horizontal) const;

    // ---- Zoom ------------------------------------------------------------------------------
    void ZoomTo(double zoom);
    void OnZoomIn();
    void OnZoomOut();
    void OnActualSize();
    void OnAdaptToWidth();
    void OnAdaptToHeight();
    void OnDisplayRuler();
    void OnZoomInTool();
    void OnZoomOutTool();
    void UpdateZoomCombo();
    void ApplyZoomComboText();
    void OnZoomComboSelChange(const std::string& text);
    void OnZoomComboEditChange();
    void OnZoomComboKillFocus();

    // ---- Status texts ------------------------------------------------------------------------
    void ShowCursorPosition(QPoint client);
    // Timer 1001 (tests call it): the hover text of the block under a resting cursor.
    void OnTimer(int id);
    // Where the cursor is on the screen; replaceable (tests).
    std::function<QPoint()> m_cursorPosition;

    // ---- Commands ------------------------------------------------------------------------
    void OnPrint();
    void OnSaveJob();
    void OnSaveJobAs();
    void OnLoadTemplate();
    void OpenRecentImage(int n);

    // ---- Right click -----------------------------------------------------------------------
    void OnRButtonDown(QPoint client);
    // Shows a popup at a screen point and returns the chosen command (0:
    // none); replaceable so tests see the menu and choose.
    using PopupRunner = std::function<unsigned(QMenu& menu, QPoint screen)>;
    static void SetPopupRunner(PopupRunner runner);
    // The popup of a menu with the adjustments applied (an id nobody answers is disabled).
    std::unique_ptr<QMenu> BuildPopup(LayoutCommandState::PopupMenu menu,
                                      const LayoutCommandState::PopupAdjustments& adjustments);

    // ---- Keys ----------------------------------------------------------------------------------
    // The view's keys: Page Up/Down and the arrows scroll. True when handled.
    virtual bool HandleKeyDown(int key, Qt::KeyboardModifiers modifiers);

    // The dialogs; replaceable (tests script them). Empty results are Cancel.
    std::function<std::optional<std::string>(const std::string& proposed, bool isTemplate)>
        m_askSavePath;
    std::function<std::optional<std::string>()> m_askTemplatePath;

    // The areas painted since the last clear (a scroll paints only the strip it uncovers).
    const std::vector<QRect>& PaintedAreas() const { return m_paintedAreas; }
    void ClearPaintedAreas() { m_paintedAreas.clear(); }

    // ---- Mouse editing ---------------------------------------------------------------------
    bool DragTimerActive() const { return m_edit.DragTimerActive(); }

    // ---- View state ------------------------------------------------------------------------
    int m_nRulerSize = 16;
    int m_nOriginX = 48;  // 3 x the ruler size
    int m_nOriginY = 20;  // the ruler size + 4
    double m_dScrollX = 0;
    double m_dScrollY = 0;
    int m_bFitWidth = 0;
    int m_bFitHeight = 0;
    int m_bFitMode = 0;
    QPoint m_ptRulerMark{-1, -1};
    LayoutViewMath::HoverState m_hover;

signals:
    // After every command, click and undo that may have changed the selection.
    void SelectionChanged();
    // While a drag moves or resizes the selection (m_previewBar).
    void DragPositionChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The scroll area covers the view: only its client is painted.
    void paintEvent(QPaintEvent*) override {}

    // ---- Drawing pieces (client pixels, into the back buffer) -------------------------
    // The clip's part of the layout: blocks, margin frames, selection
    // handles, check bars and media edges.
    void DrawLayout(const QRect& clip);
    // Draws one block's part in the clip into the back buffer; false when
    // nothing of it is visible.
    bool RenderBlockPart(const PrintBlock& b, const QRect& clip, bool blendOverTemplate);
    void DrawSelection(QPainter& painter, const PrintBlock& b, bool reference);
    void DrawRulers(QPainter& painter, const QRect& clip);
    void DrawCheckBars(QPainter& painter);
    void DrawMediaEdges(QPainter& painter);
    void DrawDottedFrame(QPainter& painter, double x0, double x1, double y0, double y1);
    // The picture-box frames of the blocks that carry one (one pixel, the
    // frame ink's screen colour).
    void DrawPictureBoxFrames(QPainter& painter);
    // Renders again the text marks whose date, time or resolution changed.
    void RefreshStaleMarks();
    void DrawPictureBoxFrame(QPainter& painter, double x0, double x1, double y0, double y1);
    // The state drawn last over the picture, inverting what is under it: the
    // ruler cursor marks, the drag outline and the rubber band.
    virtual void DrawFeedback(QPainter& painter);
    // The mouse: the right button shows the popups, a move the cursor
    // position and the ruler marks. Presses are refused while a progress
    // indicator lives.
    virtual void OnClientMousePress(QMouseEvent* event);
    virtual void OnClientMouseMove(QMouseEvent* event);
    virtual void OnClientMouseRelease(QMouseEvent* event);

private:
    friend class CLayoutViewArea;
    void PaintClient(const QRect& clip);
    void OnClientResized();
    void OnScrollAction(bool horizontal, int action);
    void Scroll(bool horizontal, LayoutViewMath::ScrollCode code, int thumb);
    void ApplyScroll(bool horizontal, const LayoutViewMath::ScrollOutcome& outcome);
    void SetScrollPosition(bool horizontal, int position);
    // A zoom tool's rectangle: the zoom, with the layout point brought to the middle.
    void ZoomToCentre(double zoom, double centreX, double centreY);
    void ConnectToEdit();
    void ZoomChanged();
    void RegisterCommands();
    // Repeat, crop, margins, picture box and the check bar.
    void RegisterFeatureCommands();
    void RefreshFrameTitle();
    void ShowHoverText();
    std::optional<LayoutViewMath::BlockDrawPlan> PlanBlock(const PrintBlock& b, const QRect& clip,
                                                           const CTiledImage*& image) const;
    bool DrawPlannedBlock(const CTiledImage& image, const LayoutViewMath::BlockDrawPlan& plan,
                          bool blendOverTemplate);
    void ConnectToFrame();
    QRect HandleSquares() const;

    QAbstractScrollArea* m_area = nullptr;
    QTimer m_hoverTimer;
    QImage m_backBuffer;
    std::vector<BYTE> m_blockBits;
    QRect m_drawClip;
    std::vector<QRect> m_paintedAreas;
    bool m_initialUpdateDone = false;
    // Declared last: it reaches the view through the interfaces above.
    CPrintInterfaceEdit m_edit{*this, *this};
};

// The index of the first item of a menu whose text is exactly the text; -1 when none.
int FindMenuItemByText(const QMenu& menu, const QString& text);
