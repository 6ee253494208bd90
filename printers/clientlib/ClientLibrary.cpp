// The reference printer-client library: it behaves as a printer would, with
// the channels, mode, resolution and dot sizes of a small settings file, and
// records what it is sent so a person can look at it: one TIFF per channel
// and task (1- or 2-bit, a set value is ink) and a log of every call.
//
// Settings ("key=value" lines) come from $VEDEZOZERAVU_CONFIG, else from
// VEDEzozerAvu.ini beside the library:
//   Channels, PrinterName, PrintAreaWidthMM, Mode, ModeText, HorRes, VerRes,
//   BitsPerDot (1 or 2), DotSizes (1 or 3), Levels and Codes (three values
//   each: small, medium, large), ModeTag, ServerUp (0 or 1), OutputFolder,
//   BusyFromRow (the row from which the printer answers busy for good, as
//   one out of media does; -1, the default, never).

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#pragma GCC visibility push(default)
#include "printers/XjmClientApi.h"
#pragma GCC visibility pop
#include "printers/pluginkit/ReferencePlugin.h"

namespace {

namespace fs = std::filesystem;

struct Settings {
    int channels = 4;
    std::string printerName = "ReferencePrinter";
    double areaWidthMm = 1600;
    int mode = 0;
    std::string modeText = "720*720";
    double horRes = 720;
    double verRes = 720;
    int bitsPerDot = 1;
    int dotSizes = 1;
    int levels[3] = {800, 1600, 2550};
    int codes[3] = {1, 2, 3};
    int modeTag = 7;
    bool serverUp = true;
    fs::path outputFolder;
    int busyFromRow = -1;
};

// The last failure: its short text and, when it is about a file or folder
// of the task, which one and the OS error beneath it.
struct LastError {
    std::string text;
    fs::path file;
    int osError = 0;
    bool folder = false;
};

struct Task {
    int height = 0;
    int width = 0;
    int rowsWritten = 0;
    bool started = false;
    bool finished = true;
    std::optional<LastError> startFailure;  // why the last start failed
    bool saidBusy = false;                  // the log tells once that the printer holds its rows
    orv::refplugin::ChannelImages images;
};

std::mutex g_mutex;
Settings g_settings;
bool g_loaded = false;
Task g_task;
LastError g_lastError{"no error", {}, 0, false};

using orv::refplugin::CopyText;
using orv::refplugin::ToDouble;
using orv::refplugin::ToInt;

fs::path LibraryFolder() {
    return orv::refplugin::LibraryFolder(reinterpret_cast<void*>(&XJMRequestConnect));
}

void ToTriple(const std::string& v, int out[3]) {
    std::stringstream ss(v);
    std::string item;
    for (int i = 0; i < 3 && std::getline(ss, item, ','); ++i) {
        out[i] = ToInt(item, out[i]);
    }
}

void LoadSettings() {
    Settings s;
    const fs::path file =
        orv::refplugin::SettingsFile("VEDEZOZERAVU_CONFIG", LibraryFolder() / "VEDEzozerAvu.ini");
    s.outputFolder = LibraryFolder() / "VEDEzozerAvu-output";
    orv::refplugin::ReadSettings(file, [&s](const std::string& key, const std::string& value) {
        if (key == "Channels")
            s.channels = ToInt(value, s.channels);
        else if (key == "PrinterName")
            s.printerName = value;
        else if (key == "PrintAreaWidthMM")
            s.areaWidthMm = ToDouble(value, s.areaWidthMm);
        else if (key == "Mode")
            s.mode = ToInt(value, s.mode);
        else if (key == "ModeText")
            s.modeText = value;
        else if (key == "HorRes")
            s.horRes = ToDouble(value, s.horRes);
        else if (key == "VerRes")
            s.verRes = ToDouble(value, s.verRes);
        else if (key == "BitsPerDot")
            s.bitsPerDot = ToInt(value, s.bitsPerDot);
        else if (key == "DotSizes")
            s.dotSizes = ToInt(value, s.dotSizes);
        else if (key == "Levels")
            ToTriple(value, s.levels);
        else if (key == "Codes")
            ToTriple(value, s.codes);
        else if (key == "ModeTag")
            s.modeTag = ToInt(value, s.modeTag);
        else if (key == "ServerUp")
            s.serverUp = ToInt(value, 1) != 0;
        else if (key == "OutputFolder")
            s.outputFolder = value;
        else if (key == "BusyFromRow")
            s.busyFromRow = ToInt(value, s.busyFromRow);
    });
    s.channels = std::clamp(s.channels, 1, 32);
    if (s.bitsPerDot != 2) {
        s.bitsPerDot = 1;
    }
    g_settings = s;
    g_loaded = true;
}

const Settings& Config() {
    if (!g_loaded) {
        LoadSettings();
    }
    return g_settings;
}

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    orv::refplugin::AppendLog(Config().outputFolder, format, args);
    va_end(args);
}

std::size_t RowBytes() {
    return (static_cast<std::size_t>(g_task.width) * static_cast<std::size_t>(Config().bitsPerDot) +
            7) /
           8;
}

// False when a task to be kept could not give its files their names.
bool DropTask(bool keepFiles) {
    const bool named = g_task.images.Close(keepFiles);
    g_task.started = false;
    g_task.finished = true;
    return named;
}

void Fail(std::string text) {
    g_lastError = {std::move(text), {}, 0, false};
}

// The library's error text holds the brief form of a problem, and its file
// and OS error go with it: the log and the console get the whole of it,
// with the folder or file it names.
void Fail(const orv::refplugin::ChannelImages::Problem& problem) {
    Log("%s", problem.whole.c_str());
    std::fprintf(stderr, "VEDEzozerAvu: %s\n", problem.whole.c_str());
    g_lastError = {problem.brief, problem.file, problem.osError, problem.folder};
}

}  // namespace

extern "C" {

int XJMRequestConnect(void) {
    std::lock_guard lock(g_mutex);
    LoadSettings();
    Log("XJMRequestConnect -> %d", g_settings.serverUp ? 1 : 0);
    return g_settings.serverUp ? 1 : 0;
}

int XJMGetPrinterName(char* text, int size) {
    std::lock_guard lock(g_mutex);
    CopyText(Config().printerName, text, size > 0 ? static_cast<std::size_t>(size) : 0);
    return 1;
}

double XJMGetPrintAreaWidthInMM(void) {
    std::lock_guard lock(g_mutex);
    return Config().areaWidthMm;
}

int XJMGetColorChannels(void) {
    std::lock_guard lock(g_mutex);
    return Config().channels;
}

int XJMGetModeCapicity(void) {
    return 1;
}

int XJMGetModeText(int mode, char* text) {
    std::lock_guard lock(g_mutex);
    CopyText(mode == Config().mode ? Config().modeText : "unknown", text, XJM_MODE_TEXT_SIZE);
    return 1;
}

int XJMGetWaveModeCapicity(void) {
    return 1;
}

int XJMGetWaveModeText(int, char* text) {
    CopyText("normal", text, XJM_MODE_TEXT_SIZE);
    return 1;
}

void XJMDisConnect(void) {
    std::lock_guard lock(g_mutex);
    Log("XJMDisConnect");
}

int XJMRequestPrePrint(void) {
    std::lock_guard lock(g_mutex);
    const bool busy = g_task.started && !g_task.finished;
    Log("XJMRequestPrePrint -> %d", busy ? 1 : 0);
    if (busy) {
        Fail("a task is still printing");
        return 1;
    }
    return 0;
}

int XJMSetPrintMode(int) {
    return 1;
}
int XJMSetWaveMode(int) {
    return 1;
}
int XJMSetBiPrinting(int) {
    return 1;
}
int XJMSetSkipEmpty(int) {
    return 1;
}
int XJMGetWavePrintMode(void) {
    return 0;
}
int XJMGetBiPrinting(void) {
    return 1;
}
int XJMGetSkipEmpty(void) {
    return 0;
}
double XJMCompleteLength(void) {
    return 0;
}

int XJMSetStartPosition(int x, int y) {
    std::lock_guard lock(g_mutex);
    Log("XJMSetStartPosition %d %d", x, y);
    return 1;
}

int XJMGetPrintMode(void) {
    std::lock_guard lock(g_mutex);
    return Config().mode;
}

int XJMGetModeRes(double* hor, double* ver) {
    std::lock_guard lock(g_mutex);
    if (hor)
        *hor = Config().horRes;
    if (ver)
        *ver = Config().verRes;
    return 1;
}

int XJMSetTaskHeight(int rows) {
    std::lock_guard lock(g_mutex);
    Log("XJMSetTaskHeight %d", rows);
    DropTask(false);
    g_task.height = std::max(rows, 0);
    return 1;
}

int XJMRequestStartPrint(int width) {
    std::lock_guard lock(g_mutex);
    const Settings& s = Config();
    Log("XJMRequestStartPrint %d", width);
    g_task.width = std::max(width, 0);
    g_task.rowsWritten = 0;
    g_task.started = true;
    g_task.finished = false;
    g_task.startFailure.reset();
    g_task.saidBusy = false;
    if (!g_task.images.Create(s.outputFolder, s.channels, std::max(g_task.width, 1),
                              std::max(g_task.height, 1), s.bitsPerDot, s.horRes, s.verRes)) {
        if (g_task.images.LastProblem().empty()) {
            Fail("cannot create the output image");
        } else {
            Fail(g_task.images.LastProblem());
        }
        g_task.startFailure = g_lastError;
        DropTask(false);
        return 0;
    }
    return 1;
}

int XJMWriteOneRow(const unsigned char* const* rows) {
    std::lock_guard lock(g_mutex);
    if (!g_task.started || g_task.finished) {
        // The rows of a task that could not start say why it did not.
        if (g_task.startFailure) {
            g_lastError = *g_task.startFailure;
        } else {
            Fail("no task is open");
        }
        Log("XJMWriteOneRow -> -1 (%s)", g_lastError.text.c_str());
        return -1;
    }
    if (g_task.rowsWritten >= g_task.height) {
        Fail("more rows than the task height");
        Log("XJMWriteOneRow -> -1 (%s)", g_lastError.text.c_str());
        return -1;
    }
    if (Config().busyFromRow >= 0 && g_task.rowsWritten >= Config().busyFromRow) {
        if (!g_task.saidBusy) {
            Log("XJMWriteOneRow busy from row %d", g_task.rowsWritten);
            g_task.saidBusy = true;
        }
        return 1;
    }
    // A task of width 0 still has images one dot wide, whose rows stay blank.
    if (!g_task.images.WriteRow(rows, RowBytes(), g_task.rowsWritten)) {
        Fail(g_task.images.LastProblem());
        return -1;
    }
    ++g_task.rowsWritten;
    Log("XJMWriteOneRow %d", g_task.rowsWritten - 1);
    return 0;
}

int XJMRequestFlushing(void) {
    std::lock_guard lock(g_mutex);
    Log("XJMRequestFlushing rows %d of %d", g_task.rowsWritten, g_task.height);
    if (!DropTask(g_task.rowsWritten == g_task.height)) {
        Fail(g_task.images.LastProblem());
        return 0;
    }
    return 1;
}

int XJMRequestCancelTask(void) {
    std::lock_guard lock(g_mutex);
    Log("XJMRequestCancelTask");
    DropTask(false);
    return 1;
}

int XJMGetTaskStatus(void) {
    std::lock_guard lock(g_mutex);
    return g_task.finished ? 1 : 0;
}

int XJMGetLastError(char* text) {
    std::lock_guard lock(g_mutex);
    CopyText(g_lastError.text, text, XJM_ERROR_TEXT_SIZE);
    return 1;
}

int XJMGetLastErrorFile(char* path, int size, int* isFolder) {
    std::lock_guard lock(g_mutex);
    if (g_lastError.osError == 0 || g_lastError.file.empty()) {
        return 0;
    }
    CopyText(g_lastError.file.string(), path, size > 0 ? static_cast<std::size_t>(size) : 0);
    if (isFolder != nullptr) {
        *isFolder = g_lastError.folder ? 1 : 0;
    }
    return g_lastError.osError;
}

int XJMGetVariableDotCapicity(int* bitsPerDot, int* levels, int* codes) {
    std::lock_guard lock(g_mutex);
    const Settings& s = Config();
    if (bitsPerDot)
        *bitsPerDot = s.bitsPerDot;
    for (int i = 0; i < 3; ++i) {
        if (levels)
            levels[i + 1] = s.levels[i];
        if (codes)
            codes[i + 1] = s.codes[i];
    }
    return s.dotSizes == 3 ? 3 : 1;
}

int XJMGetModeVariableTag(int, int* tag) {
    std::lock_guard lock(g_mutex);
    if (tag)
        *tag = Config().modeTag;
    return 1;
}

int XJMGetDestination(char* text, int size) {
    std::lock_guard lock(g_mutex);
    if (text == nullptr || size <= 0) {
        return 0;
    }
    CopyText(Config().outputFolder.string(), text, static_cast<std::size_t>(size));
    return 1;
}

}  // extern "C"
