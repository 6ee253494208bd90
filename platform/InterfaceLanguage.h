#pragma once
// Which of the string table's languages a user's environment asks for: the
// window and the command-line programs choose alike.

#include <string>

#include "platform/Strings.h"

// The interface language of a locale name ("zh_CN.UTF-8", "zh_TW", "zh",
// "zh_Hant_HK", ...): Chinese of mainland China and Singapore is Simplified,
// of Taiwan and Hong Kong Traditional; any other language is English.
Language LanguageForLocale(const std::string& localeName);

// The interface language the environment asks for, read as the desktop's
// toolkit reads it for a window: LC_ALL, else LC_MESSAGES, else LANG; "C"
// and "POSIX" are English; otherwise the first choice of LANGUAGE decides
// when it names a country, or a language other than the locale's.
Language EnvironmentLanguage();
