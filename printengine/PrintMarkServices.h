#pragma once
// What the fields of print marks read in a program that prints: the
// resolution of the mode the printer is set to (asked of the printer
// without taking it), the unit setting as the profile holds it when the
// mark is expanded, the names of the process's ink definitions and the
// letters colour-card captions wrap after, and whether a print holds the
// printer. The window and orvane-print install the same services, so a
// saved job's marks and bars come out alike in both.

namespace orv {

// The unit setting of marks (2 cm, 3 inch, any other mm) from the profile's
// PrintSetting/Metric; a value outside 1 .. 3 counts as centimetres, as in a
// layout window.
int PrintMarkUnit();

// Installs the services into the layout's marks (SetLayoutMarkServices).
void InstallPrintMarkServices();

}  // namespace orv
