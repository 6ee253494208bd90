/*
 * Checks CProduceDB with several threads on one file, each thread using its own object and
 * connection. The first test lets two objects create the file at the same moment. The second has
 * one thread ending jobs while the main thread reads them and adds materials, so both compete for
 * the write lock. Row counts are taken with the sqlite3 tool after the threads have ended.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "ProddbTestSupport.h"

namespace {

using orv::test::FakeInkSource;
using orv::test::ProddbEnvironment;
using orv::test::ProddbFolder;
using orv::test::Sqlite;

// Joins the sink's messages into one text, used only to explain a failed check.
std::string Said(const ProddbFolder& folder) {
    std::string all;
    for (const auto& m : folder.sink.Messages()) {
        all += m.text + "\n";
    }
    return all;
}

// Gives the first error's description, or empty text when the connection has recorded none.
std::string Said(const CAdoConnection& connection) {
    const CAdoError* e = connection.GetError(0);
    return e != nullptr ? e->description : std::string();
}

// Two writers take turns at the write lock, and under a heavy load one of
// them may hold it, or win it back, for longer than the usual busy time-out:
// each waits as long as the other needs, so only a lock that is never
// released could fail the test.
void WaitForTheOtherWriter(CAdoConnection& connection) {
    ASSERT_TRUE(connection.SetConnectionTimeOut(3600));
}

TEST(ProduceDbThreads, ObjectsStartingTogetherCreateTheFileOnce) {
    ProddbEnvironment env;
    ProddbFolder folder;
    std::unique_ptr<CProduceDB> a;
    std::unique_ptr<CProduceDB> b;
    {
        std::jthread first([&] { a = folder.Open(); });
        // Both threads are joined at the end of this block, so a and b are not read before they
        // are set. Each thread writes only its own pointer.
        std::jthread second([&] { b = folder.Open(); });
    }
    EXPECT_TRUE(a->m_connection.IsOpen()) << Said(folder);
    EXPECT_TRUE(b->m_connection.IsOpen()) << Said(folder);
    EXPECT_TRUE(folder.sink.Messages().empty());
    // Seeding twice would show here as doubled counts, such as 2|4|6|2.
    EXPECT_EQ(Sqlite(folder.Db(),
                     "SELECT (SELECT count(*) FROM Operator), (SELECT count(*) FROM "
                     "StopReason), (SELECT count(*) FROM Ink), (SELECT count(*) FROM "
                     "OtherParam)"),
              "1|2|3|1\n");
}

TEST(ProduceDbThreads, ReadersNeverSeeAJobWithoutItsInk) {
    ProddbEnvironment env;
    ProddbFolder folder;
    auto main = folder.Open();
    ASSERT_TRUE(main->m_connection.IsOpen());
    WaitForTheOtherWriter(main->m_connection);
    constexpr int kJobs = 300;
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    // Declared after the variables it captures, so it is joined before they are destroyed, also
    // when a failed ASSERT leaves the test early.
    std::jthread writer([&] {
        CProfile profile;
        CProduceDB db(profile, nullptr, folder.dir.path());
        WaitForTheOtherWriter(db.m_connection);
        for (int job = 0; job < kJobs; ++job) {
            // A new source for each job, because ending a job empties the counters. Inks 1, 2 and
            // 7 are seeded, so each job gets exactly three ink rows.
            FakeInkSource ink;
            ink.Set(0, 1, 0.5);
            ink.Set(4, 2, 0.25);
            ink.Set(9, 7, 0.125);
            db.BeginPrintRecord(-1, "T", 1);
            if (db.EndPrintRecord(1.0, "f", "p", &ink, 1, 1) != 0) {
                ++failures;
            }
        }
        done = true;
    });
    int materials = 0;
    int reads = 0;
    // The second condition guarantees one full pass even if the writer finishes before the loop
    // starts.
    while (!done || reads == 0) {
        // Jobs must be read before ink. In the other order, a job committed between the two reads
        // would seem to have no ink.
        CAdoRecordset jobs(&main->m_connection);
        ASSERT_TRUE(jobs.Open("SELECT * FROM PrintRecord"));
        CAdoRecordset inks(&main->m_connection);
        ASSERT_TRUE(inks.Open("SELECT * FROM InkUsed"));
        std::map<int, int> rowsPerJob;
        for (; !inks.IsEOF(); inks.MoveNext()) {
            int id = 0;
            ASSERT_TRUE(inks.GetCollectInt("PrintID", id));
            ++rowsPerJob[id];
        }
        for (; !jobs.IsEOF(); jobs.MoveNext()) {
            int id = 0;
            ASSERT_TRUE(jobs.GetCollectInt("PrintID", id));
            // The map gives 0 for an unknown id, so a job without ink fails here as 0 against 3.
            ASSERT_EQ(rowsPerJob[id], 3) << "job " << id;
        }
        CAdoRecordset add(&main->m_connection);
        // No row has id -1, so the recordset opens empty and serves only to add a row.
        ASSERT_TRUE(add.Open("SELECT * FROM Meterial WHERE MeterialID = ?", {-1}));
        ASSERT_TRUE(add.AddNew()) << Said(main->m_connection);
        ASSERT_TRUE(add.PutCollectString("MeterialName", "m" + std::to_string(materials)));
        ASSERT_TRUE(add.Update());
        ++materials;
        ++reads;
    }
    // The writer sets done before its database object is destroyed. Joining here waits for that
    // too.
    writer.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Sqlite(folder.Db(), "SELECT count(*) FROM PrintRecord"),
              std::to_string(kJobs) + "\n");
    EXPECT_EQ(Sqlite(folder.Db(), "SELECT count(*) FROM Meterial"),
              std::to_string(materials) + "\n");
}

}  // namespace
