#pragma once
// Dialog 369 "Ink Paramenter Measure" over CInkParamMeasureModel, and its
// patch table CInkParamListCtrl: each patch's colour shows as a coloured
// cell, the row that takes the next measurement is marked blue, and a
// suspicious density red.

#include <QDialog>
#include <memory>

#include "measure/InkParamMeasure.h"
#include "widgets/ListCtrlEx.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace orv {

class CInkParamMeasureDlg;
class CQueuedMeasureOwner;

class CInkParamListCtrl : public CListCtrlEx {
    Q_OBJECT
public:
    explicit CInkParamListCtrl(QWidget* parent = nullptr);
    void SetOwner(CInkParamMeasureDlg* owner) { m_pOwner = owner; }

    // Shows the rows; the Color cells take the integer parts of L, a and b.
    void Fill(const PatchTable& rows, int currentRow);
    // Shows rows just written with the colour measured for each.
    void ShowMeasured(const PatchTable& rows, const std::vector<int>& written,
                      const MeasurementBatch& batch, int currentRow);
    void Highlight(int currentRow);
    void MarkRows(const std::vector<int>& rows);
    void ClearMarks();

private:
    void ShowRow(const PatchTable& rows, int row);
    CInkParamMeasureDlg* m_pOwner = nullptr;
    int m_nMarkedRow = 1;
};

class CInkParamMeasureDlg : public QDialog {
    Q_OBJECT
public:
    CInkParamMeasureDlg(CardTables tables, double paperDensity,
                        CInkParamMeasureModel::Factory factory, QWidget* parent = nullptr);
    ~CInkParamMeasureDlg() override;

    CInkParamMeasureModel& Model() { return m_model; }
    // The tables Return handed back (valid after Accepted).
    const CardTables& Result() const { return m_result; }
    // L below -1000 hides the swatch.
    void ShowSwatch(double L, double a, double b);

    void accept() override;
    void reject() override;

private:
    void ShowFields();
    void ShowConnection();
    void OnResult(const MeasurementBatch& batch);
    void OnMismatch(int delivered, int expected);
    void DeleteBlock();

    CInkParamMeasureModel m_model;
    CardTables m_result;
    std::unique_ptr<CQueuedMeasureOwner> m_owner;
    CInkParamListCtrl* m_list = nullptr;
    QPushButton* m_connect = nullptr;
    QPushButton* m_calibrate = nullptr;
    QPushButton* m_media = nullptr;
    QComboBox* m_mode = nullptr;
    QComboBox* m_inks = nullptr;
    QSlider* m_slider = nullptr;
    QLineEdit* m_density = nullptr;
    QLineEdit* m_linearized = nullptr;
    QLineEdit* m_actual = nullptr;
    QLabel* m_swatch = nullptr;
};

// Runs the dialog modally over the tables: true for Return, with the tables
// as it returned them.
bool RunInkParamMeasureDialog(CardTables& tables, double paperDensity,
                              CInkParamMeasureModel::Factory factory, QWidget* parent);

}  // namespace orv
