/*
 * Compares texts without regard to letter case and turns a stored text or an index into a
 * selection that is an existing entry, or -1 for an empty list.
 */
#include "printers/SetupLists.h"

#include <algorithm>
#include <cctype>

namespace orv {

namespace {

// std::tolower is undefined for negative values, so a char above 127 has to pass through unsigned
// char first.
char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// The entry must begin with the text, not the other way round: "A4" finds "A4 plain", but "A4
// plain" does not find "A4". An empty text matches entry 0.
int FindPrefix(const std::vector<std::string>& entries, std::string_view text) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (StartsWithNoCase(entries[i], text)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// selected can be set directly or outlive a change of entries, so an index outside the list gives
// an empty text.
std::string SetupList::Text() const {
    return selected >= 0 && selected < static_cast<int>(entries.size())
               ? entries[static_cast<std::size_t>(selected)]
               : std::string();
}

void SetupList::SelectPrefix(std::string_view text) {
    const int found = FindPrefix(entries, text);
    selected = found >= 0 ? found : (entries.empty() ? -1 : 0);
}

void SetupList::SelectIndexOrFirst(int index) {
    selected = index >= 0 && index < static_cast<int>(entries.size()) ? index
               : entries.empty()                                      ? -1
                                                                      : 0;
}

}  // namespace orv
