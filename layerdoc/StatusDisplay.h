#pragma once
// The layer view's status display without a window: the pointer's position
// in the user's unit, the colour texts of the pixel under it, and the
// palette-index highlight that turns every pixel of one index white or black
// while Alt+X is held. The view draws what these give.

#include <cstdint>
#include <string>

#include "platform/DibHeaders.h"

class CTiledImage;

namespace orv {

// The position text for the low four bits of the unit word (read as a
// signed 4-bit value: 0 pixels, 1 mm, 2 cm, 3 inches; others show pixels).
std::string FormatCursorPosition(int unitWord, int px, int py, int dpi);

// The colour texts of the display flags (0x10 RGB, 0x20 HLS, 0x40 HSB,
// 0x80 CMYK) for a colour 0x00RRGGBB, in that order.
std::string FormatCursorColour(int unitWord, std::uint32_t rgb);

// Width of the colour part: the widest text so far plus 180 (shared by all views).
int GrowStatusTextWidth(int textWidth);
int StatusTextWidth();

// One view's highlight of a palette index; the blink counter is shared.
class CPaletteHighlight {
public:
    // The pointer is over index value of the 8-bit image: a new index gets
    // white (even counter) or black (odd), the previous one its colour back.
    // True when the palette changed (the view repaints).
    bool Follow(CTiledImage& image, int value);
    // The highlighted entry gets its colour back; true when there was one.
    bool Restore(CTiledImage& image);
    int Index() const { return m_index; }
    static unsigned BlinkCounter();
    static void SetBlinkCounter(unsigned value);

private:
    int m_index = -1;
    RGBQUAD m_saved{};
};

}  // namespace orv
