#pragma once
// Dialog 10122: a day range of jobs into a CSV file, optionally removed.

#include <QDialog>
#include <cstdint>
#include <vector>

class CProduceDB;
class QCheckBox;
class QDateEdit;
class QLineEdit;
class QProgressBar;
class QPushButton;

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
