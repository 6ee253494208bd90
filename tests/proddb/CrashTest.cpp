/*
 * A child process writes job records to a database and reports each id through a pipe, and the
 * parent kills it with SIGKILL after 1, 7 and 50 reports. The parent then checks through SQLite
 * that the file is sound, that every record has its three ink rows and that each reported id is
 * stored. The ids gather over the rounds on one file, so later kills also test earlier jobs.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "ProddbTestSupport.h"

namespace {

using orv::test::FakeInkSource;
using orv::test::ProddbEnvironment;
using orv::test::ProddbFolder;
using orv::test::Sqlite;

// Writes job records with three ink rows each until it is killed, telling the
// parent each PrintID once EndPrintRecord has returned.
[[noreturn]] void WriteJobsUntilKilled(const ProddbFolder& folder, int out) {
    // The database is opened in the child because an SQLite connection must not be carried across
    // a fork.
    CProfile profile;
    CProduceDB db(profile, nullptr, folder.dir.path());
    for (int job = 0; job < 100000; ++job) {
        FakeInkSource ink;
        ink.Set(0, 1, 0.5);
        ink.Set(1, 2, 0.25);
        ink.Set(2, 7, 0.125);
        db.BeginPrintRecord(1, "crash", 1);
        if (db.EndPrintRecord(1.0, "job.tif", "", &ink, 1, 1) != 0) {
            ::_exit(2);
        }
        const std::string line = std::to_string(db.LastPrintId()) + "\n";
        // write puts the id straight into the pipe with no buffer of the process in between, so a
        // kill cannot lose a report already made.
        if (::write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            ::_exit(3);
        }
    }
    ::_exit(4);
}

TEST(ProduceDbCrash, AKilledWriterLeavesEveryReportedJobWholeAndNoHalfJob) {
    ProddbEnvironment env;
    ProddbFolder folder;
    folder.Open().reset();
    ASSERT_EQ(Sqlite(folder.Db(), "INSERT INTO Meterial (MeterialName) VALUES ('m')"), "");

    std::set<long long> reported;
    for (int killAfter : {1, 7, 50}) {
        SCOPED_TRACE(killAfter);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            WriteJobsUntilKilled(folder, fds[1]);
        }
        ::close(fds[1]);
        FILE* in = ::fdopen(fds[0], "r");
        ASSERT_NE(in, nullptr);
        int got = 0;
        long long id = 0;
        // The parent has closed its own write end, so a child that ends early gives end of file
        // here, and got falls short instead of the loop hanging.
        while (got < killAfter && std::fscanf(in, "%lld", &id) == 1) {
            reported.insert(id);
            ++got;
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        std::fclose(in);
        ASSERT_EQ(got, killAfter);
        ASSERT_TRUE(WIFSIGNALED(status));

        EXPECT_EQ(Sqlite(folder.Db(), "PRAGMA integrity_check"), "ok\n");
        EXPECT_EQ(Sqlite(folder.Db(), "PRAGMA foreign_key_check"), "");
        EXPECT_EQ(orv::test::RecordsWithInkRowsOtherThan(folder.Db(), 3), "0\n");
        const std::string ids = Sqlite(folder.Db(), "SELECT PrintID FROM PrintRecord");
        std::set<long long> stored;
        std::size_t pos = 0;
        while (pos < ids.size()) {
            const std::size_t end = ids.find('\n', pos);
            stored.insert(std::stoll(ids.substr(pos, end - pos)));
            pos = end + 1;
        }
        // The check runs one way only: the child may have stored further jobs whose ids were not
        // read before the kill.
        for (long long r : reported) {
            EXPECT_TRUE(stored.count(r)) << r;
        }
    }
}

}  // namespace
