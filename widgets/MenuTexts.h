#pragma once
// The menu texts of the interface language. The registry names menu places
// by their English texts; each is a string of the table, shown in the
// language the program runs in.

#include <string>

constexpr int IDS_FIRST_MENU_TEXT = 62402;
constexpr int IDS_LAST_MENU_TEXT = 62498;
// The print layout's own items and popups.
constexpr int IDS_FIRST_LAYOUT_MENU_TEXT = 65000;
constexpr int IDS_LAST_LAYOUT_MENU_TEXT = 65049;

// The text a menu or item of this English text shows in the current
// language; a text the table does not hold shows as it stands.
std::string MenuText(const std::string& english);
