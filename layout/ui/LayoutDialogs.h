#pragma once
// Registers the program's own dialogs of the layout's block commands (owned
// commands, see layout/ui/LayoutDialogCommands.h), registers
// the main frame's Image metric and Show Align Dialog commands, and creates
// the frame's position bar and align window.

#include <QWidget>
#include <functional>

class CCommandRegistry;
class IMainFrameHost;

void InstallLayoutDialogs(CCommandRegistry& registry, std::function<QWidget*()> parent);

// The position bar (top, "PositionBar") and the hidden Align And Interval window.
void CreateLayoutFrameWindows(IMainFrameHost& frame);
