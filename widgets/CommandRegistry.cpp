#include "widgets/CommandRegistry.h"

#include <algorithm>
#include <array>
#include <set>

#include "platform/MenuTextIds.h"
#include "platform/Strings.h"
#include "widgets/AppStrings.h"
#include "widgets/CommandIds.h"

unsigned MenuMaskOf(int menuResource) {
    switch (menuResource) {
        case kMenuLayer:
            return kIn129;
        case kMenuLayout:
            return kIn406;
        default:
            return kIn128;
    }
}

unsigned LanguageMaskOf(Language language) {
    return 1u << static_cast<unsigned>(language);
}

void CCommandRegistry::AddMenuItem(unsigned menus, MenuPath path, unsigned id, unsigned languages) {
    m_menuItems.push_back({menus, std::move(path), id, languages});
}

void CCommandRegistry::AddSeparator(unsigned menus, MenuPath menuPath) {
    m_menuItems.push_back({menus, std::move(menuPath), 0, kInAllLanguages});
}

void CCommandRegistry::AddAccelerator(unsigned menus, std::string key, unsigned id) {
    m_accelerators.push_back({menus, std::move(key), id});
}

void CCommandRegistry::SetToolbar(int toolbar, std::vector<unsigned> buttons) {
    m_toolbars[toolbar] = std::move(buttons);
}

void CCommandRegistry::SetHandler(unsigned id, CmdLevel level, CCmdTarget::Handler handler,
                                  CCmdTarget::UpdateHandler update) {
    m_handlers[id] = {level, std::move(handler), std::move(update)};
}

void CCommandRegistry::SetUpdate(unsigned id, CmdLevel level, CCmdTarget::UpdateHandler update) {
    auto& entry = m_handlers[id];
    entry.level = level;
    entry.update = std::move(update);
}

void CCommandRegistry::RemoveHandler(unsigned id) {
    m_handlers.erase(id);
}

const CommandHandlers* CCommandRegistry::Find(unsigned id) const {
    const auto it = m_handlers.find(id);
    return it == m_handlers.end() ? nullptr : &it->second;
}

bool CCommandRegistry::HasHandler(unsigned id) const {
    const CommandHandlers* h = Find(id);
    return h && h->handler;
}

std::vector<unsigned> CCommandRegistry::AllIds() const {
    std::set<unsigned> ids;
    for (const auto& m : m_menuItems) {
        if (m.id) {
            ids.insert(m.id);
        }
    }
    for (const auto& a : m_accelerators) {
        ids.insert(a.id);
    }
    for (const auto& [bar, buttons] : m_toolbars) {
        for (unsigned b : buttons) {
            if (b) {
                ids.insert(b);
            }
        }
    }
    for (const auto& [id, h] : m_handlers) {
        if (h.handler) {
            ids.insert(id);
        }
    }
    return {ids.begin(), ids.end()};
}

std::string CCommandRegistry::AcceleratorFor(unsigned id, int menuResource) const {
    const unsigned mask = MenuMaskOf(menuResource);
    for (const auto& a : m_accelerators) {
        if (a.id == id && (a.menus & mask)) {
            return a.key;
        }
    }
    return {};
}

std::string CCommandRegistry::Prompt(unsigned id) const {
    const std::string text = LoadString(static_cast<int>(id));
    return text.substr(0, text.find('\n'));
}

std::string CCommandRegistry::Name(unsigned id) const {
    const std::string text = LoadString(static_cast<int>(id));
    const auto nl = text.find('\n');
    return nl == std::string::npos ? std::string() : text.substr(nl + 1);
}

std::string CCommandRegistry::Tip(unsigned id) const {
    if (!HasHandler(id)) {
        return LoadString(IDS_NOT_AVAILABLE);
    }
    const std::string text = LoadString(static_cast<int>(id));
    const auto nl = text.find('\n');
    return nl == std::string::npos ? std::string() : text.substr(nl + 1);
}

bool CCommandRegistry::Dispatch(unsigned id, CmdLevel level, CCmdUI* ui) const {
    const CommandHandlers* h = Find(id);
    if (!h || h->level != level) {
        return false;
    }
    if (ui) {
        if (h->update) {
            h->update(*ui);
            return true;
        }
        if (h->handler) {
            ui->Enable(true);
            return true;
        }
        return false;
    }
    if (!h->handler) {
        return false;
    }
    const CCmdTarget::Handler handler = h->handler;
    RunReported(handler);
    return true;
}

namespace {

constexpr unsigned kAll = kInAllMenus;
constexpr unsigned kLayerish = kIn128 | kIn129;

// One menu place; id 0 draws a separator at that point of the path's menu.
// The path's texts end at the first 0.
struct MenuPlace {
    unsigned menus;
    std::array<int, 3> path;
    unsigned id;
    unsigned languages = kInAllLanguages;
};

constexpr MenuPlace Separator(unsigned menus, std::array<int, 3> menu) {
    return {menus, menu, 0};
}

// The menus of the three resources, in the order they are drawn.
constexpr MenuPlace kMenuPlaces[] = {
    {kLayerish, {IDS_MENU_FILE, IDS_MENU_NEW}, ID_FILE_NEW},
    {kAll, {IDS_MENU_FILE, IDS_MENU_NEW_JOB}, ID_FILE_NEW_JOB},
    {kLayerish, {IDS_MENU_FILE, IDS_MENU_OPEN}, ID_FILE_OPEN},
    {kAll, {IDS_MENU_FILE, IDS_MENU_OPEN_JOB}, ID_OPEN_JOB},
    {kAll, {IDS_MENU_FILE, IDS_MENU_PRINT_TEMPLATE, IDS_MENU_NEW_TEMPLATE}, ID_NEW_TEMPLATE},
    {kAll, {IDS_MENU_FILE, IDS_MENU_PRINT_TEMPLATE, IDS_MENU_OPEN_TEMPLATE}, ID_OPEN_TEMPLATE},
    {kIn129, {IDS_MENU_FILE, IDS_MENU_CLOSE}, ID_FILE_CLOSE},
    {kIn129, {IDS_MENU_FILE, IDS_MENU_SAVE}, ID_FILE_SAVE},
    {kIn129, {IDS_MENU_FILE, IDS_MENU_SAVE_AS}, ID_FILE_SAVE_AS},
    {kIn406, {IDS_MENU_FILE, IDS_MENU_PRINT_TEMPLATE, IDS_MENU_SAVE_TEMPLATE}, 20179},
    {kIn406, {IDS_MENU_FILE, IDS_MENU_PRINT_TEMPLATE, IDS_MENU_SAVE_TEMPLATE_AS}, 20180},
    {kIn406, {IDS_MENU_FILE, IDS_MENU_IMPORT_IMAGE}, 20054},
    {kIn406, {IDS_MENU_FILE, IDS_MENU_RECENT_IMAGES, IDS_MENU_RECENT_IMAGES}, 20079},
    Separator(kIn406, {IDS_MENU_FILE}),
    {kIn406, {IDS_MENU_FILE, IDS_MENU_SAVE_JOB}, 20063},
    {kIn406, {IDS_MENU_FILE, IDS_MENU_SAVE_JOB_AS}, 20092},
    {kIn406, {IDS_MENU_FILE, IDS_MENU_LOAD_TEMPLATE}, 20181},
    Separator(kAll, {IDS_MENU_FILE}),
    {kIn129, {IDS_MENU_FILE, IDS_MENU_PRINT_DOTS}, ID_FILE_PRINT},
    {kIn129, {IDS_MENU_FILE, IDS_MENU_PRINT_DIRECT}, ID_FILE_PRINT_DIRECT},
    {kIn129, {IDS_MENU_FILE, IDS_MENU_PRINT_PREVIEW}, 32918},
    {kIn129, {IDS_MENU_FILE, IDS_MENU_COLOR_CARD}, 32914},
    {kIn129,
     {IDS_MENU_FILE, IDS_MENU_PRINT_SUBMENU, IDS_MENU_PRINT_COLOR_BLOCKS},
     20040,
     kInChinese},
    {kIn406, {IDS_MENU_FILE, IDS_MENU_PRINT_DOTS}, 20047},
    {kIn128, {IDS_MENU_FILE, IDS_MENU_PAGE_SETUP}, 20077},
    {kIn406, {IDS_MENU_FILE, IDS_MENU_PRINT_PAPER_SET}, 20077},
    {kIn406, {IDS_MENU_FILE, IDS_MENU_PRINT_MARKS_SET}, 20167},
    {kIn406, {IDS_MENU_FILE, IDS_MENU_IMPORT_COLORCARD}, 20159},
    {kAll, {IDS_MENU_FILE, IDS_MENU_PRINT_SETUP}, ID_FILE_PRINT_SETUP},
    Separator(kAll, {IDS_MENU_FILE}),
    {kAll, {IDS_MENU_FILE, IDS_MENU_SYSTEM_SETUP, IDS_MENU_MEMORY_AND_CACHE}, ID_MEMORY_SETUP},
    {kAll, {IDS_MENU_FILE, IDS_MENU_SYSTEM_SETUP, IDS_MENU_GRID_PARAMETER}, ID_GRID_PARAMETER},
    {kIn128 | kIn406, {IDS_MENU_FILE, IDS_MENU_DIGITALPRINTER_SETUP}, 20042},
    {kIn129, {IDS_MENU_FILE, IDS_MENU_DIGITALPRINTER_SETUP}, 20042, kInChinese},
    {kAll, {IDS_MENU_FILE, IDS_MENU_RIP_FILE_PRINT}, 20147},
    {kAll, {IDS_MENU_FILE, IDS_MENU_OUTPUT_SIZE_ADJUST}, 20148},
    {kAll, {IDS_MENU_FILE, IDS_MENU_PRINTER_MANAGE, IDS_MENU_PRINTER_PACKAGE_GENERATE}, 20187},
    {kAll, {IDS_MENU_FILE, IDS_MENU_PRINTER_MANAGE, IDS_MENU_INSTALL_PRINTER}, 20188},
    // The print layout's File menu holds the instrument commands in every
    // language; the layer view's in the Chinese interfaces only.
    {kIn406, {IDS_MENU_FILE, IDS_MENU_MEASURE_COLOR}, 20041},
    {kIn406, {IDS_MENU_FILE, IDS_MENU_COLORMETER_SETUP}, 20043},
    // Measuring colour samples follows the instrument commands; only the
    // Simplified Chinese menu has a place for it.
    {kIn406, {IDS_MENU_FILE, IDS_MENU_SAMPLE_MEASURE}, 20184, kInSimplifiedChinese},
    {kIn129, {IDS_MENU_FILE, IDS_MENU_MEASURE_COLOR}, 20041, kInChinese},
    {kIn129, {IDS_MENU_FILE, IDS_MENU_COLORMETER_SETUP}, 20043, kInChinese},
    {kIn129, {IDS_MENU_FILE, IDS_MENU_COLOR_SET}, 20046, kInChinese},
    {kIn129, {IDS_MENU_FILE, IDS_MENU_CLEAR_PRINT_JOBS}, 20044, kInChinese},
    Separator(kLayerish, {IDS_MENU_FILE}),
    {kLayerish, {IDS_MENU_FILE, IDS_MENU_ACQUIRE}, 32933},
    {kLayerish, {IDS_MENU_FILE, IDS_MENU_SELECT_SOURCE}, 32934},
    Separator(kAll, {IDS_MENU_FILE}),
    // The recent list is spliced in at its first entry.
    {kAll, {IDS_MENU_FILE, IDS_MENU_RECENT_FILE}, ID_FILE_MRU_FILE1},
    Separator(kAll, {IDS_MENU_FILE}),
    {kAll, {IDS_MENU_FILE, IDS_MENU_EXIT}, ID_APP_EXIT},

    {kIn129, {IDS_MENU_EDIT, IDS_MENU_UNDO}, ID_EDIT_UNDO},
    {kIn129, {IDS_MENU_EDIT, IDS_MENU_REDO}, ID_EDIT_REDO},
    Separator(kIn129, {IDS_MENU_EDIT}),
    {kIn129, {IDS_MENU_EDIT, IDS_MENU_CUT}, 57635},
    {kIn129, {IDS_MENU_EDIT, IDS_MENU_COPY}, 57634},
    {kIn129, {IDS_MENU_EDIT, IDS_MENU_PASTE}, 57637},
    {kIn129, {IDS_MENU_EDIT, IDS_MENU_SELECT_NONE}, 32970},
    {kIn406, {IDS_MENU_EDIT, IDS_MENU_UNDO}, 20097},
    {kIn406, {IDS_MENU_EDIT, IDS_MENU_REDO}, 20098},

    {kAll, {IDS_MENU_VIEW, IDS_MENU_TOOLBAR}, ID_VIEW_TOOLBAR},
    {kAll, {IDS_MENU_VIEW, IDS_MENU_STATUS_BAR}, ID_VIEW_STATUS_BAR},
    {kIn128 | kIn129, {IDS_MENU_VIEW, IDS_MENU_LAYERS}, ID_LAYERS_PANEL},
    {kIn129, {IDS_MENU_VIEW, IDS_MENU_DISPLAY_GRID}, 20020},
    {kIn129, {IDS_MENU_VIEW, IDS_MENU_HAIR_CROSS}, 20018},
    {kIn129, {IDS_MENU_VIEW, IDS_MENU_REPEAT}, 32851},
    {kIn129, {IDS_MENU_VIEW, IDS_MENU_REPEAT_MODE, IDS_MENU_ACTIVE_LAYER}, 32860},
    {kIn129, {IDS_MENU_VIEW, IDS_MENU_REPEAT_MODE, IDS_MENU_DOC}, 32861},
    {kIn129, {IDS_MENU_VIEW, IDS_MENU_IMAGE_INFORMATION}, 32847},
    {kIn406, {IDS_MENU_VIEW, IDS_MENU_DISPLAY_BLOCK_INFO}, ID_BLOCK_INFO},
    {kIn406, {IDS_MENU_VIEW, IDS_MENU_SYSTEM_TOOLBAR}, ID_SYSTEM_TOOLBAR},
    {kIn406, {IDS_MENU_VIEW, IDS_MENU_RIP_FILE_PRINT_DIALOG}, ID_RIP_PRINT_BAR},
    {kIn406, {IDS_MENU_VIEW, IDS_MENU_IMAGE_METRIC}, ID_IMAGE_METRIC},
    {kIn406, {IDS_MENU_VIEW, IDS_MENU_SHOW_ALIGN_DIALOG}, ID_SHOW_ALIGN},

    {kIn129, {IDS_MENU_IMAGE, IDS_MENU_8_TO_GRAYSCALE}, 32919},
    {kIn129, {IDS_MENU_IMAGE, IDS_MENU_REVERSE}, 32921},
    {kIn129, {IDS_MENU_IMAGE, IDS_MENU_GAUSSIAN_BLUR}, 20029},
    {kIn129, {IDS_MENU_PREPROCESS, IDS_MENU_ROTATE_45_DEGREE_SMOOTHLY}, 20014},
    {kIn129, {IDS_MENU_PREPROCESS, IDS_MENU_ROTATE_90_DEGREE_CLOCKWISE}, 20037},
    {kIn129, {IDS_MENU_PREPROCESS, IDS_MENU_ROTATE_90_DEGREE_COUNTER_CLOCKWISE}, 20038},
    {kIn129, {IDS_MENU_PREPROCESS, IDS_MENU_ROTATE_180_DEGREE}, 20039},

    {kIn129, {IDS_MENU_TOOLS, IDS_MENU_ARROW}, ID_ARROW},
    {kIn129, {IDS_MENU_TOOLS, IDS_MENU_REGION}, ID_REGION},
    {kIn129, {IDS_MENU_TOOLS, IDS_MENU_CLEAR_ALL_TOOLS}, ID_CLEAR_ALL_TOOLS},
    {kIn129, {IDS_MENU_TOOLS, IDS_MENU_FETCH_REPEAT}, 32852},
    {kIn129 | kIn128, {IDS_MENU_TOOLS, IDS_MENU_FILM_CATALOGUE}, 32951},
    {kAll, {IDS_MENU_TOOLS, IDS_MENU_CALCULATOR}, ID_CALCULATOR},

    {kIn129 | kIn406, {IDS_MENU_PRODUCEMANAGEMENT, IDS_MENU_PARAMETER}, 20199},
    {kIn129 | kIn406, {IDS_MENU_PRODUCEMANAGEMENT, IDS_MENU_PRODUCE_RECORD_QUERY}, 20200},
    {kIn129 | kIn406, {IDS_MENU_PRODUCEMANAGEMENT, IDS_MENU_DATA_MANAGE}, 20201},

    {kIn129 | kIn406, {IDS_MENU_WINDOW, IDS_MENU_NEW_WINDOW}, ID_WINDOW_NEW},
    {kIn129 | kIn406, {IDS_MENU_WINDOW, IDS_MENU_CASCADE}, ID_WINDOW_CASCADE},
    {kIn129 | kIn406, {IDS_MENU_WINDOW, IDS_MENU_TILE}, ID_WINDOW_TILE_HORZ},

    {kAll, {IDS_MENU_HELP, IDS_MENU_HELP_TOPICS}, ID_HELP_INDEX},
    {kIn129, {IDS_MENU_HELP, IDS_MENU_RIP_FILE_INFO}, ID_RIP_FILE_INFO},
    {kIn406,
     {IDS_MENU_HELP, IDS_MENU_RIP_FILE_INFO},
     ID_RIP_FILE_INFO,
     kInEnglish | kInSimplifiedChinese},
    Separator(kAll, {IDS_MENU_HELP}),
    {kAll, {IDS_MENU_HELP, IDS_MENU_ABOUT_ORVANE_RIP}, ID_APP_ABOUT},

    // Commands without a menu place or button.
    {0, {}, ID_UNDO},
    {0, {}, ID_REDO},
    {0, {}, ID_LAYERS_PANEL2},
    {0, {}, 32943},
    {0, {}, 32944},
    {0, {}, 20010},
    {0, {}, 32830},
    {0, {}, 32818},
    {0, {}, 32939},
    {0, {}, 32977},
    {0, {}, ID_NO_ACTION_1},
    {0, {}, ID_NO_ACTION_2},
};

struct AcceleratorKey {
    unsigned menus;
    const char* key;
    unsigned id;
};

constexpr AcceleratorKey kAcceleratorKeys[] = {
    {kIn128 | kIn129, "Ctrl+O", ID_FILE_OPEN},
    {kIn406, "Ctrl+O", ID_OPEN_JOB},
    {kAll, "Ctrl+N", ID_FILE_NEW_JOB},
    {kIn129, "Ctrl+S", ID_FILE_SAVE},
    {kIn129, "Ctrl+P", ID_FILE_PRINT},
    {kIn129, "Ctrl+Z", ID_EDIT_UNDO},
    {kIn129, "Ctrl+Y", ID_EDIT_REDO},
    {kIn406, "Ctrl+Z", 20097},
    {kIn406, "Ctrl+Y", 20098},
    {kIn129, "Ctrl+X", 57635},
    {kIn129, "Ctrl+C", 57634},
    {kIn129, "Ctrl+V", 57637},
    {kIn129, "Ctrl+D", 32970},
    {kAll, "Ctrl+Q", ID_APP_EXIT},
    {kAll, "F1", ID_HELP},
    {kAll, "Shift+F1", ID_CONTEXT_HELP},
    {kAll, "Ctrl+Alt+Shift+8", ID_KILL_PROCESS},
    {kAll, "F9", ID_FILE_PRINT_SETUP},
    {kIn129, "Alt+X", 32830},
};

void Toolbars(CCommandRegistry& r) {
    r.SetToolbar(kToolbarMain, {ID_FILE_OPEN, ID_FILE_SAVE, 32915, 0, 57635, 57634, 57637, 0, 32851,
                                32900, 20018, ID_CALCULATOR, 0, ID_APP_ABOUT, 32923});
    r.SetToolbar(kToolbarLayout,
                 {20051, 20064, 20063, 20047, 20054,         0,           20050, 20052, 20160,
                  20048, 20053, 20055, 20057, 20058,         20059,       20060, 20061, 20155,
                  0,     20116, 20117, 20097, 20098,         20126,       0,     32811, 20146,
                  32777, 20113, 20114, 20115, ID_CALCULATOR, ID_APP_ABOUT});
}

}  // namespace

void FillMenuTable(CCommandRegistry& registry) {
    for (const MenuPlace& place : kMenuPlaces) {
        MenuPath path(place.path.begin(), std::find(place.path.begin(), place.path.end(), 0));
        registry.AddMenuItem(place.menus, std::move(path), place.id, place.languages);
    }
    for (const AcceleratorKey& a : kAcceleratorKeys) {
        registry.AddAccelerator(a.menus, a.key, a.id);
    }
    Toolbars(registry);
}
