#pragma once
// What the layout's marks take from the program: the clock, the printer's
// resolution and the unit for the fields of text marks, the ink names of
// colour-card captions, and whether a print holds the printer (no mark is
// rendered again then). The program installs its own at start-up; the
// defaults are the local clock, 360 x 360 dpi, centimetres and no names.

#include <functional>

#include "layout/MarkRender.h"
#include "layout/MarkText.h"

struct LayoutMarkServices {
    MarkFieldSources fields;
    CardInkNames inks;
    std::function<bool()> printerBusy;
};

// The services in use (the defaults until SetLayoutMarkServices).
const LayoutMarkServices& MarkServices();
void SetLayoutMarkServices(LayoutMarkServices services);
