#pragma once
// Puts the measuring dialogs under their commands, installs the GUI's
// instrument prompter and the instrument link of the colour picker.

#include <functional>

class CCommandRegistry;
class QWidget;

namespace orv {

struct MeasureUiHooks {
    // Runs the colour block parameter dialog; empty: Block Parameter only
    // reloads the card geometry.
    std::function<void(QWidget*)> blockParameter;
};

// Puts Measure Color (20041), ColorMeter Setup (20043) and Color Percentage
// (32932) under their commands.
void RegisterMeasureUi(CCommandRegistry& registry, std::function<QWidget*()> parent,
                       MeasureUiHooks hooks = {});
// Opens Measure Color (20041) as the command does.
void OpenMeasureColor(QWidget* parent, const std::function<void(QWidget*)>& blockParameter);
void UnregisterMeasureUi(CCommandRegistry& registry);

}  // namespace orv
