#pragma once
// CPrintPaperDlg: dialog 406 "Print Paper Set", the media and layout
// settings of new print jobs in the PrintSetting profile section, shown in
// the current unit (rules in PaperSetRules).

#include <QDialog>
#include <array>

#include "layout/PaperSetRules.h"

class CProfile;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CPrintPaperDlg : public QDialog {
    Q_OBJECT
public:
    CPrintPaperDlg(CProfile& profile, int unitValue, QWidget* parent = nullptr);
    // OK: checks, then writes the profile; false keeps the dialog open.
    bool OnOK();
    void OnPictureBox();

    // Length edits in PaperSetRules::Length order (1558..1561, 1563, 1565, 1566..1573).
    std::array<QLineEdit*, PaperSetRules::kLengthCount> m_lengths{};
    QLineEdit* m_barColor = nullptr;     // 1562
    QComboBox* m_barPos = nullptr;       // 1564
    QCheckBox* m_mirror = nullptr;       // 1662
    QCheckBox* m_highRes = nullptr;      // 1734
    QCheckBox* m_box = nullptr;          // 1762
    QLineEdit* m_boxPixel = nullptr;     // 1753
    QComboBox* m_boxInk = nullptr;       // 1812
    QLineEdit* m_boxInkValue = nullptr;  // 1811

private:
    bool ReadFields(PaperSetRules::PaperSet& values);
    void ShowFields(const PaperSetRules::PaperSet& values);
    void EnableBoxControls(bool on);

    CProfile& m_profile;
    int m_unitValue;
    PaperSetRules::PaperSetOpen m_open;
};
