#pragma once
// What the set-up dialogs' drop-down lists have in common without a window:
// the entries, the selection and whether the list can be used, and the way
// a stored text picks its entry (the first entry that begins with the text,
// letter case aside, else the first entry).

#include <string>
#include <string_view>
#include <vector>

namespace orv {

bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// The index of the first entry that begins with the text, else -1.
int FindPrefix(const std::vector<std::string>& entries, std::string_view text);

struct SetupList {
    std::vector<std::string> entries;
    int selected = -1;  // -1: nothing selected
    bool enabled = true;

    // The selected entry's text, empty when nothing is selected.
    std::string Text() const;
    // The first entry that begins with the text, else the first entry.
    void SelectPrefix(std::string_view text);
    // The entry at the index when the list has it, else the first.
    void SelectIndexOrFirst(int index);
};

}  // namespace orv
