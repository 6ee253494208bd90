/*
 * Keeps the current ink's density limit consistent in three forms while the patch table beneath it
 * changes. Each field handler first rereads the paper density from row 0, then brings the other
 * forms into line with the edited one through the curve functions. Those conversions depend on the
 * highest density per ink, so a measurement batch or a deleted row is followed by a new scan. An
 * edited limit reaches its ink's entry only when another ink is selected or the tables are
 * returned.
 */
#include "measure/InkParamMeasure.h"

#include <algorithm>

namespace orv {

CInkParamMeasureModel::CInkParamMeasureModel(CardTables tables, double paperDensity,
                                             Factory factory)
    : m_tables(std::move(tables)), m_dPaperDensity(paperDensity), m_factory(std::move(factory)) {
    // Sync reads row 0 unchecked, so the table must hold at least the paper row; DeleteBlock
    // refuses row 0 and keeps it that way.
    if (m_tables.rows.empty()) {
        m_tables.rows.push_back({kPaperInk, "", "", "", "", ""});
    }
    ScanMaxDensity(m_tables.rows, m_tables.inks);
    m_nCurrentInk = 0;
    if (const InkLimitEntry* ink = CurrentInk()) {
        m_dDensity = ink->limit;
    }
    Derive();
}

CInkParamMeasureModel::~CInkParamMeasureModel() {
    Close();
}

// Null for an empty ink list or an index outside it. The pointer goes into the vector, so it holds
// only while the ink list keeps its size.
InkLimitEntry* CInkParamMeasureModel::CurrentInk() {
    if (m_nCurrentInk < 0 || m_nCurrentInk >= static_cast<int>(m_tables.inks.size())) {
        return nullptr;
    }
    return &m_tables.inks[static_cast<std::size_t>(m_nCurrentInk)];
}

void CInkParamMeasureModel::Sync() {
    // An empty density cell reads as 0 and replaces the value given to the constructor.
    m_dPaperDensity = CellNumber(m_tables.rows[0][kPatchDensity]);
}

void CInkParamMeasureModel::Derive() {
    const InkLimitEntry* ink = CurrentInk();
    if (ink == nullptr) {
        m_nLinearized = 100;
        return;
    }
    m_nLinearized = LinearizedFromDensity(m_dDensity, m_dPaperDensity, ink->highest);
    // The old amount goes in as the fallback for a density the curve does not reach.
    m_dActualInk = ActualInkFromDensity(m_tables.rows, *ink, m_dDensity, m_dActualInk);
}

void CInkParamMeasureModel::SelectInk(int index, double typedDensity) {
    Sync();
    if (InkLimitEntry* ink = CurrentInk()) {
        // The typed density belongs to the ink being left, so it must be stored before the index
        // moves.
        ink->limit = ClampDensity(typedDensity, m_dPaperDensity, ink->highest);
    }
    m_nCurrentInk = index;
    InkLimitEntry* ink = CurrentInk();
    if (ink == nullptr) {
        return;
    }
    // A later scan may have lowered the highest density: a limit of 1.80 against 1.65 becomes
    // 1.65.
    if (ink->limit > ink->highest) {
        ink->limit = ink->highest;
    }
    m_dDensity = ink->limit;
    Derive();
}

void CInkParamMeasureModel::DensityEdited(double density) {
    Sync();
    const InkLimitEntry* ink = CurrentInk();
    m_dDensity = ink != nullptr ? ClampDensity(density, m_dPaperDensity, ink->highest) : density;
    Derive();
}

void CInkParamMeasureModel::LinearizedEdited(int linearized) {
    Sync();
    m_nLinearized = std::clamp(linearized, 0, 100);
    const InkLimitEntry* ink = CurrentInk();
    if (ink == nullptr) {
        return;
    }
    m_dDensity = DensityFromLinearized(m_nLinearized, m_dPaperDensity, ink->highest);
    // Only the amount is recomputed; the typed percentage stays instead of being derived back from
    // the density.
    m_dActualInk = ActualInkFromDensity(m_tables.rows, *ink, m_dDensity, m_dActualInk);
}

void CInkParamMeasureModel::ActualInkEdited(double actual) {
    Sync();
    const InkLimitEntry* ink = CurrentInk();
    if (ink == nullptr) {
        return;
    }
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
    m_dActualInk = std::clamp(actual, 0.0, std::max(0.0, ink->highestAt));
    m_dDensity = DensityFromActualInk(m_tables.rows, *ink, m_dActualInk, m_dDensity);
    m_nLinearized = LinearizedFromDensity(m_dDensity, m_dPaperDensity, ink->highest);
}

bool CInkParamMeasureModel::ConnectOrDisconnect() {
    if (m_device) {
        Close();
        // True here means disconnected; the caller must look at Device() to tell the two outcomes
        // apart.
        return true;
    }
    if (!m_factory) {
        return false;
    }
    m_device = m_factory();
    if (m_device && IsEyeOne()) {
        m_device->SetMeasureMode(0, 0);
    }
    return m_device != nullptr;
}

bool CInkParamMeasureModel::IsEyeOne() const {
    return m_device != nullptr && SameInkName(m_device->Name(), "Eye_one");
}

void CInkParamMeasureModel::SelectMode(int scanning) {
    if (m_device) {
        m_device->SetMeasureMode(scanning != 0 ? 1 : 0, 0);
    }
}

void CInkParamMeasureModel::MediaMeasure() {
    if (m_device) {
        m_device->RequestPaperWhite();
    }
}

std::vector<int> CInkParamMeasureModel::OnMeasureResult(const MeasurementBatch& batch) {
    std::vector<int> written = PutMeasurement(m_tables.rows, m_nCurrentRow, batch);
    ScanMaxDensity(m_tables.rows, m_tables.inks);
    // The linearised value stays; the density limit follows the new curve.
    LinearizedEdited(m_nLinearized);
    return written;
}

void CInkParamMeasureModel::SelectRow(int row) {
    const int count = static_cast<int>(m_tables.rows.size());
    if (row >= 0 && row < count) {
        m_nCurrentRow = std::max(row, 1);
    }
}

bool CInkParamMeasureModel::DeleteBlock(int row) {
    const int count = static_cast<int>(m_tables.rows.size());
    if (row <= 0 || row >= count) {
        return false;
    }
    m_tables.rows.erase(m_tables.rows.begin() + row);
    ScanMaxDensity(m_tables.rows, m_tables.inks);
    if (row == count - 1 && m_nCurrentRow > 1) {
        --m_nCurrentRow;
    }
    // count is the size before the erase, so count - 2 is the last remaining index. With five rows
    // and the current row 4, deleting row 4 leaves 3. When only the paper remains the result is 1,
    // and PutMeasurement returns before using it for a patch.
    m_nCurrentRow = std::max(1, std::min(m_nCurrentRow, count - 2));
    return true;
}

CardTables CInkParamMeasureModel::Return(double typedDensity) {
    Close();
    Sync();
    m_dDensity = typedDensity;
    if (InkLimitEntry* ink = CurrentInk()) {
        if (m_dDensity > ink->highest) {
            m_dDensity = ink->highest;
            m_nLinearized = 100;
        } else if (m_dDensity < 0.0) {
            m_dDensity = 0.0;
            m_nLinearized = 0;
        }
        ink->limit = m_dDensity;
    }
    // Inks not selected since the last scan may still hold limits above their highest density.
    for (InkLimitEntry& e : m_tables.inks) {
        e.limit = std::min(e.limit, e.highest);
    }
    return m_tables;
}

void CInkParamMeasureModel::Close() {
    m_device.reset();
}

}  // namespace orv
