#pragma once
// Color Setup: the picker's own RGB and CMYK profiles (built-in, loaded
// from a file, or saved to one) and its rendering intent. A shell over
// CColorSetupDlgModel, on the set-up's own fields.

#include <QDialog>

#include "color/ColorSetupDlgModel.h"

class QComboBox;

class CColorSetupDlg : public QDialog {
    Q_OBJECT
public:
    explicit CColorSetupDlg(CColorSetupBase& setup, QWidget* parent = nullptr);
    ~CColorSetupDlg() override;
    int DoModal();

    CColorSetupDlgModel m_model;
    QComboBox* m_rgb;     // 1041
    QComboBox* m_gray;    // 1043
    QComboBox* m_spot;    // 1044
    QComboBox* m_cmyk;    // 1042
    QComboBox* m_intent;  // 1045

private:
    void Refill();
};

// Runs the dialog for CColorSetupBase::RunSetupDialog (ID_OWNED_COLOR_SETUP,
// registered by RegisterColorUi).
int RunColorSetupDialog(CColorSetupBase& setup);
