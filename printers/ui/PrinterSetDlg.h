#pragma once
// Printer Set: the current printer, its port or network address, its colour
// data file and colour management, and the way to every other printer
// set-up. A thin shell over CPrinterSetModel.

#include <QDialog>
#include <memory>

#include "printers/PrinterSetModel.h"
#include "printers/ui/PrinterUiSupport.h"

class CProfile;
class QCheckBox;
class QLabel;

class CPrinterSetDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPrinterSetDlg(QWidget* parent = nullptr);
    ~CPrinterSetDlg() override;

    void OnSetup();
    void OnCloseupPrinterName();
    void OnSelchangePort();
    void OnDensity();
    void OnColorAdjust();
    void OnChannelSet();
    void OnIccProfile();
    void OnNoColorManagement();
    void OnOK();

    CPrinterSetModel& Model() { return m_model; }

    // Replaceable by tests: the file dialog and the way nested dialogs run.
    orv::printerui::AskFileFunction m_askFile;
    orv::printerui::RunDialogFunction m_runDialog;

    QComboBox* m_name;
    QComboBox* m_port;
    QLabel* m_modelLabel;
    QComboBox* m_modelList;
    QPushButton* m_setup;
    QLineEdit* m_colorFile;
    QPushButton* m_density;
    QPushButton* m_colorAdjust;
    QPushButton* m_channelSet;
    QLabel* m_ipLabel;
    QLineEdit* m_ip;
    QLabel* m_netPortLabel;
    QLineEdit* m_netPort;
    QPushButton* m_icc;
    QCheckBox* m_noColorManagement;
    QPushButton* m_ok;
    QPushButton* m_cancel;

private:
    // The model's values and states into the controls.
    void ShowModel();
    // The controls' values into the model; false when a field is refused.
    bool TakeControls();
    void RunModelSetup();

    std::shared_ptr<CProfile> m_profile;
    CPrinterSetModel m_model;
};
