#pragma once
// CTwain: scanner acquisition over SANE as a state machine with seven
// states: 1 SANE not initialised, 2 initialised, 3 device list read,
// 4 device open, 5 the device's dialog open (waiting for Scan), 6 Scan
// pressed (a transfer is ready), 7 reading. The owner overrides the hooks:
// the transfer of the ready image, the device's dialog, the choice of a
// device and the error report.

#include <sane/sane.h>

#include <memory>
#include <string>
#include <vector>

#include "core/tiles/TiledImage.h"

namespace orv::scan {

// "This data source does not support MEM XFER, try another." in its SANE wording.
constexpr int IDS_SCAN_THREE_PASS = 106;
// "A scanner error occurred."
constexpr int IDS_SCAN_ERROR = 193;
constexpr int IDS_SCAN_NO_DEVICE = 62131;

// The failures OnTwainError is told about.
constexpr int kTwainOpenManagerFailed = 0;
constexpr int kTwainOpenSourceFailed = 1;
constexpr int kTwainEnableFailed = 2;

// The memory transfer, the only one SANE offers.
constexpr int kTransferMemory = 2;

// A SANE fixed-point value (16-bit whole part, 16-bit fraction).
float Fix32ToFloat(SANE_Fixed value);

struct ScanDevice {
    std::string name;  // what sane_open takes
    std::string vendor;
    std::string model;
    std::string type;
};

// Where the chosen device is kept: profile section "Scanner", key "Device";
// empty means the first device SANE lists.
std::string ScannerDeviceSetting();
void SetScannerDeviceSetting(const std::string& name);

class CTwain {
public:
    CTwain();
    virtual ~CTwain();
    CTwain(const CTwain&) = delete;
    CTwain& operator=(const CTwain&) = delete;

    int GetState() const { return m_state; }
    // The status of the last SANE call and its text.
    SANE_Status LastStatus() const { return m_status; }
    std::string LastStatusText() const;

    // True when SANE can be initialised (asked once, then remembered).
    bool IsAvailable();
    // Each returns true for success unless said otherwise.
    bool LoadManager();  // 1 -> 2: sane_init
    bool OpenManager();  // loads, then 2 -> 3: the device list
    const std::vector<ScanDevice>& Devices() const { return m_devices; }
    // 3 -> 4: opens the chosen device, or the first one.
    bool OpenSource();
    // Memory transfers only; a device that sends colour in three passes
    // cannot deliver one image and is refused (string 106).
    bool SetTransferMechanism(int mechanism);
    // 4 -> 5: shows the device's dialog; without one (show-UI 0) the scan
    // starts at once.
    bool EnableSource();
    // Each of these acts only in its own state and returns whether the state
    // is now below it.
    bool DisableSource();   // 5 -> 4
    bool CloseSource();     // disables first; 4 -> 3
    bool CloseManager();    // closes the device first; 3 -> 2
    bool UnloadManager();   // 2 -> 1: sane_exit
    bool EndTransfer();     // 7 -> 6
    bool AbortTransfers();  // ends a running transfer, then 6 -> 5 (the scan cancelled)
    // Steps down until the state is at most target; false when a step fails.
    bool DropToState(int target);
    // Opens the manager, lets the user choose a device (kept as the setting)
    // and drops back to the state it started in.
    bool SelectSource();
    // Opens the manager and the device, asks for memory transfers and shows
    // the device's dialog; a failure drops back to the entry state.
    bool OpenAndEnable();

    // The device's dialog: Scan pressed (5 -> 6, then the transfer) and closed.
    void ScanRequested();
    void CloseRequested();

    // 6 -> 7: starts the device (sane_start).
    bool StartTransfer();
    // The device's resolution option in dots per inch (rounded); 300 when
    // none. Read it before the transfer starts: a scanning device answers no option.
    int ScanResolution() const;
    SANE_Handle Handle() const { return m_handle; }
    // The name of the open device.
    const std::string& DeviceName() const { return m_deviceName; }

    void SetShowUserInterface(bool show) { m_showUserInterface = show; }
    bool ShowUserInterface() const { return m_showUserInterface; }

protected:
    // The ready image: read, hand over, end the transfer (the base keeps nothing).
    virtual void TransferImages();
    // The device's dialog was closed: close the device.
    virtual void OnCloseRequest();
    virtual void OnImageReceived(std::unique_ptr<CTiledImage> image);
    virtual void OnStateChange(int state);
    virtual void OnTwainError(int code);
    // The device's own dialog; false when it cannot be shown.
    virtual bool ShowSourceDialog();
    virtual void HideSourceDialog();
    // The device choice of Select Source; false when cancelled.
    virtual bool ChooseSource(const std::vector<ScanDevice>& devices, std::string& chosen);

    void SetState(int state);
    void SetStatus(SANE_Status status) { m_status = status; }

private:
    int m_state = 1;
    int m_entryState = 1;
    SANE_Status m_status = SANE_STATUS_GOOD;
    bool m_noDevice = false;
    bool m_showUserInterface = true;
    SANE_Handle m_handle = nullptr;
    std::string m_deviceName;
    std::vector<ScanDevice> m_devices;
    // Shared by every instance: SANE is one per process.
    static int s_available;  // 0 untested, 1 available, -1 not
};

}  // namespace orv::scan
