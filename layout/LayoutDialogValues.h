#pragma once
// What the layout's block commands ask of their dialogs and get back. The
// dialogs themselves are owned commands of the command registry (see
// layout/ui/LayoutDialogCommands.h); the model and its rules know only these
// values.

#include <string>
#include <utility>
#include <vector>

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
