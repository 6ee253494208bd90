// The command framework inside the main frame: routing by level, command
// states on menus and toolbars, accelerators per template, reported
// failures, bar state, and closing rules.

#include <gtest/gtest.h>

#include <fstream>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProcess>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/App.h"
#include "app/MainFrame.h"
#include "app/ShellDialogs.h"
#include "core/tiles/MemoryManager.h"
#include "platform/MenuTextIds.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Strings.h"
#include "printengine/PrintEndNotice.h"
#include "printers/PrinterBase.h"
#include "support/FakeDocTemplate.h"
#include "support/QtTestApp.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "widgets/CommandIcons.h"
#include "widgets/CommandIds.h"
#include "widgets/CurveCtrl.h"
#include "widgets/DialogCommands.h"
#include "widgets/Dialogs.h"
#include "widgets/FittingStatusBar.h"
#include "widgets/StatusProgress.h"

using orv::test::FakeDocLog;

namespace {

// A frame over a fresh in-memory profile, with one fake template per menu set.
class FrameTest : public ::testing::Test {
protected:
    // The order matters: the menu table is filled and both templates are added before MakeFrame,
    // because the frame is built from the registry and MakeFrame gives a host only to templates
    // that exist by then.
    void SetUp() override {
        m_previousProfile = AppProfilePtr();
        SetAppProfile(m_profile);
        FillMenuTable(m_registry);
        m_app.AddDocTemplate(orv::test::MakeFakeTemplate(kTemplateLayer, m_log));
        m_app.AddDocTemplate(orv::test::MakeFakeTemplate(kTemplateLayout, m_log));
        MakeFrame();
    }
    void TearDown() override {
        if (m_frame) {
            for (const auto& t : m_app.Templates()) {
                for (const auto& d : t->Documents()) {
                    // Clearing the flag first keeps the closing of leftover windows from asking
                    // about unsaved changes when no answer is queued.
                    d->SetModifiedFlag(false);
                }
            }
            m_frame->MdiArea()->closeAllSubWindows();
        }
        // The frame goes while the test's own profile is still in place, and the former profile
        // comes back only afterwards. The busy flag is global, so it is lowered here in case a
        // test stopped halfway through.
        m_frame.reset();
        g_printerBusy = 0;
        SetAppProfile(m_previousProfile);
    }
    // Also used in the middle of a test to play a program restart: the application, its templates,
    // the registry and the profile stay, and only the frame is new. An ASSERT in here leaves just
    // this method, not the test that called it.
    void MakeFrame() {
        m_frame = std::make_unique<CMainFrame>(m_registry, m_app);
        ASSERT_TRUE(m_frame->OnCreate());
        for (const auto& t : m_app.Templates()) {
            // The lambda looks up m_frame when a child window is made, not when the host is set,
            // so new windows go to the frame that exists at that moment.
            t->SetFrameHost([this](CChildFrame* c) { m_frame->AddChildFrame(c); });
        }
        m_frame->show();
    }
    CDocument* Open(int resource) {
        // An empty path opens a new document without a file. The events are processed so that its
        // window is in place and active before the caller looks at it.
        CDocument* doc = m_app.GetDocTemplate(resource)->OpenDocumentFile({});
        QApplication::processEvents();
        return doc;
    }

    std::shared_ptr<CProfile> m_profile = std::make_shared<CProfile>();
    std::shared_ptr<CProfile> m_previousProfile;
    orv::RecordingMessageSink m_sink;
    // Installed after m_sink is built and removed before it is destroyed, which the order of these
    // two members ensures.
    orv::ScopedMessageSink m_installSink{&m_sink};
    FakeDocLog m_log;
    CCommandRegistry m_registry;
    // Stands in for a bar between child window and frame. It is declared before m_frame and so
    // outlives the frame, to which one test passes its address.
    CCmdTarget m_bar;
    CTumbexApp m_app{false};
    // Declared last and so destroyed first, since it was built on references to m_registry and
    // m_app.
    std::unique_ptr<CMainFrame> m_frame;
};

}  // namespace

TEST_F(FrameTest, EachCommandIsAnsweredByTheFirstLevelThatHandlesIt) {
    Open(kTemplateLayer);
    CChildFrame* child = m_frame->ActiveChild();
    ASSERT_NE(child, nullptr);
    CView* view = child->GetActiveView();
    CDocument* doc = view->GetDocument();
    CCmdTarget& bar = m_bar;
    // Puts the bar into the chain ahead of the frame's own handlers, which gives the order view,
    // document, child, bar, frame, application.
    m_frame->AddPreHandler(&bar);

    std::string who;
    auto handle = [&](CCmdTarget& t, unsigned id, const char* name) {
        // Only the pointer to the level's name is kept. It points into the strings of the cases
        // table below, which stays alive for as long as commands are run here.
        t.OnCommand(id, [&who, name] { who = name; });
    };
    // id: the levels that handle it; the expected answer is the first in the chain.
    struct Case {
        unsigned id;
        std::vector<std::string> levels;
        const char* expected;
    } cases[] = {
        {50001, {"view", "doc", "child", "bar", "frame", "app"}, "view"},
        {50002, {"doc", "child", "frame"}, "doc"},
        {50003, {"child", "bar", "frame", "app"}, "child"},
        {50004, {"bar", "frame"}, "bar"},
        {50005, {"frame", "app"}, "frame"},
        {50006, {"app"}, "app"},
    };
    for (const Case& c : cases) {
        for (const std::string& level : c.levels) {
            // The casts give the branches one common type, as the conditional operator finds none
            // between, say, a view and a document.
            CCmdTarget& t = level == "view"    ? static_cast<CCmdTarget&>(*view)
                            : level == "doc"   ? static_cast<CCmdTarget&>(*doc)
                            : level == "child" ? static_cast<CCmdTarget&>(*child)
                            : level == "bar"   ? bar
                            : level == "frame" ? static_cast<CCmdTarget&>(*m_frame)
                                               : static_cast<CCmdTarget&>(m_app);
            handle(t, c.id, level.c_str());
        }
        // Emptied before each run, so that the name left by the previous command cannot pass for
        // an answer to this one.
        who.clear();
        EXPECT_TRUE(m_frame->ExecuteCommand(c.id)) << c.id;
        EXPECT_EQ(who, c.expected) << c.id;
    }
    // A registered handler answers at its own level: a view-level one comes
    // before the document's own map, a bar-level one before the frame.
    m_registry.SetHandler(50002, CmdLevel::View, [&] { who = "registry-view"; });
    EXPECT_TRUE(m_frame->ExecuteCommand(50002));
    EXPECT_EQ(who, "registry-view");
    m_registry.SetHandler(50007, CmdLevel::Bar, [&] { who = "registry-bar"; });
    m_frame->OnCommand(50007, [&] { who = "frame"; });
    EXPECT_TRUE(m_frame->ExecuteCommand(50007));
    EXPECT_EQ(who, "registry-bar");
}

TEST_F(FrameTest, UpdateHandlerEnablesAndChecksTheMenuItemAndTheButton) {
    bool enabled = false;
    int checked = 0;
    int runs = 0;
    m_registry.SetHandler(
        32851, CmdLevel::App, [&] { ++runs; },
        [&](CCmdUI& ui) {
            ui.Enable(enabled);
            ui.SetCheck(checked);
        });
    Open(kTemplateLayer);
    QAction* repeat = m_frame->Action(32851);
    ASSERT_NE(repeat, nullptr);
    EXPECT_TRUE(m_frame->Toolbar(kToolbarMain)->actions().contains(repeat));
    // Nothing watches the two locals; the update handler is asked for the state only when the
    // frame refreshes its commands.
    m_frame->UpdateToolbarsAndPanes();
    EXPECT_FALSE(repeat->isEnabled());
    // Running a command by its number obeys the update handler too: a disabled command returns
    // false and its handler stays untouched.
    EXPECT_FALSE(m_frame->ExecuteCommand(32851));
    EXPECT_EQ(runs, 0);

    enabled = true;
    checked = 1;
    m_frame->UpdateToolbarsAndPanes();
    EXPECT_TRUE(repeat->isEnabled());
    EXPECT_TRUE(repeat->isChecked());

    // The View menu of the layer menus shows the same action, refreshed on opening.
    QMenu* viewMenu = nullptr;
    for (QAction* a : m_frame->menuBar()->actions()) {
        if (a->text() == "&View") {
            viewMenu = a->menu();
        }
    }
    ASSERT_NE(viewMenu, nullptr);
    EXPECT_TRUE(viewMenu->actions().contains(repeat));
    checked = 0;
    // Stands for the user opening the menu. Only this refresh carries the new value of checked to
    // the action, as no toolbar update comes in between.
    emit viewMenu->aboutToShow();
    EXPECT_FALSE(repeat->isChecked());
    repeat->trigger();
    EXPECT_EQ(runs, 1);
    // Both handlers hold references to locals of this test, while the registry and the frame live
    // on until TearDown. Empty handlers take those references away in time.
    m_registry.SetHandler(32851, CmdLevel::App, {}, {});  // the locals go now
}

TEST_F(FrameTest, CommandsWithoutHandlerAreDisabledAndSaySo) {
    for (unsigned id : {20147u, 20051u, 57606u, 20042u}) {
        QAction* a = m_frame->Action(id);
        // The command has an action although nothing answers it: it stays visible, greyed, and its
        // tip gives the reason. Memory setup below is the counterexample that has a handler.
        ASSERT_NE(a, nullptr) << id;
        EXPECT_FALSE(a->isEnabled()) << id;
        EXPECT_EQ(a->toolTip(), "Not available in this version") << id;
    }
    EXPECT_TRUE(m_frame->Action(ID_MEMORY_SETUP)->isEnabled());
}

TEST_F(FrameTest, ColorPercentageIsReachedByItsCommandAloneNotByAMenu) {
    // The command table is searched first and the built menus afterwards, so an entry added past
    // the table would be found as well.
    for (const MenuItem& item : m_registry.MenuItems()) {
        EXPECT_NE(item.id, 32932u) << LoadStringIn(item.path.back(), Language::English);
    }
    const QAction* percent = m_frame->Action(32932);
    // A std::function rather than auto, because the search calls itself for submenus. It matches
    // by action and also by text, as the action may be null and a menu could hold a separate entry
    // of the same name.
    const std::function<bool(const QMenu*)> holds = [&](const QMenu* menu) {
        for (const QAction* a : menu->actions()) {
            if ((percent != nullptr && a == percent) || a->text().startsWith("Color percentage") ||
                (a->menu() != nullptr && holds(a->menu()))) {
                return true;
            }
        }
        return false;
    };
    for (const int resource : {kMenuLayer, kMenuLayout}) {
        m_frame->SetMenuResource(resource);
        for (const QAction* top : m_frame->menuBar()->actions()) {
            ASSERT_NE(top->menu(), nullptr);
            EXPECT_FALSE(holds(top->menu())) << resource << " " << top->text().toStdString();
        }
    }
}

TEST_F(FrameTest, TheCurveControlsHintShowsInTheMainFramesStatusBar) {
    // The main frame is the dialog's parent, which ties the control inside the dialog to the
    // status bar that is read below.
    QDialog dialog(m_frame.get());
    CCurveCtrl curve(&dialog);
    // At 102 x 102 with a border of one pixel, the point (30, 40) lies inside the drawing area and
    // (0, 50) on the left border.
    curve.resize(102, 102);
    dialog.show();
    QApplication::processEvents();
    // The pointer over the control, as the window system reports it.
    const auto moveTo = [&curve](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, curve.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // Sent straight to the control, so the test depends neither on the real pointer nor on
        // which window lies on top.
        QApplication::sendEvent(&curve, &move);
    };
    moveTo(QPoint(30, 40));
    EXPECT_EQ(m_frame->statusBar()->currentMessage().toStdString(),
              "Shift key for adding a control point, Ctrl key for removeing a control point");
    // On the 1-pixel border the hint gives way to a blank.
    moveTo(QPoint(0, 50));
    EXPECT_EQ(m_frame->statusBar()->currentMessage().toStdString(), " ");
}

TEST_F(FrameTest, CommandsSomethingAnswersShowTheirOwnTipEvenWhenGreyed) {
    m_frame->UpdateAllCommandUI();
    QAction* open = m_frame->Action(ID_FILE_OPEN);
    ASSERT_TRUE(open->isEnabled());
    EXPECT_EQ(open->toolTip(), "Open");
    // An update handler greys it, but it is the program's own command still.
    bool enabled = false;
    // The handler does nothing, yet its being there is what counts: the tip depends on whether a
    // command has a handler, not on whether it is enabled at the moment.
    m_registry.SetHandler(
        32851, CmdLevel::App, [] {}, [&enabled](CCmdUI& ui) { ui.Enable(enabled); });
    m_frame->UpdateAllCommandUI();
    QAction* greyed = m_frame->Action(32851);
    ASSERT_NE(greyed, nullptr);
    EXPECT_FALSE(greyed->isEnabled());
    EXPECT_NE(greyed->toolTip(), "Not available in this version");
    enabled = true;
    m_frame->UpdateAllCommandUI();
    EXPECT_TRUE(greyed->isEnabled());
    // Once its handler goes, the command says so again.
    m_registry.SetHandler(32851, CmdLevel::App, {}, {});
    m_frame->UpdateAllCommandUI();
    EXPECT_EQ(greyed->toolTip(), "Not available in this version");
}

TEST_F(FrameTest, TheWindowAndItsButtonsShowTheProgramsPictures) {
    // Icons cannot be compared with one another, so both are drawn at 32 pixels and compared as
    // images.
    const QImage own = ProgramIcon().pixmap(32).toImage();
    EXPECT_EQ(m_frame->windowIcon().pixmap(32).toImage(), own);
    for (int bar : {kToolbarMain, kToolbarLayout}) {
        for (QAction* a : m_frame->Toolbar(bar)->actions()) {
            // Separators have no picture, and actions without a number in their data are passed
            // over, so that just the command buttons are checked.
            if (!a->isSeparator() && a->data().toUInt() != 0) {
                EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
            }
        }
    }
    Open(kTemplateLayer);
    EXPECT_EQ(m_frame->ActiveChild()->windowIcon().pixmap(32).toImage(), own);
    // A layout window shows the job picture, whereas the layer window above shows the program's
    // own.
    Open(kTemplateLayout);
    EXPECT_EQ(m_frame->ActiveChild()->windowIcon().pixmap(32).toImage(),
              JobDocumentIcon().pixmap(32).toImage());
}

TEST_F(FrameTest, HelpAndCalculatorSayWhatIsMissing) {
    const struct {
        unsigned id;
        std::string calculator;
        std::vector<std::string> named;  // what the message names
    } cases[] = {
        {ID_HELP_INDEX, "", {"help/index.html", "is missing"}},
        {ID_CALCULATOR,
         "/no/such/calculator",
         {"\"/no/such/calculator\"", "Calculator", "[Option]", m_profile->Path().string()}},
    };
    // A program folder without the help the build stages.
    orv::test::TempDir folder;
    const std::filesystem::path before = orv::ProgramFolder();
    // The program folder is a setting of the whole process. It points to an empty folder during
    // the loop, so the help page is sure to be missing, and is put back at the end.
    orv::SetProgramFolder(folder.path());
    for (const auto& c : cases) {
        m_sink.Clear();
        if (!c.calculator.empty()) {
            WriteProfileString("Option", "Calculator", c.calculator);
        }
        ASSERT_TRUE(m_frame->ExecuteCommand(c.id)) << c.id;
        const auto messages = m_sink.Messages();
        // Exactly one message per command: the failure must be reported, but not a second time on
        // the way up.
        ASSERT_EQ(messages.size(), 1U) << c.id;
        for (const std::string& part : c.named) {
            // Looks for the parts a user needs to put things right and leaves the wording around
            // them free.
            EXPECT_NE(messages[0].text.find(part), std::string::npos) << messages[0].text;
        }
    }
    orv::SetProgramFolder(before);
}

// Help Topics opens the page of the running language through the desktop's
// opener; when the opener fails (no browser) or is missing, a message names
// the page to open by hand.
TEST_F(FrameTest, HelpTopicsOpensThePageOfTheLanguageOrNamesIt) {
    orv::test::TempDir folder;
    std::filesystem::create_directories(folder.path() / "help");
    // The pages exist this time, so any message comes from the opener and not from a missing page.
    for (const char* page : {"index.html", "index.zh_CN.html", "index.zh_TW.html"}) {
        std::ofstream(folder.path() / "help" / page) << "<html></html>";
    }
    const std::filesystem::path before = orv::ProgramFolder();
    orv::SetProgramFolder(folder.path());
    const struct {
        Language language;
        const char* opener;
        const char* page;
        const char* says;
    } cases[] = {
        {Language::English, "false", "index.html", "web browser"},
        {Language::SimplifiedChinese, "false", "index.zh_CN.html", "网页浏览器"},
        {Language::TraditionalChinese, "/no/such/opener", "index.zh_TW.html", "網頁瀏覽器"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        SetLanguage(c.language);
        m_sink.Clear();
        m_frame->SetHelpOpener(QString::fromLatin1(c.opener));
        ASSERT_TRUE(m_frame->ExecuteCommand(ID_HELP_INDEX));
        // The opener is a process of its own, so its failure arrives later through the event loop
        // and has to be waited for. A minute is only the upper limit.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_sink.Messages().empty(); }, 60000));
        const std::string text = m_sink.Messages()[0].text;
        EXPECT_NE(text.find((folder.path() / "help" / c.page).string()), std::string::npos) << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
    }
    // An opener that shows the page says nothing.
    SetLanguage(Language::English);
    m_sink.Clear();
    m_frame->SetHelpOpener(QStringLiteral("true"));
    ASSERT_TRUE(m_frame->ExecuteCommand(ID_HELP_INDEX));
    // The started process is a child of the frame, which is how the test gets hold of it to wait
    // for its end.
    auto* opener = m_frame->findChild<QProcess*>();
    ASSERT_NE(opener, nullptr);
    ASSERT_TRUE(opener->waitForFinished(60000));
    // Gives a late report the chance to arrive; without this step the empty message list would
    // prove little.
    QApplication::processEvents();
    EXPECT_TRUE(m_sink.Messages().empty());
    orv::SetProgramFolder(before);
}

// Ctrl+Q ends the program from every menu set, as File > Exit does.
TEST_F(FrameTest, CtrlQIsExitInEveryMenu) {
    for (int menu : {kMenuNoDocument, kMenuLayer, kMenuLayout}) {
        m_frame->SetMenuResource(menu);
        EXPECT_EQ(m_frame->Action(ID_APP_EXIT)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")))
            << menu;
    }
    // No document is open here, so the exit asks nothing and the frame closes straight away.
    m_frame->SetMenuResource(kMenuNoDocument);
    m_frame->Action(ID_APP_EXIT)->trigger();
    EXPECT_FALSE(m_frame->isVisible());
}

// The Window menu lists the open windows; choosing one brings it in front of
// a maximised window.
TEST_F(FrameTest, TheWindowMenuListsTheOpenWindowsAndActivatesTheChosenOne) {
    Open(kTemplateLayer);
    QMdiSubWindow* picture = m_frame->MdiArea()->activeSubWindow();
    Open(kTemplateLayout);
    QMdiSubWindow* job = m_frame->MdiArea()->activeSubWindow();
    // Makes sure that two different windows were opened, as the checks on their order and
    // activation would otherwise mean nothing.
    ASSERT_NE(picture, job);
    job->showMaximized();
    QMenu* windowMenu = nullptr;
    for (QAction* a : m_frame->menuBar()->actions()) {
        // The title is looked up by its string number and not spelled out, so the search follows
        // the language in use.
        if (a->menu() != nullptr &&
            a->text() == QString::fromStdString(LoadString(IDS_MENU_WINDOW))) {
            windowMenu = a->menu();
        }
    }
    ASSERT_NE(windowMenu, nullptr);
    // Opens the menu in effect and picks the window entries by two marks: they can be checked and
    // their text starts with the access key. The pointers hold for one opening only, since the
    // next one rebuilds the list.
    const auto listed = [&] {
        emit windowMenu->aboutToShow();
        std::vector<QAction*> entries;
        for (QAction* a : windowMenu->actions()) {
            if (a->isCheckable() && a->text().startsWith('&')) {
                entries.push_back(a);
            }
        }
        return entries;
    };
    std::vector<QAction*> entries = listed();
    ASSERT_EQ(entries.size(), 2U);
    // Entries are numbered in the order of opening: the picture window comes first, and the check
    // mark stands on the active job window.
    EXPECT_TRUE(entries[0]->text().startsWith("&1 "));
    EXPECT_TRUE(entries[0]->text().endsWith(picture->windowTitle()));
    EXPECT_FALSE(entries[0]->isChecked());
    EXPECT_TRUE(entries[1]->isChecked());
    entries[0]->trigger();
    QApplication::processEvents();
    EXPECT_EQ(m_frame->MdiArea()->activeSubWindow(), picture);
    // Shown again, the list is rebuilt, not added to.
    entries = listed();
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_TRUE(entries[0]->isChecked());
}

TEST_F(FrameTest, CtrlOFollowsTheActiveDocumentsTemplate) {
    const QKeySequence ctrlO(QStringLiteral("Ctrl+O"));
    EXPECT_EQ(m_frame->MenuResource(), kMenuNoDocument);
    EXPECT_EQ(m_frame->Action(ID_FILE_OPEN)->shortcut(), ctrlO);
    Open(kTemplateLayout);
    EXPECT_EQ(m_frame->MenuResource(), kMenuLayout);
    EXPECT_EQ(m_frame->Action(ID_OPEN_JOB)->shortcut(), ctrlO);
    // One key sequence on two active actions is ambiguous to Qt, which then triggers neither. The
    // command that loses Ctrl+O must therefore be left with no shortcut.
    EXPECT_TRUE(m_frame->Action(ID_FILE_OPEN)->shortcut().isEmpty());
    Open(kTemplateLayer);
    EXPECT_EQ(m_frame->MenuResource(), kMenuLayer);
    EXPECT_EQ(m_frame->Action(ID_FILE_OPEN)->shortcut(), ctrlO);
    EXPECT_TRUE(m_frame->Action(ID_OPEN_JOB)->shortcut().isEmpty());
}

// A key pressed while the start-up picture shows only hides it: neither the
// key nor the shortcut or menu it would open acts, whether it is pressed
// alone or with Ctrl or Alt. Once the picture is gone the keys act again.
TEST_F(FrameTest, AKeyPressedOverTheSplashOnlyHidesIt) {
    int opened = 0;
    // Replaces the file dialog by a counter. The empty name it returns means that no file was
    // chosen, so nothing is opened.
    m_frame->m_askOpenFile = [&opened](int&) {
        ++opened;
        return std::string();
    };
    CAppEventFilter filter;
    // Installed on the application object, the filter sees a key before the window does, and so
    // before any shortcut or menu can react.
    qApp->installEventFilter(&filter);
    CSplashWnd::EnableSplashScreen(true);
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {"Ctrl+O", Qt::Key_O, Qt::ControlModifier},
        {"Alt+F", Qt::Key_F, Qt::AltModifier},
        {"F1", Qt::Key_F1, Qt::NoModifier},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        // Each round needs a new picture, because the key press of the round before has removed
        // the last one.
        CSplashWnd::ShowSplashScreen(m_frame.get());
        ASSERT_NE(CSplashWnd::Current(), nullptr);
        // The picture takes no focus: the keys go to the window under it.
        QApplication::setActiveWindow(m_frame.get());
        QTest::keyClick(m_frame.get(), k.key, k.modifiers);
        QApplication::processEvents();
        EXPECT_EQ(CSplashWnd::Current(), nullptr);
        // One check for each way a key could have leaked through: the file dialog for Ctrl+O, an
        // open menu for Alt+F and a message for F1.
        EXPECT_EQ(opened, 0);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_TRUE(m_sink.Messages().empty()) << m_sink.Messages().front().text;
    }
    QApplication::setActiveWindow(m_frame.get());
    // The filter is still installed, so this shows that it lets keys pass once no picture is up.
    QTest::keyClick(m_frame.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(opened, 1);
    QTest::keyClick(m_frame.get(), Qt::Key_F, Qt::AltModifier);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    EXPECT_NE(menu, nullptr);
    if (menu != nullptr) {
        // An open popup would take the input of the tests that follow.
        menu->close();
    }
    qApp->removeEventFilter(&filter);
    CSplashWnd::EnableSplashScreen(false);
}

TEST_F(FrameTest, AThrowingHandlerGivesOneMessage) {
    m_registry.SetHandler(50100, CmdLevel::App, [] { throw ErrorId(kErrFileBadData); });
    m_registry.SetHandler(50101, CmdLevel::MainFrame,
                          [] { throw CFileException(CFileException::diskFull, 28, "x"); });
    // True although the handler throws: the command was found and run, and the exception ends as a
    // message instead of reaching the caller.
    EXPECT_TRUE(m_frame->ExecuteCommand(50100));
    EXPECT_TRUE(m_frame->ExecuteCommand(50101));
    const auto messages = m_sink.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "FILE  BAD DATA");
    EXPECT_EQ(messages[1].text, "The disk is full.\nFile: x");
}

TEST_F(FrameTest, BarStateSurvivesARestartAndBadStateIsIgnored) {
    m_frame->Toolbar(kToolbarMain)->hide();
    m_frame->Toolbar(kToolbarLayout)->show();
    // The bar state is written on closing, so close comes before the frame is destroyed; a reset
    // alone is not the path tested here.
    ASSERT_TRUE(m_frame->close());
    m_frame.reset();
    EXPECT_FALSE(GetProfileString("General", "BarState", "").empty());
    MakeFrame();
    // isHidden asks about the bar itself, whereas isVisible would also depend on whether its
    // parent is shown.
    EXPECT_TRUE(m_frame->Toolbar(kToolbarMain)->isHidden());
    EXPECT_FALSE(m_frame->Toolbar(kToolbarLayout)->isHidden());
    m_frame.reset();

    // Written after the old frame is gone and before the next one reads it. The text cannot be
    // decoded, so the main toolbar must come up in its normal, visible state.
    WriteProfileString("General", "BarState", "not hex at all");
    MakeFrame();
    EXPECT_FALSE(m_frame->Toolbar(kToolbarMain)->isHidden());
}

TEST_F(FrameTest, CloseIsRefusedWhilePrintingAndAcceptedAfter) {
    // The flag alone plays the running print; no printer is involved.
    g_printerBusy = 1;
    EXPECT_FALSE(m_frame->close());
    ASSERT_EQ(m_sink.Messages().size(), 1u);
    EXPECT_EQ(m_sink.Messages()[0].text, "The program cannot be closed while printing.");
    g_printerBusy = 0;
    EXPECT_TRUE(m_frame->close());
}

TEST_F(FrameTest, CancelOnAModifiedDocumentKeepsTheProgramOpen) {
    CDocument* doc = Open(kTemplateLayer);
    doc->SetModifiedFlag(true);
    // Answers are queued before the close, because the question is put and answered within that
    // call.
    m_sink.QueueAnswer(IDCANCEL);
    EXPECT_FALSE(m_frame->close());
    EXPECT_EQ(m_app.GetDocTemplate(kTemplateLayer)->Documents().size(), 1u);
    m_sink.QueueAnswer(IDNO);
    EXPECT_TRUE(m_frame->close());
    // No closes the document without saving it, hence the count of zero.
    EXPECT_EQ(m_log.saved, 0);
}

TEST_F(FrameTest, ExitAsksOncePerChangedDocumentAndAgainAfterACancel) {
    m_log.changesOfTheirOwn = true;
    Open(kTemplateLayer);
    Open(kTemplateLayer);
    // One answer for each of the two documents: No for the first and Cancel for the second, which
    // stops the exit.
    m_sink.QueueAnswer(IDNO);
    m_sink.QueueAnswer(IDCANCEL);
    EXPECT_FALSE(m_frame->close());
    // Two questions for two documents: neither is asked twice in the same exit.
    EXPECT_EQ(m_sink.Messages().size(), 2U);
    // Closing one window now asks for its document again.
    m_sink.Clear();
    m_sink.QueueAnswer(IDNO);
    // The No given before the cancelled exit no longer counts, so this document is asked about
    // afresh. One document is left for the exit below, which again asks once.
    ASSERT_TRUE(m_frame->ActiveChild()->close());
    EXPECT_EQ(m_sink.Messages().size(), 1U);
    m_sink.Clear();
    m_sink.QueueAnswer(IDNO);
    EXPECT_TRUE(m_frame->close());
    EXPECT_EQ(m_sink.Messages().size(), 1U);
    m_log.changesOfTheirOwn = false;
}

TEST_F(FrameTest, TheRecentFileMenuShowsAChangeAtOnce) {
    // Reads the File menu as it stands, without signalling that it opens, so a list refreshed only
    // on opening would be found out of date here.
    const auto fileMenuTexts = [this] {
        QStringList texts;
        for (QAction* top : m_frame->menuBar()->actions()) {
            if (top->text() == "&File") {
                for (QAction* a : top->menu()->actions()) {
                    texts << a->text();
                }
            }
        }
        return texts;
    };
    m_app.AddRecentFile("/pictures/first.bmp");
    QApplication::processEvents();
    EXPECT_TRUE(fileMenuTexts().contains("&1 /pictures/first.bmp"))
        << fileMenuTexts().join('|').toStdString();
    m_app.AddRecentFile("/pictures/second.tif");
    // The newer file stands first, so the older one would be number 2 by now. Once removed, it
    // must not appear there.
    m_app.RemoveRecentFile("/pictures/first.bmp");
    QApplication::processEvents();
    EXPECT_TRUE(fileMenuTexts().contains("&1 /pictures/second.tif"));
    EXPECT_FALSE(fileMenuTexts().contains("&2 /pictures/first.bmp"));
}

TEST_F(FrameTest, DocumentWindowsStayInsideTheWorkspace) {
    m_frame->resize(1000, 700);
    QApplication::processEvents();
    const auto inside = [this] {
        // The geometry of a document window is given in the coordinates of the workspace's
        // viewport, so the two rectangles can be compared directly.
        const QRect area = m_frame->MdiArea()->viewport()->rect();
        for (QMdiSubWindow* w : m_frame->MdiArea()->subWindowList()) {
            if (!area.contains(w->geometry())) {
                return false;
            }
        }
        return true;
    };
    // Several windows in a row, since each further one may be placed lower and further right than
    // the one before.
    for (int i = 0; i < 4; ++i) {
        Open(kTemplateLayer);
        EXPECT_TRUE(inside()) << i;
    }
    // Shrinking the frame has to pull in windows that fitted the larger workspace.
    m_frame->resize(640, 420);
    QApplication::processEvents();
    EXPECT_TRUE(inside());
}

TEST_F(FrameTest, NewWindowAddsANumberedWindowAndClosingTheLastClosesTheDocument) {
    CDocument* doc = Open(kTemplateLayer);
    const std::string title = doc->GetTitle();
    // The new window is a second view of the same document, not a second document, so the title
    // stays and only gains the number 2.
    ASSERT_TRUE(m_frame->ExecuteCommand(ID_WINDOW_NEW));
    QApplication::processEvents();
    ASSERT_EQ(doc->Views().size(), 2u);
    EXPECT_EQ(m_frame->ActiveChild()->windowTitle().toStdString(), title + "-2");
    m_frame->ActiveChild()->close();
    QApplication::processEvents();
    // Closing one of two windows leaves the document open; only the last one takes it along.
    EXPECT_EQ(doc->Views().size(), 1u);
    m_frame->ActiveChild()->close();
    QApplication::processEvents();
    EXPECT_TRUE(m_app.GetDocTemplate(kTemplateLayer)->Documents().empty());
}

TEST_F(FrameTest, CommandsAndClosingAreRefusedWhileAnIndicatorLives) {
    int runs = 0;
    m_registry.SetHandler(50200, CmdLevel::App, [&] { ++runs; });
    {
        // The indicator counts as live for exactly this block: its constructor starts the ban on
        // commands and closing, and its destructor ends it.
        CStatusProgress indicator(m_frame->statusBar(), 100, "Work");
        EXPECT_TRUE(orv::IndicatorLive());
        EXPECT_FALSE(m_frame->ExecuteCommand(50200));
        EXPECT_FALSE(m_frame->close());
    }
    // Checked after the block to show that the refused command was dropped and not kept for later.
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(m_frame->ExecuteCommand(50200));
    EXPECT_EQ(runs, 1);
}

TEST_F(FrameTest, StatusBarShowsClockAndBuildDate) {
    m_frame->UpdateToolbarsAndPanes();
    const QString clock = m_frame->ClockPane()->text();
    // The marker is followed by a space, as FormatClock builds it, so the space belongs to the
    // comparison.
    EXPECT_TRUE(clock.endsWith("AM ") || clock.endsWith("PM ")) << clock.toStdString();
    EXPECT_TRUE(m_frame->BuildLabel()->text().startsWith("Build - 20"));
}

// Where a print went names long folders. In a window 1066 pixels wide each
// line of the message is drawn with its words and its folder's last name,
// its middle elided, clear of the panes, and the message shows whole as the
// tool tip of its place; a wider window draws it whole. The same for the
// lines the RIP File Print panel puts up itself. The message stays as it was set.
TEST_F(FrameTest, AnEndLineTooWideForTheStatusBarKeepsItsEndsAndShowsWholeAsToolTip) {
    orv::PrintEnd end;
    end.outcome = PrintOutcome::Completed;
    end.job = "job.pjf";
    end.printer = "RARAvododa";
    end.destination = "/home/operator/.local/share/orvane/plugins/VEDEzozerAvu-output";
    end.ripPath = "/home/operator/prints/2024/october/customer-orders/banner.rip";
    // Joins the lines about the RIP file and the printer into the single text that the status bar
    // takes.
    const QString told = StatusBarLines(orv::PrintEndLines(end));
    auto* bar = qobject_cast<CFittingStatusBar*>(m_frame->statusBar());
    ASSERT_NE(bar, nullptr);
    const QWidget* firstPane = m_frame->findChild<QWidget*>("Pane130");
    ASSERT_NE(firstPane, nullptr);
    // The events are processed so that the new layout is in force before positions and texts are
    // measured.
    const auto resize = [&](int width) {
        m_frame->resize(width, 700);
        QApplication::processEvents();
    };
    const auto drawn = [bar] { return bar->grab().toImage(); };
    // Both routes have to give the same picture: one goes through the frame's own message method,
    // the other straight to the bar.
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"the layout window's Print", [&] { m_frame->SetMessageText(told); }},
        {"the RIP File Print panel", [&] { bar->showMessage(told); }},
    };
    for (const auto& [way, tell] : ways) {
        SCOPED_TRACE(way);
        resize(1066);
        tell();
        EXPECT_EQ(bar->currentMessage(), told);
        const QString shown = bar->ShownMessage();
        EXPECT_NE(shown, told);
        EXPECT_TRUE(shown.startsWith(QStringLiteral("RIP file: /home/"))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("VEDEzozerAvu-output"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral(".rip   Printed on RARAvododa: /home/")))
            << shown.toStdString();
        // U+2026 is the ellipsis. Two of them mean that each of the two joined lines was shortened
        // on its own, so each keeps its beginning and its last folder name.
        EXPECT_EQ(shown.count(QChar(0x2026)), 2) << shown.toStdString();
        // The message must end at least 3 pixels before the first pane.
        EXPECT_LE(bar->MessageRect().right(), firstPane->x() - 3);
        // The bar looks as it does with the fitted line as its message: the
        // whole line does not run on under the pane.
        const QImage withLine = drawn();
        bar->showMessage(shown);
        const QImage withFitted = drawn();
        // Only the part left of the panes is compared, so what the panes show has no influence on
        // the result.
        const QRect place(0, 0, firstPane->x() - 3, bar->height());
        EXPECT_TRUE(withLine.copy(place) == withFitted.copy(place));
        // The comparison put the shortened text in as the message. The full one has to be set
        // again before the tool tip is checked.
        tell();

        const QPoint at(20, bar->height() / 2);
        // A tool tip event sent by hand spares the wait for the pointer to rest over the bar.
        QHelpEvent help(QEvent::ToolTip, at, bar->mapToGlobal(at));
        QApplication::sendEvent(bar, &help);
        EXPECT_EQ(QToolTip::text(), told);
        // The text of the tip is shared by the whole program; hidden here, it cannot satisfy the
        // check of the next round.
        QToolTip::hideText();

        resize(2600);
        // With enough room the bar shows the text unshortened, although it was never set anew: the
        // fitting follows the width and leaves the message alone.
        EXPECT_EQ(bar->ShownMessage(), told);
        bar->clearMessage();
    }
}

TEST_F(FrameTest, StatusBarPanesFollowTheLanguage) {
    const struct {
        Language language;
        const char* build;
    } cases[] = {{Language::SimplifiedChinese, "编译日期 - 20"},
                 {Language::TraditionalChinese, "編譯日期 - 20"}};
    for (const auto& c : cases) {
        SetLanguage(c.language);
        // The old frame is removed and a new one built after the language is set, so that texts
        // made at creation come out in that language too.
        m_frame.reset();
        MakeFrame();
        m_frame->UpdateToolbarsAndPanes();
        const QString clock = m_frame->ClockPane()->text();
        EXPECT_TRUE(clock.endsWith(QString::fromUtf8("上午 ")) ||
                    clock.endsWith(QString::fromUtf8("下午 ")))
            << clock.toStdString();
        EXPECT_TRUE(m_frame->BuildLabel()->text().startsWith(QString::fromUtf8(c.build)))
            << m_frame->BuildLabel()->text().toStdString();
    }
    SetLanguage(Language::English);
}

namespace {

TEST_F(FrameTest, TheMemoryReserveSetInTheDialogAppliesAtOnce) {
    // A manager of the test's own with 8 GB, installed as the current one, so the dialog's effect
    // can be read from it.
    CMemoryManager manager(8ULL << 30, m_profile.get());
    orv::ScopedMemoryManager installed(manager);
    manager.SetKeptFree(64ULL << 20);
    bool answered = false;
    // Queued before the command runs, because the dialog holds that call in its own event loop;
    // the lambda runs inside that loop once the dialog is up.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CMemorySetupDlg*>(QApplication::activeModalWidget());
        // A failed ASSERT leaves only the lambda, which is why the test also checks the answered
        // flag afterwards.
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->m_free->text(), "64");
        dlg->m_free->setText("300");
        // Setting text from code does not emit this signal, which the field sends when a user
        // leaves it, so it is emitted by hand.
        dlg->m_free->editingFinished();
        for (QAbstractButton* b : dlg->findChild<QDialogButtonBox*>()->buttons()) {
            // The button is found by its role and not by its label, which may change with the
            // language.
            if (dlg->findChild<QDialogButtonBox*>()->buttonRole(b) ==
                QDialogButtonBox::AcceptRole) {
                b->click();
            }
        }
        answered = true;
    });
    ASSERT_TRUE(m_frame->ExecuteCommand(ID_MEMORY_SETUP));
    ASSERT_TRUE(answered);
    // The dialog works in MB and the manager in bytes, hence the shift by 20. The manager has the
    // new value without a restart, and the profile keeps it for the next one.
    EXPECT_EQ(manager.KeptFree(), 300ULL << 20);
    EXPECT_EQ(GetProfileInt("SystemSetUp", "FreeMem", 0), 300);
}

// Every text of the program's menus is in the string table of each interface
// language, and the menus show the language the program runs in.
TEST_F(FrameTest, MenusShowTheTextsOfTheInterfaceLanguage) {
    struct Case {
        Language language;
        const char* file;
        const char* open;
    };
    const Case cases[] = {{Language::English, "&File", "&Open..."},
                          {Language::SimplifiedChinese, "文件(&F)", "打开(&O)..."},
                          {Language::TraditionalChinese, "檔案(&F)", "開啟(&O)..."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.language));
        SetLanguage(c.language);
        // Goes through every part of each menu path, so titles and submenus are checked along with
        // the commands.
        for (const MenuItem& item : m_registry.MenuItems()) {
            for (const int text : item.path) {
                const std::string part = LoadStringIn(text, Language::English);
                ASSERT_TRUE(HasString(text, Language::English)) << text;
                const std::string shown = LoadString(text);
                if (c.language == Language::English) {
                    EXPECT_EQ(shown, part);
                } else {
                    // A text equal to the English one is taken as missing from the other
                    // language's table, so a translation spelled exactly like the English would
                    // fail here too.
                    EXPECT_NE(shown, part) << "not in the table: " << part;
                }
            }
        }
        // Setting the menu resource builds the menus again; without it they would still show the
        // language of the round before.
        m_frame->SetMenuResource(kMenuLayer);
        QMenu* file = nullptr;
        for (QAction* a : m_frame->menuBar()->actions()) {
            if (a->text() == QString::fromUtf8(c.file)) {
                file = a->menu();
            }
        }
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->actions().contains(m_frame->Action(ID_FILE_OPEN)));
        EXPECT_EQ(m_frame->Action(ID_FILE_OPEN)->text(), QString::fromUtf8(c.open));
    }
    // The language is global, so English is put back for later tests, and the menus are rebuilt to
    // match it.
    SetLanguage(Language::English);
    m_frame->SetMenuResource(kMenuLayer);
}

// A dialog opened from inside another runs as a command of the registry,
// with the opening dialog as its owner and the opened one's answer returned.
TEST(OwnedCommandTest, RunsWithItsOwnerAndAnswersThroughTheDialogsRegistry) {
    using Ask = int(QWidget*, int);
    CCommandRegistry registry;
    QWidget owner;
    // The signature given here is stored with the command, and a caller must ask for exactly the
    // same one.
    registry.SetOwnedCommand<Ask>(ID_OWNED_STOP_REASON, [&owner](QWidget* given, int n) {
        EXPECT_EQ(given, &owner);
        return n + 1;
    });
    // The free function looks in the registry of the current scope. None is set yet, so it finds
    // nothing although the command is registered.
    EXPECT_EQ(FindOwnedCommand<Ask>(ID_OWNED_STOP_REASON), nullptr);
    {
        const CDialogRegistryScope scope(&registry);
        const auto* ask = FindOwnedCommand<Ask>(ID_OWNED_STOP_REASON);
        ASSERT_NE(ask, nullptr);
        // The call goes to the registered function with the owner passed through, and 41 + 1 comes
        // back as the answer.
        EXPECT_EQ((*ask)(&owner, 41), 42);
        EXPECT_EQ(FindOwnedCommand<Ask>(ID_OWNED_COLOR_SET), nullptr);
        // Asked with another signature, the caller and the registrant disagree.
        EXPECT_THROW(FindOwnedCommand<void(QWidget*)>(ID_OWNED_STOP_REASON), std::logic_error);
        // It stands on no menu and answers no routing.
        EXPECT_FALSE(registry.HasHandler(ID_OWNED_STOP_REASON));
        // Owned commands are kept apart from the routed ones, so neither a menu nor a shortcut can
        // reach one without an owner.
        EXPECT_FALSE(registry.Dispatch(ID_OWNED_STOP_REASON, CmdLevel::App, nullptr));
    }
    // The end of the scope leaves no current registry, so a dialog cannot reach one that is
    // already gone.
    EXPECT_EQ(orv::CurrentOwnedCommands(), nullptr);
    // An empty function takes the command out again, just as empty handlers do for routed
    // commands.
    registry.SetOwnedCommand<Ask>(ID_OWNED_STOP_REASON, nullptr);
    EXPECT_EQ(registry.FindOwnedCommand<Ask>(ID_OWNED_STOP_REASON), nullptr);
}

}  // namespace
