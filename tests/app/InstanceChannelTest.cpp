// A later launch hands its command line to the running instance: the request
// survives the trip whole, the socket is the owner's alone, a print job or a
// file named relative to the launch's folder reaches the running instance,
// which answers the exit code; with no instance listening nothing is answered.
#include "app/InstanceChannel.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLocalSocket>
#include <QLockFile>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/App.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "support/QtTestApp.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace {

using orv::test::TempDir;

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
        // Long enough that the later request's thread, however the machine
        // is loaded, writes before it; short enough to keep the test quick.
        std::chrono::milliseconds(1000));
    ASSERT_TRUE(server.Listen());
    QLocalSocket stalled;
    stalled.connectToServer(QString::fromStdString(socketPath.string()));
    ASSERT_TRUE(stalled.waitForConnected(3000));
    stalled.write("\x05\x00", 2);
    ASSERT_TRUE(stalled.waitForBytesWritten(3000));
    bool dropped = false;
    QObject::connect(&stalled, &QLocalSocket::disconnected, [&] { dropped = true; });
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!dropped && std::chrono::steady_clock::now() < until) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_TRUE(dropped);
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(Answered(HandOverPumping(socketPath, "/", {"a.bmp"})), (InstanceAnswer{3, "", ""}));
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

}  // namespace
