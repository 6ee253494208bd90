// The print-layout window's template, commands and menus, and the parts of
// the main window it keeps up to date.
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QToolBar>

#include "layout/LayoutCommandState.h"
#include "layout/LayoutModel.h"
#include "layout/ui/LayoutMainWindow.h"
#include "layout/ui/LayoutWindow.h"
#include "layout/ui/PrintInterfaceDoc.h"
#include "layout/ui/PrintInterfaceView.h"
#include "platform/MenuTextIds.h"
#include "platform/Messages.h"
#include "platform/Strings.h"
#include "widgets/AppHost.h"
#include "widgets/AppStrings.h"
#include "widgets/CommandIds.h"
#include "widgets/CommandRegistry.h"
#include "widgets/DialogCommands.h"
#include "widgets/FileDialog.h"
#include "widgets/FileTypeNames.h"
#include "widgets/MainFrameHost.h"

namespace {

namespace lc = LayoutCommandState;

// A new or opened job shows the layout's bar and the position bar.
void ShowLayoutBars() {
    // Without a main frame there are no bars to show, and opening the job goes on regardless.
    IMainFrameHost* frame = LayoutMainFrame();
    if (frame == nullptr) {
        return;
    }
    // Each bar is looked up and tested on its own, so a frame that lacks one still gets the other.
    if (QToolBar* bar = frame->Toolbar(kToolbarLayout); bar && !bar->isVisible()) {
        bar->show();
    }
    if (QWidget* position = PositionBarOf(*frame); position && !position->isVisible()) {
        position->show();
    }
}

// Runs after both a new and an opened job, and only once a document really exists, so a failed
// open changes neither the unit nor the recent images.
void LayoutOpened(IAppHost& app) {
    MeasureInCentimetresUnlessChosen(app);
    app.NoteLayoutViewOpened();
    UpdateRecentImagesMenu();
}

// In each list of text ids the leading ones name the menu and any submenu, and the last one is the
// item itself: Edit, Rotate, 90 puts the item into the Rotate submenu of Edit.
void LayoutMenus(CCommandRegistry& r) {
    const unsigned m = kIn406;
    r.AddSeparator(m, {IDS_MENU_EDIT});
    r.AddMenuItem(m, {IDS_MENU_EDIT, IDS_MENU_SELECT_ALL}, lc::ID_SELECT_ALL);
    r.AddMenuItem(m, {IDS_MENU_EDIT, IDS_MENU_COPY_SELECTED}, lc::ID_COPY_SELECTED);
    // Ctrl+V, elsewhere the usual key for Paste, runs Copy Selected in the layout.
    r.AddAccelerator(m, "Ctrl+V", lc::ID_COPY_SELECTED);
    r.AddSeparator(m, {IDS_MENU_EDIT});
    r.AddMenuItem(m, {IDS_MENU_EDIT, IDS_MENU_POSITION}, lc::ID_POSITION);
    r.AddMenuItem(m, {IDS_MENU_EDIT, IDS_MENU_SCALE}, lc::ID_SCALE);
    r.AddMenuItem(m, {IDS_MENU_EDIT, IDS_MENU_ROTATE, IDS_MENU_90}, lc::ID_ROTATE_90);
    r.AddMenuItem(m, {IDS_MENU_EDIT, IDS_MENU_ROTATE, IDS_MENU_180}, lc::ID_ROTATE_180);
    r.AddMenuItem(m, {IDS_MENU_EDIT, IDS_MENU_ROTATE, IDS_MENU_270}, lc::ID_ROTATE_270);
    r.AddMenuItem(m, {IDS_MENU_EDIT, IDS_MENU_ROTATE_PART}, lc::ID_ROTATE_PART);
    r.AddMenuItem(m, {IDS_MENU_EDIT, IDS_MENU_MIRROR}, lc::ID_MIRROR);
    r.AddSeparator(m, {IDS_MENU_EDIT});
    r.AddMenuItem(m, {IDS_MENU_EDIT, IDS_MENU_TILE}, lc::ID_TILE);
    r.AddMenuItem(m, {IDS_MENU_EDIT, IDS_MENU_REPEAT}, lc::ID_REPEAT);
    r.AddMenuItem(m, {IDS_MENU_EDIT, IDS_MENU_CROP}, lc::ID_CROP);
    r.AddMenuItem(m, {IDS_MENU_EDIT, IDS_MENU_DUPLICATE}, lc::ID_DUPLICATE);
    r.AddMenuItem(m, {IDS_MENU_EDIT, IDS_MENU_DELETE}, lc::ID_DELETE);
    r.AddMenuItem(m, {IDS_MENU_EDIT, IDS_MENU_DELETE_TILE}, lc::ID_DELETE_TILE);
    r.AddSeparator(m, {IDS_MENU_EDIT});
    r.AddMenuItem(m, {IDS_MENU_EDIT, IDS_MENU_PRINT_MARKS}, lc::ID_PRINT_MARKS);
    r.AddMenuItem(m, {IDS_MENU_EDIT, IDS_MENU_PICTURE_BOX}, lc::ID_PICTURE_BOX);
    r.AddMenuItem(m, {IDS_MENU_EDIT, IDS_MENU_IMAGE_MARGIN}, lc::ID_IMAGE_MARGIN);
    r.AddMenuItem(m, {IDS_MENU_EDIT, IDS_MENU_USE_EMBED_PROFILE}, lc::ID_USE_EMBED_PROFILE);
    r.AddMenuItem(m, {IDS_MENU_EDIT, IDS_MENU_INFO}, lc::ID_INFORMATION);

    r.AddSeparator(m, {IDS_MENU_VIEW});
    r.AddMenuItem(m, {IDS_MENU_VIEW, IDS_MENU_ZOOM_IN}, lc::ID_ZOOM_IN);
    r.AddMenuItem(m, {IDS_MENU_VIEW, IDS_MENU_ZOOM_OUT}, lc::ID_ZOOM_OUT);
    // The texts stand in the order of the command ids, from 1600 down to 6.25 percent, because the
    // loop below uses the distance from the first id as the index. A zoom command added between
    // them needs its text at the same place here.
    static constexpr int kSteps[] = {IDS_MENU_ZOOM_1600, IDS_MENU_ZOOM_800, IDS_MENU_ZOOM_400,
                                     IDS_MENU_ZOOM_200,  IDS_MENU_ZOOM_150, IDS_MENU_ZOOM_125,
                                     IDS_MENU_ZOOM_100,  IDS_MENU_ZOOM_50,  IDS_MENU_ZOOM_25,
                                     IDS_MENU_ZOOM_12_5, IDS_MENU_ZOOM_6_25};
    // The ids must be consecutive: ID_ZOOM_1600 + 2 takes kSteps[2], the text for 400. The table
    // has eleven entries, so the range must span eleven ids.
    for (unsigned id = lc::ID_ZOOM_1600; id <= lc::ID_ZOOM_6; ++id) {
        r.AddMenuItem(m, {IDS_MENU_VIEW, IDS_MENU_ZOOM_TO, kSteps[id - lc::ID_ZOOM_1600]}, id);
    }
    r.AddMenuItem(m, {IDS_MENU_VIEW, IDS_MENU_ACTUAL_SIZE}, lc::ID_ACTUAL_SIZE);
    r.AddMenuItem(m, {IDS_MENU_VIEW, IDS_MENU_ADAPT_TO_WIDTH}, lc::ID_ADAPT_WIDTH);
    r.AddMenuItem(m, {IDS_MENU_VIEW, IDS_MENU_ADAPT_TO_HEIGHT}, lc::ID_ADAPT_HEIGHT);
    r.AddSeparator(m, {IDS_MENU_VIEW});
    r.AddMenuItem(m, {IDS_MENU_VIEW, IDS_MENU_DISPLAY_RULER}, lc::ID_DISPLAY_RULER);
    r.AddMenuItem(m, {IDS_MENU_VIEW, IDS_MENU_DISPLAY_CHECKBAR}, lc::ID_DISPLAY_CHECK_BAR);
    r.AddMenuItem(m, {IDS_MENU_VIEW, IDS_MENU_ZOOM_IN_TOOL}, lc::ID_ZOOM_IN_TOOL);
    r.AddMenuItem(m, {IDS_MENU_VIEW, IDS_MENU_ZOOM_OUT_TOOL}, lc::ID_ZOOM_OUT_TOOL);

    // The recent images after the first: their texts are spliced in when
    // the menus are built (the first one names the File menu's submenu).
    for (unsigned id = lc::ID_RECENT_IMAGE_FIRST + 1; id <= lc::ID_RECENT_IMAGE_LAST; ++id) {
        r.AddMenuItem(0, {}, id);
    }
}

// Open Job and Open Template ask the plain file dialog unless another was
// registered (tests register their answers).
void InstallDefaultOpenJobDialog(CCommandRegistry& registry) {
    // A dialog registered before RegisterLayoutCommands runs is kept, so the order of the two
    // registrations matters.
    if (registry.HasOwnedCommand(ID_OWNED_OPEN_JOB_FILE)) {
        return;
    }
    registry.SetOwnedCommand<OpenJobFileCommand>(
        ID_OWNED_OPEN_JOB_FILE, [](QWidget* owner, bool isTemplate) {
            // Stays empty when the dialog is cancelled, which OnOpenJob takes as nothing to open.
            std::string path;
            CFileDialog dialog(owner);
            dialog.setFileMode(CFileDialog::ExistingFile);
            dialog.setNameFilter(ShownFileTypes(QString::fromStdString(
                LoadString(isTemplate ? IDS_TEMPLATE_FILTER : IDS_JOB_FILTER))));
            // Added to a name typed without an extension, so that it matches the kind of file
            // being asked for.
            dialog.setDefaultSuffix(isTemplate ? "ptf" : "pjf");
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
                path = dialog.selectedFiles().front().toStdString();
            }
            return path;
        });
}

}  // namespace

// Registers how a layout document and its view are made; neither is created until a job is opened.
// The opener keeps a reference to app and must not be called after app is gone.
void RegisterLayoutDocTemplate(IAppHost& app) {
    app.AddDocTemplate(std::make_unique<CDocTemplate>(
        kTemplateLayout, [] { return std::make_unique<CPrintInterfaceDoc>(); },
        []() -> CView* { return new CPrintInterfaceView; }));
    // Jobs and templates open in one way, however they arrive (a job file
    // opened as a picture goes to a layout window of its own too).
    app.SetJobFileOpener([&app](const std::string& path, bool isTemplate) {
        return OpenJobFile(app, path, isTemplate);
    });
}

void RegisterLayoutCommands(CCommandRegistry& registry, IAppHost& app,
                            std::function<QWidget*()> parent) {
    SetLayoutCommandRegistry(&registry);
    // Looked up each time the command's state is updated, so the layout template may be registered
    // before or after these commands.
    const auto haveTemplate = [&app](CCmdUI& ui) {
        ui.Enable(app.GetDocTemplate(kTemplateLayout) != nullptr);
    };
    registry.SetHandler(
        ID_FILE_NEW_JOB, CmdLevel::App, [&app] { OnFileNewJob(app); }, haveTemplate);
    registry.SetHandler(
        ID_NEW_TEMPLATE, CmdLevel::App, [&app] { OnNewTemplate(app); }, haveTemplate);
    registry.SetHandler(
        ID_OPEN_JOB, CmdLevel::App,
        [&app, parent] { OnOpenJob(app, parent ? parent() : nullptr, false); }, haveTemplate);
    registry.SetHandler(
        ID_OPEN_TEMPLATE, CmdLevel::App,
        [&app, parent] { OnOpenJob(app, parent ? parent() : nullptr, true); }, haveTemplate);
    // The menus and the two default dialogs are registered together with the handlers, so one call
    // sets up the layout's commands.
    LayoutMenus(registry);
    InstallDefaultOpenJobDialog(registry);
    InstallDefaultImportDialog(registry, parent);
}

// Creates an untitled job by opening the layout template with an empty path. Returns null when the
// template is not registered or the document could not be made; the first case also shows a
// message.
CDocument* OnFileNewJob(IAppHost& app) {
    CDocTemplate* t = app.GetDocTemplate(kTemplateLayout);
    if (t == nullptr) {
        ShowMessageBox(LoadString(IDS_NOT_AVAILABLE), MB_OK | MB_ICONINFORMATION);
        return nullptr;
    }
    // Comes before the document is opened, so the bars appear even if the opening then fails.
    ShowLayoutBars();
    app.ForgetNewDocument();
    CDocument* doc = t->OpenDocumentFile({});
    if (doc != nullptr) {
        LayoutOpened(app);
    }
    return doc;
}

CDocument* OnNewTemplate(IAppHost& app) {
    // The cast turns both a failed creation and a document of another class into null, so the
    // template settings are touched only on a real layout document.
    auto* doc = dynamic_cast<CPrintInterfaceDoc*>(OnFileNewJob(app));
    if (doc != nullptr) {
        // A template starts as an ordinary new job and is marked afterwards, because its model
        // exists only once the document has been opened.
        doc->Model().m_bTemplate = 1;
        doc->Model().Marks().Settings().m_bMarksForNew = 0;
    }
    return doc;
}

void OnOpenJob(IAppHost& app, QWidget* parent, bool isTemplate) {
    const auto* ask = FindOwnedCommand<OpenJobFileCommand>(ID_OWNED_OPEN_JOB_FILE);
    // A missing dialog command counts as a cancelled one: the path stays empty and nothing is
    // opened.
    const std::string path = ask != nullptr ? (*ask)(parent, isTemplate) : std::string();
    if (!path.empty()) {
        OpenJobFile(app, path, isTemplate);
    }
}

// The common way in for the Open commands and for the opener that RegisterLayoutDocTemplate
// installs, so bars, unit and recent images are handled alike for both.
CDocument* OpenJobFile(IAppHost& app, const std::string& path, bool isTemplate) {
    CDocTemplate* t = app.GetDocTemplate(kTemplateLayout);
    if (t == nullptr) {
        ShowMessageBox(LoadString(IDS_NOT_AVAILABLE), MB_OK | MB_ICONINFORMATION);
        return nullptr;
    }
    ShowLayoutBars();
    // OpenDocumentFile takes just a path, so the kind of file is left with the document class for
    // the opening that follows.
    CPrintInterfaceDoc::SetNextOpenAsTemplate(isTemplate);
    CDocument* doc = t->OpenDocumentFile(path);
    // Cleared whether or not the opening succeeded, so that a later document opened by another
    // route does not inherit this choice.
    CPrintInterfaceDoc::SetNextOpenAsTemplate(std::nullopt);
    if (doc != nullptr) {
        LayoutOpened(app);
    }
    return doc;
}

// Watches key presses for the zoom box and applies its text on Enter. It returns false in every
// case, so the key still reaches the box as usual.
bool LayoutZoomComboHook(QObject* /*watched*/, QEvent* event) {
    const IAppHost* app = AppHost();
    // Enter counts only if the text in the box was edited and a layout view is there to take the
    // zoom. The type test also makes the cast to QKeyEvent below valid.
    if (event->type() != QEvent::KeyPress || app == nullptr || !app->ZoomComboEdited() ||
        g_activeLayoutView == nullptr) {
        return false;
    }
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        g_activeLayoutView->ApplyZoomComboText();
    }
    return false;
}
