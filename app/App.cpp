#include "app/App.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QSysInfo>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>

#include "app/InstanceChannel.h"
#include "app/ShellDialogs.h"
#include "core/ops/ViewAccess.h"
#include "core/tiles/TiledImage.h"
#include "core/undo/UndoManager.h"
#include "imageio/ImageFile.h"
#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/NoticeScope.h"
#include "platform/Paths.h"
#include "platform/ProcessFolders.h"
#include "printers/PrinterBase.h"
#include "widgets/AppStrings.h"
#include "widgets/CommandIds.h"
#include "widgets/CommandRegistry.h"
#include "widgets/Dialogs.h"
#include "widgets/DocView.h"
#include "widgets/EventDelivery.h"
#include "widgets/MainFrameHost.h"
#include "widgets/StatusProgress.h"

#ifndef ORV_VERSION
#define ORV_VERSION "0.0.0"
#endif

CTumbexApp* g_theApp = nullptr;
int g_threadLanguage = 0;
std::string g_startupDir;

namespace {

constexpr const char* kRecentSection = "Recent File List";
constexpr const char* kRecentCountSection = "Recent File Count";
constexpr int kMaxRecent = 8;

std::string RecentKey(int n) {
    return "File" + std::to_string(n);
}

int RecentCount(const CProfile& p) {
    return std::clamp(p.GetProfileInt(kRecentCountSection, "File Count", 0), 0, kMaxRecent);
}

bool EndsWithNoCase(const std::string& s, std::string_view tail) {
    if (s.size() < tail.size()) {
        return false;
    }
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) !=
            std::tolower(static_cast<unsigned char>(tail[i]))) {
            return false;
        }
    }
    return true;
}

// Reads a profile int, falling back to the default outside [low, high].
int RangedInt(const char* section, const char* key, int def, int low, int high) {
    const int v = GetProfileInt(section, key, def);
    return v < low || v > high ? def : v;
}

// Holds back the plain notices a document's open raises, so that a file the
// user named outside the program (a double-click, a later launch) that does
// not open is reported once, with its name beside the reason. Questions
// still reach the user as they come. Once the open is over, a task it left
// running tells the user directly.
class OpenNoticeCollector : public orv::NoticeTaker {
public:
    struct Notice {
        std::string text;
        std::string caption;
        unsigned type = 0;
    };

    orv::NoticeFate Take(std::string_view text, std::string_view caption, unsigned type) override {
        std::lock_guard lock(m_mutex);
        if (m_over) {
            return orv::NoticeFate::Shown;
        }
        // One failure often reaches the user through two reporters.
        const bool known = std::any_of(m_notices.begin(), m_notices.end(),
                                       [&](const Notice& n) { return n.text == text; });
        if (!known) {
            m_notices.push_back({std::string(text), std::string(caption), type});
        }
        return orv::NoticeFate::Kept;
    }

    // What the open said; the collector takes nothing more.
    std::vector<Notice> End() {
        std::lock_guard lock(m_mutex);
        m_over = true;
        return std::move(m_notices);
    }

private:
    std::mutex m_mutex;
    std::vector<Notice> m_notices;
    bool m_over = false;
};

// Passes the notices a later launch's command raises to that launch as they
// come, so that its user reads at the launch's own terminal why the job did
// not print; the window shows them too, in boxes that stay up for its
// operator without holding the command up, so the launch ends once it has
// been told. Questions are the window's alone: they are answered there. Once
// the command has ended, a task it left running tells the window alone.
class HandedNoticeRoute : public orv::NoticeTaker {
public:
    explicit HandedNoticeRoute(InstanceTell tell) : m_tell(std::move(tell)) {}

    orv::NoticeFate Take(std::string_view text, std::string_view /*caption*/,
                         unsigned /*type*/) override {
        std::lock_guard lock(m_mutex);
        if (m_over) {
            return orv::NoticeFate::Shown;
        }
        if (!text.empty() && m_tell) {
            m_tell(std::string(text));
        }
        return orv::NoticeFate::Posted;
    }

    void End() {
        std::lock_guard lock(m_mutex);
        m_over = true;
    }

private:
    std::mutex m_mutex;
    InstanceTell m_tell;
    bool m_over = false;
};

}  // namespace

// ---- command line ---------------------------------------------------------------

void CCommandLineInfo::Parse(const std::vector<std::string>& args) {
    int printToParams = 0;
    for (const std::string& arg : args) {
        std::string name = arg.empty() ? std::string() : arg.substr(1);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        static const std::set<std::string> kFlags = {
            "p",         "pt",         "dde",         "nologo",    "register",
            "regserver", "unregister", "unregserver", "embedding", "automation"};
        // An absolute path also starts with a slash: only known names are flags.
        const bool flag = !arg.empty() && ((arg[0] == '/' && kFlags.count(name)) || arg[0] == '-');
        if (flag) {
            if (name == "p") {
                m_nShellCommand = FilePrint;
            } else if (name == "pt") {
                m_nShellCommand = FilePrintTo;
            } else if (name == "nologo") {
                m_bShowSplash = false;
            } else if (name == "register" || name == "regserver") {
                m_nShellCommand = AppRegister;
            } else if (name == "unregister" || name == "unregserver") {
                m_nShellCommand = AppUnregister;
            } else if (name == "embedding" || name == "automation") {
                m_bShowSplash = false;
            }
            continue;
        }
        if (m_strFileName.empty()) {
            m_strFileName = arg;
            m_nFileNameArg = static_cast<int>(&arg - args.data());
            if (m_nShellCommand == FileNew || m_nShellCommand == FileNothing) {
                m_nShellCommand = FileOpen;
            }
        } else if (m_nShellCommand == FilePrintTo) {
            std::string* params[] = {&m_strPrinterName, &m_strDriverName, &m_strPortName};
            if (printToParams < 3) {
                *params[printToParams++] = arg;
            }
        }
    }
}

std::vector<std::string> AbsoluteCommandLine(std::vector<std::string> args,
                                             const std::filesystem::path& folder) {
    CCommandLineInfo info;
    info.Parse(args);
    if (info.m_nFileNameArg >= 0 && !folder.empty()) {
        std::string& name = args[static_cast<std::size_t>(info.m_nFileNameArg)];
        if (!name.empty() && std::filesystem::path(name).is_relative()) {
            name = (folder / name).string();
        }
    }
    return args;
}

// ---- free helpers -----------------------------------------------------------------

double ProfileMediaWidthCm(const CProfile& profile) {
    const std::string text = profile.GetProfileString("PrintSetting", "MediaWidth", "164");
    const double width = orv::AtofC(text);
    switch (profile.GetProfileInt("PrintSetting", "MetricFlag", 2)) {
        case 1:
            return width * 0.1;
        case 2:
            return width;
        default:
            return width * 2.54;
    }
}

void AddRecentFile(CProfile& p, const std::string& path) {
    if (!IsProfileText(path)) {
        return;  // a name with a line break cannot be a line of the settings file
    }
    const int count = RecentCount(p);
    int found = 0;
    for (int i = 1; i <= count; ++i) {
        if (p.GetProfileString(kRecentSection, RecentKey(i)) == path) {
            found = i;
            break;
        }
    }
    int last = 0;
    if (found) {
        last = found - 1;
    } else if (count == kMaxRecent) {
        last = kMaxRecent - 1;
    } else {
        p.WriteProfileInt(kRecentCountSection, "File Count", count + 1);
        last = count;
    }
    for (int i = last; i >= 1; --i) {
        p.WriteProfileString(kRecentSection, RecentKey(i + 1),
                             p.GetProfileString(kRecentSection, RecentKey(i)));
    }
    p.WriteProfileString(kRecentSection, RecentKey(1), path);
}

void RemoveRecentFile(CProfile& p, const std::string& path) {
    const int count = RecentCount(p);
    for (int i = 1; i <= count; ++i) {
        if (p.GetProfileString(kRecentSection, RecentKey(i)) != path) {
            continue;
        }
        for (int k = i; k < count; ++k) {
            p.WriteProfileString(kRecentSection, RecentKey(k),
                                 p.GetProfileString(kRecentSection, RecentKey(k + 1)));
        }
        p.DeleteKey(kRecentSection, RecentKey(count));
        p.WriteProfileInt(kRecentCountSection, "File Count", count - 1);
        return;
    }
}

std::vector<std::string> RecentFiles(const CProfile& p) {
    std::vector<std::string> files;
    const int count = RecentCount(p);
    for (int i = 1; i <= count; ++i) {
        std::string f = p.GetProfileString(kRecentSection, RecentKey(i));
        if (!f.empty()) {
            files.push_back(std::move(f));
        }
    }
    return files;
}

int DeleteTempFiles(const std::filesystem::path& folder) {
    int removed = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec)) {
            continue;
        }
        const std::string name = entry.path().filename().string();
        const bool vud = name.size() >= 3 && EndsWithNoCase(name.substr(0, 3), "vud");
        if (vud && (EndsWithNoCase(name, "xjs") || EndsWithNoCase(name, "pcx"))) {
            if (std::filesystem::remove(entry.path(), ec)) {
                ++removed;
            }
        }
    }
    return removed;
}

std::filesystem::path ProfilePath(const std::filesystem::path& programFolder) {
    std::string title = LoadString(IDS_APP_NAME);
    if (title.empty()) {
        title = "orvane";
    }
    return programFolder / (title + ".ini");
}

std::filesystem::path InstanceLockPath() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && *runtime && orv::IsOwnPrivateFolder(runtime)) {
        return std::filesystem::path(runtime) / "ZandrelRIP.lock";
    }
    // A shared temporary folder where another user may have made our name
    // first, and would then take the socket launches hand their command
    // lines to: only a folder of our own, closed to others, is used.
    const auto base = orv::SystemTempFolder();
    std::filesystem::path folder =
        orv::OwnPrivateFolder(base, "orvane-" + std::to_string(getuid()), 15);
    if (folder.empty()) {
        // Every name was taken: a private folder of this launch's own, named
        // after it, so that a later launch removes it once this one has ended.
        static std::mutex mutex;
        static std::filesystem::path made;
        std::lock_guard lock(mutex);
        if (made.empty() || !orv::IsOwnPrivateFolder(made)) {
            const std::string prefix = "orvane-" + std::to_string(getuid()) + "-";
            orv::RemoveFoldersOfEndedProcesses(base, prefix);
            std::error_code notMade;
            made = orv::MakeProcessFolder(base, prefix, notMade);
        }
        // With no folder at all the lock cannot be taken, and start-up says so.
        folder = made.empty() ? std::filesystem::path("/dev/null") : made;
    }
    return folder / "ZandrelRIP.lock";
}

std::filesystem::path InstanceSocketPath() {
    return InstanceLockPath().parent_path() / "orvane-instance.socket";
}

std::string AboutText(const std::filesystem::path& currentFolder) {
    std::string text = FormatId(IDS_FILE_DESCRIPTION, LoadString(IDS_WINDOW_TITLE).c_str()) + "\n" +
                       FormatId(IDS_PRODUCT_NAME, LoadString(IDS_APP_NAME).c_str()) + "\n" +
                       FormatId(IDS_PRODUCT_VERSION, ORV_VERSION) + "\n" +
                       "Copyright (C) Orvane\r\n";
    text +=
        "\n" + FormatId(IDS_COMPUTER_NAME, QSysInfo::machineHostName().left(79).toUtf8().data());
    std::string user;
    if (const passwd* pw = getpwuid(getuid())) {
        user = pw->pw_name;
    }
    text += "\n" + FormatId(IDS_USER_NAME, user.substr(0, 79).c_str());
    unsigned long total = 0, avail = 0, swapFree = 0;
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    unsigned long value = 0;
    std::string unit;
    while (meminfo >> key >> value) {
        std::getline(meminfo, unit);
        if (key == "MemTotal:") {
            total = value;
        } else if (key == "MemAvailable:") {
            avail = value;
        } else if (key == "SwapFree:") {
            swapFree = value;
        }
    }
    const unsigned long load = total ? (total - avail) * 100 / total : 0;
    text += "\n" + FormatId(IDS_MEMORY_STATUS, total, avail, swapFree, load);
    struct statvfs fs {};
    if (::statvfs(currentFolder.c_str(), &fs) == 0) {
        const auto mb = static_cast<int>(static_cast<unsigned long long>(fs.f_bavail) *
                                         fs.f_frsize / 1048576ULL);
        text += "\n" + FormatId(IDS_FREE_SPACE, currentFolder.c_str(), mb);
    }
    return text;
}

// ---- CTumbexApp ---------------------------------------------------------------

CTumbexApp::CTumbexApp(bool startHeartbeat) : m_pUndoManager(std::make_unique<CUndoManager>()) {
    // The dialogs and views below the shell reach whichever object g_theApp names.
    SetAppHostSource([]() -> IAppHost* { return g_theApp; });
    m_programFolder = orv::ProgramFolder();
    if (startHeartbeat) {
        m_heartbeat = std::jthread([this](std::stop_token stop) { HeartbeatThreadProc(stop); });
    }
}

CTumbexApp::~CTumbexApp() {
    // The heartbeat is joined here, before the globals it could touch go.
    if (m_heartbeat.joinable()) {
        m_heartbeat.request_stop();
        m_heartbeatWake.notify_all();
        m_heartbeat.join();
    }
    if (g_theApp == this) {
        g_theApp = nullptr;
    }
}

QPrinter& CTumbexApp::Printer() {
    if (!m_printer) {
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        if (!m_strPrintToPrinter.empty()) {
            m_printer->setPrinterName(QString::fromStdString(m_strPrintToPrinter));
        }
    }
    return *m_printer;
}

void CTumbexApp::HeartbeatThreadProc(std::stop_token stop) {
    std::unique_lock lock(m_heartbeatMutex);
    while (!stop.stop_requested()) {
        m_heartbeatWake.wait_for(lock, stop, std::chrono::milliseconds(100), [] { return false; });
        if (!stop.stop_requested()) {
            g_bHeartbeat.exchange(1);
        }
    }
}

bool CTumbexApp::InitInstance(const std::vector<std::string>& commandLine,
                              const StartupServices& services) {
    g_theApp = this;
    m_exitCode = 1;
    // The named document is the one in the folder the user started from:
    // its name becomes absolute before the main frame moves to the folder
    // of the last session, and a running instance gets it so.
    std::error_code cwdError;
    const auto here = std::filesystem::current_path(cwdError);
    const std::vector<std::string> args =
        AbsoluteCommandLine(commandLine, cwdError ? std::filesystem::path() : here);
    // The title of the boxes below.
    m_title = LoadString(IDS_WINDOW_TITLE);
    // One instance per user.
    m_instanceLock = std::make_unique<QLockFile>(QString::fromStdString(InstanceLockPath()));
    m_instanceLock->setStaleLockTime(0);
    if (!m_instanceLock->tryLock(0)) {
        const bool held = m_instanceLock->error() == QLockFile::LockFailedError;
        m_instanceLock.reset();
        // The running instance takes this launch's files or print job, and
        // what its print says is said here, where the user asked for it: its
        // notices as they come, then where the job went. A stop signal ends
        // the wait; the running instance goes on with the job.
        if (held) {
            const HandOver handed = SendToRunningInstance(
                InstanceSocketPath(), here.string(), args,
                services.stopDescriptor ? services.stopDescriptor() : -1,
                [](const std::string& text) { std::cerr << text << std::endl; });
            switch (handed.end) {
                case HandOver::End::Answered:
                    std::cout << handed.answer.out << std::flush;
                    std::cerr << handed.answer.err << std::flush;
                    m_exitCode = handed.answer.exitCode;
                    return false;
                case HandOver::End::StoppedWaiting:
                    std::cerr << LoadString(IDS_STOPPED_WAITING) << std::endl;
                    return false;
                case HandOver::End::NotTaken:
                    break;
            }
        }
        ShowMessageBox(LoadString(held ? IDS_APP_HAS_RUN : IDS_LOCK_FAILED),
                       MB_OK | MB_ICONINFORMATION, m_title);
        return false;
    }
    // Ink definitions (they report their own failure).
    if (services.loadInkDefine && !services.loadInkDefine()) {
        return false;
    }
    // The profile follows the interface language.
    SetAppProfile(std::make_shared<CProfile>(ProfilePath(m_programFolder)));
    // The folder the program started in.
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (!ec) {
        g_startupDir = cwd.string();
    }
    // The splash follows the command line.
    CCommandLineInfo first;
    first.Parse(args);
    if (services.enableSplash) {
        services.enableSplash(first.m_bShowSplash);
    }
    g_threadLanguage = 0;
    if (services.initMemoryManager) {
        services.initMemoryManager();
    }
    if (services.createMainFrame && !services.createMainFrame()) {
        return false;
    }
    // The colour engine is ready before any document opens: a job's blocks
    // and a picture's embedded profile are converted through it as they load.
    if (services.loadColorSettings) {
        services.loadColorSettings();
    }
    // The logging switch, before a print of the command line: with logging
    // on it is recorded.
    g_produceManageOn = services.produceManageOn ? services.produceManageOn() : 0;
    // Only an explicit command line makes a document. A file that does
    // not open was reported with its name; the program goes on without it.
    CCommandLineInfo second;
    second.m_nShellCommand = CCommandLineInfo::FileNothing;
    second.Parse(args);
    if (!ProcessLoneCommand(second, services) &&
        second.m_nShellCommand != CCommandLineInfo::FileOpen) {
        return false;
    }
    // Later launches hand their command lines to an instance that stays (a
    // print from the command line ends without taking them).
    m_services = services;
    m_instanceServer = std::make_unique<CInstanceServer>(
        InstanceSocketPath(),
        [this](const std::string& folder, const std::vector<std::string>& a,
               const InstanceTell& tell) { return RunHandedCommand(folder, a, tell); });
    m_instanceServer->Listen();
    // The pen colours.
    const auto colour = [](const char* key, int def) {
        return static_cast<COLORREF>(RangedInt("PenColor", key, def, 0, 255));
    };
    m_crForeground = colour("Fr", 0) | colour("Fg", 0) << 8 | colour("Fb", 0) << 16;
    m_crBackground = colour("Br", 255) | colour("Bg", 255) << 8 | colour("Bb", 255) << 16;
    m_nForegroundIndex = RangedInt("PenColor", "FIndex", 0, 0, 255);
    m_nBackgroundIndex = RangedInt("PenColor", "BIndex", 255, 0, 255);
    m_bPenColoursLoaded = true;
    WriteProfileInt("SmudgrLayer", "TypeSel", 4);
    // The window shows with its bars hidden: the first layer view brings
    // the editing toolbar back.
    if (services.showMainWindow) {
        services.showMainWindow();
    }
    g_mainWindowShown = 1;
    m_nRubberLine = GetProfileInt("RubberLine", "m_nRubberLine", 2) & 7;
    m_bTiffOption = GetProfileInt("Option", "kwd7300Tiff", 0);
    ImageFileOptions options = orv::DefaultImageFileOptions();
    options.packBitsTiff = m_bTiffOption != 0;
    options.packBitsPreview = GetProfileInt("Option", "kwd7300TiffPreview", 0) != 0;
    orv::SetDefaultImageFileOptions(options);
    if (services.installTerminateHandler) {
        services.installTerminateHandler();
    }
    LoadGridSettings();
    DeleteTempFiles(m_programFolder);
    m_nUnit = (m_nUnit & ~0xF) | RangedInt("PrintSetting", "Metric", 2, 0, 3);
    if (services.resetRandomTables) {
        services.resetRandomTables();
    }
    m_nSharedFactor = 2;
    g_printerBusy = 0;
    m_exitCode = 0;
    return true;
}

void CTumbexApp::ExitInstance() {
    m_instanceServer.reset();
    m_instanceLock.reset();
    // Colours never read (start-up ended early) must not overwrite the saved ones.
    if (!m_bPenColoursLoaded) {
        return;
    }
    const AppProfileSnapshot snapshot = AppProfile();
    CProfile& p = *snapshot;
    p.WriteProfileInt("PenColor", "Fr", static_cast<int>(m_crForeground & 0xFF));
    p.WriteProfileInt("PenColor", "Fg", static_cast<int>((m_crForeground >> 8) & 0xFF));
    p.WriteProfileInt("PenColor", "Fb", static_cast<int>((m_crForeground >> 16) & 0xFF));
    p.WriteProfileInt("PenColor", "Br", static_cast<int>(m_crBackground & 0xFF));
    p.WriteProfileInt("PenColor", "Bg", static_cast<int>((m_crBackground >> 8) & 0xFF));
    p.WriteProfileInt("PenColor", "Bb", static_cast<int>((m_crBackground >> 16) & 0xFF));
    p.WriteProfileInt("PenColor", "BIndex", m_nBackgroundIndex);
    p.WriteProfileInt("PenColor", "FIndex", m_nForegroundIndex);
}

void CTumbexApp::LoadGridSettings() {
    m_grid.color = orv::AtoiLeading(GetProfileString("ParameterGrid", "Color", "0"));
    m_grid.lineStyle = RangedInt("ParameterGrid", "LineStyle", 0, 0, 2);
    const std::string distance = GetProfileString("ParameterGrid", "Distance", "1.0");
    m_grid.distance = orv::AtofC(distance);
    if (!(m_grid.distance > 0.0038) || !std::isfinite(m_grid.distance)) {
        m_grid.distance = 1.0;
        WriteProfileString("ParameterGrid", "Distance", "1.0");
    }
    m_grid.unit = RangedInt("ParameterGrid", "GridUnit", 0, 0, 3);
    m_grid.small = GetProfileInt("ParameterGrid", "GridSmall", 1);
    if (m_grid.small <= 0 || m_grid.small > 100) {
        m_grid.small = 1;
    }
}

void CTumbexApp::AddRecentFile(const std::string& path) {
    ::AddRecentFile(*AppProfile(), path);
    if (m_recentFilesChanged) {
        m_recentFilesChanged();
    }
}

void CTumbexApp::RemoveRecentFile(const std::string& path) {
    ::RemoveRecentFile(*AppProfile(), path);
    if (m_recentFilesChanged) {
        m_recentFilesChanged();
    }
}

void CTumbexApp::AddDocTemplate(std::unique_ptr<CDocTemplate> docTemplate) {
    m_templates.push_back(std::move(docTemplate));
}

CDocTemplate* CTumbexApp::GetDocTemplate(int resourceId) const {
    for (const auto& t : m_templates) {
        if (t->ResourceId() == resourceId) {
            return t.get();
        }
    }
    return nullptr;
}

CDocument* CTumbexApp::OpenDocumentFile(const std::string& path) {
    const bool isTemplate = EndsWithNoCase(path, ".ptf");
    if ((isTemplate || EndsWithNoCase(path, ".pjf")) && m_openJobFile) {
        return m_openJobFile(path, isTemplate);
    }
    CDocTemplate* t = nullptr;
    if (EndsWithNoCase(path, ".pjf") || isTemplate) {
        t = GetDocTemplate(kTemplateLayout);
    } else {
        t = GetDocTemplate(kTemplateLayer);
    }
    if (!t && !m_templates.empty() && !EndsWithNoCase(path, ".pjf")) {
        t = m_templates.front().get();
    }
    if (!t) {
        ShowMessageBox(LoadString(IDS_NOT_AVAILABLE), MB_OK | MB_ICONINFORMATION);
        return nullptr;
    }
    return t->OpenDocumentFile(path);
}

CDocument* CTumbexApp::CreateNewLayerDoc() {
    if (!m_pPendingImage) {
        if (m_nNewWidth < 1 || m_nNewHeight < 1) {
            ShowMessageBox(LoadString(IDS_TOO_SMALL_SIZE));
            return nullptr;
        }
        if (m_nNewBits != 1 && m_nNewBits != 8 && m_nNewBits != 24) {
            ShowMessageBox(LoadString(IDS_INCORRECT_BIT_COUNT));
            return nullptr;
        }
    }
    m_pNewDocument = nullptr;
    if (m_templates.empty()) {
        ShowMessageBox(LoadString(IDS_NOT_AVAILABLE), MB_OK | MB_ICONINFORMATION);
        return nullptr;
    }
    CDocument* doc = m_templates.front()->OpenDocumentFile({});
    return m_pNewDocument ? m_pNewDocument : doc;
}

CDocument* CTumbexApp::OpenNamedDocument(const std::string& path) {
    std::vector<OpenNoticeCollector::Notice> notices;
    CDocument* doc = nullptr;
    {
        const auto collector = std::make_shared<OpenNoticeCollector>();
        const orv::NoticeScope scope(collector);
        doc = OpenDocumentFile(path);
        notices = collector->End();
    }
    if (doc != nullptr) {
        for (const auto& n : notices) {
            ShowMessageBox(n.text, n.type, n.caption);
        }
        return doc;
    }
    std::string why;
    for (const auto& n : notices) {
        why += (why.empty() ? "" : "\n") + n.text;
    }
    ShowMessageBox(why.empty()
                       ? FormatId(IDS_NAMED_FILE_NOT_OPENED, path.c_str())
                       : FormatId(IDS_NAMED_FILE_NOT_OPENED_BECAUSE, path.c_str(), why.c_str()),
                   MB_OK | MB_ICONERROR);
    return nullptr;
}

bool CTumbexApp::ProcessLoneCommand(const CCommandLineInfo& info, const StartupServices& services) {
    const bool print = info.m_nShellCommand == CCommandLineInfo::FilePrint ||
                       info.m_nShellCommand == CCommandLineInfo::FilePrintTo;
    // Without boxes to show, every message goes to the terminal already.
    if (!print || GetMessageSink() == nullptr) {
        return ProcessShellCommand(info, services, std::cout, std::cerr);
    }
    // A print from the command line is told why it did not print at its
    // terminal as it happens, as a launch handed to a running window is. Its
    // boxes hold it up no more than they would hold that launch, and a
    // question, with nobody at a window who asked for the work, gets the
    // answer that changes nothing; the boxes stay up until the program ends.
    const auto route = std::make_shared<HandedNoticeRoute>(
        [](const std::string& text) { std::cerr << text << std::endl; });
    const struct RouteEnd {
        HandedNoticeRoute& route;
        ~RouteEnd() { route.End(); }
    } routeEnd{*route};
    const orv::NoticeScope scope(route);
    return ProcessShellCommand(info, services, std::cout, std::cerr);
}

InstanceAnswer CTumbexApp::RunHandedCommand(const std::string& workingFolder,
                                            const std::vector<std::string>& args,
                                            const InstanceTell& tell) {
    // Whatever the command raises, here or on the executor's workers it
    // hands tasks to, is this launch's; what the window's event loops
    // deliver meanwhile is not.
    const auto route = std::make_shared<HandedNoticeRoute>(tell);
    const struct RouteEnd {
        HandedNoticeRoute& route;
        ~RouteEnd() { route.End(); }
    } routeEnd{*route};
    const orv::NoticeScope scope(route);
    CCommandLineInfo info;
    info.m_nShellCommand = CCommandLineInfo::FileNothing;
    // A launch sends absolute names; any still relative is read against the
    // launch's own folder, not this instance's.
    info.Parse(AbsoluteCommandLine(args, workingFolder));
    const int savedExitCode = m_exitCode;
    const std::string savedPrinter = m_strPrintToPrinter;
    std::ostringstream out;
    std::ostringstream err;
    const bool opened = ProcessShellCommand(info, m_services, out, err);
    InstanceAnswer answer;
    answer.exitCode = 0;
    switch (info.m_nShellCommand) {
        case CCommandLineInfo::FilePrint:
        case CCommandLineInfo::FilePrintTo:
            answer.exitCode = m_exitCode;
            break;
        case CCommandLineInfo::FileOpen:
            answer.exitCode = opened ? 0 : 1;
            break;
        default:
            break;
    }
    m_exitCode = savedExitCode;
    m_strPrintToPrinter = savedPrinter;
    answer.out = out.str();
    answer.err = err.str();
    return answer;
}

bool CTumbexApp::ProcessShellCommand(const CCommandLineInfo& info, const StartupServices& services,
                                     std::ostream& out, std::ostream& err) {
    switch (info.m_nShellCommand) {
        case CCommandLineInfo::FileOpen:
            return OpenNamedDocument(info.m_strFileName) != nullptr;
        case CCommandLineInfo::AppRegister:
        case CCommandLineInfo::AppUnregister:
            m_exitCode = 0;
            return false;
        case CCommandLineInfo::FilePrint:
        case CCommandLineInfo::FilePrintTo: {
            m_exitCode = 1;
            const bool to = info.m_nShellCommand == CCommandLineInfo::FilePrintTo;
            if (to && services.printerExists && !services.printerExists(info.m_strPrinterName)) {
                ShowMessageBox(LoadString(IDS_FAILED_START_PRINT), MB_OK | MB_ICONERROR);
                return false;
            }
            if (info.m_strFileName.empty()) {
                ShowMessageBox(LoadString(IDS_FAILED_START_PRINT), MB_OK | MB_ICONERROR);
                return false;
            }
            m_strPrintToPrinter = to ? info.m_strPrinterName : std::string();
            if (EndsWithNoCase(info.m_strFileName, ".pjf")) {
                if (services.printJobFile &&
                    services.printJobFile(info.m_strFileName, m_strPrintToPrinter, out, err)) {
                    m_exitCode = 0;
                }
                return false;
            }
            CDocument* doc = OpenDocumentFile(info.m_strFileName);
            if (!doc) {
                return false;
            }
            CView* view = m_viewOfDocument ? m_viewOfDocument(doc)
                                           : (doc->Views().empty() ? nullptr : doc->Views()[0]);
            // A view that prints reports its own failure, with its reason:
            // one failure is one message.
            if (view == nullptr || !view->HandlesCommand(ID_FILE_PRINT_DIRECT)) {
                ShowMessageBox(LoadString(IDS_FAILED_START_PRINT), MB_OK | MB_ICONERROR);
            } else if (view->OnCmdMsg(ID_FILE_PRINT_DIRECT, nullptr)) {
                m_exitCode = 0;
            }
            doc->SetModifiedFlag(false);
            if (CDocTemplate* t = doc->GetDocTemplate()) {
                t->CloseDocument(doc);
            }
            return false;
        }
        case CCommandLineInfo::FileNew:
        case CCommandLineInfo::FileDDE:
        case CCommandLineInfo::FileNothing:
            return true;
    }
    return true;
}

void CTumbexApp::OnFileNew(QWidget* parent) {
    CNewPictureDlg dlg(parent);
    dlg.m_nWidthPixels = m_nNewWidth;
    dlg.m_nHeightPixels = m_nNewHeight;
    dlg.m_nBitCount = m_nNewBits;
    dlg.m_nResolution = m_nNewResolution;
    if (dlg.DoModal() != IDOK) {
        return;
    }
    m_nNewWidth = dlg.m_nWidthPixels;
    m_nNewHeight = dlg.m_nHeightPixels;
    m_nNewBits = dlg.m_nBitCount;
    m_nNewResolution = dlg.m_nResolution;
    m_pPendingImage = nullptr;
    CreateNewLayerDoc();
}

void CTumbexApp::OnAppAbout(QWidget* parent) {
    CAboutDlg dlg(parent);
    dlg.exec();
}

// ---- fatal errors and the application filter ----------------------------------------

void FatalErrorHandler() {
    // The program ends here, whatever was being delivered: its message and
    // the save questions wait for the operator, as the quit path's do.
    const orv::OperatorScope ending;
    ShowMessageBox(LoadString(IDS_ILLEGAL_OPERATION), MB_OK | MB_ICONERROR);
    if (g_theApp) {
        for (const auto& t : g_theApp->Templates()) {
            const auto& docs = t->Documents();
            for (const auto& doc : docs) {
                // Each modified document gets its save question; Cancel
                // returns, and the caller ends the process.
                if (!doc->SaveModified()) {
                    return;
                }
            }
        }
    }
    std::_Exit(-1);
}

bool CAppEventFilter::eventFilter(QObject* watched, QEvent* event) {
    if (CSplashWnd::PreTranslateAppMessage(watched, event)) {
        return true;
    }
    if (BusyDlgFilterMessage(watched, event, m_activeView ? m_activeView() : nullptr)) {
        return true;
    }
    if (m_hairCrossHook && m_hairCrossHook(watched, event)) {
        return true;
    }
    if (m_zoomComboHook && m_zoomComboHook(watched, event)) {
        return true;
    }
    return false;
}

void RegisterAppCommands(CCommandRegistry& registry, CTumbexApp& app,
                         std::function<QWidget*()> parent) {
    registry.SetHandler(
        ID_FILE_NEW, CmdLevel::App, [&app, parent] { app.OnFileNew(parent ? parent() : nullptr); },
        [&app](CCmdUI& ui) { ui.Enable(!app.Templates().empty()); });
    registry.SetHandler(ID_APP_ABOUT, CmdLevel::App,
                        [&app, parent] { app.OnAppAbout(parent ? parent() : nullptr); });
    // Undo and Redo work on the active layer of the active view.
    const auto repaint = [] {
        if (g_appState.g_pActiveView != nullptr) {
            g_appState.g_pActiveView->Invalidate(true);
        }
    };
    for (unsigned id : {ID_UNDO, ID_EDIT_UNDO}) {
        registry.SetHandler(id, CmdLevel::MainFrame, [&app, repaint] {
            app.m_pUndoManager->Undo();
            repaint();
        });
    }
    registry.SetHandler(ID_EDIT_REDO, CmdLevel::MainFrame, [&app, repaint] {
        app.m_pUndoManager->Redo();
        repaint();
    });
    registry.SetHandler(
        ID_REDO, CmdLevel::MainFrame,
        [&app, repaint] {
            app.m_pUndoManager->Redo();
            repaint();
        },
        [&app](CCmdUI& ui) { ui.Enable(app.m_pUndoManager->m_nRedoCount != 0); });
    registry.SetHandler(ID_FILE_PRINT_SETUP, CmdLevel::App, [&app, parent] {
        QPageSetupDialog dialog(&app.Printer(), parent ? parent() : nullptr);
        dialog.exec();
    });
}
