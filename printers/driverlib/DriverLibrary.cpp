// The reference driver plug-in: it behaves as a package printer's driver
// would, with the channels, modes, resolution and copy gap of a small
// settings file, and records what it is sent: one 1-bit TIFF per channel and
// task (a set bit is ink) and a log of every call. Its set-up only logs.
//
// Settings ("key=value" lines) come from $RARAVODODA_CONFIG, else from
// RARAvododa.ini beside the library: Channels, Mode, ModeSpec<n>, HorRes,
// VerRes, Gap, OutputFolder.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#pragma GCC visibility push(default)
#include "printers/XjpDriverApi.h"
#pragma GCC visibility pop
#include "printers/pluginkit/ReferencePlugin.h"

namespace {

namespace fs = std::filesystem;

struct Settings {
    int channels = 4;
    int mode = 0;
    std::map<int, std::string> modeSpecs;
    double horRes = 720;
    double verRes = 720;
    int gap = 20;
    fs::path outputFolder;
};

struct Task {
    int height = 0;
    int width = 0;
    int rowsWritten = 0;
    bool open = false;
    orv::refplugin::ChannelImages images;
};

std::mutex g_mutex;
Settings g_settings;
bool g_loaded = false;
Task g_task;

using orv::refplugin::ToDouble;
using orv::refplugin::ToInt;

fs::path LibraryFolder() {
    return orv::refplugin::LibraryFolder(reinterpret_cast<void*>(&XJPGetRes));
}

const Settings& Config() {
    if (g_loaded) {
        return g_settings;
    }
    Settings s;
    const fs::path file =
        orv::refplugin::SettingsFile("RARAVODODA_CONFIG", LibraryFolder() / "RARAvododa.ini");
    s.outputFolder = LibraryFolder() / "RARAvododa-output";
    orv::refplugin::ReadSettings(file, [&s](const std::string& key, const std::string& value) {
        if (key == "Channels")
            s.channels = ToInt(value, s.channels);
        else if (key == "Mode")
            s.mode = ToInt(value, s.mode);
        else if (key.rfind("ModeSpec", 0) == 0)
            s.modeSpecs[ToInt(key.substr(8), -1)] = value;
        else if (key == "HorRes")
            s.horRes = ToDouble(value, s.horRes);
        else if (key == "VerRes")
            s.verRes = ToDouble(value, s.verRes);
        else if (key == "Gap")
            s.gap = ToInt(value, s.gap);
        else if (key == "OutputFolder")
            s.outputFolder = value;
    });
    s.channels = std::clamp(s.channels, 1, 10);
    g_settings = s;
    g_loaded = true;
    return g_settings;
}

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    orv::refplugin::AppendLog(Config().outputFolder, format, args);
    va_end(args);
}

// False when a task to be kept could not give its files their names.
bool DropTask(bool keepFiles) {
    const bool named = g_task.images.Close(keepFiles);
    g_task.open = false;
    return named;
}

// This library's calls carry no error text: its log and the console say why
// a call failed.
void Tell(const char* call, int answer, const std::string& problem) {
    Log("%s -> %d (%s)", call, answer, problem.c_str());
    std::fprintf(stderr, "RARAvododa: %s\n", problem.c_str());
}

}  // namespace

extern "C" {

int XJPGetColorChannels(void) {
    std::lock_guard lock(g_mutex);
    return Config().channels;
}

int XJPGetMode(void) {
    std::lock_guard lock(g_mutex);
    return Config().mode;
}

int XJPGetModeSpec(int mode, char* text) {
    std::lock_guard lock(g_mutex);
    const auto& descriptions = Config().modeSpecs;
    const auto it = descriptions.find(mode);
    orv::refplugin::CopyText(it != descriptions.end() ? it->second : "unknown mode", text,
                             XJP_MODE_SPEC_SIZE);
    return 1;
}

int XJPGetRes(double* hor, double* ver) {
    std::lock_guard lock(g_mutex);
    if (hor)
        *hor = Config().horRes;
    if (ver)
        *ver = Config().verRes;
    return 1;
}

int XJPDriverSet(void) {
    std::lock_guard lock(g_mutex);
    Log("XJPDriverSet");
    return 1;
}

int XJPStartTask(int width, int rows) {
    std::lock_guard lock(g_mutex);
    const Settings& s = Config();
    Log("XJPStartTask %d %d", width, rows);
    DropTask(false);
    if (width < 1 || rows < 1) {
        return 0;
    }
    g_task.width = width;
    g_task.height = rows;
    g_task.rowsWritten = 0;
    if (!g_task.images.Create(s.outputFolder, s.channels, width, rows, 1, s.horRes, s.verRes)) {
        if (!g_task.images.LastProblem().empty()) {
            Tell("XJPStartTask", 0, g_task.images.LastProblem().whole);
        }
        DropTask(false);
        return 0;
    }
    g_task.open = true;
    return 1;
}

int XJPCancelTask(void) {
    std::lock_guard lock(g_mutex);
    Log("XJPCancelTask");
    DropTask(false);
    return 1;
}

int XJPTaskFlush(void) {
    std::lock_guard lock(g_mutex);
    if (!g_task.open) {
        Log("XJPTaskFlush -> -1 (no task)");
        return -1;
    }
    const bool complete = g_task.rowsWritten == g_task.height;
    // A task whose files cannot take their names is not printed.
    const bool named = DropTask(complete);
    const int answer = complete && named ? 1 : -1;
    Log("XJPTaskFlush rows %d of %d -> %d", g_task.rowsWritten, g_task.height, answer);
    if (!named) {
        Tell("XJPTaskFlush", answer, g_task.images.LastProblem().whole);
    }
    return answer;
}

int XJPCanWriteNext(void) {
    std::lock_guard lock(g_mutex);
    return g_task.open && g_task.rowsWritten < g_task.height ? 1 : -1;
}

int XJPWriteOne(const unsigned char* const* rows) {
    std::lock_guard lock(g_mutex);
    if (!g_task.open || g_task.rowsWritten >= g_task.height) {
        Log("XJPWriteOne -> 0 (no room)");
        return 0;
    }
    const std::size_t bytes = (static_cast<std::size_t>(g_task.width) + 7) / 8;
    if (!g_task.images.WriteRow(rows, bytes, g_task.rowsWritten)) {
        Tell("XJPWriteOne", 0, g_task.images.LastProblem().whole);
        return 0;
    }
    ++g_task.rowsWritten;
    return 1;
}

int XJPGetBlockPrintGap(int blockHeight, int* gapRows) {
    std::lock_guard lock(g_mutex);
    Log("XJPGetBlockPrintGap %d -> %d", blockHeight, Config().gap);
    if (gapRows)
        *gapRows = Config().gap;
    return 1;
}

}  // extern "C"
