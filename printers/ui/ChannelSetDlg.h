#pragma once
// Printer Channel Set: which of the colour data file's measured channels
// each of the printer's first eight channels takes, saved as a new file or
// over the old one; TestBar prints the ink test bar. A thin shell over
// CChannelSetModel.

#include <QDialog>
#include <array>

#include "printers/ChannelSetModel.h"
#include "printers/ui/PrinterUiSupport.h"

class QLabel;

class CChannelSetDlg : public QDialog {
    Q_OBJECT
public:
    explicit CChannelSetDlg(QWidget* parent = nullptr);

    // Stores the path and reads the file; false when it cannot be shown.
    bool SetPathAndRead(const std::string& path);

    void OnSave();
    void OnSaveAs();
    void OnTestBar();

    const CChannelSetModel& Model() const { return m_model; }

    orv::printerui::AskFileFunction m_askFile;

    std::array<QLabel*, CChannelSetModel::kSlots> m_labels{};
    std::array<QComboBox*, CChannelSetModel::kSlots> m_slots{};
    QLineEdit* m_path;
    QPushButton* m_save;
    QPushButton* m_saveAs;
    QPushButton* m_testBar;
    QPushButton* m_back;

private:
    void ShowModel();
    std::array<std::string, CChannelSetModel::kSlots> SlotTexts() const;
    void Write(const std::string& path);

    CChannelSetModel m_model;
};
