/*
 * Keeps the choice of a colour meter and its port, the connected device and the enabled state of
 * the controls. Open loads the choice from the profile and passes it to SelectMeter, which resets
 * the look. ConnectOrDisconnect makes the device that the calibrations need, and both Ok and
 * Cancel release it, but only Ok saves.
 */
#include "measure/ColorMeterSetup.h"

#include <algorithm>

#include "measure/MeasureStrings.h"
#include "platform/Context.h"
#include "platform/Profile.h"
#include "platform/Strings.h"

namespace orv {

namespace {

// An unknown item falls back to the first: a stored port "Com9" selects index 0, "Com1".
int IndexOf(const std::vector<std::string>& items, const std::string& item) {
    const auto it = std::find(items.begin(), items.end(), item);
    return it == items.end() ? 0 : static_cast<int>(it - items.begin());
}

}  // namespace

CColorMeterSetup::CColorMeterSetup(Context& ctx, Factory factory)
    : m_ctx(ctx), m_factory(std::move(factory)) {}

const std::vector<std::string>& CColorMeterSetup::Meters() {
    static const std::vector<std::string> kMeters = {"Eye_One"};
    return kMeters;
}

const std::vector<std::string>& CColorMeterSetup::Ports() {
    static const std::vector<std::string> kPorts = {"Com1", "Com2", "Com3", "USB"};
    return kPorts;
}

void CColorMeterSetup::Open() {
    m_device.reset();
    auto profile = m_ctx.Profile();
    const std::string meter =
        profile != nullptr ? profile->GetProfileString("ColorMeter", "ColorMeterName", "Eye_One")
                           : std::string("Eye_One");
    m_meterIndex = IndexOf(Meters(), meter);
    // The port is stored in a section named after the meter, so each meter keeps its own.
    const std::string port =
        profile != nullptr ? profile->GetProfileString(meter, "ColorMeterPort", "") : std::string();
    m_portIndex = IndexOf(Ports(), port);
    // Cleared so that SelectMeter does not return early when the same meter was chosen before.
    m_strMeter.clear();
    SelectMeter(Meters()[static_cast<size_t>(m_meterIndex)]);
}

void CColorMeterSetup::SelectMeter(const std::string& meter) {
    // Choosing the current meter again keeps its connection.
    if (meter == m_strMeter) {
        return;
    }
    m_strMeter = meter;
    m_device.reset();
    m_look.whiteEnabled = false;
    m_look.zeroEnabled = false;
    m_look.connectText = LoadString(kStrConnect);
    m_look.connectEnabled = meter != "Manual";
    m_look.portEnabled = meter != "Manual";
}

void CColorMeterSetup::Disconnect() {
    m_device.reset();
    m_look.whiteEnabled = false;
    m_look.zeroEnabled = false;
    m_look.connectText = LoadString(kStrConnect);
}

void CColorMeterSetup::ConnectOrDisconnect(const std::string& port) {
    if (m_device != nullptr) {
        Disconnect();
        return;
    }
    auto device = m_factory(m_strMeter, port);
    // After a failed connection the look stays unchanged, so the user can try again.
    if (device == nullptr) {
        return;
    }
    m_device = std::move(device);
    m_look.whiteEnabled = true;
    m_look.zeroEnabled = m_strMeter == "Minolta_CR-10";
    m_look.connectText = LoadString(kStrDisconnect);
}

bool CColorMeterSetup::Calibrate() {
    return m_device != nullptr && m_device->Calibrate();
}

void CColorMeterSetup::CalibrateZero() {
    if (m_device != nullptr) {
        m_device->CalibrateZero();
    }
}

void CColorMeterSetup::Ok(const std::string& port) {
    m_device.reset();
    if (auto profile = m_ctx.Profile()) {
        profile->WriteProfileString("ColorMeter", "ColorMeterName", m_strMeter);
        // "Manual" has no port to save.
        if (m_strMeter != "Manual") {
            profile->WriteProfileString(m_strMeter, "ColorMeterPort", port);
        }
    }
}

void CColorMeterSetup::Cancel() {
    m_device.reset();
}

}  // namespace orv
