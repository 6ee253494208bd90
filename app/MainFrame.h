#pragma once
// CMainFrame: the main window. It hosts the document windows in an MDI area,
// builds one QAction per registered command, rebuilds its menus and
// accelerators for the active document's template, routes commands view ->
// document -> child frame -> bars -> frame -> application, refreshes the
// commands' states, and owns the toolbars, docks and the status bar.

#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QTimer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/FrameParts.h"
#include "widgets/CmdTarget.h"
#include "widgets/CommandRegistry.h"

class CChildFrame;
class CDocument;
class CLayerDlg;
class CStatusColorPart;
class CStatusProgressFactory;
class CTumbexApp;
class CView;
class QAction;
class QComboBox;
class QDockWidget;
class QMenu;
class QToolBar;

class CMainFrame : public QMainWindow, public CCmdTarget, public CFrameParts {
    Q_OBJECT
public:
    CMainFrame(CCommandRegistry& registry, CTumbexApp& app);
    ~CMainFrame() override;

    // The creation steps; false when the frame could not be made. The
    // subsystems' bars (the position bar, the RIP-file print bar) are made
    // by makeBars before the saved bar state is loaded, so that it places
    // and shows them as the operator left them.
    bool OnCreate(const std::function<void()>& makeBars = {});

    // Runs a command through the routing chain; false when refused or unanswered.
    bool ExecuteCommand(unsigned id);
    // Asks the routing chain for the command's state; false when no one answered.
    bool Route(unsigned id, CCmdUI* ui) override;
    // Refreshes every action (after commands and activations).
    void UpdateAllCommandUI() override;
    // Refreshes the toolbar buttons and the panes (the 250 ms tick).
    void UpdateToolbarsAndPanes();

    // Targets asked before the frame itself (the bars).
    void AddPreHandler(CCmdTarget* target) override;

    QAction* Action(unsigned id) const override;
    // Adds a document window to the MDI area and activates it.
    void AddChildFrame(CChildFrame* frame);

    // The menu and accelerator set in use (128, 129 or 406).
    int MenuResource() const { return m_menuResource; }
    void SetMenuResource(int menuResource);
    // Rebuilds the File menu's recent entries.
    void RebuildMenus() override;
    // Ends the menu with one numbered entry per open window, the active one
    // checked; choosing an entry activates its window (the Window menu does
    // this each time it opens).
    void FillWindowList(QMenu& menu);
    // The program that opens the help page in a web browser ("xdg-open").
    void SetHelpOpener(QString program) { m_helpOpener = std::move(program); }

    QComboBox* ZoomCombo() const override { return m_zoomCombo; }
    QLabel* ClockPane() const { return m_clock; }
    CLayerDlg* LayersPanel() const { return m_layers; }
    QLabel* BuildLabel() const { return m_build; }
    CStatusProgressFactory& ProgressFactory() const { return *m_progress; }

    // Shows the window maximised at start-up with the bars of the active
    // view: the layout's bars only with a print job, the editing toolbar
    // only with a picture (with no document, none of them).
    void ShowAtStart();

    // Bar state as hex in General/BarState; bad text is ignored.
    void SaveBarState();
    void LoadBarState();

    // Status-bar pane 0.
    void SetMessageText(const QString& text) override;

    // The clock pane's text now (updated every tick).
    void OnUpdateClock(CCmdUI& ui);

    QMainWindow& Window() override { return *this; }
    void AfterMenusRebuilt(std::function<void()> splice) override;

    // The file dialog of File > Open; replaceable for tests.
    std::function<std::string(int& filterIndex)> m_askOpenFile;

signals:
    // The menu bar was built anew (a menu set or the recent files changed):
    // menus with entries of their own splice them in again.
    void MenusRebuilt();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Keeps the document windows inside the workspace when it shrinks.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateActions();
    void CreateToolBars();
    void CreateStatusBar();
    void RegisterFrameCommands();
    void OnSubWindowActivated(QMdiSubWindow* window);
    void OnFileOpen();
    void OnMemorySetup();
    void OnGridParameter();
    void OnCalculator();
    void OnHelpTopics();
    QMenu* MenuFor(QMenu* root, const MenuPath& path, std::size_t depth);
    void ToggleDock(QWidget* widget);

    CCommandRegistry& m_registry;
    CTumbexApp& m_app;
    QString m_helpOpener = QStringLiteral("xdg-open");
    std::map<unsigned, QAction*> m_actions;
    std::vector<CCmdTarget*> m_preHandlers;
    QComboBox* m_zoomCombo = nullptr;
    CLayerDlg* m_layers = nullptr;
    QLabel* m_clock = nullptr;
    QLabel* m_build = nullptr;
    QTimer m_tick;
    std::unique_ptr<CStatusProgressFactory> m_progress;
    int m_menuResource = kMenuNoDocument;
    CView* m_lastActiveView = nullptr;
    // The editing toolbar was hidden by start-up and not shown since: the
    // saved bar state keeps it as the user left it.
    bool m_mainBarHiddenAtStart = false;
};
