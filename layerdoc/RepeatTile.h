#pragma once
// The repeat-tile picker without a window: the box the user marks on a layer
// (its number fields, its clipping to the image, the drop offset of the
// layer's repeat), the grey bands and neighbouring tiles of its preview, the
// mouse editing of the box in view coordinates, and the cut of the box into
// a new image. The Fetch Repeat dialog (app/FetchRepeat) is the shell.

#include <memory>
#include <string>
#include <vector>

class CTiledImage;

namespace orv {

constexpr int kStrChoosePicture = 43;  // "Please Choose Picture."
constexpr int kStrChooseBox = 44;      // "Please Choose Box."
constexpr int kStrBadSize = 45;        // "Incorrect Width Or Height"

struct RepeatBox {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// A number field's text without the characters that are neither digits nor
// a leading "+" or "-".
std::string StripNumberText(const std::string& text);
// Reads a field: strips it (text is rewritten when anything went), then a
// value below minimum (or none) becomes fallback and the text shows it.
int ReadNumberField(std::string& text, int minimum, int fallback);

// The box cut at the image's edges (a negative left or top moves that edge
// to 0 and shortens the box); width or height 0 or less when nothing is left.
RepeatBox ClipBoxToImage(const RepeatBox& box, int imageWidth, int imageHeight);

// The shift of neighbouring copies by the layer's repeat mode: mode 1
// shifts the rows above and below sideways, mode 2 the columns left and
// right downwards; 0 for mode 0 or a denominator of 0 or less. valid is
// false for any other mode (no preview then).
struct DropOffset {
    bool valid = false;
    int dx = 0;
    int dy = 0;
};
DropOffset RepeatDropOffset(int edgeMode, int shiftNum, int shiftDen, int boxWidth, int boxHeight);

// A rectangle in view client pixels, right and bottom exclusive.
struct ClientBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The preview: grey bands around the box, and the tiles drawn into them,
// each a copy of the box at the view's size.
struct RepeatPreview {
    std::vector<ClientBox> bands;
    std::vector<ClientBox> tiles;
};
// box: the tile in client pixels; shift: the drop offset at the view's zoom.
RepeatPreview LayoutRepeatPreview(const ClientBox& box, int edgeMode, int shift, int clientWidth,
                                  int clientHeight);

// Drag modes: 0 none, 2 moving the box, 3 top-left, 4 top-right,
// 5 bottom-right, 6 bottom-left corner, 7 left, 8 top, 9 right, 10 bottom edge.
constexpr int kDragNone = 0;
constexpr int kDragMove = 2;
// What a press at (x, y) grabs of the box (tolerance 5 pixels).
int HitTestBox(const ClientBox& box, int x, int y);
// Moves the grabbed corner or edge to (x, y); when it crosses the opposite
// one the two swap and the mode becomes the one now under the pointer.
int DragBoxEdge(ClientBox& box, int mode, int x, int y);

// The clipped box copied 1:1 into a new image of the layer's depth and
// attributes, block by block; Esc throws 57370.
std::unique_ptr<CTiledImage> CutRepeatTile(const CTiledImage& layer, const RepeatBox& clipped);

}  // namespace orv
