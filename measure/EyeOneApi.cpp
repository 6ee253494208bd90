/*
 * Turns a set of C function pointers into calls that can be made whether or not the instrument
 * library is there. The pointers come from a caller's table or from symbols looked up in a shared
 * object, and the constructors settle once, through Complete, whether the object counts as
 * present. EyeOneApi hands out one shared object and makes a new one when the installed table has
 * changed or the last object was not present. Holders of an earlier object keep it alive through
 * their shared_ptr, so a change reaches only those who ask again.
 */
#include "measure/EyeOneApi.h"

#include <atomic>

#include "platform/Context.h"
#include "platform/Profile.h"

namespace orv {

namespace {

// I1X_Cancel is not tested here: a library without it is still complete, and Cancel checks that
// pointer itself.
bool Complete(const EyeOneFunctions& fn) {
    return fn.I1_IsConnected != nullptr && fn.I1_KeyPressed != nullptr &&
           fn.I1_GetNumberOfAvailableSamples != nullptr && fn.I1_Calibrate != nullptr &&
           fn.I1_TriggerMeasurement != nullptr && fn.I1_GetSpectrum != nullptr &&
           fn.I1_GetTriStimulus != nullptr && fn.I1_GetDensity != nullptr &&
           fn.I1_GetDensities != nullptr && fn.I1_SetSubstrate != nullptr &&
           fn.I1_SetOption != nullptr && fn.I1_GetOption != nullptr;
}

template <typename F>
void Bind(const PluginLibrary& library, const char* name, F& target) {
    target = reinterpret_cast<F>(library.Symbol(name));
}

// Guards g_api and g_apiTable; g_installedTable is atomic and is read and written outside the
// lock.
std::mutex g_apiMutex;
std::atomic<const EyeOneFunctions*> g_installedTable{nullptr};
// The loaded library and the table it was made for (null: the library).
std::shared_ptr<CEyeOneApi> g_api;
const EyeOneFunctions* g_apiTable = nullptr;

}  // namespace

// The pointers are copied, so later edits to the caller's struct have no effect, but the functions
// behind them must stay callable. A table with one of the twelve missing leaves m_present false.
CEyeOneApi::CEyeOneApi(const EyeOneFunctions* functions) {
    if (functions != nullptr) {
        m_fn = *functions;
        m_present = Complete(m_fn);
    }
}

CEyeOneApi::CEyeOneApi(const std::filesystem::path& programFolder, const std::string& name) {
    if (!m_library.Open(programFolder, "lib" + name + ".so")) {
        return;
    }
    Bind(m_library, "I1_IsConnected", m_fn.I1_IsConnected);
    Bind(m_library, "I1_KeyPressed", m_fn.I1_KeyPressed);
    Bind(m_library, "I1_GetNumberOfAvailableSamples", m_fn.I1_GetNumberOfAvailableSamples);
    Bind(m_library, "I1_Calibrate", m_fn.I1_Calibrate);
    Bind(m_library, "I1_TriggerMeasurement", m_fn.I1_TriggerMeasurement);
    Bind(m_library, "I1_GetSpectrum", m_fn.I1_GetSpectrum);
    Bind(m_library, "I1_GetTriStimulus", m_fn.I1_GetTriStimulus);
    Bind(m_library, "I1_GetDensity", m_fn.I1_GetDensity);
    Bind(m_library, "I1_GetDensities", m_fn.I1_GetDensities);
    Bind(m_library, "I1_SetSubstrate", m_fn.I1_SetSubstrate);
    Bind(m_library, "I1_SetOption", m_fn.I1_SetOption);
    Bind(m_library, "I1_GetOption", m_fn.I1_GetOption);
    Bind(m_library, "I1X_Cancel", m_fn.I1X_Cancel);
    m_present = Complete(m_fn);
}

// Every call fails as "not connected" without the library, so callers that
// skip the presence check still see a plain error rather than a null call.
#define ORV_I1_CALL(fn, ...)       \
    std::lock_guard lock(m_mutex); \
    return m_present ? m_fn.fn(__VA_ARGS__) : kI1DeviceNotConnected

int CEyeOneApi::IsConnected() {
    ORV_I1_CALL(I1_IsConnected);
}
int CEyeOneApi::KeyPressed() {
    ORV_I1_CALL(I1_KeyPressed);
}
// Answers 0 rather than an error code, because the result is a count: kI1DeviceNotConnected is 2
// and would read as two samples.
int CEyeOneApi::GetNumberOfAvailableSamples() {
    std::lock_guard lock(m_mutex);
    return m_present ? m_fn.I1_GetNumberOfAvailableSamples() : 0;
}
int CEyeOneApi::Calibrate() {
    ORV_I1_CALL(I1_Calibrate);
}
int CEyeOneApi::TriggerMeasurement() {
    ORV_I1_CALL(I1_TriggerMeasurement);
}
int CEyeOneApi::GetSpectrum(float* spectrum36, int sample) {
    ORV_I1_CALL(I1_GetSpectrum, spectrum36, sample);
}
int CEyeOneApi::GetTriStimulus(float* values3, int sample) {
    ORV_I1_CALL(I1_GetTriStimulus, values3, sample);
}
int CEyeOneApi::GetDensity(float* density, int sample) {
    ORV_I1_CALL(I1_GetDensity, density, sample);
}
int CEyeOneApi::GetDensities(float* densities4, int* mainIndex, int sample) {
    ORV_I1_CALL(I1_GetDensities, densities4, mainIndex, sample);
}
int CEyeOneApi::SetSubstrate(const float* spectrum36) {
    ORV_I1_CALL(I1_SetSubstrate, spectrum36);
}
int CEyeOneApi::SetOption(const std::string& key, const std::string& value) {
    ORV_I1_CALL(I1_SetOption, key.c_str(), value.c_str());
}
#undef ORV_I1_CALL

std::string CEyeOneApi::GetOption(const std::string& key) {
    std::lock_guard lock(m_mutex);
    if (!m_present) {
        return {};
    }
    // The text is copied while the lock is still held, since another thread's next call could
    // invalidate it.
    const char* text = m_fn.I1_GetOption(key.c_str());
    return text != nullptr ? std::string(text) : std::string();
}

// Takes no lock: the call to be ended holds m_mutex during its wait, so locking here would block
// until that wait was over. Reading m_fn and m_present without it works because only the
// constructors write them.
void CEyeOneApi::Cancel() {
    if (m_present && m_fn.I1X_Cancel != nullptr) {
        m_fn.I1X_Cancel();
    }
}

std::shared_ptr<CEyeOneApi> EyeOneApi(Context& ctx) {
    const EyeOneFunctions* table = g_installedTable.load();
    std::lock_guard lock(g_apiMutex);
    // A library that did not load is looked for again each time: the user
    // may have put it in place, or made its folder their own as the refusal
    // asked, since the last instrument was connected.
    if (g_api != nullptr && g_apiTable == table && g_api->Present()) {
        return g_api;
    }
    if (table != nullptr) {
        g_api = std::make_shared<CEyeOneApi>(table);
    } else {
        std::string name = "EyeOne";
        if (auto profile = ctx.Profile()) {
            name = profile->GetProfileString("ColorMeter", "EyeOneLibrary", "EyeOne");
        }
        g_api = std::make_shared<CEyeOneApi>(ctx.ProgramFolder(), name);
    }
    g_apiTable = table;
    return g_api;
}

// An EyeOneApi call that read the old pointer before the store may still put back an object made
// from it; the next call sees that g_apiTable differs and replaces it.
void InstallEyeOneTable(const EyeOneFunctions* table) {
    g_installedTable.store(table);
    std::lock_guard lock(g_apiMutex);
    g_api.reset();
    g_apiTable = nullptr;
}

}  // namespace orv
