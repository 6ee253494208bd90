#pragma once
// What the fields of print marks read in a program that prints: the
// printer's resolution from its calibration settings (without taking the
// printer), the unit setting as the profile holds it when the mark is
// expanded, the names of the process's ink definitions, and whether a print
// holds the printer. The window and orvane-print install the same services,
// so a saved job's marks read alike in both.

namespace orv {

// The unit setting of marks (2 cm, 3 inch, any other mm) from the profile's
// PrintSetting/Metric; a value outside 1 .. 3 counts as centimetres, as in a
// layout window.
int PrintMarkUnit();

// Installs the services into the layout's marks (SetLayoutMarkServices).
void InstallPrintMarkServices();

}  // namespace orv
