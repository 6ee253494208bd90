/*
 * Finds texts by binary search in one compiled table per language, all through Find. LoadString
 * passes the running language on to LoadStringIn, which searches English after a miss, while
 * HasString asks the one table only.
 */
#include "platform/Strings.h"

#include <algorithm>
#include <span>

#include "platform/Context.h"

#include "platform/StringTableData.h"

namespace {

std::span<const StringEntry> Table(Language language) {
    switch (language) {
        case Language::SimplifiedChinese:
            return {kStringsZhCN, kStringsZhCNCount};
        case Language::TraditionalChinese:
            return {kStringsZhTW, kStringsZhTWCount};
        default:
            return {kStringsEn, kStringsEnCount};
    }
}

const char* Find(int id, Language language) {
    const auto table = Table(language);
    // Needs the table in ascending id order, which gen_strings gives by writing from a std::map.
    // The search stops at the first id not below the wanted one: with ids 10 and 20, asking for 15
    // lands on 20, hence the equality check.
    const auto it = std::lower_bound(table.begin(), table.end(), id,
                                     [](const StringEntry& e, int v) { return e.id < v; });
    if (it == table.end() || it->id != id) {
        return nullptr;
    }
    return it->text;
}

}  // namespace

void SetLanguage(Language language) {
    orv::Context::Default().SetLanguage(language);
}
Language CurrentLanguage() {
    return orv::Context::Default().CurrentLanguage();
}

std::string LoadString(int id) {
    return LoadStringIn(id, CurrentLanguage());
}

std::string LoadStringIn(int id, Language language) {
    if (const char* t = Find(id, language)) {
        return t;
    }
    if (const char* t = Find(id, Language::English)) {
        return t;
    }
    return {};
}

bool HasString(int id, Language language) {
    return Find(id, language) != nullptr;
}
