#pragma once
// Fills the layout's Color Combine, Print Color Sample and sample
// measurement slots with this library's dialogs; the values cross as the
// layout's plain records, which the dialogs use themselves.

#include <functional>

#include "layout/LayoutColorCombine.h"

class QWidget;

void InstallLayoutColorDialogs(std::function<QWidget*()> parent);
