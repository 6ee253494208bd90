/*
 * Draws an editable curve and turns mouse input into calls on m_points, which holds the control
 * points and decides what each press, move and release does to them. Each handler that changes the
 * points then asks for a repaint and emits curveChanged. The plot size has to reach m_points
 * before it is asked for pixel positions or given a press, so painting and pressing both pass it
 * on first.
 */
#include "widgets/CurveCtrl.h"

#include <QMouseEvent>
#include <QPainter>

#include "core/ops/ViewAccess.h"
#include "platform/Strings.h"

namespace {

constexpr int kStrCurveHint = 73;  // "Shift key for adding a control point, ..."

// Cursor 205: a cross with a small point box.
QCursor CurveCursor() {
    QPixmap p(32, 32);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setPen(QPen(Qt::black, 1));
    g.drawLine(16, 4, 16, 28);
    g.drawLine(4, 16, 28, 16);
    g.drawRect(13, 13, 6, 6);
    // The hot spot (16, 16) is where the two lines cross and the middle of the box, which spans 13
    // to 19.
    return QCursor(p, 16, 16);
}

}  // namespace

CCurveCtrl::CCurveCtrl(QWidget* parent) : QWidget(parent) {
    setObjectName("CurveCtrl");
    // Without tracking, Qt reports moves only while a button is down, and neither mouseMoved nor
    // the hint would follow a hovering pointer.
    setMouseTracking(true);
    setCursor(CurveCursor());
}

void CCurveCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_points.SetPlotSize(PlotWidth(), PlotHeight());
}

void CCurveCtrl::paintEvent(QPaintEvent*) {
    m_points.SetPlotSize(PlotWidth(), PlotHeight());
    QPainter painter(this);
    const QColor background(192, 192, 192);
    painter.setPen(Qt::black);
    painter.setBrush(background);
    painter.drawRect(0, 0, width() - 1, height() - 1);
    const int h = PlotHeight();
    if (h > 100) {
        QPen dotted(QColor(80, 80, 80), 1, Qt::DotLine);
        painter.setPen(dotted);
        // Multiplying before dividing keeps the lines on the quarters: a width of 202 gives x =
        // 50, 101 and 151. The fourth would be 202, not below 192, so the loop ends before the
        // right edge.
        for (int i = 1; i * width() / 4 < width() - 10; ++i) {
            const int x = i * width() / 4;
            painter.drawLine(x, 1, x, height() - 2);
        }
        for (int i = 1; i * height() / 4 < height() - 10; ++i) {
            const int y = i * height() / 4;
            painter.drawLine(1, y, width() - 2, y);
        }
    }
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    const auto pixels = m_points.PixelPoints();
    for (int i = 0; i < m_points.Count(); ++i) {
        const POINT& p = pixels[static_cast<std::size_t>(i)];
        painter.drawRect(p.x, p.y, 2, 2);
    }
    const std::vector<POINT> line = m_points.Polyline();
    for (std::size_t i = 1; i < line.size(); ++i) {
        painter.drawLine(line[i - 1].x, line[i - 1].y, line[i].x, line[i].y);
    }
}

void CCurveCtrl::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    m_points.SetPlotSize(PlotWidth(), PlotHeight());
    if (event->button() == Qt::LeftButton) {
        m_bDragging = true;
        m_points.Press(p.x(), p.y(), event->modifiers() & Qt::ShiftModifier);
        update();
        emit curveChanged();
    } else if (event->button() == Qt::RightButton) {
        m_points.RightClick(p.x(), p.y());
        update();
        emit curveChanged();
    }
}

void CCurveCtrl::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    emit mouseMoved(p.x(), p.y());
    // The 1-pixel frame counts as outside. Positions beyond the control also arrive here, because
    // Qt keeps sending moves to it while a button is held.
    const bool inside = p.x() >= 1 && p.y() >= 1 && p.x() < width() - 1 && p.y() < height() - 1;
    // The hint lives in the main frame's status bar, whichever dialog holds
    // the control.
    if (IStatusBar* bar = g_appState.m_pStatusBar; bar != nullptr && bar->WindowExists()) {
        bar->SetPaneText(0, inside ? LoadString(kStrCurveHint) : std::string(" "), false);
    }
    if (m_bDragging && (event->buttons() & Qt::LeftButton)) {
        m_points.Move(p.x(), p.y(), event->modifiers() & Qt::ShiftModifier);
        update();
        emit curveChanged();
    }
}

void CCurveCtrl::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button during a left drag must not end the drag.
    if (event->button() != Qt::LeftButton || !m_bDragging) {
        return;
    }
    m_bDragging = false;
    const QPoint p = event->position().toPoint();
    m_points.Release(p.x(), p.y(), event->modifiers() & Qt::ShiftModifier,
                     event->modifiers() & Qt::ControlModifier);
    update();
    emit curveChanged();
}
