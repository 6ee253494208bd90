// The management rules against a real data.db, with sqlite3 as judge.

#include <gtest/gtest.h>

#include "ProddbTestSupport.h"
#include "proddb/ProductionAdmin.h"

namespace {

using orv::test::ProddbEnvironment;
using orv::test::ProddbFolder;
using orv::test::Sqlite;

// Gives each test its own folder and newly created database, so ids start again after the seeded
// rows and tests cannot affect one another.
class ProductionAdmin : public ::testing::Test {
protected:
    // A failed ASSERT here makes the framework skip the test body, so tests may use db without
    // checking it.
    void SetUp() override {
        db = folder.Open();
        ASSERT_TRUE(db->m_connection.IsOpen());
    }
    CAdoConnection& Db() { return db->m_connection; }

    // Members are destroyed in reverse order: the database closes first, then the folder goes, and
    // the environment last.
    ProddbEnvironment env;
    ProddbFolder folder;
    std::unique_ptr<CProduceDB> db;
};

TEST_F(ProductionAdmin, TabsLeaveOutTheAdministratorAndTheSeededReasons) {
    Sqlite(folder.Db(),
           "INSERT INTO Operator (OperatorName, Pass) VALUES ('Anna', 'x'), ('Bo', NULL);"
           "INSERT INTO StopReason (Reason) VALUES ('Paper out')");
    std::vector<ManageRow> rows;
    // The administrator is left out by the name passed in. The vector is replaced and not appended
    // to, as its reuse for the stop reasons shows.
    ASSERT_TRUE(ReadTabRows(Db(), kTabOperator, "qorfe", rows));
    ASSERT_EQ(rows.size(), 2u);
    // A stored password appears only as the mask, whatever the column holds, and NULL appears as
    // empty text.
    EXPECT_EQ(rows[0].texts, (std::vector<std::string>{"Anna", kPasswordMask}));
    EXPECT_EQ(rows[1].texts, (std::vector<std::string>{"Bo", ""}));
    ASSERT_TRUE(ReadTabRows(Db(), kTabStopReason, "qorfe", rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, 3);

    // Under another language the seeded rows are still ids 1 and 2.
    SetLanguage(Language::TraditionalChinese);
    std::vector<StopReasonRow> reasons;
    ASSERT_TRUE(ReadStopReasons(Db(), reasons));
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons[0].reason, "Paper out");
}

// A new row is named by the tab's text followed by its id. Operator names may have ten characters,
// so the text is dropped when both do not fit.
TEST_F(ProductionAdmin, AddNamesRowsAfterTheirTabAndKeepsOperatorNamesShort) {
    EXPECT_EQ(AddTabRow(Db(), kTabOperator), 2);
    EXPECT_EQ(AddTabRow(Db(), kTabStopReason), 3);
    EXPECT_EQ(AddTabRow(Db(), kTabMeterial), 1);
    EXPECT_EQ(AddTabRow(Db(), kTabPrintNo), 1);
    Sqlite(folder.Db(), "INSERT INTO Operator (OperatorID, OperatorName) VALUES (123456788, 'x')");
    // "Op" with nine digits makes 11 characters, so the name becomes the number alone. The Chinese
    // text with nine digits makes 12 and is dropped as well.
    EXPECT_EQ(AddTabRow(Db(), kTabOperator), 123456789);
    SetLanguage(Language::SimplifiedChinese);
    EXPECT_EQ(AddTabRow(Db(), kTabOperator), 123456790);
    Sqlite(folder.Db(), "DELETE FROM Operator WHERE OperatorID >= 123456788");
    // AUTOINCREMENT does not reuse ids: after 123456790 is deleted, the next one is still
    // 123456791.
    EXPECT_EQ(AddTabRow(Db(), kTabOperator), 123456791);
    EXPECT_EQ(Sqlite(folder.Db(),
                     "SELECT group_concat(OperatorName, '|') FROM Operator WHERE OperatorID > 1"),
              "Op2|123456791\n");
    EXPECT_EQ(Sqlite(folder.Db(), "SELECT Reason FROM StopReason WHERE StopReasonID = 3"),
              "Stop Reason3\n");
    EXPECT_EQ(Sqlite(folder.Db(), "SELECT MeterialName FROM Meterial"), "Meterial1\n");
    EXPECT_EQ(Sqlite(folder.Db(), "SELECT PrintNo FROM CommonPrintNo"), "Print No.1\n");
    // An operator name the Chinese short text fits keeps it.
    Sqlite(folder.Db(), "DELETE FROM sqlite_sequence WHERE name = 'Operator'");
    // With the sequence entry removed as well, SQLite continues from the highest id left, which is
    // 2, so the next operator gets 3.
    Sqlite(folder.Db(), "DELETE FROM Operator WHERE OperatorID > 2");
    EXPECT_EQ(AddTabRow(Db(), kTabOperator), 3);
    EXPECT_EQ(Sqlite(folder.Db(), "SELECT OperatorName FROM Operator WHERE OperatorID = 3"),
              "操作员3\n");
}

TEST_F(ProductionAdmin, RenamesAreCheckedAgainstTheTable) {
    Sqlite(folder.Db(), "INSERT INTO Meterial (MeterialName) VALUES ('Silk'), ('Cotton')");
    struct Case {
        int tab;
        std::int64_t id;
        std::string text;
        RenameOutcome outcome;
        std::string kept;
    };
    // The cases run in order on one table, so the later ones see the earlier renames. The kept
    // text is what the row holds afterwards, or empty when no row has the id. "Administrator" has
    // 13 characters, over the operator name limit of ten.
    const Case cases[] = {
        {kTabMeterial, 1, "Silk", RenameOutcome::Unchanged, "Silk"},
        {kTabMeterial, 1, "cotton", RenameOutcome::Duplicate, "Silk"},
        {kTabMeterial, 1, "SILK", RenameOutcome::Duplicate, "Silk"},  // finds itself
        {kTabMeterial, 1, "Linen's", RenameOutcome::Stored, "Linen's"},
        {kTabMeterial, 9, "Wool", RenameOutcome::OpenFailed, ""},
        {kTabOperator, 1, "Administrator", RenameOutcome::Refused, "qorfe"},
    };
    for (const Case& c : cases) {
        std::string kept;
        EXPECT_EQ(RenameTabRow(Db(), c.tab, c.id, c.text, kept), c.outcome) << c.text;
        EXPECT_EQ(kept, c.kept) << c.text;
    }
    EXPECT_EQ(Sqlite(folder.Db(), "SELECT group_concat(MeterialName, '|') FROM Meterial"),
              "Linen's|Cotton\n");
}

TEST_F(ProductionAdmin, RowsJobsReferToCannotBeDeleted) {
    Sqlite(folder.Db(),
           "INSERT INTO Meterial (MeterialName) VALUES ('Silk'), ('Cotton');"
           "INSERT INTO PrintRecord (MeterialID, PrintNo) VALUES (1, 'a')");
    // The job inserted above refers to material 1 and the foreign key holds it, while material 2
    // has no job and can go.
    EXPECT_FALSE(DeleteTabRow(Db(), kTabMeterial, 1));
    EXPECT_TRUE(DeleteTabRow(Db(), kTabMeterial, 2));
    EXPECT_EQ(Sqlite(folder.Db(), "SELECT group_concat(MeterialID) FROM Meterial"), "1\n");
}

TEST_F(ProductionAdmin, ThePasswordColumnTakesNewPasswordsOnly) {
    Sqlite(folder.Db(), "INSERT INTO Operator (OperatorName) VALUES ('Anna')");
    // The mask is what the cell shows, not a password. Committing it must store nothing, even for
    // an operator who has no password yet, as the NULL below confirms.
    EXPECT_EQ(CommitPasswordCell(Db(), 2, kPasswordMask), PasswordOutcome::Unchanged);
    EXPECT_EQ(Sqlite(folder.Db(), "SELECT Pass IS NULL FROM Operator WHERE OperatorID = 2"), "1\n");
    EXPECT_EQ(CommitPasswordCell(Db(), 2, "12345678901"), PasswordOutcome::TooLong);
    EXPECT_EQ(CommitPasswordCell(Db(), 2, "s3cret"), PasswordOutcome::Stored);
    EXPECT_EQ(db->CheckOperatorPassword("Anna", "s3cret"), 2);
    EXPECT_EQ(db->CheckOperatorPassword("Anna", "S3cret"), -1);
    // No operator has id 77, so there is no row to update and the commit fails.
    EXPECT_EQ(CommitPasswordCell(Db(), 77, "x"), PasswordOutcome::Failed);
}

TEST_F(ProductionAdmin, SystemParameters) {
    SystemParameters p;
    ASSERT_TRUE(ReadSystemParameters(Db(), p));
    EXPECT_EQ(p.prefix, "前缀");
    EXPECT_FLOAT_EQ(p.nozzleSize, 30.0f);
    p.prefix = "PX";
    // Larger than a signed 32-bit integer can hold (2147483647), so storing it through a signed
    // type would change it.
    p.washingInk = 4000000000u;
    p.nozzleSize = 12.5f;
    p.produceManage = 1;
    ASSERT_TRUE(WriteSystemParameters(Db(), p));
    EXPECT_EQ(Sqlite(folder.Db(), "SELECT * FROM OtherParam"), "PX|4000000000|12.5|1\n");
    // The object opened before the write sees the new switch, so the value is read from the table
    // and not remembered from the start.
    EXPECT_EQ(db->IsProduceManageOn(), 1);

    EXPECT_EQ(ParseWashingInk(" 42 "), 42u);
    EXPECT_FALSE(ParseWashingInk("-1"));
    // This is 2 to the power of 32, one more than the largest unsigned 32-bit value.
    EXPECT_FALSE(ParseWashingInk("4294967296"));
    EXPECT_FALSE(ParseWashingInk(""));
    EXPECT_FLOAT_EQ(*ParseNozzleSize("7.25"), 7.25f);
    // Only a point separates decimals, and a number followed by other text is refused as a whole
    // instead of being read as 7.
    EXPECT_FALSE(ParseNozzleSize("7,25"));
    // A valid number, but beyond the largest float of about 3.4e38.
    EXPECT_FALSE(ParseNozzleSize("1e50"));
}

}  // namespace
