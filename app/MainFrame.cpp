/*
 * Builds the main window around an MDI workspace and carries commands from menus, toolbars and
 * shortcuts to whatever answers them. OnCreate must follow the constructor; it makes the actions
 * before the toolbars and menus, which look them up by id. A triggered action goes through
 * ExecuteCommand to Route, which asks the active view first and the application last; the same
 * route with a CCmdUI yields the state that buttons and menu entries show. Activating a window of
 * another kind swaps the menu set. Closing the frame saves the bar layout and asks the documents
 * before their windows go.
 */
#include "app/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTime>
#include <QToolBar>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/App.h"
#include "app/LayerDlg.h"
#include "app/ShellDialogs.h"
#include "app/TumbexView.h"
#include "core/draw/CurveResult.h"
#include "core/ops/ImageToolkit.h"
#include "core/ops/ViewAccess.h"
#include "core/tiles/MemoryManager.h"
#include "core/tiles/TiledImage.h"
#include "core/undo/UndoManager.h"
#include "platform/MenuTextIds.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "printers/PrinterBase.h"
#include "widgets/AppStrings.h"
#include "widgets/CommandIcons.h"
#include "widgets/CommandIds.h"
#include "widgets/Dialogs.h"
#include "widgets/DocView.h"
#include "widgets/FittingStatusBar.h"
#include "widgets/Formatters.h"
#include "widgets/MyFileDialog.h"
#include "widgets/StatusColorPart.h"
#include "widgets/StatusProgress.h"

namespace {

QString Tr(int id) {
    return QString::fromStdString(LoadString(id));
}

// A document window no larger than the workspace, moved back in when it
// would reach past its right or bottom edge: its scroll bars and title stay
// in sight. A workspace not laid out yet (empty) leaves it alone.
void KeepInside(QMdiSubWindow* window, const QRect& area) {
    if (area.width() < 100 || area.height() < 100) {
        return;
    }
    QRect r = window->geometry();
    // The size is cut first, so that the upper bounds of the clamps below cannot fall under the
    // lower ones. QRect's right() is left + width - 1, hence the + 1: in an area from 0 to 999 a
    // window 400 wide may start at 600 at most.
    r.setSize(r.size().boundedTo(area.size()));
    r.moveLeft(std::clamp(r.left(), area.left(), area.right() - r.width() + 1));
    r.moveTop(std::clamp(r.top(), area.top(), area.bottom() - r.height() + 1));
    if (r != window->geometry()) {
        window->setGeometry(r);
    }
}

// Pane 0 of the status bar for the raster core.
class CFrameStatusBar : public IStatusBar {
public:
    explicit CFrameStatusBar(CMainFrame* frame) : m_frame(frame) {}
    bool WindowExists() const override { return !m_frame.isNull(); }
    void SetPaneText(int pane, std::string_view text, bool update) override {
        if (!m_frame || pane != 0) {
            return;
        }
        // A string_view need not end in a zero byte, so its length goes along. The repaint below
        // draws the text at once, even while a long operation keeps the event loop from running.
        m_frame->SetMessageText(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
        if (update) {
            m_frame->statusBar()->repaint();
        }
    }

private:
    // Turns null when the frame is destroyed, so a late call from the raster core finds no window
    // instead of a dangling pointer.
    QPointer<CMainFrame> m_frame;
};

// Dismisses a still-open error box of the same caption.
class CBoxCloser : public IMessageBoxCloser {
public:
    void DismissMessageBox(std::string_view caption) override {
        const QString title = QString::fromUtf8(caption.data(), static_cast<int>(caption.size()));
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->windowTitle() == title) {
                // Ends the box as a cancel would. The search goes on after a match, so several
                // boxes with the same title are dismissed together.
                box->reject();
            }
        }
    }
};

// A print job's document, as against a picture's.
bool IsJobDocument(const CDocument* doc) {
    // No document, or one without a template, counts as not a job; callers may pass null.
    return doc != nullptr && doc->GetDocTemplate() != nullptr &&
           doc->GetDocTemplate()->ResourceId() == kTemplateLayout;
}

// Both objects live outside the frame while g_appState holds plain pointers to them. The frame's
// destructor takes those pointers back.
std::unique_ptr<CFrameStatusBar> g_frameStatusBar;
CBoxCloser g_boxCloser;

}  // namespace

CMainFrame::CMainFrame(CCommandRegistry& registry, CTumbexApp& app)
    : m_registry(registry), m_app(app) {
    m_mdi = new QMdiArea(this);
    setObjectName("MainFrame");
    setWindowTitle(
        QString::fromStdString(app.m_title.empty() ? LoadString(IDS_WINDOW_TITLE) : app.m_title));
    setCentralWidget(m_mdi);
    m_mdi->setViewMode(QMdiArea::SubWindowView);
    // Lets eventFilter see the workspace change size, which is when document windows may need
    // moving back in.
    m_mdi->viewport()->installEventFilter(this);
    // The folder the last session worked in.
    const std::string path = GetProfileString("General", "CurPath", "");
    // With an error_code the filesystem calls report failure instead of throwing: a folder that
    // has gone since leaves the current one in place.
    std::error_code ec;
    if (!path.empty() && std::filesystem::is_directory(path, ec)) {
        std::filesystem::current_path(path, ec);
    }
}

CMainFrame::~CMainFrame() {
    // Windows that refused to close go with the frame: their going must not
    // reach a frame that is half destroyed.
    disconnect(m_mdi, nullptr, this, nullptr);
    // The callback is held by the application object, which outlives this frame, so it is taken
    // out here.
    m_app.m_recentFilesChanged = nullptr;
    // The clipboard's picture lives in tiles of the memory manager, which
    // goes before the application object.
    m_app.m_pClipboardImage.reset();
    m_app.m_pClipboardMask.reset();
    CloseBusyDlg();
    // Cleared just when it is still this frame's object; a status bar installed by someone else
    // stays. The message box closer and the progress factory below follow the same rule.
    if (g_appState.m_pStatusBar == g_frameStatusBar.get()) {
        g_appState.m_pStatusBar = nullptr;
    }
    if (g_appState.m_pMessageBoxCloser == &g_boxCloser) {
        g_appState.m_pMessageBoxCloser = nullptr;
    }
    if (GetProgressFactory() == m_progress.get()) {
        SetProgressFactory(nullptr);
    }
    // Folders have no drive: the drive is kept as 0.
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    WriteProfileInt("General", "CurDrive", 0);
    if (!ec) {
        // At most 260 bytes of the path are kept. If the current folder cannot be read, the
        // earlier entry stays as it was.
        WriteProfileString("General", "CurPath", cwd.string().substr(0, 260));
    }
}

// Second stage of construction. It returns false when the curve pool cannot be allocated, before
// any dock, action or bar exists. The order below matters: actions come before toolbars and menus,
// the status bar before the progress factory that uses it, and the named bars before LoadBarState.
bool CMainFrame::OnCreate(const std::function<void()>& makeBars) {
    m_app.m_pUndoManager->Init();
    // The curve engine's pool doubles as the display buffer: the largest screen.
    int w = 1920;
    int h = 1080;
    // Width and height are maximised separately, starting from 1920 x 1080. Screens of 2560 x 1440
    // and 1080 x 1920 therefore give 2560 x 1920, which covers both.
    for (QScreen* s : QApplication::screens()) {
        w = std::max(w, s->geometry().width());
        h = std::max(h, s->geometry().height());
    }
    try {
        orv::EnsureCurvePointPool(orv::CurvePointPoolBytes(w, h));
    } catch (const std::bad_alloc&) {
        ShowMemoryError();
        return false;
    }

    m_layersDock = new QDockWidget(Tr(IDS_LAYERS_PANEL), this);
    // saveState and restoreState recognise docks and toolbars by object name; renaming one loses
    // its place in stored layouts.
    m_layersDock->setObjectName("LayersPanel");
    m_layers = new CLayerDlg(m_layersDock);
    m_layersDock->setWidget(m_layers);
    g_appState.m_pLayersPanel = &m_layers->CoreLink();
    // Gives the panel its turn in Route, after the active child window and before the registry's
    // Bar level.
    AddPreHandler(m_layers);
    // Deleting the "Clipboard" layer is refused while the Paste tool works on it.
    m_layers->m_pasteToolOpen = [] {
        const CViewToolWnd* tool = CurrentViewTool();
        return tool != nullptr && tool->m_nCommandId == 57637;
    };
    m_layersDock->setMinimumWidth(180);
    addDockWidget(Qt::RightDockWidgetArea, m_layersDock);
    // Hidden by default; a stored layout that shows the panel brings it back in LoadBarState.
    m_layersDock->hide();

    setWindowIcon(ProgramIcon());
    QApplication::setWindowIcon(ProgramIcon());
    // The menus show a changed recent-file list at once; rebuilt after the
    // event that changed it, never under a menu's own action.
    m_app.m_recentFilesChanged = [frame = QPointer<CMainFrame>(this)] {
        QTimer::singleShot(0, frame, [frame] {
            if (frame) {
                frame->RebuildMenus();
            }
        });
    };
    CreateActions();
    CreateToolBars();
    CreateStatusBar();
    RegisterFrameCommands();
    SetMenuResource(kMenuNoDocument);

    connect(m_mdi, &QMdiArea::subWindowActivated, this, &CMainFrame::OnSubWindowActivated);
    // Four times a second the visible toolbars and the clock are asked for their state again, so
    // changes that nobody announces still show up.
    m_tick.setInterval(250);
    connect(&m_tick, &QTimer::timeout, this, &CMainFrame::UpdateToolbarsAndPanes);
    m_tick.start();

    m_progress = std::make_unique<CStatusProgressFactory>(statusBar());
    g_frameStatusBar = std::make_unique<CFrameStatusBar>(this);
    g_appState.m_pStatusBar = g_frameStatusBar.get();
    g_appState.m_pMessageBoxCloser = &g_boxCloser;

    if (makeBars) {
        makeBars();
    }
    // After makeBars, because restoreState can place just the bars that exist by then.
    LoadBarState();
    CSplashWnd::ShowSplashScreen(this);
    UpdateAllCommandUI();
    return true;
}

void CMainFrame::CreateActions() {
    for (unsigned id : m_registry.AllIds()) {
        auto* action = new QAction(this);
        // The id travels in the action's data; ApplyUI, the toolbar refresh and the menus read it
        // from there. An action whose data is empty reads as 0 and is skipped by them.
        action->setData(id);
        action->setStatusTip(QString::fromStdString(m_registry.Prompt(id)));
        action->setToolTip(QString::fromStdString(m_registry.Tip(id)));
        // Disabled until a first Route finds something that answers the command.
        action->setEnabled(false);
        connect(action, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
        // Shortcuts work whatever menus are shown.
        action->setShortcutContext(Qt::ApplicationShortcut);
        // An application-wide shortcut still needs its action to sit on a widget. The frame holds
        // it even when the current menu set has no entry for it.
        addAction(action);
        m_actions[id] = action;
    }
    // Texts: the first menu place names the action until a menu set renames it.
    for (const MenuItem& item : m_registry.MenuItems()) {
        if (item.id && !item.path.empty() && m_actions.count(item.id) &&
            m_actions[item.id]->text().isEmpty()) {
            m_actions[item.id]->setText(QString::fromStdString(LoadString(item.path.back())));
        }
    }
    // Commands without a menu place fall back to their registry name, then to the number itself: a
    // nameless 32818 is shown as "32818".
    for (auto& [id, action] : m_actions) {
        if (action->text().isEmpty()) {
            const std::string name = m_registry.Name(id);
            action->setText(QString::fromStdString(name.empty() ? std::to_string(id) : name));
        }
    }
}

void CMainFrame::CreateToolBars() {
    for (const auto& [bar, buttons] : m_registry.Toolbars()) {
        auto* toolbar =
            addToolBar(bar == kToolbarMain ? Tr(IDS_TOOLBAR_MAIN) : Tr(IDS_TOOLBAR_LAYOUT));
        toolbar->setObjectName(QStringLiteral("Toolbar%1").arg(bar));
        toolbar->setIconSize(QSize(24, 24));
        for (unsigned id : buttons) {
            // An id of 0 stands for a separator, and 20146 is the place of the zoom box, a widget
            // rather than a button. Other ids without an action are passed over.
            if (id == 0) {
                toolbar->addSeparator();
            } else if (id == 20146) {
                m_zoomCombo = new QComboBox(toolbar);
                m_zoomCombo->setEditable(true);
                m_zoomCombo->setObjectName("ZoomCombo");
                m_zoomCombo->setMinimumWidth(80);
                for (const char* z : {"1600%", "800%", "400%", "200%", "150%", "125%", "100%",
                                      "50%", "25%", "12.5%", "6.25%"}) {
                    m_zoomCombo->addItem(z);
                }
                m_zoomCombo->setCurrentText("100%");
                // What the user types is the zoom: "40" finished into the
                // list's "400%" would zoom ten times too far.
                m_zoomCombo->setCompleter(nullptr);
                toolbar->addWidget(m_zoomCombo);
            } else if (QAction* a = Action(id)) {
                a->setIcon(CommandIcon(id));
                toolbar->addAction(a);
            }
        }
        m_toolbars[bar] = toolbar;
    }
    // Starts hidden; the stored layout or the bar's toggle command can show it.
    if (QToolBar* layout = Toolbar(kToolbarLayout)) {
        layout->hide();
    }
}

void CMainFrame::CreateStatusBar() {
    // Where a print went names a long folder: the message fits the room the
    // panes leave.
    auto* bar = new CFittingStatusBar(this);
    setStatusBar(bar);
    m_colorPart = new CStatusColorPart(bar);
    bar->addWidget(m_colorPart);
    m_pane130 = new QLabel(bar);
    m_pane130->setObjectName("Pane130");
    // Reserves the width of this text, so the pane does not shrink below it while it is empty.
    m_pane130->setMinimumWidth(bar->fontMetrics().horizontalAdvance(Tr(IDS_PANE_130)));
    m_clock = new QLabel(bar);
    m_clock->setObjectName("ClockPane");
    m_build = new QLabel(bar);
    m_build->setObjectName("BuildLabel");
    m_build->setText(
        QString::fromStdString(LoadString(IDS_BUILD_PREFIX) + FormatBuildDate(__DATE__)));
    // Permanent widgets stay in view while a message is shown; Qt hides those added with addWidget
    // for that time.
    bar->addPermanentWidget(m_pane130);
    bar->addPermanentWidget(m_clock);
    bar->addPermanentWidget(m_build);
    bar->SetPanes({m_pane130, m_clock, m_build});
}

// Null for an id the registry does not list; callers test for it.
QAction* CMainFrame::Action(unsigned id) const {
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::AddPreHandler(CCmdTarget* target) {
    // The pointer is kept without ownership, and targets are asked in the order they were added. A
    // target must live as long as commands are routed.
    m_preHandlers.push_back(target);
}

void CMainFrame::AddChildFrame(CChildFrame* frame) {
    m_mdi->addSubWindow(frame);
    // A print job's window shows the job document's picture; pictures show the program's.
    frame->setWindowIcon(IsJobDocument(frame->GetActiveDocument()) ? JobDocumentIcon()
                                                                   : ProgramIcon());
    // A file named on the command line opens before the main window has its
    // size: such a window gets a usable size of its own.
    QSize size = m_mdi->size() * 3 / 4;
    // A workspace of 1200 x 900 gives a window of 900 x 675. One of 400 x 300 would give 300 x
    // 225, below the minimum, so 800 x 600 is used; KeepInside then cuts it to the workspace if
    // that is already laid out.
    if (size.width() < 320 || size.height() < 240) {
        size = QSize(800, 600);
    }
    frame->resize(size);
    frame->show();
    KeepInside(frame, m_mdi->viewport()->rect());
    // Activation also runs OnSubWindowActivated, which tells the view and picks the menu set.
    m_mdi->setActiveSubWindow(frame);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_mdi->viewport() && event->type() == QEvent::Resize) {
        for (QMdiSubWindow* w : m_mdi->subWindowList()) {
            // Maximised and minimised windows are left to Qt, which sizes them itself; forcing a
            // geometry on them would upset that state. The event is only watched here and goes on
            // to the base class.
            if (!w->isMaximized() && !w->isMinimized()) {
                KeepInside(w, m_mdi->viewport()->rect());
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// With a CCmdUI this asks for a command's state; with null it carries the command out. Levels are
// asked from the innermost outwards, at each one the object's own handlers before the registry's,
// and the first answer ends the search. A view can thus take over a command that the frame also
// handles.
bool CMainFrame::Route(unsigned id, CCmdUI* ui) {
    CChildFrame* child = ActiveChild();
    CView* view = child ? child->GetActiveView() : nullptr;
    CDocument* doc = view ? view->GetDocument() : nullptr;
    if (view && (view->OnCmdMsg(id, ui) || m_registry.Dispatch(id, CmdLevel::View, ui))) {
        return true;
    }
    if (doc && (doc->OnCmdMsg(id, ui) || m_registry.Dispatch(id, CmdLevel::Document, ui))) {
        return true;
    }
    if (child && (child->OnCmdMsg(id, ui) || m_registry.Dispatch(id, CmdLevel::ChildFrame, ui))) {
        return true;
    }
    for (CCmdTarget* bar : m_preHandlers) {
        if (bar->OnCmdMsg(id, ui)) {
            return true;
        }
    }
    if (m_registry.Dispatch(id, CmdLevel::Bar, ui)) {
        return true;
    }
    // The qualified call reaches the handlers that RegisterFrameCommands adds for the frame
    // itself.
    if (CCmdTarget::OnCmdMsg(id, ui) || m_registry.Dispatch(id, CmdLevel::MainFrame, ui)) {
        return true;
    }
    return m_app.OnCmdMsg(id, ui) || m_registry.Dispatch(id, CmdLevel::App, ui);
}

bool CMainFrame::ExecuteCommand(unsigned id) {
    // An operation that breathes through its progress indicator must not have
    // its document or window changed under it.
    if (orv::IndicatorLive()) {
        QApplication::beep();
        return false;
    }
    // Asks for the state first, so a shortcut or a stale button cannot run a command that is
    // disabled by now. Nothing answering counts as refusal too.
    CCmdUI ui(id);
    if (!Route(id, &ui) || !ui.m_bEnabled) {
        return false;
    }
    // Route looks up the active window afresh here. Since the command may have closed or switched
    // windows, the state of the actions is renewed afterwards.
    const bool done = Route(id, nullptr);
    UpdateAllCommandUI();
    return done;
}

namespace {
// A command something answers shows its own tip (its menu text when it has
// none); only one nothing answers says it is not available.
void ApplyUI(QAction* action, const CCmdUI& ui, bool answered, const CCommandRegistry& registry) {
    action->setEnabled(answered && ui.m_bEnabled);
    const unsigned id = action->data().toUInt();
    const QString tip =
        QString::fromStdString(answered ? registry.Name(id) : LoadString(IDS_NOT_AVAILABLE));
    // An action without a tip reports one made from its text, so an empty tip is compared with the
    // text less its ampersand. Comparing first avoids setting an unchanged tip at each tick.
    if (action->toolTip() != (tip.isEmpty() ? QString(action->text()).remove('&') : tip)) {
        action->setToolTip(tip);
    }
    // A first check mark makes the action checkable and it stays so: after SetCheck(1), a later 0
    // takes the mark away, while plain commands that never set a check stay ordinary buttons.
    if (ui.m_nCheck) {
        action->setCheckable(true);
    }
    if (action->isCheckable()) {
        action->setChecked(ui.m_nCheck != 0);
    }
    if (ui.m_text) {
        action->setText(QString::fromStdString(*ui.m_text));
    }
}
}  // namespace

// Routes a state query for each action, shown or not, so that shortcuts are enabled correctly too.
// Update handlers run often and should be quick and free of side effects.
void CMainFrame::UpdateAllCommandUI() {
    for (auto& [id, action] : m_actions) {
        CCmdUI ui(id);
        ApplyUI(action, ui, Route(id, &ui), m_registry);
    }
}

void CMainFrame::UpdateToolbarsAndPanes() {
    // The timer's lighter version of UpdateAllCommandUI: it leaves out hidden toolbars and menus.
    // Separators and the zoom box carry no id and are skipped.
    for (const auto& [bar, toolbar] : m_toolbars) {
        if (!toolbar->isVisible()) {
            continue;
        }
        for (QAction* a : toolbar->actions()) {
            if (const unsigned id = a->data().toUInt()) {
                CCmdUI ui(id);
                ApplyUI(a, ui, Route(id, &ui), m_registry);
            }
        }
    }
    // The clock is an ordinary command update: the frame's OnUpdateClock answers unless a level
    // asked earlier does, and without a text the label keeps its last one.
    CCmdUI clock(ID_INDICATOR_CLOCK);
    if (Route(ID_INDICATOR_CLOCK, &clock) && clock.m_text) {
        m_clock->setText(QString::fromStdString(*clock.m_text));
    }
}

void CMainFrame::OnUpdateClock(CCmdUI& ui) {
    const QTime now = QTime::currentTime();
    ui.SetText(FormatClock(now.hour(), now.minute()));
    ui.Enable(true);
}

// Walks the first depth titles of a path down from root, or from the menu bar when root is null,
// and creates the menus that are missing. For a path of three parts a command passes 2 and gets
// its parent menu; a separator passes 3, since its whole path names the menu.
QMenu* CMainFrame::MenuFor(QMenu* root, const MenuPath& path, std::size_t depth) {
    QMenu* menu = root;
    for (std::size_t i = 0; i < depth; ++i) {
        const QString title = QString::fromStdString(LoadString(path[i]));
        QMenu* next = nullptr;
        const QList<QAction*> items = menu ? menu->actions() : menuBar()->actions();
        for (QAction* a : items) {
            // Menus are matched by their translated title, so items whose paths share a title land
            // in one menu.
            if (a->menu() && a->text() == title) {
                next = a->menu();
                break;
            }
        }
        if (!next) {
            next = menu ? menu->addMenu(title) : menuBar()->addMenu(title);
            // Connected where the menu is created, so once per menu. Entries get their state just
            // before they are seen; recent files and window entries have no id and are left alone.
            connect(next, &QMenu::aboutToShow, this, [this, next] {
                for (QAction* a : next->actions()) {
                    if (const unsigned id = a->data().toUInt(); id && m_actions.count(id)) {
                        CCmdUI ui(id);
                        ApplyUI(a, ui, Route(id, &ui), m_registry);
                    }
                }
            });
        }
        menu = next;
    }
    return menu;
}

void CMainFrame::SetMenuResource(int menuResource) {
    m_menuResource = menuResource;
    // The same command may have another shortcut in another menu set. An empty answer clears the
    // one left from the previous set.
    for (auto& [id, action] : m_actions) {
        action->setShortcut(
            QKeySequence(QString::fromStdString(m_registry.AcceleratorFor(id, menuResource))));
    }
    RebuildMenus();
}

void CMainFrame::RebuildMenus() {
    // The command actions belong to the frame, so clearing the bar does not delete them; they are
    // put into the new menus below.
    menuBar()->clear();
    const unsigned mask = MenuMaskOf(m_menuResource);
    const unsigned language = LanguageMaskOf(CurrentLanguage());
    for (const MenuItem& item : m_registry.MenuItems()) {
        // An entry must belong to both the current menu set and the running language; each is
        // tested as a bit mask.
        if (!(item.menus & mask) || item.path.empty() || !(item.languages & language)) {
            continue;
        }
        const MenuPath& path = item.path;
        if (item.id == 0) {
            MenuFor(nullptr, path, path.size())->addSeparator();
            continue;
        }
        QMenu* menu = MenuFor(nullptr, path, path.size() - 1);
        // This one entry expands into the list of recent files. Its own text appears, greyed, just
        // when the list is empty.
        if (item.id == ID_FILE_MRU_FILE1) {
            const std::vector<std::string> files = RecentFiles(*AppProfile());
            if (files.empty()) {
                QAction* none = menu->addAction(QString::fromStdString(LoadString(path.back())));
                none->setEnabled(false);
            }
            for (std::size_t i = 0; i < files.size(); ++i) {
                const std::string file = files[i];
                QAction* a = menu->addAction(
                    QStringLiteral("&%1 %2").arg(i + 1).arg(QString::fromStdString(file)));
                connect(a, &QAction::triggered, this, [this, file] {
                    // These entries do not pass through ExecuteCommand, so they repeat its check
                    // for a running operation.
                    if (orv::IndicatorLive()) {
                        QApplication::beep();
                        return;
                    }
                    // A file that cannot be opened is dropped from the list. The menu is rebuilt
                    // later through the timer, as this action is still running.
                    if (!m_app.OpenDocumentFile(file)) {
                        m_app.RemoveRecentFile(file);
                    }
                });
            }
            continue;
        }
        QAction* action = Action(item.id);
        if (!action) {
            continue;
        }
        // The action is shared by menus and toolbars, so its text changes everywhere. If a command
        // has several places in the set, the last one processed names it.
        action->setText(QString::fromStdString(LoadString(path.back())));
        menu->addAction(action);
    }
    // The Window menu ends with the open windows, so one hidden behind a
    // maximised window can be brought forward.
    const QString windowTitle = QString::fromStdString(LoadString(IDS_MENU_WINDOW));
    for (QAction* a : menuBar()->actions()) {
        if (a->menu() != nullptr && a->text() == windowTitle) {
            QMenu* windows = a->menu();
            // Filled on opening rather than here, so the list matches the windows of that moment
            // and no rebuild is needed when one opens or closes.
            connect(windows, &QMenu::aboutToShow, this,
                    [this, windows] { FillWindowList(*windows); });
        }
    }
    emit MenusRebuilt();
}

void CMainFrame::FillWindowList(QMenu& menu) {
    for (QAction* a : menu.actions()) {
        // The property marks the entries this method added earlier, so the menu's regular commands
        // survive the refill.
        if (a->property("orvWindowList").toBool()) {
            menu.removeAction(a);
            a->deleteLater();
        }
    }
    // Creation order keeps a window's number steady while the user switches between windows.
    const QList<QMdiSubWindow*> windows = m_mdi->subWindowList(QMdiArea::CreationOrder);
    if (windows.isEmpty()) {
        return;
    }
    QAction* separator = menu.addSeparator();
    separator->setProperty("orvWindowList", true);
    int number = 0;
    for (QMdiSubWindow* window : windows) {
        ++number;
        QString title = window->windowTitle();
        // A single ampersand would be taken as a mnemonic: the title "A&B" becomes "A&&B" and is
        // shown as "A&B".
        title.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction* a = menu.addAction(QStringLiteral("&%1 %2").arg(number).arg(title));
        a->setProperty("orvWindowList", true);
        a->setCheckable(true);
        a->setChecked(window == m_mdi->activeSubWindow());
        // The window may be destroyed before the entry is used; the pointer is then null and the
        // click does nothing.
        QPointer<QMdiSubWindow> target(window);
        connect(a, &QAction::triggered, this, [this, target] {
            if (target) {
                m_mdi->setActiveSubWindow(target);
            }
        });
    }
}

void CMainFrame::OnSubWindowActivated(QMdiSubWindow* window) {
    // Remembers the last active view between calls, and reads null once that view is destroyed, so
    // a dead view is not told that it was deactivated.
    static QPointer<CView> previous;
    auto* child = qobject_cast<CChildFrame*>(window);
    CView* view = child ? child->GetActiveView() : nullptr;
    CView* before = previous.data();
    if (before != view) {
        // The old view hears of the change before the new one, so what it gives up is free when
        // the new one takes over. A null window, as when none is left, ends in the menu set
        // without a document.
        if (before) {
            before->OnActivateView(false, view, before);
        }
        if (view) {
            view->OnActivateView(true, view, before);
        }
        previous = view;
    }
    int menu = kMenuNoDocument;
    if (CDocument* doc = view ? view->GetDocument() : nullptr; doc && doc->GetDocTemplate()) {
        menu = IsJobDocument(doc) ? kMenuLayout : kMenuLayer;
    }
    // Rebuilding menus and shortcuts is skipped when both windows use the same set.
    if (menu != m_menuResource) {
        SetMenuResource(menu);
    }
    UpdateAllCommandUI();
}

void CMainFrame::ShowAtStart() {
    showMaximized();
    // Each kind of document window brings the bars it works with: a job or
    // a picture named on the command line opened its window before this one
    // was shown, and keeps them. With no document the window offers none.
    CDocument* active = ActiveDocument();
    // Also true without any document, so the bars of print jobs are hidden at an empty start.
    if (!IsJobDocument(active)) {
        if (QWidget* position = PositionBarOf(*this)) {
            position->hide();
        }
        if (QToolBar* layout = Toolbar(kToolbarLayout)) {
            layout->hide();
        }
    }
    if (QToolBar* main = Toolbar(kToolbarMain); active == nullptr && main && !main->isHidden()) {
        main->hide();
        // Tells SaveBarState that start-up hid the bar, not the user. As soon as the bar is shown
        // the flag drops, and hiding it after that counts as the user's choice. A bar already
        // hidden by the stored layout does not set it.
        m_mainBarHiddenAtStart = true;
        connect(main, &QToolBar::visibilityChanged, this, [this](bool visible) {
            if (visible) {
                m_mainBarHiddenAtStart = false;
            }
        });
    }
    update();
}

void CMainFrame::ToggleDock(QWidget* widget) {
    widget->setVisible(!widget->isVisible());
}

void CMainFrame::RegisterFrameCommands() {
    OnCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
    OnCommand(ID_MEMORY_SETUP, [this] { OnMemorySetup(); });
    OnCommand(ID_GRID_PARAMETER, [this] { OnGridParameter(); });
    OnCommand(ID_CALCULATOR, [this] { OnCalculator(); });
    for (unsigned id : {ID_HELP_INDEX, ID_HELP, ID_HELP_USING, ID_CONTEXT_HELP}) {
        OnCommand(id, [this] { OnHelpTopics(); });
    }
    // Ends the process on the spot: no destructors run, no document is asked and no settings are
    // written, unlike ID_APP_EXIT, which goes through closeEvent.
    OnCommand(ID_KILL_PROCESS, [] { std::_Exit(0); });
    OnCommand(ID_NO_ACTION_1, [] {});
    OnCommand(ID_NO_ACTION_2, [] {});
    OnCommand(ID_APP_EXIT, [this] { close(); });
    for (unsigned id : {ID_LAYERS_PANEL, ID_LAYERS_PANEL2}) {
        // The toggles read the widget's visibility when the command runs, and the updates below
        // show the same visibility as a check mark, so the two cannot drift apart.
        OnCommand(id, [this] { ToggleDock(m_layersDock); });
    }
    OnUpdate(ID_LAYERS_PANEL, [this](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(m_layersDock->isVisible() ? 1 : 0);
    });
    OnCommand(ID_SYSTEM_TOOLBAR, [this] { ToggleDock(Toolbar(kToolbarLayout)); });
    OnUpdate(ID_SYSTEM_TOOLBAR, [this](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(Toolbar(kToolbarLayout)->isVisible() ? 1 : 0);
    });
    OnCommand(ID_VIEW_TOOLBAR, [this] { ToggleDock(Toolbar(kToolbarMain)); });
    OnUpdate(ID_VIEW_TOOLBAR, [this](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(Toolbar(kToolbarMain)->isVisible() ? 1 : 0);
    });
    OnCommand(ID_VIEW_STATUS_BAR, [this] { ToggleDock(statusBar()); });
    OnUpdate(ID_VIEW_STATUS_BAR, [this](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(statusBar()->isVisible() ? 1 : 0);
    });
    OnCommand(ID_REGION, [this] {
        g_appState.m_bRegionValid = !g_appState.m_bRegionValid;
        if (m_app.m_bTiffOption == 1000) {
            SetMessageText(QStringLiteral("set theApp.m_bRegionValid"));
        }
        // Switching the region off also releases the tools and repaints the active view; switching
        // it on needs neither.
        if (!g_appState.m_bRegionValid) {
            if (g_imageToolkit) {
                g_imageToolkit->ReleaseTools();
            }
            if (CView* v = ActiveView()) {
                v->update();
            }
        }
    });
    for (unsigned id : {ID_ARROW, ID_CLEAR_ALL_TOOLS}) {
        OnCommand(id, [] {
            if (g_imageToolkit) {
                g_imageToolkit->ReleaseTools();
            }
        });
    }
    OnCommand(ID_WINDOW_NEW, [this] {
        if (CDocument* doc = ActiveDocument(); doc && doc->GetDocTemplate()) {
            // Opens a further window on the same document through its template, without loading
            // the file again.
            doc->GetDocTemplate()->CreateNewFrame(doc);
        }
    });
    OnUpdate(ID_WINDOW_NEW, [this](CCmdUI& ui) { ui.Enable(ActiveDocument() != nullptr); });
    OnCommand(ID_WINDOW_CASCADE, [this] { m_mdi->cascadeSubWindows(); });
    OnCommand(ID_WINDOW_TILE_HORZ, [this] { m_mdi->tileSubWindows(); });
    OnUpdate(ID_INDICATOR_CLOCK, [this](CCmdUI& ui) { OnUpdateClock(ui); });
}

void CMainFrame::SetMessageText(const QString& text) {
    statusBar()->showMessage(text);
}

void CMainFrame::OnFileOpen() {
    int index = GetProfileInt("MyFileDialog", "FileOpen", 1);
    std::string path;
    // A function set here replaces the dialog. Either way an empty path means cancelled, and then
    // the remembered filter stays as it was.
    if (m_askOpenFile) {
        path = m_askOpenFile(index);
    } else if (const auto chosen =
                   RunOpenFileDialog(this, LoadString(IDS_OPEN), OpenDocumentFilters(), index)) {
        path = chosen->string();
    }
    if (path.empty()) {
        return;
    }
    m_app.OpenDocumentFile(path);
    // Written after a choice whether or not the file could be opened.
    WriteProfileInt("MyFileDialog", "FileOpen", index);
}

void CMainFrame::OnMemorySetup() {
    CMemorySetupDlg dlg(this);
    // The dialog works in units of 1048576 bytes: 67108864 bytes show as 64, and a remainder is
    // cut off.
    dlg.m_nFreeMemory = static_cast<unsigned>(CurrentMemoryManager().KeptFree() / 1048576);
    if (dlg.DoModal() == IDOK) {
        // Widened to 64 bits before multiplying: 4096 x 1048576 is 4294967296, one more than 32
        // bits can hold.
        CurrentMemoryManager().SetKeptFree(static_cast<std::uint64_t>(dlg.m_nFreeMemory) * 1048576);
    }
}

void CMainFrame::OnGridParameter() {
    RunGridParameter(
        m_app.m_grid,
        [this] {
            // The active view is looked up at each call, since it may have changed or gone since
            // the dialog opened.
            if (CView* v = ActiveView()) {
                v->update();
            }
        },
        this);
}

void CMainFrame::OnCalculator() {
    // The setting is taken whole as the program's name with no arguments, so a name followed by
    // options would not be split.
    const std::string program = GetProfileString("Option", "Calculator", "gnome-calculator");
    // Started directly, never through a shell: the setting names one program.
    if (!QProcess::startDetached(QString::fromStdString(program), {})) {
        const std::string settings = AppProfilePtr() ? AppProfilePtr()->Path().string() : "";
        ShowMessageBox(FormatId(IDS_CALCULATOR_MISSING, program.c_str(), settings.c_str()),
                       MB_OK | MB_ICONINFORMATION);
    }
}

void CMainFrame::OnHelpTopics() {
    // The page of the running language; English when it is missing.
    const auto folder = orv::ProgramFolder() / "help";
    const char* page = CurrentLanguage() == Language::SimplifiedChinese    ? "index.zh_CN.html"
                       : CurrentLanguage() == Language::TraditionalChinese ? "index.zh_TW.html"
                                                                           : "index.html";
    std::error_code ec;
    auto index = folder / page;
    // Falls back to English first; the message appears just when that page is missing as well, and
    // names its path.
    if (!std::filesystem::is_regular_file(index, ec)) {
        index = folder / "index.html";
    }
    if (!std::filesystem::is_regular_file(index, ec)) {
        ShowMessageBox(FormatId(IDS_HELP_MISSING, index.string().c_str()),
                       MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The desktop's opener answers only when it is done: without a browser
    // it fails after the call, so its answer is awaited, not its start.
    auto* opener = new QProcess(this);
    const std::string path = index.string();
    const auto tell = [this, path] {
        ShowMessageBox(FormatId(IDS_HELP_NO_BROWSER, path.c_str()), MB_OK | MB_ICONINFORMATION);
    };
    connect(opener, &QProcess::errorOccurred, this, [opener, tell](QProcess::ProcessError e) {
        // A program that fails to start sends no finished signal, so the message and the clean-up
        // happen here. Other errors, such as a crash, are followed by finished and handled there,
        // which keeps it to one message.
        if (e == QProcess::FailedToStart) {
            tell();
            opener->deleteLater();
        }
    });
    connect(opener, &QProcess::finished, this,
            [opener, tell](int exitCode, QProcess::ExitStatus status) {
                if (status != QProcess::NormalExit || exitCode != 0) {
                    tell();
                }
                opener->deleteLater();
            });
    opener->start(m_helpOpener, {QString::fromStdString(path)});
}

void CMainFrame::SaveBarState() {
    // A bar one kind of view (or start-up) hid for itself is written as
    // shown: only what the user chose carries over to the next start.
    std::vector<QWidget*> hiddenByViews;
    const auto hiddenByView = [&hiddenByViews](bool hidden, QWidget* bar) {
        // A flagged bar that has been shown again in the meantime is left out, so it is not hidden
        // by the second loop below.
        if (hidden && bar != nullptr && bar->isHidden()) {
            hiddenByViews.push_back(bar);
        }
    };
    hiddenByView(g_sharedBarFlags.mainBarHiddenByLayoutView || m_mainBarHiddenAtStart,
                 Toolbar(kToolbarMain));
    hiddenByView(g_sharedBarFlags.layersPanelHiddenByLayoutView, m_layersDock);
    hiddenByView(g_sharedBarFlags.layoutBarHiddenByLayerView, Toolbar(kToolbarLayout));
    hiddenByView(g_sharedBarFlags.positionBarHiddenByLayerView, PositionBarOf(*this));
    // saveState records visibility as it stands, so the bars are shown just for the call and
    // hidden again right after.
    for (QWidget* bar : hiddenByViews) {
        bar->setVisible(true);
    }
    const QByteArray state = saveState();
    for (QWidget* bar : hiddenByViews) {
        bar->setVisible(false);
    }
    // The state is binary; hexadecimal digits let it be stored as profile text.
    WriteProfileString("General", "BarState", state.toHex().toStdString());
}

void CMainFrame::LoadBarState() {
    const std::string text = GetProfileString("General", "BarState", "");
    // fromHex skips characters it does not know, so damaged text is rejected beforehand. An empty,
    // odd-length or non-hexadecimal value leaves the bars as they were built.
    const bool hex = !text.empty() && text.size() % 2 == 0 &&
                     std::all_of(text.begin(), text.end(),
                                 [](unsigned char c) { return std::isxdigit(c) != 0; });
    if (hex) {
        restoreState(QByteArray::fromHex(QByteArray::fromStdString(text)));
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // While a printer is busy or an operation is running, the frame refuses to close before
    // anything is saved or asked.
    if (g_printerBusy) {
        ShowMessageBox(LoadString(IDS_NOTPERMIT_CLOSE), MB_OK | MB_ICONINFORMATION);
        event->ignore();
        return;
    }
    if (orv::IndicatorLive()) {
        QApplication::beep();
        event->ignore();
        return;
    }
    // Saved while the document windows are still open, as closing them may change which bars are
    // shown. The layout is kept even if the user then cancels.
    SaveBarState();
    const auto agree = [this](bool agreed) {
        for (const auto& t : m_app.Templates()) {
            for (const auto& doc : t->Documents()) {
                doc->m_closeAgreed = agreed;
            }
        }
    };
    for (const auto& t : m_app.Templates()) {
        for (const auto& doc : t->Documents()) {
            // One refusal stops the closing and withdraws the agreement of all documents. If the
            // first of three agrees and the second refuses, the third is not asked and the frame
            // stays open.
            if (!doc->SaveModified()) {
                agree(false);
                event->ignore();
                return;
            }
            doc->m_closeAgreed = true;
        }
    }
    // The modified marks are cleared in a second pass, once all documents have agreed; a refusal
    // halfway therefore leaves the marks of the others untouched.
    for (const auto& t : m_app.Templates()) {
        for (const auto& doc : t->Documents()) {
            doc->SetModifiedFlag(false);
        }
    }
    m_mdi->closeAllSubWindows();
    event->accept();
}
