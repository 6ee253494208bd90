#pragma once
// Pick Color: the program's colour picker. The colour in HSB, RGB, Lab and
// CMYK edits, a two-dimensional colour field and a slider over the chosen
// component, the new and old colour, an instrument's measurement and a
// switch to the colour books. A shell over CPickColorModel.

#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <array>

#include "color/EyeOneLink.h"
#include "color/PickColorModel.h"

class QButtonGroup;
class QPainter;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class CPickColorDlg;
class CColorBooksDlg;

// The colour field (1032): the model's field picture and its marker.
class CPickerField : public QWidget {
    Q_OBJECT
public:
    explicit CPickerField(CPickColorDlg& dialog);
    void Invalidate() {
        m_valid = false;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CPickColorDlg& m_dialog;
    QImage m_picture;
    bool m_valid = false;
};

// The slider (1033): one colour per row.
class CPickerSlider : public QWidget {
    Q_OBJECT
public:
    explicit CPickerSlider(CPickColorDlg& dialog);
    void Invalidate() {
        m_valid = false;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CPickColorDlg& m_dialog;
    QImage m_picture;
    bool m_valid = false;
};

// The swatch (1016): the new colour above the old one, each with its tip; a
// click brings the old colour back.
class CPickerSwatch : public QWidget {
    Q_OBJECT
public:
    CPickerSwatch(std::function<QColor(bool upper)> colour, std::function<QString(bool upper)> tip,
                  std::function<void()> click, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::function<QColor(bool)> m_colour;
    std::function<QString(bool)> m_tip;
    std::function<void()> m_click;
};

class CPickColorDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPickColorDlg(QWidget* parent = nullptr);
    ~CPickColorDlg() override;

    // IDOK or IDCANCEL.
    int DoModal();

    // Handlers.
    void OnEdit(int field);
    void OnModelSelection(int selection);
    void OnColorBooks();
    void OnMeasure();
    void OnTimer();
    // Puts the model's colour into the edits, markers and drawings.
    void Refresh();

    // The field's and the slider's rectangles in the dialog's coordinates.
    PickerRect FieldRect() const;
    PickerRect SliderRect() const;

    CPickColorModel m_model;
    // The books dialog that opened this picker (it then hands its colour
    // back and ends with Cancel instead of opening another).
    CColorBooksDlg* m_pParentBooksDlg = nullptr;
    std::array<QRadioButton*, 9> m_radios{};
    QButtonGroup* m_modelGroup;
    std::array<QLineEdit*, CPickColorModel::kEditCount> m_edits{};
    CPickerField* m_field;
    CPickerSlider* m_slider;
    CPickerSwatch* m_swatch;
    QToolButton* m_measure;
    QPushButton* m_colorBooks;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QTimer m_timer;  // 1001, every second
    CEyeOneMeasureButton m_measureButton;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool InSliderReach(QPoint point) const;
    void ApplyMeasureLook();
    void TakeLab(PickerLab lab);
    int m_nDrag = 0;  // 0 none, 1 field, 2 slider
    bool m_bPainted = false;
};

// Opens the picker on a colour in a layout (0 HSB, 1 RGB, 2 Lab, 3 CMYK, 4
// R, G, B bytes, 5 a 0x00BBGGRR value) and on OK writes the chosen colour in
// the output layout; the output is untouched on Cancel. IDOK or IDCANCEL.
int PickColor(const void* colourIn, int inLayout, void* colourOut, int outLayout);
