#pragma once
// CTumbexApp: the application object. It holds the state the whole program
// shares, runs the start-up sequence over injected services, keeps the
// program's recent job list, processes the command line and shuts down in
// order. One instance lives in main(); g_theApp points to it.

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/InstanceAnswer.h"
#include "layout/JobSurface.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "platform/WinTypes.h"
#include "proddb/ProduceDB.h"  // g_produceManageOn, the production logging switch
#include "widgets/AppHost.h"
#include "widgets/CmdTarget.h"
#include "widgets/GridSettings.h"

class CDocTemplate;
class CDocument;
class CTiledImage;
class CUndoManager;
class QPrinter;
class CView;
class QLockFile;
class CInstanceServer;
class QWidget;

// The parsed command line (slash or dash flags, as the shell passes them).
struct CCommandLineInfo {
    enum ShellCommand {
        FileNew,
        FileOpen,
        FilePrint,
        FilePrintTo,
        FileDDE,
        AppRegister,
        AppUnregister,
        FileNothing
    };
    ShellCommand m_nShellCommand = FileNew;
    bool m_bShowSplash = true;
    std::string m_strFileName;
    std::string m_strPrinterName;
    std::string m_strDriverName;
    std::string m_strPortName;
    // The argument that named m_strFileName; -1 when none did.
    int m_nFileNameArg = -1;

    void Parse(const std::vector<std::string>& args);
};

// The command line with the document it names made absolute against the
// caller's folder (left as it is when the folder is empty): the name means
// what it meant where the user typed it, whatever folder the program moves to.
std::vector<std::string> AbsoluteCommandLine(std::vector<std::string> args,
                                             const std::filesystem::path& folder);

// What start-up calls outside the application object; a missing service is skipped.
struct StartupServices {
    std::function<void(bool)> enableSplash;         // with the command line's splash flag
    std::function<int()> loadInkDefine;             // 0 fails start-up
    std::function<void()> initMemoryManager;        // from the profile
    std::function<bool()> createMainFrame;          // false fails start-up
    std::function<void()> showMainWindow;           // maximised, its bars hidden
    std::function<void()> installTerminateHandler;  // of the user-interface thread
    // The error diffusion's shared random tables are drawn afresh by the next engine.
    std::function<void()> resetRandomTables;
    std::function<void()> loadColorSettings;  // before the command line's document
    std::function<int()> produceManageOn;     // the production logging switch
    std::function<int()> screenWidth;         // job geometry
    // A descriptor that turns readable once a stop signal came: a launch
    // that waits for the running instance's answer gives up then.
    std::function<int()> stopDescriptor;
    // A print job file printed with no window (printer empty: the default);
    // where it went goes to out, that it did not print to err.
    std::function<bool(const std::string& path, const std::string& printer, std::ostream& out,
                       std::ostream& err)>
        printJobFile;
    std::function<bool(const std::string& printer)> printerExists;
};

// PrintSetting/MediaWidth in centimetres, by PrintSetting/MetricFlag.
double ProfileMediaWidthCm(const CProfile& profile);

// The program's own recent job list (section "Recent File List", count in
// "Recent File Count"/"File Count", clamped to 0..8).
void AddRecentFile(CProfile& profile, const std::string& path);
void RemoveRecentFile(CProfile& profile, const std::string& path);
std::vector<std::string> RecentFiles(const CProfile& profile);

// Removes "vud*.xjs" and "vud*.pcx" (any case) from the folder; returns the count.
int DeleteTempFiles(const std::filesystem::path& folder);

// Program folder + string 57344 + ".ini".
std::filesystem::path ProfilePath(const std::filesystem::path& programFolder);

// The single-instance lock "ZandrelRIP.lock" in $XDG_RUNTIME_DIR when that
// is the user's own private folder, else in "orvane-<uid>" under the
// temporary folder (or "orvane-<uid>-1" and on when another user holds the
// name), a real folder owned by the user with mode 0700.
std::filesystem::path InstanceLockPath();
// The socket a second launch hands its command line to, beside the lock.
std::filesystem::path InstanceSocketPath();

// The About box's text after the version lines.
std::string AboutText(const std::filesystem::path& currentFolder);

extern int g_threadLanguage;
extern std::string g_startupDir;

class CTumbexApp : public CCmdTarget, public IAppHost {
public:
    // startHeartbeat: the 100 ms heartbeat thread runs until destruction.
    explicit CTumbexApp(bool startHeartbeat = true);
    ~CTumbexApp() override;

    // The start-up sequence. False ends the program with ExitCode().
    bool InitInstance(const std::vector<std::string>& args, const StartupServices& services);
    // Shut-down work of the destructor that touches the profile (PenColor).
    void ExitInstance();
    int ExitCode() const { return m_exitCode; }

    // Document templates, in registration order (template 1 = layer document).
    void AddDocTemplate(std::unique_ptr<CDocTemplate> docTemplate) override;
    CDocTemplate* GetDocTemplate(int resourceId) const override;
    const std::vector<std::unique_ptr<CDocTemplate>>& Templates() const { return m_templates; }
    // Opens a file with the template its extension belongs to; null on failure.
    // Jobs and templates go through m_openJobFile when it is set.
    CDocument* OpenDocumentFile(const std::string& path);
    // The one way a job or template opens, whichever way it arrives (File >
    // Open, the recent files, the command line, a later launch): the layout
    // shows its bars and takes its unit there.
    std::function<CDocument*(const std::string& path, bool isTemplate)> m_openJobFile;
    // The New Picture checks, then a new document of the first template.
    CDocument* CreateNewLayerDoc();
    // What a print says for the user goes to out and err.
    bool ProcessShellCommand(const CCommandLineInfo& info, const StartupServices& services,
                             std::ostream& out, std::ostream& err);
    // The command line's own command, in the instance that starts with it.
    bool ProcessLoneCommand(const CCommandLineInfo& info, const StartupServices& services);
    // Opens a file named outside the program's dialogs; one that does not
    // open is reported with its name and the reasons its open gave.
    CDocument* OpenNamedDocument(const std::string& path);

    void LoadGridSettings();
    void AddRecentFile(const std::string& path) override;
    void RemoveRecentFile(const std::string& path) override;
    // Called after the recent-file list changed (the main frame shows it again).
    std::function<void()> m_recentFilesChanged;

    // File > New: the New Picture dialog, then a layer document.
    void OnFileNew(QWidget* parent);
    void OnAppAbout(QWidget* parent);

    // What the dialogs and views below the shell reach of the object.
    int UnitSetting() const override;
    void SetUnitSetting(int unit) override;
    bool RulersShown() const override;
    void SetRulersShown(bool shown) override;
    bool GridShown() const override;
    int RubberLineSetting() const override;
    bool ZoomComboEdited() const override;
    void SetZoomComboEdited(bool edited) override;
    void NoteLayoutViewOpened() override;
    void SetJobFileOpener(
        std::function<CDocument*(const std::string& path, bool isTemplate)> open) override;
    void ForgetNewDocument() override;

    // The view Print Direct reaches during /p (the active view of the document).
    std::function<CView*(CDocument*)> m_viewOfDocument;

    std::filesystem::path m_programFolder;
    std::string m_title;
    std::unique_ptr<QLockFile> m_instanceLock;
    // Takes the command lines of later launches while this instance runs.
    std::unique_ptr<CInstanceServer> m_instanceServer;
    StartupServices m_services;
    // Opens the files or prints the job of a later launch; its exit code and
    // what its print says, for the launch to print. The notices the command
    // raises go to tell as they come, as well as to the window.
    InstanceAnswer RunHandedCommand(const std::string& workingFolder,
                                    const std::vector<std::string>& args,
                                    const InstanceTell& tell = {});
    int m_nSharedFactor = 0;
    int m_bDisplayGrid = 0;
    GridSettings m_grid;
    int m_bHairCross = 0;
    int m_bShowRulers = 0;  // View > Display Ruler; off at start
    int m_bTiffOption = 0;
    int m_nUnit = 0x10;
    COLORREF m_crForeground = 0;
    COLORREF m_crBackground = 0;
    int m_nForegroundIndex = 0;
    int m_nBackgroundIndex = 0;
    COLORREF m_crDefault[7] = {0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000,
                               0xFFFF00, 0xFF00FF, 0x00FFFF};
    int m_nRubberLine = 0;
    int m_nNewWidth = 1000;
    int m_nNewHeight = 1000;
    int m_nNewBits = 8;
    int m_nNewResolution = 300;
    CDocument* m_pNewDocument = nullptr;
    void* m_pPendingImage = nullptr;
    int m_bZoomComboEdit = 0;
    int m_bCodecFlag = 0;
    int m_bLayoutView = 0;
    std::string m_strPrintToPrinter;  // the printer of a /pt command

    // The image undo of every layer document; the main frame's creation
    // calls Init before anything else.
    std::unique_ptr<CUndoManager> m_pUndoManager;
    // The picture the program last put on the clipboard or read from it, its
    // selection mask (0 selected) and the marker of the bitmap it wrote. The
    // main frame's destructor frees them, before the memory manager goes.
    std::unique_ptr<CTiledImage> m_pClipboardImage;
    std::unique_ptr<CTiledImage> m_pClipboardMask;
    std::uint32_t m_nClipboardMarker = 0;
    // The printer that File > Print Setup sets up and that Print, Print
    // Direct and Print Preview use.
    QPrinter& Printer();

private:
    void HeartbeatThreadProc(std::stop_token stop);

    std::vector<std::unique_ptr<CDocTemplate>> m_templates;
    std::unique_ptr<QPrinter> m_printer;
    int m_exitCode = 0;
    bool m_bPenColoursLoaded = false;
    std::mutex m_heartbeatMutex;
    std::condition_variable_any m_heartbeatWake;
    std::jthread m_heartbeat;
};

extern CTumbexApp* g_theApp;

// The terminate handler of the user-interface thread: one message, then
// every modified document is offered for saving before the process ends
// with -1. It returns when the user cancels a save question.
void FatalErrorHandler();

// The application filter: splash, busy dialog, hair-cross hook, zoom-combo
// hook, in that order; the framework's own handling follows.
class CAppEventFilter : public QObject {
    Q_OBJECT
public:
    using Hook = std::function<bool(QObject*, QEvent*)>;
    bool eventFilter(QObject* watched, QEvent* event) override;
    Hook m_hairCrossHook;
    Hook m_zoomComboHook;
    std::function<const QWidget*()> m_activeView;
};

class CCommandRegistry;
// The application object's commands (File > New, About); the parent is the main window.
void RegisterAppCommands(CCommandRegistry& registry, CTumbexApp& app,
                         std::function<QWidget*()> parent);
