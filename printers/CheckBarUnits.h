#pragma once
// The units of the Check Bar Setting dialog: the layout keeps the bar's
// width and distance in millimetres, the dialog shows them in the unit the
// operator chose (the low four bits of the application's unit: 2
// centimetres, 3 inches, anything else millimetres).

struct CheckBarUnit {
    double millimetresPerUnit = 1.0;
    int textId = 61465;  // "mm"; 61466 "cm", 61467 "inch"
};

CheckBarUnit CheckBarUnitOf(int applicationUnit);
double CheckBarToShown(double millimetres, int applicationUnit);
double CheckBarToMillimetres(double shown, int applicationUnit);
