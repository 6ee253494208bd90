// Several processes ending jobs back to back on one data.db, and compaction
// beside a writer, for a while each: every record a writer was told is kept
// must be in the file afterwards, and the file must be sound.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "ProddbTestSupport.h"

namespace {

using orv::test::FakeInkSource;
using orv::test::Lines;
using orv::test::ProddbEnvironment;
using orv::test::ProddbFolder;
using orv::test::Sqlite;

std::chrono::seconds RunTime() {
    const char* text = std::getenv("ORV_SOAK_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 30;
    return std::chrono::seconds(seconds > 0 ? seconds : 30);
}

// Ends jobs until the time is up, writing the print number of each record
// the database (or its journal) took into the file, and exits 0, or 1 when
// any record was refused.
[[noreturn]] void EndJobsUntil(const ProddbFolder& folder, const std::string& name,
                               std::chrono::steady_clock::time_point until,
                               const std::filesystem::path& acknowledged) {
    int refused = 0;
    {
        CProfile profile;
        CProduceDB db(profile, nullptr, folder.dir.path());
        std::ofstream out(acknowledged);
        for (int job = 0; std::chrono::steady_clock::now() < until; ++job) {
            FakeInkSource ink;
            ink.Set(0, 1, 0.5);
            ink.Set(3, 2, 0.25);
            const std::string printNo = name + "-" + std::to_string(job);
            db.BeginPrintRecord(1, printNo, 1);
            const int result = db.EndPrintRecord(1.0, "job.tif", "", &ink, 1, 1);
            if (result == 0 || result == kStrJobKeptInJournal) {
                out << printNo << "\n" << std::flush;
            } else {
                ++refused;
            }
        }
    }
    ::_exit(refused == 0 ? 0 : 1);
}

class WriterRun : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder.Open().reset();
        ASSERT_EQ(Sqlite(m_folder.Db(), "INSERT INTO Meterial (MeterialName) VALUES ('m')"), "");
    }

    // Starts the writers; with compact set, this process compacts the file
    // over and over meanwhile.
    void Run(int writers, bool compact) {
        const auto until = std::chrono::steady_clock::now() + RunTime();
        std::vector<pid_t> children;
        std::vector<std::filesystem::path> files;
        for (int w = 0; w < writers; ++w) {
            files.push_back(m_folder.dir / ("ack" + std::to_string(w)));
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                EndJobsUntil(m_folder, "w" + std::to_string(w), until, files.back());
            }
            children.push_back(child);
        }
        int compactions = 0;
        int failedCompactions = 0;
        if (compact) {
            auto db = m_folder.Open();
            while (std::chrono::steady_clock::now() < until) {
                (db->Compact() ? compactions : failedCompactions)++;
            }
        }
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a record was refused";
        }
        EXPECT_EQ(failedCompactions, 0);
        if (compact) {
            EXPECT_GT(compactions, 0);
        }
        // An open adds what went to the journal.
        m_folder.Open().reset();
        EXPECT_EQ(Sqlite(m_folder.Db(), "PRAGMA integrity_check"), "ok\n");
        const std::vector<std::string> rows =
            Lines(Sqlite(m_folder.Db(), "SELECT PrintNo FROM PrintRecord"));
        const std::set<std::string> stored(rows.begin(), rows.end());
        std::size_t acknowledged = 0;
        for (const auto& file : files) {
            for (const std::string& printNo : Lines(orv::test::ReadBytes(file))) {
                ++acknowledged;
                EXPECT_EQ(stored.count(printNo), 1u) << printNo << " was lost";
            }
        }
        EXPECT_GT(acknowledged, 0u);
        EXPECT_EQ(stored.size(), acknowledged);
        EXPECT_EQ(orv::test::RecordsWithInkRowsOtherThan(m_folder.Db(), 2), "0\n");
    }

    ProddbEnvironment m_env;
    ProddbFolder m_folder;
};

class ConcurrentWriters : public WriterRun, public ::testing::WithParamInterface<int> {};

TEST_P(ConcurrentWriters, EveryAcknowledgedRecordIsKept) {
    Run(GetParam(), false);
}

INSTANTIATE_TEST_SUITE_P(Processes, ConcurrentWriters, ::testing::Values(2, 3));

TEST_F(WriterRun, CompactingBesideAWriterLosesNothing) {
    Run(1, true);
}

}  // namespace
