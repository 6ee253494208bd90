#pragma once
// Test double of the spectrophotometer's plug-in library: a scripted
// instrument (device type, calibration per mode, button presses and their
// readings, failures) that logs every call. Built as a static table for
// in-process tests and as libEyeOneSim.so, which reads its script from the
// file named by ORV_EYEONE_SIM_SCRIPT.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "measure/EyeOneApi.h"

namespace orv::test {

struct SimPatch {
    float lab[3] = {50.0f, 0.0f, 0.0f};
    float densities[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    int mainIndex = 3;
    float spectrum[36] = {};
};

class EyeOneSim {
public:
    static EyeOneSim& Get();

    void Reset();
    void SetDeviceType(std::string type);
    void SetConnected(bool connected);
    // IsConnected runs out of time, leaving this as the last error.
    void TimeOutConnect(std::string lastError);
    // Calibration in this mode fails until Reset.
    void FailCalibration(const std::string& mode);
    void FailSpectrum(bool fail);
    // One button press delivering these patches (one for a spot).
    void QueuePress(std::vector<SimPatch> patches);
    // Presses without end, each delivering `patch` (a streaming instrument).
    void StreamPresses(const SimPatch& patch);
    // The reading a trigger without a queued press delivers (the paper).
    void SetIdleReading(const SimPatch& patch);

    std::vector<std::string> CallLog() const;
    // Calls whose log line begins with `prefix`.
    int CountCalls(const std::string& prefix) const;
    std::string Option(const std::string& key) const;
    // Waits until `count` log lines begin with `prefix` (false after 10 s).
    bool WaitForCalls(const std::string& prefix, int count) const;

    // The library's entry points.
    int IsConnected();
    int KeyPressed();
    int GetNumberOfAvailableSamples();
    int Calibrate();
    int TriggerMeasurement();
    int GetSpectrum(float* spectrum, int sample);
    int GetTriStimulus(float* values, int sample);
    int GetDensity(float* density, int sample);
    int GetDensities(float* densities, int* mainIndex, int sample);
    int SetSubstrate(const float* spectrum);
    int SetOption(const char* key, const char* value);
    const char* GetOption(const char* key);

    // Reads a script: lines "type <text>", "disconnected", "failcal <mode>",
    // "failspectrum", "press L a b [d0 d1 d2 d3 main]" (repeat "+ L a b" lines
    // after a press for more patches of one scan), "stream L a b".
    void LoadScript(const std::string& path);

private:
    void Log(std::string line);
    int CountLocked(const std::string& prefix) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::string m_type = "EyeOne";
    bool m_connected = true;
    std::string m_connectTimeout;  // not empty: IsConnected timed out with it
    std::set<std::string> m_failModes;
    bool m_failSpectrum = false;
    std::deque<std::vector<SimPatch>> m_presses;
    bool m_stream = false;
    SimPatch m_streamPatch;
    SimPatch m_idle;
    std::vector<SimPatch> m_current;  // what the last trigger measured
    bool m_pressTaken = false;        // KeyPressed reported the front press
    std::vector<std::pair<std::string, std::string>> m_options;
    std::string m_optionText;
    std::vector<std::string> m_log;
};

// The simulator as a function table for InstallEyeOneTable.
const EyeOneFunctions* EyeOneSimTable();

}  // namespace orv::test
