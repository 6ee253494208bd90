#pragma once
// The colour dialogs' place in the program: the profile file dialogs and
// the picker's set-up dialog behind the engine's seams, and the view's
// Color Set command (20046).

#include <QWidget>
#include <functional>

class CCommandRegistry;
class IProfileFileDialogs;

// parent gives the dialogs' parent window when they open.
void RegisterColorUi(CCommandRegistry& registry, std::function<QWidget*()> parent);
// Takes the seams and the command out again (before the windows go).
void UnregisterColorUi(CCommandRegistry& registry);

// The file dialogs over QFileDialog.
IProfileFileDialogs& QtProfileFileDialogs();
