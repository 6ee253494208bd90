// Closing any descriptor of a file drops every record lock the process holds
// on it, so a file the program is named (on the command line, by another
// launch, in a dialog, typed, or by a job or group) is opened only through
// the one routine that first judges it by a path-only descriptor and refuses
// the files of an open database connection (orv::OpenNamedFile, with CFile,
// NamedFileStream and OpenNamedStream over it). No other library source opens
// a file by name with the C library, POSIX, iostreams or a library's own
// opener; the few that open files nobody names (the program's own settings,
// /proc, its temporary files, the database itself) are listed here with why.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "structure/SourceTree.h"

namespace {

namespace fs = std::filesystem;
using orv::test::structure::IsIdentifierChar;
using orv::test::structure::NamesWord;

// Whether the line calls POSIX open() with arguments, as ::open or open:
// not a member named open, and not a dialog's open().
bool CallsPosixOpen(const std::string& line) {
    for (std::size_t at = line.find("open("); at != std::string::npos;
         at = line.find("open(", at + 1)) {
        if (at > 0 && IsIdentifierChar(line[at - 1])) {
            continue;
        }
        if (line.compare(at, 6, "open()") == 0) {
            continue;
        }
        const std::string before = line.substr(0, at);
        if (before.ends_with(".") || before.ends_with("->")) {
            continue;
        }
        if (before.ends_with("::") && before.size() > 2 &&
            IsIdentifierChar(before[before.size() - 3])) {
            continue;
        }
        return true;
    }
    return false;
}

// Ways to open a file by its name other than the one routine.
const char* const kOpeners[] = {
    "fopen",
    "fopen64",
    "freopen",
    "open64",
    "openat",
    "openat2",
    "creat",
    "ifstream",
    "ofstream",
    "fstream",
    "filebuf",
    "gzopen",
    "BZ2_bzopen",
    "TIFFOpen",
    "TIFFOpenExt",
    "QFile",
    "QSaveFile",
    "QImageReader",
    "QImageWriter",
    "cmsOpenProfileFromFile",
    "copy_file",
    "dlopen",
    "cmsSaveProfileToFile",
    "sqlite3_open",
    "sqlite3_open_v2",
};

// The routine's own home.
const char* const kTheRoutine[] = {"platform/LockedFiles.cpp", "platform/File.cpp"};

// Files nobody names, opened by name on purpose; each line holding the text.
struct Allowed {
    const char* file;
    const char* text;
    const char* why;
};
const Allowed kAllowed[] = {
    {"proddb/AdoConnection.cpp", "sqlite3_open_v2(", "the database file itself"},
    {"proddb/ProduceDB.cpp", "O_WRONLY | O_CREAT | O_EXCL", "the database file, made anew"},
    {"proddb/ProduceDB.cpp", "O_PATH | O_NOFOLLOW", "the log files' modes, by path only"},
    {"proddb/ProduceDB.cpp", "flags | O_RDWR | O_NOFOLLOW", "the database's journal"},
    {"proddb/ProduceDB.cpp", "O_RDWR | O_NOFOLLOW | O_CLOEXEC)", "the journal's claims"},
    {"platform/Paths.cpp", "copy_file(", "installed data into the program folder"},
    {"platform/Profile.cpp", "std::ifstream in(m_path", "the program's own settings"},
    {"platform/CrashReporter.cpp", "/proc/self/maps", "the process's own map"},
    {"platform/CrashReporter.cpp", "g_state.reportPath", "the crash report"},
    {"platform/ProcessFolders.cpp", "std::ifstream in(path", "a process's /proc files"},
    {"platform/PluginLibrary.cpp", "dlopen(", "plug-ins of the program folder"},
    {"platform/SafeWrite.cpp", "/proc/self/status", "the process's own status"},
    {"platform/SafeWrite.cpp", "entry.path()", "a save's own temporary files"},
    {"platform/tools/gen_strings.cpp", "stream", "a build tool"},
    {"color/tools/make_srgb.cpp", "cmsSaveProfileToFile", "a build tool"},
    {"app/App.cpp", "/proc/meminfo", "the machine's memory"},
    {"app/ShellHosts.cpp", "open(path, false)", "a call of the job opener, no file opened"},
    {"printengine/PrintEngine.cpp", "/proc/meminfo", "the machine's memory"},
    {"printengine/RipChunkTable.cpp", "O_TMPFILE", "a temporary file without a name"},
    {"printengine/ui/RipFilePrintDlg.cpp", ": open(flag)", "a member, no file opened"},
    {"printers/OutputTaskNumber.h", "TaskClaimFile(", "the output folder's own claims"},
    {"printers/pluginkit/ReferencePlugin.cpp", "std::ifstream in(file)", "the plug-in's settings"},
    {"printers/pluginkit/ReferencePlugin.cpp", "calls.log", "the plug-in's own log"},
    {"layerdoc/ClipboardDib.cpp", "/proc/meminfo", "the machine's memory"},
    {"imageio/postscript/PsRenderProcess.cpp", "statm", "a process's memory"},
    {"imageio/postscript/PsRenderProcess.cpp", "/dev/null", "the helper's quiet output"},
    {"imageio/postscript/GsApi.cpp", "dlopen(ORV_GS_SONAME", "the interpreter library"},
    {"measure/RemoteCamera.cpp", "TempName()", "a temporary file of its own"},
    {"measure/spotread/SpotreadInstrument.cpp", "stream f(", "the measuring tool's own files"},
    {"core/tiles/MemoryManager.cpp", "O_TMPFILE", "a temporary file without a name"},
    {"widgets/CommandIcons.cpp", "QFile::exists", "the program's own icons"},
    {"widgets/Dialogs.cpp", "/proc/mounts", "the machine's mounts"},
};

bool IsAllowed(const std::string& relative, const std::string& line) {
    for (const char* home : kTheRoutine) {
        if (relative == home) {
            return true;
        }
    }
    for (const Allowed& a : kAllowed) {
        if (relative == a.file && line.find(a.text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The code of a line: without a comment at its end or a whole-line comment.
std::string CodeOf(const std::string& line) {
    const std::size_t comment = line.find("//");
    return comment == std::string::npos ? line : line.substr(0, comment);
}

std::vector<std::string> OpensByAnotherWay(const fs::path& root) {
    std::vector<std::string> found;
    orv::test::structure::ForEachLibrarySource(
        root, [&](const std::string& relative, const fs::path& path) {
            std::ifstream in(path);
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                const std::string code = CodeOf(line);
                if (code.find("#include") != std::string::npos) {
                    continue;
                }
                bool opens = CallsPosixOpen(code);
                for (const char* opener : kOpeners) {
                    opens = opens || NamesWord(code, opener);
                }
                if (opens && !IsAllowed(relative, code)) {
                    found.push_back(relative + ":" + std::to_string(number) + ": " + line);
                }
            }
        });
    return found;
}

TEST(NamedFileRule, OnlyTheOneRoutineOpensAFileByName) {
    const fs::path root = ORV_SOURCE_DIR;
    ASSERT_TRUE(fs::exists(root / "platform" / "LockedFiles.cpp"));
    std::string report;
    for (const std::string& line : OpensByAnotherWay(root)) {
        report += line + "\n";
    }
    EXPECT_EQ(report, "")
        << "open a file someone names through orv::OpenNamedFile (platform/LockedFiles.h) or "
           "CFile, NamedFileStream or OpenNamedStream (platform/File.h); a file nobody names "
           "is listed in this test with why";
}

// The rule's own checks see what they are meant to, so the walk above
// cannot pass by seeing nothing.
TEST(NamedFileRule, TheCheckSeesEachWayOfOpening) {
    for (const char* line : {"int fd = ::open(p.c_str(), O_RDONLY);", "fd = open(name, 0);",
                             "if (open(path.c_str(), O_RDONLY) < 0)"}) {
        EXPECT_TRUE(CallsPosixOpen(line)) << line;
    }
    for (const char* line : {"box->open();", "dialog.open(parent);", "Recordset::open(x)",
                             "m_connection.Open(path)", "reopen(x)"}) {
        EXPECT_FALSE(CallsPosixOpen(line)) << line;
    }
    EXPECT_TRUE(NamesWord("std::ifstream in(path);", "ifstream"));
    EXPECT_FALSE(NamesWord("QFileInfo info(path);", "QFile"));
    EXPECT_FALSE(IsAllowed("imageio/Example.cpp", "std::ifstream in(\"/proc/meminfo\");"));
}

}  // namespace
