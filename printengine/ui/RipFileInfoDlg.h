#pragma once
// RIP File Info: counts the dots of a RIP file per ink, shows the ink amount
// at a drop volume and a histogram of the run lengths, and saves a report.

#include <QDialog>
#include <functional>

#include "printengine/DotCounter.h"

class CCommandRegistry;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QWidget;

class CRipFileInfoDlg : public QDialog {
    Q_OBJECT
public:
    explicit CRipFileInfoDlg(QWidget* parent = nullptr);
    ~CRipFileInfoDlg() override;

    void OnBrowse();
    void OnCount();
    void OnSave();
    // Redraws the chart and both texts for the ink; false when the drop
    // volume is outside 1..300 (the range message was shown).
    bool DrawInkChart(int ink);

    const CDotCounter& Counter() const { return m_counter; }

    QLineEdit* m_path;
    QComboBox* m_inks;
    QWidget* m_chart;
    QLabel* m_dots;
    QLineEdit* m_drop;
    QLabel* m_inkAmount;
    QProgressBar* m_progress;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class ProgressAdapter;
    CDotCounter m_counter;
    std::unique_ptr<ProgressAdapter> m_progressAdapter;
    int m_chartInk = -1;
};

// Registers RIP File Info (20190); the dialog's parent comes from the caller.
void RegisterPrintEngineUi(CCommandRegistry& registry, std::function<QWidget*()> parent);
