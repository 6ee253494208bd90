// The production database under faults: a writer held off too long, a
// damaged, read-only or full file, and texts holding a NUL character.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "ProddbTestSupport.h"
#include "proddb/ProductionAdmin.h"

namespace {

using orv::test::FakeInkSource;
using orv::test::ProddbEnvironment;
using orv::test::ProddbFolder;
using orv::test::Sqlite;

int EndJob(CProduceDB& db, const std::string& printNo, const std::string& files = "a.tif") {
    FakeInkSource ink;
    ink.Set(0, 1, 0.5);
    ink.Set(2, 2, 0.25);
    db.BeginPrintRecord(1, printNo, 1);
    return db.EndPrintRecord(2.5, files, "p\tq\nr\\s", &ink, 1, 3);
}

std::string Stored(const ProddbFolder& folder) {
    return Sqlite(folder.Db(),
                  "SELECT PrintNo, PrintFiles, PrintArea, PrintParam, PrintCopys, "
                  "(SELECT group_concat(InkID || ':' || ChannelNo || ':' || InkUsed) FROM InkUsed "
                  "WHERE InkUsed.PrintID = PrintRecord.PrintID) FROM PrintRecord ORDER BY PrintID");
}

class ProddbFaults : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder.Open().reset();
        ASSERT_EQ(Sqlite(m_folder.Db(), "INSERT INTO Meterial (MeterialName) VALUES ('m')"), "");
    }
    std::size_t Messages() const { return m_folder.sink.Messages().size(); }
    std::string LastMessage() const {
        const auto m = m_folder.sink.Messages();
        return m.empty() ? std::string() : m.back().text;
    }

    ProddbEnvironment m_env;
    ProddbFolder m_folder;
};

// A record the file cannot take now goes to a private journal beside it and
// is added, whole and once, by the next open.
TEST_F(ProddbFaults, ARecordHeldOffTooLongIsKeptAndAddedAtTheNextOpen) {
    m_folder.profile.WriteProfileInt("ProduceManage", "RecordTimeOut", 1);
    auto db = m_folder.Open();
    ASSERT_EQ(EndJob(*db, "first"), 0);
    {
        // Another writer holds the file for longer than the record waits.
        auto other = m_folder.Open();
        ASSERT_GT(other->m_connection.BeginTrans(), 0);
        EXPECT_EQ(EndJob(*db, "held off"), kStrJobKeptInJournal);
        other->m_connection.RollbackTrans();
    }
    // A closed connection keeps the record the same way.
    db->m_connection.Close();
    EXPECT_EQ(EndJob(*db, "closed"), kStrJobKeptInJournal);
    const auto journal = db->JournalPath();
    ASSERT_TRUE(std::filesystem::exists(journal));
    struct stat st {};
    ASSERT_EQ(::stat(journal.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Sqlite(m_folder.Db(), "SELECT count(*) FROM PrintRecord"), "1\n");

    auto reopened = m_folder.Open();
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_EQ(Stored(m_folder),
              "first|a.tif|2.5|p\tq\nr\\s|3|1:0:0.5,2:2:0.25\n"
              "held off|a.tif|2.5|p\tq\nr\\s|3|1:0:0.5,2:2:0.25\n"
              "closed|a.tif|2.5|p\tq\nr\\s|3|1:0:0.5,2:2:0.25\n");
    reopened.reset();
    m_folder.Open().reset();
    EXPECT_EQ(Sqlite(m_folder.Db(), "SELECT count(*) FROM PrintRecord"), "3\n");
    EXPECT_EQ(Sqlite(m_folder.Db(), "PRAGMA integrity_check"), "ok\n");
}

TEST_F(ProddbFaults, AJournalCutShortAddsOnlyItsWholeRecords) {
    auto db = m_folder.Open();
    db->m_connection.Close();
    ASSERT_EQ(EndJob(*db, "whole"), kStrJobKeptInJournal);
    db.reset();
    const auto journal = m_folder.dir / "data.db.pending";
    std::ofstream(journal, std::ios::binary | std::ios::app) << "J\t1\t1\t4000\t4000\t1\tcut";
    m_folder.Open().reset();
    EXPECT_EQ(Sqlite(m_folder.Db(), "SELECT PrintNo FROM PrintRecord"), "whole\n");
    EXPECT_FALSE(std::filesystem::exists(journal));
}

TEST_F(ProddbFaults, ADamagedFileIsSaidOnceAndItsRecordsAreKept) {
    {
        auto db = m_folder.Open();
        for (int i = 0; i < 200; ++i) {
            ASSERT_EQ(EndJob(*db, "job" + std::to_string(i), std::string(300, 'f')), 0);
        }
    }
    const int root = std::stoi(
        Sqlite(m_folder.Db(), "SELECT rootpage FROM sqlite_schema WHERE name = 'InkUsed'"));
    {
        std::fstream f(m_folder.Db(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(root - 1) * 4096 + 8);
        const std::string junk(4000, '\xA5');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    auto db = m_folder.Open();
    ASSERT_EQ(Messages(), 1u);
    EXPECT_NE(LastMessage().find(m_folder.Db().string()), std::string::npos) << LastMessage();
    EXPECT_NE(LastMessage().find("damaged"), std::string::npos) << LastMessage();
    // One line of the check in the box; the rest goes to the log.
    EXPECT_EQ(LastMessage().find('\n'), std::string::npos) << LastMessage();
    EXPECT_EQ(EndJob(*db, "after"), kStrJobKeptInJournal);
    m_folder.Open().reset();
    EXPECT_EQ(Messages(), 1u);  // said once
    EXPECT_TRUE(std::filesystem::exists(m_folder.dir / "data.db.pending"));
}

// A file found damaged when a program starts: the switch it holds cannot be
// read, and logging stays as the file last said. One box says the file
// cannot be used and where the records wait; every print of the run, each on
// an object of its own, keeps its record in the journal without a box of its
// own; the file put right takes them all. Logging the file last said was off
// stays off.
TEST_F(ProddbFaults, ADamagedFileWithLoggingOnKeepsEveryRecordAndSaysSoOnce) {
    const struct {
        const char* name;
        std::streamoff at;  // where the damage starts
        bool loggingOn;
    } cases[] = {
        {"the schema damaged", 1000, true},
        {"a table damaged", -1, true},
        {"the schema damaged, logging off", 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProddbFolder folder;
        {
            auto db = folder.Open();
            for (int i = 0; i < 200; ++i) {
                ASSERT_EQ(EndJob(*db, "job" + std::to_string(i), std::string(300, 'f')), 0);
            }
            SystemParameters p;
            ASSERT_TRUE(ReadSystemParameters(db->m_connection, p));
            p.produceManage = c.loggingOn ? 1 : 0;
            ASSERT_TRUE(WriteSystemParameters(db->m_connection, p));
            ASSERT_EQ(db->IsProduceManageOn(), c.loggingOn ? 1 : 0);
        }
        const std::filesystem::path good = folder.dir / "good.db";
        std::filesystem::copy_file(folder.Db(), good);
        const std::streamoff at = c.at >= 0
                                      ? c.at
                                      : static_cast<std::streamoff>(
                                            std::stoi(Sqlite(folder.Db(),
                                                             "SELECT rootpage FROM sqlite_schema "
                                                             "WHERE name = 'InkUsed'")) -
                                            1) * 4096 +
                                            8;
        {
            std::fstream f(folder.Db(), std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(at);
            const std::string junk(2000, '\xA5');
            f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
        }
        // The start: the switch read, then a print's object made.
        auto start = folder.Open();
        EXPECT_EQ(start->IsProduceManageOn(), c.loggingOn ? 1 : 0);
        auto print = folder.Open();
        ASSERT_EQ(folder.sink.Messages().size(), 1u);
        const std::string said = folder.sink.Messages().front().text;
        EXPECT_NE(said.find(folder.Db().string()), std::string::npos) << said;
        EXPECT_EQ(said.find(start->JournalPath().string()) != std::string::npos, c.loggingOn)
            << said;
        if (!c.loggingOn) {
            continue;
        }
        EXPECT_EQ(EndJob(*print, "while damaged"), 0);
        EXPECT_EQ(EndJob(*folder.Open(), "and again"), 0);
        EXPECT_EQ(folder.sink.Messages().size(), 1u);
        start.reset();
        print.reset();
        std::filesystem::rename(good, folder.Db());
        folder.Open().reset();
        EXPECT_EQ(Sqlite(folder.Db(), "SELECT PrintNo FROM PrintRecord WHERE PrintID > 200"),
                  "while damaged\nand again\n");
        EXPECT_EQ(Sqlite(folder.Db(), "PRAGMA integrity_check"), "ok\n");
    }
}

// A file found unusable at start: the one box ends the cause's sentence
// before the next one, and says what becomes of this run's records, also
// when nothing tells whether logging is on (no copy of the switch).
TEST_F(ProddbFaults, AnUnusableFileSaysInOneBoxWhatBecomesOfThisRunsRecords) {
    const struct {
        const char* name;
        int copy;          // what the copy of the switch says; -1 there is none
        const char* next;  // the sentence after the cause; "" none
    } cases[] = {
        {"logging on", 1, "Production logging is on: job records are kept in "},
        {"no copy", -1, "Whether production logging is on cannot be told, as its copy "},
        {"logging off", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProddbFolder folder;
        {
            auto db = folder.Open();
            SystemParameters p;
            ASSERT_TRUE(ReadSystemParameters(db->m_connection, p));
            p.produceManage = c.copy == 1 ? 1 : 0;
            ASSERT_TRUE(WriteSystemParameters(db->m_connection, p));
            ASSERT_EQ(db->IsProduceManageOn(), p.produceManage);
        }
        if (c.copy < 0) {
            std::filesystem::remove(folder.dir / "data.db.switch");
        }
        {
            // The schema overwritten, as a failing disk leaves it.
            std::fstream f(folder.Db(), std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(1000);
            const std::string junk(2000, '\xA5');
            f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
        }
        auto start = folder.Open();
        EXPECT_EQ(start->IsProduceManageOn(), c.copy == 1 ? 1 : 0);
        ASSERT_EQ(folder.sink.Messages().size(), 1u);
        const std::string said = folder.sink.Messages().front().text;
        const std::string unusable =
            "The production database " + folder.Db().string() + " cannot be used: ";
        EXPECT_EQ(said.rfind(unusable, 0), 0u) << said;
        if (*c.next == '\0') {
            EXPECT_EQ(said.find(". "), std::string::npos) << said;
            EXPECT_TRUE(said.ends_with(".") && !said.ends_with("..")) << said;
            continue;
        }
        const std::size_t next = said.find(c.next);
        ASSERT_NE(next, std::string::npos) << said;
        EXPECT_EQ(said.substr(next - 2, 2), ". ") << said;
        EXPECT_NE(said.substr(next - 3, 1), ".") << said;
        if (c.copy < 0) {
            EXPECT_TRUE(said.ends_with("this run's job records are not kept.")) << said;
        }
    }
}

// Damage on many pages: the check lists every one; the box says the first.
TEST_F(ProddbFaults, ADamagedFileIsSaidInOneLineHoweverManyPagesAreDamaged) {
    {
        auto db = m_folder.Open();
        for (int i = 0; i < 200; ++i) {
            ASSERT_EQ(EndJob(*db, "job" + std::to_string(i), std::string(300, 'f')), 0);
        }
    }
    const auto pages = std::filesystem::file_size(m_folder.Db()) / 4096;
    {
        std::fstream f(m_folder.Db(), std::ios::in | std::ios::out | std::ios::binary);
        const std::string junk(300, '\xA5');
        for (std::uintmax_t page = 2; page < pages; page += 3) {
            f.seekp(static_cast<std::streamoff>(page * 4096 + 200));
            f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
        }
    }
    ASSERT_NE(Sqlite(m_folder.Db(), "PRAGMA quick_check").find("\nOn tree page"), std::string::npos)
        << "the damage is listed in many lines";
    auto db = m_folder.Open();
    ASSERT_EQ(Messages(), 1u);
    EXPECT_NE(LastMessage().find("damaged"), std::string::npos) << LastMessage();
    EXPECT_EQ(LastMessage().find('\n'), std::string::npos) << LastMessage();
}

TEST_F(ProddbFaults, AReadOnlyFileIsSaidAndItsRecordsWaitForIt) {
    ASSERT_EQ(::chmod(m_folder.Db().c_str(), 0444), 0);
    auto db = m_folder.Open();
    ASSERT_EQ(Messages(), 1u);
    EXPECT_NE(LastMessage().find(m_folder.Db().string()), std::string::npos) << LastMessage();
    EXPECT_NE(LastMessage().find("data.db.pending"), std::string::npos) << LastMessage();
    EXPECT_EQ(EndJob(*db, "waits"), kStrJobKeptInJournal);
    EXPECT_EQ(Sqlite(m_folder.Db(), "SELECT count(*) FROM PrintRecord"), "0\n");
    db.reset();
    ASSERT_EQ(::chmod(m_folder.Db().c_str(), 0600), 0);
    m_folder.Open().reset();
    EXPECT_EQ(Sqlite(m_folder.Db(), "SELECT PrintNo FROM PrintRecord"), "waits\n");
}

// The file cannot grow (as on a full disk): the error kept is the database's
// own, not what the rollback after it said.
TEST_F(ProddbFaults, AFullFileKeepsTheFirstErrorAndTheRecord) {
    auto db = m_folder.Open();
    ASSERT_TRUE(db->m_connection.Execute("PRAGMA max_page_count = 1"));
    EXPECT_EQ(EndJob(*db, "big", std::string(200000, 'x')), kStrJobKeptInJournal);
    const CAdoError* error = db->m_connection.GetError(0);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->description.find("full"), std::string::npos) << error->description;
    EXPECT_EQ(db->m_connection.TransactionLevel(), 0);
    db.reset();
    m_folder.Open().reset();
    EXPECT_EQ(Sqlite(m_folder.Db(), "SELECT PrintNo, length(PrintFiles) FROM PrintRecord"),
              "big|200000\n");
}

TEST_F(ProddbFaults, TextsHoldingNulAreRefusedBeforeTheyReachTheFile) {
    auto db = m_folder.Open();
    CAdoConnection& c = db->m_connection;
    ASSERT_TRUE(c.Execute("INSERT INTO Operator (OperatorName) VALUES (?)", {"anna"}));
    const std::string longName = std::string("bob") + '\0' + std::string(298, 'x');
    const struct {
        const char* name;
        std::string text;
    } refused[] = {
        {"302 bytes against 10", longName},
        {"a single NUL", std::string(1, '\0')},
        {"NUL at the end", std::string("carl") + '\0'},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(c.Execute("INSERT INTO Operator (OperatorName) VALUES (?)", {r.text}));
        ASSERT_NE(c.GetError(0), nullptr);
        EXPECT_NE(c.GetError(0)->description.find("NUL"), std::string::npos);
        // A search for it finds nothing instead of every row.
        CAdoRecordset like(&c);
        EXPECT_FALSE(like.Open("SELECT * FROM Operator WHERE OperatorName LIKE ? ESCAPE '\\'",
                               {LikeContains(r.text)}));
        // Through a recordset's own row too.
        CAdoRecordset add(&c);
        ASSERT_TRUE(add.Open("SELECT * FROM Operator WHERE OperatorID = ?", {-1}));
        ASSERT_TRUE(add.AddNew());
        add.PutCollectString("OperatorName", r.text);
        EXPECT_FALSE(add.Update());
    }
    EXPECT_EQ(Sqlite(m_folder.Db(), "SELECT OperatorName FROM Operator ORDER BY OperatorID"),
              "qorfe\nanna\n");
    EXPECT_EQ(Sqlite(m_folder.Db(),
                     "SELECT count(*) FROM Operator WHERE instr(OperatorName, "
                     "char(0)) > 0 OR length(CAST(OperatorName AS BLOB)) > 10"),
              "0\n");
    // Wildcards typed by the user match only themselves.
    ASSERT_TRUE(c.Execute("INSERT INTO Operator (OperatorName) VALUES (?)", {"5%_x"}));
    CAdoRecordset like(&c);
    ASSERT_TRUE(like.Open("SELECT OperatorName FROM Operator WHERE OperatorName LIKE ? ESCAPE '\\'",
                          {LikeContains("%_")}));
    EXPECT_EQ(like.GetRecordCount(), 1);
}

}  // namespace
