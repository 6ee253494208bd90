/*
 * One list serves all the tabs, so the handlers act on the tab that is current and the row last
 * clicked.
 */
#pragma once
// Dialog 129: the four tables, the ink table and the system parameters.

#include <QDialog>

#include "proddb/ProductionAdmin.h"

class CProduceDB;
class CListCtrlEx;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabBar;

class CDatabaseManageDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDatabaseManageDlg(CProduceDB& db, QWidget* parent = nullptr);

    void OnTabChange(int tab);
    void OnAdd();
    void OnDelete();
    void OnCellEdited(int row, int column);
    void OnRefresh();
    void OnAdminPassword();
    void OnOK();

    QTabBar* m_tabs;
    CListCtrlEx* m_list;
    QPushButton* m_add;
    QPushButton* m_delete;
    QLineEdit* m_prefix;
    QLineEdit* m_washingInk;
    QLineEdit* m_nozzleSize;
    CListCtrlEx* m_inkList;
    QPushButton* m_refresh;
    QCheckBox* m_produceManage;
    QPushButton* m_adminPassword;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    // Row of m_list that OnDelete acts on; -1 after each reload or tab change.
    int m_nClickedRow = -1;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FillTabRows();
    CProduceDB& m_db;
    SystemParameters m_parameters;
    // True once m_parameters holds the stored record; OnOK writes the record back only then.
    bool m_bParametersRead = false;
};
