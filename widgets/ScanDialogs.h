#pragma once
// The scanner's dialogs: Select Source lists the devices SANE finds, and the
// non-modal scan dialog stands in for a device's own dialog with its
// standard options (mode, resolution, document source, scan area), Scan and
// Close. Both only move values between their widgets and the scanner objects.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imageio/scan/ScanOptions.h"
#include "imageio/scan/Twain.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QPushButton;

class CSelectSourceDlg : public QDialog {
    Q_OBJECT
public:
    CSelectSourceDlg(const std::vector<orv::scan::ScanDevice>& devices, const std::string& current,
                     QWidget* parent = nullptr);
    int DoModal();
    // The chosen device's name (after OK).
    std::string m_strChosen;
    QListWidget* m_list;

private:
    std::vector<orv::scan::ScanDevice> m_devices;
};

class CScanSourceDlg : public QDialog {
    Q_OBJECT
public:
    // onScan and onClose reach the scanner; the dialog never closes itself.
    CScanSourceDlg(SANE_Handle handle, const std::string& deviceName, std::function<void()> onScan,
                   std::function<void()> onClose, QWidget* parent = nullptr);
    ~CScanSourceDlg() override;

    // Shows the device's options as they are now.
    void ShowOptions();
    // A widget changed: the option is set and all are read again.
    void OnModeChanged(int index);
    void OnResolutionChanged(int index);
    void OnResolutionEdited(double value);
    void OnSourceChanged(int index);
    void OnAreaEdited(int which, double value);

    orv::scan::CScanOptions& Options() { return m_options; }

    QComboBox* m_mode;
    QComboBox* m_resolutionList;
    QDoubleSpinBox* m_resolution;
    QComboBox* m_source;
    QDoubleSpinBox* m_area[4];  // left, top, right, bottom
    QPushButton* m_scan;
    QPushButton* m_close;

    // Esc, Close and the window's close button: the close request.
    void reject() override;

private:
    orv::scan::CScanOptions m_options;
    std::function<void()> m_onScan;
    std::function<void()> m_onClose;
    bool m_filling = false;
};
