/*
 * The form's widgets are public; the database is a borrowed reference that has to outlive the
 * dialog.
 */
#pragma once
// Dialog 480: changes the administrator password.

#include <QDialog>

class CProduceDB;
class QLineEdit;
class QPushButton;

class CAdminPasswordSetDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAdminPasswordSetDlg(CProduceDB& db, QWidget* parent = nullptr);
    void OnOK();

    QLineEdit* m_old;
    QLineEdit* m_new;
    QLineEdit* m_again;
    QPushButton* m_ok;

private:
    CProduceDB& m_db;
};
