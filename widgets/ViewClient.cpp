#include "widgets/ViewClient.h"

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>

void ConfigureViewClientArea(QAbstractScrollArea& area) {
    area.setFrameShape(QFrame::NoFrame);
    area.setFocusPolicy(Qt::NoFocus);
    QWidget* client = area.viewport();
    client->setFocusPolicy(Qt::NoFocus);
    client->setAttribute(Qt::WA_OpaquePaintEvent);
    client->setAttribute(Qt::WA_NoSystemBackground);
    client->setAutoFillBackground(false);
    client->setMouseTracking(true);
    area.horizontalScrollBar()->setFocusPolicy(Qt::NoFocus);
    area.verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void DrawRulerText(QPainter& painter, int x, int y, const std::string& text, bool vertical) {
    const QFontMetrics metrics = painter.fontMetrics();
    if (!vertical) {
        painter.drawText(x, y + metrics.ascent(), QString::fromStdString(text));
        return;
    }
    for (char c : text) {
        painter.drawText(x, y + metrics.ascent(), QString(QChar(c)));
        y += metrics.height();
    }
}
