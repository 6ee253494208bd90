#pragma once
// The user's own profile file, apart from the program's settings: what a
// Windows program keeps in WIN.INI (the colour picker's set-up, the
// scanner's default source). It is $XDG_CONFIG_HOME/orvane/win.ini
// (~/.config/orvane/win.ini), read and written with the profile's rules.

#include <filesystem>
#include <memory>

class CProfile;

std::filesystem::path WinIniPath();
// The process's user profile, opened at the first call. Tests install their own.
std::shared_ptr<CProfile> WinIniPtr();
// Null opens the file again at the next call.
void SetWinIni(std::shared_ptr<CProfile> profile);
