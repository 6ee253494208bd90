#pragma once
// Plain records the print layout hands to its dialogs and takes back. They
// carry the layout's own units, so a dialog converts at its edge.

// The check bar printed beside a job.
struct CheckBarValues {
    int side = 0;             // 0 none, 1 left, 2 right, 3 both
    int color = 0;            // ink strength in percent, 0..100
    double widthMm = 0.0;     // bar width
    double distanceMm = 0.0;  // distance from the job
};
