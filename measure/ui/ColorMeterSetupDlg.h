#pragma once
// Dialog 367 "Color Meter Setup": choose the instrument and its port, try the
// connection and calibrate; OK keeps the choice in the profile.

#include <QDialog>

#include "measure/ColorMeterSetup.h"

class QComboBox;
class QPushButton;

namespace orv {

class CColorMeterSetupDlg : public QDialog {
    Q_OBJECT
public:
    // `factory` makes the instrument (the program's runs CreateColorMeter off
    // the GUI thread).
    CColorMeterSetupDlg(Context& ctx, CColorMeterSetup::Factory factory, QWidget* parent = nullptr);
    ~CColorMeterSetupDlg() override;

    CColorMeterSetup& Model() { return m_model; }

    void accept() override;
    void reject() override;

private:
    void ShowLook();

    CColorMeterSetup m_model;
    QComboBox* m_meter = nullptr;
    QComboBox* m_port = nullptr;
    QPushButton* m_connect = nullptr;
    QPushButton* m_white = nullptr;
    QPushButton* m_zero = nullptr;
};

// The instrument as the program makes it for a dialog: CreateColorMeter run
// through RunInstrumentCall.
std::unique_ptr<CMeasureDevice> CreateColorMeterFromGui(const std::string& name,
                                                        const std::string& port, Context& ctx,
                                                        QWidget* parent);

}  // namespace orv
