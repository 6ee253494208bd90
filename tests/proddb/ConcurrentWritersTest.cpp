// Several processes ending jobs back to back on one data.db, and compaction
// beside a writer, for a while each (ORV_SOAK_SECONDS, default 30, from each
// writer's open): every record a writer was told is kept must be in the file
// afterwards, and the file must be sound.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ProddbTestSupport.h"

namespace {

using orv::test::Lines;
using orv::test::ProddbEnvironment;
using orv::test::ProddbFolder;
using orv::test::Sqlite;

std::chrono::seconds RunTime() {
    const char* text = std::getenv("ORV_SOAK_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 30;
    return std::chrono::seconds(seconds > 0 ? seconds : 30);
}

class WriterRun : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder.Open().reset();
        ASSERT_EQ(Sqlite(m_folder.Db(), "INSERT INTO Meterial (MeterialName) VALUES ('m')"), "");
    }

    // Starts the writers; with compact set, this process compacts the file
    // over and over until they have ended, at least once.
    void Run(int writers, bool compact) {
        std::vector<pid_t> children;
        std::vector<std::filesystem::path> files;
        for (int w = 0; w < writers; ++w) {
            files.push_back(m_folder.dir / ("ack" + std::to_string(w)));
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                CProfile profile;
                orv::test::EndJobsFor(profile, m_folder.dir.path(), "w" + std::to_string(w),
                                      RunTime(), files.back());
            }
            children.push_back(child);
        }
        // The exit status of each writer, once it has ended.
        std::map<pid_t, int> ended;
        const auto allEnded = [&] {
            for (pid_t child : children) {
                int status = 0;
                if (ended.count(child) == 0 && ::waitpid(child, &status, WNOHANG) == child) {
                    ended[child] = status;
                }
            }
            return ended.size() == children.size();
        };
        int compactions = 0;
        int failedCompactions = 0;
        if (compact) {
            auto db = m_folder.Open();
            do {
                (db->Compact() ? compactions : failedCompactions)++;
            } while (!allEnded());
        }
        for (pid_t child : children) {
            if (ended.count(child) == 0) {
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                ended[child] = status;
            }
            const int status = ended[child];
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
