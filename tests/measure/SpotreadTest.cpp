// The spectrophotometer plug-in over the colour instrument tool, against a
// stand-in tool first on PATH that prompts and reads as the real one does:
// the instruments it lists, calibration, switch and key readings, misreads,
// a hang, paper-relative readings; the converter (spec2cie) is the real one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <dirent.h>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "measure/EyeOneApi.h"
#include "measure/spotread/SpotreadInstrument.h"
#include "measure/spotread/SpotreadParser.h"
#include "platform/ProcessFolders.h"
#include "support/EndedProcess.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using orv::spotread::CSpotreadInstrument;
using orv::spotread::Reading;
using orv::spotread::SpotreadParser;

// Limits far above any start-up time, for the cases that are not about the
// limits: on a loaded machine the stand-in tool may take seconds to start,
// which must not read as an instrument that did not answer.
orv::spotread::Timeouts Patient() {
    // The conversion limit is left at its default; the test of a hanging converter sets its own.
    orv::spotread::Timeouts limits;
    limits.listing = limits.reading = limits.calibration = std::chrono::minutes(5);
    return limits;
}

// One scripted measurement. Its spectrum need not agree with its XYZ, which lets a test tell
// whether a result was taken from the tool's figures or computed from the spectrum.
struct Spot {
    std::array<double, 3> xyz;
    std::array<double, 3> lab;
    double level;  // a flat spectrum at this percent
    std::array<double, 4> density;
};

std::string Json(const Spot& s) {
    std::ostringstream o;
    o << "{\"xyz\":[" << s.xyz[0] << "," << s.xyz[1] << "," << s.xyz[2] << "],\"lab\":[" << s.lab[0]
      << "," << s.lab[1] << "," << s.lab[2] << "],\"spectrum\":[";
    for (int i = 0; i < 36; ++i) {
        // The comma goes before each value but the first, as JSON allows none at the end.
        o << (i ? "," : "") << s.level;
    }
    o << "],\"density\":[" << s.density[0] << "," << s.density[1] << "," << s.density[2] << ","
      << s.density[3] << "]}";
    return o.str();
}

// The three spots differ clearly in Lab and density, so one value is enough to tell which reading
// came back: the second Lab value is 0.5 for paper, -30 for cyan and 70 for magenta.
const Spot kPaper{{90.0, 93.0, 75.0}, {97.2, 0.5, 3.0}, 93.0, {0.05, 0.06, 0.07, 0.06}};
const Spot kCyan{{20.0, 27.0, 60.0}, {59.0, -30.0, -45.0}, 50.0, {1.2, 0.5, 0.3, 0.6}};
const Spot kMagenta{{35.0, 18.0, 30.0}, {49.5, 70.0, -5.0}, 40.0, {0.2, 1.3, 0.6, 0.7}};

class SpotreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("orv_spotread_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // Kept to restore PATH in TearDown. One test also uses it to reach the real converter past
        // its own wrapper.
        m_oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        const std::string path = std::string(ORV_TEST_FIXTURES) + "/measure/fakebin:" + m_oldPath;
        // Child processes inherit the environment, so this has to happen before an instrument
        // starts the tool.
        setenv("PATH", path.c_str(), 1);
        setenv("FAKE_SPOTREAD_SCRIPT", (m_dir / "script.json").c_str(), 1);
        setenv("FAKE_SPOTREAD_LOG", (m_dir / "log.txt").c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", m_oldPath.c_str(), 1);
        fs::remove_all(m_dir);
    }
    // Script members in JSON ("devices" defaults to one i1 Pro).
    void Script(const std::string& members) {
        // The unnamed stream closes at the end of the statement, so the script is complete before
        // a tool can read it.
        std::ofstream(m_dir / "script.json")
            << "{\"devices\":[\"X-Rite i1 Pro 2\"],\"default_reading\":" << Json(kCyan)
            << (members.empty() ? "" : ",") << members << "}";
    }
    std::string Log() const {
        // A log that does not exist reads as an empty string, which is how a test sees that the
        // tool was never started.
        std::ifstream f(m_dir / "log.txt");
        return {std::istreambuf_iterator<char>(f), {}};
    }

    fs::path m_dir;
    std::string m_oldPath;
};

// Zombie children of this process (a child ended but never reaped).
int Zombies() {
    int count = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::ifstream stat(e.path() / "stat");
        std::string line;
        // Entries of /proc that are not processes have no such file, and a process may end between
        // the listing and the read. Both are passed over.
        if (!std::getline(stat, line)) {
            continue;
        }
        // The program name stands in parentheses and may itself contain spaces or a ')', so the
        // fields are counted from the last one. In "42 (a) b) Z 7" the state is Z and the parent
        // 7.
        const auto close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        // Adds 1 only for a zombie whose parent is this very process, so those of other programs
        // do not disturb the test.
        count += state == 'Z' && ppid == ::getpid();
    }
    return count;
}

// A reading needs the result line, the spectrum and the density together. The rows drop, shorten
// or interrupt one part at a time, and "density first" shows that the density may come before the
// spectrum.
TEST(SpotreadParserTest, AReadingComesOnlyFromACompleteGroup) {
    const std::string result =
        " Result is XYZ: 20.000000 27.000000 60.000000, D50 Lab: 59.0 -30.0 -45.0";
    const std::string header = " Spectrum from 380.000000 to 730.000000 nm in 36 steps";
    std::string values;
    for (int i = 0; i < 36; ++i) {
        // The bands count up from 10 to 45, so the last one, checked below as spectrum[35], is 45.
        values += (i ? ", " : " ") + std::to_string(10 + i);
    }
    const std::string density = " Status A CMYV Density: 1.2 0.5 0.3 0.6";
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        bool reading;
    };
    const std::vector<Case> cases = {
        {"complete", {result, header, values, density}, true},
        {"density first", {result, density, header, values}, true},
        {"no density", {result, header, values}, false},
        {"no result", {header, values, density}, false},
        {"35 bands", {result, header, values.substr(0, values.rfind(',')), density}, false},
        {"other bands",
         {result, " Spectrum from 400.000000 to 700.000000 nm in 31 steps", values, density},
         false},
        {"cut result",
         {" Result is XYZ: 20.0 27.0, D50 Lab: 59.0 -30.0 -45.0", header, values, density},
         false},
        {"misread between",
         {result, header, "Spot read failed due to misread", values, density},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpotreadParser parser;
        bool got = false;
        for (const auto& line : c.lines) {
            // The parser is called on the left of the || so that it gets each line even after a
            // reading was reported. The other way round, the remaining lines would be skipped.
            got = parser.Line(line) == SpotreadParser::Event::Reading || got;
        }
        EXPECT_EQ(got, c.reading);
        if (got) {
            const Reading r = parser.TakeReading();
            EXPECT_DOUBLE_EQ(r.xyz[1], 27.0);
            EXPECT_DOUBLE_EQ(r.lab[2], -45.0);
            EXPECT_DOUBLE_EQ(r.spectrum[35], 45.0);
            EXPECT_DOUBLE_EQ(r.density[1], 0.5);
        }
    }
    const auto ports = orv::spotread::ParsePorts(
        " -c listno   Set communication port from the following list (default 1)\n"
        "    1 = 'usb:/bus1/dev3/ (X-Rite i1 Pro 2)'\n"
        "    2 = '/dev/ttyS0 (Serial #1)'\n"
        "    x = 'not a port (Nothing)'\n");
    // The heading and the line numbered "x" are not ports. The name is the text in parentheses,
    // not the device path before it.
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].number, 1);
    EXPECT_EQ(ports[0].name, "X-Rite i1 Pro 2");
}

// Any listed instrument counts as connected and is named by its type, but only the i1 Pro gets the
// tool started, on the port number under which it is listed. With three devices and the i1 Pro
// last, that is port 3.
TEST_F(SpotreadTest, TheListedInstrumentGivesTheDeviceTypeAndOnlyAReflectiveOneStartsTheTool) {
    struct Case {
        std::string devices;
        // What IsConnected returns: 0 stands for connected, 2 for an empty list.
        int connected;
        std::string type;
        int startedOn;  // the port the tool runs on; 0: not started
    };
    const std::vector<Case> cases = {
        {"[\"X-Rite i1 Pro 2\"]", 0, "EyeOne", 1},
        {"[\"X-Rite i1 DisplayPro, ColorMunki Display\"]", 0, "EyeOneDisplay", 0},
        {"[\"ColorMunki\"]", 0, "ColorMunki", 0},
        {"[]", 2, "", 0},
        // The spectrophotometer is taken wherever it is listed.
        {"[\"X-Rite i1 DisplayPro, ColorMunki Display\", \"ColorMunki\", \"X-Rite i1 Pro 2\"]", 0,
         "EyeOne", 3},
        {"[\"ColorMunki\", \"X-Rite i1 DisplayPro, ColorMunki Display\"]", 0, "ColorMunki", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.devices);
        // The log would otherwise still hold the start recorded by an earlier row.
        fs::remove(m_dir / "log.txt");
        Script("\"devices\":" + c.devices);
        CSpotreadInstrument instrument(Patient());
        EXPECT_EQ(instrument.IsConnected(), c.connected);
        EXPECT_EQ(std::string(instrument.GetOption("DeviceType")), c.type);
        if (c.startedOn != 0) {
            // The tool runs until the session ends; its first call waits for it.
            EXPECT_EQ(instrument.TriggerMeasurement(), 0);
            // The line break belongs to the search text, so further arguments after -d would fail
            // the test.
            EXPECT_NE(Log().find("args -c " + std::to_string(c.startedOn) + " -N -s -d\n"),
                      std::string::npos)
                << Log();
        } else {
            EXPECT_EQ(Log(), "");
        }
    }
}

// When the tool asks for calibration as it starts, that prompt is already open: Calibrate answers
// it and must not ask for another with 'k'. Until then both polling and triggering report that
// calibration is missing.
TEST_F(SpotreadTest, AStartUpCalibrationPromptHoldsReadingsUntilCalibrated) {
    Script("\"startup_calibration\":true");
    CSpotreadInstrument instrument(Patient());
    ASSERT_EQ(instrument.IsConnected(), 0);
    EXPECT_EQ(instrument.KeyPressed(), orv::spotread::kNotCalibrated);
    EXPECT_EQ(instrument.TriggerMeasurement(), orv::spotread::kNotCalibrated);
    EXPECT_EQ(instrument.Calibrate(), 0);
    EXPECT_EQ(instrument.KeyPressed(), orv::spotread::kKeyNotPressed);
    // Scanning counts as calibrated with it, without another round.
    instrument.SetOption("MeasurementMode", "ScanningReflectance");
    EXPECT_EQ(instrument.Calibrate(), 0);
    EXPECT_EQ(instrument.TriggerMeasurement(), 0);
    // A trigger in scanning mode succeeds without yielding a sample; the same call in single mode
    // yields one.
    EXPECT_EQ(instrument.GetNumberOfAvailableSamples(), 0);
    instrument.SetOption("MeasurementMode", "SingleReflectance");
    EXPECT_EQ(instrument.TriggerMeasurement(), 0);
    EXPECT_EQ(instrument.GetNumberOfAvailableSamples(), 1);
    // Checked last, so it covers both Calibrate calls above.
    EXPECT_EQ(Log().find("key 'k'"), std::string::npos) << Log();
}

// With no prompt open, Calibrate has to ask for one itself. Both outcomes send the same keys and
// differ in the return value and in LastError.
TEST_F(SpotreadTest, CalibrationSendsTheKeyAndAFailureIsReported) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        fs::remove(m_dir / "log.txt");
        Script(fails ? "\"calibration_fails\":true" : "");
        CSpotreadInstrument instrument(Patient());
        ASSERT_EQ(instrument.IsConnected(), 0);
        EXPECT_EQ(instrument.Calibrate(), fails ? orv::spotread::kNotCalibrated : 0);
        // The 'k' requests the calibration and the space confirms it. Searching for the two lines
        // as one text also proves that no other key came between them.
        EXPECT_NE(Log().find("key 'k'\nkey ' '"), std::string::npos) << Log();
        EXPECT_EQ(std::string(instrument.GetOption("LastError")).empty(), !fails);
    }
}

// A reading made with the instrument's own switch waits until a trigger collects it, and no key is
// sent for that. With none waiting, the trigger sends a key to the tool: the first gives cyan, the
// second a misread.
TEST_F(SpotreadTest, SwitchReadingsAreTakenFirstThenAKeyReadsAndAMisreadFails) {
    Script("\"switch_readings\":[" + Json(kMagenta) + "],\"key_readings\":[" + Json(kCyan) +
           ",\"misread\"]");
    CSpotreadInstrument instrument(Patient());
    ASSERT_EQ(instrument.IsConnected(), 0);
    // The switch reading comes with the tool's first lines.
    while (instrument.KeyPressed() != 0) {
        ASSERT_EQ(instrument.KeyPressed(), orv::spotread::kKeyNotPressed);
        std::this_thread::yield();
    }
    ASSERT_EQ(instrument.TriggerMeasurement(), 0);
    float lab[3];
    ASSERT_EQ(instrument.GetTriStimulus(lab, 0), 0);
    // 70 is the magenta of the switch; the key's cyan would give -30.
    EXPECT_FLOAT_EQ(lab[1], 70.0f);
    EXPECT_EQ(Log().find("key"), std::string::npos) << "no key for a switch reading";
    // The trigger has used up the waiting reading, so the next one needs a key.
    EXPECT_EQ(instrument.KeyPressed(), orv::spotread::kKeyNotPressed);

    ASSERT_EQ(instrument.TriggerMeasurement(), 0);
    float spectrum[36];
    float densities[4];
    // Starts at a value that is no channel, so the check below fails if the call leaves it unset.
    int main = -1;
    ASSERT_EQ(instrument.GetSpectrum(spectrum, 0), 0);
    // The tool reports percent and the plug-in fractions: 50 becomes 0.5.
    EXPECT_FLOAT_EQ(spectrum[17], 0.5f);
    ASSERT_EQ(instrument.GetDensities(densities, &main, 0), 0);
    // Channel 0 has the highest of cyan's densities, 1.2 against 0.5, 0.3 and 0.6.
    EXPECT_EQ(main, 0);
    EXPECT_FLOAT_EQ(densities[0], 1.2f);
    // A single reading has just sample 0, so index 1 is refused.
    EXPECT_NE(instrument.GetSpectrum(spectrum, 1), 0);

    EXPECT_EQ(instrument.TriggerMeasurement(), orv::spotread::kNotReady);
    EXPECT_EQ(std::string(instrument.GetOption("LastError")), "misread");
    // A misread also discards the previous sample, so the old cyan cannot be taken for the new
    // result.
    EXPECT_NE(instrument.GetSpectrum(spectrum, 0), 0);
}

// Lets the tool hang once while listing and once while reading. Either way the call returns with a
// timeout, and the tool must have been ended and waited for.
TEST_F(SpotreadTest, AHangingToolIsEndedAtTheTimeLimitAndReaped) {
    struct Case {
        const char* name;
        std::string script;
        bool listing;
    };
    const std::vector<Case> cases = {
        {"listing", "\"hang_listing\":true", true},
        {"reading", "\"key_readings\":[\"hang\"]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script(c.script);
        orv::spotread::Timeouts limits = Patient();
        (c.listing ? limits.listing : limits.reading) = std::chrono::milliseconds(300);
        CSpotreadInstrument instrument(limits);
        if (c.listing) {
            EXPECT_EQ(instrument.IsConnected(), orv::spotread::kTimedOut);
        } else {
            ASSERT_EQ(instrument.IsConnected(), 0);
            EXPECT_EQ(instrument.TriggerMeasurement(), orv::spotread::kTimedOut);
            // Ending the hung tool ends the session too, so polling now reports no connection
            // instead of an unpressed key.
            EXPECT_EQ(instrument.KeyPressed(), orv::spotread::kNotConnected);
        }
        // The instrument still exists here, so the child must have been reaped by the call that
        // timed out and not by the destructor.
        EXPECT_EQ(Zombies(), 0);
    }
}

TEST_F(SpotreadTest, AHangingConverterIsEndedAtItsTimeLimitAndSaysSo) {
    Script("\"key_readings\":[" + Json(kCyan) + "]");
    // A converter first on PATH that never ends, as a tool stuck on a full
    // disk or a hung file system would not.
    orv::test::TempDir bin;
    const std::filesystem::path converter = bin.path() / "spec2cie";
    // With exec the sleep takes over the shell's process. Ending that one process therefore ends
    // the whole converter and leaves no sleeping child behind.
    std::ofstream(converter) << "#!/bin/sh\nexec sleep 100000\n";
    std::filesystem::permissions(converter, std::filesystem::perms::owner_all);
    const std::string path = bin.path().string() + ":" + std::string(std::getenv("PATH"));
    setenv("PATH", path.c_str(), 1);
    orv::spotread::Timeouts limits = Patient();
    limits.conversion = std::chrono::milliseconds(300);
    CSpotreadInstrument instrument(limits);
    ASSERT_EQ(instrument.IsConnected(), 0);
    ASSERT_EQ(instrument.TriggerMeasurement(), 0);
    // Set after the measurement. The tool's own figures are for D50, so asking for D65 is what
    // sends the next call to the converter.
    instrument.SetOption("Colorimetric.Illumination", "D65");
    float lab[3];
    EXPECT_EQ(instrument.GetTriStimulus(lab, 0), orv::spotread::kTimedOut);
    EXPECT_EQ(std::string(instrument.GetOption("LastError")), "spec2cie did not end in time");
    EXPECT_EQ(Zombies(), 0);
    // The instrument itself is still there for the next reading.
    EXPECT_EQ(std::string(instrument.GetOption("Connection")), "yes");
}

// Measures paper and then cyan, and reads each back under different options. The options apply
// when a result is fetched, so one stored measurement can be asked for in several ways without a
// new trigger.
TEST_F(SpotreadTest, PaperRelativeReadingsAndOtherIlluminantsFollowTheConverter) {
    Script("\"key_readings\":[" + Json(kPaper) + "," + Json(kCyan) + "]");
    CSpotreadInstrument instrument(Patient());
    ASSERT_EQ(instrument.IsConnected(), 0);
    ASSERT_EQ(instrument.TriggerMeasurement(), 0);
    float paper[36];
    ASSERT_EQ(instrument.GetSpectrum(paper, 0), 0);
    float unknown[36];
    std::fill(std::begin(unknown), std::end(unknown), 0.2f);
    // A substrate has to be a spectrum that was measured before; a flat 0.2 matches none.
    EXPECT_EQ(instrument.SetSubstrate(unknown), orv::spotread::kNoSubstrate);
    ASSERT_EQ(instrument.SetSubstrate(paper), 0);
    instrument.SetOption("Colorimetric.WhiteBase", "Paper");
    float lab[3];
    // Still the paper measurement, now seen relative to itself.
    ASSERT_EQ(instrument.GetTriStimulus(lab, 0), 0);
    EXPECT_NEAR(lab[0], 100.0, 1e-3);  // the paper is the white
    EXPECT_NEAR(lab[1], 0.0, 1e-3);
    EXPECT_NEAR(lab[2], 0.0, 1e-3);

    ASSERT_EQ(instrument.TriggerMeasurement(), 0);
    float densities[4];
    int main = -1;
    ASSERT_EQ(instrument.GetDensities(densities, &main, 0), 0);
    // Densities are relative to paper as well: 1.2 less the paper's 0.05 is 1.15.
    EXPECT_NEAR(densities[0], 1.2 - 0.05, 1e-5);
    // Media-relative: each XYZ channel scaled by D50 white / paper.
    ASSERT_EQ(instrument.GetTriStimulus(lab, 0), 0);
    // Scaling Y by 100 / 93 and then dividing by the white's 100 leaves 27 / 93. Its cube root is
    // about 0.662, which gives an L of about 60.8, against the 59.0 that the tool reported.
    const double fy = std::cbrt(27.0 / 93.0);
    EXPECT_NEAR(lab[0], 116.0 * fy - 16.0, 1e-3);

    // The link's D65/10 degree xyY; a flat 50 % spectrum under them, by the
    // converter run by hand: XYZ 47.4055 50 53.6523.
    instrument.SetOption("Colorimetric.WhiteBase", "Absolute");
    instrument.SetOption("Colorimetric.Illumination", "D65");
    instrument.SetOption("Colorimetric.Observer", "TenDegree");
    instrument.SetOption("ColorSpaceDescription.Type", "CIExyY");
    float xyY[3];
    ASSERT_EQ(instrument.GetTriStimulus(xyY, 0), 0);
    // The sum is 151.0578, so x is about 0.3138 and y about 0.3310. Y is expected to be 50, from
    // the flat spectrum, and not the 27 of the tool's own XYZ.
    const double sum = 47.4055 + 50 + 53.6523;
    EXPECT_NEAR(xyY[0], 47.4055 / sum, 1e-4);
    EXPECT_NEAR(xyY[1], 50 / sum, 1e-4);
    EXPECT_NEAR(xyY[2], 50.0, 1e-3);
}

// The converter's files lie in a private folder of the shared temporary
// folder, named after its program as every such folder is: a conversion
// removes the folders that conversions of ended programs left behind, leaves
// a running program's, and its own goes once it is done.
TEST_F(SpotreadTest, TheConvertersFolderIsNamedAfterItsProgramAndThoseOfEndedOnesGo) {
    orv::test::TempDir temp;
    // Copied on the next line, because the pointer may no longer lead to the old text once the
    // variable is set. Later it serves only to tell "was unset" from "was set".
    const char* oldTemp = std::getenv("TMPDIR");
    const std::string previousTemp = oldTemp != nullptr ? oldTemp : "";
    setenv("TMPDIR", temp.path().c_str(), 1);
    // Puts TMPDIR back even when an ASSERT leaves the test early. It is declared after the folder
    // and so destroyed first, which means the variable never points to a removed folder.
    const struct RestoreTemp {
        const char* old;
        std::string value;
        ~RestoreTemp() {
            if (old != nullptr) {
                setenv("TMPDIR", value.c_str(), 1);
            } else {
                unsetenv("TMPDIR");
            }
        }
    } restoreTemp{oldTemp, previousTemp};
    // The real converter, behind one first on PATH that notes where its
    // files lie.
    orv::test::TempDir bin;
    const fs::path converter = bin.path() / "spec2cie";
    // The wrapper walks through its arguments to find the last, a file path, and notes that file's
    // folder next to itself. It then searches the original PATH for the real converter; with the
    // current one it would find and start itself again.
    std::ofstream(converter)
        << "#!/bin/sh\nfor a; do last=$a; done\ndirname \"$last\" >\"$0.seen\"\n"
        << "PATH='" << m_oldPath << "' exec spec2cie \"$@\"\n";
    fs::permissions(converter, fs::perms::owner_all);
    const std::string path = bin.path().string() + ":" + std::string(std::getenv("PATH"));
    setenv("PATH", path.c_str(), 1);

    const std::string live = orv::ProcessFolderOwner(::getpid());
    const std::string ended = orv::test::EndedProcess(true).first;
    // An empty owner would make a folder name that belongs to no process, and the checks below
    // would prove nothing.
    ASSERT_FALSE(live.empty());
    ASSERT_FALSE(ended.empty());
    const std::string prefix = orv::spotread::kSpectraFolderPrefix;
    const fs::path endedFolder = temp.path() / (prefix + ended + "-abc123");
    const fs::path liveFolder = temp.path() / (prefix + live + "-def456");
    for (const fs::path& folder : {endedFolder, liveFolder}) {
        fs::create_directory(folder);
        // A file inside means that the ended program's folder has to be removed with its contents,
        // and lets the running program's be checked as untouched.
        std::ofstream(folder / "in.ti3") << "CTI3\n";
    }

    std::vector<std::array<double, 36>> spectra(1);
    // The bands are in percent here, as the tool reports them, and not the fractions that
    // GetSpectrum returns.
    spectra[0].fill(50.0);
    std::vector<std::array<double, 3>> xyz;
    const std::atomic<bool> cancel{false};
    ASSERT_EQ(orv::spotread::SpectraToXyz(spectra, "D50", "TwoDegree", xyz, std::chrono::minutes(5),
                                          cancel),
              orv::spotread::Conversion::Ok);
    EXPECT_FALSE(fs::exists(endedFolder));
    EXPECT_TRUE(fs::exists(liveFolder / "in.ti3"));
    std::string seen;
    // If the wrapper never ran, the text stays empty and the check of the parent folder fails.
    std::getline(std::ifstream(bin.path() / "spec2cie.seen"), seen);
    const fs::path own = seen;
    EXPECT_EQ(own.parent_path(), temp.path());
    // A match at position 0 means that the name starts with the prefix and this process's own
    // owner text.
    EXPECT_EQ(own.filename().string().rfind(prefix + live + "-", 0), 0u) << own;
    EXPECT_FALSE(fs::exists(own));
}

TEST_F(SpotreadTest, ThePlugInLibraryLoadsFromTheProgramFolderAndMeasures) {
    Script("");
    orv::CEyeOneApi api(fs::path(ORV_PROGRAM_DIR), "EyeOne");
    ASSERT_TRUE(api.Present());
    ASSERT_EQ(api.IsConnected(), 0);
    EXPECT_EQ(api.GetOption("DeviceType"), "EyeOne");
    ASSERT_EQ(api.TriggerMeasurement(), 0);
    float lab[3];
    ASSERT_EQ(api.GetTriStimulus(lab, 0), 0);
    // The L of cyan, the default reading, since the script names no key readings.
    EXPECT_FLOAT_EQ(lab[0], 59.0f);
}

}  // namespace
