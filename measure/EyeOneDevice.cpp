/*
 * Runs the button-driven measuring of the instrument on a worker thread. Connect checks the
 * library and the device, calibrates, sets the options and starts the worker; Run then gets a
 * paper white, waits for the button, and reads one spot or one strip per press. Results go into
 * m_samples under m_bufferMutex and are announced after that lock is released, while the paper
 * spectrum has its own m_paperMutex; the two locks are not nested here.
 */
#include "measure/EyeOneDevice.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/Messages.h"

namespace orv {

double TruncateTwoDecimals(float value) {
    // The float's own digits count (52.37f is 52.369998...), so the value is
    // widened through its shortest decimal form before the cut.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof(text) - 1, value).ptr;
    *end = '\0';
    const double wide = std::strtod(text, nullptr);
    // The 1e-9 lifts products that fall just short of a whole number over it: 0.29 * 100 gives
    // 28.999999999999996, which would otherwise be cut to 0.28. The push goes away from zero, so
    // negative values are treated alike.
    return std::trunc(wide * 100.0 + (wide >= 0 ? 1e-9 : -1e-9)) / 100.0;
}

CEyeOneDevice::CEyeOneDevice(Context& ctx) : CEyeOneDevice(ctx, EyeOneApi(ctx)) {}

CEyeOneDevice::CEyeOneDevice(Context& ctx, std::shared_ptr<CEyeOneApi> api)
    : CMeasureDevice(ctx), m_api(std::move(api)) {
    m_strName = "Eye_one";
}

// Closing has to happen here, not in the base destructor: by then m_api and m_calibrateMutex are
// gone and virtual calls no longer reach this class's overrides.
CEyeOneDevice::~CEyeOneDevice() {
    ClosePort();
}

void CEyeOneDevice::OnStopRequested() {
    m_api->Cancel();
}

bool CEyeOneDevice::Calibrate() {
    // One calibration at a time, so the worker's failed start-up attempt
    // cannot overwrite the user's successful one.
    std::lock_guard lock(m_calibrateMutex);
    const bool ok = CalibrateWhite();
    m_bCalibrated.store(ok);
    return ok;
}

// Calibrates single mode and then scanning mode, the second only if the first succeeded, and puts
// the former mode back either way. Setting m_bCalibrated is left to Calibrate and Run, which hold
// m_calibrateMutex around the call.
bool CEyeOneDevice::CalibrateWhite() {
    const std::string mode = m_api->GetOption("MeasurementMode");
    Ask(m_ctx.LoadString(kIdsPutOnWhiteTile), MB_OK);
    // Leaving here needs no clean-up, since the mode has not been changed yet.
    if (!Running()) {
        return false;
    }
    m_api->SetOption("MeasurementMode", "SingleReflectance");
    bool ok = m_api->Calibrate() == 0;
    if (ok) {
        m_api->SetOption("MeasurementMode", "ScanningReflectance");
        ok = m_api->Calibrate() == 0;
    }
    m_api->SetOption("MeasurementMode", mode);
    Ask(m_ctx.LoadString(ok ? kIdsCalibrateSucceeded : kIdsCalibrateFailed), MB_OK);
    return ok;
}

bool CEyeOneDevice::Connect(const std::string& /*name*/, const std::string& /*port*/) {
    if (const auto refused = m_api->Refusal()) {
        // "No instrument" would send the user to plug in what is plugged in.
        Ask(PluginLoadError(*refused).Text(), MB_OK | MB_ICONERROR);
        return false;
    }
    const int connected = m_api->Present() ? m_api->IsConnected() : kI1DeviceNotConnected;
    if (connected == kI1TimedOut) {
        // Something answers on the port but not in time: "not connected"
        // would send the user to plug in what is plugged in.
        Ask(FormatC(m_ctx.LoadString(kIdsInstrumentNoAnswer).c_str(),
                    m_api->GetOption("LastError").c_str()),
            MB_OK | MB_ICONERROR);
        return false;
    }
    if (connected != 0) {
        Ask(m_ctx.LoadString(kIdsNoEyeOne), MB_OK | MB_ICONERROR);
        return false;
    }
    const std::string type = m_api->GetOption("DeviceType");
    // Has to come before the prefix test below, which "EyeOneDisplay" would pass.
    if (type == "EyeOneDisplay") {
        Ask("Unsupported:No Eye-one,have i1Display!", MB_OK | MB_ICONERROR);
        return false;
    }
    if (type.compare(0, 6, "EyeOne") != 0) {
        Ask(m_ctx.LoadString(kIdsInvalidDevice), MB_OK | MB_ICONERROR);
        return false;
    }
    // A failed calibration does not end the connection: m_bCalibrated stays false and Run makes
    // one attempt of its own.
    Calibrate();
    m_api->SetOption("Recognition", "yes");
    m_api->SetOption("Beep", "yes");
    m_api->SetOption("Colorimetric.Illumination", "D50");
    m_api->SetOption("ColorSpaceDescription.Type", "CIELab");
    if (m_bScanning.load() != 0) {
        m_api->SetOption("MeasurementMode", "ScanningReflectance");
        m_api->SetOption("Recognition", "no");
    } else {
        m_api->SetOption("MeasurementMode", "SingleReflectance");
    }
    if (!StartWorker()) {
        throw std::runtime_error("The instrument's worker thread could not be started.");
    }
    return true;
}

void CEyeOneDevice::MeasurePaperWhite() {
    if (!Running() || !m_bCalibrated.load()) {
        return;
    }
    {
        // Cleared first, so that a measurement that fails or is broken off leaves no paper white
        // rather than an outdated one.
        std::lock_guard lock(m_paperMutex);
        m_pPaperSpectrum.reset();
    }
    m_api->SetOption("MeasurementMode", "SingleReflectance");
    Ask("Place eye-one on paper and press OK!", MB_OK);
    if (!Running()) {
        return;
    }
    // Run may have left the white base at "Paper"; the new paper has to be read against the
    // absolute white, not against the old paper.
    m_api->SetOption("Colorimetric.WhiteBase", "Absolute");
    m_api->TriggerMeasurement();
    auto spectrum = std::make_unique<float[]>(kSpectrumValues);
    std::memset(spectrum.get(), 0, sizeof(float) * kSpectrumValues);
    if (m_api->GetSpectrum(spectrum.get(), 0) != 0) {
        Ask("Get Paper Spectrum faied!", MB_OK);
        return;
    }
    Ask("Get Paper Spectrum succeed!", MB_OK);
    float lab[3] = {0.0f, 0.0f, 0.0f};
    m_api->GetTriStimulus(lab, 0);
    {
        std::lock_guard lock(m_bufferMutex);
        MeasuredSample& sample = m_samples[0];
        // In relative mode the paper is itself the reference white, so its colour is 100, 0, 0
        // whatever was read; absolute mode shows the reading.
        if (m_bAbsolute.load() != 0) {
            sample.L = lab[0];
            sample.a = lab[1];
            sample.b = lab[2];
        } else {
            sample.L = 100.0;
            sample.a = 0.0;
            sample.b = 0.0;
        }
        sample.density = 0.0;
        m_nSamples = 1;
        m_bPaperResult = true;
    }
    {
        std::lock_guard lock(m_paperMutex);
        m_pPaperSpectrum = std::move(spectrum);
    }
    AnnounceResult();
}

void CEyeOneDevice::ReadPatch(int index, MeasuredSample& sample) {
    float lab[3] = {0.0f, 0.0f, 0.0f};
    float densities[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int main = 0;
    m_api->GetTriStimulus(lab, index);
    m_api->GetDensities(densities, &main, index);
    sample.L = TruncateTwoDecimals(lab[0]);
    sample.a = TruncateTwoDecimals(lab[1]);
    sample.b = TruncateTwoDecimals(lab[2]);
    // An index outside the four densities would read past them.
    sample.densityIndex = main >= 0 && main < 4 ? main : 0;
    for (int i = 0; i < 4; ++i) {
        sample.densities[i] = densities[i];
    }
    // Repeats the main one of the four: with main 2 it is densities[2], and with main 7 the index
    // falls back to 0 and it is densities[0]. Densities keep their full digits, unlike L, a and b.
    sample.density = sample.densities[sample.densityIndex];
}

void CEyeOneDevice::Run(std::stop_token stop) {
    {
        // The flag is tested under the lock, so a Calibrate still running on another thread
        // finishes first and its success spares the user a second prompt.
        std::lock_guard lock(m_calibrateMutex);
        if (!m_bCalibrated.load()) {
            m_bCalibrated.store(CalibrateWhite());
        }
    }
    while (!stop.stop_requested()) {
        // Without a calibration the paper white cannot be measured: the
        // worker waits for a successful Calibrate instead of asking again.
        if (m_paperRequested.exchange(false) || !HasPaperWhite()) {
            if (m_bCalibrated.load()) {
                MeasurePaperWhite();
            }
            // Without this pause the loop would spin while a calibration or a paper white is still
            // lacking.
            if (!HasPaperWhite()) {
                WaitFor(100);
            }
            continue;
        }
        // The options belong to the library, which the colour picker's link shares and may have
        // left at D65 and CIExyY, so they are set again for each measurement.
        m_api->SetOption("Colorimetric.Illumination", "D50");
        m_api->SetOption("ColorSpaceDescription.Type", "CIELab");
        if (m_api->GetOption("DeviceType") != "EyeOneDisplay") {
            bool pressed = false;
            // A paper request ends the wait without a press; the continue below then lets the top
            // of the loop serve it.
            while (!stop.stop_requested() && !m_paperRequested.load()) {
                if (m_api->KeyPressed() != kI1KeyNotPressed) {
                    pressed = true;
                    break;
                }
                WaitFor(100);
            }
            if (!pressed) {
                continue;
            }
        }
        if (stop.stop_requested()) {
            return;
        }
        // A private copy lets SetSubstrate run without m_paperMutex held. It stays null in
        // absolute mode, which selects the other white base below.
        std::unique_ptr<float[]> paper;
        {
            std::lock_guard lock(m_paperMutex);
            if (m_pPaperSpectrum != nullptr && m_bAbsolute.load() == 0) {
                paper = std::make_unique<float[]>(kSpectrumValues);
                std::memcpy(paper.get(), m_pPaperSpectrum.get(), sizeof(float) * kSpectrumValues);
            }
        }
        if (paper != nullptr) {
            m_api->SetOption("Colorimetric.WhiteBase", "Paper");
            m_api->SetOption("Colorimetric.DensityStandard", "ANSIA");
            m_api->SetSubstrate(paper.get());
        } else {
            m_api->SetOption("Colorimetric.WhiteBase", "Absolute");
            m_api->SetOption("Colorimetric.DensityStandard", "ANSIA");
        }
        if (m_bScanning.load() == 0) {
            m_api->SetOption("MeasurementMode", "SingleReflectance");
            m_api->TriggerMeasurement();
            MeasuredSample sample;
            ReadPatch(0, sample);
            {
                // The instrument was read into a local sample first, so readers of m_samples wait
                // only for this short copy, not for the measurement.
                std::lock_guard lock(m_bufferMutex);
                m_samples[0] = sample;
                m_nSamples = 1;
                m_bPaperResult = false;
            }
            AnnounceResult();
        } else {
            m_api->SetOption("Recognition", "yes");
            m_api->SetOption("MeasurementMode", "ScanningReflectance");
            m_api->TriggerMeasurement();
            const int count = m_api->GetNumberOfAvailableSamples();
            // A strip counts only with exactly the expected number of patches: with 10 expected
            // and 9 found, the mismatch is announced, m_samples keeps the previous result and the
            // worker waits for the next press. The range test keeps the copy below within
            // kMaxMeasuredSamples.
            if (count != m_nBufferSize.load() || count < 0 || count > kMaxMeasuredSamples) {
                AnnounceMismatch(count);
                continue;
            }
            std::vector<MeasuredSample> patches(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) {
                ReadPatch(i, patches[static_cast<size_t>(i)]);
            }
            {
                // The whole strip is swapped in under one lock, so a reader never sees new patches
                // mixed with those of the previous strip.
                std::lock_guard lock(m_bufferMutex);
                for (int i = 0; i < count; ++i) {
                    m_samples[i] = patches[static_cast<size_t>(i)];
                }
                m_nSamples = count;
                m_bPaperResult = false;
            }
            AnnounceResult();
        }
    }
}

}  // namespace orv
