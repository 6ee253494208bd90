#pragma once
// The colour dialogs' place in the program: the profile file dialogs and
// the picker's set-up dialog as the owned commands the colour engine asks,
// and the view's Color Set command (20046).

#include <QWidget>
#include <functional>

class CCommandRegistry;

// parent gives the dialogs' parent window when they open.
void RegisterColorUi(CCommandRegistry& registry, std::function<QWidget*()> parent);
// Takes the owned commands and the command out again (before the windows go).
void UnregisterColorUi(CCommandRegistry& registry);
