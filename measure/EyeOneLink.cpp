/*
 * Takes single colours through the shared instrument library and keeps the last reading for other
 * threads to fetch. The link's progress is a set of bits in m_nState; the auto thread looks at it
 * in each round and connects, calibrates or measures accordingly, while ReportError sends it back
 * to an earlier step when a call fails. Prompts and waits end through a stop token, the auto
 * thread's own or the link's lifetime. Calibration of the reflectance spot mode is a bit of the
 * link's state, while the other modes have flags shared by the whole process.
 */
#include "measure/EyeOneLink.h"

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <iostream>

#include "measure/MeasureTypes.h"
#include "platform/Messages.h"

namespace orv {

namespace {

// The auto-measure thread's stop token, so prompts and waits made on it end
// when it is stopped; other threads use the link's lifetime.
thread_local std::stop_token t_autoStop;
thread_local bool t_onAutoThread = false;

// These outlive a single link: a mode calibrated through one link counts as calibrated for the
// next one in the same process.
std::atomic<bool> g_ambientCalibrated{false};
std::atomic<bool> g_emissionCalibrated{false};
std::atomic<bool> g_scanningCalibrated{false};

// Null for an unknown mode and also for "SingleReflectance", whose calibration is kept as
// kLinkCalibrated in m_nState.
std::atomic<bool>* ModeFlag(const std::string& mode) {
    if (mode == "SingleAmbientLight") {
        return &g_ambientCalibrated;
    }
    if (mode == "SingleEmission") {
        return &g_emissionCalibrated;
    }
    if (mode == "ScanningReflectance") {
        return &g_scanningCalibrated;
    }
    return nullptr;
}

const char* ErrorText(int code) {
    static const char* const kTexts[] = {
        "device not ready",
        "device not connected",
        "device not calibrated",
        "if no button has been pressed ",
        "no substrate white reference set",
        "wrong measurement mode",
        "if the measurement mode is set to scanning and recognition is enabled",
        "measurement not triggered, index out of range (scanning)",
        "internal exception, use I1_GetOption(I1_LAST_ERROR)\tfor more details",
        "if a passed method argument is invalid (i.e. NULL)",
        "unknown error occurred",
        "operation not supported by this device type",
    };
    // Codes count from 1 and the table from 0, so code 3 gives kTexts[2], "device not calibrated".
    // Success and codes above 12 have no text.
    return code >= 1 && code <= 12 ? kTexts[code - 1] : nullptr;
}

}  // namespace

CEyeOneLink::CEyeOneLink(Context& ctx) : CEyeOneLink(EyeOneApi(ctx)) {}

CEyeOneLink::CEyeOneLink(std::shared_ptr<CEyeOneApi> api) : m_api(std::move(api)) {
    if (m_api == nullptr || !m_api->Present()) {
        // Its own line: a launch's terminal prints its job's reason next.
        Debug("not fand libEyeOne.so\n");
        // m_api may be null from here on. The zero state is what keeps methods that test
        // kLinkLoaded from using it, and it also keeps the auto thread from starting.
        m_nState.store(0);
        return;
    }
    m_nState.store(kLinkLoaded);
}

// The lifetime token ends prompts and waits on other threads. The auto thread is then joined while
// the members still exist, because its function works on this object.
CEyeOneLink::~CEyeOneLink() {
    m_lifetime.request_stop();
    SetAutoMeasureResult(0);
}

void CEyeOneLink::SetDebugSink(DebugSink sink) {
    std::lock_guard lock(m_sinkMutex);
    m_sink = std::move(sink);
}

// Lines longer than 4095 characters are cut. The sink runs under m_sinkMutex, so once SetDebugSink
// has returned to another thread the former sink is no longer called.
void CEyeOneLink::Debug(const char* format, ...) {
    char line[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    std::lock_guard lock(m_sinkMutex);
    if (m_sink) {
        m_sink(line);
    } else {
        std::cerr << line;
    }
}

bool CEyeOneLink::ModeCalibrated(const std::string& mode) {
    const auto* flag = ModeFlag(mode);
    return flag != nullptr && flag->load();
}

void CEyeOneLink::SetModeCalibrated(const std::string& mode, bool calibrated) {
    if (auto* flag = ModeFlag(mode)) {
        flag->store(calibrated);
    }
}

std::stop_token CEyeOneLink::CurrentStop() const {
    return t_onAutoThread ? t_autoStop : m_lifetime.get_token();
}

int CEyeOneLink::Ask(std::string_view text, unsigned type) {
    return InstrumentPrompter().Ask(text, type, CurrentStop());
}

// Returns the connected bit itself, not 1, so callers should only compare with 0. The bit may come
// from an earlier call: a device type without the "EyeOne" prefix leaves the state as it was.
int CEyeOneLink::SetDefaultModeResult() {
    if ((m_nState.load() & kLinkLoaded) == 0) {
        return 0;
    }
    const int connected = m_api->IsConnected();
    if (connected != 0) {
        ReportError(connected);
    } else if (m_api->GetOption("DeviceType").compare(0, 6, "EyeOne") == 0) {
        m_api->SetOption("MeasurementMode", "SingleReflectance");
        m_nState.fetch_or(kLinkConnected);
    }
    return m_nState.load() & kLinkConnected;
}

// Returns 0 only when the library's Calibrate fails; an answer other than Yes returns 1, as a
// success does. The text depends on the mode, since ambient light is calibrated in the dark and
// the others on a white surface.
int CEyeOneLink::CalibrationPrompt(const std::string& mode) {
    const bool display = m_api->GetOption("DeviceType") == "EyeOneDisplay";
    const char* text = nullptr;
    if (mode != "SingleAmbientLight") {
        text = display ? "\n校准：将测色仪放在清洁平面 ，并按任意键\n"
                       : "\n校准：将测色仪对准白色的瓷砖，然后按'Yes'按钮\n";
    } else {
        text = display ? "\n校准：挂载环境光测试头，放在黑暗中环境，并按任意键\n"
                       : "\n校准：挂载环境光测试头，放在黑暗中环境，然后按'Yes'按钮\n";
    }
    if (Ask(text, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return 1;
    }
    Debug("  Calibrating '%s' ...", mode.c_str());
    if (m_api->Calibrate() != 0) {
        Debug("\n FAIL (last error: %s)", m_api->GetOption("LastError").c_str());
        return 0;
    }
    Debug("done.\n");
    return 1;
}

// Calibrates whichever mode the library is in at the moment, so callers set MeasurementMode first.
// Only the modes with a process-wide flag ask before calibrating again; a mode that is neither
// returns 0.
int CEyeOneLink::CalibrateResult() {
    if ((m_nState.load() & kLinkLoaded) == 0) {
        return 0;
    }
    const std::string mode = m_api->GetOption("MeasurementMode");
    if (mode == "SingleReflectance") {
        const int result = CalibrationPrompt(mode);
        if (result != 0) {
            m_nState.fetch_or(kLinkCalibrated);
        }
        return result;
    }
    auto* flag = ModeFlag(mode);
    if (flag == nullptr) {
        return 0;
    }
    // Declining here returns 1 and leaves the flag set, as the earlier calibration still stands.
    if (flag->load()) {
        char question[512];
        std::snprintf(question, sizeof(question), "此模式(%s)已校准\r\n再次校准仪器，按'Yes'",
                      mode.c_str());
        if (Ask(question, MB_YESNO | MB_ICONQUESTION) != IDYES) {
            return 1;
        }
    }
    const int result = CalibrationPrompt(mode);
    // A failed repeat also clears the flag, even though the mode was calibrated before.
    flag->store(result != 0);
    return result;
}

// Besides logging, this steers the auto thread, by replacing the whole state. Code 3 stores 7,
// from which the thread calibrates; code 4, no key pressed, changes nothing; other codes up to 12
// store 3, from which it connects anew. So code 2 during a measurement in state 15 leads back to
// connecting. Codes without a text change nothing.
void CEyeOneLink::ReportError(int code) {
    m_api->GetOption("LastError");
    const char* text = ErrorText(code);
    if (text == nullptr) {
        return;
    }
    if (code == 3) {
        m_nState.store(7);
    } else if (code != 4) {
        m_nState.store(3);
    }
    Debug("\nERROR:%s\n", text);
}

// Returns 0 for a press, and at once for an "EyeOneDisplay", where no button is waited for.
// kI1KeyNotPressed comes back only when the wait was stopped; other values are errors from the
// library.
int CEyeOneLink::WaitForButton() {
    if (m_api->GetOption("DeviceType") == "EyeOneDisplay") {
        return 0;
    }
    const std::stop_token stop = CurrentStop();
    for (;;) {
        const int key = m_api->KeyPressed();
        if (key != kI1KeyNotPressed) {
            return key;
        }
        if (!Pause(stop, 100)) {
            return kI1KeyNotPressed;
        }
    }
}

int CEyeOneLink::MeasureSingle(int flags) {
    constexpr int kNeeded = kLinkLoaded | kLinkMeasuringWanted | kLinkConnected;
    // All three bits have to be set; one missing ends the call before the instrument is touched.
    if ((m_nState.load() & kNeeded) != kNeeded) {
        return 0;
    }
    m_api->SetOption("MeasurementMode", "SingleReflectance");
    m_api->SetOption("Colorimetric.Illumination", "D50");
    if (const int error = m_api->SetOption("Colorimetric.Observer", "TwoDegree"); error != 0) {
        ReportError(error);
        return 0;
    }
    // The mode was set above, so CalibrateResult takes its "SingleReflectance" branch, the one
    // that records kLinkCalibrated.
    if ((m_nState.load() & kLinkCalibrated) == 0) {
        CalibrateResult();
    }
    Debug("\n Press button for single measurement");
    // A stopped wait is no error, so it leaves without a report and without changing the state.
    if (const int key = WaitForButton(); key != 0) {
        if (key != kI1KeyNotPressed) {
            ReportError(key);
        }
        return 0;
    }
    if (const int error = m_api->TriggerMeasurement(); error != 0) {
        ReportError(error);
        return 0;
    }
    float spectrum[kSpectrumValues] = {};
    float lab[3] = {};
    float xyY[3] = {};
    // The flags choose which views of the one triggered measurement are fetched; nothing is
    // measured again for them.
    if ((flags & kReadSpectrum) != 0) {
        m_api->GetSpectrum(spectrum, 0);
        std::string line;
        for (float v : spectrum) {
            char value[32];
            std::snprintf(value, sizeof(value), "%f  ", static_cast<double>(v));
            line += value;
        }
        Debug("%s", line.c_str());
    }
    if ((flags & kReadLab) != 0) {
        m_api->SetOption("ColorSpaceDescription.Type", "CIELab");
        m_api->GetTriStimulus(lab, 0);
        Debug("\n\n L- Value: %3.3f", static_cast<double>(lab[0]));
        Debug("\n a- Value: %3.3f", static_cast<double>(lab[1]));
        Debug("\n b- Value: %3.3f", static_cast<double>(lab[2]));
    }
    // Comes after the Lab reading because it switches to D65 and the ten-degree observer; the
    // other way round, Lab would no longer be for D50 and two degrees. The next call sets both
    // back at its start.
    if ((flags & kReadXyY) != 0) {
        m_api->SetOption("Colorimetric.Illumination", "D65");
        m_api->SetOption("Colorimetric.Observer", "TenDegree");
        m_api->SetOption("ColorSpaceDescription.Type", "CIExyY");
        m_api->GetTriStimulus(xyY, 0);
        Debug("\n\n x- Value: %3.3f", static_cast<double>(xyY[0]));
        Debug("\n y- Value: %3.3f", static_cast<double>(xyY[1]));
        Debug("\n Y- Value: %3.3f", static_cast<double>(xyY[2]));
    }
    {
        // Both arrays change under one lock, and one that was not asked for keeps its values from
        // an earlier measurement.
        std::lock_guard lock(m_dataMutex);
        if ((flags & kReadSpectrum) != 0) {
            std::copy(std::begin(spectrum), std::end(spectrum), m_fSpectrum);
        }
        if ((flags & kReadXyY) != 0) {
            std::copy(std::begin(xyY), std::end(xyY), m_fxyY);
        }
    }
    // The count goes up last: the picker reads the colour once it sees it.
    StoreMeasurement(lab[0], lab[1], lab[2]);
    return 1;
}

// Here the prompt takes the place of the instrument's button, and neither the connected nor the
// calibrated bit is needed. The stored spectrum and xyY are left alone, so they still belong to
// the last MeasureSingle.
int CEyeOneLink::MeasureEmission() {
    if ((m_nState.load() & kLinkLoaded) == 0) {
        return 0;
    }
    if (Ask("\nPlace the instrument on the display and press 'Yes'\n", MB_YESNO) != IDYES) {
        return 0;
    }
    m_api->SetOption("MeasurementMode", "SingleEmission");
    m_api->SetOption("ColorSpaceDescription.Type", "CIELab");
    if (const int error = m_api->TriggerMeasurement(); error != 0) {
        ReportError(error);
        return 0;
    }
    float lab[3] = {};
    m_api->GetTriStimulus(lab, 0);
    StoreMeasurement(lab[0], lab[1], lab[2]);
    return 1;
}

void CEyeOneLink::OnStateChange(int state) {
    // AutoThreadProc passes 31 after a measurement, which keeps the long device report from being
    // printed after each one.
    if ((state & kLinkConnected) == 0 || state == 31) {
        return;
    }
    static const std::pair<const char*, const char*> kOptions[] = {
        {"I1_VERSION", "Version"},
        {"I1_SERIAL_NUMBER", "SerialNumber"},
        {"I1_LAST_CALIBRATION_TIME", "LastCalibrationTime"},
        {"I1_LAST_CALIBRATION_COUNTER", "LastCalibrationCounter"},
        {"I1_PHYSICAL_FILTER", "PhysicalFilter"},
        {"I1_CONNECTION", "Connection"},
        {"I1_IS_KEY_PRESSED", "IsKeyPressed"},
        {"I1_MEASUREMENT_MODE", "MeasurementMode"},
        {"I1_LAST_ERROR", "LastError"},
        {"I1_RECOGNITION", "Recognition"},
        {"I1_AVAILABLE_MEASUREMENT_MODES", "AvailableMeasurementModes"},
        {"I1_AVAILABLE_SAMPLES", "AvailableSamples"},
        {"I1_DEVICE_TYPE", "DeviceType"},
        {"I1_SCREEN_TYPE", "ScreenType"},
    };
    std::string report = "\r\nDevice Infos:";
    for (const auto& [label, key] : kOptions) {
        char line[512];
        std::snprintf(line, sizeof(line), "\r\n %-32s%s", (std::string(label) + ":").c_str(),
                      m_api->GetOption(key).c_str());
        report += line;
    }
    report += "\r\n";
    Debug("%s", report.c_str());
}

// Values other than 0 and 1 do nothing, and the result is 1 even when no thread was started.
// m_threadMutex is held during the join, so a start from another thread waits until the old one
// has ended. The auto thread must not call this with 0, since a thread cannot join itself.
int CEyeOneLink::SetAutoMeasureResult(int on) {
    std::lock_guard lock(m_threadMutex);
    if (on == 1 && !m_thread.joinable() && (m_nState.load() & kLinkLoaded) != 0) {
        m_thread = std::jthread([this](std::stop_token stop) { AutoThreadProc(stop); });
    } else if (on == 0 && m_thread.joinable()) {
        // The stop has to be requested before Cancel: the ended library call returns to the loop,
        // which must find the stop already set or it could enter another wait.
        m_thread.request_stop();
        m_api->Cancel();
        m_thread.join();
        m_thread = std::jthread();
    }
    return 1;
}

bool CEyeOneLink::Pause(std::stop_token stop, int ms) {
    std::mutex mutex;
    std::unique_lock lock(mutex);
    std::condition_variable_any cv;
    // Nothing notifies this condition and its predicate stays false, so only the timeout or the
    // stop token ends the wait. The result is false when a stop was requested.
    cv.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
    return !stop.stop_requested();
}

void CEyeOneLink::AutoThreadProc(std::stop_token stop) {
    t_onAutoThread = true;
    t_autoStop = stop;
    Debug("AutoThreadProc\n");
    while (!stop.stop_requested()) {
        // One copy serves the whole round, so OnStateChange below gets the state from before the
        // step, not the one the step led to.
        const int state = m_nState.load();
        switch (state) {
            case 0:
                OnStateChange(0);
                if (!Pause(stop, 1000)) {
                    return;
                }
                break;
            case 1:
            case 3:
                // A failed attempt waits 900 ms here and 200 ms at the end of the round, so tries
                // come about 1.1 s apart; a successful one goes on after 200 ms.
                if (SetDefaultModeResult() == 0 && !Pause(stop, 900)) {
                    return;
                }
                OnStateChange(state);
                break;
            case 7:
                CalibrateResult();
                OnStateChange(state);
                break;
            case 15:
                // The state stays 15 after a success, so the next round waits for the button
                // again.
                MeasureSingle(kReadSpectrum | kReadLab | kReadXyY);
                OnStateChange(31);
                break;
            // In other states the thread just looks again every 200 ms, until another thread
            // changes m_nState.
            default:
                break;
        }
        if (!Pause(stop, 200)) {
            return;
        }
    }
}

// Copies under the lock MeasureSingle writes under, so the 36 values come from one measurement.
void CEyeOneLink::LastSpectrum(float (&spectrum)[kSpectrumValues]) const {
    std::lock_guard lock(m_dataMutex);
    std::copy(std::begin(m_fSpectrum), std::end(m_fSpectrum), spectrum);
}

void CEyeOneLink::LastXyY(float (&xyY)[3]) const {
    std::lock_guard lock(m_dataMutex);
    std::copy(std::begin(m_fxyY), std::end(m_fxyY), xyY);
}

}  // namespace orv
