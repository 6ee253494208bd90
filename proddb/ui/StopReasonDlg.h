#pragma once
// Dialog 131: why a job did not end normally.

#include <QDialog>
#include <vector>

#include "proddb/ProductionAdmin.h"

class CProduceDB;
class QComboBox;
class QPushButton;

class CStopReasonDlg : public QDialog {
    Q_OBJECT
public:
    explicit CStopReasonDlg(CProduceDB& db, QWidget* parent = nullptr);
    // On the print job's own connection (the print engine's question).
    explicit CStopReasonDlg(CAdoConnection& connection, QWidget* parent = nullptr);
    void OnOK();

    QComboBox* m_reason;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    // The chosen StopReasonID; -1 until OK (no reason).
    int m_nStopReasonID = -1;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::vector<StopReasonRow> m_rows;
};
