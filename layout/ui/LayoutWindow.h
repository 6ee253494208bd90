#pragma once
// The print-layout window's place in the program: document template 406 and
// its frame titles, the commands and menus of the layout menu set (File with
// Recent Images, Edit with the block commands, View with the zoom items),
// New Job, New and Open Template, Open Job and the opening of job files, the
// File menu's Recent Images, and the zoom combo's Enter key.

#include <functional>
#include <string>

#include "layout/ui/LayoutMainWindow.h"

class CCommandRegistry;
class CDocument;
class IAppHost;
class QEvent;
class QObject;
class QWidget;

// The check bar is drawn beside the blocks; off at start.
extern int g_bShowCheckBar;

// Template 406: CPrintInterfaceDoc with CPrintInterfaceView, untitled "Job<n>";
// job files opened through the layer document come here too.
void RegisterLayoutDocTemplate(IAppHost& app);
// New Job, Open Job, New and Open Template, the view's commands in the 406
// menus and the recent images. The registry must outlive the views.
void RegisterLayoutCommands(CCommandRegistry& registry, IAppHost& app,
                            std::function<QWidget*()> parent);

// New Job: a new job on the media of the profile; null when refused.
CDocument* OnFileNewJob(IAppHost& app);
// New Template: New Job as a template.
CDocument* OnNewTemplate(IAppHost& app);
// Open Job and Open Template: the file dialog (the owned command
// ID_OWNED_OPEN_JOB_FILE), then OpenJobFile.
void OnOpenJob(IAppHost& app, QWidget* parent, bool isTemplate);
// Opens a job or template file in a new layout window; null when the file
// did not read (its error was shown and no window opened).
CDocument* OpenJobFile(IAppHost& app, const std::string& path, bool isTemplate);
// ID_OWNED_OPEN_JOB_FILE: the file dialog of Open Job and Open Template,
// run with the window that asked as its owner. An empty result is Cancel.
// RegisterLayoutCommands registers the plain file dialog when none was
// registered before.
using OpenJobFileCommand = std::string(QWidget* owner, bool isTemplate);

// The application filter's hook: Enter in the edited zoom combo zooms the
// active layout view. It never consumes the event.
bool LayoutZoomComboHook(QObject* watched, QEvent* event);

// Registers the Import command's file dialog (ID_OWNED_LAYOUT_IMPORT_FILES)
// as the plain multiple-file dialog when none was registered before.
void InstallDefaultImportDialog(CCommandRegistry& registry, std::function<QWidget*()> parent);
