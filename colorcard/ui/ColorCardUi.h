#pragma once
// The colour-card commands of the main frame and the layer view, and what
// Import ColorCard runs of the program: owned commands of the registry it is
// registered with (widgets/DialogCommands.h), the owner first.

#include <functional>
#include <string>
#include <vector>

class CCommandRegistry;
class CLayoutModel;
class QWidget;

// ID_OWNED_ACTIVE_LAYOUT: the model of the active print-layout view, null
// when none is active (none registered: null).
using ActiveLayoutCommand = CLayoutModel*(QWidget* owner);
// ID_OWNED_LAYOUT_CHANGED: after pages were added to that layout (repaint, scroll).
using LayoutChangedCommand = void(QWidget* owner);
// ID_OWNED_CHOOSE_CARD_FILES: the multiple-file dialog; empty for Cancel.
// None registered: the standard file dialog.
using ChooseCardFilesCommand = std::vector<std::string>(QWidget* owner);

// Import ColorCard (20159, main frame) and Generate test card image (20023,
// the layer view).
void RegisterColorCardUi(CCommandRegistry& registry, std::function<QWidget*()> parent);
