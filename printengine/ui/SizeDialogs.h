#pragma once
// Repeat (a block's step-and-repeat: counts or sizes across and down and a
// shift fraction) and Printer Output Size Adjust (the printer's size
// correction), thin shells over the engine's rules.

#include <QDialog>
#include <memory>

#include "printengine/SizeDialogValues.h"

class QLineEdit;
class QListWidget;
class QRadioButton;
class QSpinBox;

class CRepeatDlg : public QDialog {
    Q_OBJECT
public:
    CRepeatDlg(const orv::RepeatDialogValues& values, int unit, QWidget* parent = nullptr);
    ~CRepeatDlg() override;
    const orv::RepeatDialogValues& Values() const { return m_rules.Values(); }
    void accept() override;

    QSpinBox* m_denominator;
    QSpinBox* m_numerator;
    QLineEdit* m_countDown;
    QLineEdit* m_countAcross;
    QLineEdit* m_sizeDown;
    QLineEdit* m_sizeAcross;
    QRadioButton* m_horizontal;
    QRadioButton* m_vertical;

private:
    void Show();

    orv::RepeatRules m_rules;
    bool m_filling = true;
};

// Runs the Repeat dialog in the application's unit; true after OK with the results in values.
bool RunRepeatDialog(orv::RepeatDialogValues& values);

class COutputSizeAdjustDlg : public QDialog {
    Q_OBJECT
public:
    explicit COutputSizeAdjustDlg(QWidget* parent = nullptr);
    ~COutputSizeAdjustDlg() override;
    void accept() override;

    QLineEdit* m_softWidth;
    QLineEdit* m_trueWidth;
    QLineEdit* m_softLength;
    QLineEdit* m_trueLength;
};

// Dialog 448: the records of the system folder's printed-area file.
class CPrintedAreaDlg : public QDialog {
    Q_OBJECT
public:
    // The file defaults to <program folder>/system/xjprtarea.sys.
    explicit CPrintedAreaDlg(QWidget* parent = nullptr, const QString& file = {});
    ~CPrintedAreaDlg() override;
    QListWidget* m_list;
};
