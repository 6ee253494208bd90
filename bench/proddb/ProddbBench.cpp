// The record query over 100,000 jobs of four ink rows each: the engine's
// query (left joins, DISTINCT, every row read into the listed fields)
// against the same SELECT stepped with the sqlite3 C API reading the same
// columns as text, and the query dialog's Query button with its list filled
// (offscreen), all in one run. The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/support/RatioReporter.h"
#include "platform/Profile.h"
#include "proddb/ProduceDB.h"
#include "proddb/ProductionQuery.h"
#include "proddb/ui/ProduceDbDlgs.h"
#include "widgets/ListCtrlEx.h"

namespace {

// Build writes this many PrintRecord rows and four InkUsed rows for each, so 400,000 ink rows in
// all.
constexpr int kJobs = 100000;
// Ten columns, the count SqliteBaseline's column loop relies on. The two placeholders form a
// half-open range: the first bound is included, the second is not. The left joins keep a job whose
// StopReasonID is null, with a null Reason.
constexpr const char* kSelect =
    "SELECT DISTINCT PrintRecord.PrintID, PrintRecord.PrintNo, Operator.OperatorName, "
    "Meterial.MeterialName, StopReason.Reason, PrintRecord.PrintCopys, PrintRecord.StartTime, "
    "PrintRecord.EndTime, PrintRecord.PrintFiles, PrintRecord.PrintArea "
    "FROM PrintRecord "
    "LEFT JOIN Operator ON Operator.OperatorID = PrintRecord.OperatorID "
    "LEFT JOIN StopReason ON StopReason.StopReasonID = PrintRecord.StopReasonID "
    "LEFT JOIN Meterial ON Meterial.MeterialID = PrintRecord.MeterialID "
    "WHERE PrintRecord.StartTime >= ? AND PrintRecord.StartTime < ?";

// The range spans 2020 to 2029 while Build dates every job in 2024, so the date filter drops none
// of them. db is declared after profile and is therefore destroyed before it.
struct Fixture {
    std::filesystem::path folder;
    CProfile profile;
    std::unique_ptr<CProduceDB> db;
    const DayRange range{{2020, 1, 1}, {2029, 12, 31}};
};

void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", error);
        std::abort();
    }
}

void Build(Fixture& fx) {
    {
        // The process id in the name keeps runs going on at the same time out of each other's
        // folders.
        fx.folder = std::filesystem::temp_directory_path() /
                    ("orv-bench-proddb-" + std::to_string(::getpid()));
        std::filesystem::create_directories(fx.folder);
        // The schema and seeds as the program makes them.
        CProduceDB(fx.profile, nullptr, fx.folder);
        // The engine object above is a temporary that is gone at its semicolon, so this plain
        // connection opens the file after the engine has made the tables the inserts need.
        sqlite3* db = nullptr;
        sqlite3_open((fx.folder / "data.db").c_str(), &db);
        // The BEGIN here stays open until the COMMIT after the loop. Without it SQLite would
        // commit each of the 500,000 inserts on its own, which is far slower.
        Exec(db,
             "BEGIN;"
             "INSERT INTO Ink (InkID, InkName) VALUES (1, 'Cyan'), (2, 'Magenta'), (3, 'Yellow'),"
             " (4, 'Black');"
             "INSERT INTO Operator (OperatorName) VALUES ('Anna'), ('Bo'), ('Cai');"
             "INSERT INTO Meterial (MeterialName) VALUES ('Silk'), ('Cotton'), ('Vinyl');");
        sqlite3_stmt* job = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO PrintRecord (PrintNo, OperatorID, MeterialID, StopReasonID,"
                           " StartTime, EndTime, PrintFiles, PrintArea, PrintCopys)"
                           " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           -1, &job, nullptr);
        sqlite3_stmt* ink = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO InkUsed (PrintID, InkID, ChannelNo, InkUsed)"
                           " VALUES (?, ?, ?, ?)",
                           -1, &ink, nullptr);
        for (int i = 1; i <= kJobs; ++i) {
            char start[32];
            // Days stop at 28, so every month gets valid dates. Job 13 gives 2024-02-14 13:13:00.
            // The zero padding makes text order equal time order, which the comparisons in kSelect
            // need.
            std::snprintf(start, sizeof start, "2024-%02d-%02d %02d:%02d:00", 1 + i % 12,
                          1 + i % 28, i % 24, i % 60);
            const std::string no = "JOB-" + std::to_string(i);
            const std::string file = "/prints/job" + std::to_string(i) + ".tif";
            // SQLITE_TRANSIENT has SQLite copy the text, because bindings outlast the reset while
            // these strings end with each pass.
            sqlite3_bind_text(job, 1, no.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(job, 2, 2 + i % 3);
            sqlite3_bind_int(job, 3, 1 + i % 3);
            // Every tenth job has no stop reason. The null must be bound explicitly: a reset keeps
            // old bindings, so the previous job's 1 would otherwise stay.
            if (i % 10 == 0) {
                sqlite3_bind_null(job, 4);
            } else {
                sqlite3_bind_int(job, 4, 1);
            }
            sqlite3_bind_text(job, 5, start, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(job, 6, start, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(job, 7, file.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(job, 8, 1.25 + i % 7);
            sqlite3_bind_int(job, 9, 1 + i % 4);
            sqlite3_step(job);
            sqlite3_reset(job);
            for (int c = 0; c < 4; ++c) {
                // i serves as the PrintID, which the job insert leaves to the database. The ink
                // rows belong to their jobs only while PrintRecord numbers its rows from 1 in
                // insertion order.
                sqlite3_bind_int(ink, 1, i);
                sqlite3_bind_int(ink, 2, c + 1);
                sqlite3_bind_int(ink, 3, c);
                // Job 49 on channel 3 uses 0.01 * (49 + 3) = 0.52.
                sqlite3_bind_double(ink, 4, 0.01 * (i % 50 + c));
                sqlite3_step(ink);
                sqlite3_reset(ink);
            }
        }
        // Both statements must be finalized before the close, since sqlite3_close refuses a
        // connection that still has any.
        sqlite3_finalize(job);
        sqlite3_finalize(ink);
        Exec(db, "COMMIT");
        sqlite3_close(db);
        fx.db = std::make_unique<CProduceDB>(fx.profile, nullptr, fx.folder);
    }
}

// The static initialisers run once, in order, so the first caller pays for Build. The benchmarks
// call this ahead of their timed loops, which keeps that cost out of the results.
Fixture& TheFixture() {
    static Fixture f;
    static const bool built = (Build(f), true);
    (void)built;
    return f;
}

void EngineQuery(benchmark::State& state) {
    Fixture& f = TheFixture();
    RecordFilter filter;
    filter.range = f.range;
    std::vector<RecordRow> rows;
    for (auto _ : state) {
        QueryRecords(f.db->m_connection, filter, rows);
        benchmark::DoNotOptimize(rows.data());
    }
    // The same counter is set in all three benchmarks, so unequal row counts would show that they
    // did not do the same work.
    state.counters["rows"] = static_cast<double>(rows.size());
}

void SqliteBaseline(benchmark::State& state) {
    Fixture& f = TheFixture();
    sqlite3* db = nullptr;
    sqlite3_open_v2((f.folder / "data.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const std::string first = f.range.first.StartText();
    // Taking the start of the day after the last one as the excluded bound keeps the whole last
    // day in the range.
    const std::string after = f.range.last.Next().StartText();
    std::size_t rows = 0;
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        // Preparing inside the loop makes compiling the SQL part of the measured time.
        sqlite3_prepare_v2(db, kSelect, -1, &stmt, nullptr);
        // SQLITE_STATIC makes no copy, which holds here because both strings outlive every
        // statement of the loop.
        sqlite3_bind_text(stmt, 1, first.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, after.c_str(), -1, SQLITE_STATIC);
        std::vector<std::string> texts;
        rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < 10; ++c) {
                // A null column yields a null pointer, which a std::string cannot be built from,
                // hence the empty text. The copy is needed too: SQLite's pointer is good only
                // until the next step.
                const auto* text = sqlite3_column_text(stmt, c);
                texts.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
            }
            ++rows;
        }
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(texts.data());
    }
    sqlite3_close(db);
    state.counters["rows"] = static_cast<double>(rows);
}

void QueryButton(benchmark::State& state) {
    Fixture& f = TheFixture();
    CRecordQueryDlg dialog(*f.db);
    dialog.show();
    for (auto _ : state) {
        dialog.OnQuery();
        // Handling the pending events inside the loop counts the work the query leaves to the
        // event loop, such as repainting.
        QApplication::processEvents();
    }
    state.counters["rows"] = dialog.m_jobList->RowCount();
}

}  // namespace

BENCHMARK(SqliteBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(QueryButton)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Qt picks its platform when QApplication is constructed, so this has to come first. The 1
    // overrides a value already in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    orv::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The lookups go by benchmark name, so renaming a benchmark function means changing its string
    // here as well. A base of zero skips the divisions.
    const double base = reporter.seconds["SqliteBaseline"];
    if (base > 0) {
        std::printf("engine query / sqlite3 baseline: %.2f (target 1.5)\n",
                    reporter.seconds["EngineQuery"] / base);
        std::printf("Query button / sqlite3 baseline: %.2f (target 3)\n",
                    reporter.seconds["QueryButton"] / base);
    }
    std::filesystem::remove_all(TheFixture().folder);
    return 0;
}
