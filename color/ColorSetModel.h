#pragma once
// What the ColorSet dialog decides without a window: the profiles found in
// the program's profile folders for the input RGB, input CMYK and output
// CMYK lists (by their descriptions, at most 80 each), the entry a stored
// profile name selects, a profile chosen with "Open...", and the settings
// (section ICCProfile of the application profile) OK writes.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class CProfile;

constexpr int kStrNotRgbProfile = 64604;   // "Not a RGB profile!"
constexpr int kStrNotCmykProfile = 64605;  // "Not a CMYK profile!"
// The four rendering intents by ICC number, '|' separated: "Perceptual",
// "Relative colorimetric", "Saturation ", "Absolute colorimetric".
constexpr int kStrIntentNames = 64602;

// The fixed list items; the first two are also stored names.
inline constexpr const char* kProfileDefault = "default";
inline constexpr const char* kProfileNone = "none";
inline constexpr const char* kProfileOpen = "Open...";

struct ListedProfile {
    std::string path;
    std::string description;
};

class CColorSetModel {
public:
    static constexpr int kTableSize = 80;
    enum List { kInputRgb, kInputCmyk, kOutputCmyk, kListCount };

    // profile: the settings (null: the application profile); programFolder:
    // where the profile folders are (empty: the program folder). Reads the
    // two embed check boxes.
    explicit CColorSetModel(CProfile* profile = nullptr, std::filesystem::path programFolder = {});

    // Finds the profiles and fills the lists; selects the stored names.
    void OnInitDialog();
    // A list's selection changed to the item (through "Open..." a file
    // dialog is asked, and a profile that does not fit is refused with a
    // message).
    void OnSelChange(List list, int index);
    // Writes the choice.
    void OnOK();

    const std::vector<std::string>& Items(List list) const { return m_lists[list].items; }
    int Selection(List list) const { return m_lists[list].selected; }
    const std::vector<ListedProfile>& Table(List list) const { return m_lists[list].table; }
    bool HasCustom(List list) const { return m_lists[list].hasCustom; }

    // The index of the entry whose path equals the path without regard to
    // case; -1 when none does.
    static int FindProfile(const std::vector<ListedProfile>& table, const std::string& path);

    int m_nUseCmykEmbed = 1;
    int m_nUseRgbEmbed = 1;
    int m_nIntent = 0;

private:
    struct ListState {
        std::vector<ListedProfile> table;
        ListedProfile custom;
        bool hasCustom = false;
        std::vector<std::string> items;
        int selected = 0;
        int remembered = 0;
        int fixed = 1;  // items before the table's
        std::uint32_t space = 0;
        const char* key = "";
        std::string stored;
    };
    void Scan(const std::filesystem::path& folder, List list);
    void SelectStored(List list);
    bool Fits(List list, const std::string& path, std::string& description) const;
    void SetCustom(List list, const std::string& path, const std::string& description);
    std::string StoredNameOf(List list) const;
    CProfile& Settings() const;

    std::shared_ptr<CProfile> m_holder;
    CProfile* m_profile;
    std::filesystem::path m_programFolder;
    std::array<ListState, kListCount> m_lists;
};
