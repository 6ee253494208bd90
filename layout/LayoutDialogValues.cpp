/*
 * Converts a typed dialog value to centimetres by its combo index, so 25.4 millimetres become
 * 2.54.
 */
#include "layout/LayoutDialogValues.h"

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
