/*
 * This code is the window side of the page layout: it maps between client pixels and layout
 * coordinates, zooms and scrolls, answers menu commands and passes mouse and key input on. The
 * document's model holds the zoom and the layout length, while the view keeps the scroll
 * fractions, the origin and the fit flags; Geometry gathers both into the snapshot that the
 * LayoutViewMath functions work on. Zoom changes go through ZoomTo and then ZoomChanged, which
 * drops any fit mode, so a fit command sets its flag again afterwards. Input arrives through the
 * inner scroll area and goes to m_edit, which reports back by signals. The global
 * g_activeLayoutView tells the shared zoom box and the hover timer which view they serve.
 */
#include "layout/ui/PrintInterfaceView.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "core/ops/ViewAccess.h"
#include "imageio/postscript/PsImport.h"
#include "layout/LayoutModel.h"
#include "layout/ui/LayoutDialogCommands.h"
#include "layout/ui/LayoutMainWindow.h"
#include "layout/ui/LayoutWindow.h"
#include "layout/ui/PrintInterfaceDoc.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "printengine/PrintEndNotice.h"
#include "printengine/PrintJobFile.h"
#include "printers/PrinterBase.h"
#include "widgets/AppHost.h"
#include "widgets/AppStrings.h"
#include "widgets/CommandIds.h"
#include "widgets/CommandRegistry.h"
#include "widgets/FileDialog.h"
#include "widgets/FileTypeNames.h"
#include "widgets/FittingStatusBar.h"
#include "widgets/MainFrameHost.h"
#include "widgets/StatusProgress.h"
#include "widgets/ViewClient.h"

int g_bShowCheckBar = 0;

namespace {

namespace lc = LayoutCommandState;
namespace lv = LayoutViewMath;

// Text of the box that OnPrint shows when a print is already running.
constexpr int kStrPrinting = 210;

// One runner is shared by all layout views. While it is empty, OnRButtonDown shows the popup
// itself; a function-local static is built on first use, so it does not depend on the order in
// which globals are initialised.
CPrintInterfaceView::PopupRunner& Runner() {
    static CPrintInterfaceView::PopupRunner runner;
    return runner;
}

// Forwards focus loss of the zoom combo's edit field.
class ComboFocusWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    // The watcher belongs to no view: it looks up the active one when the event arrives, so it
    // keeps working as layout views come and go. The event is passed on to the base class, so the
    // edit field still handles its own focus loss.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut && g_activeLayoutView != nullptr) {
            g_activeLayoutView->OnZoomComboKillFocus();
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

// The scroll area whose viewport is the view's client: it hands painting,
// size changes, the mouse and scroll-bar actions to the view and never
// scrolls by itself.
class CLayoutViewArea : public CViewClientArea {
public:
    // The two lambdas hold the view by reference, which is sound because the area is a child
    // widget of that same view and is never handed to another.
    explicit CLayoutViewArea(CPrintInterfaceView& view)
        : CViewClientArea(
              view,
              [&view](bool horizontal, int action) { view.OnScrollAction(horizontal, action); },
              [&view] { view.OnClientResized(); }),
          m_view(view) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        // Each rectangle of the region on its own: a scroll beside the rulers
        // paints the uncovered strip and the ruler strips, not their hull.
        for (const QRect& r : event->region()) {
            m_view.PaintClient(r);
        }
    }
    void mousePressEvent(QMouseEvent* event) override { m_view.OnClientMousePress(event); }
    void mouseMoveEvent(QMouseEvent* event) override { m_view.OnClientMouseMove(event); }
    void mouseReleaseEvent(QMouseEvent* event) override { m_view.OnClientMouseRelease(event); }

private:
    CPrintInterfaceView& m_view;
};

// ---- construction ----------------------------------------------------------------

CPrintInterfaceView::CPrintInterfaceView() {
    m_area = new CLayoutViewArea(*this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_area);
    // The same starting origin that ZoomChanged restores after each zoom; the fit commands replace
    // one of its coordinates with a narrower margin.
    m_nOriginX = 3 * m_nRulerSize;
    m_nOriginY = m_nRulerSize + 4;
    m_hoverTimer.setInterval(kHoverPeriodMs);
    connect(&m_hoverTimer, &QTimer::timeout, this, [this] { OnTimer(kHoverTimerId); });
    m_hoverTimer.start();
    RegisterCommands();
    ConnectToEdit();
}

// The edit object never zooms or scrolls the window itself. It reports what a gesture asked for,
// and the view carries that out with its own methods, so the fit flags, the zoom box and the
// scroll ranges stay in step.
void CPrintInterfaceView::ConnectToEdit() {
    connect(&m_edit, &CPrintInterfaceEdit::SelectionChanged, this,
            &CPrintInterfaceView::SelectionChanged);
    connect(&m_edit, &CPrintInterfaceEdit::DragPositionChanged, this,
            &CPrintInterfaceView::DragPositionChanged);
    connect(&m_edit, &CPrintInterfaceEdit::ZoomToRectangle, this,
            &CPrintInterfaceView::ZoomToCentre);
    connect(&m_edit, &CPrintInterfaceEdit::ZoomStep, this,
            [this](bool zoomIn) { zoomIn ? OnZoomIn() : OnZoomOut(); });
    connect(&m_edit, &CPrintInterfaceEdit::AutoScrollRequested, this,
            &CPrintInterfaceView::AutoScrollVertical);
}

// The order matters. ZoomTo stores the new zoom and clears the fit flags, so RecomputeLayoutLength
// cannot fit the height again and undo it. Only then is the geometry read, because the offsets to
// the centre must be worked out at the new zoom. ZoomTo's repaint is merely scheduled, so it
// already sees the final scroll positions.
void CPrintInterfaceView::ZoomToCentre(double zoom, double centreX, double centreY) {
    ZoomTo(zoom);
    RecomputeLayoutLength();
    const lv::ViewGeometry g = Geometry();
    const lv::ScrollIntoView s = lv::ScrollToCentre(g, centreX, centreY);
    // Positions run from 0 to the extent minus 1: a surface width of 500 allows 0 to 499. The
    // inner max keeps the upper bound at 0 for an empty surface, since std::clamp is undefined
    // when its upper bound lies below the lower one.
    SetScrollPosition(true, std::clamp(g.scrollX + s.dx, 0, std::max(0, g.surfaceWidth - 1)));
    SetScrollPosition(false, std::clamp(g.scrollY + s.dy, 0, std::max(0, g.layoutLength - 1)));
}

// The global pointer is cleared because the zoom box connections outlive this view and would call
// through it. The document is told to forget its host for the same reason: it may still call the
// host after the window has gone.
CPrintInterfaceView::~CPrintInterfaceView() {
    m_hoverTimer.stop();
    if (g_activeLayoutView == this) {
        g_activeLayoutView = nullptr;
    }
    if (CPrintInterfaceDoc* doc = GetLayoutDoc()) {
        doc->AttachHost(nullptr);
    }
}

// Replaces the runner for all views, not just one. Passing an empty function brings back the
// ordinary modal popup.
void CPrintInterfaceView::SetPopupRunner(PopupRunner runner) {
    Runner() = std::move(runner);
}

// Gives null when no document is attached or when it is of another type, so callers test the
// result before they use it.
CPrintInterfaceDoc* CPrintInterfaceView::GetLayoutDoc() const {
    return dynamic_cast<CPrintInterfaceDoc*>(CView::GetDocument());
}

// Needs an attached layout document, since the pointer is used without a test. Callers that can
// run without one check GetLayoutDoc first.
CLayoutModel& CPrintInterfaceView::Model() const {
    return GetLayoutDoc()->Model();
}

QWidget* CPrintInterfaceView::Client() const {
    return m_area->viewport();
}

QRect CPrintInterfaceView::ClientRect() const {
    return QRect(QPoint(0, 0), m_area->viewport()->size());
}

// Returns a snapshot by value. After a change of zoom, origin, scroll position or layout length
// the old copy is stale and has to be taken again, as ScrollToBlock does. Without a document the
// zoom is 1 and both extents are 0, which lets callers compute without dividing by a zero zoom.
lv::ViewGeometry CPrintInterfaceView::Geometry() const {
    lv::ViewGeometry g;
    const CPrintInterfaceDoc* doc = GetLayoutDoc();
    g.zoom = doc != nullptr ? doc->Model().Media().m_dZoom : 1.0;
    g.originX = m_nOriginX;
    g.originY = m_nOriginY;
    g.fractionX = m_dScrollX;
    g.fractionY = m_dScrollY;
    g.scrollX = m_area->horizontalScrollBar()->value();
    g.scrollY = m_area->verticalScrollBar()->value();
    g.clientWidth = m_area->viewport()->width();
    g.clientHeight = m_area->viewport()->height();
    g.surfaceWidth = doc != nullptr ? doc->SurfaceWidth() : 0;
    g.layoutLength = doc != nullptr ? doc->Model().Media().m_nLayoutLength : 0;
    return g;
}

// A negative result marks a point that hit testing should ignore, as ShowHoverText does; x and y
// are passed out by reference.
int CPrintInterfaceView::ClientToLayout(double clientX, double clientY, double& x,
                                        double& y) const {
    return lv::ClientToLayout(Geometry(), clientX, clientY, x, y);
}

void CPrintInterfaceView::LayoutToClient(double x, double y, double& clientX,
                                         double& clientY) const {
    lv::LayoutToClient(Geometry(), x, y, clientX, clientY);
}

void CPrintInterfaceView::RefreshFrameTitle() {
    if (auto* frame = qobject_cast<CChildFrame*>(parentWidget())) {
        frame->OnUpdateFrameTitle();
    }
}

// ---- framework steps ----------------------------------------------------------------

void CPrintInterfaceView::OnInitialUpdate() {
    // The host is attached before anything else, so the model can reach the window during the
    // steps below. The layout length is raised to the surface height before OnClientResized,
    // because the scroll ranges are computed from it.
    CPrintInterfaceDoc* doc = GetLayoutDoc();
    if (doc == nullptr) {
        return;
    }
    doc->AttachHost(this);
    CLayoutModel& model = doc->Model();
    // The layout is never shorter than the surface.
    model.Media().m_nLayoutLength = std::max(model.Media().m_nLayoutLength, doc->SurfaceHeight());
    OnClientResized();
    SetScrollPosition(true, 0);
    SetScrollPosition(false, 0);
    // The flag works once: it is cleared before the menus are rebuilt, so a later initial update
    // does not rebuild them again for the same opened job.
    if (doc->m_bJobFileOpened) {
        doc->m_bJobFileOpened = false;
        if (IMainFrameHost* frame = MainFrameHostOf(this)) {
            frame->RebuildMenus();
        }
    }
    m_initialUpdateDone = true;
    RefreshFrameTitle();
    Invalidate();
}

// A null ui means that the command is to run; otherwise only its state is being asked for. Just a
// command that really ran emits the signal, as it may have changed the selection, while state
// queries stay silent.
bool CPrintInterfaceView::OnCmdMsg(unsigned id, CCmdUI* ui) {
    const bool done = CView::OnCmdMsg(id, ui);
    if (done && ui == nullptr) {
        emit SelectionChanged();
    }
    return done;
}

void CPrintInterfaceView::OnActivateView(bool activate, CView* activated, CView* deactivated) {
    // A PostScript import activates windows while it runs: the views wait.
    if (orv::ps::PsImportBusy()) {
        return;
    }
    IMainFrameHost* frame = MainFrameHostOf(this);
    if (activate) {
        // Set before the bars are updated, because the zoom box, the hover text and the edit
        // commands all test this pointer to find out whether the view is the active one.
        g_activeLayoutView = this;
        // Layer tools find no layer while a layout is active.
        g_appState.g_pActiveView = nullptr;
        if (IAppHost* app = AppHost(); app != nullptr && AppRulersShown()) {
            MeasureInCentimetresUnlessChosen(*app);
        }
        UpdatePositionBar();
        if (frame != nullptr) {
            // A bar's own state, not whether the window is on screen yet: a
            // job named at start-up activates its view before the window shows.
            if (QToolBar* main = frame->Toolbar(kToolbarMain); main && !main->isHidden()) {
                main->hide();
                g_sharedBarFlags.mainBarHiddenByLayoutView = true;
            }
            // The flag is set only if the panel was showing and this view hid it. A panel that was
            // already closed is not marked, so nothing later takes it for one that has to be
            // brought back.
            if (QDockWidget* dock = frame->LayersDock(); dock && !dock->isHidden()) {
                dock->hide();
                g_sharedBarFlags.layersPanelHiddenByLayoutView = true;
            }
            // The opposite direction: bars that a layer view hid are shown again. The flag is
            // cleared even when the frame has no such bar, so the request is not repeated at the
            // next activation.
            if (g_sharedBarFlags.layoutBarHiddenByLayerView) {
                if (QToolBar* layout = frame->Toolbar(kToolbarLayout)) {
                    layout->show();
                }
                g_sharedBarFlags.layoutBarHiddenByLayerView = false;
            }
            if (g_sharedBarFlags.positionBarHiddenByLayerView) {
                if (QWidget* bar = PositionBarOf(*frame)) {
                    bar->show();
                }
                g_sharedBarFlags.positionBarHiddenByLayerView = false;
            }
            // The next layer view brings the editing bar back.
            g_mainWindowShown = 1;
            ConnectToFrame();
        }
        UpdateZoomCombo();
    } else if (g_activeLayoutView == this) {
        // The cast gives null when the next view is not a layout view, which ends layout activity
        // altogether. The test before it matters when the new view was activated first: its
        // pointer is then already stored and must not be overwritten.
        g_activeLayoutView = dynamic_cast<CPrintInterfaceView*>(activated);
    }
    CView::OnActivateView(activate, activated, deactivated);
}

// The mark is a property of the main window and not of a view, because every layout view comes
// through here on activation. Without it each activation would add another set of connections, and
// one choice in the zoom box would zoom several times.
void CPrintInterfaceView::ConnectToFrame() {
    IMainFrameHost* frame = MainFrameHostOf(this);
    if (frame == nullptr || frame->Window().property("orvLayoutConnected").toBool()) {
        return;
    }
    frame->Window().setProperty("orvLayoutConnected", true);
    // One connection per main window serves whichever layout view is active.
    frame->AfterMenusRebuilt([] { ::UpdateRecentImagesMenu(); });
    QComboBox* combo = frame->ZoomCombo();
    if (combo == nullptr) {
        return;
    }
    // Without this policy Qt would add each typed zoom to the list when Enter is pressed.
    combo->setInsertPolicy(QComboBox::NoInsert);
    // The combo is the context object, so the connection ends with it and not with the view that
    // happened to make it. The active view is looked up at the moment of the choice.
    QObject::connect(combo, &QComboBox::activated, combo, [combo](int index) {
        if (g_activeLayoutView != nullptr) {
            g_activeLayoutView->OnZoomComboSelChange(combo->itemText(index).toStdString());
        }
    });
    if (QLineEdit* edit = combo->lineEdit()) {
        // The signal textEdited comes only from typing. The text that UpdateZoomCombo writes
        // therefore does not count as an edit, and the edited flag stays down.
        QObject::connect(edit, &QLineEdit::textEdited, combo, [] {
            if (g_activeLayoutView != nullptr) {
                g_activeLayoutView->OnZoomComboEditChange();
            }
        });
        // The edit field is the parent of the filter and so deletes it.
        edit->installEventFilter(new ComboFocusWatcher(edit));
    }
}

// ---- ILayoutHost ------------------------------------------------------------------------

void CPrintInterfaceView::Invalidate() {
    m_area->viewport()->update();
}

// The view does not touch the bar; whoever listens to the signal reads the new selection and
// redraws.
void CPrintInterfaceView::UpdatePositionBar() {
    emit SelectionChanged();
}

std::string CPrintInterfaceView::GetDocumentTitle() const {
    const CPrintInterfaceDoc* doc = GetLayoutDoc();
    return doc != nullptr ? doc->GetTitle() : std::string();
}

void CPrintInterfaceView::SetDocumentTitle(const std::string& title) {
    if (CPrintInterfaceDoc* doc = GetLayoutDoc()) {
        doc->SetTitle(title);
    }
}

// An installed callback replaces the dialog completely. An empty optional means that the user
// cancelled, which is different from an empty path.
std::optional<std::string> CPrintInterfaceView::AskSavePath(const std::string& proposed,
                                                            bool isTemplate) {
    if (m_askSavePath) {
        return m_askSavePath(proposed, isTemplate);
    }
    CFileDialog dialog(this);
    dialog.setAcceptMode(CFileDialog::AcceptSave);
    dialog.setFileMode(CFileDialog::AnyFile);
    // With this option off, Qt asks before an existing file is replaced.
    dialog.setOption(CFileDialog::DontConfirmOverwrite, false);
    dialog.setNameFilter(ShownFileTypes(isTemplate ? "Ptf Files (*.ptf)" : "Pjf Files (*.pjf)"));
    // Added when the typed name has no suffix: "job" becomes "job.pjf", or "job.ptf" for a
    // template.
    dialog.setDefaultSuffix(isTemplate ? "ptf" : "pjf");
    dialog.selectFile(QString::fromStdString(proposed));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front().toStdString();
}

LayoutImage CPrintInterfaceView::ImportPostScript(CLayoutModel& model, const std::string& path) {
    return ImportLayoutPages(model, path, orv::ps::GetPsImportPrompt());
}

// The scope operator in the body picks the free function of the same name; without it the method
// would call itself without end.
void CPrintInterfaceView::UpdateRecentImagesMenu() {
    ::UpdateRecentImagesMenu();
}

// The path is added first and the menus are rebuilt afterwards, so that the rebuilt menus can
// already list it.
void CPrintInterfaceView::AddRecentFile(const std::string& path) {
    if (IAppHost* app = AppHost()) {
        app->AddRecentFile(path);
    }
    if (IMainFrameHost* frame = MainFrameHostOf(this)) {
        frame->RebuildMenus();
    }
}

// Qt keeps override cursors on a stack, so each call needs its own EndWaitCursor; nested pairs are
// fine, and a missing one leaves the wait cursor showing.
void CPrintInterfaceView::BeginWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CPrintInterfaceView::EndWaitCursor() {
    QApplication::restoreOverrideCursor();
}

int CPrintInterfaceView::FullScreenWidth() const {
    return LayoutScreenWidth();
}

// ---- scroll bars ---------------------------------------------------------------------

void CPrintInterfaceView::OnClientResized() {
    // The ranges come first because the fit commands scroll to the start and return early when no
    // zoom fits, in which case these ranges remain. At most one fit flag is set at a time, since
    // ZoomTo clears both before one is raised again. The zoom box is left to the active view,
    // because updating it also takes the keyboard focus.
    UpdateScrollRanges();
    if (m_bFitWidth) {
        OnAdaptToWidth();
    } else if (m_bFitHeight) {
        OnAdaptToHeight();
    }
    if (g_activeLayoutView == this) {
        UpdateZoomCombo();
    }
}

void CPrintInterfaceView::UpdateScrollRanges() {
    const CPrintInterfaceDoc* doc = GetLayoutDoc();
    if (doc == nullptr || doc->SurfaceWidth() <= 0) {
        return;
    }
    const lv::ViewGeometry g = Geometry();
    const double zoom = g.zoom;
    // The range is meant for a bar whose thumb covers one page. With a maximum of 999 and a page
    // of 200 the bar runs from 0 to 800, and the last position shows 800 to 999. When the page is
    // larger than the content the difference is negative, and the limit of 0 leaves nothing to
    // scroll.
    const lv::ScrollRange h = lv::ComputeScrollRange(zoom, g.clientWidth, g.surfaceWidth);
    const lv::ScrollRange v = lv::ComputeScrollRange(zoom, g.clientHeight, g.layoutLength);
    QScrollBar* hb = m_area->horizontalScrollBar();
    QScrollBar* vb = m_area->verticalScrollBar();
    // Narrowing a range can move the value, and Qt would announce that as a change. The blockers
    // keep it quiet until both bars are consistent.
    const QSignalBlocker bh(hb);
    const QSignalBlocker bv(vb);
    // A bar of range 0 .. maximum - page + 1 with that page: positions up to E - 1.
    hb->setRange(0, std::max(0, h.maximum - h.page + 1));
    hb->setPageStep(std::max(1, h.page));
    hb->setSingleStep(lv::LineStep(zoom));
    vb->setRange(0, std::max(0, v.maximum - v.page + 1));
    vb->setPageStep(std::max(1, v.page));
    vb->setSingleStep(lv::LineStep(zoom));
}

int CPrintInterfaceView::ScrollPosition(bool horizontal) const {
    return (horizontal ? m_area->horizontalScrollBar() : m_area->verticalScrollBar())->value();
}

// Only moves the bar, which itself limits the value to its range. Signals are blocked so the write
// is not taken for a user's scroll, and nothing is repainted: callers that need a repaint ask for
// it themselves.
void CPrintInterfaceView::SetScrollPosition(bool horizontal, int position) {
    QScrollBar* bar = horizontal ? m_area->horizontalScrollBar() : m_area->verticalScrollBar();
    const QSignalBlocker block(bar);
    bar->setValue(position);
}

void CPrintInterfaceView::OnScrollAction(bool horizontal, int action) {
    QScrollBar* bar = horizontal ? m_area->horizontalScrollBar() : m_area->verticalScrollBar();
    const std::optional<lv::ScrollCode> code = ScrollCodeOfAction<lv::ScrollCode>(action);
    if (!code) {
        return;
    }
    // Qt moves the slider position before it reports an action, while the value is still the old
    // one. For a dragged thumb this is the place the user asked for, so it is read before the next
    // step puts the slider back.
    const int requested = bar->sliderPosition();
    // The bar shows the position the view keeps, not the one Qt computed.
    SetScrollPosition(horizontal, ScrollPosition(horizontal));
    Scroll(horizontal, *code, requested);
    // Qt copies the slider position into the value once the action has been handled. Setting it to
    // the position the view chose makes that copy harmless.
    bar->setSliderPosition(ScrollPosition(horizontal));
}

void CPrintInterfaceView::OnHScroll(lv::ScrollCode code, int thumb) {
    Scroll(true, code, thumb);
}

void CPrintInterfaceView::OnVScroll(lv::ScrollCode code, int thumb) {
    Scroll(false, code, thumb);
}

void CPrintInterfaceView::Scroll(bool horizontal, lv::ScrollCode code, int thumb) {
    const CPrintInterfaceDoc* doc = GetLayoutDoc();
    if (doc == nullptr || doc->SurfaceWidth() <= 0) {
        return;
    }
    // One snapshot serves the whole step, so position, extent, client size and zoom belong
    // together. The bar holds whole numbers only; the part between them is kept in m_dScrollX or
    // m_dScrollY and passed in, so small steps at a high zoom are not lost.
    const lv::ViewGeometry g = Geometry();
    const lv::ScrollOutcome out =
        lv::Scroll(g.zoom, horizontal ? g.surfaceWidth : g.layoutLength,
                   horizontal ? g.scrollX : g.scrollY, horizontal ? g.clientWidth : g.clientHeight,
                   horizontal ? m_dScrollX : m_dScrollY, code, thumb, !horizontal);
    ApplyScroll(horizontal, out);
}

// Stores the fraction and the bar position together, since only the two combined give the exact
// offset. Both are set before any repaint is requested, so painting uses the new offset.
void CPrintInterfaceView::ApplyScroll(bool horizontal, const lv::ScrollOutcome& out) {
    if (!out.moved) {
        return;
    }
    (horizontal ? m_dScrollX : m_dScrollY) = out.fraction;
    SetScrollPosition(horizontal, out.position);
    QWidget* client = m_area->viewport();
    const int w = client->width();
    const int h = client->height();
    // The whole client has to be drawn again, so moving pixels first would be wasted work.
    if (out.whole) {
        client->update();
        return;
    }
    // The content beside the rulers moves; only the strip it uncovers and
    // the rulers are painted again.
    QRect area = ClientRect();
    const bool rulers = AppRulersShown();
    if (rulers) {
        // Changing the left or top edge of a QRect shrinks it and leaves the opposite edge in
        // place. With a ruler of 20 and a client 300 wide, the moved area covers columns 20 to
        // 299.
        area.setLeft(m_nRulerSize);
        area.setTop(m_nRulerSize);
    }
    if (out.shift != 0) {
        if (horizontal) {
            client->scroll(out.shift, 0, area);
        } else {
            client->scroll(0, out.shift, area);
        }
    }
    // The rulers lie outside the moved area, so their marks still show the old offset until both
    // strips are drawn again.
    if (rulers) {
        client->update(QRect(0, 0, w, m_nRulerSize));
        client->update(QRect(0, 0, m_nRulerSize, h));
    }
}

// Brings the selection into view and uses x and y as the reference point for the move. A negative
// x stands for the centre of the client, which is why OpenRecentImage passes -1 for both. The
// centre is taken before the layout length is recomputed, so it describes what the user was
// looking at.
void CPrintInterfaceView::ScrollToBlock(double x, double y) {
    const CPrintInterfaceDoc* doc = GetLayoutDoc();
    if (doc == nullptr) {
        return;
    }
    CLayoutModel& m = doc->Model();
    lv::ViewGeometry g = Geometry();
    if (x < 0) {
        lv::ClientCentreCm(g, m.Media().m_nLayoutDpi, x, y);
    }
    double left = 0, right = 0, top = 0, bottom = 0;
    // One selected block takes precedence, then a selected group with its common bounds, then a
    // multiple selection. With nothing selected only the layout length is brought up to date.
    if (m.m_pSel != nullptr) {
        left = m.m_pSel->m_dX;
        top = m.m_pSel->m_dY;
        right = left + m.m_pSel->m_dWidth;
        bottom = top + m.m_pSel->m_dHeight;
    } else if (m.m_pSelGroup != nullptr) {
        m.Placement().GetBlockBound(*m.m_pSelGroup, left, right, top, bottom, false);
    } else if (!m.m_multiSel.empty()) {
        // A multiple selection may be taller than the window, so just its topmost block is the
        // target. The comparison is strict, so among equal tops the earlier one wins: with tops 5,
        // 2 and 2 the second block is chosen.
        const PrintBlock* first = m.m_multiSel.front();
        for (const PrintBlock* b : m.m_multiSel) {
            if (b->m_dY < first->m_dY) {
                first = b;
            }
        }
        left = first->m_dX;
        top = first->m_dY;
        right = left + first->m_dWidth;
        bottom = top + first->m_dHeight;
    } else {
        RecomputeLayoutLength();
        return;
    }
    // Recomputing can change the ranges and, with the height fitted, also the zoom. The geometry
    // is therefore read again before the offsets are worked out.
    RecomputeLayoutLength();
    g = Geometry();
    const lv::ScrollIntoView s =
        lv::ScrollToTarget(g, m.Media().m_nLayoutDpi, left, top, right, bottom, x, y);
    if (s.horizontal) {
        SetScrollPosition(true, std::clamp(g.scrollX + s.dx, 0, std::max(0, g.surfaceWidth - 1)));
    }
    if (s.vertical) {
        SetScrollPosition(false, std::clamp(g.scrollY + s.dy, 0, std::max(0, g.layoutLength - 1)));
    }
    if (s.horizontal || s.vertical) {
        Invalidate();
    }
}

// Works like ScrollToBlock for a rectangle given by the caller, but the reference is always the
// client centre, and the repaint comes even if nothing had to move.
void CPrintInterfaceView::ScrollToRect(double x, double y, double width, double height) {
    const CPrintInterfaceDoc* doc = GetLayoutDoc();
    if (doc == nullptr) {
        return;
    }
    const int dpi = doc->Model().Media().m_nLayoutDpi;
    lv::ViewGeometry g = Geometry();
    double cx = 0, cy = 0;
    lv::ClientCentreCm(g, dpi, cx, cy);
    RecomputeLayoutLength();
    g = Geometry();
    const lv::ScrollIntoView s = lv::ScrollToTarget(g, dpi, x, y, x + width, y + height, cx, cy);
    if (s.horizontal) {
        SetScrollPosition(true, std::clamp(g.scrollX + s.dx, 0, std::max(0, g.surfaceWidth - 1)));
    }
    if (s.vertical) {
        SetScrollPosition(false, std::clamp(g.scrollY + s.dy, 0, std::max(0, g.layoutLength - 1)));
    }
    Invalidate();
}

void CPrintInterfaceView::RecomputeLayoutLength() {
    CPrintInterfaceDoc* doc = GetLayoutDoc();
    if (doc == nullptr) {
        return;
    }
    // An empty result means that the stored length still holds, so neither it nor the ranges are
    // touched.
    const std::optional<int> length = lv::RecomputeLayoutLength(doc->Model(), doc->SurfaceHeight());
    if (length) {
        doc->Model().Media().m_nLayoutLength = *length;
        UpdateScrollRanges();
    }
    // The fitted zoom depends on the height of the content, so it is renewed even if the length
    // stayed the same. OnAdaptToHeight does not call back into this method, so there is no loop.
    if (m_bFitHeight) {
        OnAdaptToHeight();
    }
}

// Goes through ApplyScroll like a scroll by hand, so a drag near the edge also moves the existing
// pixels where it can instead of redrawing everything.
void CPrintInterfaceView::AutoScrollVertical(bool up) {
    const lv::ViewGeometry g = Geometry();
    ApplyScroll(false, lv::AutoScrollVertical(g.zoom, g.scrollY, g.layoutLength, g.clientHeight,
                                              m_dScrollY, up));
}

// ---- zoom ------------------------------------------------------------------------------

void CPrintInterfaceView::ZoomChanged() {
    // Any change of zoom ends the fit modes and the actual-size mark. Commands that want one of
    // these flags must set it after ZoomTo; set earlier, it would be lost here.
    m_bFitWidth = 0;
    m_bFitHeight = 0;
    m_bFitMode = 0;
    UpdateZoomCombo();
    m_nOriginX = 3 * m_nRulerSize;
    m_nOriginY = m_nRulerSize + 4;
    UpdateScrollRanges();
    Invalidate();
}

void CPrintInterfaceView::ZoomTo(double zoom) {
    if (GetLayoutDoc() == nullptr) {
        return;
    }
    CLayoutModel& m = Model();
    const double z = lv::ClampZoom(zoom);
    auto& media = m.Media();
    // Both fractions are converted from the old zoom to the new one, so this has to happen before
    // the stored zoom is overwritten. Afterwards the old value is gone and the scroll offset would
    // jump.
    m_dScrollX = lv::RescaleFraction(m_dScrollX, media.m_dZoom, z);
    m_dScrollY = lv::RescaleFraction(m_dScrollY, media.m_dZoom, z);
    media.m_dZoom = z;
    ZoomChanged();
}

void CPrintInterfaceView::OnZoomIn() {
    ZoomTo(lv::ZoomIn(Model().Media().m_dZoom));
}

void CPrintInterfaceView::OnZoomOut() {
    ZoomTo(lv::ZoomOut(Model().Media().m_dZoom));
}

// ZoomTo has just cleared the flag, so it is raised afterwards; it drives the check mark of the
// menu item.
void CPrintInterfaceView::OnActualSize() {
    ZoomTo(1);
    m_bFitMode = 1;
    OnHScroll(lv::ScrollCode::Start);
    UpdateZoomCombo();
}

void CPrintInterfaceView::OnAdaptToWidth() {
    const CPrintInterfaceDoc* doc = GetLayoutDoc();
    if (doc == nullptr) {
        return;
    }
    const bool rulers = AppRulersShown();
    const double z =
        lv::AdaptToWidthZoom(ClientRect().width(), rulers, m_nRulerSize, doc->SurfaceWidth());
    // Zero means that no zoom can be computed. The present zoom and fit flags are then left as
    // they were.
    if (z == 0) {
        return;
    }
    ZoomTo(z);
    m_bFitWidth = 1;
    // ZoomTo has reset the origin to three ruler widths, so the narrow margin is set after it.
    // With a ruler of 20 the origin goes from 60 to 24, or to 4 when the rulers are hidden. The
    // fitted width would otherwise start too far to the right.
    m_nOriginX = rulers ? m_nRulerSize + 4 : 4;
    OnHScroll(lv::ScrollCode::Start);
    UpdateZoomCombo();
    Invalidate();
}

void CPrintInterfaceView::OnAdaptToHeight() {
    const CPrintInterfaceDoc* doc = GetLayoutDoc();
    if (doc == nullptr) {
        return;
    }
    const bool rulers = AppRulersShown();
    // An empty layout has no content height to fit, so it is shown at zoom 1. The fit flag is
    // still raised below, and RecomputeLayoutLength then fits the first blocks that are added.
    double z = 1;
    if (!doc->Model().m_pBlocks.empty()) {
        z = lv::AdaptToHeightZoom(ClientRect().height(), rulers, m_nRulerSize,
                                  lv::AdaptContentHeight(doc->Model(), doc->SurfaceHeight()));
        if (z == 0) {
            return;
        }
    }
    ZoomTo(z);
    m_bFitHeight = 1;
    m_nOriginY = rulers ? m_nRulerSize + 4 : 4;
    OnVScroll(lv::ScrollCode::Start);
    UpdateZoomCombo();
    Invalidate();
}

// The rulers take room away from the client, so a fitted zoom has to be worked out again once they
// appear or disappear. A zoom chosen by hand stays as it is.
void CPrintInterfaceView::OnDisplayRuler() {
    if (IAppHost* app = AppHost()) {
        app->SetRulersShown(!app->RulersShown());
    }
    if (m_bFitWidth) {
        OnAdaptToWidth();
    }
    if (m_bFitHeight) {
        OnAdaptToHeight();
    }
    Invalidate();
}

// The two zoom tools exclude each other: choosing one puts the other away, and choosing the same
// one again leaves neither active.
void CPrintInterfaceView::OnZoomInTool() {
    m_bZoomOutTool = 0;
    m_bZoomInTool = m_bZoomInTool ? 0 : 1;
}

void CPrintInterfaceView::OnZoomOutTool() {
    m_bZoomInTool = 0;
    m_bZoomOutTool = m_bZoomOutTool ? 0 : 1;
}

void CPrintInterfaceView::UpdateZoomCombo() {
    IMainFrameHost* frame = MainFrameHostOf(this);
    QComboBox* combo = frame != nullptr ? frame->ZoomCombo() : nullptr;
    if (combo == nullptr || GetLayoutDoc() == nullptr) {
        return;
    }
    // The main window has one zoom box for all views. A layout view in the background must not
    // write its zoom over that of the active view; while no view is active yet, writing is
    // allowed.
    if (frame->ActiveView() != nullptr && frame->ActiveView() != this) {
        return;
    }
    const QSignalBlocker block(combo);
    combo->setEditText(QString::fromStdString(lv::ZoomComboText(Model().Media().m_dZoom)));
    // Takes the keyboard focus back from the zoom box, so that the arrow and page keys reach the
    // layout again.
    setFocus();
}

// The edited flag is lowered first. Moving the focus back to the view makes the edit field lose
// it, and OnZoomComboKillFocus then finds nothing to restore. The typed text is read before ZoomTo
// writes the resulting zoom over it.
void CPrintInterfaceView::ApplyZoomComboText() {
    if (IAppHost* app = AppHost()) {
        app->SetZoomComboEdited(false);
    }
    IMainFrameHost* frame = MainFrameHostOf(this);
    QComboBox* combo = frame != nullptr ? frame->ZoomCombo() : nullptr;
    if (combo == nullptr) {
        return;
    }
    ZoomTo(lv::ZoomFromComboText(combo->currentText().toStdString()));
    setFocus();
}

void CPrintInterfaceView::OnZoomComboSelChange(const std::string& text) {
    ZoomTo(lv::ZoomFromComboSelection(text));
    setFocus();
}

void CPrintInterfaceView::OnZoomComboEditChange() {
    if (IAppHost* app = AppHost()) {
        app->SetZoomComboEdited(true);
    }
}

// Text that was typed but never applied is dropped: the box shows the real zoom again. Without the
// edited flag there is nothing to undo, and the focus stays where the user moved it.
void CPrintInterfaceView::OnZoomComboKillFocus() {
    if (IAppHost* app = AppHost(); app != nullptr && app->ZoomComboEdited()) {
        UpdateZoomCombo();
        app->SetZoomComboEdited(false);
    }
}

// ---- status texts ------------------------------------------------------------------------

void CPrintInterfaceView::ShowCursorPosition(QPoint client) {
    IMainFrameHost* frame = MainFrameHostOf(this);
    if (frame == nullptr || frame->CursorPane() == nullptr || GetLayoutDoc() == nullptr) {
        return;
    }
    double x = 0, y = 0;
    // The result is ignored on purpose here: the pane shows a position for points beside the
    // layout too, whereas ShowHoverText stops at a negative result.
    ClientToLayout(client.x(), client.y(), x, y);
    frame->CursorPane()->setText(QString::fromStdString(
        lv::CursorPositionText(FieldUnit(), x, y, Model().Media().m_nLayoutDpi)));
}

void CPrintInterfaceView::OnTimer(int id) {
    if (id == kDragTimerId) {
        m_edit.OnDragTimer();
        return;
    }
    // The hover timer of each view keeps running in the background, so this test lets only the
    // active view write to the status bar.
    if (id == kHoverTimerId && g_activeLayoutView == this) {
        ShowHoverText();
    }
}

void CPrintInterfaceView::ShowHoverText() {
    if (GetLayoutDoc() == nullptr) {
        return;
    }
    const QPoint screen = m_cursorPosition ? m_cursorPosition() : QCursor::pos();
    // HoverTick keeps its state in m_hover from one tick to the next and compares the pointer with
    // it. Most of the work below is skipped until it answers Show.
    if (lv::HoverTick(m_hover, screen.x(), screen.y()) != lv::HoverStep::Show) {
        return;
    }
    const QPoint client = Client()->mapFromGlobal(screen);
    double x = 0, y = 0;
    if (ClientToLayout(client.x(), client.y(), x, y) < 0) {
        return;
    }
    const PrintBlock* b = lc::HitTest(Model(), x, y);
    // A block of combined images has no file of its own: the text stays.
    if (b == nullptr || !b->m_pszFile) {
        return;
    }
    const std::string name = std::filesystem::path(*b->m_pszFile).filename().string();
    // The text carries just the file name, while the colour check gets the full path, because it
    // has to find the file.
    const std::string text =
        lv::HoverText(name, b->m_dWidth, b->m_dHeight, FieldUnit(), lv::IsCmykTiff(*b->m_pszFile));
    if (IMainFrameHost* frame = MainFrameHostOf(this)) {
        frame->SetMessageText(QString::fromStdString(text));
    }
}

// ---- commands --------------------------------------------------------------------------

void CPrintInterfaceView::RegisterCommands() {
    using lv::ScrollCode;
    OnCommand(lc::ID_ZOOM_IN, [this] { OnZoomIn(); });
    OnCommand(lc::ID_ZOOM_OUT, [this] { OnZoomOut(); });
    for (unsigned id = lc::ID_ZOOM_1600; id <= lc::ID_ZOOM_6; ++id) {
        const double value = lc::ZoomToValue(id);
        OnCommand(id, [this, value] { ZoomTo(value); });
        CCmdTarget::OnUpdate(id, [this, value](CCmdUI& ui) {
            ui.Enable(true);
            // The comparison is exact, so an item is checked only if the stored zoom equals its
            // value. A fitted zoom that merely comes close leaves the whole list unchecked.
            ui.SetCheck(Model().Media().m_dZoom == value ? 1 : 0);
        });
    }
    // The state is captured by reference, so the check mark follows the present value at each
    // query. For that reason only members of the view may be passed: a local variable would be
    // gone by the time a menu opens.
    const auto flag = [this](unsigned id, std::function<void()> run, const int& state) {
        OnCommand(id, std::move(run));
        CCmdTarget::OnUpdate(id, [&state](CCmdUI& ui) {
            ui.Enable(true);
            ui.SetCheck(state ? 1 : 0);
        });
    };
    flag(
        lc::ID_ACTUAL_SIZE, [this] { OnActualSize(); }, m_bFitMode);
    flag(
        lc::ID_ADAPT_WIDTH, [this] { OnAdaptToWidth(); }, m_bFitWidth);
    flag(
        lc::ID_ADAPT_HEIGHT, [this] { OnAdaptToHeight(); }, m_bFitHeight);
    flag(
        lc::ID_ZOOM_IN_TOOL, [this] { OnZoomInTool(); }, m_bZoomInTool);
    flag(
        lc::ID_ZOOM_OUT_TOOL, [this] { OnZoomOutTool(); }, m_bZoomOutTool);
    OnCommand(lc::ID_DISPLAY_RULER, [this] { OnDisplayRuler(); });
    CCmdTarget::OnUpdate(lc::ID_DISPLAY_RULER, [](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(AppRulersShown() ? 1 : 0);
    });
    OnCommand(lc::ID_PRINT, [this] { OnPrint(); });
    // Greys the command while a print is running. OnPrint tests the same counter again, because a
    // command can reach it without this state having been queried.
    CCmdTarget::OnUpdate(lc::ID_PRINT, [](CCmdUI& ui) { ui.Enable(g_printerBusy.load() == 0); });
    for (unsigned id : {lc::ID_SAVE_JOB, lc::ID_SAVE_TEMPLATE}) {
        OnCommand(id, [this] { OnSaveJob(); });
    }
    for (unsigned id : {lc::ID_SAVE_JOB_AS, lc::ID_SAVE_TEMPLATE_AS}) {
        OnCommand(id, [this] { OnSaveJobAs(); });
    }
    OnCommand(lc::ID_LOAD_TEMPLATE, [this] { OnLoadTemplate(); });
    for (unsigned id = lc::ID_RECENT_IMAGE_FIRST; id <= lc::ID_RECENT_IMAGE_LAST; ++id) {
        // Recent images count from 1: the first id gives 1, and the id three places after it gives
        // 4.
        const int n = static_cast<int>(id - lc::ID_RECENT_IMAGE_FIRST) + 1;
        OnCommand(id, [this, n] { OpenRecentImage(n); });
    }
    // The block commands' states; a command no handler answers stays grey.
    for (unsigned id :
         {lc::ID_POSITION, lc::ID_SCALE, lc::ID_ROTATE_90, lc::ID_ROTATE_180, lc::ID_ROTATE_270,
          lc::ID_ROTATE_PART, lc::ID_DUPLICATE, lc::ID_DELETE_TILE, lc::ID_DELETE, lc::ID_MIRROR,
          lc::ID_USE_EMBED_PROFILE, lc::ID_INFORMATION, lc::ID_TILE}) {
        CCmdTarget::OnUpdate(id, [this, id](CCmdUI& ui) {
            const CCommandRegistry* registry = LayoutCommandRegistry();
            // A block command may be handled by the view itself or by a handler in the shared
            // registry. It is enabled only if there is such a handler, its dialog can run and the
            // model reports a state that allows it; an empty state leaves it grey.
            const bool handled =
                HandlesCommand(id) || (registry != nullptr && registry->HasHandler(id));
            const std::optional<lc::CommandUi> state = lc::MainMenuState(Model(), id);
            ui.Enable(handled && LayoutDialogCanRun(id) && state && state->enabled);
            if (state && state->checked) {
                ui.SetCheck(state->checked);
            }
        });
    }
    // One window per job.
    CCmdTarget::OnUpdate(ID_WINDOW_NEW, [](CCmdUI& ui) { ui.Enable(false); });
    // The predicate lets the edit object ask at any time whether its view is the active one.
    m_edit.RegisterCommands(*this, [this] { return g_activeLayoutView == this; });
    RegisterFeatureCommands();
}

void CPrintInterfaceView::OnPrint() {
    if (g_printerBusy.load() != 0) {
        ShowMessageBox(LoadString(kStrPrinting), MB_OK | MB_ICONINFORMATION);
        return;
    }
    CLayoutModel& m = Model();
    // The check bars print where they fit this layout, whatever was drawn last.
    lv::FitCheckBarWord(m);
    orv::Context& context = orv::Context::Default();
    // Without a Print Job dialog the window prints as "/p" does.
    const orv::PrintJobFileOptions answers;
    // Lives on the stack until OnPrint returns, so the prompt pointer below stays valid during the
    // whole print, whichever of the two prompts it picks.
    orv::FixedPrintJobPrompt fixed(answers);
    orv::IPrintJobPrompt* prompt =
        context.PrintJobPrompt() != nullptr ? context.PrintJobPrompt() : &fixed;
    orv::PrintEnd end;
    // Failed is assumed in advance. Only a body that runs to its end replaces the value, so a
    // print that breaks off halfway is still reported as failed.
    end.outcome = PrintOutcome::Failed;
    end.job = GetDocument() != nullptr ? GetDocument()->GetTitle() : std::string();
    RunReported([&] {
        CPrintEngine engine(context);
        const PrintOutcome outcome = engine.Print(m.ReadView(), *prompt);
        end = orv::PrintEndOf(engine, outcome, end.job);
    });
    // The gauge is gone: the status bar says where the job went, or why not.
    if (IMainFrameHost* frame = MainFrameHostOf(this)) {
        // When nothing was to be printed, an empty text clears the status bar instead of leaving
        // an older message there.
        frame->SetMessageText(end.outcome != PrintOutcome::Nothing
                                  ? StatusBarLines(orv::PrintEndLines(end))
                                  : QString());
    }
    Invalidate();
}

// The title is refreshed after the save, because saving may have given the document a new name.
void CPrintInterfaceView::OnSaveJob() {
    Model().Files().OnSaveJob();
    RefreshFrameTitle();
}

void CPrintInterfaceView::OnSaveJobAs() {
    Model().Files().OnSaveJobAs();
    RefreshFrameTitle();
}

void CPrintInterfaceView::OnLoadTemplate() {
    std::optional<std::string> path;
    if (m_askTemplatePath) {
        path = m_askTemplatePath();
    } else {
        const QString chosen = CFileDialog::GetOpenFileName(this, QString(), QString(),
                                                            ShownFileTypes("Ptf Files (*.ptf)"));
        if (!chosen.isEmpty()) {
            path = chosen.toStdString();
        }
    }
    // A cancelled dialog and an empty answer from the callback both end here, before the layout
    // has been changed.
    if (!path || path->empty()) {
        return;
    }
    Model().Files().OnLoadTemplate(*path);
    UpdateScrollRanges();
    Invalidate();
}

// Takes the position in the recent list, counted from 1. The entry moves to the front before the
// menu is refreshed, so the menu shows the new order. The image is then added, and the view
// scrolls to the selection, measured from the client centre.
void CPrintInterfaceView::OpenRecentImage(int n) {
    CLayoutModel& m = Model();
    m.m_bModified = 1;
    const std::string path = lc::MoveRecentImageToFront(*AppProfile(), n);
    ::UpdateRecentImagesMenu();
    m.Files().AddImageFile(path, true);
    ScrollToBlock(-1, -1);
    Invalidate();
}

// ---- right click ---------------------------------------------------------------------

QRect CPrintInterfaceView::HandleSquares() const {
    // Starts as a null rectangle, which Qt ignores in a union, so the first square is taken over
    // unchanged. A corner at (50, 30) adds the pixels 45 to 54 across and 25 to 34 down.
    QRect all;
    for (const QPoint& c : m_ptCorners) {
        all |= QRect(c.x() - 5, c.y() - 5, 10, 10);
    }
    return all;
}

std::unique_ptr<QMenu> CPrintInterfaceView::BuildPopup(lc::PopupMenu menu,
                                                       const lc::PopupAdjustments& adjustments) {
    auto popup = std::make_unique<QMenu>(this);
    const CCommandRegistry* registry = LayoutCommandRegistry();
    // The view's own commands say through their update handlers whether they can run now (a
    // dialog nobody registered greys its command here as in the menu bar).
    const auto answered = [&](unsigned id) {
        if (HandlesCommand(id)) {
            CCmdUI ui(id);
            OnCmdMsg(id, &ui);
            return ui.m_bEnabled;
        }
        return registry != nullptr && registry->HasHandler(id);
    };
    // The helper has to be a std::function because it calls itself for submenus, which a plain
    // lambda cannot do by name. An entry with a submenu is recognised first and so is never taken
    // for a separator, even if its id is 0.
    std::function<void(QMenu&, const std::vector<lc::PopupItem>&)> add =
        [&](QMenu& target, const std::vector<lc::PopupItem>& items) {
            for (const lc::PopupItem& item : items) {
                if (!item.submenu.empty()) {
                    add(*target.addMenu(QString::fromStdString(item.text)), item.submenu);
                    continue;
                }
                if (item.id == 0) {
                    target.addSeparator();
                    continue;
                }
                QAction* a = target.addAction(QString::fromStdString(item.text));
                // The id travels with the action; OnRButtonDown reads it back from the chosen one.
                a->setData(item.id);
                a->setEnabled(answered(item.id) && adjustments.disabled.count(item.id) == 0);
                // Only entries with a check mark are made checkable, so the others stay plain
                // items.
                if (adjustments.checked.count(item.id) != 0) {
                    a->setCheckable(true);
                    a->setChecked(true);
                }
            }
        };
    std::vector<lc::PopupItem> items = lc::PopupTemplate(menu);
    items.insert(items.end(), adjustments.tail.begin(), adjustments.tail.end());
    add(*popup, items);
    // Runs once the menu is filled, because entries are found by their shown text. Only the top
    // level is searched, and a text that is not there is passed over.
    for (const auto& [from, to] : adjustments.renames) {
        const int index = FindMenuItemByText(*popup, QString::fromStdString(LoadString(from)));
        if (index >= 0) {
            popup->actions()[index]->setText(QString::fromStdString(LoadString(to)));
        }
    }
    return popup;
}

void CPrintInterfaceView::OnRButtonDown(QPoint client) {
    if (GetLayoutDoc() == nullptr) {
        return;
    }
    CLayoutModel& m = Model();
    // Taken before the click can change the selection, so the squares still describe the handles
    // that are on the screen.
    const QRect before = HandleSquares();
    double x = 0, y = 0;
    ClientToLayout(client.x(), client.y(), x, y);
    const lc::RightClickOutcome out = lc::RightClick(m, x, y);
    if (out.selectionChanged) {
        UpdatePositionBar();
        if (out.hadSelection) {
            Client()->update(before);
        }
        Invalidate();
    }
    if (out.menu == lc::PopupMenu::None) {
        emit SelectionChanged();
        return;
    }
    // Preparing the menu can change the selection as well, so the layout may need another repaint
    // before the popup covers it.
    const lc::PopupAdjustments adjustments = lc::AdjustPopup(m, out.menu, *AppProfile());
    if (adjustments.selectionChanged) {
        Invalidate();
    }
    std::unique_ptr<QMenu> popup = BuildPopup(out.menu, adjustments);
    const QPoint screen = Client()->mapToGlobal(client);
    // Zero stands for no choice, which is also what remains when the menu is dismissed.
    unsigned chosen = 0;
    if (Runner()) {
        chosen = Runner()(*popup, screen);
    } else if (QAction* a = popup->exec(screen)) {
        chosen = a->data().toUInt();
    }
    // The menu is destroyed before the command runs, so a dialog or a long operation does not
    // start with the popup still alive. The id has already been copied out.
    popup.reset();
    emit SelectionChanged();
    if (chosen == 0) {
        return;
    }
    // With a main window the command takes the usual route, and the states of the bars are
    // refreshed afterwards. Otherwise the view tries it first and then the registry; the
    // application level is asked only if the view level did not answer.
    if (IMainFrameHost* frame = MainFrameHostOf(this)) {
        frame->Route(chosen, nullptr);
        frame->UpdateAllCommandUI();
    } else if (!OnCmdMsg(chosen, nullptr)) {
        if (const CCommandRegistry* registry = LayoutCommandRegistry()) {
            registry->Dispatch(chosen, CmdLevel::View, nullptr) ||
                registry->Dispatch(chosen, CmdLevel::App, nullptr);
        }
    }
}

// Compares the whole text, returns the first match, and gives -1 if there is none. Separators are
// counted too, so the index fits the menu's own list of actions.
int FindMenuItemByText(const QMenu& menu, const QString& text) {
    const QList<QAction*> actions = menu.actions();
    for (int i = 0; i < actions.size(); ++i) {
        if (actions[i]->text() == text) {
            return i;
        }
    }
    return -1;
}

// ---- keys and mouse ---------------------------------------------------------------------

bool CPrintInterfaceView::HandleKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    // Editing comes before scrolling: a key that the edit object accepts never moves the window.
    // Arrow and page keys scroll only when it declines them.
    if (GetLayoutDoc() != nullptr && m_edit.HandleEditKey(key, modifiers)) {
        return true;
    }
    // Combinations with Ctrl or Alt are left to other handlers. Shift is not excluded, so Shift
    // with an arrow key still scrolls.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier)) {
        return false;
    }
    switch (key) {
        case Qt::Key_PageUp:
            OnVScroll(lv::ScrollCode::PageBack);
            return true;
        case Qt::Key_PageDown:
            OnVScroll(lv::ScrollCode::PageForward);
            return true;
        case Qt::Key_Left:
            OnHScroll(lv::ScrollCode::LineBack);
            return true;
        case Qt::Key_Right:
            OnHScroll(lv::ScrollCode::LineForward);
            return true;
        case Qt::Key_Up:
            OnVScroll(lv::ScrollCode::LineBack);
            return true;
        case Qt::Key_Down:
            OnVScroll(lv::ScrollCode::LineForward);
            return true;
        default:
            return false;
    }
}

// An accepted event stops here. Any other key goes to the base class, so the rest of the program
// can still react to it.
void CPrintInterfaceView::keyPressEvent(QKeyEvent* event) {
    if (GetLayoutDoc() != nullptr && HandleKeyDown(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    CView::keyPressEvent(event);
}

void CPrintInterfaceView::OnClientMousePress(QMouseEvent* event) {
    // A running operation breathes through its progress indicator: nothing
    // may change the layout under it.
    if (orv::IndicatorLive()) {
        // The click is refused with a beep and accepted, so it does not travel on to a parent
        // widget.
        QApplication::beep();
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton) {
        OnRButtonDown(event->position().toPoint());
    } else if (event->button() == Qt::LeftButton && GetLayoutDoc() != nullptr) {
        m_edit.OnLButtonDown(event->position().toPoint(), event->modifiers());
    }
    event->accept();
}

void CPrintInterfaceView::OnClientMouseMove(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (GetLayoutDoc() != nullptr) {
        // During a rubber band or a drag the move belongs to that gesture; otherwise it merely
        // decides which cursor to show.
        if (m_bRubberBand || m_bDragShown) {
            m_edit.OnDragMove(point);
        } else {
            m_edit.OnSetCursor(point);
        }
    }
    if (AppRulersShown()) {
        // Erasing a mark repaints its strips; the paint draws the new one.
        QWidget* client = Client();
        // The old strips are marked for repainting while m_ptRulerMark still holds the old point.
        // Moving from x = 120 to x = 125 redraws just those two columns of the top ruler, and the
        // left ruler is treated the same way with its rows.
        const int r = m_nRulerSize;
        client->update(QRect(m_ptRulerMark.x(), 0, 1, r));
        client->update(QRect(0, m_ptRulerMark.y(), r, 1));
        m_ptRulerMark = point;
        client->update(QRect(point.x(), 0, 1, r));
        client->update(QRect(0, point.y(), r, 1));
    }
    ShowCursorPosition(point);
    event->accept();
}

// Qt sends the release to the widget that received the press, even if the pointer has left it. A
// drag that ends outside the window is therefore still finished here.
void CPrintInterfaceView::OnClientMouseRelease(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && GetLayoutDoc() != nullptr) {
        m_edit.OnLButtonUp(event->position().toPoint(), event->modifiers());
    }
    event->accept();
}
