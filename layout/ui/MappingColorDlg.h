#pragma once
// The colour-mapping dialogs of a layout block: CMappingColorDlg (dialog
// 467), the block's picture where a click adds the colour under it, the
// working list of mapped colours beside it and the selected colour blinking
// in the picture; and CModifyMappingDlg (dialog 469), one entry's tolerance,
// CMYK and inks in an editable grid. Their rules are ModifyMappingRules and
// the working list g_mappedColors.

#include <QDialog>
#include <QImage>
#include <QTimer>
#include <string>
#include <vector>

#include "color/MappedColor.h"

class CListCtrlEx;
class CMappedColorListCtrl;
class CMappingColorPreview;
class CProfile;
class QCheckBox;
class QPushButton;

class CMappingColorDlg : public QDialog {
    Q_OBJECT
public:
    // image: the block's picture; imageMode 3 for RGB sources, else CMYK.
    CMappingColorDlg(CProfile& profile, const QImage& image, int imageMode,
                     QWidget* parent = nullptr);
    // One step of the blink: the selected colour is marked every other step.
    void Tick();
    bool Marking() const { return m_marking; }

    CMappedColorListCtrl* m_list = nullptr;     // 1686
    CMappingColorPreview* m_preview = nullptr;  // over 1632
    QCheckBox* m_inkValue = nullptr;            // 1723
    QTimer m_blink;

private:
    CProfile& m_profile;
    bool m_marking = false;
};

class CModifyMappingDlg : public QDialog {
    Q_OBJECT
public:
    CModifyMappingDlg(MappedColor& entry, int index, bool percent, QWidget* parent = nullptr);
    // AllInk: rows for the printer's main inks the grid lacks.
    void OnAllInk(const std::vector<std::string>& mainInks);
    // OK: the grid read back into the entry.
    void accept() override;

    CListCtrlEx* m_grid = nullptr;    // 1721
    QPushButton* m_allInk = nullptr;  // 1722

private:
    MappedColor& m_entry;
    int m_index;
    bool m_percent;
};

// The printer's main inks, empty when its settings cannot be read.
std::vector<std::string> CurrentMainInks();
