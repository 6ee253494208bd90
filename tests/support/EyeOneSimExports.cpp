// The simulator's entry points under the library's names, for
// libEyeOneSim.so; the script comes from ORV_EYEONE_SIM_SCRIPT.
#include <cstdlib>
#include <mutex>

#include "support/EyeOneSim.h"

namespace {

// Every export goes through here, so whichever is called first loads the script, and call_once
// makes other threads wait until it is complete.
orv::test::EyeOneSim& Sim() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Reset has to come before the script, since it would wipe the presses and failures
        // loaded. With the variable unset, its defaults are what the library plays.
        orv::test::EyeOneSim::Get().Reset();
        if (const char* script = std::getenv("ORV_EYEONE_SIM_SCRIPT")) {
            orv::test::EyeOneSim::Get().LoadScript(script);
        }
    });
    return orv::test::EyeOneSim::Get();
}

}  // namespace

extern "C" {
// C linkage keeps the name unmangled and default visibility exports it even when the library is
// built with hidden symbols, so it can be found by name at run time.
__attribute__((visibility("default"))) int I1_IsConnected() {
    return Sim().IsConnected();
}
__attribute__((visibility("default"))) int I1_KeyPressed() {
    return Sim().KeyPressed();
}
__attribute__((visibility("default"))) int I1_GetNumberOfAvailableSamples() {
    return Sim().GetNumberOfAvailableSamples();
}
__attribute__((visibility("default"))) int I1_Calibrate() {
    return Sim().Calibrate();
}
__attribute__((visibility("default"))) int I1_TriggerMeasurement() {
    return Sim().TriggerMeasurement();
}
__attribute__((visibility("default"))) int I1_GetSpectrum(float* v, int i) {
    return Sim().GetSpectrum(v, i);
}
__attribute__((visibility("default"))) int I1_GetTriStimulus(float* v, int i) {
    return Sim().GetTriStimulus(v, i);
}
__attribute__((visibility("default"))) int I1_GetDensity(float* v, int i) {
    return Sim().GetDensity(v, i);
}
__attribute__((visibility("default"))) int I1_GetDensities(float* v, int* m, int i) {
    return Sim().GetDensities(v, m, i);
}
__attribute__((visibility("default"))) int I1_SetSubstrate(const float* v) {
    return Sim().SetSubstrate(v);
}
__attribute__((visibility("default"))) int I1_SetOption(const char* k, const char* v) {
    return Sim().SetOption(k, v);
}
#ifndef ORV_SIM_LACKS_GETOPTION
// With ORV_SIM_LACKS_GETOPTION defined the library has no such symbol, and a lookup of it fails
// while the others still resolve.
__attribute__((visibility("default"))) const char* I1_GetOption(const char* k) {
    return Sim().GetOption(k);
}
#endif
}
