/*
 * Drives a scanner through SANE by moving a numbered state up and down; the step methods act in
 * the states they expect, and their result tells whether the wanted level now holds. OpenAndEnable
 * climbs to the dialog, a Scan press runs from ScanRequested into TransferImages, and DropToState
 * unwinds one level at a time. The steps share m_state, m_handle and m_status: the state decides
 * which SANE calls are legal, so the opening steps raise it after their call has succeeded.
 */
#include "imageio/scan/Twain.h"

#include <cstring>

#include "imageio/scan/ScanFrame.h"
#include "imageio/scan/ScanOptions.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Strings.h"

namespace orv::scan {

int CTwain::s_available = 0;

float Fix32ToFloat(SANE_Fixed value) {
    // Dividing by 2^16 moves the binary point: 98304 gives 1.5. A double holds any 32-bit value
    // exactly, so rounding happens once, in the cast to float.
    return static_cast<float>(static_cast<double>(value) / 65536.0);
}

std::string ScannerDeviceSetting() {
    return GetProfileString("Scanner", "Device", "");
}

void SetScannerDeviceSetting(const std::string& name) {
    WriteProfileString("Scanner", "Device", name);
}

CTwain::CTwain() = default;

CTwain::~CTwain() {
    // Hooks are not called from here: the owner's part is gone already.
    if (m_state >= 6 && m_handle != nullptr) {
        // States 6 and 7 cancel, 4 and up close, 2 and up exit. The order matters because
        // sane_exit ends the session the handle belongs to.
        sane_cancel(m_handle);
    }
    if (m_state >= 4 && m_handle != nullptr) {
        sane_close(m_handle);
    }
    if (m_state >= 2) {
        sane_exit();
    }
}

std::string CTwain::LastStatusText() const {
    // OpenSource sets this flag when there is nothing to open and clears it on its next call;
    // without it the text would be SANE's wording for an invalid argument.
    if (m_noDevice) {
        return LoadString(IDS_SCAN_NO_DEVICE);
    }
    return sane_strstatus(m_status);
}

void CTwain::SetState(int state) {
    if (state != m_state) {
        // The state is stored before the hook runs, so GetState inside OnStateChange already gives
        // the new value.
        m_state = state;
        OnStateChange(state);
    }
}

bool CTwain::IsAvailable() {
    // An initialised instance must not reach the probe below, whose sane_exit would end the
    // session in use.
    if (m_state >= 2) {
        return true;
    }
    if (s_available == 0) {
        SANE_Int version = 0;
        const SANE_Status status = sane_init(&version, nullptr);
        s_available = status == SANE_STATUS_GOOD ? 1 : -1;
        if (status == SANE_STATUS_GOOD) {
            sane_exit();
        }
        m_status = status;
    }
    return s_available == 1;
}

bool CTwain::LoadManager() {
    if (m_state == 1) {
        SANE_Int version = 0;
        m_status = sane_init(&version, nullptr);
        if (m_status == SANE_STATUS_GOOD) {
            // A successful start also replaces a remembered -1 from an earlier failed probe.
            s_available = 1;
            SetState(2);
        }
    }
    return m_state > 1;
}

bool CTwain::OpenManager() {
    LoadManager();
    if (m_state == 2) {
        const SANE_Device** list = nullptr;
        // SANE_FALSE asks for network devices as well as local ones. The list belongs to SANE and
        // ends with a null pointer, so its texts are copied; a null text becomes empty.
        m_status = sane_get_devices(&list, SANE_FALSE);
        if (m_status == SANE_STATUS_GOOD) {
            m_devices.clear();
            for (std::size_t i = 0; list != nullptr && list[i] != nullptr; ++i) {
                const SANE_Device& d = *list[i];
                m_devices.push_back({d.name ? d.name : "", d.vendor ? d.vendor : "",
                                     d.model ? d.model : "", d.type ? d.type : ""});
            }
            SetState(3);
        }
    }
    return m_state > 2;
}

bool CTwain::OpenSource() {
    m_noDevice = false;
    if (m_state == 3) {
        std::string name = ScannerDeviceSetting();
        // A stored name is opened even if the list lacks it; the list matters just for the
        // default.
        if (name.empty()) {
            if (m_devices.empty()) {
                m_noDevice = true;
                m_status = SANE_STATUS_INVAL;
                return false;
            }
            name = m_devices.front().name;
        }
        SANE_Handle handle = nullptr;
        m_status = sane_open(name.c_str(), &handle);
        if (m_status == SANE_STATUS_GOOD) {
            m_handle = handle;
            m_deviceName = name;
            SetState(4);
        }
    }
    return m_state == 4;
}

bool CTwain::SetTransferMechanism(int mechanism) {
    if (mechanism != kTransferMemory || m_handle == nullptr) {
        m_status = SANE_STATUS_UNSUPPORTED;
        return false;
    }
    SANE_Parameters p{};
    int format = SANE_FRAME_GRAY;
    // If the query fails, the format stays grey and the mechanism is accepted.
    if (sane_get_parameters(m_handle, &p) == SANE_STATUS_GOOD) {
        std::memcpy(&format, &p.format, sizeof format);
    }
    if (format == SANE_FRAME_RED || format == SANE_FRAME_GREEN || format == SANE_FRAME_BLUE) {
        m_status = SANE_STATUS_UNSUPPORTED;
        return false;
    }
    return true;
}

bool CTwain::EnableSource() {
    if (m_state != 4) {
        return false;
    }
    if (m_showUserInterface) {
        // A dialog that cannot be shown leaves the state at 4, and OpenAndEnable then reports the
        // failure.
        if (!ShowSourceDialog()) {
            return false;
        }
        SetState(5);
        return true;
    }
    // Without the device's dialog the scan starts at once.
    SetState(5);
    // ScanRequested acts only in state 5, so the state is raised first. The result is true even
    // when the scan fails.
    ScanRequested();
    return true;
}

bool CTwain::DisableSource() {
    if (m_state == 5) {
        HideSourceDialog();
        SetState(4);
    }
    return m_state < 5;
}

bool CTwain::CloseSource() {
    if (m_state == 5) {
        DisableSource();
    }
    if (m_state == 4) {
        sane_close(m_handle);
        // ScanResolution and SetTransferMechanism test for null to learn that no device is open.
        m_handle = nullptr;
        SetState(3);
    }
    return m_state < 4;
}

bool CTwain::CloseManager() {
    if (m_state >= 4) {
        DropToState(3);
    }
    if (m_state == 3) {
        // No SANE call belongs to this step; the device list stays in memory until UnloadManager
        // clears it.
        SetState(2);
    }
    return m_state < 3;
}

bool CTwain::UnloadManager() {
    if (m_state == 2) {
        sane_exit();
        m_devices.clear();
        SetState(1);
    }
    return m_state < 2;
}

bool CTwain::EndTransfer() {
    if (m_state == 7) {
        SetState(6);
    }
    return m_state < 7;
}

bool CTwain::AbortTransfers() {
    if (m_state == 7) {
        EndTransfer();
    }
    if (m_state == 6) {
        // EndTransfer changes just the state; this call returns the device to idle, after a
        // finished picture as well as a broken one.
        sane_cancel(m_handle);
        SetState(5);
    }
    return m_state < 6;
}

bool CTwain::DropToState(int target) {
    // Each pass goes down at least one state. From 5 to target 1 it runs DisableSource,
    // CloseSource, CloseManager and UnloadManager.
    while (m_state > target) {
        bool ok = false;
        switch (m_state) {
            case 7:
                ok = EndTransfer();
                break;
            case 6:
                ok = AbortTransfers();
                break;
            case 5:
                ok = DisableSource();
                break;
            case 4:
                ok = CloseSource();
                break;
            case 3:
                ok = CloseManager();
                break;
            default:
                ok = UnloadManager();
                break;
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool CTwain::SelectSource() {
    // Started in state 1, this climbs to 3 and returns to 1; started with a device open, it moves
    // nothing and offers the list read earlier. A cancelled choice keeps the old setting and still
    // returns true.
    const int start = m_state;
    if (!OpenManager()) {
        OnTwainError(kTwainOpenManagerFailed);
        DropToState(start);
        return false;
    }
    std::string chosen;
    if (ChooseSource(m_devices, chosen)) {
        SetScannerDeviceSetting(chosen);
    }
    DropToState(start);
    return true;
}

bool CTwain::OpenAndEnable() {
    m_entryState = m_state;
    if (m_state < 3 && !OpenManager()) {
        // The hook runs before the state drops, so it sees how far the opening got.
        OnTwainError(kTwainOpenManagerFailed);
        DropToState(m_entryState);
        return false;
    }
    if (m_state == 3 && !OpenSource()) {
        OnTwainError(kTwainOpenSourceFailed);
        DropToState(m_entryState);
        return false;
    }
    if (!SetTransferMechanism(kTransferMemory)) {
        ShowMessageBox(LoadString(IDS_SCAN_THREE_PASS), MB_OK | MB_ICONINFORMATION);
        DropToState(m_entryState);
        return false;
    }
    if (m_state <= 4 && !EnableSource()) {
        OnTwainError(kTwainEnableFailed);
        DropToState(m_entryState);
        return false;
    }
    return true;
}

void CTwain::ScanRequested() {
    if (m_state == 5) {
        SetState(6);
        TransferImages();
    }
}

void CTwain::CloseRequested() {
    if (m_state >= 5) {
        OnCloseRequest();
    }
}

bool CTwain::StartTransfer() {
    if (m_state != 6) {
        return false;
    }
    m_status = sane_start(m_handle);
    if (m_status != SANE_STATUS_GOOD) {
        return false;
    }
    SetState(7);
    return true;
}

int CTwain::ScanResolution() const {
    if (m_handle == nullptr) {
        return 300;
    }
    const std::optional<double> dpi = CScanOptions(m_handle).Number(SANE_NAME_SCAN_RESOLUTION);
    // Adding 0.5 before the cut rounds to nearest: 149.6 becomes 150. A value below 1 counts as
    // none.
    return dpi && *dpi >= 1 ? static_cast<int>(*dpi + 0.5) : 300;
}

void CTwain::TransferImages() {
    do {
        std::unique_ptr<CTiledImage> image;
        try {
            // Options cannot be read while the device scans.
            const int resolution = ScanResolution();
            if (StartTransfer()) {
                SaneFrameSource source(m_handle);
                image = ReadScan(source, resolution);
            }
        } catch (...) {
            // A failed read is reported here and leaves the image null, so the transfer is still
            // ended below.
            ReportException(std::current_exception());
        }
        EndTransfer();
        // One picture per Scan: the device goes back to waiting.
        AbortTransfers();
        if (image) {
            // The image is handed over after the scan is cancelled, so the hook finds the device
            // in state 5.
            OnImageReceived(std::move(image));
        }
    } while (m_state == 6);
}

void CTwain::OnCloseRequest() {
    CloseSource();
}

void CTwain::OnImageReceived(std::unique_ptr<CTiledImage>) {}

void CTwain::OnStateChange(int) {}

void CTwain::OnTwainError(int) {}

bool CTwain::ShowSourceDialog() {
    // With the interface switched on, EnableSource fails unless a derived class supplies a dialog.
    return false;
}

void CTwain::HideSourceDialog() {}

bool CTwain::ChooseSource(const std::vector<ScanDevice>&, std::string&) {
    return false;
}

}  // namespace orv::scan
