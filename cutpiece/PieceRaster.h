#pragma once
// The raster of the cut-piece dialog: the camera picture, the piece map, the
// RIP image and its overlay. All rows lie in one zeroed block (width x bytes
// per pixel + 32 bytes apart) reached through a table of row pointers, so the
// per-pixel loops of detection and drawing index rows directly.

#include <memory>
#include <vector>

#include "platform/WinTypes.h"
#include "platform/ZeroedMemory.h"

class CTiledImage;

struct PieceRaster {
    // Sets every field but the dpi (layout values 1, 1; repeat mode and flag
    // 0) and makes zeroed rows. False (nothing changed) for a size below 1 x 1
    // or bits other than 8 and 24; throws std::bad_alloc.
    bool Alloc(int firstColumn, int firstRow, int w, int h, int bitsPerPixel, int fillValue);

    int BytesPerPixel() const { return bits == 24 ? 3 : 1; }
    std::size_t Stride() const { return static_cast<std::size_t>(width) * BytesPerPixel() + 32; }
    BYTE* Row(int y) { return rows[static_cast<std::size_t>(y - firstRow)]; }
    const BYTE* Row(int y) const { return rows[static_cast<std::size_t>(y - firstRow)]; }
    bool Contains(int x, int y) const {
        return x >= firstColumn && x < endColumn && y >= firstRow && y < endRow;
    }
    // The byte (8 bits) or R x 65536 + G x 256 + B (24 bits); -1 outside.
    int Pixel(int x, int y) const {
        if (!Contains(x, y)) {
            return -1;
        }
        const BYTE* p = Row(y) + static_cast<std::size_t>(x - firstColumn) * BytesPerPixel();
        return bits == 24 ? p[2] * 65536 + p[1] * 256 + p[0] : p[0];
    }
    // A copy of every field and pixel.
    std::unique_ptr<PieceRaster> Clone() const;

    std::vector<BYTE*> rows;
    int bits = 8;
    int firstColumn = 0;
    int firstRow = 0;
    int endColumn = 0;
    int endRow = 0;
    int width = 0;
    int height = 0;
    int fill = 0;  // what stands for a missing pixel: -1 RIP image, 0 camera, 255 picture
    int dpi = 0;
    int layout1 = 1;  // the source image's two layout values, carried along
    int layout2 = 1;
    int repeatMode = 0;
    int repeatFlag = 0;

private:
    orv::ZeroedArray<BYTE> m_block;
};

// The image at its own depth (a 1-bit image becomes 8 bits through its
// palette's grey), with the given fill and the image's dpi, layout values
// and repeat mode; the repeat flag stays off.
std::unique_ptr<PieceRaster> RasterFromImage(const CTiledImage& image, int fill);
// A 24-bit image as 8-bit grey, the integer part of 0.11 B + 0.59 G + 0.30 R, fill 255.
std::unique_ptr<PieceRaster> GreyRasterFromImage(const CTiledImage& image);
