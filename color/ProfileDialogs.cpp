/*
 * The three askers share one template, which looks its dialog up anew on each call and passes the
 * answer on unchanged.
 */
#include "color/ProfileDialogs.h"

#include "platform/OwnedCommands.h"

namespace {

// Sig must be the signature declared beside the id, since the lookup learns the type only from
// here.
template <class Sig, class... Args>
std::optional<std::filesystem::path> Ask(unsigned id, const Args&... args) {
    const auto* dialog = orv::FindOwnedCommand<Sig>(id);
    return dialog != nullptr ? (*dialog)(args...) : std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> AskListedProfile() {
    return Ask<OpenListedProfileCommand>(ID_OWNED_OPEN_LISTED_PROFILE);
}

std::optional<std::filesystem::path> AskPickerProfile(const std::filesystem::path& startFolder) {
    return Ask<OpenPickerProfileCommand>(ID_OWNED_OPEN_PICKER_PROFILE, startFolder);
}

std::optional<std::filesystem::path> AskProfileSaveAs() {
    return Ask<SaveProfileAsCommand>(ID_OWNED_SAVE_PROFILE_AS);
}
