/*
 * Checks the link between the program and the instrument library: loading, state bits,
 * calibration, error handling and automatic measuring. The library tests load a simulator build
 * from a temporary program folder and may steer it by a script file, while the fixture tests use
 * the simulator's function table directly. The state adds up as the link advances: 3 is loaded and
 * measuring wanted, 7 adds connected and 15 adds calibrated. WatchedLink records debug lines and
 * state changes under one mutex, as they may come from the measuring thread.
 */
#include "measure/EyeOneLink.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>

#include "support/EyeOneSim.h"
#include "support/ScriptedInstrumentPrompter.h"
#include "support/TempDir.h"

namespace orv {
namespace {

using test::EyeOneSim;

// Collects the link's debug lines and the states it reports.
class WatchedLink : public CEyeOneLink {
public:
    // The sink is set after the base constructor has run, so lines written during loading are not
    // collected. It captures this, so it must not be called once the link is gone.
    explicit WatchedLink(std::shared_ptr<CEyeOneApi> api) : CEyeOneLink(std::move(api)) {
        SetDebugSink([this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(line);
            m_cv.notify_all();
        });
    }
    void OnStateChange(int state) override {
        {
            std::lock_guard lock(m_mutex);
            // Only changes are kept: a state reported several times in a row appears once, which
            // makes the sequence comparable however often the thread reports it.
            if (m_states.empty() || m_states.back() != state) {
                m_states.push_back(state);
            }
        }
        // Called with the mutex released: a debug line written by the base would enter the sink,
        // which locks the same mutex, and std::mutex cannot be locked twice by one thread.
        CEyeOneLink::OnStateChange(state);
    }
    // Counts from the link's creation, so it returns at once if enough lines are already there,
    // and false after 60 seconds.
    bool WaitForLines(const std::string& part, int count) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(60),
                             [&] { return CountLocked(part) >= count; });
    }
    int Lines(const std::string& part) {
        std::lock_guard lock(m_mutex);
        return CountLocked(part);
    }
    std::vector<int> States() {
        std::lock_guard lock(m_mutex);
        return m_states;
    }

private:
    // The caller must hold m_mutex. It counts lines, not occurrences: a line that contains the
    // text twice adds one.
    int CountLocked(const std::string& part) const {
        int n = 0;
        for (const auto& l : m_lines) {
            n += l.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_lines;
    std::vector<int> m_states;
};

// A program folder whose plug-in folder holds the given simulator build as
// the instrument library.
class ProgramFolder {
public:
    explicit ProgramFolder(const char* simulator) {
        std::filesystem::create_directories(m_dir / "plugins");
        // Null leaves the plug-in folder empty. Any simulator build is copied under the one name
        // the loader looks for.
        if (simulator != nullptr) {
            std::filesystem::copy_file(std::filesystem::path(ORV_EYEONE_SIM_DIR) / simulator,
                                       m_dir / "plugins" / "libEyeOne.so");
        }
    }
    const std::filesystem::path& path() const { return m_dir.path(); }

private:
    test::TempDir m_dir;
};

// A library that lacks one entry point is treated just like an absent file: same message, state 0.
TEST(EyeOneLinkLibraryTest, AMissingLibraryOrEntryPointLeavesTheStateZero) {
    for (const char* simulator :
         {static_cast<const char*>(nullptr), "libEyeOneSimNoGetOption.so"}) {
        SCOPED_TRACE(simulator != nullptr ? simulator : "none");
        ProgramFolder folder(simulator);
        ::testing::internal::CaptureStderr();
        WatchedLink link(std::make_shared<CEyeOneApi>(folder.path(), "EyeOne"));
        // A line of its own, whatever the program prints after it.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "not fand libEyeOne.so\n");
        EXPECT_EQ(link.m_nState.load(), 0);
        // These calls must do nothing without a library: the state stays 0 and the measurement
        // reports 0.
        link.SetDefaultMode();
        link.Calibrate();
        EXPECT_EQ(link.m_nState.load(), 0);
        EXPECT_EQ(link.MeasureSingle(kReadLab), 0);
    }
}

TEST(EyeOneLinkLibraryTest, AutoMeasureWalksToCalibratedAndCountsEachPress) {
    test::ScriptedInstrumentPrompter prompter;
    ProgramFolder folder("libEyeOneSim.so");
    test::TempDir scriptDir;
    const auto script = scriptDir / "sim.txt";
    // Two presses with different values, so that the count and the choice of the last reading can
    // both be checked.
    std::ofstream(script) << "type EyeOne Pro\npress 61.25 -3.5 12.75\npress 48.5 20.25 -7.5\n";
    ::setenv("ORV_EYEONE_SIM_SCRIPT", script.c_str(), 1);
    {
        WatchedLink link(std::make_shared<CEyeOneApi>(folder.path(), "EyeOne"));
        ASSERT_EQ(link.m_nState.load(), kLinkLoaded);
        // Added to the loaded bit this gives 3, the first state the measuring thread reports.
        link.m_nState.fetch_or(kLinkMeasuringWanted);
        link.SetAutoMeasure(1);
        // Both presses must be in before automatic measuring is switched off, or the count below
        // could fall short.
        ASSERT_TRUE(link.WaitForLines("L- Value", 2));
        link.SetAutoMeasure(0);
        // While measuring, the state was 31; switching off clears the extra bit and leaves 15, so
        // the instrument remains calibrated.
        EXPECT_EQ(link.m_nState.load(), 15);
        EXPECT_EQ(link.m_nNewMeasurements.load(), 2);
        float L = 0, a = 0, b = 0;
        // Two measurements were counted, but only the latest is handed over: 48.5 from the second
        // press, not 61.25.
        ASSERT_TRUE(link.TakeMeasurement(L, a, b));
        EXPECT_FLOAT_EQ(L, 48.5f);
        EXPECT_FLOAT_EQ(a, 20.25f);
        EXPECT_FLOAT_EQ(b, -7.5f);
        const std::vector<int> expected = {3, 7, 31};
        EXPECT_EQ(link.States(), expected);
        EXPECT_EQ(link.Lines("AutoThreadProc"), 1);
        EXPECT_EQ(link.Lines("Calibrating 'SingleReflectance'"), 1);
        EXPECT_EQ(link.Lines("Device Infos:"), 1);  // connected (7); not for 3 nor 31
    }
    ::unsetenv("ORV_EYEONE_SIM_SCRIPT");
}

class EyeOneLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        EyeOneSim::Get().Reset();
        // The calibrated flags are static, shared by all links in the process, so a flag set by an
        // earlier test would bring up the "already calibrated" question.
        CEyeOneLink::SetModeCalibrated("ScanningReflectance", false);
    }
    WatchedLink m_link{std::make_shared<CEyeOneApi>(test::EyeOneSimTable())};
    test::ScriptedInstrumentPrompter m_prompter;
};

TEST_F(EyeOneLinkTest, ReportErrorSetsTheStateTheRetryNeeds) {
    struct Case {
        int code;
        int state;
        const char* line;  // null: no line
    };
    // An error takes back only the steps that must be repeated. From 15, "not connected" falls to
    // 3, so connecting and calibrating start again; "not calibrated" falls to 7 and keeps the
    // connection; codes 4 and 13 change nothing.
    const Case cases[] = {
        {1, 3, "device not ready"},
        {2, 3, "device not connected"},
        {3, 7, "device not calibrated"},
        {4, 15, "if no button has been pressed "},
        {8, 3, "index out of range (scanning)"},
        {12, 3, "operation not supported by this device type"},
        {13, 15, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        m_link.m_nState.store(15);
        // Lines accumulate over the cases, so the difference is checked, not the total.
        const int before = m_link.Lines("\nERROR:");
        m_link.ReportError(c.code);
        EXPECT_EQ(m_link.m_nState.load(), c.state);
        EXPECT_EQ(m_link.Lines("\nERROR:") - before, c.line != nullptr ? 1 : 0);
        if (c.line != nullptr) {
            EXPECT_GE(m_link.Lines(c.line), 1);
        }
    }
}

TEST_F(EyeOneLinkTest, ACalibratedModeIsCalibratedAgainOnlyOnYes) {
    EyeOneSim::Get().SetOption("MeasurementMode", "ScanningReflectance");
    EXPECT_EQ(m_link.CalibrateResult(), 1);
    EXPECT_TRUE(CEyeOneLink::ModeCalibrated("ScanningReflectance"));
    EXPECT_EQ(EyeOneSim::Get().CountCalls("Calibrate"), 1);

    // No keeps the earlier calibration: the result is still 1 and the instrument is not called.
    m_prompter.QueueAnswer(IDNO);  // "already calibrated": keep it
    EXPECT_EQ(m_link.CalibrateResult(), 1);
    EXPECT_EQ(EyeOneSim::Get().CountCalls("Calibrate"), 1);
    EXPECT_EQ(m_prompter.Count("已校准"), 1);

    EyeOneSim::Get().FailCalibration("ScanningReflectance");
    // Answers are used in the order queued: the first agrees to calibrate again, the second
    // confirms the tile.
    m_prompter.QueueAnswer(IDYES);  // again
    m_prompter.QueueAnswer(IDYES);  // on the tile
    EXPECT_EQ(m_link.CalibrateResult(), 0);
    EXPECT_EQ(EyeOneSim::Get().CountCalls("Calibrate"), 2);
    // A failed repeat also withdraws the earlier success, so the mode no longer counts as
    // calibrated.
    EXPECT_FALSE(CEyeOneLink::ModeCalibrated("ScanningReflectance"));
    EXPECT_EQ(m_link.Lines("FAIL (last error: none)"), 1);
}

TEST_F(EyeOneLinkTest, NoToTheCalibrationPromptCountsAsCalibrated) {
    // Brings the link to connected but not calibrated, so the calibrated bit checked at the end
    // can only come from CalibrateResult.
    m_link.SetDefaultMode();
    ASSERT_EQ(m_link.m_nState.load(), kLinkLoaded | kLinkConnected);
    m_prompter.QueueAnswer(IDNO);
    EXPECT_EQ(m_link.CalibrateResult(), 1);
    EXPECT_EQ(EyeOneSim::Get().CountCalls("Calibrate"), 0);
    EXPECT_EQ(m_link.m_nState.load(), kLinkLoaded | kLinkConnected | kLinkCalibrated);
}

TEST_F(EyeOneLinkTest, AnUnpluggedInstrumentIsReportedAndNotConnected) {
    EyeOneSim::Get().SetConnected(false);
    // Starts without the connected bit; the failed attempt must leave the state at 3 and write the
    // error once.
    m_link.m_nState.store(kLinkLoaded | kLinkMeasuringWanted);
    m_link.SetDefaultMode();
    EXPECT_EQ(m_link.m_nState.load(), 3);
    EXPECT_EQ(m_link.Lines("ERROR:device not connected"), 1);
}

TEST_F(EyeOneLinkTest, OneMeasurementReadsSpectrumLabAndXyY) {
    test::SimPatch patch;
    patch.lab[0] = 70.0f;
    patch.spectrum[5] = 0.625f;
    EyeOneSim::Get().QueuePress({patch});
    // Sets the state to ready directly, so that no connection or calibration comes before the
    // measurement.
    m_link.m_nState.store(15);
    ASSERT_EQ(m_link.MeasureSingle(kReadSpectrum | kReadLab | kReadXyY), 1);
    float spectrum[kSpectrumValues];
    m_link.LastSpectrum(spectrum);
    EXPECT_FLOAT_EQ(spectrum[5], 0.625f);
    // Three kinds of values are read from one press, yet it counts as one measurement.
    EXPECT_EQ(m_link.m_nNewMeasurements.load(), 1);
    // The option keeps the last value set, so xyY was the last colour space asked for.
    EXPECT_EQ(EyeOneSim::Get().Option("ColorSpaceDescription.Type"), "CIExyY");
    EXPECT_EQ(EyeOneSim::Get().Option("Colorimetric.Observer"), "TenDegree");
    EXPECT_EQ(m_link.Lines("Press button for single measurement"), 1);
}

}  // namespace
}  // namespace orv
