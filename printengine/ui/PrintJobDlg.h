#pragma once
// Print Job: what is about to print (printer, resolution, size and offset in
// the user's unit), where it goes (printer, RIP file or both), copies and
// their distance, and with production logging the checked operator, the
// material and the print number. CPrintJobPrompt puts it behind the print
// engine's question, from whichever thread the engine asks.

#include <QDialog>
#include <QObject>
#include <functional>

#include "printengine/JobDialogValues.h"
#include "printengine/PrintJobOptions.h"
#include "printengine/ui/JobDialogWidgets.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class CPrintJobDlg : public QDialog {
    Q_OBJECT
public:
    CPrintJobDlg(CAdoConnection* connection, int unit, QWidget* parent = nullptr);
    ~CPrintJobDlg() override;

    void SetJobInfo(const orv::PrintJobInfo& info);
    // The save-file chooser; tests set their own. Empty text: cancelled.
    std::function<QString(QWidget*, const QString& suggested)> chooseFile;
    void OnChooseFile();
    void OnOutput();
    void accept() override;
    const orv::PrintJobChoice& Choice() const { return m_choice; }

    QLabel* m_printer;
    QLabel* m_resolution;
    QLabel* m_size;
    QLabel* m_offset;
    QLabel* m_unitLabel;
    QLineEdit* m_distance;
    QSpinBox* m_copies;
    QRadioButton* m_toPrinter;
    QRadioButton* m_toRip;
    QRadioButton* m_toBoth;
    QLineEdit* m_ripPath;
    QPushButton* m_browse;
    QComboBox* m_operator;
    QLineEdit* m_password;
    QComboBox* m_material;
    QComboBox* m_printNumber;
    // Shown while production logging is off: the job will not be recorded.
    QLabel* m_notKept;

private:
    ProductionBoxes Boxes() const;
    orv::JobOutput Output() const;

    CAdoConnection* m_connection;
    int m_unit;
    orv::PrintJobChoice m_choice;
};

// The print engine's Print Job question on the GUI thread; the stop reason
// goes to the production dialogs' hook (-1 until one is installed).
class CPrintJobPrompt : public QObject, public orv::IPrintJobPrompt {
    Q_OBJECT
public:
    explicit CPrintJobPrompt(std::function<QWidget*()> parent = {});
    bool AskPrintJob(const orv::PrintJobInfo& info, orv::PrintJobChoice& choice) override;
    // The dialogs' registry's owned command ID_OWNED_STOP_REASON
    // (int(QWidget* owner, CAdoConnection*)); -1 without one.
    int AskStopReason(CAdoConnection* connection) override;

private:
    std::function<QWidget*()> m_parent;
};
