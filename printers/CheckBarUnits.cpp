/*
 * Converts check bar lengths through one factor per unit, so both directions agree: with unit 3,
 * 50.8 mm shows as 2 and 2 gives 50.8 mm.
 */
#include "printers/CheckBarUnits.h"

CheckBarUnit CheckBarUnitOf(int applicationUnit) {
    switch (applicationUnit & 0xF) {
        case 2:
            return {10.0, 61466};
        case 3:
            return {25.4, 61467};
        default:
            return {1.0, 61465};
    }
}

double CheckBarToShown(double millimetres, int applicationUnit) {
    return millimetres / CheckBarUnitOf(applicationUnit).millimetresPerUnit;
}

double CheckBarToMillimetres(double shown, int applicationUnit) {
    return shown * CheckBarUnitOf(applicationUnit).millimetresPerUnit;
}
