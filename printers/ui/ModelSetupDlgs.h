#pragma once
// The set-ups of the model printers that Printer Set's Setup button runs:
// Epson Stylus Photo 750, the file printer, the two Mimaki models, the Mutoh
// command-language models and the four Mutoh VJ models. Each is a thin
// shell over its model in printers/ModelSetupModels.h.

#include <QDialog>
#include <memory>
#include <utility>
#include <vector>

#include "printers/ModelSetupModels.h"
#include "printers/ui/PrinterUiSupport.h"

class CProfile;
class QCheckBox;
class QFormLayout;
class QRadioButton;
class QSlider;

// The profile every set-up reads and writes, kept while the dialog lives.
class CModelSetupDlg : public QDialog {
    Q_OBJECT
public:
    explicit CModelSetupDlg(QWidget* parent);
    ~CModelSetupDlg() override;

    QPushButton* m_ok;
    QPushButton* m_cancel;

protected:
    CProfile& Profile() { return *m_profile; }
    // OK and Cancel in a row under the content.
    void FinishLayout(QLayout* content);
    // A labelled list box in the form, bound to one of the model's lists so
    // that ShowLists and TakeLists carry every bound list, in the order added.
    QComboBox* AddList(QFormLayout* form, int label, orv::SetupList& list);
    void ShowLists();
    void TakeLists();

private:
    std::shared_ptr<CProfile> m_profile;
    std::vector<std::pair<QComboBox*, orv::SetupList*>> m_lists;
};

class CEpsonSetupDlg : public CModelSetupDlg {
    Q_OBJECT
public:
    explicit CEpsonSetupDlg(QWidget* parent = nullptr);
    void OnResolutionClosed();
    void OnOK();

    CEpsonSetupModel m_model;
    QComboBox* m_media;
    QComboBox* m_weave;
    QComboBox* m_resolution;
    QRadioButton* m_bi;
    QRadioButton* m_uni;
    QRadioButton* m_automatic;
    QCheckBox* m_compression;

private:
    void ShowModel();
    void TakeControls();
};

class CFilePrinterDlg : public CModelSetupDlg {
    Q_OBJECT
public:
    explicit CFilePrinterDlg(QWidget* parent = nullptr);
    void OnOK();

    CFilePrinterModel m_model;
    QComboBox* m_media;
    QComboBox* m_resolution;  // editable
    QLineEdit* m_colorCount;
    QCheckBox* m_compression;
};

// Both Mimaki models; they differ only in the printer name that gets the
// channel count at OK and in that count.
class CMimakiSetupDlg : public CModelSetupDlg {
    Q_OBJECT
public:
    explicit CMimakiSetupDlg(QWidget* parent = nullptr);
    void OnBandClosed();
    void OnOK();

    CMimakiSetupModel m_model;
    QComboBox* m_media;
    QComboBox* m_band;
    QComboBox* m_resolution;
    QRadioButton* m_directionPanel;  // 1124
    QRadioButton* m_bi;              // 1125
    QRadioButton* m_uni;             // 1126
    QRadioButton* m_scanPanel;       // 1461
    QRadioButton* m_scanValue;       // 1462
    QLineEdit* m_scanEdit;           // 1463
    QSlider* m_scanSlider;           // 1464, tenths of a second
    QRadioButton* m_filePanel;       // 1127
    QRadioButton* m_fileValue;       // 1128
    QLineEdit* m_fileEdit;           // 1106
    QSlider* m_fileSlider;           // 1141
    QRadioButton* m_overPanel;       // 1129
    QRadioButton* m_overValue;       // 1130
    QLineEdit* m_overEdit;           // 1107
    QSlider* m_overSlider;           // 1142
    QCheckBox* m_compression;

protected:
    CMimakiSetupDlg(const char* modelName, int channels, int captionIndex, QWidget* parent);

private:
    void ShowModel();
    void ShowValues();
    void EnableGroups();
};

class CMimakiTx2SetupDlg : public CMimakiSetupDlg {
public:
    explicit CMimakiTx2SetupDlg(QWidget* parent = nullptr);
};

class CMutohSetupDlg : public CModelSetupDlg {
    Q_OBJECT
public:
    explicit CMutohSetupDlg(QWidget* parent = nullptr);
    void OnOK();

    CMutohSetupModel m_model;
    QComboBox* m_media;
    QComboBox* m_pass;
    QComboBox* m_resolution;
    QComboBox* m_dot;
    QRadioButton* m_bi;
    QRadioButton* m_uni;
    QCheckBox* m_compression;
};

class CMutoh8000SetupDlg : public CModelSetupDlg {
    Q_OBJECT
public:
    explicit CMutoh8000SetupDlg(QWidget* parent = nullptr);
    void OnResolutionChanged();
    void OnOK();

    CMutoh8000SetupModel m_model;
    QComboBox* m_media;
    QComboBox* m_pass;
    QComboBox* m_resolution;
    QComboBox* m_dot;
    QComboBox* m_overlap;
    QRadioButton* m_bi;
    QRadioButton* m_uni;
    QCheckBox* m_compression;
};

// The four VJ models: one dialog over the model's lists.
class CMutohVJSetupDlg : public CModelSetupDlg {
    Q_OBJECT
public:
    CMutohVJSetupDlg(CMutohVJPrinter::Model model, QWidget* parent = nullptr);
    void OnModeChanged();
    void OnOK();

    CMutohVJSetupModel m_model;
    QComboBox* m_mode;
    QComboBox* m_dot;
    QComboBox* m_overlap;
    QComboBox* m_wave;
    QComboBox* m_preheater = nullptr;
    QComboBox* m_platen = nullptr;
    QComboBox* m_dryer = nullptr;
    QComboBox* m_direction = nullptr;
    QComboBox* m_shuffle = nullptr;

private:
    void ShowModel();
};

class CMutohVJ1604SetupDlg : public CMutohVJSetupDlg {
public:
    explicit CMutohVJ1604SetupDlg(QWidget* parent = nullptr)
        : CMutohVJSetupDlg(CMutohVJPrinter::Model::VJ1604, parent) {}
};
class CMutohVJ1618x4SetupDlg : public CMutohVJSetupDlg {
public:
    explicit CMutohVJ1618x4SetupDlg(QWidget* parent = nullptr)
        : CMutohVJSetupDlg(CMutohVJPrinter::Model::VJ1618x4, parent) {}
};
class CMutohVJ1618x8SetupDlg : public CMutohVJSetupDlg {
public:
    explicit CMutohVJ1618x8SetupDlg(QWidget* parent = nullptr)
        : CMutohVJSetupDlg(CMutohVJPrinter::Model::VJ1618x8, parent) {}
};
class CMutohVJ1628x8SetupDlg : public CMutohVJSetupDlg {
public:
    explicit CMutohVJ1628x8SetupDlg(QWidget* parent = nullptr)
        : CMutohVJSetupDlg(CMutohVJPrinter::Model::VJ1628x8, parent) {}
};
