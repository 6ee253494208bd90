/*
 * Binds two command ids to handlers in the command registry. The import handler asks for card
 * files, passes them with the active layout to ImportColorCards, then reports the change if there
 * was a layout. Files, layout and change report come through owned commands looked up when the
 * handler runs, so they may be registered after this call.
 */
#include "colorcard/ui/ColorCardUi.h"

#include "colorcard/ColorCardCommands.h"
#include "core/ops/ViewAccess.h"
#include "widgets/CommandRegistry.h"
#include "widgets/DialogCommands.h"
#include "widgets/FileDialog.h"
#include "widgets/FileTypeNames.h"

namespace {

constexpr unsigned kIdImportColorCard = 20159;
constexpr unsigned kIdTestCardImage = 20023;

std::vector<std::string> ChooseCardFiles(QWidget* parent) {
    std::vector<std::string> files;
    for (const QString& f : CFileDialog::GetOpenFileNames(
             parent, QString(), QString(), ShownFileTypes("XJS ColorCard(*.CCI *.cci)"))) {
        files.push_back(f.toStdString());
    }
    return files;
}

}  // namespace

void RegisterColorCardUi(CCommandRegistry& registry, std::function<QWidget*()> parent) {
    // The handler holds the registry by reference, so the registry must outlive it. parent is
    // copied and may be empty; the owner is then null.
    registry.SetHandler(kIdImportColorCard, CmdLevel::MainFrame, [parent, &registry] {
        QWidget* owner = parent ? parent() : nullptr;
        const auto* choose =
            registry.FindOwnedCommand<ChooseCardFilesCommand>(ID_OWNED_CHOOSE_CARD_FILES);
        const std::vector<std::string> files = choose ? (*choose)(owner) : ChooseCardFiles(owner);
        // Cancel ends here, before the layout is looked up.
        if (files.empty()) {
            return;
        }
        const auto* activeLayout =
            registry.FindOwnedCommand<ActiveLayoutCommand>(ID_OWNED_ACTIVE_LAYOUT);
        CLayoutModel* layout = activeLayout ? (*activeLayout)(owner) : nullptr;
        ImportColorCards(files, layout);
        const auto* changed =
            registry.FindOwnedCommand<LayoutChangedCommand>(ID_OWNED_LAYOUT_CHANGED);
        if (layout != nullptr && changed) {
            (*changed)(owner);
        }
    });
    registry.SetHandler(kIdTestCardImage, CmdLevel::View,
                        [] { RunTestCardCommand(g_appState.g_pActiveView); });
}
