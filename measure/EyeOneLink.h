#pragma once
// The colour picker's link to the spectrophotometer: the state word walks
// from "library present" through "measuring wanted", "connected in
// reflectance mode" and "calibrated" to one measurement per button press,
// which the auto-measure thread leaves in the link for the picker's timer.
// The program installs one over the colour side's default link.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "color/EyeOneLink.h"
#include "measure/EyeOneApi.h"

namespace orv {

class Context;

// State word values (a state is their sum).
constexpr int kLinkLoaded = 1;
constexpr int kLinkMeasuringWanted = 2;
constexpr int kLinkConnected = 4;
constexpr int kLinkCalibrated = 8;
constexpr int kLinkMeasured = 16;

// MeasureSingle's flags: what to read after the trigger.
constexpr int kReadSpectrum = 1;
constexpr int kReadLab = 2;
constexpr int kReadXyY = 4;

class CEyeOneLink : public IEyeOneLink {
public:
    using DebugSink = std::function<void(std::string_view line)>;

    explicit CEyeOneLink(Context& ctx);
    // With a library of the caller's (tests).
    explicit CEyeOneLink(std::shared_ptr<CEyeOneApi> api);
    ~CEyeOneLink() override;
    CEyeOneLink(const CEyeOneLink&) = delete;
    CEyeOneLink& operator=(const CEyeOneLink&) = delete;

    void SetDefaultMode() override { SetDefaultModeResult(); }
    void Calibrate() override { CalibrateResult(); }
    void SetAutoMeasure(int on) override { SetAutoMeasureResult(on); }

    // Returns the connected bit of the state.
    int SetDefaultModeResult();
    // Calibrates the current measurement mode; the calibration's result.
    int CalibrateResult();
    int SetAutoMeasureResult(int on);
    int MeasureSingle(int flags);
    // Places the instrument for an emission reading and measures it (L*a*b*
    // into the link).
    int MeasureEmission();
    void ReportError(int code);
    // Writes the instrument's information report for the given state.
    virtual void OnStateChange(int state);

    // Debug lines go here (default: standard error).
    void SetDebugSink(DebugSink sink);

    // The last spectrum and D65/10-degree xyY, written before the count.
    void LastSpectrum(float (&spectrum)[kSpectrumValues]) const;
    void LastXyY(float (&xyY)[3]) const;

    // The program-wide calibration flag of a mode other than single
    // reflectance (0 for unknown modes).
    static bool ModeCalibrated(const std::string& mode);
    static void SetModeCalibrated(const std::string& mode, bool calibrated);

private:
    void Debug(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int CalibrationPrompt(const std::string& mode);
    int WaitForButton();
    int Ask(std::string_view text, unsigned type);
    // Sleeps up to `ms` on the auto-measure thread; false when stopped.
    static bool Pause(std::stop_token stop, int ms);
    void AutoThreadProc(std::stop_token stop);
    std::stop_token CurrentStop() const;

    std::shared_ptr<CEyeOneApi> m_api;
    mutable std::mutex m_dataMutex;
    float m_fSpectrum[kSpectrumValues] = {};
    float m_fxyY[3] = {};
    std::mutex m_sinkMutex;
    DebugSink m_sink;
    std::stop_source m_lifetime;  // ends prompts outside the thread at destruction
    std::mutex m_threadMutex;
    std::jthread m_thread;
};

}  // namespace orv
