#pragma once
// Helpers of the database tests: a program folder of its own, the sqlite3
// command-line tool as judge, and a recording message sink.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/SafeWrite.h"
#include "platform/Strings.h"
#include "proddb/ProduceDB.h"
#include "support/FakeInkSource.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace orv::test {

// Runs the sqlite3 tool on the file with the SQL (or dot command) and gives
// its standard output.
inline std::string Sqlite(const std::filesystem::path& db, const std::string& sql) {
    std::string quoted = "'";
    for (char c : sql) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    quoted += "'";
    const std::string command = "sqlite3 -batch '" + db.string() + "' " + quoted + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    char buffer[4096];
    std::size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
        out.append(buffer, n);
    }
    return out;
}

inline std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        lines.push_back(text.substr(pos, end - pos));
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// How many job records hold a number of ink rows other than `inks` (sqlite3's
// answer, "0\n" when none): a record written in part shows here.
inline std::string RecordsWithInkRowsOtherThan(const std::filesystem::path& db, int inks) {
    return Sqlite(db,
                  "SELECT count(*) FROM PrintRecord WHERE (SELECT count(*) FROM InkUsed "
                  "WHERE InkUsed.PrintID = PrintRecord.PrintID) <> " +
                      std::to_string(inks));
}

// How many job records of each print number the file holds, as sqlite3 counts them.
inline std::map<std::string, int> StoredPrintNos(const std::filesystem::path& db) {
    std::map<std::string, int> stored;
    for (const std::string& printNo : Lines(Sqlite(db, "SELECT PrintNo FROM PrintRecord"))) {
        ++stored[printNo];
    }
    return stored;
}

// Installs three ink definitions and the language for the life of the object.
class ProddbEnvironment {
public:
    explicit ProddbEnvironment(Language language = Language::English)
        : m_previous(CurrentLanguage()) {
        SetLanguage(language);
        SetInkDefinitionSource(std::make_shared<FixedInkDefinitions>(
            std::vector<InkDefinitionRow>{{1, "Cyan"}, {2, "Magenta"}, {7, "黄色"}}));
    }
    ~ProddbEnvironment() {
        SetInkDefinitionSource(nullptr);
        SetLanguage(m_previous);
    }
    ProddbEnvironment(const ProddbEnvironment&) = delete;
    ProddbEnvironment& operator=(const ProddbEnvironment&) = delete;

private:
    Language m_previous;
};

struct ProddbFolder {
    TempDir dir;
    CProfile profile;
    RecordingMessageSink sink;
    std::filesystem::path Db() const { return dir.path() / "data.db"; }
    std::unique_ptr<CProduceDB> Open() {
        return std::make_unique<CProduceDB>(profile, &sink, dir.path());
    }
};

// A writer in a process of its own, which it ends: ends jobs for the run
// time, counted from when its database is open, and at least one however
// long the open took on a loaded machine. The print number of each record
// the database or its journal took goes into the file; the exit code is 1
// when any record was refused.
[[noreturn]] inline void EndJobsFor(CProfile& profile, const std::filesystem::path& folder,
                                    const std::string& name,
                                    std::chrono::steady_clock::duration runTime,
                                    const std::filesystem::path& acknowledged) {
    int refused = 0;
    {
        CProduceDB db(profile, nullptr, folder);
        std::ofstream out(acknowledged);
        const auto until = std::chrono::steady_clock::now() + runTime;
        int job = 0;
        do {
            FakeInkSource ink;
            ink.Set(0, 1, 0.5);
            ink.Set(3, 2, 0.25);
            const std::string printNo = name + "-" + std::to_string(job++);
            db.BeginPrintRecord(1, printNo, 1);
            const int result = db.EndPrintRecord(1.0, "job.tif", "", &ink, 1, 1);
            if (result == 0 || result == kStrJobKeptInJournal) {
                out << printNo << "\n" << std::flush;
            } else {
                ++refused;
            }
        } while (std::chrono::steady_clock::now() < until);
    }
    ::_exit(refused == 0 ? 0 : 1);
}

}  // namespace orv::test
