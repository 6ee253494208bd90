/*
 * Draws a layer document in a window and turns mouse, keys, scroll bars and commands into changes
 * of its zoom and position, its layers or a print job. Paint events reach PaintClient; OnDraw then
 * composes the shown layers into m_picture, passes it to the tool and the screening hook, converts
 * it into m_frame and lays grid, rulers and overlays on top. m_state holds zoom, scroll position
 * and client size, and the scroll bars follow it, so code that changes it has to update them too.
 * The active view is the global g_pActiveView, and the menu commands at the end act on it. PrintTo
 * composes the layers anew for the paper instead of using the screen's picture.
 */
#include "app/TumbexView.h"

#include <unistd.h>
#include <QApplication>
#include <QDockWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>

#include "app/App.h"
#include "app/ClipboardImage.h"
#include "app/LayersPanelLink.h"
#include "app/TumbexDoc.h"
#include "core/ops/ImageToolkit.h"
#include "core/ops/Stretch.h"
#include "core/tiles/TiledImage.h"
#include "imageio/postscript/PsImport.h"
#include "layerdoc/LayerCommands.h"
#include "layerdoc/MeasureAids.h"
#include "layerdoc/PrintPages.h"
#include "platform/CLocale.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "widgets/AppStrings.h"
#include "widgets/CommandIds.h"
#include "widgets/CommandRegistry.h"
#include "widgets/Formatters.h"
#include "widgets/ViewClient.h"

namespace {

constexpr unsigned ID_FILE_PRINT_PREVIEW = 57609;
constexpr unsigned kFetchRepeatCommand = 32852;
// Start position of the hair cross in screen coordinates, held until a mouse move places it.
constexpr int kHairCrossHidden = -500;
constexpr int kStrInvisibleLayer = 89;  // "Can't modify invisible layer"

// Shared by the layer views and toggled by the key press itself; the state of the keyboard's lamp
// is not read.
bool g_scrollLock = false;
// Kept in screen coordinates, not in those of one view: each view maps the point into its own
// client area, so the views draw parts of one and the same cross.
QPoint g_hairCrossPoint{kHairCrossHidden, kHairCrossHidden};

CTumbexView::ScreeningHook& Screening() {
    static CTumbexView::ScreeningHook hook;
    return hook;
}

// ClientRect excludes its right and bottom edge, while QRect::right() is the last pixel inside,
// hence x + width here. QRect(10, 20, 30, 40) becomes 10, 20, 40, 60, and ToQRect gets the width
// 40 - 10 = 30 back.
orv::ClientRect ToClient(const QRect& r) {
    return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

QRect ToQRect(const orv::ClientRect& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

QColor FromColorRef(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

bool HairCrossOn() {
    return g_theApp != nullptr && g_theApp->m_bHairCross != 0;
}
bool GridOn() {
    return g_theApp != nullptr && g_theApp->m_bDisplayGrid != 0;
}
bool RulersOn() {
    return g_theApp != nullptr && g_theApp->m_bShowRulers != 0;
}

// Converts the composed bottom-up picture into the frame's image in one pass:
// 24-bit BGR to RGB32, 1- and 8-bit to Indexed8 with the picture's palette.
void ToQImage(const orv::ComposedPicture& picture, QImage& image) {
    const BITMAPINFOHEADER& h = picture.info.bmiHeader;
    const int w = h.biWidth;
    const int height = h.biHeight;
    const std::int64_t rowBytes = orv::DibRowBytes(w, h.biBitCount);
    const bool indexed = h.biBitCount == 1 || h.biBitCount == 8;
    const QImage::Format format = indexed ? QImage::Format_Indexed8 : QImage::Format_RGB32;
    // The image is kept from frame to frame and made anew only when size or format changes, so
    // repainting a window of constant size needs no new allocation here.
    if (image.width() != w || image.height() != height || image.format() != format) {
        image = QImage(w, height, format);
    }
    if (indexed) {
        const int colours = h.biBitCount == 1 ? 2 : 256;
        QList<QRgb> table(colours);
        for (int i = 0; i < colours; ++i) {
            const RGBQUAD& q = picture.info.bmiColors[static_cast<std::size_t>(i)];
            table[i] = qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
        }
        image.setColorTable(table);
    }
    for (int y = 0; y < height; ++y) {
        // The source starts with its bottom row, so the rows are read in reverse. With a height of
        // 3, image row 0 takes source row 2 and image row 2 takes source row 0.
        const std::uint8_t* s = picture.bits.data() + (height - 1 - y) * rowBytes;
        uchar* d = image.scanLine(y);
        if (h.biBitCount == 8) {
            std::memcpy(d, s, static_cast<std::size_t>(w));
        } else if (h.biBitCount == 1) {
            for (int x = 0; x < w; ++x) {
                // The leftmost pixel sits in the highest bit of its byte. Pixel 10 is in byte 10
                // >> 3 = 1, and 7 - (10 & 7) = 5 shifts its bit down to give palette index 0 or 1.
                d[x] = static_cast<uchar>((s[x >> 3] >> (7 - (x & 7))) & 1);
            }
        } else {
            // Four pixels from three little-endian words at a time: B G R B | G R B G | R B G R.
            auto* out = reinterpret_cast<QRgb*>(d);
            int x = 0;
            for (; x + 4 <= w; x += 4, s += 12) {
                std::uint32_t a = 0, b = 0, c = 0;
                std::memcpy(&a, s, 4);
                std::memcpy(&b, s + 4, 4);
                std::memcpy(&c, s + 8, 4);
                // The top byte of each result may hold a neighbour's blue, here that of the second
                // pixel. The alpha 0xFF is ORed over it, so no masking is needed. In the second
                // pixel a >> 24 gives the blue and b << 8 puts green and red above it.
                out[x] = 0xFF000000u | a;
                out[x + 1] = 0xFF000000u | (a >> 24) | (b << 8);
                out[x + 2] = 0xFF000000u | (b >> 16) | (c << 16);
                out[x + 3] = 0xFF000000u | (c >> 8);
            }
            // Handles the zero to three pixels left over, byte by byte, so that no word is read
            // beyond the row's pixels. A width of 10 takes two blocks of four above and two pixels
            // here.
            for (; x < w; ++x, s += 3) {
                out[x] = 0xFF000000u | (static_cast<QRgb>(s[2]) << 16) |
                         (static_cast<QRgb>(s[1]) << 8) | s[0];
            }
        }
    }
}

}  // namespace

// The scroll area whose viewport is the view's client: it hands painting,
// size changes, mouse moves and scroll-bar actions to the view and never
// scrolls by itself.
class CLayerViewArea : public CViewClientArea {
public:
    // The callbacks hold the view by reference, which works because the view is the parent of this
    // area and outlives it.
    explicit CLayerViewArea(CTumbexView& view)
        : CViewClientArea(
              view,
              [&view](bool horizontal, int action) { view.OnScrollAction(horizontal, action); },
              [&view] { view.OnClientResized(); }),
          m_view(view) {}

protected:
    void paintEvent(QPaintEvent* event) override { m_view.PaintClient(event->rect()); }
    void mouseMoveEvent(QMouseEvent* event) override {
        m_view.OnClientMouseMove(event->position().toPoint(), event->buttons(), event->modifiers());
    }
    void mousePressEvent(QMouseEvent* event) override {
        // A held button keeps AnimateSelectionOutline from advancing on the timer. It is set
        // before the input handler runs, so the handler already sees the new state.
        m_view.m_bButtonDown = 1;
        m_view.m_input.OnClientButton(event);
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // event->buttons() lists the buttons still down after this release. With left and right
        // held, letting go of the left one leaves the flag at 1.
        m_view.m_bButtonDown = event->buttons() != Qt::NoButton ? 1 : 0;
        m_view.m_input.OnClientButton(event);
        event->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        m_view.m_input.OnClientButton(event);
        event->accept();
    }
    void leaveEvent(QEvent* event) override {
        QAbstractScrollArea::leaveEvent(event);
        m_view.m_input.OnClientLeave();
    }

private:
    CTumbexView& m_view;
};

// ---- construction ----------------------------------------------------------------

// A new tool starts on the active layer view; the view's class is known here.
CViewToolWnd::CViewToolWnd(unsigned commandId) : m_nCommandId(commandId) {
    // The cast gives null when no view is active or the active one is of another class, so a tool
    // may start without a view. A later activation or mouse move gives it one.
    m_pView = dynamic_cast<CTumbexView*>(g_appState.g_pActiveView);
    // Command 0 leaves the stored id of the earlier tool in place.
    if (commandId != 0) {
        WriteProfileInt("Command", "ID", static_cast<int>(commandId));
    }
    ImageToolkit().EmptyHook(0, 0);
}

CTumbexView::CTumbexView() {
    // Made without a parent: adding it to the layout of this widget makes it a child of the view,
    // which then deletes it.
    m_area = new CLayerViewArea(*this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_area);
    AttachWindow(this, m_area->viewport());
    m_endInputModes = [this] { m_input.EndInputModes(); };
    m_timer.setInterval(kTimerPeriodMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(kViewTimerId); });
    setFocusPolicy(Qt::StrongFocus);
    RegisterViewCommands();
    m_input.RegisterCommands();
    m_commands.RegisterCommands();
}

CTumbexView::~CTumbexView() {
    // Ended first, while the active view and the tool's view pointer are still as the input
    // handler knows them.
    m_input.EndInputModes();
    if (g_appState.g_pActiveView == this) {
        g_appState.g_pActiveView = nullptr;
    }
    if (CViewToolWnd* tool = CurrentViewTool()) {
        // An exception leaving a destructor would end the program, so it is reported here. The
        // tool's pointer is cleared after the try block, so a handler that failed cannot leave it
        // pointing at a destroyed view.
        try {
            tool->OnViewClosed(*this);
        } catch (...) {
            ReportException(std::current_exception());
        }
        if (tool->m_pView == this) {
            tool->m_pView = nullptr;
        }
    }
}

void CTumbexView::SetScreeningHook(ScreeningHook hook) {
    Screening() = std::move(hook);
}

bool CTumbexView::ScrollLockOn() {
    return g_scrollLock;
}

CTumbexDoc* CTumbexView::GetLayerDoc() const {
    return CTumbexDoc::Of(*this);
}

// Hides the framework's method of the same name and gives the layer model instead. Code here that
// needs the framework document, for its title or path, has to write CView::GetDocument().
ILayerDocument* CTumbexView::GetDocument() const {
    CTumbexDoc* doc = GetLayerDoc();
    return doc != nullptr ? &doc->Model() : nullptr;
}

std::optional<std::vector<orv::ColorRangeStat>> CTumbexView::GetColorStatistics() const {
    return orv::GetColorStatistics(ActiveImage(), !m_visibleLayers.empty());
}

bool CTumbexView::DrawColorLegend(CTiledImage& target, int left, int top, int columns,
                                  int cellWidth, int rowHeight) const {
    // Without statistics the result is false and nothing is drawn; the order of the two conditions
    // keeps the empty optional from being dereferenced.
    const auto records = GetColorStatistics();
    return records.has_value() &&
           orv::DrawColorLegend(target, left, top, columns, cellWidth, rowHeight, *records);
}

int CTumbexView::DrawColorLabel(CTiledImage& target, int x, int y, int spacing, int height,
                                std::string_view text) const {
    return orv::DrawColorLabel(target, x, y, spacing, height, text);
}

bool CTumbexView::DrawColorCodeCard(CTiledImage& target, const RECT& area, std::string_view prefix,
                                    std::string_view suffix) const {
    return orv::DrawColorCodeCard(target, area, prefix, suffix);
}

bool CTumbexView::DrawColorCodePage(CTiledImage& target, std::string_view firstPrefix,
                                    std::string_view secondPrefix, std::string_view suffix) const {
    return orv::DrawColorCodePage(target, firstPrefix, secondPrefix, suffix);
}

QRect CTumbexView::ClientRect() const {
    return QRect(QPoint(0, 0), m_area->viewport()->size());
}

// ---- geometry ----------------------------------------------------------------------

int CTumbexView::ClientToImage(int x, int y, POINT& out, const CTiledImage* target) const {
    orv::ImagePoint p;
    const int r = orv::ClientToImage(m_state, ActiveImage(), x, y, p, target);
    out = POINT{p.x, p.y};
    return r;
}

int CTumbexView::ClientToRepeatImage(int x, int y, POINT& out, const CTiledImage* target) const {
    orv::ImagePoint p;
    const int r = orv::ClientToRepeatImage(m_state, ActiveImage(), x, y, p, target);
    out = POINT{p.x, p.y};
    return r;
}

int CTumbexView::ImageToClient(int x, int y, POINT& out, const CTiledImage* target) const {
    orv::ImagePoint p;
    const int r = orv::ImageToClient(m_state, ActiveImage(), x, y, p, target);
    out = POINT{p.x, p.y};
    return r;
}

void CTumbexView::OnUpdate(CView*) {
    UpdateScrollBars();
    Invalidate(true);
}

void CTumbexView::RefreshFrameTitle() {
    // The title belongs to the child frame; a view placed in another kind of parent has none to
    // refresh.
    if (auto* frame = qobject_cast<CChildFrame*>(parentWidget())) {
        frame->OnUpdateFrameTitle();
    }
}

CFrameParts* CTumbexView::Frame() const {
    return CFrameParts::Of(this);
}

void CTumbexView::ResetRepeatOffsets() {
    m_state.repeatX = 0;
    m_state.repeatY = 0;
}

bool CTumbexView::CheckActiveLayerShown() {
    const CTumbexDoc* doc = GetLayerDoc();
    // Without a document the index is -1. It is looked up like a layer index and, as long as the
    // list holds real indexes, not found, so the message appears and the caller gets false.
    const int active = doc != nullptr ? doc->GetActiveLayerIndex() : -1;
    if (std::find(m_visibleLayers.begin(), m_visibleLayers.end(), active) !=
        m_visibleLayers.end()) {
        return true;
    }
    ShowMessageBox(LoadString(kStrInvisibleLayer));
    return false;
}

// ---- scroll bars -------------------------------------------------------------------

void CTumbexView::OnClientResized() {
    const QSize size = m_area->viewport()->size();
    // The state's client size is set before the first positions and the scroll ranges are worked
    // out, since both are computed from it.
    m_state.clientWidth = size.width();
    m_state.clientHeight = size.height();
    if (m_positionsPending) {
        // The window found its size after the initial update: the first
        // positions follow the size it really has.
        if (const CTiledImage* a = ActiveImage()) {
            const orv::LayerExtent e = orv::ExtentOf(*a);
            m_state.hpos = orv::InitialScrollPosition(m_state.zoom, m_state.clientWidth, e.width);
            m_state.vpos = orv::InitialScrollPosition(m_state.zoom, m_state.clientHeight, e.height);
        }
    }
    UpdateScrollBars();
}

void CTumbexView::SyncScrollBars() {
    for (QScrollBar* bar : {m_area->horizontalScrollBar(), m_area->verticalScrollBar()}) {
        // Blocks the bar's signals, so setting a value from the state does not come back as a
        // scroll. setValue clamps to the bar's range, which is why UpdateScrollBars sets the
        // ranges before it calls this.
        const QSignalBlocker block(bar);
        bar->setValue(bar == m_area->horizontalScrollBar() ? m_state.hpos : m_state.vpos);
    }
}

void CTumbexView::UpdateScrollBars() {
    const CTumbexDoc* doc = GetLayerDoc();
    const CTiledImage* a = ActiveImage();
    // Without a document, an active layer or shown layers there is no extent to scroll over, and
    // the bars keep their last ranges.
    if (doc == nullptr || doc->GetLayerCount() == 0 || a == nullptr || m_visibleLayers.empty()) {
        return;
    }
    const orv::LayerExtent e = orv::ExtentOf(*a);
    const orv::ScrollRange h =
        orv::ComputeScrollRange(m_state.zoom, m_state.clientWidth, e.width, a->m_nWidth);
    const orv::ScrollRange v =
        orv::ComputeScrollRange(m_state.zoom, m_state.clientHeight, e.height, a->m_nHeight);
    // Qt's range 0 .. E - 1 with page P is the maximum P + E - 2 of the model.
    QScrollBar* hb = m_area->horizontalScrollBar();
    QScrollBar* vb = m_area->verticalScrollBar();
    const QSignalBlocker bh(hb);
    const QSignalBlocker bv(vb);
    // With a page P of 800 and an extent E of 1000 the model's maximum is 1798, and 1798 - 800 + 1
    // = 999 is E - 1. The lower bound of 0 keeps the range valid when the extent is empty.
    hb->setRange(0, std::max(0, h.maximum - h.page + 1));
    hb->setPageStep(std::max(1, h.page));
    hb->setSingleStep(orv::ScrollLineStep(m_state.zoom));
    vb->setRange(0, std::max(0, v.maximum - v.page + 1));
    vb->setPageStep(std::max(1, v.page));
    vb->setSingleStep(orv::ScrollLineStep(m_state.zoom));
    SyncScrollBars();
}

void CTumbexView::OnInitialUpdate() {
    if (CTumbexDoc* doc = GetLayerDoc(); doc && m_visibleLayers.empty()) {
        // The pending layers can be taken once. A view that gets none starts with layer 0,
        // provided the document has a layer.
        m_visibleLayers = doc->TakePendingShown();
        if (m_visibleLayers.empty() && doc->GetLayerCount() > 0) {
            m_visibleLayers.push_front(0);
        }
    }
    // Fills the client size into the state, which the positions below are computed from.
    OnClientResized();
    const CTiledImage* a = ActiveImage();
    if (a == nullptr) {
        return;
    }
    const orv::LayerExtent e = orv::ExtentOf(*a);
    m_state.hpos = orv::InitialScrollPosition(m_state.zoom, m_state.clientWidth, e.width);
    m_state.vpos = orv::InitialScrollPosition(m_state.zoom, m_state.clientHeight, e.height);
    // Until the first paint a resize may still come from the window being laid out. While the flag
    // is set, OnClientResized chooses the start position again; PaintClient clears it, and from
    // then on a resize keeps the position.
    m_positionsPending = !m_painted;
    UpdateScrollBars();
    Invalidate(true);
}

void CTumbexView::OnScrollAction(bool horizontal, int action) {
    QScrollBar* bar = horizontal ? m_area->horizontalScrollBar() : m_area->verticalScrollBar();
    const std::optional<orv::ScrollCode> code = ScrollCodeOfAction<orv::ScrollCode>(action);
    if (!code) {
        return;
    }
    // During a drag sliderPosition() is where the user holds the thumb, while value() may still be
    // the old one. Scroll may choose another position, or none when there is nothing to move.
    Scroll(horizontal, *code, bar->sliderPosition());
    // The bar shows the position the view chose, not the one it computed.
    bar->setSliderPosition(horizontal ? m_state.hpos : m_state.vpos);
}

// The way in for commands and keys. They do not come from the bar, so the bar has to be brought up
// to date after the scroll.
void CTumbexView::OnHScroll(orv::ScrollCode code, int thumb) {
    Scroll(true, code, thumb);
    SyncScrollBars();
}

void CTumbexView::OnVScroll(orv::ScrollCode code, int thumb) {
    Scroll(false, code, thumb);
    SyncScrollBars();
}

void CTumbexView::Scroll(bool horizontal, orv::ScrollCode code, int thumb) {
    if (CViewToolWnd* tool = CurrentViewTool()) {
        // Phase 2 with no painter tells the tool that the view is about to scroll, before the
        // position changes; OnDraw uses phase 0 before the picture and phase 1 after it. It is
        // sent even when the scroll then turns out to move nothing.
        tool->OnViewDraw(2, *this, nullptr);
    }
    const CTiledImage* a = ActiveImage();
    if (a == nullptr) {
        return;
    }
    const orv::ScrollResult r = orv::Scroll(m_state, *a, horizontal, code, thumb);
    if (!r.moved) {
        return;
    }
    m_state.hpos = r.hpos;
    m_state.vpos = r.vpos;
    QWidget* client = m_area->viewport();
    // Set when moving the old pixels is not enough; the client is then painted in full and no
    // strip is worked out.
    if (r.wholeView) {
        client->update();
        return;
    }
    if (r.shift == 0) {
        return;
    }
    // Only the strip the move uncovers is painted again; with the rulers
    // shown their band along the scrolled axis stays where it is.
    QRect area = ClientRect();
    const bool rulers = RulersOn();
    if (rulers) {
        // With a ruler width of 20, a horizontal scroll moves the pixels from x = 20 on, so the
        // left ruler stays put. The top ruler's marks depend on the horizontal position, so that
        // band is repainted below; a vertical scroll swaps the roles.
        if (horizontal) {
            area.setLeft(m_nRulerWidth);
        } else {
            area.setTop(m_nRulerWidth);
        }
    }
    // Taken before the pixels move, as the outline already painted travels with them.
    const QRect before = OutlineBounds();
    if (horizontal) {
        client->scroll(r.shift, 0, area);
    } else {
        client->scroll(0, r.shift, area);
    }
    if (rulers) {
        client->update(horizontal ? QRect(0, 0, m_state.clientWidth, m_nRulerWidth)
                                  : QRect(0, 0, m_nRulerWidth, m_state.clientHeight));
    }
    // The overlays are drawn where they stand, not moved with the picture.
    if (!before.isEmpty()) {
        // Two places are repainted: where the scroll carried the outline's pixels, and where they
        // stood. With a shift of -10, bounds starting at x = 100 are repainted at 90 and at 100.
        client->update(before.translated(horizontal ? r.shift : 0, horizontal ? 0 : r.shift));
        client->update(before);
    }
    // The cross runs through the whole client, so a partial scroll would leave moved copies of its
    // lines behind.
    if (HairCrossOn()) {
        client->update();
    }
}

// ---- zoom, repeat, positions -------------------------------------------------------

void CTumbexView::SetZoom(int zoom) {
    // Zoom 0 is not a valid step and is stored as 1. The scroll ranges depend on the zoom and the
    // frame title shows it, so both follow.
    m_state.zoom = zoom == 0 ? 1 : zoom;
    UpdateScrollBars();
    Invalidate(true);
    RefreshFrameTitle();
}

void CTumbexView::OnZoomIn() {
    SetZoom(orv::ZoomIn(m_state.zoom));
}

void CTumbexView::OnZoomOut() {
    SetZoom(orv::ZoomOut(m_state.zoom));
}

void CTumbexView::OnToggleLayerRepeat() {
    CTiledImage* a = ActiveImage();
    if (a == nullptr) {
        return;
    }
    a->m_bEdgeEnable = a->m_bEdgeEnable == 1 ? 0 : 1;
    RefreshFrameTitle();
    UpdateScrollBars();
    Invalidate(true);
}

void CTumbexView::OnToggleDocRepeat() {
    CTumbexDoc* doc = GetLayerDoc();
    if (doc == nullptr) {
        return;
    }
    // Each layer is switched by itself and not set to a common state: where one repeats and
    // another does not, the two change places.
    for (int i = 0; i < doc->GetLayerCount(); ++i) {
        CTiledImage* layer = doc->GetLayer(i);
        layer->m_bEdgeEnable = layer->m_bEdgeEnable == 1 ? 0 : 1;
    }
    doc->SetModifiedFlag(true);
    doc->UpdateAllViews(nullptr);
}

void CTumbexView::ApplyPosition(orv::PositionCommand command) {
    orv::ApplyPosition(m_state, ActiveImage(), command);
    SyncScrollBars();
    Invalidate(true);
}

// ---- measuring aids ----------------------------------------------------------------

void CTumbexView::OnHairCross() {
    if (g_theApp == nullptr) {
        return;
    }
    // The flag and the point are shared by the views, and switching also forgets the last point: a
    // cross turned on again waits for the next mouse move. The other views show the change when
    // they next repaint.
    g_theApp->m_bHairCross = g_theApp->m_bHairCross ? 0 : 1;
    g_hairCrossPoint = QPoint(kHairCrossHidden, kHairCrossHidden);
    Invalidate(true);
}

void CTumbexView::OnDisplayGrid() {
    if (g_theApp == nullptr) {
        return;
    }
    g_theApp->m_bDisplayGrid = g_theApp->m_bDisplayGrid ? 0 : 1;
    Invalidate(true);
}

void CTumbexView::MoveHairCross(QPoint globalPoint) {
    QWidget* client = m_area->viewport();
    // The old point is mapped before it is replaced, because its two lines have to be erased. Four
    // strips one pixel wide are repainted, two for the old point and two for the new, instead of
    // the whole client.
    const QPoint old = client->mapFromGlobal(g_hairCrossPoint);
    const QPoint now = client->mapFromGlobal(globalPoint);
    const int w = m_state.clientWidth;
    const int h = m_state.clientHeight;
    client->update(QRect(0, old.y(), w, 1));
    client->update(QRect(old.x(), 0, 1, h));
    g_hairCrossPoint = globalPoint;
    client->update(QRect(0, now.y(), w, 1));
    client->update(QRect(now.x(), 0, 1, h));
}

// For callers that know only whether a button is held: a held one counts as the left button, and
// the modifiers are read from the keyboard at the time of the call.
void CTumbexView::OnClientMouseMove(QPoint point, bool buttonHeld) {
    OnClientMouseMove(point, buttonHeld ? Qt::MouseButtons(Qt::LeftButton) : Qt::MouseButtons(),
                      QApplication::keyboardModifiers());
}

void CTumbexView::OnClientMouseMove(QPoint point, Qt::MouseButtons buttons,
                                    Qt::KeyboardModifiers mods) {
    const bool buttonHeld = buttons != Qt::NoButton;
    CViewToolWnd* tool = CurrentViewTool();
    // The pointer brings the keyboard to the view, except to the Fetch
    // Repeat tool, whose fields keep it.
    if (!hasFocus() && !(tool != nullptr && tool->m_nCommandId == kFetchRepeatCommand)) {
        setFocus();
    }
    QWidget* client = m_area->viewport();
    if (RulersOn() && !GridOn()) {
        const int r = m_nRulerWidth;
        // The pointer marks in the ruler bands are repainted at the old point and at the new one.
        // That is why m_ptLastMouse changes only after this block.
        client->update(QRect(m_ptLastMouse.x(), 0, 1, r));
        client->update(QRect(0, m_ptLastMouse.y(), r, 1));
        client->update(QRect(point.x(), 0, 1, r));
        client->update(QRect(0, point.y(), r, 1));
    }
    m_ptLastMouse = point;
    m_bButtonDown = buttonHeld ? 1 : 0;
    if (HairCrossOn()) {
        MoveHairCross(client->mapToGlobal(point));
    }
    // A view that is not active still gets the focus, the marks and the hair cross, but no status
    // text, tool move or cursor change.
    if (g_appState.g_pActiveView != this) {
        return;
    }
    const int flags = CTumbexViewInput::MouseFlags(buttons, mods) + CTumbexViewInput::AltHeld();
    m_input.ShowCursorStatus(flags, point.x(), point.y());
    // A mode in the low four bits keeps mouse moves from the tool. Otherwise the tool is pointed
    // at this view first, so that its handler works on the view under the pointer.
    if ((m_nViewMode & 0xF) == 0 && tool != nullptr) {
        tool->m_pView = this;
        tool->OnToolMouseMove(flags, point.x(), point.y());
    }
    m_input.UpdateCursor();
}

std::optional<orv::UnitScale> CTumbexView::MeasureScale(int unit) const {
    const CTiledImage* a = ActiveImage();
    if (a == nullptr) {
        return std::nullopt;
    }
    POINT p0{}, p1{}, c0{}, c1{};
    // The two client corners are turned into whole image points, and these back into client
    // positions. The scale thus rests on pairs that belong together after rounding, not on the
    // corners themselves.
    ClientToImage(0, 0, p0, a);
    ClientToImage(m_state.clientWidth, m_state.clientHeight, p1, a);
    orv::ImagePoint q0, q1;
    orv::ImageToClientPlain(m_state, a, p0.x, p0.y, q0, a);
    orv::ImageToClientPlain(m_state, a, p1.x, p1.y, q1, a);
    c0 = POINT{q0.x, q0.y};
    c1 = POINT{q1.x, q1.y};
    return orv::ComputeUnitScale(p0.x, p0.y, p1.x, c0.x, c1.x, a->m_nDpi,
                                 orv::MeasureUnitFromWord(unit));
}

void CTumbexView::DrawGrid(QPainter& painter, const QRect& area) {
    if (g_theApp == nullptr) {
        return;
    }
    const GridSettings& grid = g_theApp->m_grid;
    const std::optional<orv::UnitScale> scale = MeasureScale(grid.unit);
    if (!scale) {
        return;
    }
    // The lines are laid out for the clip rectangle, so a small repaint does not need the whole
    // grid.
    const orv::GridDrawing drawing = orv::LayoutGrid(*scale, grid.distance, m_state.clientWidth,
                                                     m_state.clientHeight, ToClient(area));
    QPen pen(FromColorRef(static_cast<COLORREF>(grid.color)));
    pen.setWidth(1);
    switch (orv::GridLineStyleFromSetting(grid.lineStyle)) {
        case orv::GridLineStyle::Dashed:
            pen.setStyle(Qt::DashLine);
            break;
        case orv::GridLineStyle::Dotted:
            pen.setStyle(Qt::DotLine);
            break;
        case orv::GridLineStyle::Solid:
            break;
    }
    painter.save();
    painter.setPen(pen);
    for (const orv::ClientLine& l : drawing.lines) {
        painter.drawLine(l.x0, l.y0, l.x1, l.y1);
    }
    painter.restore();
}

void CTumbexView::DrawRulers(QPainter& painter, const QRect& area) {
    const int w = m_state.clientWidth;
    const int h = m_state.clientHeight;
    const int r = m_nRulerWidth;
    // A clip that touches neither band ends here, which keeps repaints in the middle of the
    // picture cheap.
    if (!orv::RulersMeetArea(ToClient(area), w, h, r) || g_theApp == nullptr) {
        return;
    }
    const std::optional<orv::UnitScale> scale = MeasureScale(g_theApp->m_nUnit & 0xF);
    if (!scale) {
        return;
    }
    const orv::RulerDrawing drawing = orv::LayoutRulers(*scale, w, h, r);
    // A scale without a major step has no marks to place. The test stands before the white bands
    // are drawn, so the picture stays visible there.
    if (drawing.majorPixels == 0) {
        return;
    }
    painter.save();
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    // A one-pixel outline covers one pixel more than the given size: with r = 20, a width of 19
    // fills x = 0 to 19, just the band.
    painter.drawRect(0, 0, r - 1, h - 1);
    painter.drawRect(0, 0, w - 1, r - 1);
    for (const orv::ClientLine& l : drawing.lines) {
        painter.drawLine(l.x0, l.y0, l.x1, l.y1);
    }
    QFont font = painter.font();
    font.setPixelSize(8);
    painter.setFont(font);
    for (const orv::RulerLabel& label : drawing.labels) {
        DrawRulerText(painter, label.x, label.y, label.text, label.vertical);
    }
    painter.restore();
}

QRect CTumbexView::OutlineBounds() const {
    // Starts as a null rectangle, which uniting leaves out, so the bounds begin with the first
    // point. Without points the result is empty, and the callers test for that before they
    // repaint.
    QRect bounds;
    for (const auto* list : {&m_outlineBlack, &m_outlineWhite}) {
        for (const QPoint& p : *list) {
            bounds |= QRect(p, QSize(1, 1));
        }
    }
    return bounds;
}

void CTumbexView::ClearOutline() {
    // The bounds come from the lists, so they have to be taken before the lists are cleared.
    const QRect old = OutlineBounds();
    m_outlineBlack.clear();
    m_outlineWhite.clear();
    if (!old.isEmpty()) {
        m_area->viewport()->update(old);
    }
}

// The overlays stand over the picture and are drawn last: the hair cross,
// the ruler pointer marks and the selection outline.
void CTumbexView::DrawOverlays(QPainter& painter) {
    const QRect client = ClientRect();
    if (HairCrossOn()) {
        const QPoint p = m_area->viewport()->mapFromGlobal(g_hairCrossPoint);
        painter.save();
        painter.setPen(QPen(RubberLineColor(), 1));
        for (const orv::ClientLine& l : orv::HairCrossLines(p.x(), p.y(), ToClient(client))) {
            painter.drawLine(l.x0, l.y0, l.x1, l.y1);
        }
        painter.restore();
    }
    // A negative x means the pointer has no place to mark yet.
    if (RulersOn() && m_ptLastMouse.x() >= 0) {
        painter.save();
        // Inverts the pixels already there, so the marks show on white paper as well as on black
        // ruler lines, and the pen's colour does not matter.
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        painter.setPen(Qt::black);
        for (const orv::ClientLine& l : orv::RulerPointerMarks(m_ptLastMouse.x(), m_ptLastMouse.y(),
                                                               m_nRulerWidth, GridOn())) {
            painter.drawLine(l.x0, l.y0, l.x1, l.y1);
        }
        painter.restore();
    }
    if (!m_outlineBlack.empty() || !m_outlineWhite.empty()) {
        painter.save();
        painter.setPen(Qt::black);
        painter.drawPoints(m_outlineBlack.data(), static_cast<int>(m_outlineBlack.size()));
        painter.setPen(Qt::white);
        painter.drawPoints(m_outlineWhite.data(), static_cast<int>(m_outlineWhite.size()));
        painter.restore();
    }
}

// ---- painting ----------------------------------------------------------------------

void CTumbexView::PaintClient(const QRect& clip) {
    QPainter painter(m_area->viewport());
    // Valid for the length of OnDraw only. A direct call of OnDraw finds it empty and draws the
    // whole client; OnDraw reports its exceptions itself, so the reset below is reached.
    m_drawClip = clip;
    OnDraw(painter);
    m_drawClip = QRect();
    m_painted = true;
    m_positionsPending = false;
}

void CTumbexView::DrawPicture(QPainter& painter, orv::ComposedPicture& picture) {
    // m_frame belongs to the view so that ToQImage can reuse its memory in the next paint.
    ToQImage(picture, m_frame);
    painter.drawImage(QPoint(picture.destination.left, picture.destination.top), m_frame);
}

void CTumbexView::OnDraw(QPainter& painter) {
    try {
        if (!m_printing) {
            RefreshFrameTitle();
        }
        CTumbexDoc* doc = GetLayerDoc();
        // Repairs an empty list before composing, so a document with layers shows at least its
        // first one.
        if (doc != nullptr && doc->GetLayerCount() > 0 && m_visibleLayers.empty()) {
            m_visibleLayers.push_front(0);
        }
        const QRect clip = m_drawClip.isEmpty() ? ClientRect() : m_drawClip;
        CViewToolWnd* tool = CurrentViewTool();
        if (tool != nullptr) {
            tool->OnViewDraw(0, *this, &painter);
        }
        int result = -1;
        // m_picture lives from paint to paint. Without a document nothing is composed into it, and
        // margins left from the last paint would be filled again.
        m_picture.margins.clear();
        if (doc != nullptr) {
            const orv::CLayerDocModel& model = doc->Model();
            orv::LayerStackView stack{model.Layers(),
                                      model.GetActiveLayerIndex(),
                                      model.m_nBlendMode,
                                      {m_visibleLayers.begin(), m_visibleLayers.end()}};
            m_composedAreas.push_back(clip);
            result = orv::ComposeVisibleLayers(m_state, stack, ToClient(clip), m_picture);
        }
        for (const orv::ClientRect& margin : m_picture.margins) {
            painter.fillRect(ToQRect(margin), QColor(192, 192, 192));
        }
        // 0 means that a picture was composed. With the start value -1, or another result, the
        // margins, grid, rulers and overlays are still drawn.
        if (result == 0) {
            if (tool != nullptr) {
                // The tool and then the screening hook get the picture after composing and before
                // its conversion, the last point at which a change to its bits or palette can
                // still show.
                tool->OnViewDrawExtra(*this, m_picture.singleLayer, m_picture);
            }
            // Screening applies to a single 8-bit layer. Several layers composed together give no
            // singleLayer to screen by, and without an installed hook the picture stays as it is.
            if (m_picture.singleLayer != nullptr && m_picture.info.bmiHeader.biBitCount == 8 &&
                Screening()) {
                Screening()(*m_picture.singleLayer, m_state.zoom, m_picture.info,
                            std::span<std::uint8_t>(m_picture.bits));
            }
            DrawPicture(painter, m_picture);
        }
        // The order decides what covers what: the grid lies on the picture, the rulers on the
        // grid, the tool's drawing on both, and the overlays on top. Overlays are the screen's
        // alone and stay out while m_printing is set.
        if (GridOn()) {
            DrawGrid(painter, clip);
        }
        if (RulersOn()) {
            DrawRulers(painter, clip);
        }
        if (tool != nullptr) {
            tool->OnViewDraw(1, *this, &painter);
        }
        if (!m_printing) {
            DrawOverlays(painter);
        }
    } catch (...) {
        // Reported here, because an exception must not travel through Qt's event handling.
        ReportException(std::current_exception());
    }
}

// ---- selection outline -------------------------------------------------------------

void CTumbexView::OnTimer(int id) {
    // Other timer ids belong to the current tool; without one they are ignored.
    if (id != kViewTimerId) {
        if (CViewToolWnd* tool = CurrentViewTool()) {
            tool->OnToolTimer(id);
        }
        return;
    }
    try {
        AnimateSelectionOutline(true);
    } catch (...) {
        ReportException(std::current_exception());
    }
}

void CTumbexView::AnimateSelectionOutline(bool fromTimer) {
    // While a button is held, the timer leaves the outline as it is. A direct call with fromTimer
    // false still rebuilds it.
    if (fromTimer && m_bButtonDown) {
        return;
    }
    const CTumbexDoc* doc = GetLayerDoc();
    const CTiledImage* a = ActiveImage();
    const CTiledImage* mask = doc != nullptr ? doc->GetRegionImage() : nullptr;
    // Both the model's flag and the program-wide one have to be set. When either is off, the old
    // outline is erased instead of being left on the screen.
    if (doc == nullptr || a == nullptr || mask == nullptr || !doc->Model().m_bRegionValid ||
        !g_appState.m_bRegionValid) {
        ClearOutline();
        return;
    }
    // The pattern repeats after eight steps of i + j, four black and four white, and a step of the
    // phase shifts it by one point. A point with i + j = 3 is black in phase 0 and white in phase
    // 1, since 1 + 3 is no longer below 4.
    m_nAntsPhase = (m_nAntsPhase + 1) % 8;
    // Widens the client area by the size of the zoom, at least one pixel, before it becomes image
    // coordinates. Zoom -4 asks from -4, -4 to 4 pixels beyond the far corner.
    const int grow = std::max(1, std::abs(m_state.zoom));
    POINT i0{}, i1{};
    ClientToImage(-grow, -grow, i0, a);
    ClientToImage(m_state.clientWidth + grow, m_state.clientHeight + grow, i1, a);
    const RECT sel = doc->GetRegionRect();
    // Cuts the region down to what is in view, so the buffer below is no larger than needed. With
    // the region from 100, a mask 50 wide and the view showing 120 to 400, the part kept runs from
    // 120 to 150.
    const int left = std::max<int>(i0.x, sel.left);
    const int top = std::max<int>(i0.y, sel.top);
    const int right = std::min<int>(i1.x, sel.left + mask->m_nWidth);
    const int bottom = std::min<int>(i1.y, sel.top + mask->m_nHeight);
    if (right <= left || bottom <= top) {
        ClearOutline();
        return;
    }
    POINT c1{}, c2{};
    ImageToClient(left, top, c1, a);
    ImageToClient(right, bottom, c2, a);
    const int cw = c2.x - c1.x;
    const int ch = c2.y - c1.y;
    if (cw <= 0 || ch <= 0) {
        ClearOutline();
        return;
    }
    // The mask stretched to the view inside a one-pixel border of 255, rows bottom-up.
    const int bw = cw + 2;
    const int bh = ch + 2;
    // Rounds the bordered width cw + 2 up to a multiple of four, the row length of a bitmap: cw =
    // 6 gives 8, and cw = 7 gives 12 for its 9 bytes.
    const std::int64_t row = (static_cast<std::int64_t>(cw) + 5) / 4 * 4;
    std::vector<BYTE> bits(static_cast<std::size_t>(row * bh), 255);
    BITMAPINFOHEADER header{};
    header.biWidth = bw;
    header.biHeight = bh;
    header.biBitCount = 8;
    // Writes at 1, 1 to leave the border untouched. The source offset counts from the mask's own
    // corner: an image column of 120 in a region starting at 100 is mask column 20.
    StretchToDC(*mask, header, bits, 1, 1, cw, ch, left - sel.left, top - sel.top, right - left,
                bottom - top, 0, 0);
    const QRect old = OutlineBounds();
    m_outlineBlack.clear();
    m_outlineWhite.clear();
    auto at = [&](int i, int j) {
        return static_cast<int>(bits[static_cast<std::size_t>(j * row + i)]);
    };
    for (int j = 1; j <= ch; ++j) {
        for (int i = 1; i <= cw; ++i) {
            const int p = at(i, j);
            // Finds the pixels of 0 that touch 255. A 0 with one neighbour of 255 gives exactly
            // 255 and is kept; a pixel of 255 cannot get above 0. The border lets the loop read
            // four neighbours without bounds tests, and closes the outline where the mask is cut
            // off.
            if (at(i, j + 1) + at(i, j - 1) + at(i - 1, j) + at(i + 1, j) - 4 * p < 255) {
                continue;
            }
            // Takes the border and the bottom-up rows back out: j = 1 is the lowest row, c2.y - 1,
            // and j = ch the highest, c1.y. i = 1 is the column c1.x.
            const QPoint point(c1.x + i - 1, c2.y - j);
            ((m_nAntsPhase + i + j) % 8 < 4 ? m_outlineBlack : m_outlineWhite).push_back(point);
        }
    }
    QWidget* client = m_area->viewport();
    // The old places are repainted to erase them and the new ones to draw them, as the two may
    // differ after a zoom, a scroll or a changed region.
    if (!old.isEmpty()) {
        client->update(old);
    }
    const QRect now = OutlineBounds();
    if (!now.isEmpty()) {
        client->update(now);
    }
}

// ---- activation --------------------------------------------------------------------

void CTumbexView::OnActivateView(bool activate, CView* activated, CView* deactivated) {
    // A PostScript import activates windows while it runs: the views wait.
    if (orv::ps::PsImportBusy()) {
        return;
    }
    CFrameParts* frame = Frame();
    CLayersPanelLink* panel = CLayersPanelLink::Current();
    if (activate) {
        if (frame != nullptr) {
            // Layer editing: the layout's position bar and its bar go, the
            // editing bar and the Layers panel come back when a layout view
            // hid them, and the editing bar when the window started without it.
            if (QWidget* position = PositionBarOf(*frame); position && position->isVisible()) {
                position->hide();
                g_sharedBarFlags.positionBarHiddenByLayerView = true;
            }
            if (QToolBar* layoutBar = frame->Toolbar(kToolbarLayout);
                layoutBar && layoutBar->isVisible()) {
                layoutBar->hide();
                g_sharedBarFlags.layoutBarHiddenByLayerView = true;
            }
            // The flags record that something else hid a bar. They are cleared once the bar is
            // back, so one the user closes later is not forced open again by each activation.
            if (g_sharedBarFlags.mainBarHiddenByLayoutView || g_mainWindowShown != 0) {
                if (QToolBar* main = frame->Toolbar(kToolbarMain)) {
                    main->show();
                }
                g_sharedBarFlags.mainBarHiddenByLayoutView = false;
                g_mainWindowShown = 0;
            }
            if (g_sharedBarFlags.layersPanelHiddenByLayoutView) {
                if (QDockWidget* dock = frame->LayersDock()) {
                    dock->show();
                }
                g_sharedBarFlags.layersPanelHiddenByLayoutView = false;
            }
        }
        m_timer.start();
        m_nTimerId = kViewTimerId;
        const CTiledImage* before = nullptr;
        // The earlier view's image is read before g_pActiveView is replaced. The comparison below
        // needs it to tell whether the active layer really changes.
        if (auto* previous = dynamic_cast<CTumbexView*>(g_appState.g_pActiveView)) {
            before = previous->ActiveImage();
        }
        g_appState.g_pActiveView = this;
        if (panel != nullptr) {
            panel->ShowView(this);
        }
        if (CViewToolWnd* tool = CurrentViewTool(); tool && tool->m_pView != this) {
            // Called while the tool's m_pView still names the earlier view, so the tool can finish
            // there before it is moved over.
            tool->OnViewActivated(*this);
            tool->m_pView = this;
        }
        // Setting the same index again with notify on makes the model announce its active layer.
        // When both views show the same image, nothing is announced.
        if (CTumbexDoc* doc = GetLayerDoc(); doc && ActiveImage() != before) {
            doc->SetActiveLayer(doc->GetActiveLayerIndex(), true);
        }
    } else {
        m_input.EndInputModes();
        if (panel != nullptr) {
            panel->DropView(this);
        }
        // The id says whether this view's timer was started, so a deactivation without an
        // activation before it does not repaint. The lists are cleared directly, since the whole
        // view is redrawn anyway.
        if (m_nTimerId == kViewTimerId) {
            m_timer.stop();
            m_nTimerId = 0;
            m_outlineBlack.clear();
            m_outlineWhite.clear();
            Invalidate(true);
        }
        // The frame may already have another active view. The cast gives null when it has none or
        // when that view is not a layer view, and the layer commands then find nothing to work on.
        CView* now = frame != nullptr ? frame->ActiveView() : nullptr;
        g_appState.g_pActiveView = dynamic_cast<ILayerView*>(now);
    }
    CView::OnActivateView(activate, activated, deactivated);
}

// ---- keys and commands -------------------------------------------------------------

void CTumbexView::RegisterViewCommands() {
    using orv::PositionCommand;
    using orv::ScrollCode;
    OnCommand(32811, [this] { OnZoomIn(); });
    OnCommand(32777, [this] { OnZoomOut(); });
    for (unsigned id : {32812u, 32860u}) {
        OnCommand(id, [this] { OnToggleLayerRepeat(); });
    }
    OnCommand(32861, [this] { OnToggleDocRepeat(); });
    // The steps of ten are sent as thumb positions, so they pass through the same limits in
    // orv::Scroll as a drag. From position 5, ten back asks for -5.
    OnCommand(32778, [this] { OnVScroll(ScrollCode::Thumb, m_state.vpos + 10); });
    OnCommand(32785, [this] { OnVScroll(ScrollCode::Thumb, m_state.vpos - 10); });
    OnCommand(32781, [this] { OnHScroll(ScrollCode::Thumb, m_state.hpos - 10); });
    OnCommand(32784, [this] { OnHScroll(ScrollCode::Thumb, m_state.hpos + 10); });
    OnCommand(32780, [this] { OnHScroll(ScrollCode::Start); });
    OnCommand(32779, [this] { OnHScroll(ScrollCode::End); });
    OnCommand(32783, [this] { OnVScroll(ScrollCode::Start); });
    OnCommand(32782, [this] { OnVScroll(ScrollCode::End); });
    OnCommand(32786, [this] { OnVScroll(ScrollCode::LineForward); });
    OnCommand(32793, [this] { OnVScroll(ScrollCode::LineBack); });
    OnCommand(32789, [this] { OnHScroll(ScrollCode::LineBack); });
    OnCommand(32792, [this] { OnHScroll(ScrollCode::LineForward); });
    OnCommand(32787, [this] { OnHScroll(ScrollCode::PageForward); });
    OnCommand(32788, [this] { OnHScroll(ScrollCode::PageBack); });
    OnCommand(32790, [this] { OnVScroll(ScrollCode::PageForward); });
    OnCommand(32791, [this] { OnVScroll(ScrollCode::PageBack); });
    const std::pair<unsigned, PositionCommand> positions[] = {
        {32794, PositionCommand::Centre},      {32795, PositionCommand::TopLeft},
        {32796, PositionCommand::BottomLeft},  {32797, PositionCommand::TopRight},
        {32798, PositionCommand::BottomRight}, {32799, PositionCommand::TopEdge},
        {32800, PositionCommand::BottomEdge},  {32801, PositionCommand::LeftEdge},
        {32802, PositionCommand::RightEdge}};
    for (const auto& entry : positions) {
        const PositionCommand command = entry.second;
        // The command is captured by value, because the table and the loop variable are gone when
        // the handler runs.
        OnCommand(entry.first, [this, command] { ApplyPosition(command); });
    }
    for (unsigned id : {ID_FILE_PRINT, 32915u, 32977u}) {
        OnCommand(id, [this] { OnFilePrint(); });
    }
    OnCommand(ID_FILE_PRINT_DIRECT, [this] { OnFilePrintDirect(); });
    for (unsigned id : {ID_FILE_PRINT_PREVIEW, 32918u, 32914u}) {
        OnCommand(id, [this] { OnFilePrintPreview(); });
    }
    OnCommand(20018, [this] { OnHairCross(); });
    CCmdTarget::OnUpdate(20018, [](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(HairCrossOn() ? 1 : 0);
    });
    OnCommand(20020, [this] { OnDisplayGrid(); });
    CCmdTarget::OnUpdate(20020, [](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(GridOn() ? 1 : 0);
    });
}

// Looks a key up as a command first, then tries the Alt handling, the plain arrows, the input
// handler and last the framework. The order matters: a command found in the table takes the key
// from the later steps.
void CTumbexView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Alt) {
        m_input.OnSysKeyDown(event);
        event->accept();
        return;
    }
    // Drops the other modifiers, above all the keypad one, so that keypad keys match the tables.
    // The comparisons are exact: Ctrl and Shift together match none of them.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    const int key = event->key();
    if (key == Qt::Key_ScrollLock) {
        g_scrollLock = !g_scrollLock;
        return;
    }
    unsigned id = 0;
    if (mods == Qt::ControlModifier) {
        switch (key) {
            case Qt::Key_Down:
                id = 32778;
                break;
            case Qt::Key_Up:
                id = 32785;
                break;
            case Qt::Key_Left:
                id = 32781;
                break;
            case Qt::Key_Right:
                id = 32784;
                break;
            case Qt::Key_Home:
                id = 32780;
                break;
            case Qt::Key_End:
                id = 32779;
                break;
            case Qt::Key_PageUp:
                id = 32783;
                break;
            case Qt::Key_PageDown:
                id = 32782;
                break;
            default:
                break;
        }
    } else if (mods == Qt::ShiftModifier) {
        switch (key) {
            case Qt::Key_Down:
                id = 32786;
                break;
            case Qt::Key_Up:
                id = 32793;
                break;
            case Qt::Key_Left:
                id = 32789;
                break;
            case Qt::Key_Right:
                id = 32792;
                break;
            // Many keyboards type plus with Shift held, so it zooms in here as well as without a
            // modifier below.
            case Qt::Key_Plus:
                id = 32811;
                break;
            default:
                break;
        }
    } else if (mods == Qt::AltModifier) {
        switch (key) {
            // Qt reports the middle key of the keypad as Clear when Num Lock is off.
            case Qt::Key_Clear:
                id = 32794;
                break;
            case Qt::Key_Home:
                id = 32795;
                break;
            case Qt::Key_End:
                id = 32796;
                break;
            case Qt::Key_PageUp:
                id = 32797;
                break;
            case Qt::Key_PageDown:
                id = 32798;
                break;
            case Qt::Key_Up:
                id = 32799;
                break;
            case Qt::Key_Down:
                id = 32800;
                break;
            case Qt::Key_Left:
                id = 32801;
                break;
            case Qt::Key_Right:
                id = 32802;
                break;
            case Qt::Key_D:
                id = 32812;
                break;
            case Qt::Key_X:
                id = 32830;
                break;
            default:
                break;
        }
    } else if (mods == Qt::NoModifier) {
        switch (key) {
            case Qt::Key_Plus:
                id = 32811;
                break;
            case Qt::Key_Minus:
                id = 32777;
                break;
            case Qt::Key_Right:
                // With Scroll Lock on, the arrows scroll by a page. Otherwise the id stays 0 and
                // the key goes on to the line scrolling further down.
                id = g_scrollLock ? 32787 : 0;
                break;
            case Qt::Key_Left:
                id = g_scrollLock ? 32788 : 0;
                break;
            case Qt::Key_Down:
                id = g_scrollLock ? 32790 : 0;
                break;
            case Qt::Key_Up:
                id = g_scrollLock ? 32791 : 0;
                break;
            default:
                break;
        }
    }
    // When nothing takes the command, the key is not lost but goes on to the steps below.
    if (id != 0 && OnCmdMsg(id, nullptr)) {
        event->accept();
        return;
    }
    // Stands before the arrows, so an arrow with Alt that no command took does not scroll a line.
    if (event->modifiers() & Qt::AltModifier) {
        m_input.OnSysKeyDown(event);
        event->accept();
        return;
    }
    // The arrows that no command took scroll one line.
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        OnHScroll(key == Qt::Key_Left ? orv::ScrollCode::LineBack : orv::ScrollCode::LineForward);
        event->accept();
        return;
    }
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        OnVScroll(key == Qt::Key_Up ? orv::ScrollCode::LineBack : orv::ScrollCode::LineForward);
        event->accept();
        return;
    }
    if (m_input.OnViewKey(event)) {
        event->accept();
        return;
    }
    CView::keyPressEvent(event);
}

void CTumbexView::keyReleaseEvent(QKeyEvent* event) {
    // Catches the release of Alt itself and of other keys let go while Alt is still down, to match
    // the presses handed to OnSysKeyDown.
    if (event->key() == Qt::Key_Alt || (event->modifiers() & Qt::AltModifier)) {
        m_input.OnSysKeyUp(event);
        // Alt alone belongs to the view's colour sampling, not to the menu bar.
        event->accept();
        return;
    }
    m_input.OnKeyUp(event);
    CView::keyReleaseEvent(event);
}

void CTumbexView::focusOutEvent(QFocusEvent* event) {
    CView::focusOutEvent(event);
    // Told which widget has the focus now, null when none in the program has it, so the handler
    // can judge by where the keyboard went.
    m_input.OnFocusOut(QApplication::focusWidget());
}

bool CTumbexView::event(QEvent* event) {
    // A key held while the window goes to the background may be released in another one, where
    // this view does not see it, so the modes end here.
    if (event->type() == QEvent::WindowDeactivate) {
        m_input.EndInputModes();
    }
    // Alt alone is the view's colour sampling: taken here, it never reaches
    // the menu bar, which would otherwise take the keyboard on its release.
    if (event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt) {
        event->accept();
        return true;
    }
    return CView::event(event);
}

// ---- printing ----------------------------------------------------------------------

bool CTumbexView::PrintTo(QPrinter& printer) {
    // A highlighted palette entry is the screen's, never the paper's.
    m_input.EndInputModes();
    CTumbexDoc* doc = GetLayerDoc();
    if (doc == nullptr || doc->GetLayerCount() == 0) {
        return false;
    }
    const orv::CLayerDocModel& model = doc->Model();
    const int activeIndex = model.GetActiveLayerIndex();
    const CTiledImage* active =
        activeIndex >= 0 ? model.Layers()[static_cast<std::size_t>(activeIndex)] : nullptr;
    // Without an active layer there is no size or resolution to plan the pages from.
    if (active == nullptr) {
        return false;
    }
    if (m_visibleLayers.empty()) {
        m_visibleLayers.push_front(0);
    }
    const orv::LayerStackView stack{model.Layers(),
                                    activeIndex,
                                    model.m_nBlendMode,
                                    {m_visibleLayers.begin(), m_visibleLayers.end()}};
    // Puts the painter's origin at the corner of the printable area, whose size in device pixels
    // the page plan uses.
    printer.setFullPage(false);
    const int resolution = printer.resolution();
    const QRect area = printer.pageLayout().paintRectPixels(resolution);
    const std::vector<orv::PrintPage> pages =
        orv::PlanPrintPages(active->m_nWidth, active->m_nHeight, active->m_nDpi, resolution,
                            area.width(), area.height());
    if (pages.empty()) {
        return false;
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        return false;
    }
    // A lossy picture on paper would not be the picture on the screen.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const orv::PrintPage& page = pages[i];
        // begin() has already opened the first page, so a new one is asked for from the second on.
        // Asking before the first as well would put out an empty sheet.
        if (i > 0 && !printer.newPage()) {
            painter.end();
            return false;
        }
        const int w = page.source.right - page.source.left;
        const int h = page.source.bottom - page.source.top;
        CTiledImage piece;
        // Starts white, so places no layer covers print as paper. Each page composes only its own
        // part of the picture, which keeps the memory to one page's piece at a time.
        piece.CreateFilled(w, h, 24, RGB(255, 255, 255));
        if (orv::ComposeIntoImage(stack, page.source, {0, 0, w, h}, piece) != 0) {
            painter.end();
            return false;
        }
        painter.save();
        // The picture is scaled into the device rectangle but may mark only the clip; save and
        // restore keep this page's clip from cutting the next one.
        painter.setClipRect(QRect(page.clip.left, page.clip.top, page.clip.right - page.clip.left,
                                  page.clip.bottom - page.clip.top));
        painter.drawImage(
            QRect(page.device.left, page.device.top, page.device.right - page.device.left,
                  page.device.bottom - page.device.top),
            PictureToQImage(piece));
        painter.restore();
    }
    // Ending the painter can itself fail, so its result counts as the result of the print.
    return painter.end();
}

void CTumbexView::ThrowPrintFailure(const QPrinter& printer) const {
    // Names the printer (or the file a file printer writes) and why it
    // refused: a folder that cannot take the file, or a printer this system
    // does not know.
    const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
    if (toFile ? printer.outputFileName().isEmpty() : printer.printerName().isEmpty()) {
        // No system printer at all (without one the toolkit falls back to a
        // file printer with no file): the picture's name, and the two ways it
        // can still be printed.
        const CDocument* doc = CView::GetDocument();
        const std::string picture =
            doc == nullptr ? std::string()
                           : (doc->GetPathName().empty() ? doc->GetTitle() : doc->GetPathName());
        throw ErrorId(orv::Error::kPlainText,
                      {orv::ErrorArg(orv::FormatC(LoadString(IDS_NO_SYSTEM_PRINTER).c_str(),
                                                  picture.c_str()))});
    }
    std::string name;
    // The general reason, used when none of the checks below finds a more exact one.
    int err = EIO;
    if (toFile) {
        const std::filesystem::path file = printer.outputFileName().toStdString();
        name = file.string();
        // A bare file name has no parent, and access() on an empty path would report a missing
        // folder instead of testing the current one.
        const std::filesystem::path folder =
            file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
        if (::access(folder.c_str(), W_OK) != 0) {
            // errno is read at once, as a later call could overwrite it.
            err = errno;
        }
    } else {
        name = printer.printerName().toStdString();
        if (QPrinterInfo::printerInfo(printer.printerName()).isNull()) {
            err = ENODEV;
        }
    }
    const std::string reason = orv::ErrnoText(err);
    throw ErrorId(orv::Error::kPlainText,
                  {orv::ErrorArg(LoadString(IDS_FAILED_START_PRINT) + "\n" +
                                 orv::FormatC(LoadString(IDS_PRINTER_REFUSED).c_str(), name.c_str(),
                                              reason.c_str()))});
}

void CTumbexView::OnFilePrint() {
    QPrinter local(QPrinter::HighResolution);
    QPrinter& printer = g_theApp != nullptr ? g_theApp->Printer() : local;
    QPrintDialog dialog(&printer, this);
    // A cancelled dialog is no failure and ends quietly. The application's printer is passed by
    // reference, so choices made in the dialog also hold for later prints.
    if (dialog.exec() == QDialog::Accepted && !PrintTo(printer)) {
        ThrowPrintFailure(printer);
    }
}

bool CTumbexView::OnCmdMsg(unsigned id, CCmdUI* ui) {
    if (id != ID_FILE_PRINT_DIRECT || ui != nullptr) {
        return CView::OnCmdMsg(id, ui);
    }
    // The framework reports whether a handler exists, not whether the print worked. So the flag is
    // cleared first, OnFilePrintDirect sets it as its last step, and the caller gets that. Update
    // queries, which carry a ui, take the normal way.
    m_lastPrintOk = false;
    CView::OnCmdMsg(id, nullptr);
    return m_lastPrintOk;
}

void CTumbexView::OnFilePrintDirect() {
    std::unique_ptr<QPrinter> made;
    QPrinter* printer = nullptr;
    if (m_makePrinter) {
        made = m_makePrinter();
        printer = made.get();
    } else if (g_theApp != nullptr) {
        // The printer Print Setup chose (or the one of a /pt command).
        printer = &g_theApp->Printer();
    } else {
        made = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer = made.get();
    }
    if (printer == nullptr) {
        // Reached when m_makePrinter is set but returns no printer.
        throw ErrorId(IDS_FAILED_START_PRINT);
    }
    if (!PrintTo(*printer)) {
        ThrowPrintFailure(*printer);
    }
    m_lastPrintOk = true;
}

void CTumbexView::OnFilePrintPreview() {
    QPrinter local(QPrinter::HighResolution);
    QPrinter& printer = g_theApp != nullptr ? g_theApp->Printer() : local;
    QPrintPreviewDialog dialog(&printer, this);
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter* page) { PrintTo(*page); });
    dialog.exec();
}

// ---- template and main-frame commands ----------------------------------------------

namespace {

CTumbexView* ActiveLayerView() {
    // Null when no view is active or when the active one is of another class, such as a layout
    // view. The helpers below pass this null on, and the commands then do nothing.
    return dynamic_cast<CTumbexView*>(g_appState.g_pActiveView);
}

CTumbexDoc* ActiveLayerDoc() {
    CTumbexView* view = ActiveLayerView();
    return view != nullptr ? view->GetLayerDoc() : nullptr;
}

CTiledImage* ActiveLayerImage() {
    CTumbexView* view = ActiveLayerView();
    return view != nullptr ? view->ActiveImage() : nullptr;
}

void RedrawActiveView() {
    if (CTumbexView* view = ActiveLayerView()) {
        view->UpdateScrollBars();
        view->Invalidate(true);
    }
}

// An update handler enabling the command for an active layer of the given
// depth (0: any depth).
CCmdTarget::UpdateHandler EnabledForDepth(int bits) {
    // The depth is captured, but the image is looked up at each update, so the entry follows a
    // change of layer or of its depth.
    return [bits](CCmdUI& ui) {
        const CTiledImage* image = ActiveLayerImage();
        ui.Enable(image != nullptr && (bits == 0 || image->m_nBits == bits));
    };
}

void ResetInk(CTiledImage& image) {
    // Compares the colour as one number: 0xFEFEFE and 0xFFFFFF become 0, as does 0xFF0000, while
    // 0xFEFEFD stays.
    if (image.m_crInk > 0xFEFEFDu) {
        image.m_crInk = 0;
    }
}

void RunOnActiveDoc(int (*command)(orv::CLayerDocModel&)) {
    CTumbexDoc* doc = ActiveLayerDoc();
    if (doc == nullptr) {
        return;
    }
    // Tools are released before the command changes the layers, so that none goes on working on an
    // image that is being altered. The redraw follows whatever the command returns.
    ImageToolkit().ReleaseTools();
    command(doc->Model());
    RedrawActiveView();
}

}  // namespace

void RegisterLayerDocTemplate(CTumbexApp& app) {
    app.AddDocTemplate(std::make_unique<CDocTemplate>(
        kTemplateLayer, [] { return std::make_unique<CTumbexDoc>(); },
        []() -> CView* { return new CTumbexView; }));
    CChildFrame::SetTitleFormatter([](CChildFrame& frame, std::string& title) {
        const CDocument* doc = frame.GetActiveDocument();
        auto* view = dynamic_cast<CTumbexView*>(frame.GetActiveView());
        if (doc == nullptr) {
            // Without a document the title stays as it came in.
            return true;
        }
        const int windows = static_cast<int>(doc->Views().size());
        const CTiledImage* image = view != nullptr ? view->ActiveImage() : nullptr;
        if (image == nullptr) {
            // Jobs and templates show their title as it is.
            const std::optional<std::string> plain =
                FormatChildTitle(doc->GetTitle(), windows, frame.WindowNumber(), nullptr);
            if (plain) {
                title = *plain;
            }
            // False, with the title untouched, is returned in one case: a layer view without an
            // active image for which no plain title could be formed. Views of other kinds give
            // true either way.
            return plain.has_value() || view == nullptr;
        }
        LayerTitleInfo info;
        info.width = image->m_nWidth;
        info.height = image->m_nHeight;
        info.bitsPerPixel = image->m_nBits;
        info.zoom = view->State().zoom;
        info.edgeEnable = image->m_bEdgeEnable != 0;
        info.edgeMode = image->m_nEdgeMode;
        info.shiftNum = image->m_nShiftNum;
        info.shiftDen = image->m_nShiftDen;
        info.dpi = image->m_nDpi;
        // Dereferenced without a test, so FormatChildTitle has to return a title whenever it is
        // given layer data.
        title = *FormatChildTitle(doc->GetTitle(), windows, frame.WindowNumber(), &info);
        return true;
    });
}

void RegisterLayerCommands(CCommandRegistry& registry) {
    const auto frame = CmdLevel::MainFrame;
    registry.SetHandler(
        32919, frame,
        [] {
            CTiledImage* image = ActiveLayerImage();
            // Tested again although the update handler disables the command, since a command can
            // also be sent without a menu asking first.
            if (image == nullptr || image->m_nBits != 8) {
                return;
            }
            ImageToolkit().ReleaseTools();
            ImageToolkit().PaletteToGray(*image);
            ResetInk(*image);
            image->m_bModified = 1;
            RedrawActiveView();
        },
        EnabledForDepth(8));
    registry.SetHandler(
        32921, frame,
        [] {
            CTiledImage* image = ActiveLayerImage();
            if (image == nullptr) {
                return;
            }
            ImageToolkit().InvertImage(image);
            image->m_bModified = 1;
            RedrawActiveView();
        },
        EnabledForDepth(0));
    registry.SetHandler(
        20014, frame, [] { RunOnActiveDoc(orv::RotateActiveLayer45Smoothly); }, EnabledForDepth(8));
    registry.SetHandler(
        20037, frame, [] { RunOnActiveDoc(orv::RotateActiveLayer90Clockwise); },
        EnabledForDepth(0));
    registry.SetHandler(
        20038, frame, [] { RunOnActiveDoc(orv::RotateActiveLayer90CounterClockwise); },
        EnabledForDepth(0));
    registry.SetHandler(
        20039, frame, [] { RunOnActiveDoc(orv::RotateActiveLayer180); }, EnabledForDepth(0));
    registry.SetHandler(
        32943, frame,
        [] {
            CTiledImage* image = ActiveLayerImage();
            CTumbexDoc* doc = ActiveLayerDoc();
            if (image == nullptr || image->m_nBits != 24) {
                return;
            }
            ImageToolkit().ReleaseTools();
            std::unique_ptr<CTiledImage> grey = ImageToolkit().ConvertToGray(*image);
            if (!grey || doc == nullptr) {
                return;
            }
            grey->m_bModified = 1;
            ResetInk(*grey);
            // The plain pointer is kept because the move empties grey, and the new layer still has
            // to be selected. It is used only after AddLayer, when the model owns the image.
            CTiledImage* added = grey.get();
            doc->Model().AddLayer(std::move(grey), true);
            ImageToolkit().SelectLayerImage(added);
            RedrawActiveView();
        },
        EnabledForDepth(24));
    registry.SetHandler(
        32944, frame,
        [] {
            CTiledImage* image = ActiveLayerImage();
            CTumbexDoc* doc = ActiveLayerDoc();
            if (image == nullptr || image->m_nBits != 1) {
                return;
            }
            ImageToolkit().ReleaseTools();
            // The source layer stays as it is: the copy joins the model as a new layer. A failed
            // copy or a missing document leaves the layers unchanged, though the tools have been
            // released by then.
            std::unique_ptr<CTiledImage> copy = ImageToolkit().MakeTwoColorCopy(*image);
            if (!copy || doc == nullptr) {
                return;
            }
            copy->m_bModified = 1;
            doc->Model().AddLayer(std::move(copy), true);
            doc->RefreshLayersPanel();
            RedrawActiveView();
        },
        EnabledForDepth(1));
    registry.SetHandler(
        32851, frame,
        [] {
            CTumbexView* view = ActiveLayerView();
            CTumbexDoc* doc = ActiveLayerDoc();
            if (view == nullptr || doc == nullptr) {
                return;
            }
            const std::list<int>& shown = view->m_visibleLayers;
            // Gets a copy of the shown indexes, so the model's command does not depend on the
            // view's list while it runs.
            orv::ToggleRepeatDisplay(doc->Model(), {shown.begin(), shown.end()});
            RedrawActiveView();
        },
        [](CCmdUI& ui) {
            const CTiledImage* image = ActiveLayerImage();
            ui.Enable(image != nullptr);
            ui.SetCheck(image != nullptr && image->m_bEdgeEnable ? 1 : 0);
        });
    registry.SetHandler(
        32970, frame,
        [] {
            if (CTumbexDoc* doc = ActiveLayerDoc()) {
                orv::SelectNone(doc->Model());
                RedrawActiveView();
            }
        },
        [](CCmdUI& ui) {
            const CTumbexDoc* doc = ActiveLayerDoc();
            // The command is offered while the document has a region image, the same one that the
            // animated outline is drawn from.
            ui.Enable(doc != nullptr && doc->GetRegionImage() != nullptr);
        });
}
