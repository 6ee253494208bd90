// The tethered camera over the real camera library, talking PTP over IP to a
// camera served on 127.0.0.1: connecting, setting the shot properties,
// capturing, the picture arriving byte for byte, and a camera that vanishes
// in the middle of a transfer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "measure/RemoteCamera.h"
#include "platform/Context.h"
#include "platform/Profile.h"
#include "support/PtpIpCamera.h"
#include "support/TempDir.h"

// The camera library's drivers keep converters and, after a failed
// connection, their private state without freeing them; they are unloaded
// again and built without frame pointers, so the leak checker cannot tell
// their allocations from ours (its slower unwinder deadlocks against the
// unloading). The leak check stays with the scripted-library tests, which run
// the same camera code; the address checks still run here.
extern "C" int __lsan_is_turned_off() {
    return 1;
}

namespace {

using orv::CRemoteCamera;
using orv::test::PtpIpCamera;
using orv::test::PtpIpCameraScript;
namespace fs = std::filesystem;

std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) {
        b = static_cast<std::uint8_t>(rng());
    }
    return v;
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

bool Contains(const std::vector<std::string>& log, const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) != log.end();
}

class GPhotoCameraTest : public ::testing::Test {
protected:
    // The program's camera over the configured gphoto2 backend and port.
    std::unique_ptr<CRemoteCamera> Camera(const std::string& port) {
        m_ctx.SetProfile(std::make_shared<CProfile>());
        m_ctx.Profile()->WriteProfileString("RemoteCamera", "Backend", "gphoto2");
        m_ctx.Profile()->WriteProfileString("RemoteCamera", "Port", port);
        auto camera = std::make_unique<CRemoteCamera>(orv::CreateCameraSdk(m_ctx));
        camera->SetReleaseWait(std::chrono::seconds(10));
        return camera;
    }
    std::vector<fs::path> Files() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(m_dir.path())) {
            files.push_back(entry.path().filename());
        }
        return files;
    }

    orv::Context m_ctx;
    orv::test::TempDir m_dir;
};

TEST_F(GPhotoCameraTest, ACaptureSetsTheShotPropertiesAndThePictureArrivesByteForByte) {
    PtpIpCameraScript script;
    // Not a multiple of the transfer block or of a data packet.
    script.picture = RandomBytes(3 * 1024 * 1024 + 4321, 7);
    PtpIpCamera device(script);
    auto camera = Camera(device.PortPath());
    camera->m_nImageQuality = 4;
    camera->m_nIso = 400;
    camera->m_nAfDistance = 2;
    ASSERT_TRUE(camera->StartSdk());
    ASSERT_EQ(camera->Connect(), 1);
    EXPECT_TRUE(device.SessionOpen());

    const fs::path shot = m_dir / "shot.jpg";
    ASSERT_EQ(camera->Capture(shot), orv::kCamOk);
    const fs::path expected = m_dir / "expected.jpg";
    WriteFile(expected, script.picture);
    const std::string cmp = "cmp -s '" + expected.string() + "' '" + shot.string() + "'";
    EXPECT_EQ(std::system(cmp.c_str()), 0);
    EXPECT_FALSE(fs::exists(m_dir / "shot.jpg.part"));

    const auto log = device.Log();
    EXPECT_TRUE(Contains(log, "OpenSession"));
    EXPECT_TRUE(Contains(log, "InitiateCapture"));
    EXPECT_TRUE(Contains(log, "GetObject"));
    // The capture mode offers 3, so it is set; the others take the camera's
    // values written through the library's property widgets.
    EXPECT_EQ(device.PropertyValue(0xD029), 3u);
    EXPECT_EQ(device.PropertyValue(0xD006), 4u);
    EXPECT_EQ(device.PropertyValue(0xD01C), 400u);
    EXPECT_EQ(device.PropertyValue(0xD011), 2u);
    EXPECT_EQ(device.PropertyValue(0xD00A), 0u);

    // A second shot in the same session is a new object with the same bytes.
    const fs::path second = m_dir / "second.jpg";
    ASSERT_EQ(camera->Capture(second), orv::kCamOk);
    EXPECT_EQ(fs::file_size(second), script.picture.size());
    EXPECT_EQ(device.Objects().size(), 2u);

    camera->Disconnect();
    EXPECT_FALSE(device.SessionOpen());
}

TEST_F(GPhotoCameraTest, APropertyTheCameraDoesNotOfferIsSkippedAndTheShotGoesOn) {
    PtpIpCameraScript script;
    script.picture = RandomBytes(70000, 3);
    script.properties = orv::test::DefaultShotProperties();
    script.properties.erase(0xD00C);
    script.properties.erase(0xD029);
    PtpIpCamera device(script);
    auto camera = Camera(device.PortPath());
    ASSERT_TRUE(camera->StartSdk());
    ASSERT_EQ(camera->Connect(), 1);
    ASSERT_EQ(camera->Capture(m_dir / "shot.jpg"), orv::kCamOk);
    EXPECT_EQ(fs::file_size(m_dir / "shot.jpg"), script.picture.size());
    for (const auto& entry : device.Log()) {
        EXPECT_EQ(entry.find("SetDevicePropValue d00c"), std::string::npos) << entry;
        EXPECT_EQ(entry.find("SetDevicePropValue d029"), std::string::npos) << entry;
    }
}

TEST_F(GPhotoCameraTest, AnotherMakersCameraKeepsItsVendorPropertiesAndTheShotGoesOn) {
    PtpIpCameraScript script;
    script.picture = RandomBytes(70000, 4);
    // On this maker's cameras 0xD006 is the menu language, not the quality.
    script.vendorExtensionId = 0x00000001;
    PtpIpCamera device(script);
    auto camera = Camera(device.PortPath());
    camera->m_nImageQuality = 4;
    camera->m_nIso = 400;
    ASSERT_TRUE(camera->StartSdk());
    ASSERT_EQ(camera->Connect(), 1);
    ASSERT_EQ(camera->Capture(m_dir / "shot.jpg"), orv::kCamOk);
    EXPECT_EQ(fs::file_size(m_dir / "shot.jpg"), script.picture.size());
    for (const auto& entry : device.Log()) {
        EXPECT_EQ(entry.find("SetDevicePropValue"), std::string::npos) << entry;
    }
    for (const auto& [code, desc] : orv::test::DefaultShotProperties()) {
        EXPECT_EQ(device.PropertyValue(code), desc.current) << std::hex << code;
    }
}

TEST_F(GPhotoCameraTest, ACameraGoneMidTransferReportsItsErrorAndLeavesNoFile) {
    PtpIpCameraScript script;
    script.picture = RandomBytes(2 * 1024 * 1024, 5);
    script.vanishAfter = 1024 * 1024 + 77;
    PtpIpCamera device(script);
    auto camera = Camera(device.PortPath());
    ASSERT_TRUE(camera->StartSdk());
    ASSERT_EQ(camera->Connect(), 1);

    // The library's input/output error, not a success with a short file.
    EXPECT_EQ(camera->Capture(m_dir / "shot.jpg"), orv::kCamGeneralError);
    EXPECT_TRUE(Files().empty());
    EXPECT_TRUE(Contains(device.Log(), "GetObject"));
    // The failure left the camera disconnected: nothing is called any more.
    EXPECT_EQ(camera->Capture(m_dir / "again.jpg"), orv::kCamNotConnected);
    EXPECT_TRUE(Files().empty());
}

TEST_F(GPhotoCameraTest, NoCameraAtThePortFailsTheConnection) {
    std::string port;
    {
        PtpIpCamera gone(PtpIpCameraScript{});
        port = gone.PortPath();
    }
    auto camera = Camera(port);
    ASSERT_TRUE(camera->StartSdk());
    EXPECT_EQ(camera->Connect(), 0);
    EXPECT_EQ(camera->Capture(m_dir / "shot.jpg"), orv::kCamNotConnected);
    EXPECT_TRUE(Files().empty());
}

}  // namespace
