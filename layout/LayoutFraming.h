#pragma once
// What the layout hands the crop preview and Crop dialog of a block or
// repeat set, the Image Margin command, and the picture-box frame drawn
// around a block (or a whole repeat set) in one ink. Each command that
// changes blocks records its own undo step.

#include <cstdint>
#include <string>

#include "core/tiles/TiledImage.h"
#include "layout/PrintBlock.h"

class CLayoutModel;

// The crop preview window and the Crop dialog as the layout opens them.
struct CropWindowSetup {
    std::string title;  // the block's (the anchor's) file path
    ImageRef image;     // its source image
    int layoutDpi = 0;
    double extentWidth = 0;  // cm, the extent the preview shows
    double extentHeight = 0;
    int clientWidth = 0;  // preview client size, pixels
    int clientHeight = 0;
    int windowX = 0;  // the preview window, centred on the screen
    int windowY = 0;
    // The Crop dialog's values (cm): the kept part's offset and size; all 0
    // for a block never cropped and for a group.
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    // The preview's selection (client pixels); empty without a crop.
    int selLeft = 0;
    int selTop = 0;
    int selRight = 0;
    int selBottom = 0;
};

// The set-up for m_pSel, or else the group of m_pSelGroup, on a screen of
// screenWidth x screenHeight full-screen pixels with preview frame widths
// frameX, frameY (window size minus client size). False with no selection.
bool ComputeCropWindowSetup(const CLayoutModel& model, int screenWidth, int screenHeight,
                            int frameX, int frameY, CropWindowSetup& out);
// The part kept by an earlier crop of m_pSel: the dialog's values and the
// preview's selection for a client of out.clientWidth x out.clientHeight.
void InitCropFromBlock(const CLayoutModel& model, CropWindowSetup& out);
// A value of the Crop dialog in the layout unit (1 mm, 3 inch, else cm),
// rounded to 0.01 mm, 0.01 cm or 0.0001 inch.
double CropValueInUnit(double cm, int unit);

// The check-bar settings as the Check Bar Set dialog shows them.
struct CheckBarValues {
    double widthMm = 8;
    int colorPercent = 100;  // 0 .. 100
    int position = 0;        // the position combo's index
    double distanceMm = 8;
};

struct ImageMarginValues {
    double left = 0;  // cm
    double right = 0;
    double top = 0;
    double bottom = 0;
};

// Whether Crop, Image Margin and Picture Box are offered for the selection.
bool CanCrop(const CLayoutModel& model);
bool CanImageMargin(const CLayoutModel& model);
bool CanPictureBox(const CLayoutModel& model);

// Sets m_pSel's margins and moves it (with its marks and bar) to a free
// place when its widened footprint overlaps. False when nothing is selected
// or a value is not a finite number of at least 0.
bool ApplyImageMargin(CLayoutModel& model, const ImageMarginValues& values);

// Switches the picture-box frame of m_pSel, or of the selected repeat set's
// anchor, and moves the block or set to a free place when the frame makes
// it overlap. False (nothing recorded) for a group that is no plain repeat set.
bool TogglePictureBox(CLayoutModel& model);

// The screen colour of the frame: ink 0..2 (cyan, magenta, yellow) through
// the CMYK display conversion, black (3) as grey; value in percent.
COLORREF PictureBoxPenColor(int ink, int value);
