/*
 * Fills three profile lists from .icm and .icc files, tracks the chosen item of each, and turns
 * that choice back into the name kept in the settings. Every list has the same order, on which the
 * index arithmetic depends: the fixed names, the table's profiles, "Open...", and last a custom
 * profile if there is one. OnInitDialog builds the lists and selects the stored names, OnSelChange
 * moves a selection, and OnOK writes what StoredNameOf makes of it. OnOK without a prior
 * OnInitDialog would store "default" for all three lists.
 */
#include "color/ColorSetModel.h"

#include <algorithm>
#include <cctype>

#include "color/ColorManager.h"
#include "color/IccProfile.h"
#include "color/ProfileDialogs.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Strings.h"

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return Lower(a) == Lower(b);
}

// Files of the folder whose names end in the extension (any case), by name.
std::vector<std::filesystem::path> FilesWithExtension(const std::filesystem::path& folder,
                                                      const std::string& extension) {
    // The extension must be given in lower case with its dot, as only the file's side is lowered:
    // "A.ICM" matches ".icm". A missing or unreadable folder sets ec and gives an empty result.
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) {
            continue;
        }
        if (Lower(it->path().extension().string()) == extension) {
            files.push_back(it->path());
        }
    }
    // Directory order is unspecified; sorting keeps the lists stable and decides which profiles
    // get in when a table fills up.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

// m_holder is declared before m_profile and so is initialised first, which m_profile relies on
// when it takes the holder's pointer. A profile passed in is not held and must outlive the model.
CColorSetModel::CColorSetModel(CProfile* profile, std::filesystem::path programFolder)
    : m_holder(profile == nullptr ? AppProfilePtr() : nullptr),
      m_profile(profile != nullptr ? profile : m_holder.get()),
      m_programFolder(programFolder.empty() ? orv::ProgramFolder() : std::move(programFolder)) {
    m_nUseCmykEmbed = m_profile->GetProfileInt(kIccProfileSection, "UseCMYKEmbedProfile", 1);
    m_nUseRgbEmbed = m_profile->GetProfileInt(kIccProfileSection, "UseRGBEmbedProfile", 1);
    m_lists[kInputRgb].space = kIccSpaceRgb;
    m_lists[kInputRgb].key = "InputRGBProfileName";
    m_lists[kInputCmyk].space = kIccSpaceCmyk;
    m_lists[kInputCmyk].key = "InputCMYKProfileName";
    // Both "default" and "none" precede the table here, so table entry 0 is item 2.
    m_lists[kInputCmyk].fixed = 2;
    m_lists[kOutputCmyk].space = kIccSpaceCmyk;
    m_lists[kOutputCmyk].key = "OutputCMYKProfileName";
}

CProfile& CColorSetModel::Settings() const {
    return *m_profile;
}

int CColorSetModel::FindProfile(const std::vector<ListedProfile>& table, const std::string& path) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (EqualsNoCase(table[i].path, path)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A file that does not open and one of another colour space are refused alike; description is then
// left as it was.
bool CColorSetModel::Fits(List list, const std::string& path, std::string& description) const {
    CIccProfile profile;
    if (!profile.Open(path) || profile.GetColorSpace() != m_lists[list].space) {
        return false;
    }
    description = profile.GetDescription();
    return true;
}

void CColorSetModel::Scan(const std::filesystem::path& folder, List list) {
    ListState& state = m_lists[list];
    // All .icm files are tried before the first .icc file, so 80 fitting .icm files leave no room
    // for any .icc file.
    for (const char* extension : {".icm", ".icc"}) {
        for (const auto& file : FilesWithExtension(folder, extension)) {
            if (static_cast<int>(state.table.size()) >= kTableSize) {
                return;
            }
            std::string description;
            if (Fits(list, file.string(), description)) {
                state.table.push_back({file.string(), description});
            }
        }
    }
}

void CColorSetModel::SetCustom(List list, const std::string& path, const std::string& description) {
    ListState& state = m_lists[list];
    // The custom item is the last one, so replacing it means dropping the last item. After
    // "default", three profiles and "Open..." it has index 5, and so does its replacement.
    if (state.hasCustom) {
        state.items.pop_back();
    }
    state.custom = {path, description};
    state.hasCustom = true;
    state.items.push_back(description);
    state.selected = state.remembered = static_cast<int>(state.items.size()) - 1;
}

void CColorSetModel::SelectStored(List list) {
    ListState& state = m_lists[list];
    state.stored = Settings().GetProfileString(kIccProfileSection, state.key, kProfileDefault);
    // The table comes first, so a listed profile gets its own item, and Fits opens the file only
    // when no table entry or fixed name matches. If that fails too, item 0 is selected, and OnOK
    // writes "default" unless the user picks something else.
    const int index = FindProfile(state.table, state.stored);
    std::string description;
    if (index >= 0) {
        state.selected = index + state.fixed;
    } else if (EqualsNoCase(state.stored, kProfileDefault)) {
        state.selected = 0;
    } else if (list == kInputCmyk && EqualsNoCase(state.stored, kProfileNone)) {
        state.selected = 1;
    } else if (Fits(list, state.stored, description)) {
        SetCustom(list, state.stored, description);
    } else {
        state.selected = 0;
    }
    state.remembered = state.selected;
}

void CColorSetModel::OnInitDialog() {
    const std::filesystem::path input = m_programFolder / "profile" / "input";
    const std::filesystem::path output = m_programFolder / "profile" / "output";
    // The input folder is scanned once per colour space. Scan appends without clearing, so this
    // method must run only once per model.
    Scan(input, kInputRgb);
    Scan(input, kInputCmyk);
    Scan(output, kOutputCmyk);
    for (int l = 0; l < kListCount; ++l) {
        ListState& state = m_lists[static_cast<std::size_t>(l)];
        state.items = {kProfileDefault};
        if (l == kInputCmyk) {
            state.items.push_back(kProfileNone);
        }
        for (const auto& entry : state.table) {
            state.items.push_back(entry.description);
        }
        state.items.push_back(kProfileOpen);
        SelectStored(static_cast<List>(l));
    }
    const int intent = Settings().GetProfileInt(kIccProfileSection, "RendIntent", 0);
    m_nIntent = intent >= 0 && intent <= 3 ? intent : 0;
}

void CColorSetModel::OnSelChange(List list, int index) {
    ListState& state = m_lists[list];
    if (index < 0 || index >= static_cast<int>(state.items.size())) {
        return;
    }
    // Only the "Open..." item itself: a custom profile may be described so too.
    const int openIndex = static_cast<int>(state.items.size()) - (state.hasCustom ? 2 : 1);
    // With a custom item "Open..." is the last but one: seven items put it at index 5, as do six
    // items without a custom one.
    if (index != openIndex) {
        state.selected = state.remembered = index;
        return;
    }
    const auto chosen = AskListedProfile();
    if (!chosen) {
        // Going back to the last accepted item means "Open..." is never left selected, so
        // StoredNameOf has a real choice to name.
        state.selected = state.remembered;
        return;
    }
    const std::string path = chosen->string();
    const int listed = FindProfile(state.table, path);
    if (listed >= 0) {
        state.selected = state.remembered = listed + state.fixed;
        return;
    }
    std::string description;
    if (Fits(list, path, description)) {
        SetCustom(list, path, description);
        return;
    }
    ShowMessageBox(LoadString(list == kInputRgb ? kStrNotRgbProfile : kStrNotCmykProfile),
                   MB_OK | MB_ICONWARNING);
    state.selected = state.remembered;
}

std::string CColorSetModel::StoredNameOf(List list) const {
    const ListState& state = m_lists[list];
    const int last = static_cast<int>(state.items.size()) - 1;
    if (state.selected == last) {
        // Without a custom entry the last item is "Open...", which names no
        // profile: the stored name stays.
        return state.hasCustom ? state.custom.path : state.stored;
    }
    if (state.selected == 0) {
        return kProfileDefault;
    }
    if (list == kInputCmyk && state.selected == 1) {
        return kProfileNone;
    }
    // Undoes the offset added by SelectStored: item 4 of the input CMYK list is table entry 2.
    const int entry = state.selected - state.fixed;
    if (entry >= 0 && entry < static_cast<int>(state.table.size())) {
        return state.table[static_cast<std::size_t>(entry)].path;
    }
    return state.stored;
}

void CColorSetModel::OnOK() {
    CProfile& settings = Settings();
    settings.WriteProfileString(kIccProfileSection, "InputRGBProfileName", StoredNameOf(kInputRgb));
    settings.WriteProfileString(kIccProfileSection, "InputCMYKProfileName",
                                StoredNameOf(kInputCmyk));
    settings.WriteProfileString(kIccProfileSection, "OutputCMYKProfileName",
                                StoredNameOf(kOutputCmyk));
    settings.WriteProfileInt(kIccProfileSection, "UseCMYKEmbedProfile", m_nUseCmykEmbed);
    settings.WriteProfileInt(kIccProfileSection, "UseRGBEmbedProfile", m_nUseRgbEmbed);
    settings.WriteProfileInt(kIccProfileSection, "RendIntent", m_nIntent);
}
