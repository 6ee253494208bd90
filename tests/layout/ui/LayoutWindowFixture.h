/*
 * Builds a complete main frame around an application object for each test and takes it down again,
 * so that a test can send commands, grab pixels and open files with no user present. SetUp swaps
 * the process-wide application, profile and event filter for the fixture's own and fills the
 * command registry before it makes the frame from it; TearDown puts the globals back, because they
 * outlive the test. The helpers create pictures and jobs in a temporary folder through
 * ImageMagick, and Start replaces the frame by one that comes from the program's own start-up.
 */
#pragma once
// The main frame with the layer and layout templates and commands on the
// offscreen platform, as the program builds it, for the layout window's tests.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/MainFrame.h"
#include "app/TumbexView.h"
#include "color/ColorManager.h"
#include "core/ops/ViewAccess.h"
#include "imageio/ImageFile.h"
#include "layout/LayoutModel.h"
#include "layout/ui/LayoutDialogs.h"
#include "layout/ui/LayoutWindow.h"
#include "layout/ui/PrintInterfaceDoc.h"
#include "layout/ui/PrintInterfaceView.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "printers/PrinterBase.h"
#include "support/QtTestApp.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "widgets/CommandIds.h"
#include "widgets/CommandRegistry.h"
#include "widgets/DialogCommands.h"

namespace orv::test {

// The result is the raw status from system, so compare it with 0 only: on Linux an exit code of 1
// comes back as 256.
inline int Shell(const std::string& command) {
    return std::system(command.c_str());
}

// ImageMagick's normalised root-mean-square error of two pictures; -1 when
// compare could not judge.
inline double CompareRmse(const std::string& a, const std::string& b) {
    // compare writes its figure to the error stream, so 2>&1 is what brings it into the pipe. The
    // paths go in unquoted and must hold no spaces.
    FILE* pipe = popen(("compare -metric RMSE " + a + " " + b + " null: 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char buffer[256] = {};
    const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
    pclose(pipe);
    // The normalised error stands in brackets after the absolute one: from "655.35 (0.01)" strtod
    // starts behind the bracket and yields 0.01. Output with no bracket gives -1.
    const char* open = read ? std::strchr(buffer, '(') : nullptr;
    return open != nullptr ? std::strtod(open + 1, nullptr) : -1;
}

class LayoutWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousProfile = AppProfilePtr();
        SetAppProfile(m_profile);
        g_theApp = &m_app;
        orv::RegisterImageFileCodec();
        // TIFF pictures go through the working colour profiles.
        if (!CurrentColorManager().IsReady()) {
            CurrentColorManager().LoadSettings();
        }
        FillMenuTable(m_registry);
        // The frame does not exist yet, so the commands get a function that looks it up when
        // asked; it also finds the frame that Start makes later.
        const auto parent = [this]() -> QWidget* { return m_frame.get(); };
        RegisterAppCommands(m_registry, m_app, parent);
        RegisterLayerDocTemplate(m_app);
        RegisterLayerCommands(m_registry);
        RegisterLayoutDocTemplate(m_app);
        RegisterLayoutCommands(m_registry, m_app, parent);
        m_frame = std::make_unique<CMainFrame>(m_registry, m_app);
        ASSERT_TRUE(m_frame->OnCreate());
        for (const auto& t : m_app.Templates()) {
            t->SetFrameHost([this](CChildFrame* child) { m_frame->AddChildFrame(child); });
        }
        m_frame->resize(1400, 900);
        m_frame->show();
        m_frame->activateWindow();
        m_filter.m_zoomComboHook = LayoutZoomComboHook;
        qApp->installEventFilter(&m_filter);
        QApplication::processEvents();
    }

    void TearDown() override {
        qApp->removeEventFilter(&m_filter);
        // Cleared before the windows close, since a job refuses to close while the printer is
        // marked busy.
        g_printerBusy = 0;
        for (const auto& t : m_app.Templates()) {
            for (const auto& doc : t->Documents()) {
                // A layout carries two modified marks, the document's and the model's. Both must
                // go, or closing asks a question.
                doc->SetModifiedFlag(false);
                if (auto* layout = dynamic_cast<CPrintInterfaceDoc*>(doc.get())) {
                    layout->Model().m_bModified = 0;
                }
            }
        }
        m_frame->MdiArea()->closeAllSubWindows();
        QApplication::processEvents();
        // A changed layer document stays open after its question: it goes unasked.
        for (QMdiSubWindow* left : m_frame->MdiArea()->subWindowList()) {
            delete left;
        }
        m_frame.reset();
        // The runner is shared by the views, and tests give it lambdas that capture their locals,
        // so it must not outlive the test.
        CPrintInterfaceView::SetPopupRunner({});
        g_appState.g_pActiveView = nullptr;
        g_activeLayoutView = nullptr;
        g_sharedBarFlags = {};
        g_mainWindowShown = 0;
        g_theApp = nullptr;
        SetAppProfile(m_previousProfile);
    }

    CPrintInterfaceView* ActiveLayout() const {
        return dynamic_cast<CPrintInterfaceView*>(m_frame->ActiveView());
    }

    CPrintInterfaceView* NewJob() {
        // The failure is only recorded, so callers must check the returned view for null.
        EXPECT_TRUE(m_frame->ExecuteCommand(ID_FILE_NEW_JOB));
        QApplication::processEvents();
        return ActiveLayout();
    }

    // A job of one picture saved by a New Job window, which stays open.
    std::string OneBlockJob(const std::string& name) {
        const std::string job = (m_dir / name).string();
        CPrintInterfaceView* view = NewJob();
        EXPECT_NE(view, nullptr);
        if (view != nullptr) {
            view->Model().Files().AddImageFile(Picture("a.tif", "-size 40x40 xc:blue"), true);
            EXPECT_TRUE(view->Model().Files().WriteJobFile(job));
        }
        return job;
    }

    // Sizes the view's window so that its client has the size.
    void SizeClient(CPrintInterfaceView& view, int width, int height) {
        QWidget* frame = view.parentWidget();
        // Adds the client's shortfall to the outer window, which leaves room for the borders: a
        // client of 580 by 270 wanted at 600 by 300 grows the window by 20 by 30.
        frame->resize(frame->size() + (QSize(width, height) - view.Client()->size()));
        QApplication::processEvents();
        ASSERT_EQ(view.Client()->size(), QSize(width, height));
    }

    // A picture made by ImageMagick (25 pixels per inch unless given).
    std::string Picture(const std::string& name, const std::string& drawing, int dpi = 25) {
        const std::string path = (m_dir / name).string();
        EXPECT_EQ(Shell("convert " + drawing + " -depth 8 -units PixelsPerInch -density " +
                        std::to_string(dpi) + " " + path),
                  0);
        return path;
    }

    // Runs the program's start-up on the command line, with a lock folder
    // and program folder of the test's own: the main frame is made again and
    // shown as the program shows it.
    bool Start(const std::vector<std::string>& args) {
        if (m_frame) {
            m_frame->MdiArea()->closeAllSubWindows();
            QApplication::processEvents();
            m_frame.reset();
        }
        g_sharedBarFlags = {};
        g_activeLayoutView = nullptr;
        const std::filesystem::path runtime = m_dir / "runtime";
        std::filesystem::create_directory(runtime);
        // Replaces the permission bits rather than adding to them: an XDG runtime folder must be
        // open to its owner only.
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        m_runtimeFolder.emplace(runtime);
        m_app.m_programFolder = m_dir.path();
        StartupServices services;
        services.createMainFrame = [this] {
            m_frame = std::make_unique<CMainFrame>(m_registry, m_app);
            return m_frame->OnCreate([this] { CreateLayoutFrameWindows(*m_frame); });
        };
        services.showMainWindow = [this] { m_frame->ShowAtStart(); };
        const bool started = m_app.InitInstance(args, services);
        QApplication::processEvents();
        return started;
    }

    QImage Grab(CPrintInterfaceView& view) {
        // A full repaint first, so that the picture owes nothing to pixels a scroll kept. The
        // fixed format lets two grabs be compared directly.
        view.Client()->repaint();
        return view.Client()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // XDG_RUNTIME_DIR set to a folder while the object lives.
    struct RuntimeFolder {
        explicit RuntimeFolder(const std::filesystem::path& folder) {
            // The value is copied because setenv may invalidate the pointer that getenv returned.
            if (const char* was = std::getenv("XDG_RUNTIME_DIR")) {
                previous = was;
            }
            setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        }
        ~RuntimeFolder() {
            // A variable that was unset is removed again, not left behind as an empty one.
            if (previous) {
                setenv("XDG_RUNTIME_DIR", previous->c_str(), 1);
            } else {
                unsetenv("XDG_RUNTIME_DIR");
            }
        }
        RuntimeFolder(const RuntimeFolder&) = delete;
        RuntimeFolder& operator=(const RuntimeFolder&) = delete;
        std::optional<std::string> previous;
    };

    std::shared_ptr<CProfile> m_profile = std::make_shared<CProfile>();
    std::shared_ptr<CProfile> m_previousProfile;
    orv::RecordingMessageSink m_sink;
    // Holds the address of m_sink, so it must stay declared after it and is destroyed first.
    orv::ScopedMessageSink m_installSink{&m_sink};
    CTumbexApp m_app{false};
    CCommandRegistry m_registry;
    // The layout's dialogs are owned commands of the test's registry.
    CDialogRegistryScope m_dialogRegistry{&m_registry};
    std::unique_ptr<CMainFrame> m_frame;
    CAppEventFilter m_filter;
    orv::test::TempDir m_dir;
    // Declared after m_dir, so the variable is put back before the folder it names is destroyed.
    std::optional<RuntimeFolder> m_runtimeFolder;
};

}  // namespace orv::test
