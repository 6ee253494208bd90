/*
 * Converts between the INI text of a layer group and a GroupFileData. Reading passes two size
 * checks, then ParseGroupFile indexes the sections by lower-cased name, takes the two general
 * values and collects the numbered sections that exist in ascending order. Writing builds an empty
 * profile key by key and hands its text to an atomic file replacement. The two directions are not
 * mirror images: the writer numbers layers from 1 by their place in the vector and marks each as
 * loaded, so gaps and load states that were read do not survive a round trip.
 */
#include "imageio/GroupFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/CLocale.h"
#include "platform/Errors.h"
#include "platform/File.h"
#include "platform/Profile.h"
#include "platform/SafeWrite.h"

namespace orv {
namespace {

constexpr char kGeneral[] = "GENERAL";

std::string LayerSection(int number) {
    return "Layer" + std::to_string(number);
}

// Folds only A to Z and ignores the locale, so bytes above 127 pass unchanged and a name folds the
// same on every machine.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The number of a "layer<digits>" section name (already lower case).
std::optional<int> LayerNumber(std::string_view name) {
    // At most nine digits are accepted, so the largest number, 999999999, still fits an int and
    // the loop below cannot overflow.
    if (name.size() <= 5 || name.substr(0, 5) != "layer" || name.size() > 5 + 9)
        return std::nullopt;
    int number = 0;
    for (char c : name.substr(5)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + (c - '0');
    }
    // Layers count from 1, so "layer0" is no layer section.
    return number >= 1 ? std::optional<int>(number) : std::nullopt;
}

}  // namespace

bool GroupValueIsYes(std::string_view value) {
    return value.size() == 3 && (value[0] == 'Y' || value[0] == 'y') &&
           (value[1] == 'E' || value[1] == 'e') && (value[2] == 'S' || value[2] == 's');
}

// A section without a "file" key keeps the default name UNKNOWN, so it is refused here even when
// its LoadStatus is YES. The length test comes first because the loop reads exactly seven
// characters.
bool GroupLayerEntry::IsLoadable() const {
    const bool unknown = file.size() == 7 && [this] {
        static constexpr char kUnknown[] = "UNKNOWN";
        for (std::size_t i = 0; i < 7; ++i) {
            char c = file[i];
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            if (c != kUnknown[i])
                return false;
        }
        return true;
    }();
    return GroupValueIsYes(loadStatus) && !unknown;
}

bool GroupLayerEntry::IsDisplayed() const {
    return GroupValueIsYes(displayStatus);
}

GroupFileData ParseGroupFile(std::string_view text) {
    CProfile profile;
    profile.LoadText(text);
    const std::vector<CProfile::SectionContent> sections = profile.Sections();

    // The profile functions answer from the first section of a name and the
    // first key of a name within it.
    std::unordered_map<std::string, const CProfile::SectionContent*> byName;
    // The map points into the local sections vector, which must stay unchanged while the map is
    // used. emplace leaves an existing entry alone, which is what makes the first of several equal
    // names win.
    for (const CProfile::SectionContent& section : sections)
        byName.emplace(Lower(section.name), &section);
    // The key must be passed in lower case, since only the stored name is folded before the
    // comparison.
    auto value = [](const CProfile::SectionContent* section,
                    std::string_view key) -> std::optional<std::string> {
        if (section == nullptr)
            return std::nullopt;
        for (const auto& [name, v] : section->keys) {
            if (Lower(name) == key)
                return v.size() > kGroupValueLimit ? v.substr(0, kGroupValueLimit) : v;
        }
        return std::nullopt;
    };

    GroupFileData data;
    const auto general = byName.find("general");
    const CProfile::SectionContent* generalSection =
        general == byName.end() ? nullptr : general->second;
    if (const auto count = value(generalSection, "layercount"))
        data.layerCount = AtoiLeading(*count);
    if (const auto active = value(generalSection, "activelayer"))
        data.activeLayer = AtoiLeading(*active);
    // A missing or non-positive count ends the parse with no layers, but the active layer read
    // above is still returned.
    if (data.layerCount < 1)
        return data;

    // Only sections present are entries: a forged count, or one section with a
    // huge number, must not make the reader walk or store absent layers.
    std::vector<std::pair<int, const CProfile::SectionContent*>> present;
    int highest = 0;
    for (const auto& [name, section] : byName) {
        const std::optional<int> number = LayerNumber(name);
        if (!number)
            continue;
        // The highest number is taken before the count is tested, so it also covers sections
        // beyond the count. With LayerCount 50 and sections 2 and 3 the count becomes 3; with
        // LayerCount 5 and sections 2 and 9 it stays 5 and only layer 2 is kept.
        highest = std::max(highest, *number);
        if (*number <= data.layerCount)
            present.emplace_back(*number, section);
    }
    data.layerCount = std::min(data.layerCount, highest);
    // The map yields its sections in no particular order; the ascending order of the result comes
    // from this sort.
    std::sort(present.begin(), present.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    data.layers.reserve(present.size());
    for (const auto& [number, section] : present) {
        GroupLayerEntry entry;
        entry.number = number;
        if (auto v = value(section, "file"))
            entry.file = std::move(*v);
        if (auto v = value(section, "loadstatus"))
            entry.loadStatus = std::move(*v);
        if (auto v = value(section, "displaystatus"))
            entry.displayStatus = std::move(*v);
        if (auto v = value(section, "opacity"))
            entry.opacity = AtoiLeading(*v);
        data.layers.push_back(std::move(entry));
    }
    return data;
}

GroupFileData ReadGroupFile(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw CFileException::FromErrno(errno, path.string());
    // Checked before reading, so that an oversized file is never brought into memory.
    if (static_cast<std::uint64_t>(st.st_size) > kMaxGroupFileSize)
        ThrowError(kErrFileBadData);
    const std::string text = ReadWholeFile(path);
    // Checked again on the bytes actually read, because the file may have grown since stat.
    if (text.size() > kMaxGroupFileSize)
        ThrowError(kErrFileBadData);
    return ParseGroupFile(text);
}

// The layerCount, number and loadStatus fields of the input are ignored. Entries numbered 2 and 5
// come out as Layer1 and Layer2, with LayerCount 2.
std::string FormatGroupFile(const GroupFileData& data) {
    // Written key by key through the profile class, so the text is what the
    // profile functions would leave in a fresh file.
    CProfile profile;
    profile.WriteProfileInt(kGeneral, "LayerCount", static_cast<int>(data.layers.size()));
    profile.WriteProfileInt(kGeneral, "ActiveLayer", data.activeLayer);
    for (std::size_t i = 0; i < data.layers.size(); ++i) {
        const GroupLayerEntry& layer = data.layers[i];
        const std::string section = LayerSection(static_cast<int>(i) + 1);
        profile.WriteProfileString(section, "file", layer.file);
        profile.WriteProfileString(section, "LoadStatus", "YES");
        profile.WriteProfileString(section, "DisplayStatus", layer.IsDisplayed() ? "YES" : "NO");
        profile.WriteProfileInt(section, "Opacity", layer.opacity);
    }
    return profile.Serialize();
}

void WriteGroupFile(const std::filesystem::path& path, const GroupFileData& data) {
    WriteFileAtomic(path, FormatGroupFile(data));
}

}  // namespace orv
