#pragma once
// Puts the measuring dialogs under their commands, installs the GUI's
// instrument prompter and the instrument link of the colour picker. Measure
// Color's Block Parameter runs the registry's owned command
// ID_OWNED_BLOCK_PARAMETER (widgets/DialogCommands.h); without one it only
// reloads the card geometry.

#include <functional>

class CCommandRegistry;
class QWidget;

namespace orv {

// Puts Measure Color (20041), ColorMeter Setup (20043) and Color Percentage
// (32932) under their commands.
void RegisterMeasureUi(CCommandRegistry& registry, std::function<QWidget*()> parent);
// Opens Measure Color (20041) as the command does.
void OpenMeasureColor(QWidget* parent, const std::function<void(QWidget*)>& blockParameter);
void UnregisterMeasureUi(CCommandRegistry& registry);

}  // namespace orv
