#pragma once
// The Print Paper Set dialog's rules without Qt: the PrintSetting lengths
// read in their stored unit and shown in the current one, the picture-box
// limits, the checks of OK and what it writes.

#include <array>
#include <string>

class CProfile;

namespace PaperSetRules {

// The lengths of the dialog, in the order of kLengthKeys.
enum Length {
    kMediaWidth,
    kMediaLeftMargin,
    kMediaRightMargin,
    kAutoTileOverlap,
    kTestBarWidth,
    kTestBarDis,
    kImageLeftMargin,
    kImageRightMargin,
    kImageTopMargin,
    kImageBottomMargin,
    kPictureBoxLeft,
    kPictureBoxRight,
    kPictureBoxTop,
    kPictureBoxBottom,
    kLengthCount
};
extern const std::array<const char*, kLengthCount> kLengthKeys;

struct PaperSet {
    std::array<double, kLengthCount> lengths{};  // in the current unit
    int testBarColor = 100;
    int testBarPos = 0;  // 0 none, 1 Left, 2 Right, 3 Both
    int mirror = 0;
    int highResolutionView = 0;
    int pictureBox = 0;
    int pictureBoxPixel = 1;
    int pictureBoxInk = 0;  // 0 C, 1 M, 2 Y, 3 K
    int pictureBoxInkValue = 100;
};

// What the dialog opens with: the values to show (lengths truncated to two
// decimals) and the lengths converted exactly, which OK writes back for a
// field the user left as shown.
struct PaperSetOpen {
    PaperSet shown;
    std::array<double, kLengthCount> exact{};
};

// The low four bits of the unit value as a signed number.
int CurrentUnit(int unitValue);
// The factor from the stored unit (MetricFlag) to the current unit.
double ConversionFactor(int storedUnit, int currentUnit);
// Truncated toward zero to two decimals; values within 1e-6 below a
// hundredth count as it (a length converted there and back shows whole).
double TruncateShown(double value);
PaperSetOpen Load(const CProfile& profile, int unitValue);
// The picture-box rule of the check box: on, a pixel width or ink value
// below 1 becomes 1.
void ApplyPictureBoxRule(PaperSet& values);

enum class Check { Ok, BarColorRange, InkValueRange, WidthTooLarge };
// OK's checks and limits (negative box distances to 0, the pixel and ink
// rules). Anything but Ok: the dialog stays open and nothing is written.
Check CheckForOk(PaperSet& values, int unitValue);
// Writes MetricFlag and every key; lengths equal to the shown ones are
// written from their exact values.
void Write(CProfile& profile, int unitValue, const PaperSet& values, const PaperSetOpen& opened);

}  // namespace PaperSetRules
