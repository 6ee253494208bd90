#pragma once
// Dialog 10121: the jobs of a day range, one job's inks or several jobs'
// totals, and the listed jobs as CSV.

#include <QDialog>
#include <vector>

#include "proddb/ProductionQuery.h"

class CProduceDB;
class CListCtrlEx;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;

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
