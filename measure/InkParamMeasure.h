#pragma once
// The rules of dialog 369 "Ink Paramenter Measure" without widgets: the patch
// table the instrument writes into, the current row, the per-ink density
// limit shown three ways (density, linearised value, ink amount), the
// instrument's connection, and Delete block. Return hands the table and the
// limits back; any other close leaves the caller's tables as they were.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "measure/InkParamTables.h"
#include "measure/MeasureDevice.h"

namespace orv {

class CInkParamMeasureModel {
public:
    using Factory = std::function<std::unique_ptr<CMeasureDevice>()>;

    CInkParamMeasureModel(CardTables tables, double paperDensity, Factory factory);
    ~CInkParamMeasureModel();
    CInkParamMeasureModel(const CInkParamMeasureModel&) = delete;
    CInkParamMeasureModel& operator=(const CInkParamMeasureModel&) = delete;

    const PatchTable& Rows() const { return m_tables.rows; }
    const std::vector<InkLimitEntry>& Inks() const { return m_tables.inks; }
    const CardTables& Tables() const { return m_tables; }
    double PaperDensity() const { return m_dPaperDensity; }
    int CurrentRow() const { return m_nCurrentRow; }

    // The three views of the current ink's limit, as the fields show them.
    int m_nCurrentInk = 0;
    int m_nLinearized = 100;
    double m_dDensity = 0.0;
    double m_dActualInk = 0.0;

    // The field handlers; each takes the value the user left in its field.
    void SelectInk(int index, double typedDensity);
    void DensityEdited(double density);
    void LinearizedEdited(int linearized);
    void ActualInkEdited(double actual);

    // The instrument: Connect makes it (null leaves the model unconnected,
    // the instrument has said why), Disconnect deletes it.
    bool ConnectOrDisconnect();
    CMeasureDevice* Device() const { return m_device.get(); }
    bool IsEyeOne() const;
    void SelectMode(int scanning);
    void MediaMeasure();

    // A result from the instrument: the rows written, in order.
    std::vector<int> OnMeasureResult(const MeasurementBatch& batch);
    // Rows whose density does not rise with the ink amount.
    std::vector<int> DensityCheck() const { return DensityCheckMarks(m_tables.rows); }
    // The selected row becomes the current one (row 0 counts as 1).
    void SelectRow(int row);
    // False for the paper row or no row.
    bool DeleteBlock(int row);
    // Ends the instrument, settles the limits and hands the tables out.
    CardTables Return(double typedDensity);
    // Ends the instrument (any close).
    void Close();

private:
    InkLimitEntry* CurrentInk();
    void Sync();
    void Derive();

    CardTables m_tables;
    double m_dPaperDensity = 0.0;
    Factory m_factory;
    std::unique_ptr<CMeasureDevice> m_device;
    int m_nCurrentRow = 1;
};

}  // namespace orv
