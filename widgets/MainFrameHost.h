#pragma once
// IMainFrameHost: what the dialogs, bars and views of the ui folders need of
// the main window they live in (its bars, panes, actions and command
// routing), so that none of them reaches the shell's main frame class.

#include <functional>

class CCmdTarget;
class CCmdUI;
class CView;
class QAction;
class QComboBox;
class QDockWidget;
class QLabel;
class QMainWindow;
class QMdiArea;
class QString;
class QToolBar;
class QWidget;

class IMainFrameHost {
public:
    virtual ~IMainFrameHost() = default;

    // The window itself, for parenting, docking and finding its children.
    virtual QMainWindow& Window() = 0;
    virtual QMdiArea* MdiArea() const = 0;
    virtual CView* ActiveView() const = 0;

    virtual QAction* Action(unsigned id) const = 0;
    virtual QToolBar* Toolbar(int id) const = 0;
    virtual QDockWidget* LayersDock() const = 0;
    virtual QComboBox* ZoomCombo() const = 0;
    virtual QLabel* CursorPane() const = 0;
    // Status-bar pane 0.
    virtual void SetMessageText(const QString& text) = 0;

    // Runs a command through the routing chain, or asks for its state.
    virtual bool Route(unsigned id, CCmdUI* ui) = 0;
    virtual void UpdateAllCommandUI() = 0;
    // Targets asked before the frame itself (the bars).
    virtual void AddPreHandler(CCmdTarget* target) = 0;
    // Rebuilds the File menu's recent entries.
    virtual void RebuildMenus() = 0;
    // Runs after every rebuild of the menu bar, for menus with entries of
    // their own to splice in again.
    virtual void AfterMenusRebuilt(std::function<void()> splice) = 0;

    // Shows the printer afresh where the frame shows it, after its settings changed.
    virtual void RefreshPrinterInfo() = 0;
    virtual void SetRefreshPrinterInfo(std::function<void()> refresh) = 0;
};

// The main window the widget lives in; null when it lives in none.
IMainFrameHost* MainFrameHostOf(const QWidget* widget);

// The layout's position bar docked in the frame; null until the layout made it.
QWidget* PositionBarOf(IMainFrameHost& frame);

// Set once start-up has shown the main window with its toolbars hidden, and
// again whenever a layout view is activated: the next layer view activated
// shows the editing toolbar again and clears it.
extern int g_mainWindowShown;

// Which bars one kind of view hid, so the other kind shows them again.
struct CSharedBarFlags {
    bool layoutBarHiddenByLayerView = false;
    bool positionBarHiddenByLayerView = false;
    bool mainBarHiddenByLayoutView = false;
    bool layersPanelHiddenByLayoutView = false;
};
extern CSharedBarFlags g_sharedBarFlags;
