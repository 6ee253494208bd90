#pragma once
// The spectrophotometer's plug-in library: twelve functions looked up by name
// in <program folder>/plugins/lib<name>.so, one library per process shared by
// the measuring instrument and the colour picker's link. The library is not
// safe to enter from two threads, so every call holds one mutex; only the
// optional cancel entry point bypasses it, because it exists to end a wait
// inside another call.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/PluginLibrary.h"

namespace orv {

class Context;

// The entry points of the library, as exported under these names with C
// linkage. I1_GetOption returns text owned by the library, valid until its
// next call.
struct EyeOneFunctions {
    int (*I1_IsConnected)();
    int (*I1_KeyPressed)();
    int (*I1_GetNumberOfAvailableSamples)();
    int (*I1_Calibrate)();
    int (*I1_TriggerMeasurement)();
    int (*I1_GetSpectrum)(float* spectrum36, int sample);
    int (*I1_GetTriStimulus)(float* values3, int sample);
    int (*I1_GetDensity)(float* density, int sample);
    int (*I1_GetDensities)(float* densities4, int* mainIndex, int sample);
    int (*I1_SetSubstrate)(const float* spectrum36);
    int (*I1_SetOption)(const char* key, const char* value);
    const char* (*I1_GetOption)(const char* key);
    // Optional: ends a wait inside another call (that call then fails).
    void (*I1X_Cancel)();
};

// Result codes the library returns (0 is success).
constexpr int kI1DeviceNotReady = 1;
constexpr int kI1DeviceNotConnected = 2;
constexpr int kI1DeviceNotCalibrated = 3;
constexpr int kI1KeyNotPressed = 4;
// Our plug-in's own: a wait on the instrument ran past its time limit.
constexpr int kI1TimedOut = 8;
constexpr int kI1InternalException = 9;

constexpr int kSpectrumValues = 36;

class CEyeOneApi {
public:
    // Null functions: the library is absent.
    explicit CEyeOneApi(const EyeOneFunctions* functions);
    // Loads the library; absent when it or one of the twelve is missing.
    CEyeOneApi(const std::filesystem::path& programFolder, const std::string& name);
    CEyeOneApi(const CEyeOneApi&) = delete;
    CEyeOneApi& operator=(const CEyeOneApi&) = delete;

    bool Present() const { return m_present; }
    // Why the library was refused for where it lies; nothing when it loaded,
    // is missing or lacks a function.
    std::optional<Error> Refusal() const {
        return m_library.Refused() ? m_library.Problem() : std::nullopt;
    }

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
    // A copy of the option's text ("" when absent or the library is).
    std::string GetOption(const std::string& key);
    // Ends a wait inside a call of another thread, when the library can.
    void Cancel();

private:
    EyeOneFunctions m_fn{};
    bool m_present = false;
    std::mutex m_mutex;
    PluginLibrary m_library;
};

// The process's library: the installed table if any, else
// lib<ColorMeter/EyeOneLibrary>.so (default "EyeOne"), kept once it loaded
// and looked for again at the next call while it did not.
std::shared_ptr<CEyeOneApi> EyeOneApi(Context& ctx);
// Installs a table in place of the library (tests); null goes back to the
// library. The table must outlive every instrument made meanwhile.
void InstallEyeOneTable(const EyeOneFunctions* table);

}  // namespace orv
