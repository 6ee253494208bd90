/*
 * Copies a tiled picture row by row into a QImage: 24-bit rows turn from blue-green-red bytes into
 * RGB32, others keep their indexes beside a copied colour table.
 */
#include "widgets/PictureImage.h"

#include <algorithm>
#include <vector>

#include "core/tiles/TiledImage.h"

QImage PictureToQImage(const CTiledImage& picture) {
    const int w = picture.m_nWidth;
    const int h = picture.m_nHeight;
    std::vector<BYTE> row(static_cast<std::size_t>(w) * 3 + 4);
    if (picture.m_nBits == 24) {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            picture.GetRow(row.data(), y);
            auto* d = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const BYTE* p = row.data() + 3 * x;
                d[x] = qRgb(p[2], p[1], p[0]);
            }
        }
        return image;
    }
    QImage image(w, h, QImage::Format_Indexed8);
    // The palette must hold 2 entries for a 1-bit picture and 256 for an 8-bit one.
    const int entries = picture.m_nBits == 1 ? 2 : 256;
    QList<QRgb> table(entries);
    for (int i = 0; i < entries; ++i) {
        const RGBQUAD& q = picture.m_pPalette[i];
        table[i] = qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    image.setColorTable(table);
    for (int y = 0; y < h; ++y) {
        picture.GetRow(row.data(), y);
        // The row is read as one index byte per pixel, for 1-bit pictures too.
        std::copy_n(row.data(), w, image.scanLine(y));
    }
    return image;
}
