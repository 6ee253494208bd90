/*
 * Holds what the layout code shares with the main window: the active view, the command registry
 * and the way to the frame. The two pointers are plain globals that start as null and own nothing,
 * while the frame is searched for on each call. The Recent Images submenu is rebuilt from the
 * profile inside the existing menu bar, whose menus are recognised by the id of their first item,
 * so no menu pointer has to be kept.
 */
#include "layout/ui/LayoutMainWindow.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "layout/LayoutCommandState.h"
#include "platform/Profile.h"
#include "widgets/AppHost.h"
#include "widgets/CommandIds.h"
#include "widgets/MainFrameHost.h"

CPrintInterfaceView* g_activeLayoutView = nullptr;

namespace {

namespace lc = LayoutCommandState;

CCommandRegistry* g_layoutRegistry = nullptr;

}  // namespace

CCommandRegistry* LayoutCommandRegistry() {
    return g_layoutRegistry;
}

void SetLayoutCommandRegistry(CCommandRegistry* registry) {
    g_layoutRegistry = registry;
}

IMainFrameHost* LayoutMainFrame() {
    // The cast goes from the widget to an interface that QWidget knows nothing of, so it must be
    // dynamic. The first top-level widget that implements it is taken.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* frame = dynamic_cast<IMainFrameHost*>(w)) {
            return frame;
        }
    }
    return nullptr;
}

void UpdateRecentImagesMenu() {
    IMainFrameHost* frame = LayoutMainFrame();
    if (frame == nullptr) {
        return;
    }
    const auto firstId = [](const QMenu* menu) -> unsigned {
        const QList<QAction*> items = menu->actions();
        // An empty menu gives 0, and so does a first item that carries no id.
        return items.isEmpty() ? 0 : items.front()->data().toUInt();
    };
    // The File menu is the popup that starts with New Job; its Recent Images
    // submenu the one that starts with the first recent image.
    QMenu* file = nullptr;
    const QList<QAction*> bar = frame->Window().menuBar()->actions();
    // Walks from the end, so the last matching menu is used if several start with the same
    // command.
    for (auto it = bar.rbegin(); it != bar.rend() && file == nullptr; ++it) {
        if ((*it)->menu() != nullptr && firstId((*it)->menu()) == ID_FILE_NEW_JOB) {
            file = (*it)->menu();
        }
    }
    if (file == nullptr) {
        return;
    }
    QAction* entry = nullptr;
    const QList<QAction*> items = file->actions();
    for (auto it = items.rbegin(); it != items.rend() && entry == nullptr; ++it) {
        if ((*it)->menu() != nullptr && firstId((*it)->menu()) == lc::ID_RECENT_IMAGE_FIRST) {
            entry = *it;
        }
    }
    if (entry == nullptr) {
        return;
    }
    const auto entries = lc::RecentImageEntries(*AppProfile());
    entry->setEnabled(!entries.empty());
    // The old items stay in the disabled submenu. A cleared one would have no first id, and the
    // next call could no longer recognise it.
    if (entries.empty()) {
        return;
    }
    QMenu* submenu = entry->menu();
    submenu->clear();
    for (const auto& [id, text] : entries) {
        // The frame's existing action is reused under a new text, which keeps its handler; an id
        // without an action is left out.
        if (QAction* a = frame->Action(id)) {
            a->setText(QString::fromStdString(text));
            submenu->addAction(a);
        }
    }
}

void MeasureInCentimetresUnlessChosen(IAppHost& app) {
    const int unit = app.UnitSetting();
    // The low four bits hold the unit, with 0 for none chosen, and the higher bits are kept: 0x30
    // becomes 0x32, while 0x31 stays as it is.
    if ((unit & 0xF) == 0) {
        app.SetUnitSetting((unit & ~0xF) | 2);
    }
}
