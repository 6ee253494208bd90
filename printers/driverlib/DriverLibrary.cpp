// The reference driver plug-in: it behaves as a package printer's driver
// would, with the channels, modes, resolution and copy gap of a small
// settings file, and records what it is sent: one 1-bit TIFF per channel and
// task (a set bit is ink) and a log of every call. Its set-up only logs.
//
// Settings ("key=value" lines) come from $RARAVODODA_CONFIG, else from
// RARAvododa.ini beside the library: Channels, Mode, ModeSpec<n>, HorRes,
// VerRes, Gap, OutputFolder.

#include <dlfcn.h>
#include <tiffio.h>

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#pragma GCC visibility push(default)
#include "printers/XjpDriverApi.h"
#pragma GCC visibility pop
#include "printers/OutputTaskNumber.h"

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

struct TiffCloser {
    void operator()(TIFF* t) const {
        if (t != nullptr) {
            TIFFClose(t);
        }
    }
};

struct Task {
    int height = 0;
    int width = 0;
    int rowsWritten = 0;
    bool open = false;
    std::vector<std::unique_ptr<TIFF, TiffCloser>> images;
    std::vector<fs::path> paths;
};

std::mutex g_mutex;
Settings g_settings;
bool g_loaded = false;
Task g_task;
int g_taskNumber = 0;

fs::path LibraryFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&XJPGetRes), &info) != 0 && info.dli_fname) {
        return fs::path(info.dli_fname).parent_path();
    }
    return fs::current_path();
}

int ToInt(const std::string& v, int fallback) {
    int out = fallback;
    std::from_chars(v.data(), v.data() + v.size(), out);
    return out;
}

double ToDouble(const std::string& v, double fallback) {
    double out = fallback;
    std::from_chars(v.data(), v.data() + v.size(), out);
    return out;
}

const Settings& Config() {
    if (g_loaded) {
        return g_settings;
    }
    Settings s;
    const char* env = std::getenv("RARAVODODA_CONFIG");
    const fs::path file = env && *env ? fs::path(env) : LibraryFolder() / "RARAvododa.ini";
    s.outputFolder = LibraryFolder() / "RARAvododa-output";
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const auto eq = line.find('=');
        if (line.empty() || line[0] == '#' || line[0] == ';' || eq == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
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
    }
    s.channels = std::clamp(s.channels, 1, 10);
    g_settings = s;
    g_loaded = true;
    return g_settings;
}

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    const Settings& s = Config();
    std::error_code ec;
    fs::create_directories(s.outputFolder, ec);
    FILE* f = std::fopen((s.outputFolder / "calls.log").c_str(), "a");
    if (f == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fputc('\n', f);
    std::fclose(f);
}

void DropTask(bool keepFiles) {
    g_task.images.clear();  // closes the files
    if (!keepFiles) {
        for (const auto& p : g_task.paths) {
            std::error_code ec;
            fs::remove(p, ec);
        }
    }
    g_task.paths.clear();
    g_task.open = false;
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
    const std::string description = it != descriptions.end() ? it->second : "unknown mode";
    const std::size_t n = std::min<std::size_t>(description.size(), XJP_MODE_SPEC_SIZE - 1);
    std::memcpy(text, description.data(), n);
    text[n] = '\0';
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
    std::error_code ec;
    fs::create_directories(s.outputFolder, ec);
    // Earlier tasks in the folder, of this program or another, stay as they are.
    g_taskNumber = orv::ClaimTaskNumber(s.outputFolder);
    if (g_taskNumber == 0) {
        DropTask(false);
        return 0;
    }
    for (int c = 0; c < s.channels; ++c) {
        const fs::path path = orv::TaskChannelFile(s.outputFolder, g_taskNumber, c);
        TIFF* t = TIFFOpen(path.c_str(), "w");
        if (t == nullptr) {
            DropTask(false);
            return 0;
        }
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(rows));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(1));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(1));
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(64));
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(s.horRes));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(s.verRes));
        g_task.images.emplace_back(t);
        g_task.paths.push_back(path);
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
    Log("XJPTaskFlush rows %d of %d -> %d", g_task.rowsWritten, g_task.height, complete ? 1 : -1);
    DropTask(complete);
    return complete ? 1 : -1;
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
    std::vector<unsigned char> row(bytes, 0);
    for (std::size_t c = 0; c < g_task.images.size(); ++c) {
        std::memcpy(row.data(), rows[c], bytes);
        if (TIFFWriteScanline(g_task.images[c].get(), row.data(),
                              static_cast<std::uint32_t>(g_task.rowsWritten), 0) < 0) {
            Log("XJPWriteOne -> 0 (image write failed)");
            return 0;
        }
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
