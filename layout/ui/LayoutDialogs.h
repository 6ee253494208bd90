#pragma once
// Fills the layout's dialog slots with the program's own dialogs, registers
// the main frame's Image metric and Show Align Dialog commands, and creates
// the frame's position bar and align window.

#include <QWidget>
#include <functional>

class CCommandRegistry;
class IMainFrameHost;

void InstallLayoutDialogs(CCommandRegistry& registry, std::function<QWidget*()> parent);

// The position bar (top, "PositionBar") and the hidden Align And Interval window.
void CreateLayoutFrameWindows(IMainFrameHost& frame);
