#pragma once
// Puts the measuring dialogs under their commands, installs the GUI's
// instrument prompter and the instrument link of the colour picker.

#include <functional>

class CCommandRegistry;
class QWidget;

namespace orv {

struct MeasureUiHooks {
    // Where Color Percentage (32932) goes; null: not registered.
    CCommandRegistry* registry = nullptr;
    // Runs the colour block parameter dialog; empty: Block Parameter only
    // reloads the card geometry.
    std::function<void(QWidget*)> blockParameter;
};

void RegisterMeasureUi(std::function<QWidget*()> parent, MeasureUiHooks hooks = {});
// Opens Measure Color (20041) as the command does.
void OpenMeasureColor(QWidget* parent, const std::function<void(QWidget*)>& blockParameter);
void UnregisterMeasureUi();

}  // namespace orv
