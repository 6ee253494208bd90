/*
 * Paints progress over a status bar and holds input back while work runs. The factory hands out a
 * painted indicator or a silent one; the working code calls Step, which stores the position and,
 * when the heartbeat flag is up, lets events run, recomputes the figures and repaints. Live
 * indicators share one application-wide key filter, whose recorded Esc comes back as Step's
 * result. The busy dialog works apart from this: a global pointer and an active flag decide
 * whether clicks and keys outside it are dropped.
 */
#include "widgets/StatusProgress.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStatusBar>
#include <QThread>
#include <climits>
#include <cmath>
#include <cstdio>

#include "platform/Strings.h"
#include "widgets/AppStrings.h"

std::atomic<int> g_bHeartbeat{0};
CBusyDlg* g_busyDlg = nullptr;
int g_busyDlgActive = 0;

namespace {

// The step from 0 to 1 installs the key filter and the step back to 0 deletes it, so overlapping
// indicators share one.
int g_liveIndicators = 0;
CProgressKeyFilter* g_keyFilter = nullptr;

class HeadlessIndicator : public IProgressIndicator {
public:
    int Step(int) override { return 0; }
};

// Windows colour values 0x00BBGGRR of the bar's two ends.
QColor FromColorRef(unsigned c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}
constexpr unsigned kStartColour = 0x00FFFF;
constexpr unsigned kEndColour = 0x0080FF;

}  // namespace

namespace orv {

bool IndicatorLive() {
    return g_liveIndicators > 0;
}

double ProgressPercent(int position, int range) {
    // 6553600 is 100 * 65536, so position 50 of range 200 gives scale 32768 and 50 * 32768 / 65536
    // = 25 percent. The substitute for range 0 avoids a division by zero.
    const double scale = 6553600.0 / (range == 0 ? 2147483647.0 : static_cast<double>(range));
    return position * scale / 65536.0;
}

std::string FormatProgressText(std::string_view caption, double percent, int elapsed) {
    // Assumes the pace so far holds: 30 s at 25 percent gives 30 * 100 / 25 - 30 = 90 s left. Near
    // zero percent the quotient would explode, so 0 is shown.
    const int remain =
        percent >= 0.0001 ? static_cast<int>(std::lround(elapsed * 100.0 / percent - elapsed)) : 0;
    char spent[32];
    std::snprintf(spent, sizeof spent, "%02d:%02d:%02d", elapsed / 3600, elapsed / 60 % 60,
                  elapsed % 60);
    if (!caption.empty()) {
        return FormatId(IDS_PROGRESS_CAPTION, std::string(caption).c_str(), percent, spent,
                        remain / 3600, remain / 60 % 60, remain % 60);
    }
    return FormatId(IDS_PROGRESS_NOCAPTION, percent, spent, remain / 3600, remain / 60 % 60,
                    remain % 60);
}

}  // namespace orv

// ---- CStatusProgress ------------------------------------------------------------

CStatusProgress::CStatusProgress(QStatusBar* bar, int range, std::string_view caption)
    : QWidget(bar),
      m_bar(bar),
      m_caption(ProgressCaptionInLanguage(caption)),
      m_scale(6553600.0 / (range == 0 ? 2147483647.0 : static_cast<double>(range))) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (g_liveIndicators++ == 0) {
        g_keyFilter = new CProgressKeyFilter;
        qApp->installEventFilter(g_keyFilter);
    }
    // A third of the bar, widened to the caption's text and a margin.
    const QFontMetrics metrics(bar->font());
    const int textWidth =
        metrics.horizontalAdvance(QString::fromStdString(m_caption + "   99.9 % Complete   "));
    const QRect r = bar->rect();
    int w = r.width() / 3;
    if (w < textWidth + 40) {
        w = textWidth + 40;
    }
    const int g = r.height() / 8;
    // The second point is the bottom-right corner, so w is the right edge's x, not a width. With a
    // status bar 24 pixels high at the origin, g is 3 and the rectangle runs from (2, 3) to (w,
    // 21).
    QRect place(QPoint(r.left() + g - 1, r.top() + g), QPoint(w, r.bottom() - g + 1));
    m_barRect = place.adjusted(1, 1, -1, -1);
    // The widget spans the status bar so the centred text can run past the
    // bar over the panes; outside the bar it paints nothing but the text.
    setGeometry(r);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_clock.start();
    Recompute();
    show();
    raise();
}

CStatusProgress::~CStatusProgress() {
    if (--g_liveIndicators == 0) {
        delete g_keyFilter;
        g_keyFilter = nullptr;
    }
    QApplication::restoreOverrideCursor();
    if (m_bar) {
        m_bar->update();
    }
}

int CStatusProgress::FilledWidth() const {
    const double p = std::clamp(m_percent, 0.0, 100.0);
    return static_cast<int>(std::lround(m_barRect.width() * p / 100.0));
}

void CStatusProgress::Recompute() {
    // Rounds to the nearest second: 1499 ms gives 1, 1500 ms gives 2.
    m_elapsed = static_cast<int>((m_clock.elapsed() + 500) / 1000);
    m_percent = m_position.load() * m_scale / 65536.0;
    m_shownPercent = std::clamp(static_cast<int>(m_percent), 0, 100);
    m_text = QString::fromStdString(orv::FormatProgressText(m_caption, m_percent, m_elapsed));
}

int CStatusProgress::Step(int position) {
    m_position = position;
    // Taking the flag clears it, so further calls before the next heartbeat cost just a store and
    // the Esc check.
    if (g_bHeartbeat.exchange(0)) {
        // One breath per heartbeat: input and painting get their turn, keys
        // are swallowed by the filter while it records Esc.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        Recompute();
        ++m_repaints;
        repaint();
    }
    // The Esc is handed out once, to whichever live indicator steps first.
    return g_keyFilter && g_keyFilter->TakeEscape() ? kEscapeKey : 0;
}

void CStatusProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = m_barRect;
    p.fillRect(r, QColor(0xC0, 0xC0, 0xC0).lighter(120));
    p.fillRect(r, QBrush(QColor(0xC0, 0xC0, 0xC0), Qt::DiagCrossPattern));
    const int filled = FilledWidth();
    const QColor a = FromColorRef(kStartColour);
    const QColor b = FromColorRef(kEndColour);
    const int w = std::max(1, r.width());
    for (int i = 0; i < filled; ++i) {
        // The blend runs over the bar's full width, so a column keeps its colour as the fill
        // grows. Halfway along 200 pixels, green is 255 + (128 - 255) * 100 / 200 = 192.
        p.setPen(QColor(a.red() + (b.red() - a.red()) * i / w,
                        a.green() + (b.green() - a.green()) * i / w,
                        a.blue() + (b.blue() - a.blue()) * i / w));
        p.drawLine(r.left() + i, r.top(), r.left() + i, r.bottom());
    }
    p.setPen(QColor(0xC0, 0xC0, 0xC0));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(Qt::black);
    const int textWidth = fontMetrics().horizontalAdvance(m_text);
    // Centred on the bar, but never cut off at the bar's left edge.
    const int left = std::max(r.left() + 2, r.center().x() - textWidth / 2 - 1);
    const QRect textRect(left, r.top(), textWidth + 2, r.height());
    p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, m_text);
}

std::unique_ptr<IProgressIndicator> CStatusProgressFactory::Create(int range,
                                                                   std::string_view caption) {
    // Qt widgets belong to the GUI thread, so a worker gets the silent indicator, whose Step
    // returns 0 and thus never reports Esc.
    if (!m_bar || QThread::currentThread() != qApp->thread()) {
        return std::make_unique<HeadlessIndicator>();
    }
    return std::make_unique<CStatusProgress>(m_bar, range, caption);
}

// ---- key filter ---------------------------------------------------------------

bool CProgressKeyFilter::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                m_escape = true;
            }
            return true;
        case QEvent::KeyRelease:
        // Qt tries a key as a shortcut before it sends the key press; swallowing these too keeps
        // menu shortcuts from firing.
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
            return true;
        default:
            return false;
    }
}

bool CProgressKeyFilter::TakeEscape() {
    return std::exchange(m_escape, false);
}

// ---- busy dialog --------------------------------------------------------------

CBusyDlg::CBusyDlg(QWidget* parent) : QDialog(parent) {
    // An earlier dialog goes first: called after the next line, this would delete the dialog under
    // construction.
    CloseBusyDlg();
    g_busyDlg = this;
    g_busyDlgActive = 1;
}

CBusyDlg::~CBusyDlg() {
    if (g_busyDlg == this) {
        g_busyDlg = nullptr;
        g_busyDlgActive = 0;
    }
}

void CBusyDlg::DestroyWindow() {
    g_busyDlgActive = 0;
    close();
}

void CloseBusyDlg() {
    if (CBusyDlg* dlg = g_busyDlg) {
        // Cleared before the delete so that nothing run by the destruction finds a half-destroyed
        // dialog through the global.
        g_busyDlg = nullptr;
        delete dlg;
    }
    g_busyDlgActive = 0;
    g_busyDlg = nullptr;
}

bool BusyDlgFilterMessage(QObject* target, QEvent* event, const QWidget* activeView) {
    if (!g_busyDlg || !g_busyDlgActive) {
        return false;
    }
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::KeyPress:
            break;
        default:
            return false;
    }
    const auto* widget = qobject_cast<const QWidget*>(target);
    if (!widget) {
        // Window-level copies of the same input reach the widgets next.
        return false;
    }
    if (widget == g_busyDlg || g_busyDlg->isAncestorOf(widget) ||
        (activeView && (widget == activeView || activeView->isAncestorOf(widget)))) {
        return false;
    }
    if (g_busyDlg->isVisible()) {
        QApplication::beep();
        return true;
    }
    // A hidden dialog no longer holds input back; with the flag down, later events leave at the
    // first check until a new dialog raises it.
    g_busyDlgActive = 0;
    return false;
}
