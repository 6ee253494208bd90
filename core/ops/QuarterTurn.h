#pragma once
// Turns an image by quarter turns into a destination of the turned size, row
// by row from the source's rows or columns. The layer commands and the print
// layout both turn images this way; each makes its destination its own way.

class CTiledImage;
class CProgressWnd;

namespace orv {

enum class QuarterTurn { Clockwise90, Half, CounterClockwise90 };

// The destination must be `source`'s depth, w x h for a half turn and h x w
// otherwise. 0 when done; 27 when the progress indicator (one step per
// destination row, may be null) answered Esc, the destination then partly
// written.
int TurnImage(const CTiledImage& source, CTiledImage& destination, QuarterTurn turn,
              CProgressWnd* progress = nullptr);

}  // namespace orv
