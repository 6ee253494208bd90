/*
 * Each destination row is built in one line buffer from a single source row or column, reversed
 * where the turn asks for it, and written before the next is read, so a stop leaves whole rows
 * behind.
 */
#include "core/ops/QuarterTurn.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/tiles/TiledImage.h"
#include "platform/Progress.h"

namespace orv {
namespace {

constexpr int kEsc = 27;

// Reverses the order of n pixels of bpp bytes each.
void ReversePixels(std::vector<BYTE>& pixels, int n, int bpp) {
    for (int i = 0, j = n - 1; i < j; ++i, --j)
        std::swap_ranges(pixels.begin() + static_cast<std::ptrdiff_t>(i) * bpp,
                         pixels.begin() + static_cast<std::ptrdiff_t>(i + 1) * bpp,
                         pixels.begin() + static_cast<std::ptrdiff_t>(j) * bpp);
}

}  // namespace

int TurnImage(const CTiledImage& source, CTiledImage& destination, QuarterTurn turn,
              CProgressWnd* progress) {
    const int w = source.m_nWidth;
    const int h = source.m_nHeight;
    // Rows and columns deliver three bytes per pixel at 24 bits, one otherwise.
    const int bpp = source.m_nBits == 24 ? 3 : 1;
    const bool half = turn == QuarterTurn::Half;
    // A 4 x 3 source gives 3 rows of 4 pixels for a half turn, otherwise 4 rows of 3.
    const int rows = half ? h : w;
    const int length = half ? w : h;
    std::vector<BYTE> line(static_cast<std::size_t>(length) * bpp);
    for (int i = 0; i < rows; ++i) {
        // Asked before row i is written, so an Esc at step i leaves rows 0 to i - 1 turned.
        if (progress != nullptr && progress->StepIt(i) == kEsc)
            return kEsc;
        switch (turn) {
            case QuarterTurn::Half:
                source.GetRow(line.data(), h - 1 - i);
                ReversePixels(line, length, bpp);
                break;
            case QuarterTurn::Clockwise90:
                source.GetColumn(line.data(), i);
                ReversePixels(line, length, bpp);  // the column read from the bottom up
                break;
            case QuarterTurn::CounterClockwise90:
                // Row 0 is the rightmost column read downwards, so the source's top right pixel
                // lands top left.
                source.GetColumn(line.data(), w - 1 - i);
                break;
        }
        destination.PutRow(line.data(), i);
    }
    return 0;
}

}  // namespace orv
