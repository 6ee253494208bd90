#pragma once
// CheckBar Setting: the side, ink strength, width and distance of the check
// bar a print layout prints beside its job. Width and distance are shown
// and returned in the operator's unit; RunCheckBarSetDialog converts them
// from and back to the layout's millimetres.

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CCheckBarSetDlg : public QDialog {
    Q_OBJECT
public:
    // unit: the application's unit (its low four bits count).
    explicit CCheckBarSetDlg(int unit, QWidget* parent = nullptr);

    // Moves the members into the controls (the dialog's opening).
    void ShowMembers();
    void OnOK();

    int m_nPos = 0;
    int m_nColor = 0;
    double m_dDistance = 0;
    double m_dWidth = 0;

    QComboBox* m_comboPos;
    QLineEdit* m_color;
    QLineEdit* m_distance;
    QLineEdit* m_width;
    QLabel* m_distanceUnit;  // 1589
    QLabel* m_widthUnit;     // 1588
    QPushButton* m_ok;
    QPushButton* m_cancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    int m_unit;
    bool m_shown = false;
};
