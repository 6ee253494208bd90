/*
 * Decides whether a layout command has the dialog it needs, holds the one shared set of slots, and
 * turns a typed dialog value into centimetres. CanRun looks at the slots at each call, so filling
 * or emptying one takes effect at the next query.
 */
#include "layout/LayoutDialogSlots.h"

#include "layout/LayoutCommandState.h"

double DialogUnitToCm(double value, int unitIndex) {
    switch (static_cast<DialogUnit>(unitIndex)) {
        case DialogUnit::Millimeter:
            return value / 10;
        case DialogUnit::Inch:
            return value * 2.54;
        case DialogUnit::Centimeter:
            break;
    }
    return value;
}

bool CLayoutDialogSlots::CanRun(unsigned commandId) const {
    namespace lc = LayoutCommandState;
    switch (commandId) {
        case lc::ID_POSITION:
            return static_cast<bool>(position);
        case lc::ID_SCALE:
            return static_cast<bool>(outputSize);
        case lc::ID_INFORMATION:
            return static_cast<bool>(blockInformation);
        case lc::ID_DUPLICATE:
            return static_cast<bool>(duplicate);
        case lc::ID_IMPORT:
            return static_cast<bool>(importFiles);
        case lc::ID_REPEAT:
            return static_cast<bool>(repeat);
        case lc::ID_IMAGE_MARGIN:
            return static_cast<bool>(imageMargin);
        case lc::ID_CROP:
            return static_cast<bool>(crop);
        case lc::ID_TILE:
            return static_cast<bool>(tile);
        case lc::ID_COLOR_MATCH:
            return static_cast<bool>(mappingColor);
        case lc::ID_CHECK_BAR_SET:
            return static_cast<bool>(checkBar);
        case lc::ID_PRINT_MARKS_SET:
            return static_cast<bool>(printMarksSet);
        case lc::ID_COLOR_COMBINE:
            // Either slot is enough, because this command serves both an indexed block (Color
            // Combine) and a colour-card page (Print Color Sample).
            return colorCombine || colorSample;
        case lc::ID_SAMPLE_MEASURE:
            return static_cast<bool>(sampleMeasure);
        default:
            return true;
    }
}

CLayoutDialogSlots& LayoutDialogSlots() {
    // Built on the first call and handed out by reference, so a slot filled through one caller is
    // seen by the others.
    static CLayoutDialogSlots slots;
    return slots;
}
