/*
 * Keeps the process's one slot object, built on the first call.
 */
#include "layout/LayoutFeatureSlots.h"

CLayoutFeatureSlots& LayoutFeatureSlots() {
    static CLayoutFeatureSlots slots;
    return slots;
}
