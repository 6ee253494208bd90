// A later launch hands its command line to the running instance: the request
// survives the trip whole, the socket is the owner's alone, a print job or a
// file named relative to the launch's folder reaches the running instance,
// which answers the exit code; with no instance listening nothing is answered.
#include "app/InstanceChannel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QLockFile>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "app/App.h"
#include "platform/Profile.h"
#include "support/QtTestApp.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace {

using orv::test::TempDir;

// Runs the launch on a thread of its own while this thread answers it.
std::optional<int> Launch(const std::string& folder, const std::vector<std::string>& args) {
    auto answer = std::async(std::launch::async, [folder, args] {
        return SendToRunningInstance(InstanceSocketPath(), folder, args);
    });
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return answer.get();
}

TEST(InstanceChannelTest, RequestsKeepEveryArgumentAndRefuseBrokenOnes) {
    const std::vector<std::string> args = {"/p", "a b.pjf", "", "\xe5\x9b\xbe.tif"};
    const auto decoded = DecodeInstanceRequest(EncodeInstanceRequest("/home/u", args));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->first, "/home/u");
    EXPECT_EQ(decoded->second, args);
    EXPECT_FALSE(DecodeInstanceRequest(""));
    EXPECT_FALSE(DecodeInstanceRequest(std::string("/home/u\0/p", 10)));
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

TEST_F(InstanceChannelAppTest, TheRunningInstancePrintsALaterLaunchsJobAndAnswersItsExitCode) {
    std::vector<std::pair<std::string, std::string>> printed;
    bool succeed = true;
    StartupServices services;
    services.printJobFile = [&](const std::string& path, const std::string& printer) {
        printed.emplace_back(path, printer);
        return succeed;
    };
    CTumbexApp app(false);
    app.m_programFolder = m_program.path();
    ASSERT_TRUE(app.InitInstance({}, services));

    struct stat st {};
    ASSERT_EQ(::stat(InstanceSocketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0U) << "only the owner may hand over commands";

    EXPECT_EQ(Launch("/work/jobs", {"/p", "today.pjf"}), 0);
    succeed = false;
    EXPECT_EQ(Launch("/work/jobs", {"/P", "/abs/other.pjf"}), 1);
    ASSERT_EQ(printed.size(), 2U);
    EXPECT_EQ(printed[0].first, "/work/jobs/today.pjf");
    EXPECT_EQ(printed[1].first, "/abs/other.pjf");
    // The running instance keeps its own exit code.
    EXPECT_EQ(app.ExitCode(), 0);
    app.ExitInstance();

    // Once it ended nothing answers: the launch starts as an instance of its own.
    EXPECT_FALSE(SendToRunningInstance(InstanceSocketPath(), "/", {"x.bmp"}));
}

TEST_F(InstanceChannelAppTest, ALaterLaunchWithAMissingFileGetsAFailure) {
    CTumbexApp app(false);
    app.m_programFolder = m_program.path();
    ASSERT_TRUE(app.InitInstance({}, StartupServices{}));
    EXPECT_EQ(Launch(m_program.path().string(), {"missing.bmp"}), 1);
    EXPECT_EQ(Launch(m_program.path().string(), {}), 0);
    app.ExitInstance();
}

}  // namespace
