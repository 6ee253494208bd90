#pragma once
// Puts the measuring dialogs under their commands, installs the GUI's
// instrument prompter and the instrument link of the colour picker.

#include <functional>

class QWidget;

namespace orv {

void RegisterMeasureUi(std::function<QWidget*()> parent);
void UnregisterMeasureUi();

}  // namespace orv
