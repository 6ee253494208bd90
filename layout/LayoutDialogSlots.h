#pragma once
// CLayoutDialogSlots: the dialogs the layout's block commands open, one
// std::function each. The model and its commands know only these values;
// the program fills the slots with real dialogs, tests with scripts. A
// command whose slot is empty is shown greyed. Every slot returns nullopt
// for Cancel.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "layout/LayoutColorCombine.h"
#include "layout/LayoutFraming.h"
#include "layout/LayoutRepeat.h"

class CLayoutModel;

// The unit combo of the Position and Output Size dialogs: 0 millimetres,
// 1 centimetres, 2 inches.
enum class DialogUnit { Millimeter = 0, Centimeter = 1, Inch = 2 };

// Two values typed in a dialog (H and V, or Width and Height) in the unit
// the dialog's combo shows when OK is pressed.
struct DialogValuePair {
    double first = 0;
    double second = 0;
    int unitIndex = static_cast<int>(DialogUnit::Centimeter);
};

// A value of the dialog's combo unit in centimetres: millimetres / 10,
// inches x 2.54, anything else unchanged.
double DialogUnitToCm(double value, int unitIndex);

// The Duplicate dialog: how many copies, and whether of the whole tile group.
struct DuplicateChoice {
    int count = 0;
    bool tileGroup = false;
};

// What the Import command asks of its file dialog: a caption, (text, pattern)
// filter pairs and the filter to start with (1-based).
struct ImportRequest {
    std::string caption;
    std::vector<std::pair<std::string, std::string>> filters;
    int filterIndex = 1;
};

// The chosen files in the dialog's order and the filter chosen last (1-based).
struct ImportChoice {
    std::vector<std::string> paths;
    int filterIndex = 1;
};

class CLayoutDialogSlots {
public:
    // Position dialog: H and V of the selected block or group.
    std::function<std::optional<DialogValuePair>(CLayoutModel&)> position;
    // Output Size dialog: Width and Height of the selected block or group.
    std::function<std::optional<DialogValuePair>(CLayoutModel&)> outputSize;
    // Image Block Information dialog of the selected block (modal, no result).
    std::function<void(CLayoutModel&)> blockInformation;
    // Duplicate dialog of the selected block.
    std::function<std::optional<DuplicateChoice>(CLayoutModel&)> duplicate;
    // The multiple-file open dialog of Import.
    std::function<std::optional<ImportChoice>(const ImportRequest&)> importFiles;
    // Repeat dialog, opened with the values the layout prefilled.
    std::function<std::optional<RepeatDialogValues>(const RepeatDialogValues&)> repeat;
    // Image Margin dialog, opened with the selected block's margins (cm).
    std::function<std::optional<ImageMarginValues>(const ImageMarginValues&)> imageMargin;
    // The crop preview and Crop dialog (modeless; they cut the block themselves).
    std::function<void(CLayoutModel&)> crop;
    // The Tile dialog and its preview (modeless; they cut the block themselves).
    std::function<void(CLayoutModel&)> tile;
    // The MappingColor dialog of the selected block (it keeps the block's
    // mapped colours on OK).
    std::function<void(CLayoutModel&)> mappingColor;
    // Check Bar Set dialog.
    std::function<std::optional<CheckBarValues>(const CheckBarValues&)> checkBar;
    // Print Marks Set dialog, applying to the layout (it rebuilds, places or
    // deletes the marks after OK).
    std::function<void(CLayoutModel&)> printMarksSet;
    // Color Combine dialog of an indexed block, given a mode-2 block's own
    // list (else empty: the dialog reads the block's list itself).
    std::function<std::optional<ColorCombineResult>(const PrintBlock&,
                                                    std::vector<ColorCombineItem>)>
        colorCombine;
    // Print Color Sample dialog of a colour-card page.
    std::function<std::optional<ColorSampleSettings>(const PrintBlock&)> colorSample;
    // The sample measurement editor (modal, changes nothing in the layout).
    std::function<void()> sampleMeasure;

    // False when the command opens a dialog whose slot is empty (the command
    // is then greyed); true for every other command.
    bool CanRun(unsigned commandId) const;
};

// The process's slots: the program fills them at start-up, tests replace them.
CLayoutDialogSlots& LayoutDialogSlots();
