// Job records kept in the journal under the faults that lost or doubled them:
// a replay that finds the file busy and a later one with the same pid (every
// process of a container is pid 1; a host reuses pids), kill -9 at any point
// of a replay, a file that was read-only for a while, and refused records
// that cannot be set aside. Every acknowledged record must be in the file
// exactly once, as sqlite3 counts them.
//
// The kill run stops at least 100 replays; ORV_JOURNAL_SECONDS keeps it
// going for that long, for a soak by hand.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ProddbTestSupport.h"
#include "TracedProcess.h"

namespace {

using orv::test::FakeInkSource;
using orv::test::KillPoint;
using orv::test::Lines;
using orv::test::ProddbEnvironment;
using orv::test::ProddbFolder;
using orv::test::RemovedPath;
using orv::test::RunTraced;
using orv::test::RunTracedAsPid1;
using orv::test::Sqlite;
using orv::test::StoredPrintNos;
using orv::test::SyscallEntry;
using orv::test::TraceResult;

int EndJob(CProduceDB& db, const std::string& printNo) {
    FakeInkSource ink;
    ink.Set(0, 1, 0.5);
    ink.Set(3, 2, 0.25);
    db.BeginPrintRecord(1, printNo, 1);
    return db.EndPrintRecord(1.0, "job.tif", "", &ink, 1, 1);
}

// Ends jobs on an object whose connection is closed, so that each is kept
// in the journal; the print numbers of those acknowledged as kept.
std::vector<std::string> KeepJobs(CProduceDB& db, const std::string& prefix, int count) {
    std::vector<std::string> kept;
    for (int i = 0; i < count; ++i) {
        const std::string printNo = prefix + std::to_string(i);
        if (EndJob(db, printNo) == kStrJobKeptInJournal) {
            kept.push_back(printNo);
        }
    }
    return kept;
}

// A process opening the file, which replays the journal.
void OpenIn(const std::filesystem::path& folder) {
    CProfile profile;
    CProduceDB db(profile, nullptr, folder);
}

class JournalClaims : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder.Open().reset();
        ASSERT_EQ(Sqlite(m_folder.Db(), "INSERT INTO Meterial (MeterialName) VALUES ('m')"), "");
        // An object without a connection: every job it ends is kept in the
        // journal.
        m_keeper = m_folder.Open();
        m_keeper->m_connection.Close();
    }

    // Claims and journals still waiting beside the file.
    std::vector<std::string> Waiting() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name.find(".pending") != std::string::npos && name != "data.db.pending.refused") {
                names.push_back(name);
            }
        }
        return names;
    }

    void ExpectStoredOnce(const std::vector<std::string>& acknowledged) const {
        EXPECT_EQ(Sqlite(m_folder.Db(), "PRAGMA integrity_check"), "ok\n");
        const std::map<std::string, int> stored = StoredPrintNos(m_folder.Db());
        std::size_t lost = 0;
        std::size_t doubled = 0;
        for (const std::string& printNo : acknowledged) {
            const auto it = stored.find(printNo);
            lost += it == stored.end() ? 1 : 0;
            doubled += it != stored.end() && it->second > 1 ? 1 : 0;
        }
        EXPECT_EQ(lost, 0u) << "of " << acknowledged.size() << " acknowledged";
        EXPECT_EQ(doubled, 0u) << "of " << acknowledged.size() << " acknowledged";
        EXPECT_EQ(stored.size(), acknowledged.size());
        EXPECT_EQ(orv::test::RecordsWithInkRowsOtherThan(m_folder.Db(), 2), "0\n");
    }

    ProddbEnvironment m_env;
    ProddbFolder m_folder;
    std::unique_ptr<CProduceDB> m_keeper;
};

// The first replay claims the journal, finds the file held by another
// writer and is ended while it waits; a second replay with the same pid
// finds that claim and claims the new journal too.
TEST_F(JournalClaims, AReplayWithThePidOfAnEarlierBusyOneAddsEveryRecordOnce) {
    std::vector<std::string> acknowledged = KeepJobs(*m_keeper, "before-", 20);
    int pids[2];
    ASSERT_EQ(::pipe(pids), 0);
    const auto replay = [&] {
        const pid_t pid = ::getpid();
        if (::write(pids[1], &pid, sizeof pid) != static_cast<ssize_t>(sizeof pid)) {
            ::_exit(3);
        }
        OpenIn(m_folder.dir.path());
    };

    CAdoConnection holder;
    ASSERT_TRUE(holder.Open(m_folder.Db().string()));
    ASSERT_GT(holder.BeginTrans(), 0);
    KillPoint whileWaiting;
    whileWaiting.at = [](const SyscallEntry& call) {
        return call.nr == SYS_clock_nanosleep || call.nr == SYS_nanosleep;
    };
    const TraceResult busy = RunTracedAsPid1(replay, whileWaiting);
    if (!busy.started) {
        GTEST_SKIP() << "this machine makes no pid namespace (as root, or in a user namespace)";
    }
    ASSERT_TRUE(busy.killed) << "the replay never waited for the file";
    const std::vector<std::string> left = Waiting();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0].find(".claim-"), std::string::npos) << "the busy replay's claim stays";
    ASSERT_TRUE(holder.RollbackTrans());
    holder.Close();

    const std::vector<std::string> after = KeepJobs(*m_keeper, "after-", 20);
    acknowledged.insert(acknowledged.end(), after.begin(), after.end());
    ASSERT_EQ(acknowledged.size(), 40u);
    const TraceResult second = RunTracedAsPid1(replay, {});
    ASSERT_TRUE(second.exitedWell);
    ::close(pids[1]);
    pid_t seen[2] = {0, 0};
    ASSERT_EQ(::read(pids[0], seen, sizeof seen), static_cast<ssize_t>(sizeof seen));
    ::close(pids[0]);
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(seen[1], 1);

    ExpectStoredOnce(acknowledged);
    EXPECT_TRUE(Waiting().empty());
}

// A replay killed on its way to remove a claim whose records it committed.
KillPoint AfterCommit() {
    KillPoint kill;
    kill.at = [](const SyscallEntry& call) {
        return RemovedPath(call).find(".claim-") != std::string::npos;
    };
    return kill;
}

// A claim an earlier version left behind, named after its pid, is taken over
// and added once, though the replay that takes it over is killed after its
// commit.
TEST_F(JournalClaims, AClaimLeftByAnEarlierVersionIsAddedOnce) {
    const std::vector<std::string> acknowledged = KeepJobs(*m_keeper, "earlier-", 3);
    std::filesystem::rename(m_keeper->JournalPath(), m_folder.dir / "data.db.pending.claim-1-0");
    const TraceResult run = RunTraced([&] { OpenIn(m_folder.dir.path()); }, AfterCommit());
    ASSERT_TRUE(run.killed);
    m_folder.Open().reset();
    ExpectStoredOnce(acknowledged);
    EXPECT_TRUE(Waiting().empty());
}

std::chrono::seconds SoakTime() {
    const char* text = std::getenv("ORV_JOURNAL_SECONDS");
    return std::chrono::seconds(text != nullptr ? std::max(0, std::atoi(text)) : 0);
}

// A record the file refuses for good, as an earlier version kept it.
std::string RefusedPrintNo(int round) {
    return "refused-" + std::to_string(round) + "-" + std::string(290, 'x');
}

void KeepRefusedRecord(const std::filesystem::path& journal, const std::string& printNo) {
    const bool fresh = !std::filesystem::exists(journal);
    std::ofstream out(journal, std::ios::binary | std::ios::app);
    if (fresh) {
        out << "ORVANE JOB JOURNAL 1\n";
    }
    out << "J\t1\t1\t45000\t45000.5\t1\t" << printNo << "\ta.tif\t1\t\t1\nE\n";
}

// Each round keeps records (another process keeps more while the replay
// runs) and kills a replay: at a random call of its run, or, every fourth
// round, on its way to remove a claim whose records it has committed.
TEST_F(JournalClaims, KillsAtAnyPointOfAReplayNeitherLoseNorDoubleARecord) {
    std::vector<std::string> acknowledged;
    std::vector<std::string> refused;
    std::mt19937 random(68);
    long longest = 0;  // calls of the longest replay that ran whole
    int kills = 0;
    int killsAfterCommit = 0;
    int round = 0;
    const auto until = std::chrono::steady_clock::now() + SoakTime();
    while ((kills < 100 || std::chrono::steady_clock::now() < until) && round < 1000) {
        ++round;
        if (round % 7 == 0) {
            refused.push_back(RefusedPrintNo(round));
            KeepRefusedRecord(m_keeper->JournalPath(), refused.back());
        }
        const std::vector<std::string> kept = KeepJobs(*m_keeper, std::to_string(round) + "-", 2);
        acknowledged.insert(acknowledged.end(), kept.begin(), kept.end());

        int acks[2];
        ASSERT_EQ(::pipe(acks), 0);
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            ::close(acks[0]);
            std::string text;
            for (const std::string& printNo :
                 KeepJobs(*m_keeper, std::to_string(round) + "-w", 3)) {
                text += printNo + "\n";
            }
            ::_exit(::write(acks[1], text.data(), text.size()) == static_cast<ssize_t>(text.size())
                        ? 0
                        : 1);
        }
        ::close(acks[1]);

        const bool afterCommit = round % 4 == 0;
        KillPoint kill = afterCommit ? AfterCommit() : KillPoint{};
        if (!afterCommit && longest > 0) {
            kill.nth = std::uniform_int_distribution<long>(1, longest + longest / 4)(random);
        }
        const TraceResult run = RunTraced([&] { OpenIn(m_folder.dir.path()); }, kill);

        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::string written;
        char buffer[4096];
        for (ssize_t n; (n = ::read(acks[0], buffer, sizeof buffer)) > 0;) {
            written.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(acks[0]);
        for (const std::string& printNo : Lines(written)) {
            acknowledged.push_back(printNo);
        }

        ASSERT_TRUE(run.started);
        if (run.killed) {
            ++kills;
            killsAfterCommit += afterCommit ? 1 : 0;
        } else {
            ASSERT_TRUE(run.exitedWell) << "round " << round;
            longest = std::max(longest, run.calls);
        }
    }
    ASSERT_GE(kills, 100);
    EXPECT_GE(killsAfterCommit, 25);

    // What the last kills left is added by the next open, and a record kept
    // after that by the one after, which drops the marks of the claims gone.
    m_folder.Open().reset();
    const std::vector<std::string> last = KeepJobs(*m_keeper, "last-", 1);
    acknowledged.insert(acknowledged.end(), last.begin(), last.end());
    m_folder.Open().reset();
    EXPECT_EQ(Sqlite(m_folder.Db(), "SELECT count(*) FROM JournalClaim"), "1\n");
    ExpectStoredOnce(acknowledged);
    EXPECT_TRUE(Waiting().empty());
    // Each refused record is set aside once, however often its replay was killed.
    const std::vector<std::string> setAside =
        Lines(orv::test::ReadBytes(m_folder.dir / "data.db.pending.refused"));
    std::size_t setAsideOnce = 0;
    for (const std::string& printNo : refused) {
        setAsideOnce +=
            std::count_if(setAside.begin(), setAside.end(),
                          [&](const std::string& line) {
                              return line.find("\t" + printNo + "\t") != std::string::npos;
                          }) == 1
                ? 1
                : 0;
    }
    EXPECT_EQ(setAsideOnce, refused.size());
}

// Refused records in a claim whose refused file cannot be written stay in
// their claim with the records beside them, and the message says so; they
// are set aside and the others added once the file can be written.
TEST_F(JournalClaims, RefusedRecordsThatCannotBeSetAsideStayInTheirClaim) {
    const std::string wide(300, 'n');
    {
        std::ofstream out(m_keeper->JournalPath(), std::ios::binary);
        out << "ORVANE JOB JOURNAL 1\n"
            << "J\t1\t1\t45000\t45000.5\t1\tbefore\ta.tif\t1\t\t1\nE\n"
            << "J\t1\t1\t45000\t45000.5\t1\t" << wide << "\ta.tif\t1\t\t1\nE\n"
            << "J\t1\t1\t45000\t45000.5\t1\tafter\ta.tif\t1\t\t1\nE\n";
    }
    // A folder where the file would go: no process, not even root's, writes it.
    const auto setAside = m_folder.dir / "data.db.pending.refused";
    ASSERT_TRUE(std::filesystem::create_directory(setAside));
    m_folder.sink.Clear();
    m_folder.Open().reset();

    const std::vector<std::string> waiting = Waiting();
    ASSERT_EQ(waiting.size(), 1u);
    const auto claim = m_folder.dir / waiting[0];
    EXPECT_NE(orv::test::ReadBytes(claim).find(wide), std::string::npos);
    EXPECT_EQ(Sqlite(m_folder.Db(), "SELECT count(*) FROM PrintRecord"), "0\n");
    const auto messages = m_folder.sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.find(setAside.string()), std::string::npos) << messages[0].text;
    EXPECT_NE(messages[0].text.find(claim.string()), std::string::npos) << messages[0].text;
    EXPECT_NE(messages[0].text.find("could not be set aside"), std::string::npos)
        << messages[0].text;

    std::filesystem::remove(setAside);
    m_folder.Open().reset();
    EXPECT_EQ(Sqlite(m_folder.Db(), "SELECT PrintNo FROM PrintRecord ORDER BY PrintID"),
              "before\nafter\n");
    EXPECT_TRUE(Waiting().empty());
    EXPECT_NE(orv::test::ReadBytes(setAside).find(wide), std::string::npos);
}

// The processes of a print shop's operator, who is not root: root writes a
// file whatever its mode, so as root the processes run as another user.
class JournalReadOnly : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() == 0) {
            m_uid = 65534;
            m_gid = 65534;
            ASSERT_EQ(::chown(m_folder.dir.path().c_str(), m_uid, m_gid), 0);
        } else {
            m_uid = ::geteuid();
            m_gid = ::getegid();
        }
        const pid_t maker = StartAsUser([this](int, int) { OpenIn(m_folder.dir.path()); });
        ASSERT_TRUE(EndedWell(maker));
        ASSERT_EQ(Sqlite(m_folder.Db(), "INSERT INTO Meterial (MeterialName) VALUES ('m')"), "");
    }

    // Runs the code in a process of the operator's, with a pipe each way.
    pid_t StartAsUser(const std::function<void(int in, int out)>& code) {
        int down[2];
        int up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0) {
            return -1;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(down[1]);
            ::close(up[0]);
            if (::geteuid() != m_uid &&
                (::setgroups(0, nullptr) != 0 || ::setgid(m_gid) != 0 || ::setuid(m_uid) != 0)) {
                ::_exit(2);
            }
            code(down[0], up[1]);
            ::_exit(0);
        }
        ::close(down[0]);
        ::close(up[1]);
        m_to = down[1];
        m_from = up[0];
        return child;
    }

    static bool EndedWell(pid_t child) {
        int status = 0;
        return ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    // The operator's process ends a job each time it is told to, and answers
    // with what EndPrintRecord gave, until its pipe closes.
    static void EndJobsWhenTold(CProduceDB& db, int in, int out) {
        char name[64];
        for (ssize_t n; (n = ::read(in, name, sizeof name)) > 0;) {
            const int result = EndJob(db, std::string(name, static_cast<std::size_t>(n)));
            if (::write(out, &result, sizeof result) != static_cast<ssize_t>(sizeof result)) {
                return;
            }
        }
    }

    int Ask(const std::string& printNo) const {
        int result = -1;
        if (::write(m_to, printNo.data(), printNo.size()) != static_cast<ssize_t>(printNo.size()) ||
            ::read(m_from, &result, sizeof result) != static_cast<ssize_t>(sizeof result)) {
            return -1;
        }
        return result;
    }

    void Done(pid_t child) {
        ::close(m_to);
        ::close(m_from);
        EXPECT_TRUE(EndedWell(child));
    }

    ProddbEnvironment m_env;
    ProddbFolder m_folder;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    int m_to = -1;
    int m_from = -1;
};

// A process that opened the file while it was read-only stays open while the
// file becomes writable again: neither it nor a process started after keeps
// journaling, and what was kept meanwhile reaches the file.
TEST_F(JournalReadOnly, RecordsReachTheFileAsSoonAsItTakesThemAgain) {
    ASSERT_EQ(::chmod(m_folder.Db().c_str(), 0444), 0);
    const pid_t early = StartAsUser([this](int in, int out) {
        CProfile profile;
        CProduceDB db(profile, nullptr, m_folder.dir.path());
        EndJobsWhenTold(db, in, out);
    });
    const int earlyIn = m_to;
    const int earlyOut = m_from;
    EXPECT_EQ(Ask("while read-only"), kStrJobKeptInJournal);

    ASSERT_EQ(::chmod(m_folder.Db().c_str(), 0600), 0);
    const pid_t later = StartAsUser([this](int in, int out) {
        CProfile profile;
        CProduceDB db(profile, nullptr, m_folder.dir.path());
        EndJobsWhenTold(db, in, out);
    });
    EXPECT_EQ(Ask("a later process"), 0);
    Done(later);
    EXPECT_EQ(Sqlite(m_folder.Db(), "SELECT PrintNo FROM PrintRecord ORDER BY PrintID"),
              "while read-only\na later process\n");

    m_to = earlyIn;
    m_from = earlyOut;
    EXPECT_EQ(Ask("the early process"), 0);
    EXPECT_EQ(Sqlite(m_folder.Db(),
                     "SELECT count(*) FROM PrintRecord WHERE PrintNo = "
                     "'the early process'"),
              "1\n");
    Done(early);

    EXPECT_EQ(StoredPrintNos(m_folder.Db()),
              (std::map<std::string, int>{
                  {"while read-only", 1}, {"a later process", 1}, {"the early process", 1}}));
    EXPECT_FALSE(std::filesystem::exists(m_folder.dir / "data.db.pending"));
}

}  // namespace
