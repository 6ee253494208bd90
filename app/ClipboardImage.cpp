/*
 * Turns what the clipboard offers into a CTiledImage with a selection mask and hands the pair to
 * the application object. ReadClipboardPicture takes a bitmap through orv::DecodeClipboardDib
 * where it can and falls back to QImageToPicture for what only Qt can decode. Both ways fill an
 * orv::ClipboardPicture, which is moved into the application object at the very end, so a failed
 * read leaves the old picture and mask in place.
 */
#include "app/ClipboardImage.h"

#include <QMimeData>
#include <QPainter>
#include <span>

#include "app/App.h"
#include "core/tiles/TiledImage.h"

namespace {

// The span only points into data: the array must live as long as the span is read.
std::span<const BYTE> Bytes(const QByteArray& data) {
    return {reinterpret_cast<const BYTE*>(data.constData()), static_cast<std::size_t>(data.size())};
}

}  // namespace

orv::ClipboardPicture QImageToPicture(const QImage& source) {
    orv::ClipboardPicture out;
    // The product is taken in 64 bits because 50000 x 50000 is 2500000000, more than an int holds.
    // A refused image comes back as a picture whose image is null, which the caller tests.
    if (source.isNull() ||
        static_cast<std::int64_t>(source.width()) * source.height() > orv::kMaxClipboardPixels) {
        return out;
    }
    const int w = source.width();
    const int h = source.height();
    auto image = std::make_unique<CTiledImage>();
    const QImage::Format f = source.format();
    const bool mono = f == QImage::Format_Mono || f == QImage::Format_MonoLSB;
    const bool indexed = f == QImage::Format_Indexed8 && source.colorCount() <= 256;
    if (mono || indexed) {
        // With one index per byte, both Mono bit orders and Indexed8 share the row loop below.
        const QImage eight = source.convertToFormat(QImage::Format_Indexed8, source.colorTable());
        const int bits = mono ? 1 : 8;
        image->CreateFilled(w, h, bits, RGB(255, 255, 255));
        const QList<QRgb> table = eight.colorTable();
        // A colour table may be shorter than the depth allows; the entries it lacks stay as
        // CreateFilled left them.
        for (int i = 0; i < table.size() && i < (mono ? 2 : 256); ++i) {
            image->m_pPalette[i] =
                RGBQUAD{static_cast<BYTE>(qBlue(table[i])), static_cast<BYTE>(qGreen(table[i])),
                        static_cast<BYTE>(qRed(table[i])), 0};
        }
        for (int y = 0; y < h; ++y) {
            image->PutSegment(0, y, w, eight.constScanLine(y));
        }
    } else {
        // Transparent parts lie over white, as a page would show them.
        QImage over(w, h, QImage::Format_RGB32);
        // A new QImage holds undefined pixels, so the fill has to come before the drawing.
        over.fill(Qt::white);
        {
            // The inner block ends the painter before the rows of its image are read.
            QPainter painter(&over);
            painter.drawImage(0, 0, source);
        }
        image->CreateFilled(w, h, 24, RGB(255, 255, 255));
        // Rows are packed with blue first and no padding: pixel 2 fills bytes 6, 7 and 8.
        std::vector<BYTE> row(static_cast<std::size_t>(w) * 3);
        for (int y = 0; y < h; ++y) {
            const auto* s = reinterpret_cast<const QRgb*>(over.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                row[3 * static_cast<std::size_t>(x)] = static_cast<BYTE>(qBlue(s[x]));
                row[3 * static_cast<std::size_t>(x) + 1] = static_cast<BYTE>(qGreen(s[x]));
                row[3 * static_cast<std::size_t>(x) + 2] = static_cast<BYTE>(qRed(s[x]));
            }
            image->PutSegment(0, y, w, row.data());
        }
    }
    if (source.dotsPerMeterX() > 0) {
        // An inch is 0.0254 m: 11811 dots per metre give 299.9994, rounded to 300. A tiny value
        // such as 10 rounds to 0 and becomes 300 as well.
        const int dpi = static_cast<int>(source.dotsPerMeterX() * 0.0254 + 0.5);
        image->m_nDpi = dpi > 0 ? dpi : 300;
    }
    auto mask = std::make_unique<CTiledImage>();
    mask->CreateFilled(w, h, 8, 0);
    out.image = std::move(image);
    out.mask = std::move(mask);
    return out;
}

bool ReadClipboardPicture(const QMimeData* mime, CTumbexApp& app) {
    if (mime == nullptr) {
        return false;
    }
    // The marker is passed only while a picture is held, because the answer Own keeps that picture
    // and needs one to be there.
    const std::optional<std::uint32_t> marker =
        app.m_pClipboardImage ? std::optional<std::uint32_t>(app.m_nClipboardMarker) : std::nullopt;
    orv::ClipboardPicture picture;
    orv::DibImport result = orv::DibImport::Ignored;
    bool offered = false;
    if (mime->hasFormat(kClipboardDibType)) {
        offered = true;
        result = orv::DecodeClipboardDib(Bytes(mime->data(kClipboardDibType)), marker, picture);
    } else if (mime->hasFormat("image/bmp")) {
        // The array has a name because dib points into it and is still read two statements later.
        const QByteArray file = mime->data("image/bmp");
        const std::span<const BYTE> dib = orv::BmpFileToDib(Bytes(file));
        if (!dib.empty()) {
            offered = true;
            result = orv::DecodeClipboardDib(dib, marker, picture);
        }
    }
    if (result == orv::DibImport::Own) {
        return true;
    }
    // An unsupported bitmap ends the read here; Qt's own decoding is not tried after it.
    if (result == orv::DibImport::Unsupported) {
        return false;
    }
    if (result != orv::DibImport::Decoded && mime->hasImage()) {
        picture = QImageToPicture(qvariant_cast<QImage>(mime->imageData()));
        if (picture.image) {
            result = orv::DibImport::Decoded;
        }
    }
    (void)offered;
    if (result != orv::DibImport::Decoded) {
        return false;
    }
    // Picture and mask are replaced together, so they keep the same size.
    app.m_pClipboardImage = std::move(picture.image);
    app.m_pClipboardMask = std::move(picture.mask);
    return true;
}
