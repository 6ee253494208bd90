// Processes ending jobs at once against a data.db that is writable, read-only
// or held by another writer, so that records go to the journal; then the
// hindrance goes and several processes open the file at once. Every record a
// writer was told is kept must be in the file exactly once.
//
// Each writer runs ORV_JOURNAL_SECONDS (default 2) from its open, and ends
// at least one job; a longer soak is run by hand, for example
// ORV_JOURNAL_SECONDS=10.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ProddbTestSupport.h"

namespace {

using orv::RecordingMessageSink;
using orv::test::FakeInkSource;
using orv::test::Lines;
using orv::test::ProddbEnvironment;
using orv::test::ProddbFolder;
using orv::test::Sqlite;

std::chrono::seconds RunTime() {
    const char* text = std::getenv("ORV_JOURNAL_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 2);
}

// Waits for every child; true when all ended with 0.
bool AllExitedWell(const std::vector<pid_t>& children) {
    bool well = true;
    for (pid_t child : children) {
        int status = 0;
        well = ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0 && well;
    }
    return well;
}

enum class Hindrance { None, ReadOnly, Locked };

struct JournalCase {
    const char* name;
    Hindrance hindrance;
    int writers;
};

class JournalProcesses : public ::testing::TestWithParam<JournalCase> {
protected:
    void SetUp() override {
        m_folder.Open().reset();
        ASSERT_EQ(Sqlite(m_folder.Db(), "INSERT INTO Meterial (MeterialName) VALUES ('m')"), "");
    }

    // Several processes open the file at the same moment: each may replay
    // the journal.
    void OpenAtOnce(int processes) {
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < processes; ++i) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(gate[1]);
                char c;
                while (::read(gate[0], &c, 1) > 0) {
                }
                {
                    CProfile profile;
                    CProduceDB db(profile, nullptr, m_folder.dir.path());
                }
                ::_exit(0);
            }
            children.push_back(child);
        }
        ::close(gate[0]);
        ::close(gate[1]);
        EXPECT_TRUE(AllExitedWell(children));
    }

    ProddbEnvironment m_env;
    ProddbFolder m_folder;
};

TEST_P(JournalProcesses, EveryAcknowledgedRecordIsAddedExactlyOnce) {
    const JournalCase& c = GetParam();
    if (c.hindrance == Hindrance::ReadOnly) {
        ASSERT_EQ(::chmod(m_folder.Db().c_str(), 0444), 0);
    }
    // Another writer holds the file for the whole run.
    CAdoConnection holder;
    if (c.hindrance == Hindrance::Locked) {
        ASSERT_TRUE(holder.Open(m_folder.Db().string()));
        ASSERT_GT(holder.BeginTrans(), 0);
    }
    std::vector<pid_t> children;
    std::vector<std::filesystem::path> files;
    for (int w = 0; w < c.writers; ++w) {
        files.push_back(m_folder.dir / ("ack" + std::to_string(w)));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CProfile profile;
            profile.WriteProfileInt("ProduceManage", "RecordTimeOut", 1);
            orv::test::EndJobsFor(profile, m_folder.dir.path(), "w" + std::to_string(w), RunTime(),
                                  files.back());
        }
        children.push_back(child);
    }
    EXPECT_TRUE(AllExitedWell(children)) << "a record was refused";
    if (c.hindrance == Hindrance::Locked) {
        ASSERT_TRUE(holder.RollbackTrans());
        holder.Close();
    }
    if (c.hindrance == Hindrance::ReadOnly) {
        ASSERT_EQ(::chmod(m_folder.Db().c_str(), 0600), 0);
    }
    OpenAtOnce(4);
    // An open that found the file busy left the rest for the next one.
    m_folder.Open().reset();

    EXPECT_EQ(Sqlite(m_folder.Db(), "PRAGMA integrity_check"), "ok\n");
    std::map<std::string, int> stored = orv::test::StoredPrintNos(m_folder.Db());
    std::size_t acknowledged = 0;
    for (const auto& file : files) {
        for (const std::string& printNo : Lines(orv::test::ReadBytes(file))) {
            ++acknowledged;
            EXPECT_EQ(stored[printNo], 1) << printNo;
        }
    }
    EXPECT_GT(acknowledged, 0u);
    EXPECT_EQ(stored.size(), acknowledged);
    EXPECT_EQ(orv::test::RecordsWithInkRowsOtherThan(m_folder.Db(), 2), "0\n");
    // Nothing is left waiting.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".pending"), std::string::npos)
            << entry.path();
    }
}

std::string CaseName(const ::testing::TestParamInfo<JournalCase>& c) {
    return c.param.name;
}

INSTANTIATE_TEST_SUITE_P(Writers, JournalProcesses,
                         ::testing::Values(JournalCase{"Writable6", Hindrance::None, 6},
                                           JournalCase{"ReadOnly1", Hindrance::ReadOnly, 1},
                                           JournalCase{"ReadOnly6", Hindrance::ReadOnly, 6},
                                           JournalCase{"Locked6", Hindrance::Locked, 6}),
                         CaseName);

// A print number a record is ended with, named for the trace.
struct PrintNoCase {
    const char* name;
    std::string printNo;
};

// A record the database refuses for good is refused at once and never
// journaled, whatever state the file is in; one already in a journal is set
// aside and said, and the records behind it are added.
TEST(JournalRefusal, ARecordRefusedForGoodNeitherWaitsNorHoldsUpTheOthers) {
    ProddbEnvironment env;
    ProddbFolder folder;
    folder.Open().reset();
    ASSERT_EQ(Sqlite(folder.Db(), "INSERT INTO Meterial (MeterialName) VALUES ('m')"), "");
    const PrintNoCase refused[] = {
        {"a NUL in the print number", std::string("nul") + '\0' + "x"},
        {"a print number longer than its column", std::string(300, 'n')},
        {"stray 0x80-0xBF bytes that make it longer than its column",
         std::string(250, 'n') + std::string(10, '\x80')},
    };
    enum class FileState { Writable, Closed, ReadOnly };
    const struct {
        const char* name;
        FileState state;
    } states[] = {{"writable", FileState::Writable},
                  {"with its connection closed", FileState::Closed},
                  {"read-only", FileState::ReadOnly}};
    for (const auto& r : refused) {
        for (const auto& s : states) {
            SCOPED_TRACE(std::string(r.name) + ", the file " + s.name);
            if (s.state == FileState::ReadOnly) {
                ASSERT_EQ(::chmod(folder.Db().c_str(), 0444), 0);
            }
            auto db = folder.Open();
            if (s.state == FileState::Closed) {
                db->m_connection.Close();
            }
            FakeInkSource ink;
            ink.Set(0, 1, 0.5);
            db->BeginPrintRecord(1, r.printNo, 1);
            EXPECT_EQ(db->EndPrintRecord(1.0, "a.tif", "", &ink, 1, 1), kStrFailAddJob);
            EXPECT_FALSE(std::filesystem::exists(db->JournalPath()));
            ASSERT_EQ(::chmod(folder.Db().c_str(), 0600), 0);
        }
    }
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        folder.sink.Clear();
        const auto journal = folder.dir / "data.db.pending";
        const auto setAside = folder.dir / "data.db.pending.refused";
        std::filesystem::remove(setAside);
        {
            std::ofstream out(journal, std::ios::binary);
            out << "ORVANE JOB JOURNAL 1\n"
                << "J\t1\t1\t45000\t45000.5\t1\tbefore\ta.tif\t1\t\t1\nE\n"
                << "J\t1\t1\t45000\t45000.5\t1\t" << r.printNo << "\ta.tif\t1\t\t1\nE\n"
                << "J\t1\t1\t45000\t45000.5\t1\tafter\ta.tif\t1\t\t1\nI\t1\t0\t0.5\nE\n";
        }
        ASSERT_EQ(Sqlite(folder.Db(), "DELETE FROM InkUsed; DELETE FROM PrintRecord"), "");
        folder.Open().reset();
        EXPECT_EQ(Sqlite(folder.Db(), "SELECT PrintNo FROM PrintRecord ORDER BY PrintID"),
                  "before\nafter\n");
        EXPECT_FALSE(std::filesystem::exists(journal));
        const auto messages = folder.sink.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].text.find(setAside.string()), std::string::npos) << messages[0].text;
        EXPECT_NE(orv::test::ReadBytes(setAside).find(r.printNo), std::string::npos);
    }
}

std::string Hex(std::string_view bytes) {
    std::string hex;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        hex += "0123456789ABCDEF"[b >> 4];
        hex += "0123456789ABCDEF"[b & 15];
    }
    return hex;
}

std::string Repeat(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Runs the body in a process of its own; its result is the exit code.
int InChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Print numbers about as wide as their column, counted in bytes that are not
// all whole characters: a process that finds the file read-only is told a
// record is kept exactly when sqlite3 counts its print number within the
// column's width, and the next process to open the file adds every record
// the first was told is kept, refusing none.
TEST(JournalCharacters, ARecordIsAcknowledgedExactlyWhenTheReplayWillAddIt) {
    ProddbEnvironment env;
    ProddbFolder folder;
    folder.Open().reset();
    ASSERT_EQ(Sqlite(folder.Db(), "INSERT INTO Meterial (MeterialName) VALUES ('m')"), "");
    const PrintNoCase cases[] = {
        {"255 letters", std::string(255, 'n')},
        {"250 letters and 10 stray bytes", std::string(250, 'n') + std::string(10, '\x80')},
        {"245 letters and 10 stray bytes", std::string(245, 'n') + std::string(10, '\xBF')},
        {"256 stray bytes", std::string(256, '\x9A')},
        {"255 two-byte characters", Repeat("\xC3\xA9", 255)},
        {"256 two-byte characters", Repeat("\xC3\xA9", 256)},
        {"a lead byte followed by five continuation bytes",
         std::string(254, 'n') + "\xC3\xA9\xA9\xA9\xA9\xA9"},
        {"a stray byte before a character", std::string(253, 'n') + "\x80\xC3\xA9"},
        {"256 lead bytes", std::string(256, '\xE4')},
    };
    const std::filesystem::path acknowledged = folder.dir / "acknowledged";
    ASSERT_EQ(::chmod(folder.Db().c_str(), 0444), 0);
    const int refusedAtOnce = InChild([&] {
        RecordingMessageSink sink;
        CProduceDB db(folder.profile, &sink, folder.dir.path());
        std::ofstream out(acknowledged);
        int refused = 0;
        for (const auto& c : cases) {
            FakeInkSource ink;
            ink.Set(0, 1, 0.5);
            db.BeginPrintRecord(1, c.printNo, 1);
            const int result = db.EndPrintRecord(1.0, "a.tif", "", &ink, 1, 1);
            out << (result == kStrJobKeptInJournal ? "kept" : "refused") << "\n";
            refused += result == kStrFailAddJob ? 1 : 0;
        }
        return refused;
    });
    ASSERT_EQ(::chmod(folder.Db().c_str(), 0600), 0);
    ASSERT_GE(refusedAtOnce, 0);
    const std::vector<std::string> answers = Lines(orv::test::ReadBytes(acknowledged));
    ASSERT_EQ(answers.size(), std::size(cases));
    // The replay, in a process of its own, says nothing: it refuses nothing.
    EXPECT_EQ(InChild([&] {
                  RecordingMessageSink sink;
                  CProduceDB db(folder.profile, &sink, folder.dir.path());
                  return static_cast<int>(sink.Messages().size());
              }),
              0);

    std::string expectedStored;
    std::size_t index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fits =
            Sqlite(folder.Db(), "SELECT length(CAST(X'" + Hex(c.printNo) + "' AS TEXT)) <= 255");
        ASSERT_TRUE(fits == "1\n" || fits == "0\n") << fits;
        EXPECT_EQ(answers[index++], fits == "1\n" ? "kept" : "refused");
        if (fits == "1\n") {
            expectedStored += Hex(c.printNo) + "\n";
        }
    }
    EXPECT_EQ(Sqlite(folder.Db(), "SELECT hex(PrintNo) FROM PrintRecord ORDER BY PrintID"),
              expectedStored);
    for (const auto& entry : std::filesystem::directory_iterator(folder.dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".pending"), std::string::npos)
            << entry.path();
    }
}

}  // namespace
