// The tethered camera against the scripted capture library: the calls it
// makes and in what order, the picture it writes, and how every failure
// leaves the camera disconnected with no file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "cutpiece/ui/CutPieceCamera.h"
#include "measure/PtpData.h"
#include "measure/RemoteCamera.h"
#include "platform/Context.h"
#include "platform/Profile.h"
#include "support/CameraSim.h"

namespace {

using orv::CRemoteCamera;
using orv::test::CameraScript;
using orv::test::CameraSim;
using orv::test::SimEventTiming;
namespace fs = std::filesystem;

// The mt19937 sequence is fixed by the standard, so a given seed yields the same bytes on each run
// and platform. A failing picture comparison can therefore be repeated exactly.
std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) {
        // The cast keeps the low 8 bits of each 32-bit draw.
        b = static_cast<std::uint8_t>(rng());
    }
    return v;
}

// Builds the description of property 0xD029 as a list of allowed values. The tests vary its type,
// its access flag (1 settable, 0 read-only) and the values offered, since these decide whether a
// capture sets the property.
orv::PtpPropDesc CaptureModeDesc(std::uint16_t type, std::uint8_t getSet,
                                 std::vector<std::uint64_t> values) {
    orv::PtpPropDesc d;
    d.code = 0xD029;
    d.dataType = type;
    d.getSet = getSet;
    // Form 2 marks the values as an enumeration, as opposed to a range.
    d.formFlag = 2;
    d.values = std::move(values);
    return d;
}

// Gives each test a folder of its own and a camera over the scripted library. The call log is
// shared with the simulator, so it can still be read once the camera owns the simulator.
class RemoteCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test programs running side by side out of each
        // other's folders.
        m_dir = fs::temp_directory_path() /
                ("orv_camera_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier run with the same process id would otherwise bring its files
        // into Files().
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // A started and connected camera over the script.
    std::unique_ptr<CRemoteCamera> Connected(CameraScript script) {
        auto sim = std::make_unique<CameraSim>(std::move(script));
        // The log has to be fetched here, because the next line moves the simulator into the
        // camera and leaves this pointer empty.
        m_log = sim->CallLog();
        auto camera = std::make_unique<CRemoteCamera>(std::move(sim));
        // ASSERT_* returns without a value and so cannot be used in a function that returns a
        // camera. A failed start is therefore recorded and the caller carries on.
        EXPECT_TRUE(camera->StartSdk());
        EXPECT_EQ(camera->Connect(), 1);
        return camera;
    }
    std::vector<std::string> Calls() const { return CameraSim::Calls(m_log); }
    std::vector<std::string> CallsFrom(const std::string& first) const {
        const auto all = Calls();
        const auto it = std::find(all.begin(), all.end(), first);
        return {it, all.end()};
    }
    // The directory's file names.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        // Lists one level and includes folders, so a folder created by mistake is noticed as well
        // as a file.
        for (const auto& e : fs::directory_iterator(m_dir)) {
            names.push_back(e.path().filename().string());
        }
        return names;
    }

    fs::path m_dir;
    std::shared_ptr<CameraSim::Log> m_log;
};

// The calls that take down a fully connected camera, the reverse of how it was set up: the
// callback is cleared after the disconnect, and the library is finished last. Failure tests
// compare it with the tail of the log.
const std::vector<std::string> kDisconnectAll = {"RC_TermViewFinder",   "TerminateReleaseControl",
                                                 "DisconnectCamera",    "ClearEventCallBack",
                                                 "DestroyCameraObject", "FinishSDK"};

// Each row compares the whole call log, so it pins both the way up and how far the way back down
// goes. A refused step still gets its own closing call: a refused ConnectCamera is followed by
// DisconnectCamera, and a refused InitiateReleaseControl by TerminateReleaseControl. Steps that
// were not reached, as with no camera listed, get none.
TEST_F(RemoteCameraTest, ConnectTakesReleaseControlOnlyWhenTheCameraOffersAllThreeOperations) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> operations;
        int devices;
        // The library call that is to fail; empty means that none does.
        std::string failCall;
        int expected;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"full",
         {0x9008, 0x9009, 0x901A, 0x900B, 0x900C},
         1,
         "",
         1,
         {"StartSDK", "GetDeviceList", "CreateCameraObject", "SetEventCallBack", "ConnectCamera",
          "GetDeviceInfo", "InitiateReleaseControl"}},
        {"no 0x901A",
         {0x9008, 0x9009, 0x900B, 0x900C},
         1,
         "",
         0,
         {"StartSDK", "GetDeviceList", "CreateCameraObject", "SetEventCallBack", "ConnectCamera",
          "GetDeviceInfo", "RC_TermViewFinder", "DisconnectCamera", "ClearEventCallBack",
          "DestroyCameraObject", "FinishSDK"}},
        {"no camera",
         {0x9008, 0x9009, 0x901A},
         0,
         "",
         0,
         {"StartSDK", "GetDeviceList", "FinishSDK"}},
        {"connect refused",
         {0x9008, 0x9009, 0x901A},
         1,
         "ConnectCamera",
         0,
         {"StartSDK", "GetDeviceList", "CreateCameraObject", "SetEventCallBack", "ConnectCamera",
          "DisconnectCamera", "ClearEventCallBack", "DestroyCameraObject", "FinishSDK"}},
        {"release control refused",
         {0x9008, 0x9009, 0x901A},
         1,
         "InitiateReleaseControl",
         0,
         {"StartSDK", "GetDeviceList", "CreateCameraObject", "SetEventCallBack", "ConnectCamera",
          "GetDeviceInfo", "InitiateReleaseControl", "TerminateReleaseControl", "DisconnectCamera",
          "ClearEventCallBack", "DestroyCameraObject", "FinishSDK"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CameraScript script;
        script.operations = c.operations;
        script.devices = c.devices;
        script.failCall = c.failCall;
        auto sim = std::make_unique<CameraSim>(script);
        auto log = sim->CallLog();
        CRemoteCamera camera(std::move(sim));
        ASSERT_TRUE(camera.StartSdk());
        EXPECT_EQ(camera.Connect(), c.expected);
        // Read while the camera still exists, so calls made by its destructor cannot get into the
        // comparison.
        EXPECT_EQ(CameraSim::Calls(log), c.calls);
        // The flag must agree with the return value: 1 after a full connection, 0 after a refusal
        // at whatever step.
        EXPECT_EQ(camera.m_bReleaseControl, c.expected);
    }
}

TEST_F(RemoteCameraTest, CaptureSetsThePropertiesInOrderAndWritesShuffledBlocksAtTheirOffsets) {
    CameraScript script;
    // 3 * 1048576 + 12345 = 3158073 bytes, so the picture does not end on a 0x100000 boundary and
    // its last piece is a short one.
    script.picture = RandomBytes(3 * 0x100000 + 12345, 3);
    // With the blocks out of order, a writer that merely appended them would give a file of the
    // right size with the wrong content.
    script.shuffleBlocks = true;
    script.properties.push_back(0xD029);
    // Offers 3 as a settable 16-bit value, which is what makes the capture write D029 before the
    // other properties.
    script.descriptions[0xD029] = CaptureModeDesc(orv::kPtpUint16, 1, {1, 2, 3});
    auto camera = Connected(script);
    camera->m_nIso = 0x0190;  // 400: two bytes
    camera->m_nFlash = 2;
    camera->m_nAfDistance = 1;
    camera->m_nPropD00C = 7;
    camera->m_nImageQuality = 5;
    camera->m_nImageSize = 1;
    // The expected calls below contain no property write carrying this value.
    camera->m_nPoint = 0x3002;
    const fs::path target = m_dir / "table.jpg";
    ASSERT_EQ(camera->Capture(target), orv::kCamOk);

    // The numbers after a property code are the size in bytes and the value: an ISO of 0x0190 is
    // logged as "D01C 2 400", the flash value 2 as "D00A 1 2". The leading GetDeviceInfo is the
    // capture's own read, separate from the one made while connecting.
    const std::vector<std::string> expected = {
        "GetDeviceInfo",
        "GetDevicePropDesc D029",
        "SetDevicePropValue D029 2 3",
        "SetDevicePropValue D01C 2 400",
        "SetDevicePropValue D00A 1 2",
        "SetDevicePropValue D011 1 1",
        "SetDevicePropValue D00C 1 7",
        "SetDevicePropValue D006 1 5",
        "SetDevicePropValue D008 1 1",
        "RC_Release",
        "RC_GetReleasedData 1001 C008 100000",
    };
    // Calls() returns a new vector each time, so one copy is kept for both iterators to point
    // into. Comparing the tail skips the connecting calls and also shows that no disconnect
    // follows the transfer.
    const auto all = Calls();
    EXPECT_EQ(std::vector<std::string>(all.end() - static_cast<long>(expected.size()), all.end()),
              expected);
    const fs::path reference = m_dir / "reference.bin";
    {
        // The enclosing block closes the stream, so the reference is fully on disk before cmp
        // reads it.
        std::ofstream out(reference, std::ios::binary);
        out.write(reinterpret_cast<const char*>(script.picture.data()),
                  static_cast<std::streamsize>(script.picture.size()));
    }
    const std::string cmp = "cmp -s '" + reference.string() + "' '" + target.string() + "'";
    // cmp exits with 0 only when both files match byte for byte; -s keeps it from printing.
    EXPECT_EQ(std::system(cmp.c_str()), 0);
    // The camera stays connected for the next shot.
    ASSERT_EQ(camera->Capture(m_dir / "second.jpg"), orv::kCamOk);
    EXPECT_EQ(fs::file_size(m_dir / "second.jpg"), script.picture.size());
}

// Separates reading the description from setting the mode. A camera that lists D029 has it read
// once, but the set call follows only for a settable UINT16 whose values include 3. The capture
// itself succeeds in each row.
TEST_F(RemoteCameraTest, TheCaptureModeIsSetOnlyWhenItsDescriptionOffersThree) {
    struct Case {
        const char* name;
        bool offered;
        orv::PtpPropDesc desc;
        bool reads;
        bool sets;
    };
    const std::vector<Case> cases = {
        {"not offered", false, {}, false, false},
        {"settable UINT16 with 3", true, CaptureModeDesc(orv::kPtpUint16, 1, {3}), true, true},
        {"read-only", true, CaptureModeDesc(orv::kPtpUint16, 0, {3}), true, false},
        {"UINT32", true, CaptureModeDesc(orv::kPtpUint32, 1, {3}), true, false},
        {"no 3", true, CaptureModeDesc(orv::kPtpUint16, 1, {1, 2, 4}), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CameraScript script;
        script.picture = RandomBytes(1000, 1);
        if (c.offered) {
            script.properties.push_back(0xD029);
            script.descriptions[0xD029] = c.desc;
        }
        // Connected() replaces m_log, so the counts below cover this row's camera alone.
        auto camera = Connected(script);
        ASSERT_EQ(camera->Capture(m_dir / "shot.jpg"), orv::kCamOk);
        const auto calls = Calls();
        // The bool is compared as a number: true demands exactly one such call, false demands
        // none.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetDevicePropDesc D029"), c.reads);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetDevicePropValue D029 2 3"), c.sets);
    }
}

// Drives a shot into a failure at different stages and checks the same aftermath each time: the
// code is returned, the full disconnect sequence ends the log, and the folder is empty. The rows
// share one folder, so a file left by one row would also fail those after it.
TEST_F(RemoteCameraTest, AFailedShotReturnsTheCodeDisconnectsAndLeavesNoFile) {
    struct Case {
        const char* name;
        std::string failCall;
        SimEventTiming timing;
        bool unwritableTarget;
        std::uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"device info", "GetDeviceInfo", SimEventTiming::DuringRelease, false, 0x2002},
        {"a property", "SetDevicePropValue D00A", SimEventTiming::DuringRelease, false, 0x2002},
        {"release", "RC_Release", SimEventTiming::DuringRelease, false, 0x2002},
        {"transfer", "RC_GetReleasedData", SimEventTiming::DuringRelease, false, 0x2002},
        {"no release event", "", SimEventTiming::Never, false, orv::kCamInvalidHandle},
        {"handle 0", "", SimEventTiming::ZeroHandle, false, orv::kCamInvalidHandle},
        {"target not writable", "", SimEventTiming::DuringRelease, true, orv::kCamCallbackFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CameraScript script;
        // One byte more than two whole 0x100000 pieces, so a transfer has a tiny remainder to deal
        // with.
        script.picture = RandomBytes(2 * 0x100000 + 1, 2);
        script.failCall = c.failCall;
        script.eventTiming = c.timing;
        // Connect reads the device info too; that case fails only later.
        if (c.failCall == "GetDeviceInfo") {
            script.failCall.clear();
        }
        auto sim = std::make_unique<CameraSim>(script);
        m_log = sim->CallLog();
        // Taken before the move so that the script can be changed after connecting. It is valid
        // only as long as the camera that now owns the simulator.
        auto* simPtr = sim.get();
        CRemoteCamera camera(std::move(sim));
        // Keeps the row whose release event never comes from sitting out the normal wait.
        camera.SetReleaseWait(std::chrono::milliseconds(50));
        ASSERT_TRUE(camera.StartSdk());
        ASSERT_EQ(camera.Connect(), 1);
        if (c.failCall == "GetDeviceInfo") {
            simPtr->SetFailCall("GetDeviceInfo");
        }
        // The folder "missing" is never created, so the target cannot be opened. Had the camera
        // created it, Files() would list it.
        const fs::path target =
            c.unwritableTarget ? m_dir / "missing" / "shot.jpg" : m_dir / "shot.jpg";
        EXPECT_EQ(camera.Capture(target), c.expected);
        const auto calls = Calls();
        // Guards the subtraction below, which would step before the start of a shorter log.
        ASSERT_GE(calls.size(), kDisconnectAll.size());
        EXPECT_EQ(std::vector<std::string>(calls.end() - static_cast<long>(kDisconnectAll.size()),
                                           calls.end()),
                  kDisconnectAll);
        EXPECT_TRUE(Files().empty());
        // Disconnected: the next shot fails at once without a library call.
        const auto before = Calls().size();
        EXPECT_EQ(camera.Capture(target), orv::kCamNotConnected);
        EXPECT_EQ(Calls().size(), before);
    }
}

// The release call returns before the picture's handle is known, so the capture has to wait for
// the event instead of failing with an invalid handle. No shorter wait is set here, which leaves a
// slow thread its time.
TEST_F(RemoteCameraTest, AReleaseEventFromTheLibrarysThreadAfterTheReleaseIsAwaited) {
    CameraScript script;
    script.picture = RandomBytes(5000, 4);
    script.eventTiming = SimEventTiming::AfterRelease;
    auto camera = Connected(script);
    ASSERT_EQ(camera->Capture(m_dir / "late.jpg"), orv::kCamOk);
    EXPECT_EQ(fs::file_size(m_dir / "late.jpg"), 5000u);
}

TEST_F(RemoteCameraTest, TheConfiguredBackendNoneFailsToStartWithoutACall) {
    orv::Context ctx;
    ctx.SetProfile(std::make_shared<CProfile>());
    // Has to be written before the context is handed to CreateCameraSdk, whose result the camera
    // keeps.
    ctx.Profile()->WriteProfileString("RemoteCamera", "Backend", "none");
    orv::CCutPieceCamera camera(orv::CreateCameraSdk(ctx));
    EXPECT_FALSE(camera.StartSdk());
    EXPECT_FALSE(camera.Connect());
}

// Writes PTP datasets and parses them back, then damages the bytes. The parsers must refuse
// lengths and counts that reach past the data instead of reading on.
TEST(PtpDataTest, DatasetsReadBackAndCutOrInflatedOnesAreRefused) {
    orv::PtpDeviceInfo info;
    info.vendorExtensionDesc = "ext";
    info.operations = {0x1001, 0x9008};
    info.properties = {0xD029};
    info.model = "Model X";
    const auto bytes = orv::WritePtpDeviceInfo(info);
    const auto back = orv::ParsePtpDeviceInfo(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->operations, info.operations);
    EXPECT_EQ(back->properties, info.properties);
    EXPECT_EQ(back->model, "Model X");
    EXPECT_EQ(back->vendorExtensionDesc, "ext");
    // Tries each shorter length from the empty span up to one byte short, so a cut inside any
    // field is covered.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        EXPECT_FALSE(orv::ParsePtpDeviceInfo(std::span(bytes.data(), cut))) << cut;
    }
    // An operation count far beyond the bytes present.
    auto inflated = bytes;
    // Offset of the operation count: version 2, extension id 4, extension version 2, string length
    // 1, "ext" with its terminator 4 * 2, functional mode 2, together 19. A change to the
    // description above moves it.
    const std::size_t opsCount = 2 + 4 + 2 + 1 + 4 * 2 + 2;
    // This is the top byte of a little-endian 32-bit count, so 2 operations become 0x7F000002,
    // over two thousand million.
    inflated[opsCount + 3] = 0x7F;
    EXPECT_FALSE(orv::ParsePtpDeviceInfo(inflated));

    const auto desc =
        orv::ParsePtpPropDesc(orv::WritePtpPropDesc(CaptureModeDesc(orv::kPtpUint16, 1, {1, 3})));
    ASSERT_TRUE(desc);
    EXPECT_EQ(desc->values, (std::vector<std::uint64_t>{1, 3}));

    const auto event = orv::WritePtpEvent({0xC008, 9, {0x1234}});
    const auto parsed = orv::ParsePtpEvent(event);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->code, 0xC008);
    EXPECT_EQ(parsed->params, (std::vector<std::uint32_t>{0x1234}));
    auto longer = event;
    // Nothing but the stated length differs from the event just accepted, so the refusal can come
    // from that alone.
    longer[0] = 40;  // claims more than is there
    EXPECT_FALSE(orv::ParsePtpEvent(longer));
}

}  // namespace
