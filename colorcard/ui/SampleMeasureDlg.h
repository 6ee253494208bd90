#pragma once
// "Sample measure&edit": spot colours typed, picked or measured, matched to
// CMYK recipes through the printer's output profile and kept in sample
// files. A shell over CSampleMeasureModel; CSampleListCtrl shows its list
// and CColorSwatch its colours.

#include <QDialog>
#include <QWidget>
#include <array>
#include <functional>
#include <string>

#include "colorcard/SampleMeasure.h"
#include "core/ops/ColorTypes.h"
#include "widgets/ListCtrlEx.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// A patch of one colour (blue, green, red), painted over the whole control
// as sRGB with no colour management.
class CColorSwatch : public QWidget {
    Q_OBJECT
public:
    explicit CColorSwatch(QWidget* parent = nullptr);
    void SetColor(const BgrBytes& colour);
    BgrBytes Color() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BgrBytes m_colour{};
};

// The samples: name, the target's colour, L a b and both recipes.
class CSampleListCtrl : public CListCtrlEx {
    Q_OBJECT
public:
    explicit CSampleListCtrl(QWidget* parent = nullptr);
    // Rewrites the rows from the list and selects as it does.
    void Refresh(const CSampleList& list);
    // Selected rows, in order.
    std::vector<int> SelectedRows() const;
};

class CSampleMeasureDlg : public QDialog, public orv::IMeasureOwner {
    Q_OBJECT
public:
    CSampleMeasureDlg(CSampleMeasureModel& model, QWidget* parent = nullptr);
    ~CSampleMeasureDlg() override;

    // The instrument's results arrive on its worker; they are handed over here.
    void OnMeasureResult(const orv::MeasurementBatch& batch) override;
    void OnScanMismatch(int delivered, int expected) override;

    void accept() override;
    void reject() override;

    // Seams the tests set: the file chosen for Save (true) or Load, empty for
    // Cancel; the instrument; the colour picker.
    std::function<std::string(bool save)> m_chooseFile;
    CSampleMeasureModel::MeterFactory m_meterFactory;
    CSampleMeasureModel::Picker m_picker;
    IEyeOneLink* m_link = nullptr;

    CSampleMeasureModel& Model() { return m_model; }
    CSampleListCtrl* List() const { return m_list; }

private:
    void TakeEdits();
    void FillControls();
    void ShowSample(const SpotSample* sample);
    void ShowEditColour();
    void RefreshList();
    void Save();
    void Load();

    CSampleMeasureModel& m_model;
    CSampleListCtrl* m_list;
    QComboBox* m_intent;
    QComboBox* m_formula;
    CColorSwatch* m_optimised;
    CColorSwatch* m_device;
    CColorSwatch* m_edit;
    CColorSwatch* m_sample;
    QLineEdit* m_profilePath;
    QLabel* m_description;
    QDoubleSpinBox* m_L;
    QDoubleSpinBox* m_a;
    QDoubleSpinBox* m_b;
    QLineEdit* m_name;
    QCheckBox* m_limitInk;
    QSpinBox* m_inkLimit;
    QCheckBox* m_subPaper;
    QCheckBox* m_update;
    QPushButton* m_connect;
    QLabel* m_deltaDevice;
    QLabel* m_labDevice;
    QLabel* m_deltaOptimised;
    QLabel* m_labOptimised;
    bool m_bFilling = false;
};

// Runs the editor over the program's profile and folder.
void RunSampleMeasureDialog(QWidget* parent);
