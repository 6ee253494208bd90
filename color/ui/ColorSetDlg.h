#pragma once
// ColorSet: the colour engine's working profiles (input RGB, input CMYK,
// output CMYK), the rendering intent and the use of embedded profiles,
// chosen from the program's profile folders or any profile file. A shell
// over CColorSetModel, which holds the rules and writes the settings.

#include <QDialog>
#include <filesystem>

#include "color/ColorSetModel.h"

class CProfile;
class QCheckBox;
class QComboBox;

class CColorSetDlg : public QDialog {
    Q_OBJECT
public:
    // settings and programFolder as CColorSetModel takes them.
    explicit CColorSetDlg(QWidget* parent = nullptr, CProfile* settings = nullptr,
                          std::filesystem::path programFolder = {});
    ~CColorSetDlg() override;

    // IDOK or IDCANCEL.
    int DoModal();
    void OnOK();

    CColorSetModel m_model;
    QComboBox* m_intent;        // 1734
    QComboBox* m_outputCmyk;    // 1684
    QComboBox* m_inputRgb;      // 1682
    QComboBox* m_inputCmyk;     // 1683
    QCheckBox* m_useCmykEmbed;  // 1732
    QCheckBox* m_useRgbEmbed;   // 1733

private:
    QComboBox* Box(CColorSetModel::List list) const;
    void Refill(CColorSetModel::List list);
};

// The printer set-up's "ICC Profile" button: runs the dialog and reloads
// the colour engine whichever button closed it. The dialog's result.
int RunColorSetDialog(QWidget* parent);
// The main window's Color Set command: the choice takes effect at the next
// reload of the engine.
int OpenColorSetDialog(QWidget* parent);
