/*
 * Assigns the channels of a colour data file to the printer's channel slots and writes the result
 * to a file. SetPathAndRead has the model read the file and fills the lists from it, so it comes
 * before the dialog is of use. On saving, the choices are collected from the lists and handed to
 * the model together with the target path; neither kind of save closes the dialog. The test bar is
 * printed by a command registered elsewhere, looked up when the button is clicked.
 */
#include "printers/ui/ChannelSetDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Strings.h"
#include "printers/PrinterSetupHold.h"
#include "printers/ui/PrinterUiStrings.h"
#include "widgets/AppStrings.h"
#include "widgets/DialogCommands.h"

using orv::printerui::Tr;

CChannelSetDlg::CChannelSetDlg(QWidget* parent)
    : QDialog(parent), m_askFile(orv::printerui::QtFileDialog(this)) {
    setWindowTitle(Tr(IDS_CS_CAPTION));
    auto* slotsGroup = new QGroupBox(Tr(IDS_CS_CAPTION), this);
    auto* grid = new QGridLayout(slotsGroup);
    for (int k = 0; k < CChannelSetModel::kSlots; ++k) {
        auto* label = new QLabel(QString::fromStdString(FormatId(IDS_CS_SLOT, k + 1)), this);
        auto* box = new QComboBox(this);
        box->setMinimumWidth(120);
        // The buttons beside the lists have no action.
        auto* more = new QPushButton(QStringLiteral("..."), this);
        more->setFixedWidth(28);
        m_labels[static_cast<std::size_t>(k)] = label;
        m_slots[static_cast<std::size_t>(k)] = box;
        // Slots run down four rows and then start a new block of three columns. For k = 5 the row
        // is 1 and the column 3, so the label, list and button take columns 3, 4 and 5.
        const int row = k % 4;
        const int column = k / 4 * 3;
        grid->addWidget(label, row, column);
        grid->addWidget(box, row, column + 1);
        grid->addWidget(more, row, column + 2);
    }
    m_path = new QLineEdit(this);
    // The path is for display only; another file is reached through Save As.
    m_path->setEnabled(false);
    m_path->setMinimumWidth(360);
    m_save = new QPushButton(Tr(IDS_CS_SAVE), this);
    m_saveAs = new QPushButton(Tr(IDS_PU_SAVE_AS), this);
    m_testBar = new QPushButton(Tr(IDS_CS_TESTBAR), this);
    m_back = new QPushButton(Tr(IDS_CS_BACK), this);

    auto* fileGroup = new QGroupBox(Tr(IDS_CS_DENSITY_FILE), this);
    auto* fileLayout = new QHBoxLayout(fileGroup);
    fileLayout->addWidget(m_path, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_save);
    buttons->addWidget(m_saveAs);
    buttons->addWidget(m_testBar);
    buttons->addStretch(1);
    buttons->addWidget(m_back);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fileGroup);
    layout->addWidget(slotsGroup);
    layout->addLayout(buttons);

    connect(m_save, &QPushButton::clicked, this, &CChannelSetDlg::OnSave);
    connect(m_saveAs, &QPushButton::clicked, this, &CChannelSetDlg::OnSaveAs);
    connect(m_testBar, &QPushButton::clicked, this, &CChannelSetDlg::OnTestBar);
    connect(m_back, &QPushButton::clicked, this, &QDialog::reject);
}

// When the model cannot read the file, the controls keep what they showed before, and the caller
// learns from the result not to open the dialog.
bool CChannelSetDlg::SetPathAndRead(const std::string& path) {
    if (!m_model.SetPathAndRead(path)) {
        return false;
    }
    ShowModel();
    return true;
}

void CChannelSetDlg::ShowModel() {
    m_path->setText(QString::fromStdString(m_model.Path().string()));
    // The loop below holds references into this object, so it has to live until the loop ends.
    const auto shown = m_model.Slots();
    for (int k = 0; k < CChannelSetModel::kSlots; ++k) {
        const CChannelSetModel::Slot& s = shown[static_cast<std::size_t>(k)];
        QComboBox* box = m_slots[static_cast<std::size_t>(k)];
        box->clear();
        // Each entry keeps the name the model reads back; "None" shows in
        // the interface's language.
        for (const std::string& item : s.items) {
            box->addItem(
                item == CChannelSetModel::kNone ? Tr(IDS_CS_NONE) : QString::fromStdString(item),
                QString::fromStdString(item));
        }
        // The index counts within the items just added, so it can only be set after the list is
        // filled.
        box->setCurrentIndex(s.selected);
        box->setVisible(s.visible);
        m_labels[static_cast<std::size_t>(k)]->setVisible(s.visible);
    }
}

// Reads the data stored with each entry, not its visible text, because "None" is translated on
// screen while the model knows it as kNone. Hidden slots are included, and a list without a
// current entry yields an empty string.
std::array<std::string, CChannelSetModel::kSlots> CChannelSetDlg::SlotTexts() const {
    std::array<std::string, CChannelSetModel::kSlots> texts;
    for (int k = 0; k < CChannelSetModel::kSlots; ++k) {
        texts[static_cast<std::size_t>(k)] =
            m_slots[static_cast<std::size_t>(k)]->currentData().toString().toStdString();
    }
    return texts;
}

// Both ways of saving end here. A file error is reported and the dialog stays open with the
// choices intact, so the operator can try another path.
void CChannelSetDlg::Write(const std::string& path) {
    try {
        m_model.WriteColorDataFile(path, SlotTexts());
    } catch (const CFileException& e) {
        ShowFileError(e);
    }
}

void CChannelSetDlg::OnSave() {
    // Saving replaces the file the channels were read from, so any answer but Yes leaves it
    // untouched.
    if (ShowMessageBox(LoadString(IDS_PU_CHANNEL_LOST), MB_YESNO | MB_ICONQUESTION) == IDYES) {
        Write(m_model.Path().string());
    }
}

void CChannelSetDlg::OnSaveAs() {
    FileDialogRequest request;
    request.save = true;
    request.defaultExtension = "clr";
    request.initialPath = "default";
    request.filter = "Color Data(*.clr)|*.clr|All Files(*.*)|*.*||";
    // The file dialog itself asks before an existing file is replaced, which is why no message box
    // follows here as in OnSave.
    request.promptOverwrite = true;
    if (const auto chosen = m_askFile(request)) {
        Write(*chosen);
    }
}

void CChannelSetDlg::OnTestBar() {
    // Null means that no such command is registered; the click then does nothing and the loan is
    // not taken.
    const auto* printTestBar = FindOwnedCommand<void(QWidget*)>(ID_OWNED_PRINT_TEST_BAR);
    if (printTestBar == nullptr) {
        return;
    }
    // The set-up holds the printer; the test bar prints under its loan.
    const orv::PrinterSetupHold::Loan loan;
    // The loan is declared outside the try block, so it is still held while an error is being
    // reported and ends when the function returns.
    try {
        (*printTestBar)(this);
    } catch (...) {
        ReportException(std::current_exception());
    }
}
