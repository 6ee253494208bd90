/*
 * Turns a bottom-up CDib into a top-down QImage and paints part of it through a QPainter. DrawDib
 * converts the bitmap on each call, has ComputeDibDrawRects settle both rectangles and maps the
 * raster operation to a composition mode. A missing, empty or unsupported bitmap becomes a null
 * image, which DrawDib takes as nothing to draw.
 */
#include "widgets/DibDraw.h"

#include <QImage>
#include <QPainter>
#include <cstring>

QImage DibToImage(const CDib& dib) {
    const int width = dib.Width();
    const int height = dib.Height();
    if (dib.Bits() == nullptr || width < 1 || height < 1) {
        return {};
    }
    QImage image;
    switch (dib.BitCount()) {
        case 1:
            image = QImage(width, height, QImage::Format_Mono);
            image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
            break;
        case 8: {
            image = QImage(width, height, QImage::Format_Indexed8);
            QList<QRgb> grey;
            for (int i = 0; i < 256; ++i) {
                grey.append(qRgb(i, i, i));
            }
            image.setColorTable(grey);
            break;
        }
        case 24:
            // 24-bit DIB pixels are stored blue first, so the bytes can be copied without
            // swapping.
            image = QImage(width, height, QImage::Format_BGR888);
            break;
        default:
            return {};
    }
    // Only the bytes that hold pixels are copied, since rows of the two images may be padded
    // differently. A 1-bit row of 10 pixels takes (10 + 7) / 8 = 2 bytes; the 64-bit product keeps
    // a wide row from overflowing.
    const auto rowBytes =
        static_cast<std::size_t>((static_cast<std::int64_t>(width) * dib.BitCount() + 7) / 8);
    for (int y = 0; y < height; ++y) {
        // DIB rows run from the bottom of the picture.
        std::memcpy(image.scanLine(y), dib.Bits() + (height - 1 - y) * dib.Stride(), rowBytes);
    }
    return image;
}

void DrawDib(QPainter& painter, const CDib& dib, int destX, int destY, int destWidth,
             int destHeight, int srcX, int srcY, int srcWidth, int srcHeight, unsigned long rop) {
    const QImage image = DibToImage(dib);
    if (image.isNull()) {
        return;
    }
    const DibDrawRects r = ComputeDibDrawRects(dib.Width(), dib.Height(), destX, destY, destWidth,
                                               destHeight, srcX, srcY, srcWidth, srcHeight);
    // Saving and restoring keeps the render hint and composition mode out of the caller's later
    // drawing.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    switch (rop) {
        case kRopSrcPaint:
            painter.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
            break;
        case kRopSrcAnd:
            painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
            break;
        case kRopSrcInvert:
            painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            break;
        default:
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            break;
    }
    painter.drawImage(QRect(r.destX, r.destY, r.destWidth, r.destHeight), image,
                      QRect(r.srcX, r.srcY, r.srcWidth, r.srcHeight));
    painter.restore();
}
