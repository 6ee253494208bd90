/*
 * Runs CProduceDB against real files in a temporary folder and checks the result from outside with
 * the sqlite3 tool, so a mistake shared by the class's own writing and reading would still show.
 * Each test builds a ProddbEnvironment and a ProddbFolder, opens the database through the folder,
 * acts on the object and then queries the file. Messages reported to the operator are collected in
 * the folder's sink. An empty sink therefore means a quiet run, and one entry means a single
 * report. Several checks depend on the seeded rows: operator 1, stop reasons 1 and 2, and inks 1,
 * 2 and 7.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ProddbTestSupport.h"

namespace {

using orv::test::FakeInkSource;
using orv::test::ProddbEnvironment;
using orv::test::ProddbFolder;
using orv::test::ReadBytes;
using orv::test::Sqlite;

// Follows one file through creation, outside edits and a second start. The expected texts are the
// Simplified Chinese ones, so the language has to be set before the folder is opened.
TEST(ProduceDb, AFreshStartCreatesThePrivateFileWithSchemaAndSeeds) {
    ProddbEnvironment env(Language::SimplifiedChinese);
    ProddbFolder folder;
    auto db = folder.Open();
    ASSERT_TRUE(db->m_connection.IsOpen()) << db->m_connection.DumpErrors();
    EXPECT_TRUE(folder.sink.Messages().empty());

    struct stat st {};
    ASSERT_EQ(::stat(folder.Db().c_str(), &st), 0);
    // The mask drops the file type bits, leaving 0600: read and write for the owner and nothing
    // for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The rowid order of sqlite_schema is the order of creation, so this also pins that referenced
    // tables come before the tables pointing at them. The LIKE filter hides sqlite_sequence, which
    // SQLite adds for AUTOINCREMENT keys.
    EXPECT_EQ(
        Sqlite(folder.Db(),
               "SELECT name FROM sqlite_schema WHERE type = 'table' AND name "
               "NOT LIKE 'sqlite%' ORDER BY rowid"),
        "Operator\nInk\nStopReason\nMeterial\nPrintRecord\nInkUsed\nOtherParam\nCommonPrintNo\n");
    // SQLite keeps the column text of each CREATE statement as it was written, so the fragments
    // below must match in spelling and spacing, not only in meaning.
    const std::string schema = Sqlite(folder.Db(), ".schema");
    for (const char* part :
         {"OperatorID INTEGER PRIMARY KEY AUTOINCREMENT",
          "OperatorName VARCHAR(10) COLLATE NOCASE CHECK (length(OperatorName) <= 10)",
          "InkID INTEGER PRIMARY KEY,", "MeterialID INTEGER REFERENCES Meterial (MeterialID)",
          "OperatorID INTEGER REFERENCES Operator (OperatorID)",
          "StopReasonID INTEGER REFERENCES StopReason (StopReasonID)",
          "PrintID INTEGER NOT NULL REFERENCES PrintRecord (PrintID)",
          "InkID INTEGER NOT NULL REFERENCES Ink (InkID)", "Modulus REAL", "PrintArea FLOAT",
          "StartTime DATETIME", "ID INTEGER PRIMARY KEY AUTOINCREMENT",
          "CREATE INDEX InkUsed_PrintID ON InkUsed (PrintID)",
          "CREATE INDEX PrintRecord_StartTime ON PrintRecord (StartTime)"}) {
        EXPECT_NE(schema.find(part), std::string::npos) << part;
    }

    // Only the first ten characters are compared, which is exactly the length of "$argon2id$". The
    // rest holds a salt and differs from file to file.
    EXPECT_EQ(
        Sqlite(folder.Db(), "SELECT OperatorID, OperatorName, substr(Pass, 1, 10) FROM Operator"),
        "1|qorfe|$argon2id$\n");
    std::string hash = Sqlite(folder.Db(), "SELECT Pass FROM Operator");
    // The tool ends its output with a newline. Left in place, it would become the last character
    // of the hash handed to VerifyPassword.
    hash.pop_back();
    EXPECT_TRUE(VerifyPassword(hash, "qorfe"));
    EXPECT_EQ(Sqlite(folder.Db(), "SELECT StopReasonID, Reason FROM StopReason"),
              "1|" + LoadString(kStrJobFinished) + "\n2|" + LoadString(kStrSoftwareFailed) + "\n");
    // The check above uses LoadString on both sides and would pass in any language. This literal
    // proves that the Chinese texts were the ones loaded.
    EXPECT_EQ(LoadString(kStrJobFinished), "作业成功完成");
    EXPECT_EQ(Sqlite(folder.Db(), "SELECT * FROM OtherParam"), "前缀|0|30.0|0\n");
    // The ink ids have a gap between 2 and 7, so they are stored as given and not counted up.
    EXPECT_EQ(Sqlite(folder.Db(), "SELECT InkID, InkName FROM Ink"), "1|Cyan\n2|Magenta\n7|黄色\n");
    EXPECT_EQ(Sqlite(folder.Db(), "PRAGMA user_version"), "1\n");
    // WAL mode is recorded in the file itself, which is why a separate process can see it.
    EXPECT_EQ(Sqlite(folder.Db(), "PRAGMA journal_mode"), "wal\n");
    EXPECT_EQ(db->IsProduceManageOn(), 0);
    EXPECT_FLOAT_EQ(static_cast<float>(db->GetModulus()), 30.0f);

    // The switch and the modulus follow edits made with another tool.
    EXPECT_EQ(Sqlite(folder.Db(), "UPDATE OtherParam SET ProduceManage = 1, Modulus = 25"), "");
    EXPECT_EQ(db->IsProduceManageOn(), 1);
    EXPECT_DOUBLE_EQ(db->GetModulus(), 25.0);

    // A second start changes nothing.
    db.reset();
    // The dump holds every row, the salted hash included. Seeding again would change it even if
    // the number of rows stayed the same.
    const std::string before = Sqlite(folder.Db(), ".dump");
    folder.Open().reset();
    EXPECT_EQ(Sqlite(folder.Db(), ".dump"), before);
    EXPECT_TRUE(folder.sink.Messages().empty());
}

// A file of zero bytes counts as a database still to be made, unlike the damaged files of the next
// test, and gets the same schema and seeds as an absent one.
TEST(ProduceDb, AnEmptyFileIsCreatedInPlace) {
    ProddbEnvironment env;
    ProddbFolder folder;
    orv::WriteFileAtomic(folder.Db(), "");
    auto db = folder.Open();
    ASSERT_TRUE(db->m_connection.IsOpen());
    EXPECT_EQ(Sqlite(folder.Db(), "SELECT count(*) FROM Ink"), "3\n");
    // Ink names are found without regard to case, but the whole name must match: the percent sign
    // in the next line is an ordinary character, not a wildcard, and gives -1.
    EXPECT_EQ(db->GetInkId("CYAN"), 1);
    EXPECT_EQ(db->GetInkId("Cyan%"), -1);
}

// Each case goes through the same steps: make the file, remember its bytes, open it, end a job,
// close, compare. The object must stay usable with its connection closed, answering with defaults
// and keeping the job in a journal.
TEST(ProduceDb, FilesThatAreNotOursStayAsTheyWereAndAreReportedOnce) {
    ProddbEnvironment env;
    // A valid file to damage.
    ProddbFolder source;
    source.Open().reset();
    const std::string valid = ReadBytes(source.Db());
    // The file must be longer than 4096 bytes so that the cut at 2000 below falls inside a page
    // and leaves a damaged file, not a shorter valid one.
    ASSERT_GT(valid.size(), 4096u);

    struct Case {
        const char* what;
        std::string sql;    // made by the sqlite3 tool, or
        std::string bytes;  // written as they are
    };
    // The last two cases sit on either side of the version check. Version 2 is above the 1 that a
    // new file gets, while the other has the right version but only two of the eight tables.
    const Case cases[] = {
        {"not a database", "", std::string(5000, 'x')},
        {"cut inside its first page", "", valid.substr(0, 2000)},
        {"foreign", "CREATE TABLE Other (a); INSERT INTO Other VALUES (1);", ""},
        {"newer", "CREATE TABLE Operator (a); PRAGMA user_version = 2;", ""},
        {"half of our tables",
         "CREATE TABLE Operator (a); CREATE TABLE Ink (b); PRAGMA user_version = 1;", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProddbFolder folder;
        // An empty sql field means that the bytes are written directly; otherwise the tool builds
        // the file.
        if (c.sql.empty()) {
            orv::WriteFileAtomic(folder.Db(), c.bytes);
        } else {
            ASSERT_EQ(Sqlite(folder.Db(), c.sql), "");
        }
        // Taken before the first open, so that even a change made while opening would show in the
        // comparison at the end.
        const std::string before = ReadBytes(folder.Db());
        auto db = folder.Open();
        EXPECT_FALSE(db->m_connection.IsOpen());
        EXPECT_NE(db->m_connection.DumpErrors().find("Source: SQLite"), std::string::npos);
        // Counted before the job is ended, so the single message belongs to the failed open. Its
        // text must contain the description of the connection's first error.
        ASSERT_EQ(folder.sink.Messages().size(), 1u);
        EXPECT_NE(folder.sink.Messages()[0].text.find(db->m_connection.GetError(0)->description),
                  std::string::npos);
        EXPECT_EQ(db->IsProduceManageOn(), 0);
        FakeInkSource ink;
        ink.Set(0, 1, 1.0);
        // The record waits beside the file, which stays untouched.
        EXPECT_EQ(db->EndPrintRecord(1, "f", "p", &ink, 1, 0), kStrJobKeptInJournal);
        EXPECT_TRUE(std::filesystem::exists(db->JournalPath()));
        // The counter is emptied although no database took the ink. The amount now belongs to the
        // journal record and must not be counted again with the next job.
        EXPECT_EQ(ink.Remaining(0), 0.0);
        // An explicit request to create the database must not overwrite a file that already has
        // content.
        EXPECT_FALSE(db->CreateDatabase());
        db.reset();
        // Compared after the object is gone, so writes made while closing are covered too. A
        // leftover -wal file would show that the database had been opened for writing.
        EXPECT_EQ(ReadBytes(folder.Db()), before);
        EXPECT_FALSE(std::filesystem::exists(folder.Db().string() + "-wal"));
    }
}

// Covers three jobs in turn: one with an unknown ink, one with unknown ids, and one whose record
// is refused. The first two are kept, the third leaves no trace in the tables, and the ink
// counters are taken in each case where a source is given.
TEST(ProduceDb, EndPrintRecordWritesTheJobAndTheInkOfEveryInkedChannel) {
    ProddbEnvironment env;
    ProddbFolder folder;
    auto db = folder.Open();
    ASSERT_TRUE(
        db->m_connection.Execute("INSERT INTO Meterial (MeterialName) VALUES (?)", {"Cotton"}));

    FakeInkSource ink;
    ink.Set(0, 1, 0.5);
    ink.Set(3, 2, 0.25);
    ink.Set(5, 99, 0.125);  // no Ink row has id 99
    db->BeginPrintRecord(1, "", 1);
    // Ink 99 breaks the foreign key to Ink, so the call reports the ink failure. The job and the
    // rows for channels 0 and 3 are stored all the same.
    EXPECT_EQ(db->EndPrintRecord(12.5, "a.tif", "param", &ink, 1, 0), kStrFailAddInkUsage);
    EXPECT_EQ(db->LastPrintId(), 1);
    // The empty print number passed to BeginPrintRecord is stored as NULL and not as empty text.
    EXPECT_EQ(Sqlite(folder.Db(),
                     "SELECT PrintID, MeterialID, OperatorID, StopReasonID, "
                     "typeof(PrintNo), PrintFiles, PrintArea, PrintParam, PrintCopys, "
                     "typeof(StartTime) FROM PrintRecord"),
              "1|1|1|1|null|a.tif|12.5|param|0|text\n");
    const std::string times =
        Sqlite(folder.Db(), "SELECT StartTime || '/' || EndTime FROM PrintRecord");
    // "YYYY-MM-DD HH:MM:SS/YYYY-MM-DD HH:MM:SS\n"
    const std::string shape = "dddd-dd-dd dd:dd:dd/dddd-dd-dd dd:dd:dd\n";
    // Must be fatal: the loop below indexes times by positions of shape and would run past the end
    // of a shorter string.
    ASSERT_EQ(times.size(), shape.size()) << times;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // A 'd' in the shape stands for any digit and other characters for themselves. The cast is
        // needed because isdigit is undefined for negative char values.
        EXPECT_TRUE(shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(times[i])) != 0
                                    : times[i] == shape[i])
            << times;
    }
    EXPECT_EQ(Sqlite(folder.Db(),
                     "SELECT PrintID, InkID, ChannelNo, InkUsed FROM InkUsed ORDER BY ChannelNo"),
              "1|1|0|0.5\n1|2|3|0.25\n");
    // All ten channels are read exactly once, also those without ink. A second read would get zero
    // and lose the amount.
    for (int channel = 0; channel < 10; ++channel) {
        EXPECT_EQ(ink.Taken(channel), 1) << channel;
    }
    EXPECT_EQ(ink.Remaining(5), 0.0);
    EXPECT_TRUE(folder.sink.Messages().empty());

    // Ids naming no row are stored as NULL: the record is kept.
    db->BeginPrintRecord(77, "P-2", 55);
    // A null ink source is allowed and just adds no ink rows.
    EXPECT_EQ(db->EndPrintRecord(1.0, "b.tif", "", nullptr, -1, 2), 0);
    EXPECT_EQ(Sqlite(folder.Db(),
                     "SELECT typeof(MeterialID), typeof(OperatorID), "
                     "typeof(StopReasonID), PrintNo, typeof(PrintParam) FROM PrintRecord "
                     "WHERE PrintID = 2"),
              "null|null|null|P-2|null\n");

    // A refused record adds no ink rows and still takes every counter.
    FakeInkSource more;
    more.Set(0, 1, 2.0);
    more.Set(9, 2, 3.0);
    // A print number of 256 characters makes the insert of the record fail, which is the refusal
    // tested here.
    db->BeginPrintRecord(1, std::string(256, 'n'), 1);
    EXPECT_EQ(db->EndPrintRecord(1.0, "c.tif", "", &more, 1, 0), kStrFailAddJob);
    EXPECT_EQ(db->LastPrintId(), -1);
    EXPECT_EQ(more.Remaining(0), 0.0);
    EXPECT_EQ(more.Remaining(9), 0.0);
    EXPECT_EQ(more.Taken(4), 1);
    EXPECT_EQ(Sqlite(folder.Db(), "SELECT count(*) FROM PrintRecord"), "2\n");
    EXPECT_EQ(Sqlite(folder.Db(), "SELECT count(*) FROM InkUsed"), "2\n");
    // Level 0 means that the failed job closed its transaction. One left open would hold back
    // later writes.
    EXPECT_EQ(db->m_connection.TransactionLevel(), 0);
    EXPECT_EQ(Sqlite(folder.Db(), "PRAGMA foreign_key_check"), "");
}

// The first five names contain characters special to SQL or LIKE, and the last five are near
// misses. With an unescaped pattern "50%" would also find "500", and "a_b" would also find "axb".
TEST(ProduceDb, TypedTextReachesQueriesOnlyAsValues) {
    ProddbEnvironment env;
    ProddbFolder folder;
    auto db = folder.Open();
    const std::vector<std::string> names = {"x' OR '1'='1", "50%", "a_b",    "O'Brien", "\\",
                                            "500",          "axb", "OBrien", "x",       "a\\b"};
    for (const auto& name : names) {
        ASSERT_TRUE(
            db->m_connection.Execute("INSERT INTO Meterial (MeterialName) VALUES (?)", {name}));
    }
    // Each text is paired with the rows that contain it, in order of id. Only the backslash occurs
    // in two names.
    const std::vector<std::pair<std::string, std::vector<std::string>>> contains = {
        {"x' OR '1'='1", {"x' OR '1'='1"}}, {"50%", {"50%"}},       {"a_b", {"a_b"}},
        {"O'Brien", {"O'Brien"}},           {"\\", {"\\", "a\\b"}},
    };
    for (const auto& [text, expected] : contains) {
        SCOPED_TRACE(text);
        CAdoRecordset equal(&db->m_connection);
        ASSERT_TRUE(equal.Open("SELECT * FROM Meterial WHERE MeterialName = ?", {text}));
        ASSERT_EQ(equal.GetRecordCount(), 1);
        std::string found;
        equal.GetCollectString("MeterialName", found);
        EXPECT_EQ(found, text);

        CAdoRecordset like(&db->m_connection);
        // The ESCAPE character here must be the one LikeContains puts before special characters;
        // with another one the pattern would match different rows.
        ASSERT_TRUE(like.Open(
            "SELECT * FROM Meterial WHERE MeterialName LIKE ? ESCAPE '\\' ORDER BY MeterialID",
            {LikeContains(text)}));
        std::vector<std::string> rows;
        for (; !like.IsEOF(); like.MoveNext()) {
            like.GetCollectString("MeterialName", found);
            rows.push_back(found);
        }
        EXPECT_EQ(rows, expected);
    }
    EXPECT_EQ(db->GetInkId("x' OR '1'='1"), -1);
    EXPECT_EQ(Sqlite(folder.Db(), "SELECT count(*) FROM Meterial"), "10\n");
    // Nine tables are the eight of the schema plus sqlite_sequence, so no text was run as a
    // statement that adds or drops one.
    EXPECT_EQ(Sqlite(folder.Db(), "SELECT count(*) FROM sqlite_schema WHERE type = 'table'"),
              "9\n");
}

TEST(ProduceDb, OperatorPasswordsAreSaltedHashes) {
    ProddbEnvironment env;
    ProddbFolder folder;
    auto db = folder.Open();
    EXPECT_TRUE(db->CheckAdminPassword("qorfe"));
    EXPECT_FALSE(db->CheckAdminPassword("QORFE"));
    EXPECT_FALSE(db->CheckAdminPassword(""));

    // The administrator has id 1, so these become operators 2, 3 and 4.
    for (const char* name : {"Ann", "Bob", "Cid"}) {
        ASSERT_TRUE(
            db->m_connection.Execute("INSERT INTO Operator (OperatorName) VALUES (?)", {name}));
    }
    EXPECT_FALSE(db->SetOperatorPassword(2, "12345678901"));  // 11 characters
    EXPECT_FALSE(db->SetOperatorPassword(42, "secret"));      // no such operator
    ASSERT_TRUE(db->SetOperatorPassword(2, "secret"));
    ASSERT_TRUE(db->SetOperatorPassword(4, "secret"));
    ASSERT_TRUE(db->SetOperatorPassword(3, "密码密码密码密码密码"));  // 10 characters, 30 bytes
    // The limit counts characters and not bytes: ten Chinese characters take 30 bytes and pass,
    // while this eleventh one is refused.
    EXPECT_FALSE(db->SetOperatorPassword(3, "密码密码密码密码密码密"));

    EXPECT_EQ(db->CheckOperatorPassword("ann", "secret"), 2);  // names ignore case
    EXPECT_EQ(db->CheckOperatorPassword("Ann", "Secret"), -1);
    EXPECT_EQ(db->CheckOperatorPassword("Ann", ""), -1);
    EXPECT_EQ(db->CheckOperatorPassword("Bob", "密码密码密码密码密码"), 3);
    EXPECT_EQ(db->CheckOperatorPassword("Nobody", "secret"), -1);
    // No password: matched by the empty text only.
    ASSERT_TRUE(db->SetOperatorPassword(3, ""));
    EXPECT_EQ(Sqlite(folder.Db(), "SELECT typeof(Pass) FROM Operator WHERE OperatorID = 3"),
              "null\n");
    EXPECT_EQ(db->CheckOperatorPassword("Bob", ""), 3);
    EXPECT_EQ(db->CheckOperatorPassword("Bob", "x"), -1);
    // Equal passwords are stored differently.
    EXPECT_EQ(Sqlite(folder.Db(),
                     "SELECT count(DISTINCT Pass), min(Pass LIKE '$argon2id$%') FROM "
                     "Operator WHERE OperatorID IN (2, 4)"),
              "2|1\n");
    // The recordset never writes the hash column.
    CAdoRecordset rs(&db->m_connection);
    ASSERT_TRUE(rs.Open("SELECT * FROM Operator WHERE OperatorID = ?", {2}));
    EXPECT_FALSE(rs.PutCollectString("Pass", "plain"));
    EXPECT_TRUE(rs.PutCollectString("OperatorName", "Anne"));
    EXPECT_TRUE(rs.Update());
    // The old password still works under the new name, so Update left the hash alone.
    EXPECT_EQ(db->CheckOperatorPassword("anne", "secret"), 2);
}

// Compacting must keep the same file on disk. If it were swapped for a copy, the other connection
// would go on writing to the old one and its row would be lost.
TEST(ProduceDb, CompactRewritesTheFileInPlaceWhileOthersHaveItOpen) {
    ProddbEnvironment env;
    ProddbFolder folder;
    auto db = folder.Open();
    // Fifty rows of 200 bytes fill more than two pages of 4096 bytes, so deleting all but the
    // first leaves whole pages free.
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(db->m_connection.Execute("INSERT INTO CommonPrintNo (PrintNo) VALUES (?)",
                                             {std::string(200, 'p')}));
    }
    ASSERT_TRUE(db->m_connection.Execute("DELETE FROM CommonPrintNo WHERE ID > ?", {1}));
    // Makes sure there is something to reclaim; otherwise the zero expected after compacting would
    // prove nothing.
    EXPECT_NE(Sqlite(folder.Db(), "PRAGMA freelist_count"), "0\n");
    {
        // Another connection keeps writing into the same file afterwards.
        auto other = folder.Open();
        EXPECT_TRUE(db->Compact());
        EXPECT_TRUE(db->m_connection.IsOpen());
        ASSERT_TRUE(other->m_connection.Execute("INSERT INTO CommonPrintNo (PrintNo) VALUES (?)",
                                                {"after"}));
    }
    EXPECT_EQ(Sqlite(folder.Db(), "PRAGMA freelist_count"), "0\n");
    EXPECT_FALSE(std::filesystem::exists(folder.dir.path() / "tmp.db"));
    EXPECT_EQ(Sqlite(folder.Db(), "PRAGMA integrity_check"), "ok\n");
    // Read through a new process, this shows that the other connection's later insert reached the
    // file at this path.
    EXPECT_EQ(Sqlite(folder.Db(), "SELECT PrintNo FROM CommonPrintNo WHERE ID > 1"), "after\n");
    EXPECT_EQ(Sqlite(folder.Db(), "PRAGMA journal_mode"), "wal\n");
    EXPECT_EQ(db->IsProduceManageOn(), 0);
}

}  // namespace
