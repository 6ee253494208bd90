#pragma once
// Stretches a CDib onto a painter as the bitmap drawing of the dialogs does:
// nearest-pixel scaling, sizes of 0 or less counted from the bitmap's own,
// the source y from the top, and a raster operation.

#include "imageio/Dib.h"

class QImage;
class QPainter;

// The raster operations the dialogs use.
constexpr unsigned long kRopSrcCopy = 0x00CC0020;
constexpr unsigned long kRopSrcPaint = 0x00EE0086;  // OR
constexpr unsigned long kRopSrcAnd = 0x008800C6;
constexpr unsigned long kRopSrcInvert = 0x00660046;  // XOR

// The bitmap as a picture (rows top first): 1 bit black and white, 8 bits grey.
QImage DibToImage(const CDib& dib);

void DrawDib(QPainter& painter, const CDib& dib, int destX, int destY, int destWidth,
             int destHeight, int srcX, int srcY, int srcWidth, int srcHeight,
             unsigned long rop = kRopSrcCopy);
