#pragma once
// CTumbexView: the layer view. It keeps the zoom and the scroll positions
// (a position is the active layer's pixel at the centre of the client),
// composes the shown layers of the clip box into a picture of its own and
// draws it, then the grid, rulers, tool drawing, hair cross, ruler pointer
// marks and selection outline. It answers the view's scroll, position, zoom,
// repeat, print and measuring-aid commands; its pointer and keys go to the
// CTumbexViewInput it owns, its clipboard and dialog commands to its
// CViewCommands.

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/FrameParts.h"
#include "app/LayerViewAccess.h"
#include "app/TumbexViewInput.h"
#include "app/ViewCommands.h"
#include "app/ViewToolWnd.h"
#include "core/ops/ViewAccess.h"
#include "layerdoc/ColorRenderings.h"
#include "layerdoc/LayerComposer.h"
#include "layerdoc/ViewGeometry.h"
#include "widgets/DocView.h"
#include "widgets/MainFrameHost.h"

class CTumbexDoc;
class CTumbexView;
namespace orv {
class IPrintQueue;
}
class CCommandRegistry;
class CTumbexApp;
class QPainter;
class QPrinter;

class CTumbexView : public CView, public CLayerViewAccess {
    Q_OBJECT
public:
    static constexpr int kViewTimerId = 518418;
    static constexpr int kTimerPeriodMs = 150;

    CTumbexView();
    ~CTumbexView() override;

    CTumbexDoc* GetLayerDoc() const;
    // ActiveImage() and Client() (the scroll area's viewport) are CLayerViewAccess's.
    QRect ClientRect() const;

    // Print Direct answers whether the page was printed (the shell's /p
    // command ends with that result); other commands route as usual.
    bool OnCmdMsg(unsigned id, CCmdUI* ui) override;

    // Framework steps.
    void OnDraw(QPainter& painter) override;
    void OnInitialUpdate() override;
    void OnActivateView(bool activate, CView* activated, CView* deactivated) override;
    void UpdateScrollBars() override;
    void OnUpdate(CView* sender) override;

    // ILayerView (the rest is CLayerViewAccess's)
    ILayerDocument* GetDocument() const override;
    int ClientToImage(int x, int y, POINT& out, const CTiledImage* target) const override;
    int ClientToRepeatImage(int x, int y, POINT& out, const CTiledImage* target) const override;
    int ImageToClient(int x, int y, POINT& out, const CTiledImage* target) const;

    // Scroll positions, zoom and tile offsets.
    const orv::ViewState& State() const { return m_state; }
    void SetZoom(int zoom);

    // Commands.
    void OnZoomIn();
    void OnZoomOut();
    void OnToggleLayerRepeat();
    void OnToggleDocRepeat();
    void OnHScroll(orv::ScrollCode code, int thumb = 0);
    void OnVScroll(orv::ScrollCode code, int thumb = 0);
    void ApplyPosition(orv::PositionCommand command);
    void OnHairCross();
    void OnDisplayGrid();
    void OnFilePrint();
    void OnFilePrintDirect();
    void OnFilePrintPreview();
    // Draws what the view shows onto a printer's page in device pixels.
    // The shown layers at their physical size over as many pages as they
    // need; false when the printer would not start or a page failed.
    bool PrintTo(QPrinter& printer);
    // "Failed to start print." with the printer and the reason.
    [[noreturn]] void ThrowPrintFailure(const QPrinter& printer) const;

    // Renderings besides the layers, drawn into a 24-bit image that the
    // caller shows or prints: the active 8-bit layer's share of each colour
    // range, their legend, the "COLOR" label and colour-code chart pages.
    std::optional<std::vector<orv::ColorRangeStat>> GetColorStatistics() const;
    bool DrawColorLegend(CTiledImage& target, int left, int top, int columns, int cellWidth,
                         int rowHeight) const;
    int DrawColorLabel(CTiledImage& target, int x, int y, int spacing, int height,
                       std::string_view text) const;
    bool DrawColorCodeCard(CTiledImage& target, const RECT& area, std::string_view prefix,
                           std::string_view suffix) const;
    bool DrawColorCodePage(CTiledImage& target, std::string_view firstPrefix,
                           std::string_view secondPrefix, std::string_view suffix) const;
    // Makes the printer Print Direct prints on (null: the default printer,
    // or the printer of a /pt command); tests give a PDF printer.
    std::function<std::unique_ptr<QPrinter>()> m_makePrinter;

    // The view timer; other ids go to the tool window.
    void OnTimer(int id);
    // One step of the selection outline.
    void AnimateSelectionOutline(bool fromTimer);
    // Moves the hair cross to a point on the screen.
    void MoveHairCross(QPoint globalPoint);
    // The pointer moved over the client.
    void OnClientMouseMove(QPoint point, bool buttonHeld);
    // The same with the event's buttons and keys (the tool's mouse flags).
    void OnClientMouseMove(QPoint point, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);

    // Screens an 8-bit single-layer picture's rows before it is drawn; null
    // until the screening preview installs one.
    using ScreeningHook = std::function<void(const CTiledImage& layer, int zoom,
                                             BITMAPINFO256& info, std::span<std::uint8_t> bits)>;
    static void SetScreeningHook(ScreeningHook hook);

    // The areas composed since the last clear (a scroll composes only the strip it uncovers).
    const std::vector<QRect>& ComposedAreas() const { return m_composedAreas; }
    void ClearComposedAreas() { m_composedAreas.clear(); }
    // The selection outline's pixels now: black ones and white ones.
    const std::vector<QPoint>& OutlineBlack() const { return m_outlineBlack; }
    const std::vector<QPoint>& OutlineWhite() const { return m_outlineWhite; }

    // Scroll Lock turns the arrow keys into page scrolls, program-wide.
    static bool ScrollLockOn();

    void ResetRepeatOffsets();
    void RefreshFrameTitle();
    // Shows message 89 and answers false when the active layer is not shown.
    bool CheckActiveLayerShown();

    // ---- Input (mouse, keys, status display): the view's CTumbexViewInput answers ----------

    static int AltHeld() { return CTumbexViewInput::AltHeld(); }
    static bool FullViewArmed() { return CTumbexViewInput::FullViewArmed(); }
    void ShowCursorStatus(int flags, int x, int y) { m_input.ShowCursorStatus(flags, x, y); }
    void OnHighlightIndex() { m_input.OnHighlightIndex(); }
    void EndInputModes() { m_input.EndInputModes(); }
    int HighlightIndex() const { return m_input.HighlightIndex(); }

    // ---- The clipboard and the print queue: the view's CViewCommands answers ----

    static void SetPrintQueue(orv::IPrintQueue* queue) { CViewCommands::SetPrintQueue(queue); }
    void OnEditCopy() { m_commands.OnEditCopy(); }
    void OnPasteAsLayer() { m_commands.OnPasteAsLayer(); }
    static bool ClipboardHasPicture() { return CViewCommands::ClipboardHasPicture(); }

    int m_nTimerId = 0;
    int m_nAntsPhase = 0;
    int m_bButtonDown = 0;
    int m_bWaitCursor = 1;
    int m_nRulerWidth = 16;
    QPoint m_ptLastMouse{-1, -1};

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
    // The scroll area covers the view: only its client is painted.
    void paintEvent(QPaintEvent*) override {}

private:
    friend class CLayerViewArea;
    void PaintClient(const QRect& clip);
    void OnClientResized();
    void RegisterViewCommands();
    void SyncScrollBars();
    void OnScrollAction(bool horizontal, int action);
    void Scroll(bool horizontal, orv::ScrollCode code, int thumb);
    void DrawPicture(QPainter& painter, orv::ComposedPicture& picture);
    void DrawGrid(QPainter& painter, const QRect& area);
    void DrawRulers(QPainter& painter, const QRect& area);
    void DrawOverlays(QPainter& painter);
    std::optional<orv::UnitScale> MeasureScale(int unit) const;
    QRect OutlineBounds() const;
    void ClearOutline();
    CFrameParts* Frame() const;

    orv::ViewState m_state;
    QAbstractScrollArea* m_area = nullptr;
    QTimer m_timer;
    QRect m_drawClip;
    bool m_printing = false;
    bool m_lastPrintOk = false;
    bool m_positionsPending = false;
    bool m_painted = false;
    orv::ComposedPicture m_picture;
    QImage m_frame;
    std::vector<QRect> m_composedAreas;
    std::vector<QPoint> m_outlineBlack;
    std::vector<QPoint> m_outlineWhite;
    CTumbexViewInput m_input{*this, *this};
    CViewCommands m_commands{*this};
};

// Template 1 (the layer document), the title formatter of its frames, and
// the layer commands of the main frame with their updates.
void RegisterLayerDocTemplate(CTumbexApp& app);
void RegisterLayerCommands(CCommandRegistry& registry);
