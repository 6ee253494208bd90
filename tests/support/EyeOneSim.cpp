/*
 * Plays a measuring instrument from a script held in one process-wide object. A test sets the
 * script through the setters or LoadScript, and the code under test calls the entry points,
 * directly or through the function table. KeyPressed announces a press, TriggerMeasurement then
 * turns it into the current patches, and the getters read those by sample index. One mutex guards
 * script, readings and log, so test and measuring threads may call at the same time.
 */
#include "support/EyeOneSim.h"

#include <chrono>
#include <fstream>
#include <sstream>

namespace orv::test {

EyeOneSim& EyeOneSim::Get() {
    static EyeOneSim sim;
    return sim;
}

// The object outlives each test, so a test that skips this inherits the presses, options and log
// of the one before. The paper reading gets L 95 here; until the first Reset it has SimPatch's L
// of 50.
void EyeOneSim::Reset() {
    std::lock_guard lock(m_mutex);
    m_type = "EyeOne";
    m_connected = true;
    m_connectTimeout.clear();
    m_failModes.clear();
    m_failSpectrum = false;
    m_presses.clear();
    m_stream = false;
    m_idle = SimPatch{};
    m_idle.lab[0] = 95.0f;
    m_current.clear();
    m_pressTaken = false;
    m_options.clear();
    m_log.clear();
}

void EyeOneSim::SetDeviceType(std::string type) {
    std::lock_guard lock(m_mutex);
    m_type = std::move(type);
}

void EyeOneSim::SetConnected(bool connected) {
    std::lock_guard lock(m_mutex);
    m_connected = connected;
}

void EyeOneSim::TimeOutConnect(std::string lastError) {
    std::lock_guard lock(m_mutex);
    m_connectTimeout = std::move(lastError);
}

void EyeOneSim::FailCalibration(const std::string& mode) {
    std::lock_guard lock(m_mutex);
    m_failModes.insert(mode);
}

void EyeOneSim::FailSpectrum(bool fail) {
    std::lock_guard lock(m_mutex);
    m_failSpectrum = fail;
}

// Presses are served in the order queued. An empty vector still counts as a press, but leaves no
// samples to read after its trigger.
void EyeOneSim::QueuePress(std::vector<SimPatch> patches) {
    std::lock_guard lock(m_mutex);
    m_presses.push_back(std::move(patches));
}

void EyeOneSim::StreamPresses(const SimPatch& patch) {
    std::lock_guard lock(m_mutex);
    m_stream = true;
    m_streamPatch = patch;
}

void EyeOneSim::SetIdleReading(const SimPatch& patch) {
    std::lock_guard lock(m_mutex);
    m_idle = patch;
}

std::vector<std::string> EyeOneSim::CallLog() const {
    std::lock_guard lock(m_mutex);
    return m_log;
}

// The caller must hold m_mutex, which is not recursive; WaitForCalls runs this inside its
// predicate, where the lock is already held.
int EyeOneSim::CountLocked(const std::string& prefix) const {
    int n = 0;
    for (const auto& line : m_log) {
        // Searching backwards from position 0 can match only at the start of the line, so
        // "GetSpectrum" counts both "GetSpectrum 0" and "GetSpectrum 1".
        n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return n;
}

int EyeOneSim::CountCalls(const std::string& prefix) const {
    std::lock_guard lock(m_mutex);
    return CountLocked(prefix);
}

bool EyeOneSim::WaitForCalls(const std::string& prefix, int count) const {
    std::unique_lock lock(m_mutex);
    // Lines logged before the call count too, so this returns at once if enough are there;
    // otherwise each new line triggers a recount, for up to 60 seconds.
    return m_cv.wait_for(lock, std::chrono::seconds(60),
                         [&] { return CountLocked(prefix) >= count; });
}

std::string EyeOneSim::Option(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [k, v] : m_options) {
        if (k == key) {
            return v;
        }
    }
    return {};
}

// The caller must hold m_mutex. Every entry point logs before it acts, so failed calls are in the
// log as well.
void EyeOneSim::Log(std::string line) {
    m_log.push_back(std::move(line));
    m_cv.notify_all();
}

int EyeOneSim::IsConnected() {
    std::lock_guard lock(m_mutex);
    Log("IsConnected");
    // A scripted time-out wins over the connected flag.
    if (!m_connectTimeout.empty()) {
        return kI1TimedOut;
    }
    return m_connected ? 0 : kI1DeviceNotConnected;
}

int EyeOneSim::KeyPressed() {
    std::lock_guard lock(m_mutex);
    Log("KeyPressed");
    // The press stays in the queue, so polling again reports the same one; only TriggerMeasurement
    // removes it.
    if (m_stream || !m_presses.empty()) {
        m_pressTaken = true;
        return 0;
    }
    return kI1KeyNotPressed;
}

int EyeOneSim::GetNumberOfAvailableSamples() {
    std::lock_guard lock(m_mutex);
    Log("GetNumberOfAvailableSamples");
    return static_cast<int>(m_current.size());
}

int EyeOneSim::Calibrate() {
    std::lock_guard lock(m_mutex);
    std::string mode;
    // The mode is whatever SetOption last stored under "MeasurementMode", or empty if it was never
    // set, and must equal a FailCalibration name exactly to fail.
    for (const auto& [k, v] : m_options) {
        if (k == "MeasurementMode") {
            mode = v;
        }
    }
    Log("Calibrate " + mode);
    return m_failModes.count(mode) != 0 ? kI1DeviceNotCalibrated : 0;
}

int EyeOneSim::TriggerMeasurement() {
    std::lock_guard lock(m_mutex);
    Log("TriggerMeasurement");
    // Queued presses go before the stream. A trigger with no KeyPressed success since the last one
    // reads the paper and leaves the queue untouched, so two waiting presses are still two
    // afterwards.
    if (m_pressTaken && !m_presses.empty()) {
        m_current = std::move(m_presses.front());
        m_presses.pop_front();
    } else if (m_pressTaken && m_stream) {
        m_current = {m_streamPatch};
    } else {
        m_current = {m_idle};
    }
    // Each press needs its own KeyPressed; without this reset a second trigger would use up the
    // next press unannounced.
    m_pressTaken = false;
    return 0;
}

int EyeOneSim::GetSpectrum(float* spectrum, int sample) {
    std::lock_guard lock(m_mutex);
    Log("GetSpectrum " + std::to_string(sample));
    // Before the first trigger m_current is empty and every index is refused. With one patch,
    // sample 0 succeeds and sample 1 returns 8, leaving the caller's buffer unwritten.
    if (m_failSpectrum || sample < 0 || sample >= static_cast<int>(m_current.size())) {
        return 8;
    }
    std::copy(std::begin(m_current[static_cast<size_t>(sample)].spectrum),
              std::end(m_current[static_cast<size_t>(sample)].spectrum), spectrum);
    return 0;
}

int EyeOneSim::GetTriStimulus(float* values, int sample) {
    std::lock_guard lock(m_mutex);
    Log("GetTriStimulus " + std::to_string(sample));
    if (sample < 0 || sample >= static_cast<int>(m_current.size())) {
        return 8;
    }
    std::copy(std::begin(m_current[static_cast<size_t>(sample)].lab),
              std::end(m_current[static_cast<size_t>(sample)].lab), values);
    return 0;
}

int EyeOneSim::GetDensity(float* density, int sample) {
    std::lock_guard lock(m_mutex);
    Log("GetDensity " + std::to_string(sample));
    if (sample < 0 || sample >= static_cast<int>(m_current.size())) {
        return 8;
    }
    // The mask keeps the index within the four densities: 3 picks the last, 4 wraps to the first.
    // GetDensities hands out mainIndex unmasked.
    const SimPatch& p = m_current[static_cast<size_t>(sample)];
    *density = p.densities[p.mainIndex & 3];
    return 0;
}

int EyeOneSim::GetDensities(float* densities, int* mainIndex, int sample) {
    std::lock_guard lock(m_mutex);
    Log("GetDensities " + std::to_string(sample));
    if (sample < 0 || sample >= static_cast<int>(m_current.size())) {
        return 8;
    }
    const SimPatch& p = m_current[static_cast<size_t>(sample)];
    std::copy(std::begin(p.densities), std::end(p.densities), densities);
    *mainIndex = p.mainIndex;
    return 0;
}

int EyeOneSim::SetSubstrate(const float* spectrum) {
    std::lock_guard lock(m_mutex);
    // Only the first value is kept, as log text with six decimals: 0.5 gives "SetSubstrate
    // 0.500000".
    Log("SetSubstrate " + std::to_string(spectrum[0]));
    return 0;
}

int EyeOneSim::SetOption(const char* key, const char* value) {
    std::lock_guard lock(m_mutex);
    Log(std::string("SetOption ") + key + "=" + value);
    // Overwriting in place keeps one entry per key, so the lookups elsewhere find a single match.
    for (auto& [k, v] : m_options) {
        if (k == key) {
            v = value;
            return 0;
        }
    }
    m_options.emplace_back(key, value);
    return 0;
}

const char* EyeOneSim::GetOption(const char* key) {
    std::lock_guard lock(m_mutex);
    Log(std::string("GetOption ") + key);
    const std::string k = key;
    // The returned pointer refers to this member, so it holds only until the next GetOption call,
    // whatever the key. A key that was never set gives an empty text.
    m_optionText.clear();
    if (k == "DeviceType") {
        m_optionText = m_type;
    } else if (k == "LastError") {
        m_optionText = m_connectTimeout.empty() ? "none" : m_connectTimeout;
    } else {
        for (const auto& [name, v] : m_options) {
            if (name == k) {
                m_optionText = v;
            }
        }
    }
    return m_optionText.c_str();
}

void EyeOneSim::LoadScript(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        // A fresh patch per line, so values left out fall back to SimPatch's defaults and not to
        // the previous line's.
        SimPatch patch;
        const auto readPatch = [&] {
            words >> patch.lab[0] >> patch.lab[1] >> patch.lab[2];
            for (float& d : patch.densities) {
                // A line may stop early: "press 50 0 0 0.5" sets the first density, keeps 0.2, 0.3
                // and 0.4, and the failed stream then leaves mainIndex at 3.
                if (!(words >> d)) {
                    break;
                }
            }
            words >> patch.mainIndex;
        };
        if (verb == "type") {
            std::string rest;
            // Takes the rest of the line, so a device type may contain spaces.
            std::getline(words >> std::ws, rest);
            SetDeviceType(rest);
        } else if (verb == "disconnected") {
            SetConnected(false);
        } else if (verb == "failcal") {
            std::string mode;
            words >> mode;
            FailCalibration(mode);
        } else if (verb == "failspectrum") {
            FailSpectrum(true);
        } else if (verb == "press") {
            readPatch();
            QueuePress({patch});
        } else if (verb == "+") {
            readPatch();
            // Locked only here because the setters used by the other verbs lock for themselves. A
            // "+" line before any press is dropped.
            std::lock_guard lock(m_mutex);
            if (!m_presses.empty()) {
                m_presses.back().push_back(patch);
            }
        } else if (verb == "stream") {
            readPatch();
            StreamPresses(patch);
        }
    }
}

namespace {

EyeOneSim& S() {
    return EyeOneSim::Get();
}

// The entries are matched to the fields of EyeOneFunctions by position, so their order must follow
// that struct. Lambdas without captures convert to the plain function pointers it holds.
const EyeOneFunctions kTable = {
    [] { return S().IsConnected(); },
    [] { return S().KeyPressed(); },
    [] { return S().GetNumberOfAvailableSamples(); },
    [] { return S().Calibrate(); },
    [] { return S().TriggerMeasurement(); },
    [](float* v, int i) { return S().GetSpectrum(v, i); },
    [](float* v, int i) { return S().GetTriStimulus(v, i); },
    [](float* v, int i) { return S().GetDensity(v, i); },
    [](float* v, int* m, int i) { return S().GetDensities(v, m, i); },
    [](const float* v) { return S().SetSubstrate(v); },
    [](const char* k, const char* v) { return S().SetOption(k, v); },
    [](const char* k) { return S().GetOption(k); },
    nullptr,
};

}  // namespace

const EyeOneFunctions* EyeOneSimTable() {
    return &kTable;
}

}  // namespace orv::test
