#pragma once
// Registers this library's dialogs as the layout's Color Combine, Print
// Color Sample and sample measurement (owned commands, see
// layout/ui/LayoutDialogCommands.h); the values cross as the layout's plain
// records, which the dialogs use themselves.

#include <functional>

#include "layout/LayoutColorCombine.h"

class CCommandRegistry;
class QWidget;

void InstallLayoutColorDialogs(CCommandRegistry& registry, std::function<QWidget*()> parent);
