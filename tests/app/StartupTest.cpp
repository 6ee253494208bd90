// Start-up and shut-down of the application object over fake services: the
// profile it leaves, the single-instance lock, the command line, the recent
// job list, the temporary-file sweep and the job geometry.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLockFile>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/App.h"
#include "app/ShellDialogs.h"
#include "platform/InterfaceLanguage.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Strings.h"
#include "support/FakeDocTemplate.h"
#include "support/QtTestApp.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "widgets/CommandIds.h"

using orv::test::TempDir;

namespace {

// Binary mode keeps the CR LF pairs, so a comparison with a literal is byte for byte. A file that
// can't be opened gives an empty string, not an error.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces whatever the file held. The temporary stream is destroyed at the end of the statement,
// so the text is flushed and the file closed before the caller goes on to start an application
// that reads it.
void WriteFile(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// A program folder, a private lock folder and the profile restored afterwards.
class StartupTest : public ::testing::Test {
protected:
    // Runs before the test body, so the runtime folder is in place before a test asks for
    // InstanceLockPath() or starts an application.
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", m_runtime.path().c_str(), 1);
        m_previousProfile = AppProfilePtr();
    }
    // By now the test body has ended and its local application objects are destroyed, so the
    // profile is put back after the last of them.
    void TearDown() override { SetAppProfile(m_previousProfile); }

    // Names the same file the application uses once a test has set m_programFolder to
    // m_program.path(). A test that seeds the profile has to do both before InitInstance.
    std::filesystem::path ProfileFile() const { return m_program.path() / "Orvane.ini"; }

    TempDir m_program;
    TempDir m_runtime;
    orv::RecordingMessageSink m_sink;
    // Must stay declared after m_sink. It takes that member's address, and because members are
    // destroyed in reverse order it goes away before the sink it points to.
    orv::ScopedMessageSink m_installSink{&m_sink};
    std::shared_ptr<CProfile> m_previousProfile;
};

}  // namespace

TEST_F(StartupTest, StartAndShutDownLeaveTheExpectedProfile) {
    // The colour keys are out of order and both grid values are zero, which is below what the grid
    // accepts. The [Mine] section is read by none of the checks on the application, so only the
    // comparison with the golden file covers it.
    WriteFile(ProfileFile(),
              "[PenColor]\r\nFb=30\r\nFr=10\r\nFg=20\r\n[ParameterGrid]\r\nDistance=0\r\n"
              "GridSmall=0\r\n[Mine]\r\nkeep=1\r\n");
    {
        // The inner block destroys the application before the profile file is compared, so the
        // comparison sees what a complete run leaves on disk.
        CTumbexApp app(false);
        app.m_programFolder = m_program.path();
        ASSERT_TRUE(app.InitInstance({}, StartupServices{}));
        // Red sits in the lowest byte, then green, then blue: 10 + 20 * 256 + 30 * 65536 =
        // 0x1E140A. Shifts bind tighter than |, so no parentheses are needed.
        EXPECT_EQ(app.m_crForeground, 10u | 20u << 8 | 30u << 16);
        // The seeded file has no background keys, so this is the default, white.
        EXPECT_EQ(app.m_crBackground, 0xFFFFFFu);
        // The stored 0 is replaced by the default here and for the small grid below; a value being
        // present in the file isn't enough for it to be used.
        EXPECT_DOUBLE_EQ(app.m_grid.distance, 1.0);
        EXPECT_EQ(app.m_grid.small, 1);
        // The unit is held in the low four bits of m_nUnit, so the rest is masked off before
        // comparing.
        EXPECT_EQ(app.m_nUnit & 0xF, 2);
        EXPECT_EQ(app.m_nSharedFactor, 2);
        app.ExitInstance();
    }
    const std::string golden = std::string(ORV_TEST_FIXTURES) + "/app/startup_golden.ini";
    const std::string cmd = "diff " + golden + " " + ProfileFile().string() + " >/dev/null";
    // diff exits with 0 only when the files are identical. Its own output is discarded, so a
    // mismatch prints the profile that was actually written.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadFile(ProfileFile());
}

TEST_F(StartupTest, SecondInstanceSaysSoAndLeavesTheProfileUntouched) {
    const std::string before = "[PenColor]\r\nFr=1\r\n";
    WriteFile(ProfileFile(), before);
    // A second lock object on the same path plays the instance that is already running; no other
    // process is needed.
    QLockFile other(QString::fromStdString(InstanceLockPath()));
    // A timeout of 0 tries once without waiting. The test stops here if the lock isn't obtained,
    // since a free lock would let the application start normally.
    ASSERT_TRUE(other.tryLock(0));
    {
        CTumbexApp app(false);
        app.m_programFolder = m_program.path();
        EXPECT_FALSE(app.InitInstance({}, StartupServices{}));
        // Shut-down is called even though start-up was refused, because it too must leave the
        // other instance's profile alone. The byte comparison below covers both steps.
        app.ExitInstance();
    }
    ASSERT_EQ(m_sink.Messages().size(), 1u);
    EXPECT_EQ(m_sink.Messages()[0].text, "Application has run!");
    EXPECT_EQ(ReadFile(ProfileFile()), before);
}

// QLockFile keeps the owner's process id on the first line of the file. 2147480000 fits a 32-bit
// int but is above the highest id Linux hands out, so no running process can own this lock.
TEST_F(StartupTest, LockOfAProcessThatIsGoneIsTakenOver) {
    // A lock file whose owner no longer runs.
    WriteFile(InstanceLockPath(), "2147480000\norvane\n\n");
    CTumbexApp app(false);
    app.m_programFolder = m_program.path();
    EXPECT_TRUE(app.InitInstance({}, StartupServices{}));
    // Taking over the stale lock is silent; the user isn't told about it.
    EXPECT_TRUE(m_sink.Messages().empty());
    app.ExitInstance();
}

TEST_F(StartupTest, OutOfRangeSettingsFallBackToDefaults) {
    // Each value breaks its setting in a different way: too large, negative, or not a number at
    // all. One bad entry must not stop start-up or spoil the others.
    WriteFile(ProfileFile(),
              "[PenColor]\r\nFr=999\r\nBIndex=-4\r\n[PrintSetting]\r\nMetric=9\r\n"
              "[ParameterGrid]\r\nLineStyle=7\r\nGridUnit=-1\r\nDistance=abc\r\n");
    CTumbexApp app(false);
    app.m_programFolder = m_program.path();
    ASSERT_TRUE(app.InitInstance({}, StartupServices{}));
    // A zero shows that 999 was rejected and not cut down to a byte, which would have left 999 &
    // 0xFF = 231.
    EXPECT_EQ(app.m_crForeground & 0xFF, 0u);
    // The same holds for the index: -4 cut to a byte would be 252, while 255 is the default.
    EXPECT_EQ(app.m_nBackgroundIndex, 255);
    EXPECT_EQ(app.m_nUnit & 0xF, 2);
    EXPECT_EQ(app.m_grid.lineStyle, 0);
    EXPECT_EQ(app.m_grid.unit, 0);
    EXPECT_DOUBLE_EQ(app.m_grid.distance, 1.0);
    app.ExitInstance();
}

TEST_F(StartupTest, FailingInkDefinitionsOrFrameEndStartUp) {
    // Exactly one service fails in each pass: the ink definitions in pass 0, the main frame in
    // pass 1. The other one succeeds, so the refusal can be traced to a single cause.
    for (int failing = 0; failing < 2; ++failing) {
        CTumbexApp app(false);
        app.m_programFolder = m_program.path();
        StartupServices s;
        // A result of 0 means that the ink definitions could not be loaded; 1 counts as success.
        s.loadInkDefine = [&] { return failing == 0 ? 0 : 1; };
        s.createMainFrame = [&] { return failing != 1; };
        EXPECT_FALSE(app.InitInstance({}, s)) << failing;
        EXPECT_NE(app.ExitCode(), 0);
        // Shut-down has to cope with a start-up that stopped half way, so it is called after each
        // failure as well.
        app.ExitInstance();
    }
}

TEST_F(StartupTest, PrintCommandReachesTheViewAndEnds) {
    // Declared before the application so that it is destroyed after it; the fake documents and
    // views record into this object.
    orv::test::FakeDocLog log;
    CTumbexApp app(false);
    app.m_programFolder = m_program.path();
    app.AddDocTemplate(orv::test::MakeFakeTemplate(kTemplateLayer, log, {ID_FILE_PRINT_DIRECT}));
    const auto picture = m_program / "picture.xjf";
    WriteFile(picture, "x");
    WriteFile(ProfileFile(), "[PenColor]\r\nFr=5\r\n");
    // False here means that there is no event loop to run, not that something failed. The exit
    // code of 0 is what tells a finished print from a broken one.
    EXPECT_FALSE(app.InitInstance({"/p", picture.string()}, StartupServices{}));
    EXPECT_EQ(app.ExitCode(), 0);
    EXPECT_TRUE(m_sink.Messages().empty());
    EXPECT_EQ(log.opened, 1);
    EXPECT_EQ(log.viewCommands[ID_FILE_PRINT_DIRECT], 1);
    // The document opened for printing is closed again before InitInstance returns.
    EXPECT_TRUE(app.GetDocTemplate(kTemplateLayer)->Documents().empty());
    app.ExitInstance();
    // The colours were never read, so they are not written back as zeros.
    EXPECT_EQ(ReadFile(ProfileFile()), "[PenColor]\r\nFr=5\r\n");
}

// "/p" on a picture: a view that prints says itself why it did not, and that
// one message is the failure; only a document whose view cannot print at
// all gets the general one.
TEST_F(StartupTest, APrintThatFailsIsOneMessage) {
    // A view whose print reports its failure and answers that it did not print.
    class RefusingView : public CView {
    public:
        // The handler throws instead of returning, so the reason for the failure travels as an
        // error with its own text.
        RefusingView() {
            OnCommand(ID_FILE_PRINT_DIRECT, [] {
                throw ErrorId(orv::Error::kPlainText,
                              {orv::ErrorArg("picture.xjf was not printed: no printer")});
            });
        }
        // The condition groups as (ui != nullptr || id != ID_FILE_PRINT_DIRECT) ? handled : false.
        // Thus the base class's answer is replaced by false only when the print command is
        // actually run; a query that passes a ui object, and other commands, keep the base answer.
        bool OnCmdMsg(unsigned id, CCmdUI* ui) override {
            const bool handled = CView::OnCmdMsg(id, ui);
            return ui != nullptr || id != ID_FILE_PRINT_DIRECT ? handled : false;
        }
    };
    // The rows differ only in the view they create. The expected texts are complete lists, so an
    // extra message fails a row just as a missing one does.
    const struct {
        const char* name;
        std::function<CView*(orv::test::FakeDocLog&)> view;
        int exitCode;
        std::vector<std::string> said;
    } cases[] = {
        {"a view that prints",
         [](orv::test::FakeDocLog& log) {
             return new orv::test::FakeView(log, {ID_FILE_PRINT_DIRECT});
         },
         0,
         {}},
        {"a view whose print fails",
         [](orv::test::FakeDocLog&) { return new RefusingView; },
         1,
         {"picture.xjf was not printed: no printer"}},
        {"a view that cannot print",
         [](orv::test::FakeDocLog&) { return new CView; },
         1,
         {"Failed to start print."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sink belongs to the fixture and is shared by the rows, so messages from the previous
        // row must be dropped first.
        m_sink.Clear();
        orv::test::FakeDocLog log;
        CTumbexApp app(false);
        app.m_programFolder = m_program.path();
        // The template is built by hand because the view has to vary by row. Both factories hold
        // references, which stay valid because the log and the table outlive the application.
        app.AddDocTemplate(std::make_unique<CDocTemplate>(
            kTemplateLayer, [&log] { return std::make_unique<orv::test::FakeDocument>(log); },
            [&log, &c] { return c.view(log); }));
        const auto picture = m_program / "picture.xjf";
        WriteFile(picture, "x");
        EXPECT_FALSE(app.InitInstance({"/p", picture.string()}, StartupServices{}));
        EXPECT_EQ(app.ExitCode(), c.exitCode);
        std::vector<std::string> said;
        for (const auto& m : m_sink.Messages()) {
            said.push_back(m.text);
        }
        EXPECT_EQ(said, c.said);
        app.ExitInstance();
    }
}

// A box that shows while the start-up picture is up takes its own click: the
// first click on its OK closes it, and the picture goes with it.
TEST(Splash, AClickOnABoxShownOverThePictureIsTheBoxs) {
    QWidget main;
    main.resize(600, 400);
    main.show();
    // Installed on the application object, the filter sees each event before the widget it is
    // meant for. That is where a click could be taken for the picture instead of the box.
    CAppEventFilter filter;
    qApp->installEventFilter(&filter);
    CSplashWnd::EnableSplashScreen(true);
    CSplashWnd::ShowSplashScreen(&main);
    ASSERT_NE(CSplashWnd::Current(), nullptr);
    QMessageBox box(QMessageBox::Critical, "Orvane RIP", "picture.tif was not printed",
                    QMessageBox::Ok, &main);
    bool closedByTheFirstClick = false;
    // Queued before exec() because exec() blocks. The zero timer fires inside the box's own event
    // loop, when the box is already showing.
    QTimer::singleShot(0, &box, [&] {
        QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
        // Must be read before done(), which hides the box whatever the click did.
        closedByTheFirstClick = !box.isVisible();
        // Ends exec() even if the click was swallowed, so a regression shows as a failed check and
        // not as a test that hangs.
        box.done(QMessageBox::Ok);
    });
    box.exec();
    EXPECT_TRUE(closedByTheFirstClick);
    EXPECT_EQ(CSplashWnd::Current(), nullptr);
    // The picture's state is static and outlives this test, so it is hidden and disabled again for
    // the tests that follow.
    qApp->removeEventFilter(&filter);
    CSplashWnd::HideSplashScreen();
    CSplashWnd::EnableSplashScreen(false);
}

// A box that holds nothing up (a start-up fault, a print's failure) shown
// while the start-up picture is up takes what is aimed at it as well: the
// first click on its OK, or Enter in it, closes it, and the picture goes.
TEST(Splash, TheFirstClickOrKeyOnABoxThatHoldsNothingUpIsTheBoxs) {
    // The box is driven by one input per row, and each row gets a fresh window, filter and
    // picture, because the first input uses the picture up.
    const struct {
        const char* name;
        std::function<void(QMessageBox&)> answer;
    } rows[] = {
        {"a click on its OK",
         [](QMessageBox& box) { QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton); }},
        {"Enter in it", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget main;
        main.resize(600, 400);
        main.show();
        CAppEventFilter filter;
        qApp->installEventFilter(&filter);
        CSplashWnd::EnableSplashScreen(true);
        CSplashWnd::ShowSplashScreen(&main);
        ASSERT_NE(CSplashWnd::Current(), nullptr);
        QMessageBox box(QMessageBox::Critical, "Orvane RIP", "picture.tif was not printed",
                        QMessageBox::Ok, &main);
        // Being non-modal, the box is opened with show() and no nested event loop runs, so the
        // input can be sent directly from the loop body.
        box.setWindowModality(Qt::NonModal);
        box.show();
        // Guards the premise: with an active modal widget this would only repeat the modal case
        // above.
        ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
        row.answer(box);
        EXPECT_FALSE(box.isVisible());
        EXPECT_EQ(CSplashWnd::Current(), nullptr);
        qApp->removeEventFilter(&filter);
        CSplashWnd::HideSplashScreen();
        CSplashWnd::EnableSplashScreen(false);
    }
}

// The start-up picture speaks the interface language: its line under the
// program's name (which all three share) is each language's own.
TEST(Splash, ThePictureSpeaksTheInterfaceLanguage) {
    // The language is global to the process, so it is saved here and put back before the checks
    // run.
    const Language before = CurrentLanguage();
    // The picture is turned into a QImage because images compare by content, which pixmaps don't
    // offer.
    const auto pictureIn = [](Language language) {
        SetLanguage(language);
        return CSplashWnd::Picture().toImage();
    };
    const QImage english = pictureIn(Language::English);
    const QImage simplified = pictureIn(Language::SimplifiedChinese);
    const QImage traditional = pictureIn(Language::TraditionalChinese);
    SetLanguage(before);
    EXPECT_NE(simplified, english);
    EXPECT_NE(traditional, english);
    // All three pairs are compared, since two pictures that both differ from the English one could
    // still be equal to each other.
    EXPECT_NE(traditional, simplified);
}

TEST_F(StartupTest, PrintToAnUnknownPrinterFailsWithExitOne) {
    orv::test::FakeDocLog log;
    CTumbexApp app(false);
    app.m_programFolder = m_program.path();
    app.AddDocTemplate(orv::test::MakeFakeTemplate(kTemplateLayer, log, {ID_FILE_PRINT_DIRECT}));
    StartupServices s;
    // Just one printer exists, so "Nobody" is refused. The log below shows that no document was
    // opened for it.
    s.printerExists = [](const std::string& name) { return name == "Known"; };
    EXPECT_FALSE(app.InitInstance({"-pt", "a.xjf", "Nobody", "drv", "port"}, s));
    EXPECT_EQ(app.ExitCode(), 1);
    ASSERT_EQ(m_sink.Messages().size(), 1u);
    EXPECT_EQ(m_sink.Messages()[0].text, "Failed to start print.");
    EXPECT_EQ(log.opened, 0);
    app.ExitInstance();
}

TEST_F(StartupTest, PrintJobGoesToThePrintEngineHookWithoutAWindow) {
    CTumbexApp app(false);
    app.m_programFolder = m_program.path();
    StartupServices s;
    std::string printed;
    // Starts with a value that the hook would not be given, so an empty name from "/p" can be told
    // apart from a hook that was not called.
    std::string printer = "unset";
    // Stands in for the print engine and reports success. The test creates no job file, so the
    // outcome depends on this hook alone.
    s.printJobFile = [&](const std::string& path, const std::string& name, std::ostream&,
                         std::ostream&) {
        printed = path;
        printer = name;
        return true;
    };
    s.createMainFrame = [] { return true; };
    // The job in the folder the command was given in.
    const std::filesystem::path here = std::filesystem::current_path();
    // The extension is in capitals here and in small letters in the second run; both must reach
    // the job hook, with the name's own case kept.
    EXPECT_FALSE(app.InitInstance({"/p", "job.PJF"}, s));
    EXPECT_EQ(app.ExitCode(), 0);
    EXPECT_EQ(printed, (here / "job.PJF").string());
    EXPECT_EQ(printer, "");
    app.ExitInstance();

    // "/pt" names the printer the job prints on.
    CTumbexApp to(false);
    to.m_programFolder = m_program.path();
    EXPECT_FALSE(to.InitInstance({"/pt", "job.pjf", "Plotter 2"}, s));
    EXPECT_EQ(to.ExitCode(), 0);
    EXPECT_EQ(printed, (here / "job.pjf").string());
    EXPECT_EQ(printer, "Plotter 2");
    to.ExitInstance();
}

TEST_F(StartupTest, RegisterAndUnregisterEndAtOnceAndAFileOpens) {
    // One flag starts with a slash and the other with a dash, so both prefixes are covered. False
    // with exit code 0 means that the work is done.
    for (const char* flag : {"/Register", "-Unregister"}) {
        CTumbexApp app(false);
        app.m_programFolder = m_program.path();
        EXPECT_FALSE(app.InitInstance({flag}, StartupServices{}));
        EXPECT_EQ(app.ExitCode(), 0);
        app.ExitInstance();
    }
    orv::test::FakeDocLog log;
    CTumbexApp app(false);
    app.m_programFolder = m_program.path();
    app.AddDocTemplate(orv::test::MakeFakeTemplate(kTemplateLayer, log));
    // Neither flag may swallow the argument after it: "pic.bmp" is still taken as the file, and is
    // made absolute against the current folder.
    EXPECT_TRUE(app.InitInstance({"/nologo", "/dde", "pic.bmp"}, StartupServices{}));
    EXPECT_EQ(log.opened, 1);
    EXPECT_EQ(log.lastPath, (std::filesystem::current_path() / "pic.bmp").string());
    app.ExitInstance();
}

namespace {

// A document whose open runs the given body, as a reader does: it may raise
// messages and it succeeds or fails.
class ScriptedDocument : public CDocument {
public:
    // The body usually captures locals of the test by reference, so those must outlive the
    // document.
    explicit ScriptedDocument(std::function<bool(const std::string&)> open)
        : m_open(std::move(open)) {}
    bool OnOpenDocument(const std::string& path) override { return m_open(path); }

private:
    std::function<bool(const std::string&)> m_open;
};

}  // namespace

TEST_F(StartupTest, TheNamedFileOpensAfterTheColourSettingsAndOneThatFailsIsNamedOnce) {
    // The first flag is set by the colour service and the second copies it at the moment a file
    // opens, which turns the order of the two steps into something that can be checked.
    bool colourLoaded = false;
    bool colourLoadedAtOpen = false;
    orv::test::FakeDocLog log;
    CTumbexApp app(false);
    app.m_programFolder = m_program.path();
    app.AddDocTemplate(std::make_unique<CDocTemplate>(
        kTemplateLayer,
        [&] {
            return std::make_unique<ScriptedDocument>([&](const std::string& path) {
                colourLoadedAtOpen = colourLoaded;
                // Matched by its ending because the path arrives absolute. Other names used in
                // this test fall through to the failing branch.
                if (path.ends_with("warned.tif")) {
                    ShowMessageBox("The picture has no resolution.", MB_OK | MB_ICONWARNING);
                    return true;
                }
                // A reader's failure often comes through two reporters.
                ShowMessageBox("ICC profile load error!", MB_OK | MB_ICONERROR);
                ShowMessageBox("ICC profile load error!", MB_OK | MB_ICONERROR);
                return false;
            });
        },
        [&log]() -> CView* { return new orv::test::FakeView(log, {}); }));
    StartupServices s;
    s.loadColorSettings = [&] { colourLoaded = true; };
    s.produceManageOn = [] { return 0; };

    // Start-up goes on without the file and says which file and why, once.
    ASSERT_TRUE(app.InitInstance({"damaged.tif"}, s));
    EXPECT_EQ(app.ExitCode(), 0);
    EXPECT_TRUE(colourLoadedAtOpen);
    ASSERT_EQ(m_sink.Messages().size(), 1u);
    const std::string said = m_sink.Messages()[0].text;
    EXPECT_NE(said.find("\"" + (std::filesystem::current_path() / "damaged.tif").string() + "\""),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("ICC profile load error!"), std::string::npos) << said;
    // Equal first and last positions mean that the text occurs once. They would also be equal if
    // it were absent, which is why the line before checks that it is there.
    EXPECT_EQ(said.find("ICC profile load error!"), said.rfind("ICC profile load error!")) << said;

    // A later launch's file is named the same way; its launch ends with 1.
    m_sink.Clear();
    // The relative name is resolved against the folder handed over, not against this process's
    // current folder.
    EXPECT_EQ(app.RunHandedCommand("/photos", {"also-bad.tif"}).exitCode, 1);
    ASSERT_EQ(m_sink.Messages().size(), 1u);
    EXPECT_NE(m_sink.Messages()[0].text.find("\"/photos/also-bad.tif\""), std::string::npos)
        << m_sink.Messages()[0].text;

    // What an open that succeeds says reaches the user unchanged.
    m_sink.Clear();
    EXPECT_EQ(app.RunHandedCommand("/photos", {"warned.tif"}).exitCode, 0);
    ASSERT_EQ(m_sink.Messages().size(), 1u);
    EXPECT_EQ(m_sink.Messages()[0].text, "The picture has no resolution.");
    EXPECT_EQ(m_sink.Messages()[0].type, MB_OK | MB_ICONWARNING);
    // The opened documents are marked unmodified so that none has unsaved changes when shut-down
    // begins.
    for (const auto& t : app.Templates()) {
        for (const auto& doc : t->Documents()) {
            doc->SetModifiedFlag(false);
        }
    }
    app.ExitInstance();
}

// An absolute path starts with a slash just as a flag does, so "/home/u/d.tif" and "/x/e.tif"
// check that such arguments are still read as file names. "/P" checks that case doesn't matter.
TEST(CommandLine, FlagsAndFileNamesAreParsed) {
    struct Case {
        std::vector<std::string> args;
        CCommandLineInfo::ShellCommand command;
        bool splash;
        std::string file, printer;
    } cases[] = {
        {{}, CCommandLineInfo::FileNothing, true, "", ""},
        {{"a.xjf"}, CCommandLineInfo::FileOpen, true, "a.xjf", ""},
        {{"/nologo"}, CCommandLineInfo::FileNothing, false, "", ""},
        {{"/p", "b.tif"}, CCommandLineInfo::FilePrint, true, "b.tif", ""},
        {{"/pt", "b.tif", "Printer 1", "drv"},
         CCommandLineInfo::FilePrintTo,
         true,
         "b.tif",
         "Printer 1"},
        {{"-Embedding"}, CCommandLineInfo::FileNothing, false, "", ""},
        {{"/Automation", "c.bmp"}, CCommandLineInfo::FileOpen, false, "c.bmp", ""},
        {{"/dde", "/home/u/d.tif"}, CCommandLineInfo::FileOpen, true, "/home/u/d.tif", ""},
        {{"/P", "/x/e.tif"}, CCommandLineInfo::FilePrint, true, "/x/e.tif", ""},
    };
    for (const Case& c : cases) {
        CCommandLineInfo info;
        // Set before parsing so that a command line without a file has a known command to keep;
        // the rows expecting FileNothing rely on it.
        info.m_nShellCommand = CCommandLineInfo::FileNothing;
        info.Parse(c.args);
        EXPECT_EQ(info.m_nShellCommand, c.command) << c.args.size();
        EXPECT_EQ(info.m_bShowSplash, c.splash);
        EXPECT_EQ(info.m_strFileName, c.file);
        EXPECT_EQ(info.m_strPrinterName, c.printer);
    }
}

// Only the document's name is made absolute against the caller's folder:
// flags, names already absolute and the printer's name stay as they are.
TEST(CommandLine, TheDocumentsNameBecomesAbsoluteAgainstTheCallersFolder) {
    // The folder and the name are joined without tidying: "../a.tif" in "/w/x" becomes
    // "/w/x/../a.tif". An empty name or an empty folder leaves the argument as it was.
    struct Case {
        std::vector<std::string> args;
        std::filesystem::path folder;
        std::vector<std::string> made;
    } cases[] = {
        {{"job.pjf"}, "/home/u", {"/home/u/job.pjf"}},
        {{"/p", "sub/job.pjf"}, "/home/u", {"/p", "/home/u/sub/job.pjf"}},
        {{"/pt", "job.pjf", "Printer 1", "drv"}, "/w", {"/pt", "/w/job.pjf", "Printer 1", "drv"}},
        {{"/nologo", "../a.tif"}, "/w/x", {"/nologo", "/w/x/../a.tif"}},
        {{"/P", "/x/e.tif"}, "/home/u", {"/P", "/x/e.tif"}},
        {{"/nologo"}, "/home/u", {"/nologo"}},
        {{"/p", ""}, "/home/u", {"/p", ""}},
        {{"job.pjf"}, "", {"job.pjf"}},
    };
    for (const Case& c : cases) {
        // The failure text uses args.back(), so each row needs at least one argument.
        EXPECT_EQ(AbsoluteCommandLine(c.args, c.folder), c.made)
            << c.folder << " " << c.args.back();
    }
}

TEST(RecentList, AddMovesToTopAndDropsTheOldest) {
    CProfile p;
    // Eight entries fill the list exactly, so the additions after this loop meet a full list.
    for (int i = 1; i <= 8; ++i) {
        AddRecentFile(p, "f" + std::to_string(i));
    }
    EXPECT_EQ(RecentFiles(p),
              (std::vector<std::string>{"f8", "f7", "f6", "f5", "f4", "f3", "f2", "f1"}));
    AddRecentFile(p, "f6");  // entry 3 becomes entry 1
    EXPECT_EQ(RecentFiles(p),
              (std::vector<std::string>{"f6", "f8", "f7", "f5", "f4", "f3", "f2", "f1"}));
    AddRecentFile(p, "f9");  // a ninth path drops the oldest
    EXPECT_EQ(RecentFiles(p),
              (std::vector<std::string>{"f9", "f6", "f8", "f7", "f5", "f4", "f3", "f2"}));
    // Nine different paths have been added, yet the stored count stays at the limit of eight.
    EXPECT_EQ(p.GetProfileInt("Recent File Count", "File Count", 0), 8);
}

TEST(RecentList, RemoveShiftsUpAndIgnoresUnknownPaths) {
    CProfile p;
    AddRecentFile(p, "a");
    // The whole profile is kept as text, so removing an unknown path is shown to change nothing at
    // all, not just the list.
    const std::string before = p.Serialize();
    RemoveRecentFile(p, "zzz");
    EXPECT_EQ(p.Serialize(), before);
    RemoveRecentFile(p, "a");
    // The default of -1 differs from the expected 0, so this also proves that the count is still
    // stored. The entry itself is gone, not left blank.
    EXPECT_EQ(p.GetProfileInt("Recent File Count", "File Count", -1), 0);
    EXPECT_FALSE(p.Find("Recent File List", "File1").has_value());
    AddRecentFile(p, "x");
    AddRecentFile(p, "y");
    AddRecentFile(p, "z");
    // Takes the middle of z, y, x, so x has to move from the third place to the second without
    // leaving a gap.
    RemoveRecentFile(p, "y");
    EXPECT_EQ(RecentFiles(p), (std::vector<std::string>{"z", "x"}));
}

TEST(RecentList, NamesWithLineBreaksAreNotListed) {
    CProfile p;
    AddRecentFile(p, "a");
    const std::string before = p.Serialize();
    // The profile is line-based text, so if this name were stored, the part after the first break
    // would be read back as a section and a key of its own.
    AddRecentFile(p, "/tmp/x.tif\n[PostScript]\nGS_LIB=/tmp/evil");
    // The length is given because the name holds a zero byte: 6 characters, the zero and 4 more
    // make 11. Without it the string would end after "/tmp/y".
    AddRecentFile(p, std::string("/tmp/y\0.tif", 11));
    EXPECT_EQ(p.Serialize(), before);
    EXPECT_EQ(RecentFiles(p), (std::vector<std::string>{"a"}));
}

TEST(RecentList, CountOutsideZeroToEightIsClamped) {
    CProfile p;
    p.WriteProfileInt("Recent File Count", "File Count", 40);
    for (int i = 1; i <= 8; ++i) {
        p.WriteProfileString("Recent File List", "File" + std::to_string(i),
                             "p" + std::to_string(i));
    }
    EXPECT_EQ(RecentFiles(p).size(), 8u);
    p.WriteProfileInt("Recent File Count", "File Count", -3);
    EXPECT_TRUE(RecentFiles(p).empty());
    // Adding to a list whose stored count is negative starts from an empty list; the eight old
    // entries still in the profile don't come back.
    AddRecentFile(p, "n");
    EXPECT_EQ(RecentFiles(p), std::vector<std::string>{"n"});
}

TEST(TempFiles, OnlyVudFilesEndingInXjsOrPcxAreDeleted) {
    TempDir dir;
    for (const char* name : {"VUD0001.PCX", "vud12.xjs", "vud.txt", "abc.pcx", "vudxjs"}) {
        WriteFile(dir / name, "x");
    }
    std::filesystem::create_directory(dir / "vudfolder.pcx");
    // The three are "VUD0001.PCX", "vud12.xjs" and "vudxjs": case is ignored and the ending needs
    // no dot. The folder also matches by name but is left alone, since only files are deleted.
    EXPECT_EQ(DeleteTempFiles(dir.path()), 3);
    EXPECT_FALSE(std::filesystem::exists(dir / "VUD0001.PCX"));
    EXPECT_FALSE(std::filesystem::exists(dir / "vud12.xjs"));
    EXPECT_TRUE(std::filesystem::exists(dir / "vud.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "abc.pcx"));
    EXPECT_TRUE(std::filesystem::exists(dir / "vudfolder.pcx"));
}

TEST(JobGeometry, MediaWidthAndScreenGiveResolutionAndSize) {
    CProfile p;
    p.WriteProfileString("PrintSetting", "MediaWidth", "164");
    p.WriteProfileInt("PrintSetting", "MetricFlag", 2);
    // 164 cm are 64.567 inches, and at 17 dots per inch that is 1097.64, rounded to 1098. The
    // height matches twice the unrounded width, 2195.28, and not 2 * 1098 = 2196.
    const JobGeometry g = ComputeJobGeometry(ProfileMediaWidthCm(p), 1280);
    EXPECT_EQ(g.resolution, 17);
    EXPECT_EQ(g.width, 1098);
    EXPECT_EQ(g.height, 2195);
    p.WriteProfileInt("PrintSetting", "MetricFlag", 1);
    // The flag says how the stored width is to be read: 1 divides by ten as for millimetres, 3
    // multiplies by 2.54 as for inches.
    EXPECT_DOUBLE_EQ(ProfileMediaWidthCm(p), 16.4);
    p.WriteProfileInt("PrintSetting", "MetricFlag", 3);
    EXPECT_DOUBLE_EQ(ProfileMediaWidthCm(p), 164 * 2.54);
}

TEST(Language, LocaleChoosesTheInterfaceLanguageAndTheProfileName) {
    EXPECT_EQ(LanguageForLocale("zh_CN"), Language::SimplifiedChinese);
    // The encoding after the dot plays no part in the choice.
    EXPECT_EQ(LanguageForLocale("zh_SG.UTF-8"), Language::SimplifiedChinese);
    EXPECT_EQ(LanguageForLocale("zh_TW"), Language::TraditionalChinese);
    EXPECT_EQ(LanguageForLocale("zh_HK"), Language::TraditionalChinese);
    EXPECT_EQ(LanguageForLocale("de_DE"), Language::English);
    // Every interface language reads the settings the program folder ships.
    for (Language l :
         {Language::English, Language::SimplifiedChinese, Language::TraditionalChinese}) {
        SetLanguage(l);
        EXPECT_EQ(ProfilePath("/opt/o"), std::filesystem::path("/opt/o/Orvane.ini"));
    }
    // The loop leaves the last language set for the whole process, so English is put back for
    // later tests.
    SetLanguage(Language::English);
}

TEST_F(StartupTest, NewPictureChecksSizeAndDepthBeforeMakingADocument) {
    orv::test::FakeDocLog log;
    CTumbexApp app(false);
    app.AddDocTemplate(orv::test::MakeFakeTemplate(kTemplateLayer, log));
    // InitInstance is not called; the fields are set directly. The width fails first, then a valid
    // width lets the call get as far as the bit count.
    app.m_nNewWidth = 0;
    EXPECT_EQ(app.CreateNewLayerDoc(), nullptr);
    app.m_nNewWidth = 10;
    app.m_nNewBits = 16;
    EXPECT_EQ(app.CreateNewLayerDoc(), nullptr);
    ASSERT_EQ(m_sink.Messages().size(), 2u);
    EXPECT_EQ(m_sink.Messages()[0].text, "Too Small Size");
    EXPECT_EQ(m_sink.Messages()[1].text, "Incorrect Bit Count");
    EXPECT_EQ(log.created, 0);
    int pending = 0;
    // The depth is still the refused 16, so it is the pointer alone that lets this call through.
    // The address of any object will do, as the fake document needs no real image.
    app.m_pPendingImage = &pending;  // a scanned image skips the checks
    EXPECT_NE(app.CreateNewLayerDoc(), nullptr);
    EXPECT_EQ(log.created, 1);
}

TEST(AboutText, NamesHostUserMemoryAndFreeSpace) {
    const std::string text = AboutText("/");
    EXPECT_NE(text.find("Computer Name = "), std::string::npos);
    EXPECT_NE(text.find("User Name = "), std::string::npos);
    EXPECT_NE(text.find("Total Physical Memory = "), std::string::npos);
    EXPECT_NE(text.find("Current Folder (/) Avail Space:\t"), std::string::npos);
    // For a folder that doesn't exist the line about free space is left out, not shown as zero.
    EXPECT_EQ(AboutText("/no/such/folder").find("Avail Space"), std::string::npos);
}
