#pragma once
// The production database's dialogs: Database management, Produce Record
// Query, Export Tables, Stop Reason, Password and Admin Password Set. Each
// works on the connection of the CProduceDB its caller made; the rules and
// queries are the engine's (proddb/ProductionAdmin.h, ProductionQuery.h,
// ProductionCsv.h).

#include <QDialog>
#include <cstdint>
#include <vector>

#include "proddb/ProductionAdmin.h"
#include "proddb/ProductionQuery.h"

class CProduceDB;
class CListCtrlEx;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabBar;

// Dialog 129: the four tables, the ink table and the system parameters.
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
    int m_nClickedRow = -1;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FillTabRows();
    CProduceDB& m_db;
    SystemParameters m_parameters;
    bool m_bParametersRead = false;
};

// Dialog 10121: the jobs of a day range, one job's inks or several jobs'
// totals, and the listed jobs as CSV.
class CRecordQueryDlg : public QDialog {
    Q_OBJECT
public:
    explicit CRecordQueryDlg(CProduceDB& db, QWidget* parent = nullptr);

    void OnQuery();
    void OnReset();
    void OnJobListClick();
    // folder: where the file goes (the folder browser's choice when empty).
    void OnExport(QString folder = {});

    QComboBox* m_operator;
    QComboBox* m_printNo;
    QCheckBox* m_contains;
    QDateEdit* m_from;
    QDateEdit* m_to;
    QPushButton* m_query;
    QPushButton* m_reset;
    QPushButton* m_export;
    CListCtrlEx* m_jobList;
    CListCtrlEx* m_inkList;
    QLabel* m_jobText;
    // Shown while production logging is off: no job is being recorded.
    QLabel* m_notKept;
    // The rows of the last query, as Export writes them.
    std::vector<RecordRow> m_rows;
    DayRange m_queriedRange;

private:
    DayRange Range() const;
    CProduceDB& m_db;
    CalendarDay m_firstStart;
    CalendarDay m_lastStart;
};

// Dialog 10122: a day range of jobs into a CSV file, optionally removed.
class CExportTablesDlg : public QDialog {
    Q_OBJECT
public:
    explicit CExportTablesDlg(CProduceDB& db, QWidget* parent = nullptr);

    void OnBrowse();
    void OnOK();

    QDateEdit* m_from;
    QDateEdit* m_to;
    QCheckBox* m_deleteExported;
    QLineEdit* m_folder;
    QPushButton* m_browse;
    QProgressBar* m_progress;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    // The jobs the last export wrote.
    std::vector<std::int64_t> m_lastExported;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CProduceDB& m_db;
};

// Dialog 131: why a job did not end normally.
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

// Dialog 10123: the administrator password in front of the management and
// export dialogs.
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

// Dialog 480: changes the administrator password.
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

// Installs the dialogs behind CProduceDB's Run...Dialog and AskStopReason,
// and the view commands 20199 to 20201 (each on a database made for it).
void RegisterProduceDbUi();
void UnregisterProduceDbUi();
