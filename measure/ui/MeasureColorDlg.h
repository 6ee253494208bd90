#pragma once
// Dialog 358 "MeasureColor" over CMeasureColorModel: the current printer's
// ink table, the total-ink limit, the ink adjustment and the light-ink usage,
// and the buttons that print, measure, edit, load and save the colour data.

#include <QDialog>
#include <functional>
#include <memory>

#include "measure/ui/MeasureColorModel.h"

class CEditListCtrl;
class QCheckBox;
class QLineEdit;
class QSlider;

namespace orv {

class CMeasureColorDlg : public QDialog {
    Q_OBJECT
public:
    // `blockParameter` runs the colour block parameter dialog (empty: none).
    CMeasureColorDlg(Context& ctx, CMeasureColorModel::InkParamRunner runner,
                     std::function<void(QWidget*)> blockParameter,
                     std::unique_ptr<CInkCalibration> calibration = nullptr,
                     QWidget* parent = nullptr);
    ~CMeasureColorDlg() override;

    // False when no printer could be made: the dialog then ends at once.
    bool Opened() const { return m_opened; }
    CMeasureColorModel& Model() { return m_model; }
    std::vector<std::string> ListCells() const;

    void accept() override;
    int exec() override;

private:
    bool TakeData();
    void ShowData();
    void FillList();

    CMeasureColorModel m_model;
    std::function<void(QWidget*)> m_blockParameter;
    bool m_opened = false;
    CEditListCtrl* m_list = nullptr;
    QLineEdit* m_limit = nullptr;
    QCheckBox* m_adjust = nullptr;
    QSlider* m_light = nullptr;
};

}  // namespace orv
