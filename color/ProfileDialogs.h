#pragma once
// The file dialogs of the colour set-ups, as the engine asks for them: the
// GUI installs an implementation; without one every dialog answers Cancel.

#include <filesystem>
#include <optional>

class IProfileFileDialogs {
public:
    virtual ~IProfileFileDialogs() = default;
    // The ColorSet lists' "Open..." entry: *.icm and *.icc files.
    virtual std::optional<std::filesystem::path> OpenListedProfile() = 0;
    // The picker set-up's open dialog, starting in the folder: *.icc, *.icm
    // and both, the last preselected.
    virtual std::optional<std::filesystem::path> OpenPickerProfile(
        const std::filesystem::path& startFolder) = 0;
    // The one Save As dialog of profiles: *.icc and *.icm.
    virtual std::optional<std::filesystem::path> SaveProfileAs() = 0;
};

// Not owned; null restores the headless dialogs.
void SetProfileFileDialogs(IProfileFileDialogs* dialogs);
IProfileFileDialogs* GetProfileFileDialogs();
