#include "widgets/FittingStatusBar.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>
#include <algorithm>

namespace {

// The bar draws its message this far in from its left edge, and keeps clear
// of its right edge (the size grip) by the other margin.
constexpr int kLeftMargin = 6;
constexpr int kRightMargin = 12;
// A pane's frame reaches this far out of the pane.
constexpr int kPaneFrame = 3;

// What stands between two lines of one message.
QString LineGap() {
    return QStringLiteral("   ");
}

}  // namespace

QString StatusBarLines(const std::vector<std::string>& lines) {
    QStringList texts;
    for (const std::string& line : lines) {
        texts << QString::fromStdString(line);
    }
    return texts.join(LineGap());
}

CFittingStatusBar::CFittingStatusBar(QWidget* parent) : QStatusBar(parent) {}

void CFittingStatusBar::SetPanes(std::vector<QWidget*> panes) {
    m_panes.assign(panes.begin(), panes.end());
}

QRect CFittingStatusBar::MessageRect() const {
    int end = width() - kRightMargin;
    for (const QPointer<QWidget>& pane : m_panes) {
        if (pane && pane->isVisible()) {
            end = std::min(end, pane->x() - kPaneFrame);
        }
    }
    return QRect(kLeftMargin, 0, std::max(0, end - kLeftMargin), height());
}

QString CFittingStatusBar::ShownMessage() const {
    const QString message = currentMessage();
    const QFontMetrics metrics = fontMetrics();
    const int room = MessageRect().width();
    if (metrics.horizontalAdvance(message) <= room) {
        return message;
    }
    const QStringList lines = message.split(LineGap());
    const int gaps = metrics.horizontalAdvance(LineGap()) * static_cast<int>(lines.size() - 1);
    long long whole = 0;
    for (const QString& line : lines) {
        whole += metrics.horizontalAdvance(line);
    }
    const long long left = std::max(0, room - gaps);
    QStringList shown;
    for (const QString& line : lines) {
        const auto share =
            static_cast<int>(whole > 0 ? left * metrics.horizontalAdvance(line) / whole : 0);
        shown << metrics.elidedText(line, Qt::ElideMiddle, share);
    }
    return shown.join(LineGap());
}

void CFittingStatusBar::paintEvent(QPaintEvent* event) {
    QStatusBar::paintEvent(event);
    const QString shown = ShownMessage();
    if (shown == currentMessage()) {
        return;
    }
    // The whole message ran on under the panes' edge: its place is painted
    // afresh and the fitted text drawn as the bar draws its message.
    const QRect place = MessageRect();
    QPainter painter(this);
    const QRect cleared(0, 0, place.right() + 1, height());
    painter.fillRect(cleared, palette().brush(backgroundRole()));
    painter.setClipRect(cleared);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &option, &painter, this);
    painter.setPen(palette().windowText().color());
    painter.drawText(place, Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

bool CFittingStatusBar::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QRect place = MessageRect();
        if (place.contains(help->pos()) && ShownMessage() != currentMessage()) {
            QToolTip::showText(help->globalPos(), currentMessage(), this, place);
            return true;
        }
    }
    return QStatusBar::event(event);
}
