/*
 * Collects the program's commands in flat tables and answers questions about them by id.
 * FillMenuTable copies the built-in menu places, keys and toolbar buttons into a registry;
 * handlers come separately through SetHandler or SetUpdate, before or after it, because the tables
 * are joined only by the id. Dispatch then lets an id answer at the one routing level it was
 * registered for, while Prompt, Name and Tip read its texts from the string table under the same
 * number. Menu resources and languages are bit masks, so one row can serve several of them.
 */
#include "widgets/CommandRegistry.h"

#include <set>

#include "platform/Strings.h"
#include "widgets/AppStrings.h"
#include "widgets/CommandIds.h"

// Any number other than 129 and 406 counts as the menu without a document, so an unknown resource
// yields kIn128 and not an empty mask.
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

// The shift uses the enum's numeric value, so the order of Language must agree with the language
// bits: value 1 gives 2, which is kInSimplifiedChinese.
unsigned LanguageMaskOf(Language language) {
    return 1u << static_cast<unsigned>(language);
}

// Appends without looking for duplicates, since one id may stand in several places: 20077 has one
// text under resource 128 and another under 406.
void CCommandRegistry::AddMenuItem(unsigned menus, std::string path, unsigned id,
                                   unsigned languages) {
    m_menuItems.push_back({menus, std::move(path), id, languages});
}

// A separator is an ordinary row with id 0. Its position follows from the order of the calls, and
// code that collects ids has to skip it.
void CCommandRegistry::AddSeparator(unsigned menus, std::string menuPath) {
    m_menuItems.push_back({menus, std::move(menuPath), 0, kInAllLanguages});
}

void CCommandRegistry::AddAccelerator(unsigned menus, std::string key, unsigned id) {
    m_accelerators.push_back({menus, std::move(key), id});
}

// Replaces the toolbar's whole button list; a second call for the same toolbar does not add to the
// first.
void CCommandRegistry::SetToolbar(int toolbar, std::vector<unsigned> buttons) {
    m_toolbars[toolbar] = std::move(buttons);
}

// Overwrites the whole entry: when the update argument is left out, an update handler stored
// earlier by SetUpdate is dropped too.
void CCommandRegistry::SetHandler(unsigned id, CmdLevel level, CCmdTarget::Handler handler,
                                  CCmdTarget::UpdateHandler update) {
    m_handlers[id] = {level, std::move(handler), std::move(update)};
}

// Keeps a handler already stored for the id but moves the entry to the given level, so that
// handler then answers there as well. For a new id the handler stays empty and HasHandler remains
// false.
void CCommandRegistry::SetUpdate(unsigned id, CmdLevel level, CCmdTarget::UpdateHandler update) {
    auto& entry = m_handlers[id];
    entry.level = level;
    entry.update = std::move(update);
}

// The pointer leads into the map: adding other ids leaves it valid, removing this entry does not.
const CommandHandlers* CCommandRegistry::Find(unsigned id) const {
    const auto it = m_handlers.find(id);
    return it == m_handlers.end() ? nullptr : &it->second;
}

bool CCommandRegistry::HasHandler(unsigned id) const {
    const CommandHandlers* h = Find(id);
    return h && h->handler;
}

// The set merges menu rows, keys, buttons and handlers; it drops repeated ids and supplies the
// ascending order.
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
    // An entry with an update handler alone does not contribute its id; that id is listed only if
    // another table names it.
    for (const auto& [id, h] : m_handlers) {
        if (h.handler) {
            ids.insert(id);
        }
    }
    return {ids.begin(), ids.end()};
}

// The first matching row wins. For ID_FILE_OPEN under resource 128 the mask 1 meets the row's 3
// (kIn128 | kIn129) and gives "Ctrl+O"; under 406 the mask 4 does not meet it, and the result is
// empty.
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
    // Without a newline, find returns npos and substr keeps the whole text, so a text of one part
    // is all prompt.
    return text.substr(0, text.find('\n'));
}

std::string CCommandRegistry::Name(unsigned id) const {
    const std::string text = LoadString(static_cast<int>(id));
    const auto nl = text.find('\n');
    // A text without a newline has no name part and gives an empty string. In "Save it\nSave" the
    // newline is at 7, so the name starts at 8.
    return nl == std::string::npos ? std::string() : text.substr(nl + 1);
}

std::string CCommandRegistry::Tip(unsigned id) const {
    // Only a registered handler counts here: an id that has just an update handler still gets the
    // not-available text.
    if (!HasHandler(id)) {
        return LoadString(IDS_NOT_AVAILABLE);
    }
    const std::string text = LoadString(static_cast<int>(id));
    const auto nl = text.find('\n');
    return nl == std::string::npos ? std::string() : text.substr(nl + 1);
}

bool CCommandRegistry::Dispatch(unsigned id, CmdLevel level, CCmdUI* ui) const {
    const CommandHandlers* h = Find(id);
    // An unknown id and a wrong level both give false, so a caller can offer the same id level by
    // level and get an answer at just one.
    if (!h || h->level != level) {
        return false;
    }
    if (ui) {
        if (h->update) {
            h->update(*ui);
            return true;
        }
        // A command with a handler but no update handler counts as enabled; this has to be set,
        // because CCmdUI starts disabled.
        if (h->handler) {
            ui->Enable(true);
            return true;
        }
        return false;
    }
    if (!h->handler) {
        return false;
    }
    // Copied because the handler may replace or remove its own entry while it runs, which would
    // destroy the function being executed.
    const CCmdTarget::Handler handler = h->handler;
    // The result is ignored on purpose of routing: a handler that threw has still answered the
    // command, so no later level should run it again.
    RunReported(handler);
    return true;
}

namespace {

constexpr unsigned kAll = kInAllMenus;
constexpr unsigned kLayerish = kIn128 | kIn129;

// One menu place; id 0 draws a separator at that point of the path's menu.
struct MenuPlace {
    // With 0 the row belongs to no menu and serves only to make the id known to AllIds.
    unsigned menus;
    // For a separator this names the menu it falls in, without an item of its own.
    const char* path;
    unsigned id;
    unsigned languages = kInAllLanguages;
};

// Being constexpr lets it stand among the rows of the constant table. The languages keep their
// default, so a separator is not tied to one language.
constexpr MenuPlace Separator(unsigned menus, const char* menu) {
    return {menus, menu, 0};
}

// The menus of the three resources, in the order they are drawn.
constexpr MenuPlace kMenuPlaces[] = {
    {kLayerish, "&File|&New...", ID_FILE_NEW},
    {kAll, "&File|New &Job...", ID_FILE_NEW_JOB},
    {kLayerish, "&File|&Open...", ID_FILE_OPEN},
    {kAll, "&File|Open J&ob...", ID_OPEN_JOB},
    {kAll, "&File|Print Template|New Template", ID_NEW_TEMPLATE},
    {kAll, "&File|Print Template|Open Template", ID_OPEN_TEMPLATE},
    {kIn129, "&File|&Close", ID_FILE_CLOSE},
    {kIn129, "&File|&Save", ID_FILE_SAVE},
    {kIn129, "&File|Save &As...", ID_FILE_SAVE_AS},
    {kIn406, "&File|Print Template|Save Template", 20179},
    {kIn406, "&File|Print Template|Save  Template As", 20180},
    {kIn406, "&File|Import Image...", 20054},
    {kIn406, "&File|Recent Images|Recent Images", 20079},
    Separator(kIn406, "&File"),
    {kIn406, "&File|&Save Job", 20063},
    {kIn406, "&File|Sa&ve Job As", 20092},
    {kIn406, "&File|Load Template", 20181},
    Separator(kAll, "&File"),
    {kIn129, "&File|&Print...", ID_FILE_PRINT},
    {kIn129, "&File|Print &Direct", ID_FILE_PRINT_DIRECT},
    {kIn129, "&File|Print Pre&view", 32918},
    {kIn129, "&File|Color Card", 32914},
    {kIn129, "&File|Print|Print Color Blocks", 20040, kInChinese},
    {kIn406, "&File|&Print...", 20047},
    {kIn128, "&File|Page Setup", 20077},
    {kIn406, "&File|Print Paper Set...", 20077},
    {kIn406, "&File|Print Marks Set", 20167},
    {kIn406, "&File|Import ColorCard", 20159},
    {kAll, "&File|P&rint Setup...", ID_FILE_PRINT_SETUP},
    Separator(kAll, "&File"),
    {kAll, "&File|System Setup|Memory and cache...", ID_MEMORY_SETUP},
    {kAll, "&File|System Setup|Grid parameter...", ID_GRID_PARAMETER},
    {kIn128 | kIn406, "&File|DigitalPrinter Setup", 20042},
    {kIn129, "&File|DigitalPrinter Setup", 20042, kInChinese},
    {kAll, "&File|RIP File Print...", 20147},
    {kAll, "&File|Output Size Adjust", 20148},
    {kAll, "&File|Printer Manage|Printer Package Generate", 20187},
    {kAll, "&File|Printer Manage|Install Printer", 20188},
    // The print layout's File menu holds the instrument commands in every
    // language; the layer view's in the Chinese interfaces only.
    {kIn406, "&File|Measure Color", 20041},
    {kIn406, "&File|ColorMeter Setup", 20043},
    // Measuring colour samples follows the instrument commands; only the
    // Simplified Chinese menu has a place for it.
    {kIn406, "&File|Sample Measure...", 20184, kInSimplifiedChinese},
    {kIn129, "&File|Measure Color", 20041, kInChinese},
    {kIn129, "&File|ColorMeter Setup", 20043, kInChinese},
    {kIn129, "&File|Color Set", 20046, kInChinese},
    {kIn129, "&File|Clear Print Jobs", 20044, kInChinese},
    Separator(kLayerish, "&File"),
    {kLayerish, "&File|Acquire...", 32933},
    {kLayerish, "&File|Select Source...", 32934},
    Separator(kAll, "&File"),
    // The recent list is spliced in at its first entry.
    {kAll, "&File|Recent File", ID_FILE_MRU_FILE1},
    Separator(kAll, "&File"),
    {kAll, "&File|E&xit", ID_APP_EXIT},

    {kIn129, "&Edit|&Undo", ID_EDIT_UNDO},
    {kIn129, "&Edit|&Redo", ID_EDIT_REDO},
    Separator(kIn129, "&Edit"),
    {kIn129, "&Edit|Cu&t", 57635},
    {kIn129, "&Edit|&Copy", 57634},
    {kIn129, "&Edit|&Paste", 57637},
    {kIn129, "&Edit|Select none", 32970},
    {kIn406, "&Edit|&Undo", 20097},
    {kIn406, "&Edit|&Redo", 20098},

    {kAll, "&View|&Toolbar", ID_VIEW_TOOLBAR},
    {kAll, "&View|&Status Bar", ID_VIEW_STATUS_BAR},
    {kIn128 | kIn129, "&View|Layers", ID_LAYERS_PANEL},
    {kIn129, "&View|Display grid", 20020},
    {kIn129, "&View|Hair cross", 20018},
    {kIn129, "&View|Repeat", 32851},
    {kIn129, "&View|Repeat mode|Active layer     Alt+D", 32860},
    {kIn129, "&View|Repeat mode|Doc", 32861},
    {kIn129, "&View|&Image information", 32847},
    {kIn406, "&View|Display Block Info", ID_BLOCK_INFO},
    {kIn406, "&View|System toolbar", ID_SYSTEM_TOOLBAR},
    {kIn406, "&View|RIP file print dialog", ID_RIP_PRINT_BAR},
    {kIn406, "&View|Image metric...", ID_IMAGE_METRIC},
    {kIn406, "&View|Show Align Dialog", ID_SHOW_ALIGN},

    {kIn129, "&Image|8 to grayscale", 32919},
    {kIn129, "&Image|Reverse", 32921},
    {kIn129, "&Image|Gaussian blur", 20029},
    {kIn129, "&Preprocess|Rotate 45 degree smoothly", 20014},
    {kIn129, "&Preprocess|Rotate 90 degree clockwise", 20037},
    {kIn129, "&Preprocess|Rotate 90 degree counter clockwise", 20038},
    {kIn129, "&Preprocess|Rotate 180 degree", 20039},

    {kIn129, "&Tools|Arrow", ID_ARROW},
    {kIn129, "&Tools|Region", ID_REGION},
    {kIn129, "&Tools|Clear all tools", ID_CLEAR_ALL_TOOLS},
    {kIn129, "&Tools|Fetch Repeat", 32852},
    {kIn129 | kIn128, "&Tools|Film catalogue.", 32951},
    {kAll, "&Tools|Calculator.", ID_CALCULATOR},

    {kIn129 | kIn406, "ProduceManagement|Parameter", 20199},
    {kIn129 | kIn406, "ProduceManagement|Produce Record Query", 20200},
    {kIn129 | kIn406, "ProduceManagement|Data Manage", 20201},

    {kIn129 | kIn406, "&Window|&New Window", ID_WINDOW_NEW},
    {kIn129 | kIn406, "&Window|&Cascade", ID_WINDOW_CASCADE},
    {kIn129 | kIn406, "&Window|&Tile", ID_WINDOW_TILE_HORZ},

    {kAll, "&Help|Help Topics", ID_HELP_INDEX},
    {kIn129, "&Help|RIP File Info...", ID_RIP_FILE_INFO},
    {kIn406, "&Help|RIP File Info...", ID_RIP_FILE_INFO, kInEnglish | kInSimplifiedChinese},
    Separator(kAll, "&Help"),
    {kAll, "&Help|&About Orvane RIP...", ID_APP_ABOUT},

    // Commands without a menu place or button.
    {0, "", ID_UNDO},
    {0, "", ID_REDO},
    {0, "", ID_LAYERS_PANEL2},
    {0, "", 32943},
    {0, "", 32944},
    {0, "", 20010},
    {0, "", 32830},
    {0, "", 32818},
    {0, "", 32939},
    {0, "", 32977},
    {0, "", ID_NO_ACTION_1},
    {0, "", ID_NO_ACTION_2},
};

// One key for one id under the menu resources in the mask; an id may have different keys in
// several rows.
struct AcceleratorKey {
    unsigned menus;
    const char* key;
    unsigned id;
};

// A key may appear in more than one row as long as the masks do not overlap: Ctrl+O opens a file
// under 128 and 129 but a job under 406. With overlapping masks one key would stand for two
// commands at once.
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

// Some buttons, such as 32915 and 20146, have no row in the menu table, so AllIds learns of them
// from these lists unless a handler names them.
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

// Meant to run once per registry: menu rows and keys are appended, so a second call would double
// them, while the toolbars would just be replaced. Handlers are not touched.
void FillMenuTable(CCommandRegistry& registry) {
    for (const MenuPlace& place : kMenuPlaces) {
        registry.AddMenuItem(place.menus, place.path, place.id, place.languages);
    }
    for (const AcceleratorKey& a : kAcceleratorKeys) {
        registry.AddAccelerator(a.menus, a.key, a.id);
    }
    Toolbars(registry);
}
