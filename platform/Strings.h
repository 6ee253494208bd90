#pragma once
// The string table: every user-visible text by id, in English, Simplified and
// Traditional Chinese, compiled into the program. The running language is the
// default context's.

#include <string>

enum class Language { English = 0, SimplifiedChinese = 1, TraditionalChinese = 2 };

void SetLanguage(Language language);
Language CurrentLanguage();

// The text of the id in the running language, falling back to English, then "".
std::string LoadString(int id);
// The text of the id in the given language, falling back to English, then "".
std::string LoadStringIn(int id, Language language);
// True when the id exists in the given language.
bool HasString(int id, Language language);
