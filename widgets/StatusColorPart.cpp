/*
 * Keeps the last colour state it was given and paints it at fixed pixel positions. ShowColour and
 * Clear only change that state and ask for a repaint; paintEvent does the drawing.
 */
#include "widgets/StatusColorPart.h"

#include <QPainter>

#include "layerdoc/StatusDisplay.h"

namespace {
QColor FromColorRef(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
}  // namespace

CStatusColorPart::CStatusColorPart(QWidget* parent) : QWidget(parent) {
    setObjectName("StatusColorPart");
    setFixedHeight(19);
    setMinimumWidth(orv::StatusTextWidth());
}

void CStatusColorPart::ShowColour(const State& state) {
    m_state = state;
    m_showing = true;
    const int width = orv::GrowStatusTextWidth(fontMetrics().horizontalAdvance(state.text));
    // The minimum width only grows, so the status bar does not jump when a shorter text follows.
    if (minimumWidth() < width) {
        setMinimumWidth(width);
    }
    update();
}

void CStatusColorPart::Clear() {
    if (m_showing) {
        m_showing = false;
        update();
    }
}

void CStatusColorPart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!m_showing) {
        return;
    }
    const QColor grey(192, 192, 192);
    // QRect includes both corner points, so this fills rows 2 to 17, 16 in all.
    painter.fillRect(QRect(QPoint(0, 2), QPoint(orv::StatusTextWidth(), 17)), grey);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font());
    painter.drawText(150, 2 + metrics.ascent(), m_state.text);
    if (m_state.sampling) {
        painter.setPen(Qt::black);
        painter.setBrush(FromColorRef(m_state.background));
        // Drawn before the foreground swatch, which overlaps it at x 30 to 39 and y 6 to 12 and
        // must lie on top.
        painter.drawRect(QRect(QPoint(30, 6), QPoint(59, 15)));
        painter.setBrush(FromColorRef(m_state.foreground));
        painter.drawRect(QRect(QPoint(10, 3), QPoint(39, 12)));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(m_state.colour));
    painter.drawRect(QRect(QPoint(70, 3), QPoint(139, 15)));
    // Index 0 is a real pixel value, so only negative values mean there is none.
    if (m_state.rawValue >= 0) {
        painter.setPen(m_state.whiteText ? Qt::white : Qt::black);
        painter.drawText(100, 3 + metrics.ascent(), QString::number(m_state.rawValue));
    }
}
