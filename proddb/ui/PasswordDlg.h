#pragma once
// Dialog 10123: the administrator password in front of the management and
// export dialogs.

#include <QDialog>

class CProduceDB;
class QLineEdit;
class QPushButton;

class CPasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPasswordDlg(CProduceDB& db, QWidget* parent = nullptr);
    void OnOK();

    QLineEdit* m_password;
    QPushButton* m_ok;

private:
    CProduceDB& m_db;
};
