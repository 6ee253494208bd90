#pragma once
// The spectrophotometer plug-in's instrument: the colour instrument tool of
// the Linux colour system ("spotread") run as a child process with pipes, a
// reader thread turning its text into events, and the plug-in library's
// calls answered from them. Every wait is bounded (listing 10 s, reading
// 30 s, calibration 60 s, converting spectra 30 s); past it, or on Cancel,
// the child is ended (SIGTERM, SIGKILL a second later) and reaped.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "measure/spotread/SpotreadParser.h"

namespace orv::spotread {

// Result codes, as the plug-in library's callers know them.
constexpr int kOk = 0;
constexpr int kNotReady = 1;
constexpr int kNotConnected = 2;
constexpr int kNotCalibrated = 3;
constexpr int kKeyNotPressed = 4;
constexpr int kTimedOut = 8;
constexpr int kException = 9;
constexpr int kNoSubstrate = 10;

struct Timeouts {
    std::chrono::milliseconds listing{10000};
    std::chrono::milliseconds reading{30000};
    std::chrono::milliseconds calibration{60000};
    std::chrono::milliseconds conversion{30000};
};

// How a run of the spectrum converter ended.
enum class Conversion { Ok, Failed, TimedOut, Cancelled };

class CSpotreadInstrument {
public:
    explicit CSpotreadInstrument(Timeouts timeouts = {});
    ~CSpotreadInstrument();
    CSpotreadInstrument(const CSpotreadInstrument&) = delete;
    CSpotreadInstrument& operator=(const CSpotreadInstrument&) = delete;

    int IsConnected();
    int KeyPressed();
    int GetNumberOfAvailableSamples();
    int Calibrate();
    int TriggerMeasurement();
    int GetSpectrum(float* spectrum36, int sample);
    int GetTriStimulus(float* values3, int sample);
    int GetDensity(float* density, int sample);
    int GetDensities(float* densities4, int* mainIndex, int sample);
    int SetSubstrate(const float* spectrum36);
    int SetOption(const std::string& key, const std::string& value);
    const char* GetOption(const std::string& key);
    // Ends the wait of another thread's call and the child with it.
    void Cancel();

private:
    enum class Wait { Ok, Failed, TimedOut, Cancelled, Gone };

    bool Spawn(const std::vector<std::string>& args, int& pid, int& fd);
    void StopChild();
    void ReaderLoop(int fd);
    void Send(const std::string& keys);
    // Waits until `done` holds (under m_mutex) or the time or the child ends.
    template <typename Pred>
    Wait WaitFor(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit, Pred done);
    int Fail(Wait wait, const std::string& what);
    std::string Option(const std::string& key, const std::string& fallback) const;
    bool Current(int sample, Reading& reading);

    Timeouts m_timeouts;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_pid = -1;
    int m_in = -1;  // the child's standard input
    std::thread m_reader;
    bool m_childGone = true;
    bool m_cancel = false;
    std::atomic<bool> m_cancelRequested{false};

    std::string m_deviceType;
    std::string m_lastError;
    std::string m_optionText;
    std::map<std::string, std::string> m_options;

    // From the reader thread, under m_mutex.
    std::deque<Reading> m_switchReadings;  // taken on the instrument's switch
    std::deque<Reading> m_keyedReadings;
    int m_misreads = 0;
    bool m_calPrompt = false;
    bool m_ready = false;  // the tool prompted for a reading
    int m_calDone = 0;
    int m_calFailed = 0;
    bool m_awaitingKeyRead = false;

    bool m_calibrated = false;
    std::vector<Reading> m_kept;
    std::optional<Reading> m_current;
    int m_samples = 0;
    std::optional<Reading> m_paper;
};

// The converter's files lie in "<prefix><owner>-XXXXXX" in the system's
// temporary folder.
inline constexpr const char* kSpectraFolderPrefix = "orv-spectra-";

// XYZ (0..100) of the reading under the illuminant and observer, by the tool
// that converts spectra ("spec2cie"), with the white of a perfect reflector.
// Rows: the readings' spectra. The tool is ended and reaped when it runs past
// `limit` or `cancel` turns true.
Conversion SpectraToXyz(const std::vector<std::array<double, 36>>& spectra,
                        const std::string& illuminant, const std::string& observer,
                        std::vector<std::array<double, 3>>& xyz, std::chrono::milliseconds limit,
                        const std::atomic<bool>& cancel);

}  // namespace orv::spotread
