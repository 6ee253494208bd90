#pragma once
// "Color Block Parameter": the patch size, spacing and page width of the
// printed ink and colour cards, kept in the profile.

#include <QDialog>

#include "colorcard/ColorSampleProfile.h"

class QCheckBox;
class QRadioButton;
class QSpinBox;
class CProfile;

class CColorBlockParamDlg : public QDialog {
    Q_OBJECT
public:
    CColorBlockParamDlg(CProfile& profile, QWidget* parent = nullptr);

    void accept() override;

    ColorBlockParams m_params;

private:
    void Fill();
    void Take();
    void Preset(ColorBlockParams::Preset preset);

    CProfile& m_profile;
    QSpinBox* m_hor;
    QSpinBox* m_ver;
    QSpinBox* m_height;
    QSpinBox* m_width;
    QSpinBox* m_pageWidth;
    QRadioButton* m_kind[3];
    QCheckBox* m_mirror;
};

// Runs the dialog over the program's profile; true for OK.
bool RunColorBlockParamDialog(QWidget* parent);
