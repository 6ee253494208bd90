#pragma once
// A colour-measuring instrument with its worker thread: the worker measures
// on the instrument's own trigger and hands every result to the owner as a
// copy. Deleting the instrument stops and joins the worker; a pending prompt
// is answered Cancel, a wait inside the library is cancelled, and the owner
// hears nothing after the destructor returns.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "measure/MeasureTypes.h"

namespace orv {

class Context;

class CMeasureDevice {
public:
    explicit CMeasureDevice(Context& ctx);
    virtual ~CMeasureDevice();
    CMeasureDevice(const CMeasureDevice&) = delete;
    CMeasureDevice& operator=(const CMeasureDevice&) = delete;

    // White calibration; the result is also kept in m_bCalibrated.
    virtual bool Calibrate() = 0;
    virtual void CalibrateZero() = 0;
    // Checks and prepares the instrument and starts the worker.
    virtual bool Connect(const std::string& name, const std::string& port) = 0;
    // Measures the paper-white reference and announces it (on the worker).
    virtual void MeasurePaperWhite() = 0;
    // Asks the worker to run MeasurePaperWhite at its next turn.
    void RequestPaperWhite();

    void SetMeasureMode(int scanning, int absolute);
    // Ignored above the buffer's 20 entries.
    void SetBufferSize(int n);
    int BufferSize() const { return m_nBufferSize.load(); }
    bool IsCalibrated() const { return m_bCalibrated.load(); }
    bool HasPaperWhite() const;
    const std::string& Name() const { return m_strName; }

    // Not owned; null stops the announcements. Waits for a call in flight, so
    // after it returns the old owner is not called again.
    void SetOwner(IMeasureOwner* owner);

    // Stops and joins the worker (the destructor's first step; a derived
    // destructor calls it before its own members go).
    void ClosePort();

protected:
    // The worker's body; returns when a stop is requested.
    virtual void Run(std::stop_token stop) = 0;
    // Starts the worker (Run on a thread of its own).
    bool StartWorker();
    bool Running() const;
    // Sleeps up to `ms`, false when a stop came first.
    bool WaitFor(int ms);
    // Asks the user through the prompter; a stop answers Cancel or No.
    int Ask(std::string_view text, unsigned type);
    // Hands the buffer to the owner.
    void AnnounceResult();
    void AnnounceMismatch(int delivered);

    Context& m_ctx;
    std::mutex m_bufferMutex;  // the samples and the paper flag
    MeasuredSample m_samples[kMaxMeasuredSamples];
    int m_nSamples = 0;
    bool m_bPaperResult = false;
    std::atomic<bool> m_bCalibrated{false};
    std::atomic<int> m_bScanning{0};
    std::atomic<int> m_nBufferSize{kMaxMeasuredSamples};
    std::atomic<int> m_bAbsolute{0};
    mutable std::mutex m_paperMutex;
    std::unique_ptr<float[]> m_pPaperSpectrum;  // 36 floats, or null
    std::atomic<bool> m_paperRequested{false};
    std::string m_strName;

private:
    // Called when a stop is requested, before the join: ends waits the stop
    // token cannot reach (a call inside the library).
    virtual void OnStopRequested() {}

    std::mutex m_ownerMutex;
    IMeasureOwner* m_pOwner = nullptr;
    std::mutex m_waitMutex;
    std::condition_variable_any m_waitCv;
    // The one stop signal: also reaches prompts and waits made before the
    // worker started (Connect's calibration).
    std::stop_source m_stop;
    std::jthread m_thread;  // the worker; last, so it goes first
};

// Builds and connects the named instrument (name and port read from the
// profile when empty); null for an unknown name or a failed connection, in
// which case Connect has already told the user why.
std::unique_ptr<CMeasureDevice> CreateColorMeter(std::string name, std::string port, Context& ctx);

}  // namespace orv
