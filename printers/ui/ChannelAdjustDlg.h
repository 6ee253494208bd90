#pragma once
// Channel Adjust: the printer's four ink strengths (C, M, Y, K, in percent),
// moved alone or locked together, and its channel curve file, which Curve
// Adjust edits. A thin shell over CChannelAdjustModel.

#include <QDialog>
#include <QSlider>
#include <array>
#include <memory>

#include "printers/ChannelAdjustModel.h"
#include "printers/ui/PrinterUiSupport.h"

class CProfile;
class QCheckBox;
class QLabel;

// A track bar that tells its owner when the mouse button is released over it.
class CAdjustSliderCtrl : public QSlider {
    Q_OBJECT
public:
    explicit CAdjustSliderCtrl(QWidget* parent = nullptr);

signals:
    void buttonReleased();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class CChannelAdjustDlg : public QDialog {
    Q_OBJECT
public:
    explicit CChannelAdjustDlg(QWidget* parent = nullptr);
    ~CChannelAdjustDlg() override;

    // The printer (its profile section) and its curve file.
    void SetPrinter(const std::string& name);

    // A slider moved to a value (during a drag too).
    void OnSliderMoved(CChannelAdjustModel::Ink ink, int value);
    // The mouse button was released: all four positions are read.
    void OnButtonReleased();
    void OnSelectCurve();
    void OnCurveAdjust();
    void OnOK();

    CChannelAdjustModel& Model() { return m_model; }

    orv::printerui::AskFileFunction m_askFile;
    orv::printerui::RunDialogFunction m_runDialog;

    std::array<CAdjustSliderCtrl*, 4> m_sliders{};  // C, M, Y, K
    std::array<QLabel*, 4> m_values{};
    QCheckBox* m_lock;
    QLineEdit* m_curveFile;
    QPushButton* m_selectCurve;
    QPushButton* m_curveAdjust;
    QPushButton* m_ok;
    QPushButton* m_cancel;

protected:
    void showEvent(QShowEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ShowModel();
    void TakeControls();

    std::shared_ptr<CProfile> m_profile;
    CChannelAdjustModel m_model;
    bool m_initialised = false;
};
