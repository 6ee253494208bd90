/*
 * Chooses the interface language from the locale variables. EnvironmentLanguage picks the locale
 * name that counts, and LanguageForLocale splits that name into parts and maps them to a Language.
 */
#include "platform/InterfaceLanguage.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

Language LanguageForLocale(const std::string& localeName) {
    // "language[_Script][_TERRITORY][.encoding][@modifier]"
    const std::string name = localeName.substr(0, localeName.find_first_of(".@"));
    std::vector<std::string> parts;
    // The <= lets an empty name still yield one empty part, so parts.front() is valid.
    // "zh_Hant_HK" gives "zh", "Hant", "HK".
    for (std::size_t at = 0; at <= name.size();) {
        const std::size_t end = std::min(name.find('_', at), name.size());
        parts.push_back(name.substr(at, end - at));
        at = end + 1;
    }
    if (parts.front() != "zh") {
        return Language::English;
    }
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (parts[i] == "Hant" || parts[i] == "TW" || parts[i] == "HK") {
            return Language::TraditionalChinese;
        }
        if (parts[i] != "Hans" && parts[i] != "CN" && parts[i] != "SG") {
            return Language::English;
        }
    }
    // Reached by plain "zh" and by names whose further parts are all Hans, CN or SG.
    return Language::SimplifiedChinese;
}

Language EnvironmentLanguage() {
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value != nullptr ? value : "");
    };
    std::string locale = variable("LC_ALL");
    if (locale.empty()) {
        locale = variable("LC_MESSAGES");
    }
    if (locale.empty()) {
        locale = variable("LANG");
    }
    if (locale.empty() || locale == "C" || locale == "POSIX") {
        return Language::English;
    }
    // A first choice the locale already says more exactly ("zh" beside
    // "zh_TW", or nothing before the first ":") leaves the locale's.
    const std::string languages = variable("LANGUAGE");
    const std::string first = languages.substr(0, languages.find(':'));
    // With locale "zh_CN.UTF-8", a first choice of "de" is no prefix and gives English, "zh_TW"
    // names a country and gives Traditional Chinese, and "zh" or an empty choice falls through to
    // the locale.
    if (first.find('_') != std::string::npos || !std::string_view(locale).starts_with(first)) {
        return LanguageForLocale(first);
    }
    return LanguageForLocale(locale);
}
