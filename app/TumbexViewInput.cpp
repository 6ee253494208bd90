/*
 * Passes a view's mouse, key, leave and focus events to the current tool window and shows the
 * pointer's position and colour in the frame. The low four bits of m_nViewMode steer it: while one
 * of them is set, button events are kept from the tool and the client shows a mode cursor. Alt or
 * the highlight command sets such a bit, and EndInputModes clears them when Alt is released or
 * focus is lost. The Alt and full view flags are globals here, so they are common to all views.
 */
#include "app/TumbexViewInput.h"

#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "app/App.h"
#include "app/FrameParts.h"
#include "app/LayerViewAccess.h"
#include "app/ViewToolWnd.h"
#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"
#include "platform/Profile.h"
#include "widgets/DocView.h"
#include "widgets/StatusColorPart.h"

namespace {

constexpr unsigned ID_HIGHLIGHT_INDEX = 32830;

// Holds 0 or 32 rather than 0 or 1, so that it can be added to the MouseFlags bits, which end at
// 0x10: left button with Shift and Alt gives 1 + 4 + 32 = 37.
int g_altHeld = 0;
bool g_fullView = false;

// Cursor 135: the sampling cursor, a dropper whose tip is the hot spot.
const QCursor& SamplingCursor() {
    // Built on the first call and then shared; a QPixmap needs the running GUI application, so
    // this must not become a namespace-scope object.
    static const QCursor cursor = [] {
        QPixmap p(32, 32);
        p.fill(Qt::transparent);
        QPainter g(&p);
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(QPen(Qt::black, 2));
        g.drawLine(QPointF(2, 29), QPointF(16, 15));
        g.setBrush(Qt::white);
        g.drawRoundedRect(QRectF(15, 5, 8, 14), 2, 2);
        // The thinner white line on top of the black one keeps the stem visible over both light
        // and dark pixels.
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

// These are Qt's own modifier bits, not the MouseFlags layout: Shift is 0x02000000 here but 4
// there, so a tool cannot test both with one mask.
int KeyFlags(const QKeyEvent* event) {
    return static_cast<int>(event->modifiers());
}

}  // namespace

// Both references name the same view, which creates this object as one of its members. The view is
// still under construction at that point, so only store the references here and call nothing
// through them.
CTumbexViewInput::CTumbexViewInput(CLayerViewAccess& view, CTumbexView& toolView)
    : m_view(view), m_toolView(toolView) {}

CTumbexViewInput::~CTumbexViewInput() = default;

int CTumbexViewInput::AltHeld() {
    return g_altHeld;
}

bool CTumbexViewInput::FullViewArmed() {
    return g_fullView;
}

// Alt is not among these bits; OnClientButton adds it. Control with the left button gives 1 + 8 =
// 9.
int CTumbexViewInput::MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    int flags = 0;
    flags |= (buttons & Qt::LeftButton) ? 1 : 0;
    flags |= (buttons & Qt::RightButton) ? 2 : 0;
    flags |= (mods & Qt::ShiftModifier) ? 4 : 0;
    flags |= (mods & Qt::ControlModifier) ? 8 : 0;
    flags |= (buttons & Qt::MiddleButton) ? 0x10 : 0;
    return flags;
}

void CTumbexViewInput::RegisterCommands() {
    m_view.Window().OnCommand(ID_HIGHLIGHT_INDEX, [this] { OnHighlightIndex(); });
}

bool CTumbexViewInput::ViewIsActive() const {
    return g_appState.g_pActiveView == &m_view;
}

// Points the tool at this view before each forwarded event, because CurrentViewTool is not tied to
// a view. It does not ask whether the view is active; UpdateCursor and OnClientButton check that
// first and set m_pView themselves.
CViewToolWnd* CTumbexViewInput::AttachedTool() {
    CViewToolWnd* tool = CurrentViewTool();
    if (tool != nullptr) {
        tool->m_pView = &m_toolView;
    }
    return tool;
}

// ---- Status display ------------------------------------------------------------------------

void CTumbexViewInput::ShowCursorStatus(int flags, int x, int y) {
    (void)flags;
    CTiledImage* image = m_view.ActiveImage();
    CFrameParts* frame = CFrameParts::Of(&m_view.Window());
    if (image == nullptr) {
        return;
    }
    POINT p{};
    m_view.ClientToImage(x, y, p, image);
    const int unitWord = g_theApp != nullptr ? g_theApp->m_nUnit : g_appState.m_nUnit;
    const std::string position = orv::FormatCursorPosition(unitWord, p.x, p.y, image->m_nDpi);
    if (frame != nullptr && frame->Pane130() != nullptr) {
        frame->Pane130()->setText(QString::fromStdString(position));
    }
    CStatusColorPart* part = frame != nullptr ? frame->ColorPart() : nullptr;
    // The position is shown in any case, but a colour only in an input mode or with a current
    // tool; otherwise the colour part is emptied.
    if ((m_view.m_nViewMode & 0xF) == 0 && CurrentViewTool() == nullptr) {
        if (part != nullptr) {
            part->Clear();
        }
        return;
    }
    POINT s{};
    // A negative result returns before the colour part is touched, so it keeps what it last
    // showed.
    if (ImageToolkit().ViewPointToImage(POINT{x, y}, s) < 0) {
        return;
    }
    const std::uint32_t rgb = image->GetPixelColor(s.x, s.y);
    CStatusColorPart::State state;
    state.text = QString::fromStdString(orv::FormatCursorColour(unitWord, rgb));
    state.sampling = (m_view.m_nViewMode & 1) != 0;
    if (g_theApp != nullptr) {
        state.foreground = g_theApp->m_crForeground;
        state.background = g_theApp->m_crBackground;
    }
    // Red sits in bits 16 to 23: 0x336699 is split into 0x33, 0x66 and 0x99.
    state.colour = qRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    // Only 8-bit images have a raw value to show next to the colour; at other depths the state
    // keeps its defaults for rawValue and whiteText.
    if (image->m_nBits == 8) {
        int v = 0;
        image->GetPixelRaw(v, s.x, s.y);
        state.rawValue = v;
        state.whiteText =
            ImageToolkit().GetLuminance((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF) < 120;
        // Follow runs only while the highlight bit is set, and the view is repainted only when it
        // returns true, not on each pointer move.
        if ((m_view.m_nViewMode & 4) != 0 && m_highlight.Follow(*image, v)) {
            m_view.Invalidate(true);
        }
    }
    if (part != nullptr) {
        part->ShowColour(state);
    }
}

void CTumbexViewInput::OnHighlightIndex() {
    CTiledImage* image = m_view.ActiveImage();
    if (image == nullptr || image->m_nBits != 8) {
        return;
    }
    // Only arms the mode; the highlight itself starts with the next ShowCursorStatus that finds a
    // pixel.
    m_view.m_nViewMode |= 4;
    m_savedCursor = std::make_unique<QCursor>(m_view.Client()->cursor());
    m_view.Client()->setCursor(SamplingCursor());
}

void CTumbexViewInput::EndInputModes() {
    g_altHeld = 0;
    // Must be read before the next statement clears the bits, as it decides whether the cursor is
    // put back.
    const bool modes = (m_view.m_nViewMode & 0xF) != 0;
    m_view.m_nViewMode &= ~0xF;
    bool repaint = false;
    if (CTiledImage* image = m_view.ActiveImage()) {
        // Runs whatever the mode bits say, since Alt may have replaced the highlight bit in the
        // meantime.
        repaint = m_highlight.Restore(*image);
    }
    if (modes) {
        m_view.Client()->setCursor(Qt::ArrowCursor);
        m_savedCursor.reset();
    }
    if (repaint) {
        m_view.Invalidate(true);
    }
}

void CTumbexViewInput::UpdateCursor() {
    QWidget* client = m_view.Client();
    const int mode = m_view.m_nViewMode & 0xF;
    if (mode == 0) {
        CViewToolWnd* tool = CurrentViewTool();
        if (tool != nullptr && ViewIsActive()) {
            tool->m_pView = &m_toolView;
            tool->OnToolSetCursor(client);
        } else {
            client->setCursor(Qt::ArrowCursor);
        }
        return;
    }
    // Compares the whole mode, so 2 alone gives the box, while 1, 3 or 4 give the dropper.
    client->setCursor(mode == 2 ? BoxCursor() : SamplingCursor());
}

// ---- Buttons, leaving, focus ------------------------------------------------------------------

void CTumbexViewInput::OnClientButton(QMouseEvent* event) {
    CViewToolWnd* tool = CurrentViewTool();
    if (tool == nullptr || !ViewIsActive() || (m_view.m_nViewMode & 0xF) != 0) {
        return;
    }
    tool->m_pView = &m_toolView;
    const QPoint p = event->position().toPoint();
    // On a release Qt's buttons() no longer contains the released button, so a plain left release
    // arrives with flags 0.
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

void CTumbexViewInput::OnClientLeave() {
    if (CViewToolWnd* tool = AttachedTool()) {
        tool->OnCursorLeftView(m_toolView);
    }
}

void CTumbexViewInput::OnFocusOut(QWidget* next) {
    // A highlighted palette entry must not outlive the view's keyboard focus.
    EndInputModes();
    if (CViewToolWnd* tool = AttachedTool()) {
        tool->OnToolKillFocus(next);
    }
}

// ---- Keys
// ------------------------------------------------------------------------------------------

void CTumbexViewInput::OnSysKeyDown(QKeyEvent* event) {
    // Set for every key that comes this way, before the early returns, so the flag holds even if
    // the Alt press itself was not seen.
    g_altHeld = 32;
    if (event->key() == Qt::Key_Alt) {
        // Without this test a held Alt would switch sampling on again after EndInputModes had
        // ended it.
        if (!event->isAutoRepeat()) {
            // Replaces the mode instead of adding to it: 4 becomes 1, so ShowCursorStatus stops
            // following the highlight.
            m_view.m_nViewMode = (m_view.m_nViewMode & ~0xF) | 1;
            m_view.Client()->setCursor(SamplingCursor());
        }
        return;
    }
    if (event->key() == Qt::Key_B) {
        return;
    }
    if (CViewToolWnd* tool = AttachedTool()) {
        tool->OnToolSysKeyDown(event->key(), event->count(), KeyFlags(event));
    }
}

void CTumbexViewInput::OnSysKeyUp(QKeyEvent* event) {
    // The tool hears of the release first, while AltHeld and the mode bits still have their old
    // values.
    if (CViewToolWnd* tool = AttachedTool()) {
        tool->OnToolSysKeyUp(event->key(), event->count(), KeyFlags(event));
    }
    if (event->key() == Qt::Key_Alt && !event->isAutoRepeat()) {
        EndInputModes();
        // EndInputModes resets the cursor only if a mode was set; this covers the case where none
        // was left.
        m_view.Client()->setCursor(Qt::ArrowCursor);
    }
}

// C and F are used up here before the tool is asked, so it gets no key-down for them. False means
// no tool took the key and leaves it to the caller.
bool CTumbexViewInput::OnViewKey(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_C: {
            // Steps through 0 to 7 and wraps: after 7 comes (7 + 1) % 8 = 0.
            const int mode = g_theApp != nullptr ? (g_theApp->m_nRubberLine + 1) % 8 : 0;
            if (g_theApp != nullptr) {
                g_theApp->m_nRubberLine = mode;
            }
            WriteProfileInt("RubberLine", "m_nRubberLine", mode);
            m_view.Invalidate(true);
            return true;
        }
        case Qt::Key_F: {
            // The first press only arms the flag; the second resizes the window and disarms it.
            if (g_fullView) {
                QWidget& window = m_view.Window();
                const QScreen* screen = window.screen();
                const QSize size = screen != nullptr ? screen->size() : QSize(1024, 768);
                // Reaches 40 pixels past each screen edge: 1024 x 768 becomes 1104 x 848, with the
                // right edge at -40 + 1104 = 1064.
                window.setGeometry(-40, -40, size.width() + 80, size.height() + 80);
                window.update();
            }
            g_fullView = !g_fullView;
            return true;
        }
        default:
            break;
    }
    if (CViewToolWnd* tool = AttachedTool()) {
        tool->OnToolKeyDown(event->key(), event->count(), KeyFlags(event));
        return true;
    }
    return false;
}

void CTumbexViewInput::OnKeyUp(QKeyEvent* event) {
    if (CViewToolWnd* tool = AttachedTool()) {
        tool->OnToolKeyUp(event->key(), event->count(), KeyFlags(event));
    }
}
