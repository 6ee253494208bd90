#pragma once
// The layout's small modal dialogs over LayoutDialogRules: Position, Output
// Size, Image Block Information, Image Metric, Image Margin and Duplicate.
// Each only moves values between its widgets and the rules' records; the
// commands that open them live in LayoutDialogs.cpp.

#include <QDialog>
#include <array>

#include "layout/LayoutDialogRules.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class CLayoutModel;

// A text of the string table.
QString DialogText(int id);
// A double as the dialogs write one: the shortest text that reads back.
QString DialogNumber(double value);

// A field's number; false after the refusal text (61713 numbers, 61712
// integers) was shown and the field got the focus back with its text selected.
bool ReadNumberField(QLineEdit* field, double& value);
bool ReadIntegerField(QLineEdit* field, int& value);

// Dialog 395 "Position": H and V in the unit of the combo.
class CPositionDlg : public QDialog {
    Q_OBJECT
public:
    CPositionDlg(const DialogValuePair& start, QWidget* parent = nullptr);
    // OK: reads both values; false keeps the dialog open.
    bool OnOK();
    void OnUnitChanged(int index);
    DialogValuePair Values() const { return m_values; }

    QLineEdit* m_h = nullptr;     // 1580
    QLineEdit* m_v = nullptr;     // 1581
    QComboBox* m_unit = nullptr;  // 1573

private:
    bool ReadFields();
    void ShowFields();
    DialogValuePair m_values;
};

// Dialog 10017 "Output Size": Width and Height with Constrain Proportion.
class COutputSizeDlg : public QDialog {
    Q_OBJECT
public:
    COutputSizeDlg(CLayoutModel& model, const LayoutDialogRules::OutputSizeState& start,
                   QWidget* parent = nullptr);
    bool OnOK();
    void OnUnitChanged(int index);
    const LayoutDialogRules::OutputSizeState& Values() const { return m_state; }

    QCheckBox* m_constrain = nullptr;  // 1582
    QLineEdit* m_width = nullptr;      // 1583
    QLineEdit* m_height = nullptr;     // 1584
    QComboBox* m_unit = nullptr;       // 1574

private:
    // A typed side drives the other while the box is ticked and it has the focus.
    void OnSideEdited(bool widthEdited);
    bool ReadFields();
    void ShowFields();
    CLayoutModel& m_model;
    LayoutDialogRules::OutputSizeState m_state;
};

// Dialog 400 "Image Block Information": read-only path, position and size.
class CImageBlockInfoDlg : public QDialog {
    Q_OBJECT
public:
    CImageBlockInfoDlg(const LayoutDialogRules::BlockInfoTexts& texts, QWidget* parent = nullptr);

    QLabel* m_path = nullptr;      // 1555
    QLabel* m_position = nullptr;  // 1550
    QLabel* m_size = nullptr;      // 1551
};

// Dialog 242 "Image Information": eight read-only lines on the active
// layer's image (all empty without one).
class CImageInfoDlg : public QDialog {
    Q_OBJECT
public:
    CImageInfoDlg(const LayoutDialogRules::ImageInfoTexts* texts, QWidget* parent = nullptr);
    // 1268, 1158, 1170, 1175, 1171, 1172, 1173, 1174, top to bottom.
    std::array<QLabel*, 8> m_lines{};
};

// Dialog 413 "Image Metric": Mm, Cm or Inch.
class CImageMetricDlg : public QDialog {
    Q_OBJECT
public:
    CImageMetricDlg(int choice, QWidget* parent = nullptr);
    // The choice when the dialog closed; Esc leaves the starting one.
    int Choice() const;

    std::array<QRadioButton*, 3> m_radios{};  // 1027, 1052, 1053

private:
    int m_nChoice;
};

// Dialog 446 "Image Margin": the four margins in the unit setting.
class CImageMarginDlg : public QDialog {
    Q_OBJECT
public:
    CImageMarginDlg(const ImageMarginValues& cm, int unitSetting, QWidget* parent = nullptr);
    bool OnOK();
    // The margins in centimetres after OK.
    ImageMarginValues Values() const { return m_cm; }

    QLineEdit* m_top = nullptr;     // 1665
    QLineEdit* m_bottom = nullptr;  // 1666
    QLineEdit* m_left = nullptr;    // 1667
    QLineEdit* m_right = nullptr;   // 1668

private:
    int m_unit;
    ImageMarginValues m_cm;
};

// Dialog 10016 "Duplicate": how many copies, and of the whole tile group.
class CDuplicateDlg : public QDialog {
    Q_OBJECT
public:
    CDuplicateDlg(bool tileOffered, QWidget* parent = nullptr);
    bool OnOK();
    DuplicateChoice Values() const { return m_choice; }

    QCheckBox* m_tile = nullptr;   // 1578
    QLineEdit* m_count = nullptr;  // 1579

private:
    DuplicateChoice m_choice;
};
