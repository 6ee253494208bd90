#pragma once
// The command registry: per command id its menu places, accelerators,
// toolbar buttons, the routing level that answers it and its handlers.
// app/main.cpp and each <folder>/ui's Register...() fill it; the main frame
// builds one QAction per id from it. An id without a handler stays disabled.

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/OwnedCommands.h"
#include "platform/Strings.h"
#include "widgets/CmdTarget.h"

// The three menu and accelerator resources: no document, layer document,
// print layout.
constexpr int kMenuNoDocument = 128;
constexpr int kMenuLayer = 129;
constexpr int kMenuLayout = 406;
constexpr unsigned kIn128 = 1;
constexpr unsigned kIn129 = 2;
constexpr unsigned kIn406 = 4;
constexpr unsigned kInAllMenus = kIn128 | kIn129 | kIn406;

unsigned MenuMaskOf(int menuResource);

// Where in the routing chain a registered handler answers; the chain runs
// view, document, child frame, bars, main frame, application. A handler of a
// level answers only while that level's object exists (a view handler needs
// an active view).
enum class CmdLevel { View, Document, ChildFrame, Bar, MainFrame, App };

// The interface languages a menu place appears in (bit 1 << Language).
constexpr unsigned kInEnglish = 1;
constexpr unsigned kInSimplifiedChinese = 2;
constexpr unsigned kInTraditionalChinese = 4;
constexpr unsigned kInChinese = kInSimplifiedChinese | kInTraditionalChinese;
constexpr unsigned kInAllLanguages = kInEnglish | kInChinese;
unsigned LanguageMaskOf(Language language);

// A menu place's texts from the menu bar down, as string ids
// (platform/MenuTextIds.h): {IDS_MENU_FILE, IDS_MENU_SYSTEM_SETUP,
// IDS_MENU_MEMORY_AND_CACHE}; each shows in the interface language.
using MenuPath = std::vector<int>;

struct MenuItem {
    unsigned menus;  // kIn128 | kIn129 | kIn406
    MenuPath path;
    unsigned id;  // 0: a separator under the path's menu
    unsigned languages = kInAllLanguages;
};

struct Accelerator {
    unsigned menus;
    std::string key;  // Qt portable text, "Ctrl+O"
    unsigned id;
};

struct CommandHandlers {
    CmdLevel level = CmdLevel::App;
    CCmdTarget::Handler handler;
    CCmdTarget::UpdateHandler update;
};

class CCommandRegistry {
public:
    void AddMenuItem(unsigned menus, MenuPath path, unsigned id,
                     unsigned languages = kInAllLanguages);
    void AddSeparator(unsigned menus, MenuPath menuPath);
    void AddAccelerator(unsigned menus, std::string key, unsigned id);
    // Buttons in order; 0 is a separator.
    void SetToolbar(int toolbar, std::vector<unsigned> buttons);
    void SetHandler(unsigned id, CmdLevel level, CCmdTarget::Handler handler,
                    CCmdTarget::UpdateHandler update = {});
    // An update handler alone (panes, commands answered by a target's own map).
    void SetUpdate(unsigned id, CmdLevel level, CCmdTarget::UpdateHandler update);
    // Takes the id's handlers away: the command is grey again.
    void RemoveHandler(unsigned id);

    const CommandHandlers* Find(unsigned id) const;
    bool HasHandler(unsigned id) const;
    const std::vector<MenuItem>& MenuItems() const { return m_menuItems; }
    const std::vector<Accelerator>& Accelerators() const { return m_accelerators; }
    const std::map<int, std::vector<unsigned>>& Toolbars() const { return m_toolbars; }
    // Every id named by a menu, accelerator, button or handler, ascending.
    std::vector<unsigned> AllIds() const;
    // The accelerator of the id under a menu resource, "" when none.
    std::string AcceleratorFor(unsigned id, int menuResource) const;

    // The id's status prompt and tool tip ("prompt\ntip" in the string
    // table); without a handler the tip says the command is not available.
    std::string Prompt(unsigned id) const;
    // The short name after the prompt, whether or not a handler exists.
    std::string Name(unsigned id) const;
    std::string Tip(unsigned id) const;

    // Lets the id's registered handler answer at a level (see CCmdTarget::OnCmdMsg).
    bool Dispatch(unsigned id, CmdLevel level, CCmdUI* ui) const;

    // A command run from inside a dialog with that dialog as its owner (the
    // parent of what it opens: modality, position): `Sig` is the call, the
    // owner first (`int(QWidget* owner, CAdoConnection*)`), and its return
    // is the answer of the dialog it opens. These commands stand on no menu;
    // the opening dialog finds them by id and signature, so neither library
    // names the other's classes. An empty function takes the command away.
    // The table lies in platform/ (platform/OwnedCommands.h), where engine
    // code that asks a question finds it too.
    template <class Sig>
    void SetOwnedCommand(unsigned id, std::function<Sig> run) {
        m_ownedCommands.Set<Sig>(id, std::move(run));
    }
    // Whether an owned command stands under the id, whatever its signature.
    bool HasOwnedCommand(unsigned id) const { return m_ownedCommands.Has(id); }
    // The owned command under the id, null when none was registered; one
    // registered with another signature is a programming error.
    template <class Sig>
    const std::function<Sig>* FindOwnedCommand(unsigned id) const {
        return m_ownedCommands.Find<Sig>(id);
    }
    const orv::OwnedCommandTable& OwnedCommands() const { return m_ownedCommands; }

private:
    std::vector<MenuItem> m_menuItems;
    std::vector<Accelerator> m_accelerators;
    std::map<int, std::vector<unsigned>> m_toolbars;
    std::map<unsigned, CommandHandlers> m_handlers;
    orv::OwnedCommandTable m_ownedCommands;
};

// The menus, accelerators and toolbars of the three resources, with every
// command id the program names; no handlers.
void FillMenuTable(CCommandRegistry& registry);
