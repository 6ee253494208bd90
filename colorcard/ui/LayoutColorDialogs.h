#pragma once
// Fills the layout's Color Combine, Print Color Sample and sample
// measurement slots with this library's dialogs; the values cross as the
// layout's plain records.

#include <functional>

#include "colorcard/ColorSampleSettings.h"
#include "layout/LayoutColorCombine.h"

class QWidget;

ColorSampleSettings ToLayoutSample(const ColorSampleValues& values);
void InstallLayoutColorDialogs(std::function<QWidget*()> parent);
