#include "colorcard/ui/ColorCardUi.h"

#include <QFileDialog>

#include "colorcard/ColorCardCommands.h"
#include "core/ops/ViewAccess.h"
#include "widgets/CommandRegistry.h"

namespace {

constexpr unsigned kIdImportColorCard = 20159;
constexpr unsigned kIdTestCardImage = 20023;

std::vector<std::string> ChooseCardFiles(QWidget* parent) {
    std::vector<std::string> files;
    for (const QString& f : QFileDialog::getOpenFileNames(parent, QString(), QString(),
                                                          "XJS ColorCard(*.CCI *.cci)")) {
        files.push_back(f.toStdString());
    }
    return files;
}

}  // namespace

void RegisterColorCardUi(CCommandRegistry& registry, std::function<QWidget*()> parent,
                         ColorCardUiHooks hooks) {
    if (!hooks.chooseFiles) {
        hooks.chooseFiles = ChooseCardFiles;
    }
    registry.SetHandler(kIdImportColorCard, CmdLevel::MainFrame, [parent, hooks] {
        const std::vector<std::string> files = hooks.chooseFiles(parent ? parent() : nullptr);
        if (files.empty()) {
            return;
        }
        CLayoutModel* layout = hooks.activeLayout ? hooks.activeLayout() : nullptr;
        ImportColorCards(files, layout);
        if (layout != nullptr && hooks.layoutChanged) {
            hooks.layoutChanged();
        }
    });
    registry.SetHandler(kIdTestCardImage, CmdLevel::View,
                        [] { RunTestCardCommand(g_appState.g_pActiveView); });
}
