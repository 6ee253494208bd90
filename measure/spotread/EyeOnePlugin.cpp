// The spectrophotometer plug-in library (libEyeOne.so in the program's
// plug-in folder): the library's entry points over the colour instrument
// tool. One instrument per process; unloading the library ends its child.
#include "measure/spotread/SpotreadInstrument.h"

namespace {

// Built on the first call of any entry point. Its destructor runs when the library's statics are
// destroyed and stops the child process there.
orv::spotread::CSpotreadInstrument& Instrument() {
    static orv::spotread::CSpotreadInstrument instrument;
    return instrument;
}

}  // namespace

// C linkage keeps the names unmangled so that they can be looked up by name, and the visibility
// attribute exports them even in a build that hides symbols by default.
#define ORV_EXPORT extern "C" __attribute__((visibility("default")))

ORV_EXPORT int I1_IsConnected() {
    return Instrument().IsConnected();
}
ORV_EXPORT int I1_KeyPressed() {
    return Instrument().KeyPressed();
}
ORV_EXPORT int I1_GetNumberOfAvailableSamples() {
    return Instrument().GetNumberOfAvailableSamples();
}
ORV_EXPORT int I1_Calibrate() {
    return Instrument().Calibrate();
}
ORV_EXPORT int I1_TriggerMeasurement() {
    return Instrument().TriggerMeasurement();
}
ORV_EXPORT int I1_GetSpectrum(float* spectrum, int sample) {
    return Instrument().GetSpectrum(spectrum, sample);
}
ORV_EXPORT int I1_GetTriStimulus(float* values, int sample) {
    return Instrument().GetTriStimulus(values, sample);
}
ORV_EXPORT int I1_GetDensity(float* density, int sample) {
    return Instrument().GetDensity(density, sample);
}
ORV_EXPORT int I1_GetDensities(float* densities, int* mainIndex, int sample) {
    return Instrument().GetDensities(densities, mainIndex, sample);
}
ORV_EXPORT int I1_SetSubstrate(const float* spectrum) {
    return Instrument().SetSubstrate(spectrum);
}
ORV_EXPORT int I1_SetOption(const char* key, const char* value) {
    // The instrument takes std::string, which must not be built from a null pointer.
    if (key == nullptr || value == nullptr) {
        return orv::spotread::kException;
    }
    return Instrument().SetOption(key, value);
}
// The returned text belongs to the instrument and is overwritten by the next call, so a caller
// that needs it longer must copy it.
ORV_EXPORT const char* I1_GetOption(const char* key) {
    return Instrument().GetOption(key != nullptr ? key : "");
}
// Meant for a second thread, while another call is still waiting in the instrument.
ORV_EXPORT void I1X_Cancel() {
    Instrument().Cancel();
}
