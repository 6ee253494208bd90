/*
 * Connects requests for a colour dialog to the Qt dialogs that answer them. RegisterColorUi stores
 * one callable per request in the command registry; the file requests go through CFileDialog and
 * come back as an optional path. UnregisterColorUi takes out the same five entries, so a command
 * added to one function has to be added to the other.
 */
#include "color/ui/ColorUi.h"

#include <QApplication>

#include "color/ColorSetup.h"
#include "color/IccProfile.h"
#include "color/ProfileDialogs.h"
#include "color/ui/ColorSetDlg.h"
#include "color/ui/ColorSetupDlg.h"
#include "color/ui/ColorUiText.h"
#include "widgets/CommandRegistry.h"
#include "widgets/DialogCommands.h"
#include "widgets/FileDialog.h"
#include "widgets/FileTypeNames.h"

using orv::colorui::Tr;
using orv::colorui::TrList;

namespace {

constexpr unsigned ID_COLOR_SET = 20046;
constexpr int kStrListedFilters = 64606;
constexpr int kStrOpenProfileTitle = 64611;
constexpr int kStrPickerFilters = 64612;
constexpr int kStrSaveProfileTitle = 64613;

// "text|pattern|text|pattern" as Qt's ";;"-separated filters, each type
// named as every dialog names it.
QStringList Filters(int id, int count) {
    const QStringList parts = TrList(id);
    QStringList filters;
    // Parts are taken in pairs, and a last part without a partner is dropped. Six parts with a
    // count of 2 use parts 0 to 3 and give two filters.
    for (int i = 0; i + 1 < parts.size() && filters.size() < count; i += 2) {
        filters << ShownFileType(parts[i], parts[i + 1]);
    }
    return filters;
}

std::optional<std::filesystem::path> Chosen(const QString& name) {
    // No name means nothing was chosen; the asker gets nullopt rather than an empty path.
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(name.toStdString());
}

}  // namespace

void RegisterColorUi(CCommandRegistry& registry, std::function<QWidget*()> parent) {
    registry.SetOwnedCommand<OpenListedProfileCommand>(ID_OWNED_OPEN_LISTED_PROFILE, [] {
        return Chosen(CFileDialog::GetOpenFileName(QApplication::activeWindow(), QString(),
                                                   QString(),
                                                   Filters(kStrListedFilters, 2).join(";;")));
    });
    registry.SetOwnedCommand<OpenPickerProfileCommand>(
        ID_OWNED_OPEN_PICKER_PROFILE, [](const std::filesystem::path& startFolder) {
            const QStringList filters = Filters(kStrPickerFilters, 3);
            // The third filter is the one preselected; value() gives an empty string instead of
            // failing if the text holds fewer than three.
            QString selected = filters.value(2);
            return Chosen(CFileDialog::GetOpenFileName(
                QApplication::activeWindow(), Tr(kStrOpenProfileTitle),
                QString::fromStdString(startFolder.string()), filters.join(";;"), &selected));
        });
    registry.SetOwnedCommand<SaveProfileAsCommand>(ID_OWNED_SAVE_PROFILE_AS, [] {
        // The dialog asks its overwrite question of the name the profile is
        // written under.
        const CFileDialog::SaveName profileName = [](const QString& chosen) {
            return QString::fromStdString(CIccProfile::SaveAsName(chosen.toStdString()).string());
        };
        // The same filter text as for opening, but only its first two types are offered for
        // saving.
        return Chosen(CFileDialog::GetSaveFileName(
            QApplication::activeWindow(), Tr(kStrSaveProfileTitle), QString(),
            Filters(kStrPickerFilters, 2).join(";;"), profileName));
    });
    registry.SetOwnedCommand<ColorSetupCommand>(ID_OWNED_COLOR_SETUP, RunColorSetupDialog);
    // parent is called when the command runs, not here, so whatever it refers to must last until
    // UnregisterColorUi.
    SetDialogCommand(registry, ID_COLOR_SET, [parent] { OpenColorSetDialog(parent()); });
}

void UnregisterColorUi(CCommandRegistry& registry) {
    registry.RemoveHandler(ID_COLOR_SET);
    // An owned command is taken out by storing an empty one under the same type and id.
    registry.SetOwnedCommand<ColorSetupCommand>(ID_OWNED_COLOR_SETUP, nullptr);
    registry.SetOwnedCommand<SaveProfileAsCommand>(ID_OWNED_SAVE_PROFILE_AS, nullptr);
    registry.SetOwnedCommand<OpenPickerProfileCommand>(ID_OWNED_OPEN_PICKER_PROFILE, nullptr);
    registry.SetOwnedCommand<OpenListedProfileCommand>(ID_OWNED_OPEN_LISTED_PROFILE, nullptr);
}
