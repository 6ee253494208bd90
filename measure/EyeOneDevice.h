#pragma once
// The spectrophotometer on USB, reached through its plug-in library: asks for
// a white calibration and the paper white, then measures one spot or one
// scanned strip at every press of the instrument's button.

#include <memory>

#include "measure/EyeOneApi.h"
#include "measure/MeasureDevice.h"

namespace orv {

// Message ids of the instrument's texts.
constexpr int kIdsNoEyeOne = 61481;
constexpr int kIdsInvalidDevice = 61482;
constexpr int kIdsPutOnWhiteTile = 61483;
constexpr int kIdsCalibrateFailed = 61484;
constexpr int kIdsCalibrateSucceeded = 61485;
constexpr int kIdsInstrumentNoAnswer = 66700;  // %s: what the plug-in last reported

// A value cut to two decimals toward zero (52.379 -> 52.37, -3.456 -> -3.45),
// as the measuring dialogs store colours.
double TruncateTwoDecimals(float value);

class CEyeOneDevice : public CMeasureDevice {
public:
    explicit CEyeOneDevice(Context& ctx);
    // With a library of the caller's (tests); otherwise the process's.
    CEyeOneDevice(Context& ctx, std::shared_ptr<CEyeOneApi> api);
    ~CEyeOneDevice() override;

    bool Calibrate() override;
    void CalibrateZero() override {}
    bool Connect(const std::string& name, const std::string& port) override;
    void MeasurePaperWhite() override;

    bool CalibrateWhite();

protected:
    void Run(std::stop_token stop) override;

private:
    void OnStopRequested() override;
    void ReadPatch(int index, MeasuredSample& sample);

    std::shared_ptr<CEyeOneApi> m_api;
    std::mutex m_calibrateMutex;
};

}  // namespace orv
