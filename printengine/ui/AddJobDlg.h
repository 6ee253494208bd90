#pragma once
// Add New Job: picks a RIP file, shows its size and preview, and takes the
// copies (or the output height), the distance between copies, the offset
// and, with production logging on, the operator, material and print number.

#include <QDialog>
#include <functional>
#include <optional>

#include "printengine/JobDialogValues.h"
#include "printengine/RipPrintJob.h"
#include "printengine/ui/JobDialogWidgets.h"

class CAdoConnection;
class CImagePreviewWnd;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;

class CAddJobDlg : public QDialog {
    Q_OBJECT
public:
    // A null connection: no production data asked.
    CAddJobDlg(CAdoConnection* connection, int unit, QWidget* parent = nullptr);
    ~CAddJobDlg() override;

    // The file chooser; tests set their own. Empty text: cancelled.
    std::function<QString(QWidget*, const QString& suggested)> chooseFile;

    void OnBrowse();
    // Opens the file as Browse does after the chooser.
    void LoadFile(const QString& path);
    void accept() override;
    // After OK: the job to add (millimetres).
    orv::RipJobRequest Result() const;
    const orv::AddJobValues& Values() const { return m_values; }

    QLabel* m_file;
    QLabel* m_height;
    QLabel* m_width;
    QFrame* m_previewFrame;       // 1078
    CImagePreviewWnd* m_preview;  // inside the frame, 4 pixels in
    QLineEdit* m_copies;
    QLineEdit* m_distance;
    QLineEdit* m_outputHeight;
    QLineEdit* m_offset;
    QComboBox* m_operator;
    QLineEdit* m_password;
    QComboBox* m_material;
    QComboBox* m_printNumber;

private:
    ProductionBoxes Boxes() const;
    void ShowValues();
    void ShowFileInfo();

    CAdoConnection* m_connection;
    std::string m_unitText;
    orv::AddJobValues m_values;
    orv::ProductionIds m_ids;
};

// Runs the dialog with the process's production database when asked.
std::optional<orv::RipJobRequest> RunAddJobDialog(QWidget* parent, CAdoConnection* connection);
