/*
 * Turns the picker's colour data into Qt drawings and sets up the measure button. ToQColor and
 * FromBgr both take bytes as B, G, R and swap them into the order Qt expects. The frame and marker
 * functions draw with the caller's painter and leave their pen set on it. ApplyMeasureLook takes
 * its icon from MeasureIcon.
 */
#include "color/ui/PickerPaint.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QToolButton>

QColor ToQColor(const PickerBgr& bgr) {
    return QColor(bgr[2], bgr[1], bgr[0]);
}

// The source rows are packed with no padding, so pixels must hold width * height * 3 bytes.
QImage FromBgr(const std::vector<BYTE>& pixels, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const BYTE* p = pixels.data() + static_cast<std::size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x, p += 3) {
            line[x] = qRgb(p[2], p[1], p[0]);
        }
    }
    return image;
}

void DrawSunkenFrame(QPainter& painter, const QRect& r) {
    painter.setPen(QColor(128, 128, 128));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(Qt::white);
    // The white lines come last and so own the two corners they share with the grey ones.
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
}

QIcon MeasureIcon(bool live) {
    QIcon icon;
    for (const bool normal : {true, false}) {
        // The Disabled face is grey even when live is true.
        const bool lit = live && normal;
        QPixmap face(24, 24);
        face.fill(Qt::transparent);
        QPainter p(&face);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(lit ? QColor(30, 30, 30) : QColor(160, 160, 160), 2));
        p.setBrush(lit ? QColor(90, 160, 230) : QColor(220, 220, 220));
        p.drawEllipse(QRect(4, 4, 16, 16));
        p.setBrush(lit ? QColor(20, 20, 20) : QColor(180, 180, 180));
        p.drawEllipse(QRect(9, 9, 6, 6));
        p.end();
        icon.addPixmap(face, normal ? QIcon::Normal : QIcon::Disabled);
    }
    return icon;
}

void ApplyMeasureLook(QToolButton* button, const MeasureButtonLook& look) {
    button->setVisible(look.visible);
    button->setEnabled(look.enabled);
    // Until the instrument's mode is set, every face is the greyed one.
    button->setIcon(MeasureIcon(look.liveBitmaps));
    // Qt ignores setChecked on a button that is not checkable, so the caller must make it
    // checkable first.
    button->setChecked(look.pushed);
}

void DrawSideMarkers(QPainter& painter, int left, int right, int y) {
    // Difference with white turns each channel v into 255 - v.
    painter.setCompositionMode(QPainter::CompositionMode_Difference);
    painter.setPen(Qt::white);
    painter.setBrush(Qt::NoBrush);
    const QPoint leftTip(left - 2, y);
    const QPoint rightTip(right, y);
    const QPolygon leftMark(
        {leftTip, QPoint(leftTip.x() - 8, y - 5), QPoint(leftTip.x() - 8, y + 5)});
    const QPolygon rightMark(
        {rightTip, QPoint(rightTip.x() + 8, y - 5), QPoint(rightTip.x() + 8, y + 5)});
    painter.drawPolygon(leftMark);
    painter.drawPolygon(rightMark);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}
