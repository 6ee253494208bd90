#pragma once
// Colour maths that needs no toolkit: Lab, XYZ and sRGB conversions and colour
// differences, as free functions for the colour engine and the toolkit alike.

#include "core/ops/ColorTypes.h"

// XYZ scaled by 100.
void LabToXyz(const CieLab& lab, CieXyz& out);
// Each channel trunc(255 x sRGB channel).
void LabToRgb(const CieLab& lab, BgrBytes& out);
void LabToRgbPercent(const CieLab& lab, RgbPercent& out);
// As LabToRgb when every channel is in 0 to 1 (inRange 1); else white, inRange 0.
void LabToRgbChecked(const CieLab& lab, BgrBytes& out, int& inRange);
// 0 CIE76, 1 CMC (1:1), 2 CIE94, otherwise CIEDE2000 (1, 1, 1).
double ColorDifference(const CieLab& lab1, const CieLab& lab2, int formula);
double SrgbDecode(double x);
