#pragma once
// The rules of the layout's small dialogs and of the position bar, without
// Qt: the unit the operator sees, the dialogs' rounding, and what Position,
// Output Size, the bar, Image Metric, Image Block Information, Image Margin
// and Duplicate show and hand back. The Qt shells only move these values.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "layout/LayoutDialogValues.h"
#include "layout/LayoutFraming.h"

class CLayoutModel;
class CTiledImage;
class CProfile;
struct PrintBlock;

namespace LayoutDialogRules {

// The unit of a unit setting: 1 millimetres, 3 inches, everything else
// centimetres (2). Only the low four bits count.
int ShownUnit(int unitSetting);
double CmToUnit(double cm, int unitSetting);
double UnitToCm(double value, int unitSetting);
// Two decimals as the dialogs show them: hundredfold plus 0.5, truncated.
double RoundShown(double value);
// The string id of the unit's name ("mm", "cm", "inch").
int UnitNameId(int unitSetting);
// The unit combo's index (0 mm, 1 cm, 2 inches) for a unit setting.
int UnitComboIndex(int unitSetting);
// A value shown in one combo unit, in another; exact, no rounding.
double ConvertComboUnit(double value, int fromIndex, int toIndex);

// The Position dialog's start: the selected block's corner, else the
// selected group's bounding box's, rounded, with the combo index.
std::optional<DialogValuePair> PositionDialogStart(const CLayoutModel& model, int unitSetting);

// The Output Size dialog's values while it is open.
struct OutputSizeState {
    double width = 0;  // shown, in the combo's unit
    double height = 0;
    double initialWidth = 0;  // the selection's size at opening, unrounded (ratio only)
    double initialHeight = 0;
    int unitIndex = 1;
    bool constrain = true;
};
std::optional<OutputSizeState> OutputSizeStart(const CLayoutModel& model, int unitSetting);
// The other side of a proportional size: typed x other / this, or nullopt
// when the reference size cannot be divided by.
std::optional<double> Proportional(double typed, double initialThis, double initialOther);
// The widest the selected group may become (cm): the printable width less
// what its attached bars and marks add. Only meaningful with a group selected.
double GroupWidthLimit(CLayoutModel& model);
// OK of Output Size: a group's width is limited (the height follows when
// Constrain Proportion is set). False (nothing changed) when a size is not
// above 0.
bool OutputSizeOk(CLayoutModel& model, OutputSizeState& state);
// A width or height the Position and Output Size commands may apply.
bool IsUsableSize(double width, double height);

// The position bar.
enum class BarField { X, Y, Width, Height, Other };
struct BarValues {
    double x = 0, y = 0, width = 0, height = 0;  // in the unit setting
};
enum class BarResult { Applied, Nothing, Refused };
// Enter in the bar: X or Y moves the selection to both values; Width or
// Height resizes it keeping its proportion (a group no wider than its
// limit). Refused, with nothing moved, for a size not above 0 or a zero
// reference size.
BarResult ApplyPositionBar(CLayoutModel& model, int unitSetting, BarField focus,
                           const BarValues& typed);

// Image Metric: the radio choice for a unit value (Cm for 0 or a negative
// low nibble), and the unit value after storing a choice (low bits only).
int ImageMetricChoice(int unitValue);
int StoreImageMetric(int unitValue, int choice);

// Image Block Information: the path, "x0:..   y0:.. unit" and "w x h unit".
struct BlockInfoTexts {
    std::string path;
    std::string position;
    std::string size;
};
BlockInfoTexts BlockInformation(const PrintBlock& block, int unitSetting,
                                const std::string& unitName);

// Image Information: what the report shows of the active layer's image.
struct ImageInfoValues {
    std::string fileName;
    int fileType = 0;    // 1 PCX, 2 TIFF, 3 BMP, 5 layer file, 7 group file
    int separation = 0;  // 1 or 2: separated into `colors` colours
    int colors = 0;
    int dpi = 0;
    int width = 0;
    int height = 0;
    int bits = 0;
    int repeatMode = 0;  // 0 .. 20; modes 1 and 2 with the offset shiftNum/shiftDen
    int shiftNum = 0;
    int shiftDen = 0;
    bool masked = false;  // a mask plane present and switched on
};
ImageInfoValues ImageInfoOf(const CTiledImage& image);
// The eight texts, top to bottom of the dialog.
struct ImageInfoTexts {
    std::string fileName;    // 1268
    std::string separation;  // 1158
    std::string resolution;  // 1170
    std::string bitCount;    // 1175
    std::string size;        // 1171
    std::string memory;      // 1172
    std::string repeatMode;  // 1173
    std::string masking;     // 1174
};
ImageInfoTexts ImageInformation(const ImageInfoValues& v);

// Image Margin: the four margins between centimetres and the unit setting.
ImageMarginValues MarginsToUnit(const ImageMarginValues& cm, int unitSetting);
ImageMarginValues MarginsToCm(const ImageMarginValues& shown, int unitSetting);

// Duplicate: whether "Duplicate Tile" is offered for the block.
bool DuplicateTileOffered(const PrintBlock& block);

// Align And Interval.
struct AlignDistances {
    double horizontalMm = 1.0;
    double verticalMm = 1.0;
};
// The distances kept in ImagesAlign (HorDis, VerDis); a text that is no
// finite number keeps 1.0.
AlignDistances ReadAlignDistances(const CProfile& profile);
void WriteAlignDistance(CProfile& profile, bool horizontal, double mm);
// What the dialog offers now: everything with a picked block; horizontal
// spacing only while the room per gap is not negative.
struct AlignOffer {
    bool active = false;
    bool horizontal = false;
    double roomCm = 0;  // per gap; infinite for a single entry
};
AlignOffer AlignDialogOffer(const CLayoutModel* model);
// HDis and VDis: nullopt (nothing moves) for a negative or non-finite
// distance. HDis gives the spacing used in mm rounded to 0.01 (negative:
// the shortfall when the blocks are wider than the printable width, nothing
// moved), VDis the typed distance.
std::optional<double> DistributeHorizontallyMm(CLayoutModel& model, double mm);
std::optional<double> DistributeVerticallyMm(CLayoutModel& model, double mm);

// Import's filter pairs (text, pattern): first every kind of picture a job
// holds, so the dialog opens on all of them, then the single kinds.
std::vector<std::pair<std::string, std::string>> ImportFilters();

}  // namespace LayoutDialogRules
