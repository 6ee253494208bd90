// The layer view's pointer and keyboard: the position and colour in the
// status bar, colour sampling while Alt is held, the palette-index
// highlight, the cursor, the view's own keys and what it hands the tool.

#include <QApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "app/App.h"
#include "app/LayersPanelLink.h"
#include "app/TumbexDoc.h"
#include "app/TumbexView.h"
#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "widgets/StatusColorPart.h"

namespace {

constexpr unsigned ID_HIGHLIGHT_INDEX = 32830;
constexpr int kStrInvisibleLayer = 89;  // "Can't modify invisible layer"

int g_altHeld = 0;
bool g_fullView = false;

// Cursor 135: the sampling cursor, a dropper whose tip is the hot spot.
const QCursor& SamplingCursor() {
    static const QCursor cursor = [] {
        QPixmap p(32, 32);
        p.fill(Qt::transparent);
        QPainter g(&p);
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(QPen(Qt::black, 2));
        g.drawLine(QPointF(2, 29), QPointF(16, 15));
        g.setBrush(Qt::white);
        g.drawRoundedRect(QRectF(15, 5, 8, 14), 2, 2);
        g.setPen(QPen(Qt::white, 1));
        g.drawLine(QPointF(3, 29), QPointF(16, 16));
        return QCursor(p, 1, 30);
    }();
    return cursor;
}

// Cursor 148: a cross in a square.
const QCursor& BoxCursor() {
    static const QCursor cursor = [] {
        QPixmap p(32, 32);
        p.fill(Qt::transparent);
        QPainter g(&p);
        g.setPen(QPen(Qt::black, 1));
        g.drawRect(8, 8, 16, 16);
        g.drawLine(16, 2, 16, 30);
        g.drawLine(2, 16, 30, 16);
        return QCursor(p, 16, 16);
    }();
    return cursor;
}

int KeyFlags(const QKeyEvent* event) {
    return static_cast<int>(event->modifiers());
}

}  // namespace

CViewToolWnd::CViewToolWnd(unsigned commandId) : m_nCommandId(commandId) {
    m_pView = dynamic_cast<CTumbexView*>(g_appState.g_pActiveView);
    if (commandId != 0) {
        WriteProfileInt("Command", "ID", static_cast<int>(commandId));
    }
    ImageToolkit().EmptyHook(0, 0);
}

int CTumbexView::AltHeld() {
    return g_altHeld;
}

bool CTumbexView::FullViewArmed() {
    return g_fullView;
}

CFrameParts* CTumbexView::Frame() const {
    return CFrameParts::Of(this);
}

CLayersPanelLink* CTumbexView::LayersPanel() {
    return dynamic_cast<CLayersPanelLink*>(g_appState.m_pLayersPanel);
}

int CTumbexView::MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) const {
    int flags = 0;
    flags |= (buttons & Qt::LeftButton) ? 1 : 0;
    flags |= (buttons & Qt::RightButton) ? 2 : 0;
    flags |= (mods & Qt::ShiftModifier) ? 4 : 0;
    flags |= (mods & Qt::ControlModifier) ? 8 : 0;
    flags |= (buttons & Qt::MiddleButton) ? 0x10 : 0;
    return flags;
}

void CTumbexView::ResetRepeatOffsets() {
    m_state.repeatX = 0;
    m_state.repeatY = 0;
}

bool CTumbexView::CheckActiveLayerShown() {
    const CTumbexDoc* doc = GetLayerDoc();
    const int active = doc != nullptr ? doc->GetActiveLayerIndex() : -1;
    if (std::find(m_visibleLayers.begin(), m_visibleLayers.end(), active) !=
        m_visibleLayers.end()) {
        return true;
    }
    ShowMessageBox(LoadString(kStrInvisibleLayer));
    return false;
}

void CTumbexView::RegisterInputCommands() {
    OnCommand(ID_HIGHLIGHT_INDEX, [this] { OnHighlightIndex(); });
}

// ---- Status display ------------------------------------------------------------------------

void CTumbexView::ShowCursorStatus(int flags, int x, int y) {
    (void)flags;
    CTiledImage* image = ActiveImage();
    CFrameParts* frame = Frame();
    if (image == nullptr) {
        return;
    }
    POINT p{};
    ClientToImage(x, y, p, image);
    const int unitWord = g_theApp != nullptr ? g_theApp->m_nUnit : g_appState.m_nUnit;
    const std::string position = orv::FormatCursorPosition(unitWord, p.x, p.y, image->m_nDpi);
    if (frame != nullptr && frame->Pane130() != nullptr) {
        frame->Pane130()->setText(QString::fromStdString(position));
    }
    CStatusColorPart* part = frame != nullptr ? frame->ColorPart() : nullptr;
    if ((m_nViewMode & 0xF) == 0 && CurrentViewTool() == nullptr) {
        if (part != nullptr) {
            part->Clear();
        }
        return;
    }
    POINT s{};
    if (ImageToolkit().ViewPointToImage(POINT{x, y}, s) < 0) {
        return;
    }
    const std::uint32_t rgb = image->GetPixelColor(s.x, s.y);
    CStatusColorPart::State state;
    state.text = QString::fromStdString(orv::FormatCursorColour(unitWord, rgb));
    state.sampling = (m_nViewMode & 1) != 0;
    if (g_theApp != nullptr) {
        state.foreground = g_theApp->m_crForeground;
        state.background = g_theApp->m_crBackground;
    }
    state.colour = qRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    if (image->m_nBits == 8) {
        int v = 0;
        image->GetPixelRaw(v, s.x, s.y);
        state.rawValue = v;
        state.whiteText =
            ImageToolkit().GetLuminance((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF) < 120;
        if ((m_nViewMode & 4) != 0 && m_highlight.Follow(*image, v)) {
            Invalidate(true);
        }
    }
    if (part != nullptr) {
        part->ShowColour(state);
    }
}

void CTumbexView::OnHighlightIndex() {
    CTiledImage* image = ActiveImage();
    if (image == nullptr || image->m_nBits != 8) {
        return;
    }
    m_nViewMode |= 4;
    m_savedCursor = std::make_unique<QCursor>(Client()->cursor());
    Client()->setCursor(SamplingCursor());
}

void CTumbexView::EndInputModes() {
    g_altHeld = 0;
    const bool modes = (m_nViewMode & 0xF) != 0;
    m_nViewMode &= ~0xF;
    bool repaint = false;
    if (CTiledImage* image = ActiveImage()) {
        repaint = m_highlight.Restore(*image);
    }
    if (modes) {
        Client()->setCursor(Qt::ArrowCursor);
        m_savedCursor.reset();
    }
    if (repaint) {
        Invalidate(true);
    }
}

void CTumbexView::UpdateCursor() {
    QWidget* client = Client();
    const int mode = m_nViewMode & 0xF;
    if (mode == 0) {
        CViewToolWnd* tool = CurrentViewTool();
        if (tool != nullptr && g_appState.g_pActiveView == this) {
            tool->m_pView = this;
            tool->OnToolSetCursor(client);
        } else {
            client->setCursor(Qt::ArrowCursor);
        }
        return;
    }
    client->setCursor(mode == 2 ? BoxCursor() : SamplingCursor());
}

// ---- Buttons, leaving, focus ------------------------------------------------------------------

void CTumbexView::OnClientButton(QMouseEvent* event) {
    CViewToolWnd* tool = CurrentViewTool();
    if (tool == nullptr || g_appState.g_pActiveView != this || (m_nViewMode & 0xF) != 0) {
        return;
    }
    tool->m_pView = this;
    const QPoint p = event->position().toPoint();
    const int flags = MouseFlags(event->buttons(), event->modifiers()) + AltHeld();
    const bool left = event->button() == Qt::LeftButton;
    const bool right = event->button() == Qt::RightButton;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (left) {
                tool->OnToolLButtonDown(flags, p.x(), p.y());
            } else if (right) {
                tool->OnToolRButtonDown(flags, p.x(), p.y());
            }
            break;
        case QEvent::MouseButtonRelease:
            if (left) {
                tool->OnToolLButtonUp(flags, p.x(), p.y());
            } else if (right) {
                tool->OnToolRButtonUp(flags, p.x(), p.y());
            }
            break;
        case QEvent::MouseButtonDblClick:
            if (left) {
                tool->OnToolLButtonDblClk(flags, p.x(), p.y());
            } else if (right) {
                tool->OnToolRButtonDblClk(flags, p.x(), p.y());
            }
            break;
        default:
            break;
    }
}

void CTumbexView::OnClientLeave() {
    if (CViewToolWnd* tool = CurrentViewTool()) {
        tool->m_pView = this;
        tool->OnCursorLeftView(*this);
    }
}

void CTumbexView::focusOutEvent(QFocusEvent* event) {
    CView::focusOutEvent(event);
    // A highlighted palette entry must not outlive the view's keyboard focus.
    EndInputModes();
    if (CViewToolWnd* tool = CurrentViewTool()) {
        tool->m_pView = this;
        tool->OnToolKillFocus(QApplication::focusWidget());
    }
}

// ---- Keys
// ------------------------------------------------------------------------------------------

void CTumbexView::OnSysKeyDown(QKeyEvent* event) {
    g_altHeld = 32;
    if (event->key() == Qt::Key_Alt) {
        if (!event->isAutoRepeat()) {
            m_nViewMode = (m_nViewMode & ~0xF) | 1;
            Client()->setCursor(SamplingCursor());
        }
        return;
    }
    if (event->key() == Qt::Key_B) {
        return;
    }
    if (CViewToolWnd* tool = CurrentViewTool()) {
        tool->m_pView = this;
        tool->OnToolSysKeyDown(event->key(), event->count(), KeyFlags(event));
    }
}

void CTumbexView::OnSysKeyUp(QKeyEvent* event) {
    if (CViewToolWnd* tool = CurrentViewTool()) {
        tool->m_pView = this;
        tool->OnToolSysKeyUp(event->key(), event->count(), KeyFlags(event));
    }
    if (event->key() == Qt::Key_Alt && !event->isAutoRepeat()) {
        EndInputModes();
        Client()->setCursor(Qt::ArrowCursor);
    }
}

bool CTumbexView::OnViewKey(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
            OnHScroll(orv::ScrollCode::LineBack);
            return true;
        case Qt::Key_Right:
            OnHScroll(orv::ScrollCode::LineForward);
            return true;
        case Qt::Key_Up:
            OnVScroll(orv::ScrollCode::LineBack);
            return true;
        case Qt::Key_Down:
            OnVScroll(orv::ScrollCode::LineForward);
            return true;
        case Qt::Key_C: {
            const int mode = g_theApp != nullptr ? (g_theApp->m_nRubberLine + 1) % 8 : 0;
            if (g_theApp != nullptr) {
                g_theApp->m_nRubberLine = mode;
            }
            WriteProfileInt("RubberLine", "m_nRubberLine", mode);
            Invalidate(true);
            return true;
        }
        case Qt::Key_F: {
            if (g_fullView) {
                const QScreen* screen = this->screen();
                const QSize size = screen != nullptr ? screen->size() : QSize(1024, 768);
                setGeometry(-40, -40, size.width() + 80, size.height() + 80);
                update();
            }
            g_fullView = !g_fullView;
            return true;
        }
        default:
            break;
    }
    if (CViewToolWnd* tool = CurrentViewTool()) {
        tool->m_pView = this;
        tool->OnToolKeyDown(event->key(), event->count(), KeyFlags(event));
        return true;
    }
    return false;
}

void CTumbexView::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Alt || (event->modifiers() & Qt::AltModifier)) {
        OnSysKeyUp(event);
        // Alt alone belongs to the view's colour sampling, not to the menu bar.
        event->accept();
        return;
    }
    if (CViewToolWnd* tool = CurrentViewTool()) {
        tool->m_pView = this;
        tool->OnToolKeyUp(event->key(), event->count(), KeyFlags(event));
    }
    CView::keyReleaseEvent(event);
}

bool CTumbexView::event(QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate) {
        EndInputModes();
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
