#pragma once
// The crop preview's rectangle rules and the Crop dialog's OK, without Qt:
// centimetres and client pixels, the eight handles, typed positions and
// sizes pushed back into the picture, drawing, moving and resizing by
// mouse, and the cut of a block (with its rotation and mirror) or of a
// repeat set, each one undo step.

#include <array>

class CLayoutModel;

namespace CropRules {

struct Point {
    int x = 0;
    int y = 0;
};

// The preview's rectangle in client pixels over a reference extent in cm.
class CCropPreviewState {
public:
    CCropPreviewState(int clientWidth, int clientHeight, double refWidth, double refHeight);

    int left = 0, top = 0, right = 0, bottom = 0;

    bool IsEmpty() const { return right <= left || bottom <= top; }
    int ClientWidth() const { return m_cw; }
    int ClientHeight() const { return m_ch; }
    // A new client size (the rectangle is kept in cm).
    void Resize(int clientWidth, int clientHeight);

    // cm to pixels (halves away from zero) and back (rounded to 0.01 cm).
    int CmToPxX(double cm) const;
    int CmToPxY(double cm) const;
    double PxToCmX(int px) const;
    double PxToCmY(int px) const;

    // 0 top-left, 1 top-middle, 2 top-right, 3 right-middle, 4 bottom-right,
    // 5 bottom-middle, 6 bottom-left, 7 left-middle.
    std::array<Point, 8> Handles() const;
    // The handle whose 7 x 7 square holds the point (first in order), -1 none
    // or while the rectangle is empty.
    int HitHandle(int x, int y) const;
    bool Inside(int x, int y) const;

    // Typed X, Y (cm): the rectangle keeps its size and is pushed back into
    // the client; true when it had to be.
    bool MoveTo(double xCm, double yCm);
    // Typed Width, Height (cm) from the left and top; an edge past the client
    // pulls the opposite one back (not below 0). True when left or top moved.
    bool SizeTo(double widthCm, double heightCm);

    // The mouse: a press inside moves, on a handle resizes, elsewhere draws.
    enum class Mode { None, Draw, Move, Resize };
    void Press(int x, int y);
    void Drag(int x, int y);
    void Release();
    Mode CurrentMode() const { return m_mode; }
    // The outline shown while moving.
    std::array<int, 4> MoveRect() const { return m_move; }

    // The rectangle in cm (each side rounded to 0.01 cm): x, y, width, height.
    std::array<double, 4> ValuesCm() const;

private:
    void Clamp(int& x, int& y) const;
    int m_cw, m_ch;
    double m_refW, m_refH;
    Mode m_mode = Mode::None;
    int m_handle = -1;
    Point m_press{-1, -1};
    std::array<int, 4> m_move{};
};

// The Crop dialog's value of cm in the unit after the preview changed the
// rectangle: 0.01 mm or cm, 0.0001 inch.
double ShownValue(double cm, int unitSetting);

enum class CropResult { Cropped, NothingSelected, TooSmall };
// OK with a selected block: the block (or its whole tile group) becomes one
// block showing X .. X + Width by Y .. Y + Height (cm, of its reference
// extent as shown), placed on a free spot and tiled when wider than the
// printable width. Undo step 26. A width or height not above 0 is refused.
CropResult CropBlock(CLayoutModel& model, double x, double y, double width, double height);
// OK with a selected repeat set: members meeting the rectangle are cut to
// it and keep the set's corner, the others are deleted. Undo step 29.
CropResult CropGroup(CLayoutModel& model, double x, double y, double width, double height);

}  // namespace CropRules
