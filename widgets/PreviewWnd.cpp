/*
 * Converts preview pixels to QImage and paints two preview windows. CImagePreviewWnd passes images
 * and progress to m_copies and paints from a snapshot of it, while CPictureWnd owns a whole
 * picture and fits it into its client on each paint. Both set WA_OpaquePaintEvent, so Qt does not
 * erase behind them and their own fill has to cover the background.
 */
#include "widgets/PreviewWnd.h"

#include <QImage>
#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>

#include "core/tiles/TiledImage.h"

QImage ToQImage(const orv::PreviewPicture& picture) {
    QImage image(picture.width, picture.height, QImage::Format_RGB32);
    // Source rows are packed without padding: a width of 5 gives 15 bytes. QImage aligns its own
    // rows, so each is fetched by scanLine.
    const std::size_t stride = static_cast<std::size_t>(picture.width) * 3;
    for (int y = 0; y < picture.height; ++y) {
        const BYTE* s = picture.pixels.data() + y * stride;
        auto* d = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < picture.width; ++x, s += 3) {
            d[x] = qRgb(s[2], s[1], s[0]);
        }
    }
    return image;
}

// ---- CImagePreviewWnd ---------------------------------------------------------------------------

CImagePreviewWnd::CImagePreviewWnd(QWidget* parent) : QWidget(parent) {
    setObjectName("ImagePreviewWnd");
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A change made on a print thread is painted by the GUI thread; a queued
    // call to a window that has gone is dropped.
    m_copies.m_requestRepaint = [this] {
        QMetaObject::invokeMethod(
            this, [this] { update(); }, Qt::QueuedConnection);
    };
}

CImagePreviewWnd::~CImagePreviewWnd() {
    // The callback holds this window's pointer, so it is dropped before the members are destroyed.
    m_copies.m_requestRepaint = nullptr;
}

void CImagePreviewWnd::SetImage(const BYTE* pixels, int width, int height, bool progress) {
    // The parameters hide the widget's width() and height(), hence this->.
    m_copies.SetImage(pixels, width, height, progress, this->width(), this->height());
}

void CImagePreviewWnd::SetProgressRow(int row) {
    m_copies.SetProgressRow(row);
}

void CImagePreviewWnd::paintEvent(QPaintEvent*) {
    if (m_copies.Busy()) {
        return;
    }
    orv::PreviewPicture picture;
    RECT r{};
    bool framePending = false;
    const bool shown = m_copies.Snapshot(picture, r, framePending);
    QPainter painter(this);
    // The frame colour covers the whole client on every paint: the backing
    // store keeps nothing of the last one.
    painter.fillRect(rect(), QColor(212, 208, 200));
    if (!shown || r.right <= r.left || r.bottom <= r.top) {
        return;
    }
    // The rectangle already fixes the proportions, so the aspect ratio is ignored.
    const QImage image = ToQImage(picture).scaled(r.right - r.left, r.bottom - r.top,
                                                  Qt::IgnoreAspectRatio, Qt::FastTransformation);
    painter.drawImage(QPoint(r.left, r.top), image);
}

// ---- CPictureWnd
// ----------------------------------------------------------------------------------

CPictureWnd::CPictureWnd(QWidget* parent) : QWidget(parent) {
    setObjectName("PictureWnd");
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Deleting the picture needs the full CTiledImage type, which is included here.
CPictureWnd::~CPictureWnd() = default;

// Takes ownership and frees the former picture; null leaves just the grey background.
void CPictureWnd::SetImage(std::unique_ptr<CTiledImage> image) {
    m_pImage = std::move(image);
    update();
}

void CPictureWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(188, 188, 188));
    if (!m_pImage || m_pImage->m_nWidth <= 0 || m_pImage->m_nHeight <= 0) {
        return;
    }
    int fw = 0;
    int fh = 0;
    orv::FitIntoClient(m_pImage->m_nWidth, m_pImage->m_nHeight, width(), height(), fw, fh);
    const orv::PreviewPicture fitted = orv::RenderFitted(*m_pImage, fw, fh);
    if (fitted.width <= 0) {
        return;
    }
    // Centres the fitted picture: 150 pixels in a client 200 wide start at 25.
    painter.drawImage(QPoint((width() - fw) / 2, (height() - fh) / 2), ToQImage(fitted));
}
