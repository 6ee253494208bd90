#pragma once
// The rules of the instrument set-up dialog: which instrument and port are
// chosen, trying the connection and calibrating, and what OK keeps in the
// profile. The dialog only moves values between its controls and this.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "measure/MeasureDevice.h"

namespace orv {

class Context;

class CColorMeterSetup {
public:
    // Makes a connected instrument or null (CreateColorMeter; the dialog
    // runs it off the GUI thread).
    using Factory =
        std::function<std::unique_ptr<CMeasureDevice>(const std::string&, const std::string&)>;

    CColorMeterSetup(Context& ctx, Factory factory);

    static const std::vector<std::string>& Meters();
    static const std::vector<std::string>& Ports();

    // Reads the profile: the chosen rows of the two lists, then selects the
    // instrument (which always counts as a change).
    void Open();
    int MeterIndex() const { return m_meterIndex; }
    int PortIndex() const { return m_portIndex; }

    // The instrument list closed up on `meter`.
    void SelectMeter(const std::string& meter);
    // Connect or Disconnect with the port shown.
    void ConnectOrDisconnect(const std::string& port);
    bool Calibrate();
    void CalibrateZero();
    // OK: disconnects and writes the instrument (and its port unless
    // "Manual"). Cancel: disconnects only.
    void Ok(const std::string& port);
    void Cancel();

    CMeasureDevice* Device() const { return m_device.get(); }
    const std::string& Meter() const { return m_strMeter; }

    struct Look {
        bool whiteEnabled = false;
        bool zeroEnabled = false;
        bool connectEnabled = true;
        bool portEnabled = true;
        std::string connectText = "Connect";
    };
    const Look& GetLook() const { return m_look; }

private:
    void Disconnect();

    Context& m_ctx;
    Factory m_factory;
    std::unique_ptr<CMeasureDevice> m_device;
    std::string m_strMeter;
    int m_meterIndex = 0;
    int m_portIndex = 0;
    Look m_look;
};

}  // namespace orv
