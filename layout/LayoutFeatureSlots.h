#pragma once
// The dialogs the layout's repeat, margin, crop and check-bar commands open,
// one std::function each over plain records. The program fills them with
// real dialogs, tests with scripts; a command whose slot is empty is greyed.
// Every slot returns nullopt for Cancel.

#include <functional>
#include <optional>

#include "layout/LayoutFraming.h"
#include "layout/LayoutRepeat.h"

class CLayoutModel;

// The check-bar settings as the Check Bar Set dialog shows them.
struct CheckBarValues {
    double widthMm = 8;
    int colorPercent = 100;  // 0 .. 100
    int position = 0;        // the position combo's index
    double distanceMm = 8;
};

class CLayoutFeatureSlots {
public:
    // Repeat dialog, opened with the values the layout prefilled.
    std::function<std::optional<RepeatDialogValues>(const RepeatDialogValues&)> repeat;
    // Image Margin dialog, opened with the selected block's margins (cm).
    std::function<std::optional<ImageMarginValues>(const ImageMarginValues&)> imageMargin;
    // The crop preview and Crop dialog (modeless; they cut the block themselves).
    std::function<void(CLayoutModel&)> crop;
    // Check Bar Set dialog.
    std::function<std::optional<CheckBarValues>(const CheckBarValues&)> checkBar;
};

// The process's slots: the program fills them at start-up, tests replace them.
CLayoutFeatureSlots& LayoutFeatureSlots();
