// A later launch hands its command line to the running instance: the request
// survives the trip whole, the socket is the owner's alone, a print job or a
// file named relative to the launch's folder reaches the running instance,
// which answers the exit code; with no instance listening nothing is answered.
// Commands run one at a time, each launch hears its own command's notices
// only, bounded and fit for a terminal, and a launch waits for room in a full
// queue of connections; the launches kept waiting are bounded together. Run
// under the program's own application class.
#include "app/InstanceChannel.h"

#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/App.h"
#include "app/GuiApplication.h"
#include "platform/Executor.h"
#include "platform/Paths.h"
#include "platform/ProcessFolders.h"
#include "platform/Profile.h"
#include "support/EndedProcess.h"
#include "support/QtTestEnvironment.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "widgets/AppStrings.h"

namespace {

using orv::test::TempDir;

// The program's application on the offscreen platform, for the whole test program.
const bool kRegistered = orv::test::RegisterQtTestEnvironment<CGuiApplication>();

// The answer of a hand-over that was answered.
std::optional<InstanceAnswer> Answered(const HandOver& handed) {
    if (handed.end != HandOver::End::Answered) {
        return std::nullopt;
    }
    return handed.answer;
}

// Runs the launch on a thread of its own while this thread answers it.
HandOver HandOverPumping(const std::filesystem::path& socket, const std::string& folder,
                         const std::vector<std::string>& args, int stop = -1,
                         const InstanceTell& told = {}) {
    auto handed = std::async(std::launch::async, [&] {
        return SendToRunningInstance(socket, folder, args, stop, told);
    });
    while (handed.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return handed.get();
}

std::optional<InstanceAnswer> Launch(const std::string& folder,
                                     const std::vector<std::string>& args) {
    return Answered(HandOverPumping(InstanceSocketPath(), folder, args));
}

TEST(InstanceChannelTest, RequestsKeepEveryArgumentAndRefuseBrokenOnes) {
    const std::vector<std::string> args = {"/p", "a b.pjf", "", "\xe5\x9b\xbe.tif"};
    const auto decoded = DecodeInstanceRequest(EncodeInstanceRequest("/home/u", args));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->first, "/home/u");
    EXPECT_EQ(decoded->second, args);
    EXPECT_FALSE(DecodeInstanceRequest(""));
    EXPECT_FALSE(DecodeInstanceRequest(std::string("/home/u\0/p", 10)));

    const InstanceAnswer answer{3, "Printed on A: /out\n", "\xe6\x9c\xaa\n"};
    EXPECT_EQ(DecodeInstanceAnswer(EncodeInstanceAnswer(answer)), answer);
    // A notice told ahead of the answer is never taken for one, nor an
    // answer for a notice.
    const std::string notice = "a.pjf did not open: FILE  BAD DATA\n\xe5\x9b\xbe";
    EXPECT_EQ(DecodeInstanceNotice(EncodeInstanceNotice(notice)), notice);
    EXPECT_FALSE(DecodeInstanceAnswer(EncodeInstanceNotice(notice)));
    EXPECT_FALSE(DecodeInstanceNotice(EncodeInstanceAnswer(answer)));
    EXPECT_FALSE(DecodeInstanceNotice(EncodeInstanceAnswer({0, "notice", ""})));
    EXPECT_EQ(DecodeInstanceAnswer(EncodeInstanceAnswer({-1, "", ""})),
              (InstanceAnswer{-1, "", ""}));
    EXPECT_EQ(DecodeInstanceAnswer("1"), (InstanceAnswer{1, "", ""}));
    for (const std::string& broken :
         {std::string(""), std::string("0 "), std::string("0\0\0", 3), std::string("0\0\0\0\0", 5),
          std::string("x\0\0\0", 4), std::string("\0\0\0", 3), std::string("1 \0\0\0", 5)}) {
        EXPECT_FALSE(DecodeInstanceAnswer(broken)) << broken.size();
    }
}

class InstanceChannelAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", m_runtime.path().c_str(), 1);
        m_previousProfile = AppProfilePtr();
    }
    void TearDown() override { SetAppProfile(m_previousProfile); }

    TempDir m_program;
    TempDir m_runtime;
    orv::RecordingMessageSink m_sink;
    orv::ScopedMessageSink m_installSink{&m_sink};
    std::shared_ptr<CProfile> m_previousProfile;
};

// The running instance prints the job and answers with its exit code and
// the lines its print said, which the launch prints for its user.
TEST_F(InstanceChannelAppTest, TheRunningInstancePrintsALaterLaunchsJobAndAnswersItsExitCode) {
    std::vector<std::pair<std::string, std::string>> printed;
    bool succeed = true;
    StartupServices services;
    services.printJobFile = [&](const std::string& path, const std::string& printer,
                                std::ostream& out, std::ostream& err) {
        printed.emplace_back(path, printer);
        (succeed ? out : err) << (succeed ? "Printed on A: /out\n" : "not printed\n");
        return succeed;
    };
    CTumbexApp app(false);
    app.m_programFolder = m_program.path();
    ASSERT_TRUE(app.InitInstance({}, services));

    struct stat st {};
    ASSERT_EQ(::stat(InstanceSocketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0U) << "only the owner may hand over commands";

    EXPECT_EQ(Launch("/work/jobs", {"/p", "today.pjf"}),
              (InstanceAnswer{0, "Printed on A: /out\n", ""}));
    succeed = false;
    EXPECT_EQ(Launch("/work/jobs", {"/P", "/abs/other.pjf"}),
              (InstanceAnswer{1, "", "not printed\n"}));
    ASSERT_EQ(printed.size(), 2U);
    EXPECT_EQ(printed[0].first, "/work/jobs/today.pjf");
    EXPECT_EQ(printed[1].first, "/abs/other.pjf");
    // The running instance keeps its own exit code.
    EXPECT_EQ(app.ExitCode(), 0);
    app.ExitInstance();

    // Once it ended nothing answers: the launch starts as an instance of its own.
    EXPECT_EQ(SendToRunningInstance(InstanceSocketPath(), "/", {"x.bmp"}).end,
              HandOver::End::NotTaken);
}

TEST_F(InstanceChannelAppTest, ALaterLaunchWithAMissingFileGetsAFailure) {
    CTumbexApp app(false);
    app.m_programFolder = m_program.path();
    ASSERT_TRUE(app.InitInstance({}, StartupServices{}));
    EXPECT_EQ(Launch(m_program.path().string(), {"missing.bmp"}), (InstanceAnswer{1, "", ""}));
    EXPECT_EQ(Launch(m_program.path().string(), {}), (InstanceAnswer{0, "", ""}));
    app.ExitInstance();
}

// The uid another local user runs as in these tests.
constexpr uid_t kOtherUser = 65534;

// Pumps the event loop until the child has ended; its exit code (-1 when it
// did not end within a minute).
int WaitPumping(pid_t child) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return -1;
}

sockaddr_un Address(const std::filesystem::path& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    return a;
}

class InstanceFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* r = std::getenv("XDG_RUNTIME_DIR")) {
            m_runtime = r;
        }
        if (const char* t = std::getenv("TMPDIR")) {
            m_tmp = t;
        }
        unsetenv("XDG_RUNTIME_DIR");
        setenv("TMPDIR", m_shared.path().c_str(), 1);
        ::chmod(m_shared.path().c_str(), 01777);
    }
    void TearDown() override {
        m_runtime.empty() ? unsetenv("XDG_RUNTIME_DIR")
                          : setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
        m_tmp.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", m_tmp.c_str(), 1);
    }
    std::filesystem::path Named() const {
        return m_shared.path() / ("orvane-" + std::to_string(::getuid()));
    }

    TempDir m_shared;
    TempDir m_mine;
    std::string m_runtime;
    std::string m_tmp;
};

// Whatever stands at the folder's name in the shared temporary folder, the
// lock and socket go to a real folder of the user's own, closed to others.
TEST_F(InstanceFolderTest, AFolderNotTheUsersOwnIsNeverUsed) {
    const struct {
        const char* name;
        bool needsRoot;
        std::function<void(const std::filesystem::path&)> make;
        bool used;
    } cases[] = {
        {"nothing there", false, [](const auto&) {}, true},
        {"our own private folder", false, [](const auto& p) { ::mkdir(p.c_str(), 0700); }, true},
        {"our own folder open to others", false,
         [](const auto& p) {
             ::mkdir(p.c_str(), 0700);
             ::chmod(p.c_str(), 0777);
         },
         false},
        {"a link to a private folder of ours", false,
         [this](const auto& p) {
             ::chmod(m_mine.path().c_str(), 0700);
             std::filesystem::create_directory_symlink(m_mine.path(), p);
         },
         false},
        {"a file", false, [](const auto& p) { std::ofstream(p) << "x"; }, false},
        {"another user's private folder", true,
         [](const auto& p) {
             ::mkdir(p.c_str(), 0700);
             ASSERT_EQ(::chown(p.c_str(), kOtherUser, kOtherUser), 0);
         },
         false},
        {"another user's open folder", true,
         [](const auto& p) {
             ::mkdir(p.c_str(), 0700);
             ::chmod(p.c_str(), 0777);
             ASSERT_EQ(::chown(p.c_str(), kOtherUser, kOtherUser), 0);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            continue;  // a folder of another uid is made with chown
        }
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(m_shared.path())) {
            std::filesystem::remove_all(e.path(), ec);
        }
        c.make(Named());
        const std::filesystem::path folder = InstanceLockPath().parent_path();
        EXPECT_TRUE(orv::IsOwnPrivateFolder(folder)) << folder;
        EXPECT_EQ(folder.parent_path(), m_shared.path());
        EXPECT_EQ(folder == Named(), c.used) << folder;
        EXPECT_EQ(InstanceSocketPath().parent_path(), folder);
        // The lock can be taken there.
        QLockFile lock(QString::fromStdString(InstanceLockPath()));
        EXPECT_TRUE(lock.tryLock(0));
    }
}

// With every name taken, a launch uses a private folder of its own, named
// after it as every private folder in a shared place is: a later launch
// removes the folder of one that has ended, and leaves a running one's.
TEST_F(InstanceFolderTest, WithEveryNameTakenALaunchsOwnFolderIsNamedAfterIt) {
    for (int i = 0; i <= 15; ++i) {
        std::ofstream(Named().string() + (i == 0 ? "" : "-" + std::to_string(i))) << "x";
    }
    const std::string prefix = Named().filename().string() + "-";
    const std::string ended = orv::test::EndedProcess(true).first;
    const std::string running = orv::ProcessFolderOwner(::getppid());
    ASSERT_FALSE(ended.empty());
    ASSERT_FALSE(running.empty());
    const auto endedFolder = m_shared.path() / (prefix + ended + "-abc123");
    const auto runningFolder = m_shared.path() / (prefix + running + "-def456");
    for (const auto& f : {endedFolder, runningFolder}) {
        ::mkdir(f.c_str(), 0700);
    }
    const std::filesystem::path folder = InstanceLockPath().parent_path();
    EXPECT_TRUE(orv::IsOwnPrivateFolder(folder)) << folder;
    EXPECT_EQ(folder.parent_path(), m_shared.path());
    EXPECT_EQ(
        folder.filename().string().rfind(prefix + orv::ProcessFolderOwner(::getpid()) + "-", 0), 0u)
        << folder;
    EXPECT_FALSE(std::filesystem::exists(endedFolder));
    EXPECT_TRUE(std::filesystem::exists(runningFolder));
    QLockFile lock(QString::fromStdString(InstanceLockPath()));
    EXPECT_TRUE(lock.tryLock(0));
}

// Another user's process on either end of the hand-over socket gets nothing:
// the running instance drops its connection, a launch sends nothing to it.
TEST_F(InstanceFolderTest, TheHandOverRefusesProcessesOfAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a process as another user";
    }
    TempDir open(orv::test::TempFolderOthersCanReach());
    if (!orv::test::OthersCanReach(open.path().parent_path())) {
        GTEST_SKIP() << "no temporary folder another user can reach";
    }
    ::chmod(open.path().c_str(), 0777);
    const auto socketPath = open.path() / "s";
    int handled = 0;
    CInstanceServer server(
        socketPath, [&](const std::string&, const std::vector<std::string>&, const InstanceTell&) {
            ++handled;
            return InstanceAnswer{0, "", ""};
        });
    ASSERT_TRUE(server.Listen());
    ASSERT_EQ(::chmod(socketPath.c_str(), 0777), 0);
    // A process of another user connects and sends a whole request: exit 0
    // when the connection ends without an answer. The request and address
    // are made before the fork: a forked child of a threaded process may
    // only make calls that take no lock, and the allocator takes one.
    const std::string payload = EncodeInstanceRequest("/", {"/p", "secret.pjf"});
    std::string framed(4, '\0');
    for (int i = 0; i < 4; ++i) {
        framed[static_cast<std::size_t>(i)] = static_cast<char>((payload.size() >> (8 * i)) & 0xFF);
    }
    framed += payload;
    const sockaddr_un serverAddress = Address(socketPath);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) {
            ::_exit(10);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&serverAddress),
                      sizeof serverAddress) != 0) {
            ::_exit(11);
        }
        // The instance may drop the connection before the request is
        // written: that must end the write, not the process by SIGPIPE.
        static_cast<void>(::send(fd, framed.data(), framed.size(), MSG_NOSIGNAL));
        char c;
        ::_exit(::read(fd, &c, 1) <= 0 ? 0 : 12);
    }
    EXPECT_EQ(WaitPumping(child), 0);
    EXPECT_EQ(handled, 0);

    // A socket another user listens on: the launch sends it nothing.
    const auto foreign = open.path() / "foreign";
    const sockaddr_un foreignAddress = Address(foreign);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) {
            ::_exit(10);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&foreignAddress), sizeof foreignAddress) !=
                0 ||
            ::chmod(foreign.c_str(), 0777) != 0 || ::listen(fd, 1) != 0) {
            ::_exit(11);
        }
        ::close(ready[1]);
        const int peer = ::accept(fd, nullptr, nullptr);
        char buffer[256];
        ssize_t total = 0;
        // A launch that sent its request would wait for an answer: give up
        // on it after a while instead of waiting with it.
        for (pollfd p{peer, POLLIN, 0}; ::poll(&p, 1, 5000) > 0;) {
            const ssize_t n = ::read(peer, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            total += n;
        }
        ::_exit(total == 0 ? 0 : 12);
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 0);  // the child listens
    ::close(ready[0]);
    EXPECT_EQ(SendToRunningInstance(foreign, "/home/me", {"/p", "secret.pjf"}).end,
              HandOver::End::NotTaken);
    EXPECT_EQ(WaitPumping(child), 0);
}

// While the running instance works on a launch's command, what it tells the
// launch (from its own thread or another) reaches the launch at once, in
// order, ahead of the answer: the handler goes on only once the launch has
// printed it.
TEST_F(InstanceChannelAppTest, WhatTheInstanceTellsReachesTheLaunchBeforeItsAnswer) {
    const auto socketPath = m_runtime.path() / "s";
    std::vector<std::string> told;
    std::mutex toldMutex;
    const auto toldCount = [&] {
        std::lock_guard lock(toldMutex);
        return told.size();
    };
    CInstanceServer server(socketPath, [&](const std::string&, const std::vector<std::string>&,
                                           const InstanceTell& tell) {
        tell("gone.pjf did not open: The file could not be located.");
        std::thread([&] { tell("from the print's worker"); }).join();
        while (toldCount() < 2) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return InstanceAnswer{1, "", "gone.pjf: the job was not printed\n"};
    });
    ASSERT_TRUE(server.Listen());
    const HandOver handed =
        HandOverPumping(socketPath, "/", {"/p", "gone.pjf"}, -1, [&](const std::string& text) {
            std::lock_guard lock(toldMutex);
            told.push_back(text);
        });
    EXPECT_EQ(Answered(handed), (InstanceAnswer{1, "", "gone.pjf: the job was not printed\n"}));
    EXPECT_EQ(told,
              (std::vector<std::string>{"gone.pjf did not open: The file could not be located.",
                                        "from the print's worker"}));
}

// A launch waiting while the running instance is busy (a box, a print) stops
// waiting once its stop descriptor turns readable; the instance, still busy
// then, goes on and answers into a connection nobody reads any more, and
// answers the next launch as before.
TEST_F(InstanceChannelAppTest, AStopEndsTheWaitWhileTheInstanceIsBusy) {
    const auto socketPath = m_runtime.path() / "s";
    int stop[2] = {-1, -1};
    ASSERT_EQ(::pipe(stop), 0);
    std::future<HandOver> waiting;
    bool stoppedWhileBusy = false;
    CInstanceServer server(socketPath, [&](const std::string&, const std::vector<std::string>& args,
                                           const InstanceTell&) {
        if (args.front() == "/p") {
            // Ctrl+C at the launch, while this print goes on.
            EXPECT_EQ(::write(stop[1], "s", 1), 1);
            while (waiting.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
                QApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            stoppedWhileBusy = true;
        }
        return InstanceAnswer{0, "Printed on A\n", ""};
    });
    ASSERT_TRUE(server.Listen());
    waiting = std::async(std::launch::async, [&] {
        return SendToRunningInstance(socketPath, "/", {"/p", "long.pjf"}, stop[0]);
    });
    while (!stoppedWhileBusy) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(waiting.get().end, HandOver::End::StoppedWaiting);
    ::close(stop[0]);
    ::close(stop[1]);
    EXPECT_EQ(Answered(HandOverPumping(socketPath, "/", {"a.bmp"})),
              (InstanceAnswer{0, "Printed on A\n", ""}));
}

// A message as it crosses the socket: its size, little-endian, then its bytes.
std::string Framed(const std::string& payload) {
    std::string framed(4, '\0');
    for (int i = 0; i < 4; ++i) {
        framed[static_cast<std::size_t>(i)] = static_cast<char>((payload.size() >> (8 * i)) & 0xFF);
    }
    return framed + payload;
}

// A launch as a bare socket: connected, its request sent whole.
int RawLaunch(const std::filesystem::path& socketPath, const std::vector<std::string>& args) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = Address(socketPath);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return -1;
    }
    const std::string framed = Framed(EncodeInstanceRequest("/", args));
    if (::send(fd, framed.data(), framed.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(framed.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Every message the instance sent, until it hung up.
std::vector<std::string> ReadMessages(int fd) {
    std::string bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    std::vector<std::string> messages;
    std::size_t at = 0;
    while (bytes.size() - at >= 4) {
        std::size_t size = 0;
        for (int i = 3; i >= 0; --i) {
            size = size << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
        }
        if (bytes.size() - at - 4 < size) {
            break;
        }
        messages.push_back(bytes.substr(at + 4, size));
        at += 4 + size;
    }
    return messages;
}

// Every message the instance sent the bare launch, read while this thread
// answers it; the launch is closed then.
std::vector<std::string> ReadMessagesPumping(int fd) {
    auto read = std::async(std::launch::async, [fd] { return ReadMessages(fd); });
    while (read.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ::close(fd);
    return read.get();
}

// Pumps this thread's events until the condition holds (or a minute has
// passed, which only keeps a broken run from hanging).
void PumpUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done() && std::chrono::steady_clock::now() < until) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// A client that sends half a header is dropped at the deadline; the server
// goes on answering the next launch.
TEST_F(InstanceChannelAppTest, AConnectionThatNeverSendsItsRequestIsDropped) {
    const auto socketPath = m_runtime.path() / "s";
    int handled = 0;
    CInstanceServer server(
        socketPath,
        [&](const std::string&, const std::vector<std::string>&, const InstanceTell&) {
            ++handled;
            return InstanceAnswer{3, "", ""};
        },
        std::chrono::milliseconds(1000));
    ASSERT_TRUE(server.Listen());
    QLocalSocket stalled;
    stalled.connectToServer(QString::fromStdString(socketPath.string()));
    ASSERT_TRUE(stalled.waitForConnected(3000));
    stalled.write("\x05\x00", 2);
    ASSERT_TRUE(stalled.waitForBytesWritten(3000));
    bool dropped = false;
    QObject::connect(&stalled, &QLocalSocket::disconnected, [&] { dropped = true; });
    PumpUntil([&] { return dropped; });
    EXPECT_TRUE(dropped);
    EXPECT_EQ(handled, 0);
    // The next launch's whole request is in its socket before this thread
    // lets the instance take the connection: no thread of the launch races
    // the deadline, however slowly the machine runs.
    const int next = RawLaunch(socketPath, {"a.bmp"});
    ASSERT_GE(next, 0);
    const std::vector<std::string> answered = ReadMessagesPumping(next);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(DecodeInstanceAnswer(answered[0]), (InstanceAnswer{3, "", ""}));
}

// However many launches stall (connected, their requests never sent whole),
// at most kMaxWaitingLaunches are kept waiting: one more is answered at once
// that it was not taken, and why, and the ones kept are still answered.
TEST_F(InstanceChannelAppTest, TheLaunchesKeptWaitingAreBounded) {
    const auto socketPath = m_runtime.path() / "s";
    int handled = 0;
    CInstanceServer server(
        socketPath,
        [&](const std::string&, const std::vector<std::string>&, const InstanceTell&) {
            ++handled;
            return InstanceAnswer{0, "Printed on A\n", ""};
        },
        std::chrono::minutes(10));
    ASSERT_TRUE(server.Listen());
    const sockaddr_un address = Address(socketPath);
    const std::string request = Framed(EncodeInstanceRequest("/", {"/p", "kept.pjf"}));
    std::vector<int> stalled;
    for (std::size_t i = 0; i < kMaxWaitingLaunches; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        // Its first two bytes, and no more.
        ASSERT_EQ(::send(fd, request.data(), 2, MSG_NOSIGNAL), 2);
        stalled.push_back(fd);
        QApplication::processEvents();
    }
    EXPECT_EQ(
        Answered(HandOverPumping(socketPath, "/", {"/p", "refused.pjf"})),
        (InstanceAnswer{
            1, "", FormatId(IDS_TOO_MANY_LAUNCHES, static_cast<int>(kMaxWaitingLaunches)) + "\n"}));
    EXPECT_EQ(handled, 0);
    // A launch kept waiting sends the rest of its request and is answered.
    ASSERT_EQ(::send(stalled[0], request.data() + 2, request.size() - 2, MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size() - 2));
    const std::vector<std::string> answered = ReadMessagesPumping(stalled[0]);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(DecodeInstanceAnswer(answered[0]), (InstanceAnswer{0, "Printed on A\n", ""}));
    EXPECT_EQ(handled, 1);
    for (std::size_t i = 1; i < stalled.size(); ++i) {
        ::close(stalled[i]);
    }
}

// Bytes the launch sent that the instance has not read yet.
int Unread(int fd) {
    int queued = 0;
    return ::ioctl(fd, SIOCOUTQ, &queued) == 0 ? queued : -1;
}

// Runs an event loop of its own, as a box does, until the condition holds
// (or a minute has passed, which only keeps a broken run from hanging).
void RunLoopUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer check;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done() || std::chrono::steady_clock::now() > until) {
            loop.quit();
        }
    });
    check.start(0);
    loop.exec();
}

// Two launches whose commands show a box each: the first launch hangs up
// while its box is up and the second launch's request arrives meanwhile. The
// second command waits for the first to end, the first is still told nothing
// after its launch went, and the instance then answers the second launch and
// a third one.
TEST_F(InstanceChannelAppTest, CommandsRunOneAtATimeAndOutliveTheirLaunches) {
    const auto socketPath = m_runtime.path() / "s";
    std::vector<std::string> events;
    int first = -1;
    int second = -1;
    CInstanceServer server(socketPath, [&](const std::string&, const std::vector<std::string>& args,
                                           const InstanceTell& tell) {
        const std::string job = args.back();
        events.push_back(job + " starts");
        if (job == "first.pjf") {
            // Its box is up; Ctrl+C ends the launch, another one comes.
            ::close(first);
            second = RawLaunch(socketPath, {"/p", "second.pjf"});
            RunLoopUntil([&] { return Unread(second) == 0; });
            tell("said after the launch went");
        }
        events.push_back(job + " ends");
        return InstanceAnswer{1, "", job + ": the job was not printed\n"};
    });
    ASSERT_TRUE(server.Listen());
    first = RawLaunch(socketPath, {"/p", "first.pjf"});
    ASSERT_GE(first, 0);
    PumpUntil([&] { return events.size() >= 4; });
    EXPECT_EQ(events, (std::vector<std::string>{"first.pjf starts", "first.pjf ends",
                                                "second.pjf starts", "second.pjf ends"}));
    ASSERT_GE(second, 0);
    const std::vector<std::string> messages = ReadMessagesPumping(second);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(DecodeInstanceAnswer(messages[0]),
              (InstanceAnswer{1, "", "second.pjf: the job was not printed\n"}));
    EXPECT_EQ(Answered(HandOverPumping(socketPath, "/", {"/p", "third.pjf"})),
              (InstanceAnswer{1, "", "third.pjf: the job was not printed\n"}));
}

// A text told to a launch is cut to kMaxToldText at a character's start, and
// a launch that does not read is sent no more than about kMaxWaitingForLaunch
// however much its command tells; its answer still comes whole.
TEST_F(InstanceChannelAppTest, WhatALaunchIsToldIsBounded) {
    const auto socketPath = m_runtime.path() / "s";
    // A long text whose cut falls inside a character of three bytes.
    std::string longText = std::string(kMaxToldText - 4, 'x');
    for (int i = 0; i < 100; ++i) {
        longText += "\xe5\x9b\xbe";
    }
    constexpr int kTold = 80;
    bool told = false;
    CInstanceServer server(socketPath, [&](const std::string&, const std::vector<std::string>&,
                                           const InstanceTell& tell) {
        tell(longText);
        for (int i = 0; i < kTold; ++i) {
            tell(std::string(kMaxToldText, static_cast<char>('a' + i % 26)));
        }
        told = true;
        return InstanceAnswer{1, "", "flood.pjf: the job was not printed\n"};
    });
    ASSERT_TRUE(server.Listen());
    const int launch = RawLaunch(socketPath, {"/p", "flood.pjf"});
    ASSERT_GE(launch, 0);
    // The launch reads nothing until the command has told everything.
    PumpUntil([&] { return told; });
    ASSERT_TRUE(told);
    const std::vector<std::string> messages = ReadMessagesPumping(launch);
    ASSERT_GE(messages.size(), 2u);
    const std::optional<std::string> cut = DecodeInstanceNotice(messages.front());
    ASSERT_TRUE(cut);
    EXPECT_LE(cut->size(), kMaxToldText);
    EXPECT_TRUE(cut->ends_with("x..."));
    EXPECT_EQ(DecodeInstanceAnswer(messages.back()),
              (InstanceAnswer{1, "", "flood.pjf: the job was not printed\n"}));
    std::size_t noticeBytes = 0;
    for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
        ASSERT_TRUE(DecodeInstanceNotice(messages[i])) << i;
        noticeBytes += messages[i].size();
    }
    // What the system's socket buffer holds comes on top of what waits in the instance.
    EXPECT_LT(noticeBytes, 2 * kMaxWaitingForLaunch);
    EXPECT_LT(messages.size(), static_cast<std::size_t>(kTold));
}

// What the instance tells and answers reaches the launch's terminal without
// the characters a terminal acts on: escape sequences lose their escape,
// carriage returns and bells go, and bytes that are not UTF-8 become "?".
TEST_F(InstanceChannelAppTest, ALaunchPrintsOnlyWhatATerminalShows) {
    const struct {
        std::string sent;
        std::string printed;
    } cases[] = {
        {"plain\n\ttext", "plain\n\ttext"},
        {"\x1b[31mred\x1b[0m", "[31mred[0m"},
        {"bell\a and cr\r\n", "bell and cr\n"},
        {"\x1b]0;title\x07"
         "shown",
         "]0;titleshown"},
        {"del\x7f", "del"},
        {"c1 csi \xc2\x9b"
         "2J",
         "c1 csi 2J"},
        {"\xe5\x9b\xbe \xc2\xa0 \xf0\x9f\x96\xa8", "\xe5\x9b\xbe \xc2\xa0 \xf0\x9f\x96\xa8"},
        {"bad \xff\xfe", "bad ??"},
        {"overlong \xc0\xaf", "overlong ??"},
        {"cut \xe5\x9b", "cut ??"},
        {"surrogate \xed\xa0\x80", "surrogate ???"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PrintableText(c.sent), c.printed) << c.sent;
    }
    const auto socketPath = m_runtime.path() / "s";
    CInstanceServer server(socketPath, [&](const std::string&, const std::vector<std::string>&,
                                           const InstanceTell& tell) {
        for (const auto& c : cases) {
            tell(c.sent);
        }
        return InstanceAnswer{1, "\x1b[2J", "\x1b[31mnot printed\x1b[0m\n"};
    });
    ASSERT_TRUE(server.Listen());
    std::vector<std::string> heard;
    const HandOver handed =
        HandOverPumping(socketPath, "/", {"/p", "x.pjf"}, -1,
                        [&](const std::string& text) { heard.push_back(text); });
    EXPECT_EQ(Answered(handed), (InstanceAnswer{1, "[2J", "[31mnot printed[0m\n"}));
    ASSERT_EQ(heard.size(), std::size(cases));
    for (std::size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i], cases[i].printed) << i;
    }
}

// Whether the thread waits in connect.
bool WaitsInConnect(pid_t thread) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    return static_cast<bool>(in >> number) && number == SYS_connect;
}

// An instance whose queue of connections is full (a script starts a launch
// per file while the instance works) is waited for: the launch is answered
// once there is room, rather than failing at once.
TEST_F(InstanceChannelAppTest, ALaunchWaitsForRoomInAFullQueueOfConnections) {
    const auto socketPath = m_runtime.path() / "s";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = Address(socketPath);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> filling;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            EXPECT_EQ(errno, EAGAIN);
            ::close(fd);
            break;
        }
        filling.push_back(fd);
    }
    ASSERT_FALSE(filling.empty());
    std::promise<pid_t> launchThread;
    auto launch = std::async(std::launch::async, [&] {
        launchThread.set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
        return SendToRunningInstance(socketPath, "/", {"/p", "queued.pjf"});
    });
    const pid_t thread = launchThread.get_future().get();
    bool waits = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!waits && launch.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < until) {
        waits = WaitsInConnect(thread);
    }
    EXPECT_TRUE(waits) << "the launch did not wait for room";
    // Room: the queued connections are taken, then the launch's, which is answered.
    for (std::size_t i = 0; i <= filling.size(); ++i) {
        const int taken = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(taken, 0);
        if (i < filling.size()) {
            ::close(taken);
            continue;
        }
        std::string request(4, '\0');
        ASSERT_EQ(::recv(taken, request.data(), 4, MSG_WAITALL), 4);
        const std::string framed = Framed(EncodeInstanceAnswer({0, "Printed on A\n", ""}));
        ASSERT_EQ(::send(taken, framed.data(), framed.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(framed.size()));
        EXPECT_EQ(Answered(launch.get()), (InstanceAnswer{0, "Printed on A\n", ""}));
        ::close(taken);
    }
    for (const int fd : filling) {
        ::close(fd);
    }
    ::close(listener);
}

// A launch's command hears what it raises itself, on the GUI thread or on
// the executor's workers it hands tasks to, and nothing else: not what the
// operator's click raises while the command's progress lets it through, nor
// what a thread of the window's own says meanwhile. The window shows all of
// it, the command's notices without holding the command up.
TEST_F(InstanceChannelAppTest, ALaunchHearsTheNoticesOfItsOwnCommandOnly) {
    StartupServices services;
    services.printJobFile = [](const std::string& path, const std::string&, std::ostream&,
                               std::ostream& err) {
        ShowMessageBox(path + " did not open", MB_OK | MB_ICONERROR);
        {
            orv::TaskGroup tasks(orv::DefaultExecutor());
            tasks.Run([path] { ShowMessageBox(path + ": said by its task"); });
            tasks.Wait();
        }
        bool clicked = false;
        QTimer::singleShot(0, [&] {
            ShowMessageBox("the operator's own notice");
            clicked = true;
        });
        while (!clicked) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        std::thread([] { ShowMessageBox("a thumbnail's notice"); }).join();
        err << path << ": the job was not printed\n";
        return false;
    };
    CTumbexApp app(false);
    app.m_programFolder = m_program.path();
    ASSERT_TRUE(app.InitInstance({}, services));
    std::vector<std::string> heard;
    std::mutex heardMutex;
    const HandOver handed = HandOverPumping(InstanceSocketPath(), "/jobs", {"/p", "a.pjf"}, -1,
                                            [&](const std::string& text) {
                                                std::lock_guard lock(heardMutex);
                                                heard.push_back(text);
                                            });
    EXPECT_EQ(Answered(handed), (InstanceAnswer{1, "", "/jobs/a.pjf: the job was not printed\n"}));
    EXPECT_EQ(heard, (std::vector<std::string>{"/jobs/a.pjf did not open",
                                               "/jobs/a.pjf: said by its task"}));
    std::vector<std::pair<std::string, bool>> shown;
    for (const auto& m : m_sink.Messages()) {
        shown.emplace_back(m.text, m.posted);
    }
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, bool>>{
                         {"/jobs/a.pjf did not open", true},
                         {"/jobs/a.pjf: said by its task", true},
                         {"the operator's own notice", false},
                         {"a thumbnail's notice", false},
                     }));
    app.ExitInstance();
}

// The command's tasks run on the executor's workers while the command waits
// for them elsewhere than in Wait (which would run them on its own thread):
// what they say is still the launch's.
TEST_F(InstanceChannelAppTest, ALaunchHearsWhatItsCommandsTasksSayOnTheWorkers) {
    StartupServices services;
    services.printJobFile = [](const std::string& path, const std::string&, std::ostream&,
                               std::ostream& err) {
        constexpr int kTasks = 2;
        std::latch done(kTasks);
        orv::TaskGroup tasks(orv::DefaultExecutor());
        for (int i = 0; i < kTasks; ++i) {
            tasks.Run([&done, path, i] {
                ShowMessageBox(path + ": said by its task " + std::to_string(i));
                done.count_down();
            });
        }
        // Every task is taken by a worker before Wait could run one here.
        done.wait();
        tasks.Wait();
        err << path << ": the job was not printed\n";
        return false;
    };
    CTumbexApp app(false);
    app.m_programFolder = m_program.path();
    ASSERT_TRUE(app.InitInstance({}, services));
    std::vector<std::string> heard;
    std::mutex heardMutex;
    const HandOver handed = HandOverPumping(InstanceSocketPath(), "/jobs", {"/p", "a.pjf"}, -1,
                                            [&](const std::string& text) {
                                                std::lock_guard lock(heardMutex);
                                                heard.push_back(text);
                                            });
    EXPECT_EQ(Answered(handed), (InstanceAnswer{1, "", "/jobs/a.pjf: the job was not printed\n"}));
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::string>{"/jobs/a.pjf: said by its task 0",
                                               "/jobs/a.pjf: said by its task 1"}));
    std::vector<std::pair<std::string, bool>> shown;
    for (const auto& m : m_sink.Messages()) {
        shown.emplace_back(m.text, m.posted);
    }
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, bool>>{
                         {"/jobs/a.pjf: said by its task 0", true},
                         {"/jobs/a.pjf: said by its task 1", true},
                     }));
    app.ExitInstance();
}

}  // namespace
