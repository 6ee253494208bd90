#pragma once
// The file dialogs of the colour set-ups, as the engine asks for them: owned
// commands (platform/OwnedCommands.h) the colour dialogs register; without
// one a dialog answers Cancel. They open over the window that is active.

#include <filesystem>
#include <optional>

// std::optional<std::filesystem::path>(): the ColorSet lists' "Open..."
// entry: *.icm and *.icc files.
constexpr unsigned ID_OWNED_OPEN_LISTED_PROFILE = 19129;
using OpenListedProfileCommand = std::optional<std::filesystem::path>();
// The picker set-up's open dialog, starting in the folder: *.icc, *.icm and
// both, the last preselected.
constexpr unsigned ID_OWNED_OPEN_PICKER_PROFILE = 19130;
using OpenPickerProfileCommand =
    std::optional<std::filesystem::path>(const std::filesystem::path& startFolder);
// std::optional<std::filesystem::path>(): the one Save As dialog of
// profiles: *.icc and *.icm.
constexpr unsigned ID_OWNED_SAVE_PROFILE_AS = 19131;
using SaveProfileAsCommand = std::optional<std::filesystem::path>();

// The registered dialogs' answers; nullopt for Cancel and when none is
// registered.
std::optional<std::filesystem::path> AskListedProfile();
std::optional<std::filesystem::path> AskPickerProfile(const std::filesystem::path& startFolder);
std::optional<std::filesystem::path> AskProfileSaveAs();
