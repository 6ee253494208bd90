/*
 * Exercises an ADO-style layer of connections, recordsets and commands on SQLite, and checks its
 * effects through the separate sqlite3 tool. The fixture gives its tests a fresh file with three
 * Item rows and one Child row, opened on a shared connection. Recordsets read a snapshot through
 * that connection and hold an edit until Update, or until UpdateBatch under batch locking; the
 * tests then compare the recordset's view with what the file really holds. Expected ids and counts
 * follow from the seeded rows, so changing the seed touches most tests.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ProddbTestSupport.h"
#include "proddb/AdoCommand.h"
#include "proddb/AdoConnection.h"
#include "proddb/AdoRecordset.h"
#include "support/RecordingMessageSink.h"

namespace {

using orv::test::Sqlite;

// A file made by the sqlite3 tool with the column types the schema uses and
// one row of every kind a hand-edited file could hold.
class RecordsetTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = dir.path() / "t.db";
        ASSERT_EQ(
            Sqlite(db,
                   "PRAGMA foreign_keys = ON;"
                   "CREATE TABLE Item (ID INTEGER PRIMARY KEY AUTOINCREMENT,"
                   " Name VARCHAR(10) COLLATE NOCASE CHECK (length(Name) <= 10),"
                   " Num INTEGER, Small REAL, Big FLOAT, At DATETIME, Memo TEXT,"
                   " Data BLOB, Price CURRENCY);"
                   "CREATE TABLE Child (ItemID INTEGER NOT NULL REFERENCES Item (ID), Qty INTEGER);"
                   "INSERT INTO Item (Name, Num, Small, Big, At) VALUES"
                   " ('alpha', 1, 1.5, 2.5, '2026-01-02 03:04:05'),"
                   " ('beta', 2.5, NULL, NULL, NULL),"
                   " ('gamma', '12abc', 3, 9.25, 'not a date');"
                   "INSERT INTO Child VALUES (1, 10);"),
            "");
        ASSERT_TRUE(conn.Open(db.string()));
    }

    // The connection is declared last so that it is destroyed first, before the directory that
    // holds its file.
    orv::test::TempDir dir;
    std::filesystem::path db;
    CAdoConnection conn;
};

// An empty text means the one held from before. The first Open fails for want of a connection but
// still stores its text, which the later empty Open then runs.
TEST_F(RecordsetTest, OpenNeedsAConnectionAndReopensTheHeldText) {
    CAdoRecordset rs;
    EXPECT_FALSE(rs.Open("SELECT * FROM Item"));
    EXPECT_FALSE(rs.Open(orv::SqlText()));
    rs.SetConnection(&conn);
    EXPECT_TRUE(rs.Open(orv::SqlText()));  // the text given before stays held
    EXPECT_EQ(rs.GetRecordCount(), 3);
    EXPECT_TRUE(rs.Open("SELECT * FROM Item WHERE ID = ?", {2}));
    EXPECT_EQ(rs.GetRecordCount(), 1);
    // The bound value is held along with the text: the count stays 1, where the statement before
    // it gave 3.
    EXPECT_TRUE(rs.Open(orv::SqlText()));
    EXPECT_EQ(rs.GetRecordCount(), 1);
}

TEST_F(RecordsetTest, AnEmptyResultIsAtBothEnds) {
    CAdoRecordset rs(&conn);
    ASSERT_TRUE(rs.Open("SELECT * FROM Item WHERE ID = ?", {99}));
    // The flags use ADO's -1 for true and 0 for false; both set together mark a result without
    // rows.
    EXPECT_EQ(rs.IsBOF(), -1);
    EXPECT_EQ(rs.IsEOF(), -1);
    EXPECT_EQ(rs.GetRecordCount(), 0);
    // The preset text shows that a failed read leaves the caller's string alone.
    std::string text = "kept";
    EXPECT_FALSE(rs.GetCollectString("Name", text));
    EXPECT_EQ(text, "kept");
    EXPECT_FALSE(rs.MoveFirst());
}

// Conversion follows the declared column type, while the stored value may be of another kind. A
// value that does not fit mostly still reads as something usable: null as zero, a bad date as a
// null date, and digits up to the first letter.
TEST_F(RecordsetTest, ReadersFollowTheDeclaredTypes) {
    CAdoRecordset rs(&conn);
    ASSERT_TRUE(rs.Open("SELECT * FROM Item ORDER BY ID"));
    int i = 0;
    float f = 7.0f;
    double d = 0;
    COleDateTime at;
    std::string s;
    // Row 1: every column holds its declared kind.
    EXPECT_TRUE(rs.GetCollectFloat("Small", f));
    EXPECT_EQ(f, 1.5f);
    // Set again so that the refused read can be seen to leave the variable unchanged.
    f = 7.0f;
    EXPECT_FALSE(rs.GetCollectFloat("Big", f));  // FLOAT is 64-bit: refused
    EXPECT_EQ(f, 7.0f);
    EXPECT_TRUE(rs.GetCollectDate("At", at));
    EXPECT_EQ(at.Format(), "2026-01-02 03:04:05");
    EXPECT_EQ(rs.GetFieldType("Num"), adInteger);
    EXPECT_EQ(rs.GetFieldType("Small"), adSingle);
    EXPECT_EQ(rs.GetFieldType("Big"), adDouble);
    EXPECT_EQ(rs.GetFieldType("At"), adDate);
    EXPECT_EQ(rs.GetFieldType("Name"), adVarWChar);
    EXPECT_EQ(rs.GetFieldDefinedSize("Name"), 10);
    // TEXT counts as a long field and VARCHAR does not. The chunk calls depend on the same
    // distinction, as the refused AppendChunk on Name shows further down.
    EXPECT_TRUE(rs.GetFieldAttributes("Memo") & adFldLong);
    EXPECT_FALSE(rs.GetFieldAttributes("Name") & adFldLong);
    // Row 2: 2.5 in an integer column, nulls.
    ASSERT_TRUE(rs.MoveNext());
    EXPECT_TRUE(rs.GetCollectInt("Num", i));
    // 2.5 rounds away from zero; truncation or rounding to even would both give 2.
    EXPECT_EQ(i, 3);
    // A null reads as zero and still counts as success, so only IsFieldNull tells it from a stored
    // 0.
    EXPECT_TRUE(rs.GetCollectInt("Big", i));
    EXPECT_EQ(i, 0);
    EXPECT_TRUE(rs.GetCollectFloat("Small", f));
    EXPECT_EQ(f, 0.0f);
    EXPECT_TRUE(rs.GetCollectDouble("Big", d));
    EXPECT_EQ(d, 0.0);
    // A valid date beforehand proves that the read itself sets the null status.
    at = COleDateTime(5.0);
    EXPECT_TRUE(rs.GetCollectDate("At", at));
    EXPECT_EQ(at.GetStatus(), COleDateTime::null);
    EXPECT_TRUE(rs.IsFieldNull("At"));
    EXPECT_TRUE(rs.GetCollectString("At", s));
    EXPECT_EQ(s, "");
    // Row 3: text where a number or a date was declared.
    ASSERT_TRUE(rs.MoveNext());
    EXPECT_TRUE(rs.GetCollectInt("Num", i));
    EXPECT_EQ(i, 12);
    // A text that is no date also succeeds with a null status; the original text is still there
    // for GetCollectString.
    EXPECT_TRUE(rs.GetCollectDate("At", at));
    EXPECT_EQ(at.GetStatus(), COleDateTime::null);
    EXPECT_TRUE(rs.GetCollectString("At", s));
    EXPECT_EQ(s, "not a date");
    // Field keys that do not exist.
    EXPECT_FALSE(rs.GetCollectInt("Nope", i));
    // Field indexes start at 0, so -1 and the field count lie just outside both ends and 1 is
    // Name.
    EXPECT_FALSE(rs.GetCollectString(-1L, s));
    EXPECT_FALSE(rs.GetCollectString(rs.GetFieldsCount(), s));
    EXPECT_TRUE(rs.GetCollectString(1L, s));
    EXPECT_EQ(s, "gamma");
}

// Counting must not move the current row. One step past the last row succeeds and lands on EOF; a
// further step fails and stays there.
TEST_F(RecordsetTest, RecordCountKeepsThePosition) {
    CAdoRecordset rs(&conn);
    ASSERT_TRUE(rs.Open("SELECT * FROM Item ORDER BY ID"));
    ASSERT_TRUE(rs.MoveNext());
    EXPECT_EQ(rs.GetRecordCount(), 3);
    EXPECT_EQ(rs.GetAbsolutePosition(), 2);
    ASSERT_TRUE(rs.MoveLast());
    ASSERT_TRUE(rs.MoveNext());
    EXPECT_EQ(rs.IsEOF(), -1);
    EXPECT_FALSE(rs.MoveNext());
    EXPECT_EQ(rs.GetAbsolutePosition(), adPosEOF);
}

TEST_F(RecordsetTest, UpdateGivesTheAddedRowItsIdAndStoresEmptyTextAsNull) {
    CAdoRecordset rs(&conn);
    ASSERT_TRUE(rs.Open("SELECT * FROM Item"));
    ASSERT_TRUE(rs.AddNew());
    // The typeof() check below tells a stored null from an empty string, which sqlite3 would print
    // alike.
    EXPECT_TRUE(rs.PutCollectString("Name", ""));
    EXPECT_TRUE(rs.PutCollectString("Memo", "note"));
    EXPECT_TRUE(rs.PutCollectFloat("Small", 0.25f));
    EXPECT_TRUE(rs.PutCollectDate("At", COleDateTime(2026, 5, 6, 7, 8, 9)));
    // The raw m_cur number is what the column holds: 12345 goes in, is stored and comes back
    // without scaling.
    EXPECT_TRUE(rs.PutCollectCurrency("Price", COleCurrency(12345)));
    // The three refused puts leave the pending row intact: Price keeps 12345 and Update still
    // succeeds.
    EXPECT_FALSE(rs.PutCollectCurrency("Price", COleCurrency(1, COleCurrency::invalid)));
    EXPECT_FALSE(rs.PutCollectInt("Nope", 1));
    EXPECT_FALSE(rs.PutCollectInt(99L, 1));
    ASSERT_TRUE(rs.Update());
    int id = 0;
    // After Update the new row is the current one, and its ID field already holds the key the
    // database chose.
    ASSERT_TRUE(rs.GetCollectInt("ID", id));
    EXPECT_EQ(id, 4);
    EXPECT_EQ(conn.TransactionLevel(), 0);
    EXPECT_EQ(Sqlite(db, "SELECT ID, typeof(Name), Memo, Small, At, Price FROM Item WHERE ID = 4"),
              "4|null|note|0.25|2026-05-06 07:08:09|12345\n");
    COleCurrency price;
    EXPECT_TRUE(rs.GetCollectCurrency("Price", price));
    EXPECT_EQ(price.m_cur, 12345);
}

// The text has eleven characters, so the CHECK in the table refuses it when Update writes the row.
// The failure also ends the edit, so no CancelUpdate is needed before going on.
TEST_F(RecordsetTest, ARefusedUpdateLeavesNoEditAndNothingWritten) {
    CAdoRecordset rs(&conn);
    ASSERT_TRUE(rs.Open("SELECT * FROM Item"));
    ASSERT_TRUE(rs.AddNew());
    ASSERT_TRUE(rs.PutCollectString("Name", "eleven char"));  // the check allows 10
    EXPECT_FALSE(rs.Update());
    EXPECT_EQ(rs.GetEditMode(), adEditNone);
    EXPECT_NE(rs.DumpErrors().find("CHECK constraint failed"), std::string::npos);
    // 275 is SQLite's extended result code for a failed check: the constraint code 19 plus 1 << 8.
    EXPECT_NE(rs.DumpErrors().find("State: 23000, Native: 275, Source: SQLite\r\n"),
              std::string::npos);
    EXPECT_EQ(rs.GetRecordCount(), 3);
    // The next AddNew starts cleanly and gets the id the refused row would have had.
    ASSERT_TRUE(rs.AddNew());
    ASSERT_TRUE(rs.PutCollectString("Name", "ten chars!"));
    ASSERT_TRUE(rs.Update());
    int id = 0;
    rs.GetCollectInt("ID", id);
    EXPECT_EQ(id, 4);
    // The highest id equals the row count, so the refused insert used up no number.
    EXPECT_EQ(Sqlite(db, "SELECT count(*), max(ID) FROM Item"), "4|4\n");
}

// Close gives up a pending new row and leaves no transaction open. The second half does the same
// for an edit of an existing row with CancelUpdate, after which the field reads its old value
// again.
TEST_F(RecordsetTest, CloseDuringAnEditCancelsIt) {
    {
        CAdoRecordset rs(&conn);
        ASSERT_TRUE(rs.Open("SELECT * FROM Item"));
        ASSERT_TRUE(rs.AddNew());
        ASSERT_TRUE(rs.PutCollectString("Name", "dropped"));
        rs.Close();
        EXPECT_EQ(conn.TransactionLevel(), 0);
    }
    CAdoRecordset rs(&conn);
    ASSERT_TRUE(rs.Open("SELECT * FROM Item WHERE ID = ?", {1}));
    // A put outside AddNew starts an edit of the current row by itself.
    ASSERT_TRUE(rs.PutCollectString("Name", "changed"));
    ASSERT_TRUE(rs.CancelUpdate());
    std::string name;
    rs.GetCollectString("Name", name);
    EXPECT_EQ(name, "alpha");
    EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM Item WHERE Name IN ('dropped', 'changed')"), "0\n");
}

// Updates and deletes must reach the row by its identity and not by its place in the result: BETA
// is the first row of its query but has ID 2 in the table.
TEST_F(RecordsetTest, EditsAndDeletesGoToTheRowTheyWereReadFrom) {
    CAdoRecordset rs(&conn);
    ASSERT_TRUE(rs.Open("SELECT * FROM Item WHERE Name = ?", {"BETA"}));  // names ignore case
    ASSERT_EQ(rs.GetRecordCount(), 1);
    ASSERT_TRUE(rs.PutCollectInt("Num", 42));
    ASSERT_TRUE(rs.Update());
    EXPECT_EQ(Sqlite(db, "SELECT Num FROM Item WHERE ID = 2"), "42\n");
    ASSERT_TRUE(rs.Open("SELECT * FROM Item ORDER BY ID"));
    // The refused delete leaves the position on row 1, so the next MoveNext reaches row 2, which
    // no Child row references.
    EXPECT_FALSE(rs.Delete());  // row 1 is referenced by Child
    ASSERT_TRUE(rs.MoveNext());
    ASSERT_TRUE(rs.Delete());
    EXPECT_EQ(rs.GetRecordCount(), 2);
    // A deleted row stays current until the next move, so one step leads to ID 3 and does not skip
    // it.
    ASSERT_TRUE(rs.MoveNext());
    int id = 0;
    rs.GetCollectInt("ID", id);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(Sqlite(db, "SELECT group_concat(ID) FROM Item"), "1,3\n");
}

// A join has no single table to write to, and a read-only lock forbids writing to one that does.
// Supports answers -1 when the whole set of flags asked for is available.
TEST_F(RecordsetTest, JoinsAndReadOnlyOpensCannotBeEdited) {
    CAdoRecordset rs(&conn);
    ASSERT_TRUE(rs.Open("SELECT * FROM Item, Child WHERE Item.ID = Child.ItemID"));
    EXPECT_EQ(rs.GetRecordCount(), 1);
    EXPECT_FALSE(rs.AddNew());
    EXPECT_FALSE(rs.PutCollectInt("Num", 5));
    EXPECT_EQ(rs.Supports(adAddNew), 0);
    ASSERT_TRUE(rs.Open("SELECT * FROM Item", adCmdText, adOpenStatic, adLockReadOnly));
    EXPECT_FALSE(rs.PutCollectInt("Num", 5));
    ASSERT_TRUE(rs.Open("SELECT * FROM Item"));
    EXPECT_EQ(rs.Supports(adAddNew | adDelete | adUpdate), -1);
}

// Only the text reads report through the sink. The integer read fails without a message and sets
// its variable to 0, whereas a failed text read keeps the old string.
TEST_F(RecordsetTest, AClosedRecordsetShowsItsMessageForText) {
    orv::RecordingMessageSink sink;
    conn.SetMessageSink(&sink);
    CAdoRecordset rs(&conn);
    std::string text = "kept";
    EXPECT_FALSE(rs.GetCollectString("Name", text));
    EXPECT_FALSE(rs.GetCollectString(0L, text));
    EXPECT_EQ(text, "kept");
    ASSERT_EQ(sink.Messages().size(), 2u);
    EXPECT_EQ(sink.Messages()[0].caption, "提示");
    int i = 5;
    EXPECT_FALSE(rs.GetCollectInt("Num", i));
    EXPECT_EQ(i, 0);
    // Closed is not the same as empty: neither end flag is set here, while an open result without
    // rows sets both.
    EXPECT_EQ(rs.IsEOF(), 0);
    EXPECT_EQ(rs.IsBOF(), 0);
    EXPECT_EQ(sink.Messages().size(), 2u);
}

TEST_F(RecordsetTest, FilterSortAndFindWorkOnTheSnapshot) {
    CAdoRecordset rs(&conn);
    ASSERT_TRUE(rs.Open("SELECT * FROM Item"));
    ASSERT_TRUE(rs.SetSort("Name DESC"));
    std::string name;
    rs.GetCollectString("Name", name);
    EXPECT_EQ(name, "gamma");
    // Filters use * as the wildcard, as ADO does, and ignore case in text. Only beta passes both
    // conditions, with Num at 2.5.
    ASSERT_TRUE(rs.SetFilter("Num >= 2 AND Name LIKE 'B*'"));
    EXPECT_EQ(rs.GetRecordCount(), 1);
    rs.GetCollectString("Name", name);
    EXPECT_EQ(name, "beta");
    EXPECT_FALSE(rs.SetFilter("Nope = 1"));
    // An empty filter brings back the hidden rows.
    ASSERT_TRUE(rs.SetFilter(""));
    ASSERT_TRUE(rs.SetSort("ID"));
    EXPECT_EQ(rs.GetRecordCount(), 3);
    // Dates stand between # signs. Only alpha holds a real date; the null and the text 'not a
    // date' do not match, so FindNext runs to EOF.
    ASSERT_TRUE(rs.FindFirst("At >= #2026-01-01#"));
    rs.GetCollectString("Name", name);
    EXPECT_EQ(name, "alpha");
    EXPECT_FALSE(rs.FindNext());
    EXPECT_EQ(rs.IsEOF(), -1);
    ASSERT_TRUE(rs.MoveFirst());
    // The order of the rows decides, not the order of the conditions: beta has the lower ID and is
    // found first.
    ASSERT_TRUE(rs.FindFirst("Name = 'GAMMA' OR Name = 'beta'"));
    rs.GetCollectString("Name", name);
    EXPECT_EQ(name, "beta");
    ASSERT_TRUE(rs.FindNext());
    rs.GetCollectString("Name", name);
    EXPECT_EQ(name, "gamma");
}

TEST_F(RecordsetTest, BookmarksClonesAndPages) {
    CAdoRecordset rs(&conn);
    ASSERT_TRUE(rs.Open("SELECT * FROM Item ORDER BY ID"));
    ASSERT_TRUE(rs.MoveLast());
    // Marks the third row, so that SetBookmark has to bring the position back from the first.
    const CVariant mark = rs.GetBookmark();
    ASSERT_TRUE(rs.MoveFirst());
    ASSERT_TRUE(rs.SetBookmark(mark));
    EXPECT_EQ(rs.GetAbsolutePosition(), 3);
    CAdoRecordset copy;
    ASSERT_TRUE(rs.Clone(copy));
    // A clone has its own position, starting at row 1 while the source stands on 3, but shares the
    // rows: its update shows in rs without a requery.
    EXPECT_EQ(copy.GetAbsolutePosition(), 1);
    ASSERT_TRUE(copy.PutCollectString("Name", "shared"));
    ASSERT_TRUE(copy.Update());
    ASSERT_TRUE(rs.MoveFirst());
    std::string name;
    rs.GetCollectString("Name", name);
    EXPECT_EQ(name, "shared");
    // With two rows to a page, three rows make two pages and page 2 starts at row (2 - 1) * 2 + 1
    // = 3. The refused page 3 leaves the position there, so moving by -2 ends on row 1.
    ASSERT_TRUE(rs.SetPageSize(2));
    EXPECT_EQ(rs.GetPageCount(), 2);
    ASSERT_TRUE(rs.SetAbsolutePage(2));
    EXPECT_EQ(rs.GetAbsolutePosition(), 3);
    EXPECT_FALSE(rs.SetAbsolutePage(3));
    ASSERT_TRUE(rs.Move(-2));
    EXPECT_EQ(rs.GetAbsolutePosition(), 1);
}

// The loaded recordset has no connection and works from the file alone. Values and declared types
// both survive: '12abc' stays text and Small still reads as a float. Adding rows is refused.
TEST_F(RecordsetTest, SaveAndLoadKeepTheRows) {
    CAdoRecordset rs(&conn);
    ASSERT_TRUE(rs.Open("SELECT * FROM Item ORDER BY ID"));
    const auto file = dir.path() / "items.rs";
    ASSERT_TRUE(rs.Save(file));
    CAdoRecordset loaded;
    ASSERT_TRUE(loaded.Load(file));
    EXPECT_EQ(loaded.GetRecordCount(), 3);
    ASSERT_TRUE(loaded.MoveLast());
    std::string text;
    loaded.GetCollectString("Num", text);
    EXPECT_EQ(text, "12abc");
    float f = 0;
    ASSERT_TRUE(loaded.GetCollectFloat("Small", f));
    EXPECT_EQ(f, 3.0f);
    EXPECT_FALSE(loaded.AddNew());
    EXPECT_FALSE(loaded.Load(dir.path() / "missing.rs"));
    EXPECT_FALSE(loaded.Load(db));  // a database without a saved recordset
}

TEST_F(RecordsetTest, ChunksAndBitmapsLiveInLongFields) {
    // A 2 x 1, 24-bit BMP file image.
    std::vector<std::uint8_t> bmp(14 + 40 + 8, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    BITMAPINFOHEADER ih;
    ih.biWidth = 2;
    ih.biHeight = 1;
    ih.biBitCount = 24;
    // The pixels start after both headers, 14 + 40 = 54; the file header keeps this number at byte
    // 10.
    const DWORD offset = 54;
    std::memcpy(bmp.data() + 10, &offset, 4);
    std::memcpy(bmp.data() + 14, &ih, sizeof ih);
    // Bytes 54 and 59 are pixel bytes 0 and 5, the two looked up in bitmap.bits further down.
    bmp[54] = 0x11;
    bmp[59] = 0x66;
    CAdoRecordset rs(&conn);
    ASSERT_TRUE(rs.Open("SELECT * FROM Item WHERE ID = ?", {1}));
    EXPECT_FALSE(rs.AppendChunk("Name", bmp));
    // Chunks given during one edit are joined in call order: 20 and 42 bytes make the 62 stored.
    ASSERT_TRUE(rs.AppendChunk("Data", std::span(bmp).first(20)));
    ASSERT_TRUE(rs.AppendChunk("Data", std::span(bmp).subspan(20)));
    ASSERT_TRUE(rs.Update());
    EXPECT_EQ(Sqlite(db, "SELECT length(Data) FROM Item WHERE ID = 1"), "62\n");
    std::vector<std::uint8_t> back(static_cast<std::size_t>(rs.GetFieldActualSize("Data")));
    ASSERT_TRUE(rs.GetChunk("Data", back));
    EXPECT_EQ(back, bmp);
    // A buffer smaller than the field is refused and not filled with a part of it.
    std::vector<std::uint8_t> tooSmall(10);
    EXPECT_FALSE(rs.GetChunk("Data", tooSmall));
    CAdoBitmap bitmap;
    ASSERT_TRUE(rs.GetBitmap("Data", bitmap));
    EXPECT_EQ(bitmap.header.biWidth, 2);
    ASSERT_EQ(bitmap.bits.size(), 8u);
    EXPECT_EQ(bitmap.bits[0], 0x11);
    EXPECT_EQ(bitmap.bits[5], 0x66);
    // A header that claims more pixels than the field holds is refused.
    ih.biHeight = 100;
    std::memcpy(bmp.data() + 14, &ih, sizeof ih);
    // PutCollect replaces the whole field where AppendChunk would add to it. A height of 100 needs
    // 100 * 8 = 800 pixel bytes, but only 8 follow the headers.
    ASSERT_TRUE(rs.PutCollect("Data", CVariant::Bytes(bmp)));
    ASSERT_TRUE(rs.Update());
    EXPECT_FALSE(rs.GetBitmap("Data", bitmap));
}

// Under batch locking Update only adds the row to the pending changes, so the name of twelve
// characters is not refused until UpdateBatch. Row 1 then keeps its old number in the file as
// well.
TEST_F(RecordsetTest, BatchChangesAreWrittenTogetherOrNotAtAll) {
    CAdoRecordset rs(&conn);
    ASSERT_TRUE(
        rs.Open("SELECT * FROM Item ORDER BY ID", adCmdText, adOpenStatic, adLockBatchOptimistic));
    ASSERT_TRUE(rs.PutCollectInt("Num", 100));
    ASSERT_TRUE(rs.Update());
    ASSERT_TRUE(rs.AddNew());
    ASSERT_TRUE(rs.PutCollectString("Name", "far too long"));
    ASSERT_TRUE(rs.Update());
    EXPECT_FALSE(rs.UpdateBatch());
    EXPECT_EQ(Sqlite(db, "SELECT Num FROM Item WHERE ID = 1"), "1\n");
    // Both changes are still pending and the added row is still current, so correcting its name is
    // enough. UpdateBatch also takes in this open edit without an Update before it.
    ASSERT_TRUE(rs.PutCollectString("Name", "fits"));
    ASSERT_TRUE(rs.UpdateBatch());
    // group_concat skips nulls, so the new row without a Num adds nothing to the output.
    EXPECT_EQ(Sqlite(db, "SELECT group_concat(Num) FROM Item WHERE ID = 1 OR Name = 'fits'"),
              "100\n");
    ASSERT_TRUE(rs.MoveFirst());
    ASSERT_TRUE(rs.PutCollectInt("Num", 5));
    ASSERT_TRUE(rs.Update());
    // Cancelling goes back to the last values written, 100, and not to the 1 the recordset was
    // first opened with.
    ASSERT_TRUE(rs.CancelBatch());
    int num = 0;
    rs.GetCollectInt("Num", num);
    EXPECT_EQ(num, 100);
}

// The recordset needs no connection of its own, as OpenSchema fills it. The tables come in name
// order, with SQLite's own marked as system tables.
TEST_F(RecordsetTest, SchemaRowsetsComeFromTheCatalogue) {
    CAdoRecordset rs;
    ASSERT_TRUE(conn.OpenSchema(adSchemaTables, rs));
    std::vector<std::string> names;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        std::string name, type;
        rs.GetCollectString("TABLE_NAME", name);
        rs.GetCollectString("TABLE_TYPE", type);
        names.push_back(name + ":" + type);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Child:TABLE", "Item:TABLE",
                                               "sqlite_sequence:SYSTEM TABLE"}));
    ASSERT_TRUE(conn.OpenSchema(adSchemaForeignKeys, rs));
    std::string pk;
    // The primary key side is the table referred to, so Child's reference to Item reports Item
    // here.
    rs.GetCollectString("PK_TABLE_NAME", pk);
    EXPECT_EQ(pk, "Item");
    ASSERT_TRUE(conn.OpenSchema(adSchemaColumns, rs));
    EXPECT_EQ(rs.GetRecordCount(), 13);  // 9 + 2 columns, and sqlite_sequence's 2
    EXPECT_FALSE(conn.OpenSchema(99, rs));
}

// BeginTrans returns the new depth. The inner rollback undoes only the 8, and the outer commit
// then writes the 7. Another commit fails because no transaction is left open.
TEST_F(RecordsetTest, TransactionsNestAndRollBack) {
    EXPECT_EQ(conn.BeginTrans(), 1);
    ASSERT_TRUE(conn.Execute("UPDATE Item SET Num = ? WHERE ID = ?", {7, 1}));
    EXPECT_EQ(conn.BeginTrans(), 2);
    ASSERT_TRUE(conn.Execute("UPDATE Item SET Num = ? WHERE ID = ?", {8, 1}));
    ASSERT_TRUE(conn.RollbackTrans());
    ASSERT_TRUE(conn.CommitTrans());
    EXPECT_FALSE(conn.CommitTrans());
    EXPECT_EQ(Sqlite(db, "SELECT Num FROM Item WHERE ID = 1"), "7\n");
}

TEST_F(RecordsetTest, ConnectionFailuresKeepTheDatabaseText) {
    CAdoConnection other;
    // With neither a path given nor one held, Open fails without recording an error.
    EXPECT_FALSE(other.Open(""));
    EXPECT_EQ(other.DumpErrors(), "");
    // A missing file is an error and is not created, unlike SQLite's default way of opening.
    EXPECT_FALSE(other.Open((dir.path() / "missing.db").string()));
    EXPECT_NE(other.DumpErrors().find("Description: unable to open database file\r\nState: HY000"),
              std::string::npos);
    // Errors are numbered from 0, and the failed open left exactly one; an index outside the list
    // gives a null pointer.
    EXPECT_EQ(other.GetError(-1), nullptr);
    EXPECT_EQ(other.GetError(1), nullptr);
    ASSERT_NE(other.GetError(0), nullptr);
    // A text with two statements is refused, and so is one with more placeholders than values.
    EXPECT_FALSE(conn.Execute("SELECT 1; DROP TABLE Item"));
    EXPECT_FALSE(conn.Execute("SELECT ?", {}));
    EXPECT_TRUE(conn.Open(""));  // reopens with the held path
    EXPECT_EQ(conn.GetProvider(), "SQLite");
}

// Placeholders are filled in the order of the Append calls and the names play no part: the text
// goes to the first ? and the 3 to the second. A parameter already in the list cannot be appended
// again.
TEST_F(RecordsetTest, CommandsBindTheirParametersInOrder) {
    CAdoCommand cmd(&conn, "UPDATE Item SET Name = ? WHERE ID = ?");
    CAdoParameter name =
        cmd.CreateParameter("name", adVarWChar, adParamInput, 0, CVariant("delta"));
    EXPECT_EQ(name.GetSize(), 16);
    ASSERT_TRUE(cmd.Append(name));
    EXPECT_FALSE(cmd.Append(name));
    CAdoParameter id(adInteger, 0, adParamInput, "id");
    ASSERT_TRUE(id.SetValue(3));
    EXPECT_EQ(id.GetSize(), 4);
    ASSERT_TRUE(cmd.Append(id));
    ASSERT_TRUE(cmd.Execute());
    EXPECT_EQ(Sqlite(db, "SELECT Name FROM Item WHERE ID = 3"), "delta\n");
    // An index without a parameter gives a null value, not an error. The lookup by name ignores
    // case, so "ID" finds "id".
    EXPECT_EQ(cmd.GetParameterValue(5L).vt, VT_NULL);
    EXPECT_EQ(VariantToText(cmd.GetParameterValue("ID")), "3");
    CAdoParameter text;
    ASSERT_TRUE(text.SetSize(3));
    // A default string_view points at no text and is stored as null, while the size set before
    // stays.
    ASSERT_TRUE(text.SetValue(std::string_view()));
    EXPECT_EQ(text.Value().vt, VT_NULL);
    EXPECT_EQ(text.GetSize(), 3);
    int out = 0;
    ASSERT_TRUE(id.GetValue(out));
    EXPECT_EQ(out, 3);
    CAdoCommand noText(&conn, orv::SqlText());
    EXPECT_FALSE(noText.Execute());
    EXPECT_FALSE(noText.SetCommandType(4));
}

TEST_F(RecordsetTest, APendingAddHoldsNoLockAgainstAnotherConnection) {
    CAdoRecordset rs(&conn);
    ASSERT_TRUE(rs.Open("SELECT * FROM Item"));
    ASSERT_TRUE(rs.AddNew());
    ASSERT_TRUE(rs.PutCollectString("Name", "typing"));
    // Another connection (a job ending on a print thread) writes at once.
    CAdoConnection other;
    ASSERT_TRUE(other.Open(db.string()));
    ASSERT_TRUE(other.Execute("INSERT INTO Item (Name) VALUES ('job')"));
    // The row gets its id only now. The other connection's insert has taken 4 in the meantime, so
    // this one becomes 5.
    ASSERT_TRUE(rs.Update());
    int id = 0;
    rs.GetCollectInt("ID", id);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(Sqlite(db, "SELECT group_concat(ID || Name, ',') FROM Item WHERE ID > 3"),
              "4job,5typing\n");
}

TEST_F(RecordsetTest, CountsAndPositionsFollowDeletesAndFilters) {
    // Without this the foreign key would block the deletion of row 1 further down.
    Sqlite(db, "DELETE FROM Child");
    CAdoRecordset rs(&conn);
    ASSERT_TRUE(rs.Open("SELECT * FROM Item ORDER BY ID"));
    ASSERT_TRUE(rs.MoveNext());
    EXPECT_EQ(rs.GetAbsolutePosition(), 2);
    ASSERT_TRUE(rs.Delete());
    EXPECT_EQ(rs.GetRecordCount(), 2);
    ASSERT_TRUE(rs.MoveNext());
    // Deleted rows no longer count: ID 3 was the third row and is now at position 2, and moving
    // back from it passes over the gap to position 1.
    EXPECT_EQ(rs.GetAbsolutePosition(), 2);
    ASSERT_TRUE(rs.MovePrevious());
    EXPECT_EQ(rs.GetAbsolutePosition(), 1);
    ASSERT_TRUE(rs.MoveLast());
    ASSERT_TRUE(rs.Delete());
    ASSERT_TRUE(rs.MoveFirst());
    ASSERT_TRUE(rs.Delete());
    EXPECT_EQ(rs.GetRecordCount(), 0);
    EXPECT_EQ(rs.IsEOF(), -1);
    EXPECT_EQ(rs.IsBOF(), -1);

    CAdoRecordset filtered(&conn);
    ASSERT_TRUE(filtered.Open("SELECT * FROM Item ORDER BY ID"));
    EXPECT_EQ(filtered.GetRecordCount(), 0);
    Sqlite(db, "INSERT INTO Item (Name) VALUES ('a'), ('b'), ('c')");
    // The rows were added behind the recordset's back and its snapshot is still empty, so only a
    // new query can show them.
    ASSERT_TRUE(filtered.Requery());
    ASSERT_TRUE(filtered.SetFilter("Name <> 'b'"));
    EXPECT_EQ(filtered.GetRecordCount(), 2);
    ASSERT_TRUE(filtered.MoveLast());
    // Positions count the rows that pass the filter, so 'c' is second although it is third in the
    // table.
    EXPECT_EQ(filtered.GetAbsolutePosition(), 2);
    ASSERT_TRUE(filtered.MoveNext());
    EXPECT_EQ(filtered.IsEOF(), -1);
}

// In C++ the conversion from a literal to bool is built in and outranks the one to std::string or
// string_view, so literals need an overload of their own. The three forms must agree in type, text
// and size.
TEST(ParameterValues, TextFormsStoreText) {
    // A literal once picked the bool form and stored TRUE.
    CAdoParameter literal, text, view;
    ASSERT_TRUE(literal.SetValue("abc"));
    ASSERT_TRUE(text.SetValue(std::string("abc")));
    ASSERT_TRUE(view.SetValue(std::string_view("abc")));
    for (const CAdoParameter* p : {&literal, &text, &view}) {
        EXPECT_EQ(p->Value().vt, view.Value().vt);
        EXPECT_EQ(VariantToText(p->Value()), "abc");
        EXPECT_EQ(p->GetSize(), view.GetSize());
    }
    // The loop only compares the forms with each other, so this rules out that they agree on a
    // bool.
    EXPECT_NE(view.Value().vt, VT_BOOL);
}

}  // namespace
