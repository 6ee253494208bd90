#pragma once
// Draws a rectangle of a tiled image, scaled by pixel replication and
// dropping, into a device-independent bitmap or into another image, laying
// the source over what is there by its opacity and one of five blend modes.
// The views compose their shown layers with it on every paint, so all
// per-pixel work is table lookup.
//
// The source is only read: the edge mode argument decides how points outside
// it map for this call, without touching the image's own edge settings, so a
// print thread may read the same image meanwhile.

#include <cstddef>
#include <span>
#include <vector>

#include "platform/DibHeaders.h"
#include "platform/WinTypes.h"

class CTiledImage;

// How one axis is scaled: source length a to destination length b.
struct StepTable {
    enum Kind { kIdentity, kUniformEnlarge, kUniformReduce, kEnlarge, kReduce };
    Kind kind = kIdentity;
    int factor = 1;            // the uniform kinds: uses per element, or the step
    std::vector<int> entries;  // the table kinds: a entries (enlarge) or b (reduce)
};

StepTable BuildStepTable(int sourceLength, int destinationLength);
// For each destination element, the source element it shows (0-based).
std::vector<int> StepSourceIndices(const StepTable& table, int sourceLength, int destinationLength);

// What the common body draws into: an image, or a bitmap's header and bits.
struct StretchTarget {
    CTiledImage* image = nullptr;
    const BITMAPINFOHEADER* header = nullptr;
    std::span<BYTE> bits;
};

// Blend modes: 0 copy, 1 over white at the source's opacity, 2 the
// destination darkened by the source, 3 the source darkened by the
// destination, 4 and above the weighted mix. Edge mode 0 to 20 maps the
// source's outside points for this call. 0, or -1 (nothing drawn when the
// arguments do not fit; rows already drawn stay after a later failure).
int Stretch(const CTiledImage& source, const StretchTarget& target, int destX, int destY,
            int destWidth, int destHeight, int srcX, int srcY, int srcWidth, int srcHeight,
            int edgeMode, int blendMode);

// Rows of the bitmap run bottom-up: destination row k lands in memory row
// destY + destHeight - 1 - k. bits holds the whole bitmap. A 32-bit bitmap
// (blue, green, red, 255: the display's format) takes copies only (blend mode
// 0), and with a negative height its rows run top-down (row destY + k).
int StretchToDC(const CTiledImage& source, const BITMAPINFOHEADER& header, std::span<BYTE> bits,
                int destX, int destY, int destWidth, int destHeight, int srcX, int srcY,
                int srcWidth, int srcHeight, int edgeMode, int blendMode);

int StretchToImage(const CTiledImage& source, CTiledImage& target, int destX, int destY,
                   int destWidth, int destHeight, int srcX, int srcY, int srcWidth, int srcHeight,
                   int edgeMode, int blendMode);
