#pragma once
// "Print Color Sample": the settings of the colour sample printed beside a
// colour-card page, and the sample settings box the Color Combine dialog shares.

#include <QDialog>
#include <QWidget>

#include "colorcard/ColorSampleProfile.h"

class QCheckBox;
class QDoubleSpinBox;
class QRadioButton;
class CProfile;
struct PrintBlock;

// The tick, six sizes in centimetres and the four positions; the ten setting
// controls follow the tick.
class CColorSampleBox : public QWidget {
    Q_OBJECT
public:
    explicit CColorSampleBox(QWidget* parent = nullptr);
    void Fill(const ColorSampleSettings& values);
    ColorSampleSettings Take() const;

    QCheckBox* m_print;
    QDoubleSpinBox* m_width;
    QDoubleSpinBox* m_height;
    QDoubleSpinBox* m_distance;
    QDoubleSpinBox* m_fontSize;
    QDoubleSpinBox* m_gapBlocks;
    QDoubleSpinBox* m_gapBlockFont;
    QRadioButton* m_position[4];

private:
    void EnableSettings(bool on);
};

class CPrintColorSampleDlg : public QDialog {
    Q_OBJECT
public:
    // block: the selected block of the active layout, or null.
    CPrintColorSampleDlg(CProfile& profile, const PrintBlock* block, QWidget* parent = nullptr);
    void accept() override;

    ColorSampleSettings m_values;

private:
    CProfile& m_profile;
    CColorSampleBox* m_box;
};

// Runs the dialog for the block; the settings on OK, nothing on Cancel.
std::optional<ColorSampleSettings> RunPrintColorSampleDialog(const PrintBlock* block,
                                                             QWidget* parent);
