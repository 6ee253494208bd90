#pragma once
// The colour-card commands of the main frame and the layer view, and the
// hooks the program fills for them.

#include <functional>
#include <string>
#include <vector>

class CCommandRegistry;
class CLayoutModel;
class QWidget;

struct ColorCardUiHooks {
    // The model of the active print-layout view, null when none is active.
    std::function<CLayoutModel*()> activeLayout;
    // Called after pages were added to that layout (repaint, scroll).
    std::function<void()> layoutChanged;
    // The multiple-file dialog of Import ColorCard; empty for Cancel.
    std::function<std::vector<std::string>(QWidget*)> chooseFiles;
};

// Import ColorCard (20159, main frame) and Generate test card image (20023,
// the layer view).
void RegisterColorCardUi(CCommandRegistry& registry, std::function<QWidget*()> parent,
                         ColorCardUiHooks hooks);
