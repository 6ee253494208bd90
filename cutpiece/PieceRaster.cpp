/*
 * Allocates, copies and fills the rasters that cut-piece detection and drawing work on. Alloc is
 * the one place that sets up the block and the row table; Clone and both image conversions go
 * through it and then add the fields it resets or leaves out. A conversion reads the image row by
 * row through a buffer and returns null when Alloc refuses the size.
 */
#include "cutpiece/PieceRaster.h"

#include <cstring>

#include "core/tiles/TiledImage.h"

namespace {

// Grey of a blue, green, red triple: the integer part of 0.11 B + 0.59 G + 0.30 R.
BYTE Grey(int b, int g, int r) {
    // The weights add up to 100, so white stays 255 and the cast cannot overflow; pure blue gives
    // 2805 / 100 = 28.
    return static_cast<BYTE>((11 * b + 59 * g + 30 * r) / 100);
}

}  // namespace

bool PieceRaster::Alloc(int firstColumnIn, int firstRowIn, int w, int h, int bitsPerPixel,
                        int fillValue) {
    if (w < 1 || h < 1 || (bitsPerPixel != 8 && bitsPerPixel != 24)) {
        return false;
    }
    const std::size_t stride = static_cast<std::size_t>(w) * (bitsPerPixel == 24 ? 3 : 1) + 32;
    // Block and table are finished in locals first, so an allocation that throws leaves the old
    // raster intact.
    auto block = orv::MakeZeroed<BYTE>(stride * static_cast<std::size_t>(h));
    std::vector<BYTE*> table(static_cast<std::size_t>(h));
    for (std::size_t y = 0; y < table.size(); ++y) {
        table[y] = block.get() + y * stride;
    }
    m_block = std::move(block);
    rows = std::move(table);
    bits = bitsPerPixel;
    firstColumn = firstColumnIn;
    firstRow = firstRowIn;
    width = w;
    height = h;
    endColumn = firstColumn + w;
    endRow = firstRow + h;
    fill = fillValue;
    layout1 = 1;
    layout2 = 1;
    repeatMode = 0;
    repeatFlag = 0;
    return true;
}

std::unique_ptr<PieceRaster> PieceRaster::Clone() const {
    auto copy = std::make_unique<PieceRaster>();
    // Alloc resets the layout and repeat fields, so they are copied after it. The copy's row
    // pointers lead into its own block.
    if (!copy->Alloc(firstColumn, firstRow, width, height, bits, fill)) {
        return nullptr;
    }
    // Width and depth match, hence the stride too, and one copy takes all rows.
    std::memcpy(copy->m_block.get(), m_block.get(), Stride() * static_cast<std::size_t>(height));
    copy->dpi = dpi;
    copy->layout1 = layout1;
    copy->layout2 = layout2;
    copy->repeatMode = repeatMode;
    copy->repeatFlag = repeatFlag;
    return copy;
}

namespace {

std::unique_ptr<PieceRaster> RasterLike(const CTiledImage& image, int bits, int fill) {
    auto raster = std::make_unique<PieceRaster>();
    if (!raster->Alloc(0, 0, image.m_nWidth, image.m_nHeight, bits, fill)) {
        return nullptr;
    }
    raster->dpi = image.m_nDpi;
    raster->layout1 = image.m_nShiftNum;
    raster->layout2 = image.m_nShiftDen;
    raster->repeatMode = image.m_nEdgeMode;
    return raster;
}

}  // namespace

std::unique_ptr<PieceRaster> RasterFromImage(const CTiledImage& image, int fill) {
    const int bits = image.m_nBits == 24 ? 24 : 8;
    auto raster = RasterLike(image, bits, fill);
    if (!raster) {
        return nullptr;
    }
    std::vector<BYTE> row(static_cast<std::size_t>(image.m_nWidth) * raster->BytesPerPixel());
    for (int y = 0; y < image.m_nHeight; ++y) {
        image.GetRow(row.data(), y);
        if (image.m_nBits == 1) {
            // One byte per pixel, 0 or 1: through the two palette entries.
            BYTE grey[2] = {0, 255};
            // Without a palette 0 is black and 1 is white.
            if (image.m_pPalette != nullptr) {
                for (int k = 0; k < 2; ++k) {
                    const RGBQUAD& q = image.m_pPalette[k];
                    grey[k] = Grey(q.rgbBlue, q.rgbGreen, q.rgbRed);
                }
            }
            for (BYTE& v : row) {
                v = grey[v != 0 ? 1 : 0];
            }
        }
        std::memcpy(raster->Row(y), row.data(), row.size());
    }
    return raster;
}

std::unique_ptr<PieceRaster> GreyRasterFromImage(const CTiledImage& image) {
    auto raster = RasterLike(image, 8, 255);
    if (!raster) {
        return nullptr;
    }
    // Three bytes per pixel are read back, so the image must be 24-bit.
    std::vector<BYTE> row(static_cast<std::size_t>(image.m_nWidth) * 3);
    for (int y = 0; y < image.m_nHeight; ++y) {
        image.GetRow(row.data(), y);
        BYTE* out = raster->Row(y);
        for (int x = 0; x < image.m_nWidth; ++x) {
            const BYTE* p = row.data() + static_cast<std::size_t>(x) * 3;
            out[x] = Grey(p[0], p[1], p[2]);
        }
    }
    return raster;
}
