// The record query and the CSV export against a database of awkward jobs:
// sqlite3 gives the rows a left join over the range must list, Python's csv
// module and sqlite3's own CSV import read the files back.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "ProddbTestSupport.h"
#include "proddb/ProductionCsv.h"
#include "proddb/ProductionQuery.h"

namespace {

using orv::test::ProddbEnvironment;
using orv::test::ProddbFolder;
using orv::test::ReadBytes;
using orv::test::Sqlite;

// Wraps the text in single quotes, inside which a POSIX shell expands nothing. A quote in the text
// has to close the string, add an escaped quote and open it again, so it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Collects only standard output. The exit status is dropped when the pipe's deleter closes it, and
// a pipe that did not open gives an empty string, so callers notice a failed command only by the
// output they miss.
std::string RunCommand(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    char buffer[4096];
    std::size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
        out.append(buffer, n);
    }
    return out;
}

// Rows of sqlite3 output in ASCII mode (fields 0x1F, records 0x1E), so
// that commas, quotes and line breaks inside values stay in their field.
std::vector<std::vector<std::string>> SqliteRows(const std::filesystem::path& db,
                                                 const std::string& sql) {
    const std::string out =
        RunCommand("sqlite3 -batch -ascii " + ShellQuote(db.string()) + " " + ShellQuote(sql));
    std::vector<std::vector<std::string>> rows;
    std::stringstream records(out);
    std::string record;
    // The separator after the last record adds no empty record, because getline finds nothing left
    // to extract there.
    while (std::getline(records, record, '\x1e')) {
        std::vector<std::string> fields;
        std::stringstream values(record);
        std::string field;
        while (std::getline(values, field, '\x1f')) {
            fields.push_back(field);
        }
        // getline yields no field after a trailing separator, so an empty last column would
        // vanish. Adding it back makes "1\x1f" the two fields "1" and "".
        if (!record.empty() && record.back() == '\x1f') {
            fields.emplace_back();
        }
        rows.push_back(fields);
    }
    return rows;
}

// The file as Python's csv module reads it, in the same ASCII form.
std::vector<std::vector<std::string>> PythonCsvRows(const std::filesystem::path& file) {
    // newline='' hands line breaks to the csv module untouched, so the break inside a quoted file
    // list stays in its field. The doubled backslashes reach Python as \x1f and \x1e escapes,
    // which it turns into the separators.
    const std::string script =
        "import csv,sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
        "    for row in csv.reader(f):\n"
        "        sys.stdout.write('\\x1f'.join(row) + '\\x1e')\n";
    const std::string out =
        RunCommand("python3 -c " + ShellQuote(script) + " " + ShellQuote(file.string()));
    std::vector<std::vector<std::string>> rows;
    std::stringstream records(out);
    std::string record;
    while (std::getline(records, record, '\x1e')) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        // Splitting by position keeps empty fields wherever they stand: "a\x1f\x1f" gives "a", ""
        // and "" once the rest after the last separator is added below.
        for (std::size_t pos; (pos = record.find('\x1f', start)) != std::string::npos;
             start = pos + 1) {
            fields.push_back(record.substr(start, pos - start));
        }
        fields.push_back(record.substr(start));
        rows.push_back(fields);
    }
    return rows;
}

// The text members are pasted into the INSERT as they stand, so a string must bring its own SQL
// quotes while NULL stays bare. The start value also serves as the end time.
struct Job {
    const char* op;  // operator id, "NULL" for none
    const char* material;
    const char* reason;
    const char* printNo;  // SQL literal
    const char* start;    // SQL literal
    const char* files;
    double area;
    int copies;
};

// A database of jobs that break naive queries and naive CSV.
class ProductionRecords : public ::testing::Test {
protected:
    // A failed ASSERT inside Exec leaves only Exec, so the later inserts still run; googletest
    // then skips the test body because SetUp recorded a fatal failure.
    void SetUp() override {
        db = folder.Open();
        ASSERT_TRUE(db->m_connection.IsOpen());
        Exec("INSERT INTO Operator (OperatorName, Pass) VALUES ('Anna', NULL), ('Bo', NULL)");
        Exec("INSERT INTO Meterial (MeterialName) VALUES ('Silk'), ('Cotton, fine'), ('Gone')");
        Exec("INSERT INTO StopReason (Reason) VALUES ('Head \"clogged\"')");
        // The tests name jobs by PrintID, which follows the order here: 1 to 6 lie in the range, 7
        // to 9 do not. Insert new jobs at the end, or the ids and counts expected below shift.
        const Job jobs[] = {
            // 1: at the very first second of the range
            {"2", "1", "1", "'JOB-1'", "'2024-03-01 00:00:00'", "'a.tif'", 1.5, 1},
            // 2: the material row is gone (its id was stored NULL), quote and comma
            {"2", "NULL", "2", "'He said \"hi\", ok'", "'2024-03-02 12:00:00'", "'b.tif'", 2.25, 2},
            // 3: cancelled: no reason; at the very last second
            {"3", "1", "NULL", "'100%'", "'2024-03-03 23:59:59'", "'c.tif'", 0.5, 1},
            {"3", "2", "3", "'A_B'", "'2024-03-02 08:00:00'", "'d,1.tif'", 3, 4},
            {"2", "1", "1", "'x'' OR ''1''=''1'", "'2024-03-02 09:00:00'", "'e.tif\nf.tif'", 1, 1},
            {"NULL", "2", "1", "NULL", "'2024-03-02 10:00:00'", "NULL", 0, 1},
            // outside the range
            {"2", "1", "1", "'before'", "'2024-02-29 23:59:59'", "'g.tif'", 1, 1},
            {"2", "1", "1", "'after'", "'2024-03-04 00:00:00'", "'h.tif'", 1, 1},
            {"2", "1", "1", "'garbled'", "'not a date'", "'i.tif'", 1, 1},
        };
        for (const Job& j : jobs) {
            Exec(std::string("INSERT INTO PrintRecord (OperatorID, MeterialID, StopReasonID, "
                             "PrintNo, StartTime, EndTime, PrintFiles, PrintArea, PrintCopys) "
                             "VALUES (") +
                 j.op + ", " + j.material + ", " + j.reason + ", " + j.printNo + ", " + j.start +
                 ", " + j.start + ", " + j.files + ", " + std::to_string(j.area) + ", " +
                 std::to_string(j.copies) + ")");
        }
        // The first column is the PrintID and the last the amount. Job 2 totals 0.125 + 0.5 =
        // 0.625 and job 4 totals 1.0; job 7 lies outside the range, so its 9.0 must stay out of
        // the exports and survive the deletion.
        Exec(
            "INSERT INTO InkUsed VALUES (2, 1, 0, 0.125), (2, 2, 1, 0.5), (4, 7, 3, 1.0), "
            "(7, 1, 0, 9.0)");
        Exec("DELETE FROM Meterial WHERE MeterialID = 3");
        // Both days belong to the range, which is why job 3 at 23:59:59 on the last day counts and
        // job 8 one second later does not.
        range = {{2024, 3, 1}, {2024, 3, 3}};
    }

    // Takes whatever the tool prints as an error, so it suits only statements that print nothing
    // when they succeed.
    void Exec(const std::string& sql) {
        const std::string out = Sqlite(folder.Db(), sql);
        ASSERT_TRUE(out.empty()) << sql << ": " << out;
    }

    // What a left join over the range lists, as the dialog's columns.
    std::vector<std::vector<std::string>> Expected(const std::string& where = "") {
        // The extra condition is appended right after the last comparison, so a non-empty one must
        // begin with " AND". Times compare as text: 'not a date' sorts after '2024-03-04
        // 00:00:00', and the upper bound drops it.
        return SqliteRows(
            folder.Db(),
            "SELECT p.PrintID, ifnull(p.PrintNo, ''), ifnull(o.OperatorName, ''), "
            "ifnull(m.MeterialName, ''), ifnull(s.Reason, ''), ifnull(p.PrintCopys, ''), "
            "p.StartTime FROM PrintRecord p LEFT JOIN Operator o ON o.OperatorID = p.OperatorID "
            "LEFT JOIN Meterial m ON m.MeterialID = p.MeterialID LEFT JOIN StopReason s ON "
            "s.StopReasonID = p.StopReasonID WHERE p.StartTime >= '2024-03-01 00:00:00' AND "
            "p.StartTime < '2024-03-04 00:00:00'" +
                where + " ORDER BY p.PrintID");
    }

    // Sorts a copy by id, so the order in which the query returns its rows is not part of the
    // comparison. The fields must stand in the same order as the columns selected in Expected.
    static std::vector<std::vector<std::string>> Listed(std::vector<RecordRow> rows) {
        std::sort(rows.begin(), rows.end(),
                  [](const RecordRow& a, const RecordRow& b) { return a.printId < b.printId; });
        std::vector<std::vector<std::string>> out;
        for (const RecordRow& r : rows) {
            out.push_back({std::to_string(r.printId), r.printNo, r.operatorName, r.meterialName,
                           r.reason, r.copies, r.startTime});
        }
        return out;
    }

    // Members are destroyed in reverse order, so the database object goes before the folder and
    // the environment it was opened in.
    ProddbEnvironment env;
    ProddbFolder folder;
    std::unique_ptr<CProduceDB> db;
    DayRange range;
};

// Each case pairs a filter with an SQL condition that picks the same jobs by other means, often
// simply by id, so the two sides do not share one way of matching.
TEST_F(ProductionRecords, ListsWhatALeftJoinOverTheWholeDaysFinds) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> op;
        std::string printNo;
        bool contains;
        std::string where;
    };
    // An operator id of 0 is a real filter that finds nothing, unlike nullopt, which filters by no
    // operator. Used as LIKE wildcards, % and _ would match the other print numbers too, so they
    // must be taken literally. In the last case "o" ignores case: it finds JOB-1, the "ok" of job
    // 2 and the OR of job 5.
    const Case cases[] = {
        {"all", std::nullopt, "", false, ""},
        {"operator", 3, "", false, " AND p.OperatorID = 3"},
        {"no such operator", 0, "", false, " AND 0"},
        {"percent inside", std::nullopt, "%", true, " AND p.PrintNo = '100%'"},
        {"underscore inside", std::nullopt, "_", true, " AND p.PrintNo = 'A_B'"},
        {"injection text whole", std::nullopt, "x' OR '1'='1", false, " AND p.PrintID = 5"},
        {"whole, any case", std::nullopt, "job-1", false, " AND p.PrintID = 1"},
        {"quote inside", std::nullopt, "\"hi\"", true, " AND p.PrintID = 2"},
        {"operator and number", 2, "o", true, " AND p.PrintID IN (1, 2, 5)"},
    };
    for (const Case& c : cases) {
        RecordFilter filter;
        filter.range = range;
        filter.operatorId = c.op;
        filter.printNo = c.printNo;
        filter.contains = c.contains;
        std::vector<RecordRow> rows;
        ASSERT_TRUE(QueryRecords(db->m_connection, filter, rows)) << c.name;
        EXPECT_EQ(Listed(rows), Expected(c.where)) << c.name;
    }
    // Guards the comparisons above, which would also hold if both sides were empty.
    EXPECT_EQ(Expected().size(), 6u);
}

// The search covers the whole table and not just the range: job 7 gives the first day and job 8
// the last. Compared as plain text, 'not a date' of job 9 would come out as the latest start.
TEST_F(ProductionRecords, FirstAndLastStartSkipTextsThatAreNoDates) {
    std::optional<CalendarDay> first, last;
    ASSERT_TRUE(FirstAndLastStart(db->m_connection, first, last));
    ASSERT_TRUE(first && last);
    EXPECT_EQ(*first, (CalendarDay{2024, 2, 29}));
    EXPECT_EQ(*last, (CalendarDay{2024, 3, 4}));
}

TEST_F(ProductionRecords, TheExportReadsBackInPythonAndInSqlite) {
    RecordFilter filter;
    filter.range = range;
    std::vector<RecordRow> rows;
    std::map<std::int64_t, double> totals;
    ASSERT_TRUE(QueryRecords(db->m_connection, filter, rows));
    ASSERT_TRUE(QueryInkTotals(db->m_connection, range, totals));
    const auto file =
        QueryResultFileName(folder.dir.path(), LoadString(kStrAllOperators), range, "");
    // The empty print number leaves nothing between the last underscore and the extension.
    EXPECT_EQ(file.filename().string(), "QueryResult_All operators_(20240301-20240303)_.csv");
    ASSERT_TRUE(WriteProductionCsv(file, rows, totals).ok);

    const std::string bytes = ReadBytes(file);
    // A find limited to position 0 is a starts-with test, so even one byte ahead of the header
    // fails it.
    EXPECT_EQ(bytes.rfind(kProductionCsvHeader, 0), 0u) << "header first, no byte-order mark";
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");

    // What the file must say: the listed rows with their ink totals.
    std::vector<std::vector<std::string>> expected = {{"Operator", "PrintNo", "Meterial",
                                                       "StopReason", "StartTime", "EndTime",
                                                       "PrintFile", "PrintArea", "TotalInk"}};
    // The ink is summed in a subquery and not a join, so job 2 with its two ink rows stays one
    // line with 0.6250. total() gives 0.0 for a job without ink, which prints as 0.0000.
    for (const auto& r : SqliteRows(
             folder.Db(),
             "SELECT ifnull(o.OperatorName, ''), ifnull(p.PrintNo, ''), ifnull(m.MeterialName, "
             "''), "
             "ifnull(s.Reason, ''), p.StartTime, p.EndTime, ifnull(p.PrintFiles, ''), "
             "printf('%.4f', p.PrintArea), printf('%.4f', (SELECT total(InkUsed) FROM InkUsed u "
             "WHERE u.PrintID = p.PrintID)) FROM PrintRecord p LEFT JOIN Operator o ON "
             "o.OperatorID = p.OperatorID LEFT JOIN Meterial m ON m.MeterialID = p.MeterialID "
             "LEFT JOIN StopReason s ON s.StopReasonID = p.StopReasonID WHERE p.StartTime >= "
             "'2024-03-01' AND p.StartTime < '2024-03-04' ORDER BY p.PrintID")) {
        expected.push_back(r);
    }
    auto python = PythonCsvRows(file);
    ASSERT_EQ(python.size(), expected.size());
    // Only the lines after the header are sorted, so the header must really come first while the
    // order of the jobs is left open.
    std::sort(python.begin() + 1, python.end());
    std::sort(expected.begin() + 1, expected.end());
    EXPECT_EQ(python, expected);

    // sqlite3's CSV import makes a table of the header and the lines.
    orv::test::TempDir other;
    const auto imported = other / "import.db";
    // The shell quotes keep the dot command in one argument; the double quotes inside it are for
    // sqlite3, which splits the command itself. As table t does not exist yet, the import takes
    // its column names from the header line.
    RunCommand("sqlite3 -batch " + ShellQuote(imported.string()) + " " +
               ShellQuote(".import --csv \"" + file.string() + "\" t"));
    auto back = SqliteRows(imported, "SELECT * FROM t");
    std::sort(back.begin(), back.end());
    // The header became column names, so it is left out of the expected rows.
    EXPECT_EQ(back, std::vector<std::vector<std::string>>(expected.begin() + 1, expected.end()));
}

// The ids reported, the jobs removed and the lines in the file must agree, so that no job leaves
// the database without being in the export.
TEST_F(ProductionRecords, ExportWithDeletionRemovesExactlyTheJobsWritten) {
    const auto file = RangeExportFileName(folder.dir.path(), range);
    EXPECT_EQ(file.filename().string(), "20240301_20240303data.csv");
    const RangeExportResult result = ExportRange(db->m_connection, range, file, true);
    ASSERT_TRUE(result.queried && result.write.ok && result.deleted);
    std::vector<std::int64_t> ids = result.printIds;
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
    // The jobs before and after the range and the one with the garbled date remain. Ink rows go
    // with their jobs: those of 2 and 4 are gone, that of 7 stays.
    EXPECT_EQ(Sqlite(folder.Db(), "SELECT group_concat(PrintID) FROM PrintRecord"), "7,8,9\n");
    EXPECT_EQ(Sqlite(folder.Db(), "SELECT group_concat(PrintID) FROM InkUsed"), "7\n");
    // Six jobs and the header line.
    EXPECT_EQ(PythonCsvRows(file).size(), 7u);
}

// The query succeeds and only the write fails, which shows that the deletion depends on the write
// result. All nine jobs and four ink rows must still be there.
TEST_F(ProductionRecords, AFileThatCannotBeWrittenDeletesNothing) {
    const auto file = RangeExportFileName(folder.dir / "no such folder", range);
    const RangeExportResult result = ExportRange(db->m_connection, range, file, true);
    EXPECT_TRUE(result.queried);
    EXPECT_FALSE(result.write.ok);
    EXPECT_NE(result.write.message.find("no such folder"), std::string::npos)
        << result.write.message;
    EXPECT_FALSE(result.deleted);
    EXPECT_EQ(Sqlite(folder.Db(), "SELECT count(*) FROM PrintRecord"), "9\n");
    EXPECT_EQ(Sqlite(folder.Db(), "SELECT count(*) FROM InkUsed"), "4\n");
}

// Single ink amounts show five decimals, while the area and the totals show four.
TEST_F(ProductionRecords, OneJobsInkRowsAndTheTotalsOfSeveral) {
    const JobDetail detail = QueryJobDetail(db->m_connection, 2);
    ASSERT_EQ(detail.inks.size(), 2u);
    EXPECT_EQ(detail.inks[0].channel, "0");
    EXPECT_EQ(detail.inks[0].inkName, "Cyan");
    EXPECT_EQ(detail.inks[0].amount, "0.12500");
    EXPECT_EQ(detail.inks[1].amount, "0.50000");
    EXPECT_EQ(JobDetailText(detail),
              "Start Time:2024-03-02 12:00:00\nEnd Time:2024-03-02 12:00:00\n\nPrint File:b.tif\n"
              "Print Area:2.2500\nTotal Ink Usage Amount:0.6250\nPrint Param:");
    // Job 6 has no ink rows and adds only its copy. Area is 2.25 + 3 + 0 = 5.25, ink 0.625 + 1.0 =
    // 1.625, and copies 2 + 4 + 1 = 7.
    const JobsSummary summary = QueryJobsSummary(db->m_connection, {2, 4, 6});
    EXPECT_EQ(JobsSummaryText(summary),
              "Print Area:5.2500\nTotal Ink Usage Amount:1.6250\nCopy Number:7");
}

// Slashes and control characters become underscores while dots stay, so "../x\n" turns into
// ".._x_" and cannot leave the folder. An underscore typed by the user is kept, hence the two
// before the extension in the second name.
TEST(ProductionCsv, FileNamesKeepUserTextOutOfThePath) {
    const DayRange range{{2024, 1, 2}, {2024, 12, 31}};
    EXPECT_EQ(QueryResultFileName("/out", "a/b\x01", range, "../x\n").string(),
              "/out/QueryResult_a_b__(20240102-20241231)_.._x_.csv");
    EXPECT_EQ(QueryResultFileName("/out", "Bo", range, "_").filename().string(),
              "QueryResult_Bo_(20240102-20241231)__.csv");
}

TEST(ProductionCsv, DaysRollOverMonthsAndLeapYears) {
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((CalendarDay{2024, 2, 28}.Next()), (CalendarDay{2024, 2, 29}));
    EXPECT_EQ((CalendarDay{2023, 2, 28}.Next()), (CalendarDay{2023, 3, 1}));
    EXPECT_EQ((CalendarDay{2024, 12, 31}.Next()), (CalendarDay{2025, 1, 1}));
    EXPECT_FALSE(CalendarDay::FromText("not a date"));
}

}  // namespace
