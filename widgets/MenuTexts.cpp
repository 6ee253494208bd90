#include "widgets/MenuTexts.h"

#include <unordered_map>

#include "platform/Strings.h"

std::string MenuText(const std::string& english) {
    // The English table is the key: a text moves into the table once, and
    // the code keeps naming the place as before.
    static const std::unordered_map<std::string, int> ids = [] {
        std::unordered_map<std::string, int> m;
        for (int id = IDS_FIRST_MENU_TEXT; id <= IDS_LAST_MENU_TEXT; ++id) {
            m.emplace(LoadStringIn(id, Language::English), id);
        }
        for (int id = IDS_FIRST_LAYOUT_MENU_TEXT; id <= IDS_LAST_LAYOUT_MENU_TEXT; ++id) {
            m.emplace(LoadStringIn(id, Language::English), id);
        }
        return m;
    }();
    const auto it = ids.find(english);
    return it == ids.end() ? english : LoadString(it->second);
}
