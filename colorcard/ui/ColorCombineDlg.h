#pragma once
// "Color Combine": ink values for each colour plane of an indexed block,
// with a preview of the plane being edited, and the colour sample printed
// beside the block. A shell over CColorCombineModel; CColorStepList draws
// the planes.

#include <QDialog>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <optional>

#include "colorcard/ColorCombine.h"

class CColorSampleBox;
class CPictureWnd;
class QDoubleSpinBox;
class QRadioButton;
class CProfile;

// The planes: each row its text and, in its last 100 pixels, a patch of its colour.
class CColorStepList : public QTableWidget {
    Q_OBJECT
public:
    CColorStepList(CColorCombineModel& model, QWidget* parent = nullptr);
    void Reload();
    int m_nCurrent = 0;

signals:
    void rowPressed(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CColorCombineModel& m_model;
};

class CColorCombineDlg : public QDialog {
    Q_OBJECT
public:
    // items: the block's own (combine mode 2) or empty.
    CColorCombineDlg(CProfile& profile, const PrintBlock& block, const RGBQUAD* palette,
                     std::vector<ColorCombineItem> items, QWidget* parent = nullptr);

    CColorCombineModel m_model;
    CColorStepList* List() const { return m_list; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void TakeInk(CColorCombineModel::InkEdit which, QDoubleSpinBox* edit);
    void ShowEdits();
    void ShowPreview(int row);
    void Ok();

    CProfile& m_profile;
    CPictureWnd* m_preview;
    CColorStepList* m_list;
    QDoubleSpinBox* m_ink[5];
    QRadioButton* m_cmyk;
    QRadioButton* m_cmykb;
    CColorSampleBox* m_sample;
};

// What OK hands back: the planes, the ink set and the sample settings.
struct ColorCombineChoice {
    std::vector<ColorCombineItem> items;
    int inkSet = 0;
    ColorSampleSettings sample;
};
std::optional<ColorCombineChoice> RunColorCombineDialog(const PrintBlock& block,
                                                        const RGBQUAD* palette,
                                                        std::vector<ColorCombineItem> items,
                                                        QWidget* parent);
