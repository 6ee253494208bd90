/*
 * Sets up a scroll area as a view's client, sends its scroll bar actions and size changes to the
 * view through callbacks, and draws ruler labels across or downwards.
 */
#include "widgets/ViewClient.h"

#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>

CViewClientArea::CViewClientArea(QWidget& view,
                                 std::function<void(bool horizontal, int action)> scrollAction,
                                 std::function<void()> resized)
    : QAbstractScrollArea(&view), m_resized(std::move(resized)) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    QWidget* client = viewport();
    client->setFocusPolicy(Qt::NoFocus);
    // Qt then erases nothing before a paint, so the view's painting must cover the whole exposed
    // area.
    client->setAttribute(Qt::WA_OpaquePaintEvent);
    client->setAttribute(Qt::WA_NoSystemBackground);
    client->setAutoFillBackground(false);
    client->setMouseTracking(true);
    horizontalScrollBar()->setFocusPolicy(Qt::NoFocus);
    verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
            [scrollAction](int action) { scrollAction(true, action); });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [scrollAction](int action) { scrollAction(false, action); });
}

void CViewClientArea::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    m_resized();
}

void DrawRulerText(QPainter& painter, int x, int y, const std::string& text, bool vertical) {
    const QFontMetrics metrics = painter.fontMetrics();
    if (!vertical) {
        // drawText takes the baseline, so the ascent is added to the top edge: y 10 with ascent 12
        // draws at 22.
        painter.drawText(x, y + metrics.ascent(), QString::fromStdString(text));
        return;
    }
    for (char c : text) {
        painter.drawText(x, y + metrics.ascent(), QString(QChar(c)));
        // With a line height of 15, a label starting at y 10 has its characters' tops at 10, 25
        // and 40.
        y += metrics.height();
    }
}
