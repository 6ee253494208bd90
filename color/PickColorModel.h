#pragma once
// What the Pick Color dialog decides without a window: the colour held in
// four models at once (hue/saturation/brightness, RGB, 8-bit Lab, inverted
// CMYK) and recomputed from whichever changed, the edit values and the rules
// of each edit, the colour field and slider (their pixels, the colour a
// click picks, where the markers stand), the swatch tips, the colour
// layouts PickColor takes and gives, and the link to a Color Books dialog
// that keeps the other's colour current. Conversions go through the
// picker's colour set-up; the hue forms through the image toolkit's.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "color/ColorSetup.h"

class CColorBooksModel;

// Colour layouts of PickColor and OpenColorBooks (what is passed in and
// written back).
constexpr int kLayoutHsb = 0;       // three ints hue, saturation, brightness
constexpr int kLayoutRgb = 1;       // B, G, R
constexpr int kLayoutLab = 2;       // 8-bit Lab
constexpr int kLayoutCmyk = 3;      // C, M, Y, K inverted
constexpr int kLayoutRgbBytes = 4;  // in: R, G, B; out: as layout 1
constexpr int kLayoutColorRef = 5;  // 0x00BBGGRR
constexpr int kLayoutName = 6;      // a colour-name string (colour books only)

// Which model a recomputation starts from.
constexpr int kModelHsb = 0;
constexpr int kModelRgb = 1;
constexpr int kModelLab = 2;
constexpr int kModelCmyk = 3;

// A colour in every form a layout may carry.
struct PickerColour {
    int hsb[3] = {0, 0, 0};
    PickerBgr rgb{};
    PickerLab lab{};
    PickerCmyk cmyk{};
};
// Reads a colour in a layout (0 to 5) into its form; false for another
// layout. model: the form it filled (layouts 4 and 5 fill RGB).
bool ReadColourLayout(const void* colour, int layout, PickerColour& out, int& model);
// Writes the form of a layout (0 to 5); nothing for another layout.
void WriteColourLayout(void* colour, int layout, const PickerColour& in);

// An inclusive-exclusive rectangle in window coordinates (right and bottom
// one past the last pixel), as frames report their client areas.
struct PickerRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// A number rounded half away from zero.
int NearestInt(double value);

class CPickColorModel {
public:
    explicit CPickColorModel(CColorSetup* setup = GetColorSetup());

    // ---- The colour ------------------------------------------------------------------
    int m_nHue = 0;
    int m_nSaturation = 0;
    int m_nBrightness = 0;
    PickerBgr m_newRgb{};
    PickerBgr m_oldRgb{};
    PickerLab m_newLab{};
    PickerCmyk m_newCmyk{};
    // The slider's component: 0 H, 1 S, 2 B, 3 R, 4 G, 5 B, 6 L, 7 a, 8 b.
    int m_nModelSel = 0;

    // ---- The edit values ---------------------------------------------------------------
    unsigned m_nLPercent = 0;
    int m_nHueEdit = 0;
    unsigned m_nSatPercent = 0;
    unsigned m_nBriPercent = 0;
    unsigned m_nR = 0;
    unsigned m_nG = 0;
    unsigned m_nB = 0;
    unsigned m_nCPercent = 0;
    unsigned m_nKPercent = 0;
    unsigned m_nMPercent = 0;
    unsigned m_nYPercent = 0;
    std::string m_strA;
    std::string m_strB;

    // ---- Links ---------------------------------------------------------------------------
    CColorBooksModel* m_pParentBooks = nullptr;
    CColorBooksModel* m_pChildBooks = nullptr;
    // Set once the window is shown; until then a recomputation stops after
    // the edit values.
    bool m_bWindowExists = false;
    // Called after every recomputation while the window exists: the window
    // refreshes its edits, markers and drawings.
    std::function<void()> m_onChanged;

    // Takes the colour in a layout; false (nothing taken) for a layout above
    // 5. Layouts 4 and 5 count as RGB. The model to recompute from is the
    // layout's (in: out).
    bool SetFromLayout(const void* colour, int layout, int& model);
    // Writes the colour in a layout; nothing for a layout above 5.
    void WriteLayout(void* colour, int layout) const;

    // Recomputes the other models from one, refreshes the edit values and,
    // unless quiet, hands the colour to linked books dialogs.
    int UpdateColor(int model, int quiet);

    // ---- Edits (each takes the values already exchanged) --------------------------------
    void OnHsbEdit();
    void OnRgbEdit();
    void OnCmykEdit();
    // Nothing while an a* or b* text is a sign alone ("-", "-0").
    void OnLabEdit();

    // The exchange of the edits, in the dialog's order (L %, hue, saturation %,
    // brightness %, R, G, B, C %, K %, M %, Y %, a*, b*): every text is read
    // into its value until one is not a number; that one's message id is
    // returned (the later values keep their previous ones), 0 when all read.
    enum EditField {
        kEditL,
        kEditHue,
        kEditSat,
        kEditBri,
        kEditR,
        kEditG,
        kEditB,
        kEditC,
        kEditK,
        kEditM,
        kEditY,
        kEditA,
        kEditBStar,
        kEditCount
    };
    // failed, when given, receives the index of the edit that was refused.
    int ExchangeEdits(const std::array<std::string, kEditCount>& texts, int* failed = nullptr);
    // The texts the edits show.
    std::array<std::string, kEditCount> EditTexts() const;

    // ---- Field, slider and markers ---------------------------------------------------------
    // The colour field as width x height pixels B, G, R, rows top first.
    std::vector<BYTE> RenderField(int width, int height);
    // The slider: one colour per pixel row, rows top first.
    std::vector<PickerBgr> RenderSlider(int height);
    // A click (or drag) at a point of the field / at a height of the slider.
    void FieldClick(const PickerRect& field, int x, int y);
    void SliderClick(const PickerRect& slider, int y);
    // The old colour becomes the new one.
    void RestoreOld();
    // Marker positions for the current colour.
    void FieldMarker(const PickerRect& field, int& x, int& y) const;
    int SliderMarker(const PickerRect& slider) const;

    // The swatch halves' tips.
    std::string NewColorTip();
    std::string OldColorTip();

    CColorSetup* Setup() const { return m_pSetup; }

private:
    int SelectionModel() const;
    void RefreshEditValues();
    void FromHsbToRgb(int hue, int saturation, int brightness, PickerBgr& out) const;
    PickerBgr FieldPixel(int X, int Xhue, int Y);

    CColorSetup* m_pSetup;
};

// The string-table ids of the exchange messages.
constexpr int kStrEnterInteger = 64620;
constexpr int kStrEnterPositiveInteger = 64621;
