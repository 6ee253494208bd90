/*
 * Runs the instrument class against a simulator and checks what it prompts, calls and delivers.
 * The fixture resets the shared simulator and installs its function table before a test, then
 * removes the table afterwards. Presses queued in the simulator are read by the device's worker,
 * which hands batches or mismatches to RecordingOwner; the test thread blocks in WaitForEvents and
 * then compares copies. In a connected device the paper white comes first, so spot or strip
 * results start at batch index 1. Owners are declared before their devices, so they outlive the
 * worker that calls them.
 */
#include "measure/EyeOneDevice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>

#include "platform/Context.h"
#include "platform/Profile.h"
#include "support/EyeOneSim.h"
#include "support/ScriptedInstrumentPrompter.h"
#include "support/TempDir.h"

namespace orv {
namespace {

using test::EyeOneSim;
using test::SimPatch;

// Collects what the instrument announces; fails the test when called after
// it was told the instrument is gone.
class RecordingOwner : public IMeasureOwner {
public:
    void OnMeasureResult(const MeasurementBatch& batch) override {
        std::lock_guard lock(m_mutex);
        // Close sets the flag under this same mutex, so a callback is clearly before or after it,
        // and one that comes after fails the test.
        EXPECT_FALSE(m_closed) << "a result after the instrument was deleted";
        m_batches.push_back(batch);
        m_cv.notify_all();
    }
    // A mismatch counts as an event of its own, so a test can wait for a rejected strip just as
    // for a delivered one.
    void OnScanMismatch(int delivered, int expected) override {
        std::lock_guard lock(m_mutex);
        EXPECT_FALSE(m_closed);
        m_mismatches.emplace_back(delivered, expected);
        m_cv.notify_all();
    }
    // The count is the total since the owner was made, not the number of new events: with the
    // paper white already in, waiting for the first reading means 2. The predicate is tested
    // before sleeping, so events that came earlier are not missed. Returns false after 60 seconds.
    bool WaitForEvents(size_t count) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(60),
                             [&] { return m_batches.size() + m_mismatches.size() >= count; });
    }
    // Call it after the device is destroyed; closing earlier would turn legitimate late results
    // into failures.
    void Close() {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    // Returns a copy made under the lock, so the test can read it while the worker goes on adding
    // batches.
    std::vector<MeasurementBatch> Batches() {
        std::lock_guard lock(m_mutex);
        return m_batches;
    }
    std::vector<std::pair<int, int>> Mismatches() {
        std::lock_guard lock(m_mutex);
        return m_mismatches;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<MeasurementBatch> m_batches;
    std::vector<std::pair<int, int>> m_mismatches;
    bool m_closed = false;
};

// The spectrum is flat and follows L: L = 40 gives 0.4 in each of the 36 values. Densities and the
// main index keep their defaults unless the test sets them.
SimPatch Patch(float L, float a, float b) {
    SimPatch p;
    p.lab[0] = L;
    p.lab[1] = a;
    p.lab[2] = b;
    for (int i = 0; i < 36; ++i) {
        p.spectrum[i] = L / 100.0f;
    }
    return p;
}

class EyeOneDeviceTest : public ::testing::Test {
protected:
    // The simulator is one object for the whole process, so queued presses, options and the call
    // log would carry over without the reset. The new profile holds no instrument name.
    void SetUp() override {
        EyeOneSim::Get().Reset();
        m_ctx.SetProfile(std::make_shared<CProfile>());
        InstallEyeOneTable(test::EyeOneSimTable());
    }
    void TearDown() override { InstallEyeOneTable(nullptr); }

    std::unique_ptr<CEyeOneDevice> Device() {
        return std::make_unique<CEyeOneDevice>(
            m_ctx, std::make_shared<CEyeOneApi>(test::EyeOneSimTable()));
    }
    // A connected instrument whose paper white has been announced.
    std::unique_ptr<CEyeOneDevice> Measuring(RecordingOwner& owner, int scanning, int absolute) {
        // Owner and mode are set before Connect, because the paper white can be announced as soon
        // as the device is connected and would otherwise miss the owner or use the wrong mode.
        auto device = Device();
        device->SetOwner(&owner);
        device->SetMeasureMode(scanning, absolute);
        EXPECT_TRUE(device->Connect("Eye_One", ""));
        // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and this
        // function must return the device.
        EXPECT_TRUE(owner.WaitForEvents(1));
        return device;
    }

    Context m_ctx;
    test::ScriptedInstrumentPrompter m_prompter;
};

TEST_F(EyeOneDeviceTest, ConnectRefusesWhatIsNotAReflectiveInstrument) {
    struct Case {
        bool connected;
        const char* type;
        bool result;
        std::string message;
    };
    const Case cases[] = {
        {false, "EyeOne", false, m_ctx.LoadString(kIdsNoEyeOne)},
        {true, "EyeOneDisplay", false, "Unsupported:No Eye-one,have i1Display!"},
        {true, "Spyder", false, m_ctx.LoadString(kIdsInvalidDevice)},
        {true, "EyeOne Pro", true, m_ctx.LoadString(kIdsPutOnWhiteTile)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EyeOneSim::Get().Reset();
        EyeOneSim::Get().SetConnected(c.connected);
        EyeOneSim::Get().SetDeviceType(c.type);
        // The prompter keeps its texts across the loop while the simulator is reset, so this size
        // is the index of the first text of the current case.
        const auto before = m_prompter.Texts().size();
        auto device = Device();
        // Success takes two Calibrate calls, one for single and one for scanning reflectance, as
        // in CalibrateWhite; a refusal takes none.
        EXPECT_EQ(device->Connect("Eye_One", "USB"), c.result);
        const auto texts = m_prompter.Texts();
        ASSERT_GT(texts.size(), before);
        EXPECT_EQ(texts[before], c.message);
        // A refused instrument was never calibrated nor measured.
        EXPECT_EQ(EyeOneSim::Get().CountCalls("Calibrate"), c.result ? 2 : 0);
    }
}

// A null function table must lead to the ordinary message and a false result, not to a call
// through a null pointer.
TEST_F(EyeOneDeviceTest, ConnectWithoutTheLibrarySaysNoInstrumentIsConnected) {
    auto device = std::make_unique<CEyeOneDevice>(m_ctx, std::make_shared<CEyeOneApi>(nullptr));
    EXPECT_FALSE(device->Connect("Eye_One", ""));
    EXPECT_EQ(m_prompter.Count(m_ctx.LoadString(kIdsNoEyeOne)), 1);
}

// The simulator's library in <folder>/plugins as the instrument's, in a
// plug-in folder every user may write.
std::filesystem::path PlugInOthersMayWrite(const std::filesystem::path& folder) {
    const auto plugins = folder / "plugins";
    std::filesystem::create_directories(plugins);
    std::filesystem::copy_file(std::filesystem::path(ORV_EYEONE_SIM_DIR) / "libEyeOneSim.so",
                               plugins / "libEyeOne.so");
    // The mode is set explicitly, since the umask would normally strip the write bits for others
    // from a newly created folder.
    EXPECT_EQ(::chmod(plugins.c_str(), 0777), 0);
    return plugins;
}

// The whole text is compared, including the two spaces after "DLL", so a change of wording in the
// loader must be repeated here.
std::string RefusalOf(const std::filesystem::path& plugins) {
    return "DLL  load error!\n" + (plugins / "libEyeOne.so").string() +
           " was not loaded: other users can write " + plugins.string() +
           ". Only its owner may write a plug-in and the folders above it (chmod go-w).";
}

// An instrument library another user could have put in place is refused,
// and Connect says which library, which place and why.
TEST_F(EyeOneDeviceTest, ConnectNamesALibraryRefusedForWhereItLies) {
    test::TempDir folder;
    const auto plugins = PlugInOthersMayWrite(folder.path());
    auto device = std::make_unique<CEyeOneDevice>(
        m_ctx, std::make_shared<CEyeOneApi>(folder.path(), "EyeOne"));
    EXPECT_FALSE(device->Connect("Eye_One", ""));
    // The streamed text shows the last prompt on failure; the empty check is needed because back()
    // on an empty vector is undefined.
    EXPECT_EQ(m_prompter.Count(RefusalOf(plugins)), 1)
        << (m_prompter.Texts().empty() ? "" : m_prompter.Texts().back());
    EXPECT_EQ(m_prompter.Count(m_ctx.LoadString(kIdsNoEyeOne)), 0);
}

// The library is judged again at each Connect: once the user has done what
// the refusal asks, the next Connect loads it, without a restart, and hears
// the instrument's own answer.
TEST_F(EyeOneDeviceTest, ARefusedLibraryIsJudgedAgainAtTheNextConnect) {
    // With the fixture's table removed, the factory has to load the library from the program
    // folder set below.
    InstallEyeOneTable(nullptr);
    test::TempDir folder;
    const auto plugins = PlugInOthersMayWrite(folder.path());
    m_ctx.SetProgramFolder(folder.path());
    EXPECT_EQ(CreateColorMeter("Eye_One", "", m_ctx), nullptr);
    EXPECT_EQ(m_prompter.Count(RefusalOf(plugins)), 1);

    ASSERT_EQ(::chmod(plugins.c_str(), 0755), 0);
    // The library, once loaded, finds no instrument on the port.
    const auto script = folder / "instrument.txt";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before the library reads it.
    std::ofstream(script) << "disconnected\n";
    ASSERT_EQ(::setenv("ORV_EYEONE_SIM_SCRIPT", script.c_str(), 1), 0);
    EXPECT_EQ(CreateColorMeter("Eye_One", "", m_ctx), nullptr);
    ::unsetenv("ORV_EYEONE_SIM_SCRIPT");
    EXPECT_EQ(m_prompter.Count(RefusalOf(plugins)), 1) << "the refusal is not repeated";
    ASSERT_FALSE(m_prompter.Texts().empty());
    // This message can only come after loading: it shows that the second attempt got past the
    // folder check and asked the instrument.
    EXPECT_EQ(m_prompter.Texts().back(), m_ctx.LoadString(kIdsNoEyeOne));
}

TEST_F(EyeOneDeviceTest, FailedScanningCalibrationFailsAndRestoresTheMode) {
    EyeOneSim::Get().FailCalibration("ScanningReflectance");
    // Starting in scanning mode makes the last expected SetOption a real restore: the single
    // calibration has switched the mode away in between.
    EyeOneSim::Get().SetOption("MeasurementMode", "ScanningReflectance");
    auto device = Device();
    EXPECT_FALSE(device->CalibrateWhite());
    std::vector<std::string> calls;
    for (const auto& line : EyeOneSim::Get().CallLog()) {
        // rfind with position 0 matches only at the start of the line, which makes it a prefix
        // test.
        if (line.rfind("Calibrate", 0) == 0 || line.rfind("SetOption MeasurementMode", 0) == 0) {
            calls.push_back(line);
        }
    }
    const std::vector<std::string> expected = {
        "SetOption MeasurementMode=ScanningReflectance",  // the test's own
        "SetOption MeasurementMode=SingleReflectance",   "Calibrate SingleReflectance",
        "SetOption MeasurementMode=ScanningReflectance", "Calibrate ScanningReflectance",
        "SetOption MeasurementMode=ScanningReflectance",
    };
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(m_prompter.Count(m_ctx.LoadString(kIdsCalibrateFailed)), 1);
    // The single reflectance calibration succeeded, but one mode is not enough to count as
    // calibrated.
    EXPECT_FALSE(device->IsCalibrated());
}

TEST_F(EyeOneDeviceTest, PaperWhiteIsTheReferenceWhenRelativeAndMeasuredWhenAbsolute) {
    for (int absolute : {0, 1}) {
        SCOPED_TRACE(absolute);
        EyeOneSim::Get().Reset();
        // Relative mode reports 100, 0, 0 whatever is read here, while absolute mode reports
        // 93.4567 itself. The paper white is not cut to two decimals as spot readings are.
        EyeOneSim::Get().SetIdleReading(Patch(93.4567f, 1.2345f, -4.5678f));
        RecordingOwner owner;
        auto device = Measuring(owner, 0, absolute);
        const auto batches = owner.Batches();
        ASSERT_EQ(batches.size(), 1u);
        ASSERT_EQ(batches[0].samples.size(), 1u);
        EXPECT_TRUE(batches[0].paperResult);
        const MeasuredSample& s = batches[0].samples[0];
        if (absolute != 0) {
            EXPECT_FLOAT_EQ(static_cast<float>(s.L), 93.4567f);
            EXPECT_FLOAT_EQ(static_cast<float>(s.b), -4.5678f);
        } else {
            EXPECT_EQ(s.L, 100.0);
            EXPECT_EQ(s.a, 0.0);
            EXPECT_EQ(s.b, 0.0);
        }
        EXPECT_TRUE(device->HasPaperWhite());
    }
}

TEST_F(EyeOneDeviceTest, SpotReadingsAreCutToTwoDecimalsTowardZero) {
    RecordingOwner owner;
    auto device = Measuring(owner, 0, 0);
    // The float 52.37f lies slightly below 52.37, at about 52.369999. Cutting its exact value in
    // double would give 52.36, so the expected 52.37 guards against losing a hundredth.
    SimPatch patch = Patch(52.379f, -3.456f, 52.37f);
    patch.densities[0] = 0.5f;
    patch.densities[2] = 1.25f;
    // The main index selects the reported density: 2 gives 1.25, not the 0.5 at index 0.
    patch.mainIndex = 2;
    EyeOneSim::Get().QueuePress({patch});
    ASSERT_TRUE(owner.WaitForEvents(2));
    const MeasurementBatch batch = owner.Batches()[1];
    ASSERT_EQ(batch.samples.size(), 1u);
    EXPECT_FALSE(batch.paperResult);
    EXPECT_DOUBLE_EQ(batch.samples[0].L, 52.37);
    EXPECT_DOUBLE_EQ(batch.samples[0].a, -3.45);
    EXPECT_DOUBLE_EQ(batch.samples[0].b, 52.37);
    EXPECT_EQ(batch.samples[0].densityIndex, 2);
    EXPECT_DOUBLE_EQ(batch.samples[0].density, 1.25);
    // Relative mode hands the paper's spectrum over before the trigger.
    EXPECT_EQ(EyeOneSim::Get().Option("Colorimetric.WhiteBase"), "Paper");
    EXPECT_GE(EyeOneSim::Get().CountCalls("SetSubstrate"), 1);
}

TEST_F(EyeOneDeviceTest, AStripOfTheWrongLengthIsAMismatchOnly) {
    RecordingOwner owner;
    auto device = Measuring(owner, 1, 0);
    // A scan of 19 patches where 20 are expected is reported as the pair 19, 20 and yields no
    // batch.
    EyeOneSim::Get().QueuePress(std::vector<SimPatch>(19, Patch(40.0f, 1.0f, 2.0f)));
    std::vector<SimPatch> strip;
    for (int i = 0; i < 20; ++i) {
        // L equals the position in the strip, so sample 19 having L = 19 shows that the order is
        // kept.
        strip.push_back(Patch(static_cast<float>(i), 0.0f, 0.0f));
    }
    EyeOneSim::Get().QueuePress(strip);
    // Three events: the paper white, the mismatch and the good strip.
    ASSERT_TRUE(owner.WaitForEvents(3));
    EXPECT_EQ(owner.Mismatches(), (std::vector<std::pair<int, int>>{{19, 20}}));
    const auto batches = owner.Batches();
    ASSERT_EQ(batches.size(), 2u);  // the paper white and the good strip
    ASSERT_EQ(batches[1].samples.size(), 20u);
    EXPECT_EQ(batches[1].samples[19].L, 19.0);
}

TEST_F(EyeOneDeviceTest, AfterAFailedCalibrationTheWorkerWaitsForCalibrate) {
    EyeOneSim::Get().FailCalibration("SingleReflectance");
    RecordingOwner owner;
    auto device = Device();
    device->SetOwner(&owner);
    // Connect still returns true when the calibration fails; the device stays connected but not
    // ready to measure.
    ASSERT_TRUE(device->Connect("Eye_One", ""));
    // Connect's attempt and the worker's own: then no more asking.
    ASSERT_TRUE(EyeOneSim::Get().WaitForCalls("Calibrate", 2));
    ASSERT_TRUE(m_prompter.WaitFor(m_ctx.LoadString(kIdsCalibrateFailed), 2));
    EXPECT_EQ(m_prompter.Count("Place eye-one on paper"), 0);

    // The reset removes the injected failure, so the next calibration can succeed and the waiting
    // worker can go on to the paper white.
    EyeOneSim::Get().Reset();
    EXPECT_TRUE(device->Calibrate());
    ASSERT_TRUE(owner.WaitForEvents(1));
    EXPECT_TRUE(owner.Batches()[0].paperResult);
    // One white tile prompt each for Connect, the worker's own attempt and the Calibrate call
    // above.
    EXPECT_EQ(m_prompter.Count(m_ctx.LoadString(kIdsPutOnWhiteTile)), 3);
}

TEST_F(EyeOneDeviceTest, DeletingTheInstrumentWhileItStreamsOrPromptsReturns) {
    {
        RecordingOwner owner;
        auto device = Measuring(owner, 0, 0);
        EyeOneSim::Get().StreamPresses(Patch(30.0f, 2.0f, 3.0f));
        // Four events mean that presses are already streaming when the device is deleted, so the
        // destructor has to stop a busy worker.
        ASSERT_TRUE(owner.WaitForEvents(4));
        device.reset();
        owner.Close();
    }
    {
        // Holding the prompt keeps the worker blocked inside it. Deletion must end that wait, and
        // no paper white may be announced afterwards.
        m_prompter.Hold("Place eye-one on paper");
        RecordingOwner owner;
        auto device = Device();
        device->SetOwner(&owner);
        ASSERT_TRUE(device->Connect("Eye_One", ""));
        ASSERT_TRUE(m_prompter.WaitFor("Place eye-one on paper", 1));
        device.reset();
        owner.Close();
        EXPECT_TRUE(owner.Batches().empty());
    }
}

TEST_F(EyeOneDeviceTest, MediaMeasureRunsThePaperWhiteOnTheWorker) {
    RecordingOwner owner;
    auto device = Measuring(owner, 0, 1);
    // Changed after the first paper white, so that the second batch can be told from it. Absolute
    // mode is needed here, since relative mode would report 100 both times.
    EyeOneSim::Get().SetIdleReading(Patch(88.0f, 0.5f, 0.5f));
    device->RequestPaperWhite();
    ASSERT_TRUE(owner.WaitForEvents(2));
    const auto batch = owner.Batches()[1];
    EXPECT_TRUE(batch.paperResult);
    EXPECT_FLOAT_EQ(static_cast<float>(batch.samples[0].L), 88.0f);
}

// A size above 20 is ignored rather than clamped: after 12, asking for 21 leaves 12.
TEST_F(EyeOneDeviceTest, BufferSizeStaysWithinTheBuffer) {
    auto device = Device();
    device->SetBufferSize(12);
    EXPECT_EQ(device->BufferSize(), 12);
    device->SetBufferSize(21);
    EXPECT_EQ(device->BufferSize(), 12);
    device->SetBufferSize(20);
    EXPECT_EQ(device->BufferSize(), 20);
}

TEST_F(EyeOneDeviceTest, TheFactoryBuildsOnlyTheNamedInstrument) {
    struct Case {
        const char* profileName;  // null: no key
        const char* name;
        bool built;
    };
    // A missing key with an empty name builds the default instrument, but a key that is present
    // and empty builds none. Names are matched with case, so "eye_one" is unknown.
    const Case cases[] = {
        {nullptr, "", true},   {"Eye_One", "", true},       {"", "", false},
        {"Manual", "", false}, {nullptr, "eye_one", false}, {nullptr, "Minolta_CR-10", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + (c.profileName ? c.profileName : "-"));
        EyeOneSim::Get().Reset();
        // A new profile for each case, because a name written by the previous case would hide the
        // missing key.
        m_ctx.SetProfile(std::make_shared<CProfile>());
        if (c.profileName != nullptr) {
            m_ctx.Profile()->WriteProfileString("ColorMeter", "ColorMeterName", c.profileName);
        }
        const auto before = m_prompter.Texts().size();
        auto device = CreateColorMeter(c.name, "", m_ctx);
        EXPECT_EQ(device != nullptr, c.built);
        if (!c.built) {
            EXPECT_EQ(m_prompter.Texts().size(), before) << "an unknown name says nothing";
        }
    }
}

}  // namespace
}  // namespace orv
