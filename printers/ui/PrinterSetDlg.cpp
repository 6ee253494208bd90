/*
 * Moves values between the controls of a dialog and a CPrinterSetModel, which takes the decisions.
 * Typically a handler copies the controls into the model with TakeControls, calls one step of the
 * model and redraws with ShowModel, so the model is the state the handlers share. Where a step
 * answers with an enum, the dialog turns the answer into a message, a nested dialog or its own
 * closing. File choice and nested dialogs go through m_askFile and m_runDialog, so a caller can
 * replace both.
 */
#include "printers/ui/PrinterSetDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <filesystem>

#include "color/ColorManager.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "printers/ui/ChannelAdjustDlg.h"
#include "printers/ui/ChannelSetDlg.h"
#include "printers/ui/ModelSetupDlgs.h"
#include "printers/ui/PrinterUi.h"
#include "printers/ui/PrinterUiStrings.h"
#include "widgets/AppStrings.h"
#include "widgets/DialogCommands.h"

using orv::printerui::Tr;

// m_model is built on the object behind m_profile, so m_profile has to stay declared before it in
// the class: members are initialised in declaration order and destroyed in reverse. The widgets
// have the dialog as parent, and Qt deletes them with it.
CPrinterSetDlg::CPrinterSetDlg(QWidget* parent)
    : QDialog(parent),
      m_askFile(orv::printerui::QtFileDialog(this)),
      m_runDialog(orv::printerui::ExecDialog),
      m_profile(AppProfilePtr()),
      m_model(*m_profile) {
    setWindowTitle(Tr(IDS_PS_CAPTION));
    m_name = new QComboBox(this);
    m_port = new QComboBox(this);
    // A row of this box is an index into kPorts. ShowModel and TakeControls exchange only that
    // index, so the rows must keep the order of the table.
    for (const char* port : CPrinterSetModel::kPorts) {
        m_port->addItem(QString::fromLatin1(port));
    }
    m_modelLabel = new QLabel(Tr(IDS_PS_MODEL), this);
    m_modelList = new QComboBox(this);
    m_setup = new QPushButton(Tr(IDS_PS_SETUP), this);
    m_ipLabel = new QLabel(Tr(IDS_PS_NET_IP), this);
    m_ip = new QLineEdit(this);
    // Checks the shape only: one to four groups of one to three digits. Empty text matches too,
    // and the optional last dot lets an address such as 192.168. stand while it is being typed.
    m_ip->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^(\\d{1,3}(\\.\\d{1,3}){0,3}\\.?)?$")), m_ip));
    m_netPortLabel = new QLabel(Tr(IDS_PS_NET_PORT), this);
    m_netPort = new QLineEdit(this);
    // The validator only filters typing and still lets the field be emptied, so TakeControls
    // checks the range 0 to 65535 again when it reads the number.
    m_netPort->setValidator(new QIntValidator(0, 65535, m_netPort));

    m_colorFile = new QLineEdit(this);
    m_colorFile->setReadOnly(true);
    m_colorFile->setMinimumWidth(320);
    m_density = new QPushButton(Tr(IDS_PS_DENSITY), this);
    m_colorAdjust = new QPushButton(Tr(IDS_PS_COLOR_ADJUST), this);
    m_channelSet = new QPushButton(Tr(IDS_PS_CHANNEL_SET), this);
    m_icc = new QPushButton(Tr(IDS_PS_ICC), this);
    m_noColorManagement = new QCheckBox(Tr(IDS_PS_NO_CM), this);
    m_ok = new QPushButton(Tr(IDS_OK), this);
    // Enter in an edit field presses this button and so runs the checks of OnOK.
    m_ok->setDefault(true);
    m_cancel = new QPushButton(Tr(IDS_CANCEL), this);

    auto* printer = new QGroupBox(Tr(IDS_PS_PRINTER_GROUP), this);
    auto* grid = new QGridLayout(printer);
    grid->addWidget(new QLabel(Tr(IDS_PS_NAME), this), 0, 0);
    grid->addWidget(m_name, 0, 1);
    grid->addWidget(m_setup, 0, 2);
    grid->addWidget(new QLabel(Tr(IDS_PS_PORT), this), 1, 0);
    grid->addWidget(m_port, 1, 1);
    grid->addWidget(m_modelLabel, 2, 0);
    grid->addWidget(m_modelList, 2, 1);
    grid->addWidget(m_ipLabel, 3, 0);
    grid->addWidget(m_ip, 3, 1);
    grid->addWidget(m_netPortLabel, 4, 0);
    grid->addWidget(m_netPort, 4, 1);

    auto* color = new QGroupBox(Tr(IDS_PS_COLOR_GROUP), this);
    auto* colorLayout = new QVBoxLayout(color);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_colorFile, 1);
    fileRow->addWidget(m_density);
    colorLayout->addLayout(fileRow);
    auto* colorButtons = new QHBoxLayout;
    colorButtons->addWidget(m_colorAdjust);
    colorButtons->addWidget(m_channelSet);
    colorButtons->addWidget(m_icc);
    colorButtons->addStretch(1);
    colorLayout->addLayout(colorButtons);
    colorLayout->addWidget(m_noColorManagement);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(printer);
    layout->addWidget(color);
    layout->addLayout(buttons);

    connect(m_setup, &QPushButton::clicked, this, &CPrinterSetDlg::OnSetup);
    // activated and clicked come only from the operator, not from setCurrentIndex or setChecked.
    // ShowModel can therefore set the controls without starting these handlers again.
    connect(m_name, &QComboBox::activated, this, &CPrinterSetDlg::OnCloseupPrinterName);
    connect(m_port, &QComboBox::activated, this, &CPrinterSetDlg::OnSelchangePort);
    connect(m_density, &QPushButton::clicked, this, &CPrinterSetDlg::OnDensity);
    connect(m_colorAdjust, &QPushButton::clicked, this, &CPrinterSetDlg::OnColorAdjust);
    connect(m_channelSet, &QPushButton::clicked, this, &CPrinterSetDlg::OnChannelSet);
    connect(m_icc, &QPushButton::clicked, this, &CPrinterSetDlg::OnIccProfile);
    connect(m_noColorManagement, &QCheckBox::clicked, this, &CPrinterSetDlg::OnNoColorManagement);
    connect(m_ok, &QPushButton::clicked, this, &CPrinterSetDlg::OnOK);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Init comes first because ShowModel only copies what the model holds, including the index of
    // the selected printer and the enabled states.
    m_model.Init();
    ShowModel();
}

CPrinterSetDlg::~CPrinterSetDlg() = default;

// Redraws every control from the model, so text typed but not yet taken by TakeControls is lost. A
// handler that needs the typed values must take them before it calls this.
void CPrinterSetDlg::ShowModel() {
    {
        // Clearing and refilling the box would otherwise send index changes for the passing
        // states, first -1 and then the first row.
        const QSignalBlocker block(m_name);
        m_name->clear();
        for (const std::string& n : m_model.names) {
            m_name->addItem(QString::fromStdString(n));
        }
        m_name->setCurrentIndex(m_model.nameIndex);
    }
    {
        // The port rows were filled once in the constructor, so only the selection is set here.
        const QSignalBlocker block(m_port);
        m_port->setCurrentIndex(m_model.portIndex);
    }
    {
        const QSignalBlocker block(m_modelList);
        m_modelList->clear();
        for (const std::string& m : m_model.models) {
            m_modelList->addItem(QString::fromStdString(m));
        }
        // An index of -1 leaves the box without a selection, and TakeControls reads the same -1
        // back.
        m_modelList->setCurrentIndex(m_model.modelIndex);
    }
    const CPrinterSetModel::Controls& c = m_model.controls;
    m_port->setEnabled(c.portEnabled);
    m_modelLabel->setVisible(c.modelShown);
    m_modelList->setVisible(c.modelShown);
    m_setup->setEnabled(c.setupEnabled);
    switch (c.setupCaption) {
        case CPrinterSetModel::SetupCaption::Template:
            m_setup->setText(Tr(IDS_PS_SETUP));
            break;
        case CPrinterSetModel::SetupCaption::PrinterSetup:
            m_setup->setText(Tr(IDS_PU_PRINTER_SETUP));
            break;
        case CPrinterSetModel::SetupCaption::Properties:
            m_setup->setText(Tr(IDS_PU_PROPERTIES));
            break;
    }
    m_density->setEnabled(c.densityEnabled);
    // The casts give the braced list one element type; with QLineEdit and QLabel pointers mixed it
    // could not be deduced.
    for (QWidget* w : {static_cast<QWidget*>(m_ip), static_cast<QWidget*>(m_ipLabel),
                       static_cast<QWidget*>(m_netPort), static_cast<QWidget*>(m_netPortLabel)}) {
        w->setEnabled(c.networkEnabled);
    }
    m_icc->setEnabled(c.iccEnabled);
    // The path only goes from the model to the field. TakeControls does not read it back, so a new
    // file has to come through ChooseColorFile.
    m_colorFile->setText(QString::fromStdString(m_model.ColorFilePath().string()));
    m_ip->setText(QString::fromStdString(m_model.ipAddress));
    m_netPort->setText(QString::number(m_model.portNumber));
    m_noColorManagement->setChecked(m_model.noColorManagement);
}

// The port number is read last: when ReadInt refuses it, the other values are already in the model
// and only portNumber keeps its earlier value. A caller that stops on false must not assume an
// untouched model.
bool CPrinterSetDlg::TakeControls() {
    m_model.nameIndex = m_name->currentIndex();
    m_model.portIndex = m_port->currentIndex();
    m_model.modelIndex = m_modelList->currentIndex();
    m_model.ipAddress = m_ip->text().toStdString();
    m_model.noColorManagement = m_noColorManagement->isChecked();
    int port = 0;
    if (!orv::printerui::ReadInt(m_netPort, 0, 65535, port)) {
        return false;
    }
    m_model.portNumber = port;
    return true;
}

// Takes the name alone, since the model may set the rest anew for the printer chosen; the other
// controls are then redrawn from the model.
void CPrinterSetDlg::OnCloseupPrinterName() {
    m_model.nameIndex = m_name->currentIndex();
    m_model.NameClosed();
    ShowModel();
}

void CPrinterSetDlg::OnSelchangePort() {
    if (!TakeControls()) {
        return;
    }
    m_model.PortChanged();
    ShowModel();
}

void CPrinterSetDlg::OnDensity() {
    FileDialogRequest request;
    request.save = false;
    // The wildcard stands where a file name would, so the dialog gets both the start folder and
    // the pattern. The filter below is pairs of label and pattern split by '|' and closed by a
    // double bar.
    request.initialPath = (orv::ProgramFolder() / "*.clr").string();
    request.filter = "Color Data(*.clr)|*.clr|All Files(*.*)|*.*||";
    const auto chosen = m_askFile(request);
    if (!chosen) {
        return;
    }
    // Takes the current selections before the model handles the file, because ShowModel would
    // otherwise put the earlier ones back.
    TakeControls();
    switch (m_model.ChooseColorFile(*chosen)) {
        case CPrinterSetModel::DensityResult::OpenFailed:
            ShowMessageBox(LoadString(IDS_OPEN_FILE_FAIL));
            break;
        // Nothing is shown and the controls are not redrawn, so the path field keeps its text.
        case CPrinterSetModel::DensityResult::PrinterNotListed:
            break;
        case CPrinterSetModel::DensityResult::Chosen:
            ShowModel();
            break;
    }
}

// Takes the controls first so that SetupFor decides on the printer and port now selected. A
// refused port number stops here, with the message already shown by ReadInt.
void CPrinterSetDlg::OnSetup() {
    if (!TakeControls()) {
        return;
    }
    switch (m_model.SetupFor()) {
        case CPrinterSetModel::SetupAction::DriverLibrary:
            m_model.RunDriverSetup();
            break;
        case CPrinterSetModel::SetupAction::ModelDialog:
            RunModelSetup();
            // Runs whatever the dialog returned, Cancel included, since RunModelSetup passes no
            // result back. It also runs when the printer has no model dialog.
            m_model.AfterModelSetup();
            ShowModel();
            break;
        case CPrinterSetModel::SetupAction::None:
            break;
    }
}

// Picks the dialog from the selected printer's name and runs it through m_runDialog. The
// unique_ptr destroys it on return, so closed dialogs do not pile up as children of this one.
void CPrinterSetDlg::RunModelSetup() {
    std::unique_ptr<QDialog> dialog;
    switch (CPrinterSetModel::ModelSetupOf(m_model.SelectedName())) {
        case ModelSetup::Epson:
            dialog = std::make_unique<CEpsonSetupDlg>(this);
            break;
        case ModelSetup::Mimaki:
            dialog = std::make_unique<CMimakiSetupDlg>(this);
            break;
        case ModelSetup::MimakiTx2:
            dialog = std::make_unique<CMimakiTx2SetupDlg>(this);
            break;
        case ModelSetup::Mutoh:
            dialog = std::make_unique<CMutohSetupDlg>(this);
            break;
        case ModelSetup::Mutoh8000:
            dialog = std::make_unique<CMutoh8000SetupDlg>(this);
            break;
        case ModelSetup::MutohVJ1604:
            dialog = std::make_unique<CMutohVJ1604SetupDlg>(this);
            break;
        case ModelSetup::MutohVJ1618x4:
            dialog = std::make_unique<CMutohVJ1618x4SetupDlg>(this);
            break;
        case ModelSetup::MutohVJ1618x8:
            dialog = std::make_unique<CMutohVJ1618x8SetupDlg>(this);
            break;
        case ModelSetup::MutohVJ1628x8:
            dialog = std::make_unique<CMutohVJ1628x8SetupDlg>(this);
            break;
        case ModelSetup::FilePrinter:
            dialog = std::make_unique<CFilePrinterDlg>(this);
            break;
        // Must return, because no dialog exists to run. A new ModelSetup value needs its own case
        // too, or the pointer below would be null.
        case ModelSetup::None:
            return;
    }
    m_runDialog(*dialog);
}

void CPrinterSetDlg::OnColorAdjust() {
    CChannelAdjustDlg dialog(this);
    // Hands on the same runner, so dialogs opened from the nested one are run the same way. This
    // and the printer name must be set before the dialog runs.
    dialog.m_runDialog = m_runDialog;
    dialog.SetPrinter(m_name->currentText().toStdString());
    m_runDialog(dialog);
}

void CPrinterSetDlg::OnChannelSet() {
    TakeControls();
    CChannelSetDlg dialog(this);
    dialog.m_askFile = m_askFile;
    // The dialog runs only when SetPathAndRead accepts the model's colour file; otherwise this
    // method just returns.
    if (dialog.SetPathAndRead(m_model.colorFile)) {
        m_runDialog(dialog);
    }
}

void CPrinterSetDlg::OnIccProfile() {
    // Without a colour set-up the button only makes the colour engine read
    // its settings again.
    if (const auto* colorSet = FindOwnedCommand<void(QWidget*)>(ID_OWNED_COLOR_SET)) {
        (*colorSet)(this);
    }
    // Runs after the colour set-up has returned, and also when no such command is registered.
    g_colorManager.LoadSettings();
}

// Refreshes only the ICC button instead of calling ShowModel, so an address or port number being
// typed stays as it is.
void CPrinterSetDlg::OnNoColorManagement() {
    m_model.noColorManagement = m_noColorManagement->isChecked();
    m_model.NoColorManagementChanged();
    m_icc->setEnabled(m_model.controls.iccEnabled);
}

// The dialog closes only on Closed; every other answer shows a message and leaves it open for a
// correction.
void CPrinterSetDlg::OnOK() {
    if (!TakeControls()) {
        return;
    }
    switch (m_model.Ok()) {
        case CPrinterSetModel::OkResult::Closed:
            accept();
            break;
        case CPrinterSetModel::OkResult::NoPrinter:
            ShowMessageBox(LoadString(IDS_PU_INSTALL_PRINTER));
            break;
        case CPrinterSetModel::OkResult::ColorFileCannotOpen: {
            std::error_code ec;
            const std::filesystem::path file = m_model.ColorFilePath();
            // The error_code form does not throw. A path that cannot be examined counts as
            // missing, so it is reported as fileNotFound, while a file that is there but does not
            // open gives accessDenied.
            const bool exists = std::filesystem::exists(file, ec);
            ShowFileError(
                CFileException(exists ? CFileException::accessDenied : CFileException::fileNotFound,
                               0, file.string()));
            break;
        }
        case CPrinterSetModel::OkResult::ColorFileRefused:
            ShowMessageBox(LoadString(IDS_PU_ERROR_DENSITY_FILE));
            break;
    }
}
