/*
 * Asks where and how a job is to be output and hands the checked answer back to whoever asked.
 * CPrintJobPrompt builds a CPrintJobDlg on its own thread, SetJobInfo fills the read-only texts,
 * and accept() turns the boxes into a PrintJobChoice that is copied out only when the dialog was
 * accepted. The database connection decides whether the production boxes can be used and are
 * checked. The unit number given to the constructor governs both the texts shown and the copy
 * distance read back, so the two must not come from different units.
 */
#include "printengine/ui/PrintJobDlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "printengine/ui/PrintUiStrings.h"
#include "proddb/ProduceDB.h"
#include "proddb/ProduceDbDialogs.h"
#include "widgets/AppHost.h"
#include "widgets/DialogCommands.h"
#include "widgets/FileDialog.h"

CPrintJobDlg::CPrintJobDlg(CAdoConnection* connection, int unit, QWidget* parent)
    : QDialog(parent), m_connection(connection), m_unit(unit) {
    setWindowTitle(orv::printui::Text(orv::printui::kIdsPrintJobCaption));
    auto* top = new QVBoxLayout(this);
    auto* info = new QFormLayout;
    // Makes an empty value label under the numeric object name its callers pass. The dialog is its
    // parent and deletes it.
    const auto value = [this](const char* id) {
        auto* l = new QLabel(this);
        l->setObjectName(id);
        return l;
    };
    m_printer = value("1576");
    m_resolution = value("1577");
    m_size = value("1578");
    m_offset = value("1582");
    info->addRow(orv::printui::Text(orv::printui::kIdsPrinterLabel), m_printer);
    info->addRow(orv::printui::Text(orv::printui::kIdsResolutionLabel), m_resolution);
    info->addRow(orv::printui::Text(orv::printui::kIdsSizeLabel), m_size);
    info->addRow(orv::printui::Text(orv::printui::kIdsOffsetLabel), m_offset);
    m_distance = new QLineEdit(this);
    m_distance->setObjectName("1579");
    auto* distanceRow = new QHBoxLayout;
    distanceRow->addWidget(m_distance, 1);
    m_unitLabel = value("1581");
    distanceRow->addWidget(m_unitLabel);
    info->addRow(orv::printui::Text(orv::printui::kIdsDistanceLabel), distanceRow);
    m_copies = new QSpinBox(this);
    m_copies->setObjectName("1580");
    // The spin box clamps to this range, so accept() can take its value without testing the limits
    // itself.
    m_copies->setRange(orv::kMinCopies, orv::kMaxCopies);
    m_copies->setValue(1);
    info->addRow(orv::printui::Text(orv::printui::kIdsCopiesLabel), m_copies);
    top->addLayout(info);

    auto* output = new QGroupBox(orv::printui::Text(orv::printui::kIdsOutputGroup), this);
    auto* outputLayout = new QVBoxLayout(output);
    m_toPrinter = new QRadioButton(orv::printui::Text(orv::printui::kIdsToPrinter), output);
    m_toPrinter->setObjectName("1596");
    m_toRip = new QRadioButton(orv::printui::Text(orv::printui::kIdsToRipFile), output);
    m_toRip->setObjectName("1597");
    m_toBoth = new QRadioButton(orv::printui::Text(orv::printui::kIdsToBoth), output);
    m_toBoth->setObjectName("1598");
    auto* group = new QButtonGroup(this);
    for (QRadioButton* b : {m_toPrinter, m_toRip, m_toBoth}) {
        group->addButton(b);
        outputLayout->addWidget(b);
        // Switching buttons sends toggled twice, off for the old one and on for the new one.
        // Acting only on the second runs OnOutput once per change.
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on) {
                OnOutput();
            }
        });
    }
    auto* ripRow = new QHBoxLayout;
    m_ripPath = new QLineEdit(output);
    m_ripPath->setObjectName("1595");
    // The path cannot be typed. OnChooseFile fills it, after the name has been given its RIP
    // extension.
    m_ripPath->setEnabled(false);
    m_browse = new QPushButton(tr("->"), output);
    m_browse->setObjectName("1594");
    // Push buttons in a QDialog are auto-default unless told otherwise, and such a button can take
    // the Enter key from OK.
    m_browse->setAutoDefault(false);
    ripRow->addWidget(m_ripPath, 1);
    ripRow->addWidget(m_browse);
    outputLayout->addLayout(ripRow);
    top->addWidget(output);
    connect(m_browse, &QPushButton::clicked, this, &CPrintJobDlg::OnChooseFile);

    auto* production = new QFormLayout;
    m_operator = new QComboBox(this);
    m_operator->setObjectName("1754");
    m_password = new QLineEdit(this);
    m_password->setObjectName("1004");
    m_password->setEchoMode(QLineEdit::Password);
    m_material = new QComboBox(this);
    m_material->setObjectName("1009");
    m_printNumber = new QComboBox(this);
    m_printNumber->setObjectName("1030");
    m_printNumber->setEditable(true);
    production->addRow(orv::printui::Text(orv::printui::kIdsOperatorLabel), m_operator);
    production->addRow(orv::printui::Text(orv::printui::kIdsPasswordLabel), m_password);
    production->addRow(orv::printui::Text(orv::printui::kIdsMediaLabel), m_material);
    production->addRow(orv::printui::Text(orv::printui::kIdsJobIdLabel), m_printNumber);
    top->addLayout(production);
    // Without the database's connection logging is off and this job is not
    // recorded, or the file cannot be used and its record waits beside it.
    m_notKept =
        new QLabel(QString::fromStdString(orv::Context::Default().LoadString(
                       g_produceManageOn.load() != 0 ? kStrRecordsWait : kStrRecordsNotKept)),
                   this);
    m_notKept->setObjectName("RecordsNotKept");
    m_notKept->setWordWrap(true);
    m_notKept->setVisible(m_connection == nullptr);
    top->addWidget(m_notKept);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    top->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &CPrintJobDlg::accept);
    connect(box, &QDialogButtonBox::rejected, this, &CPrintJobDlg::reject);

    // An id of 0 means the unit has no label; the text then stays empty instead of string 0 being
    // looked up.
    const int labelId = orv::UnitLabelId(unit);
    m_unitLabel->setText(
        labelId ? QString::fromStdString(orv::Context::Default().LoadString(labelId)) : QString());
    m_distance->setText("0");
    Boxes().Fill(m_connection);
    // Checking the button fires toggled and with it OnOutput. This comes after Fill, because both
    // set the enabled state of the production boxes and the rule for the chosen output has to be
    // applied last.
    m_toPrinter->setChecked(true);
    OnOutput();
}

CPrintJobDlg::~CPrintJobDlg() = default;

// Bundles pointers to the dialog's widgets and owns none of them, so a new bundle can be made for
// each call.
ProductionBoxes CPrintJobDlg::Boxes() const {
    return {m_operator, m_password, m_material, m_printNumber};
}

// Formats size and offset in the unit the dialog was opened with, the same one that labels the
// distance field.
void CPrintJobDlg::SetJobInfo(const orv::PrintJobInfo& info) {
    m_printer->setText(QString::fromStdString(info.printerName));
    m_resolution->setText(QString::fromStdString(info.resolutionText));
    const int labelId = orv::UnitLabelId(m_unit);
    const orv::JobSizeTexts texts = orv::FormatJobSize(
        info, m_unit, labelId ? orv::Context::Default().LoadString(labelId) : std::string());
    m_size->setText(QString::fromStdString(texts.size));
    m_offset->setText(QString::fromStdString(texts.offset));
}

// Printer is the answer when neither of the other two buttons is checked, so there is a valid
// output even while no button is checked yet.
orv::JobOutput CPrintJobDlg::Output() const {
    return m_toRip->isChecked()    ? orv::JobOutput::RipFile
           : m_toBoth->isChecked() ? orv::JobOutput::Both
                                   : orv::JobOutput::Printer;
}

void CPrintJobDlg::OnOutput() {
    const orv::OutputControls c = orv::ControlsForOutput(Output(), m_connection != nullptr);
    m_browse->setEnabled(c.browse);
    m_distance->setEnabled(c.distance);
    m_copies->setEnabled(c.copies);
    // accept() reads the spin box even while it is disabled, so a count left from another output
    // has to be put back to 1 here.
    if (c.oneCopy) {
        m_copies->setValue(1);
    }
    Boxes().SetEnabled(c.production);
}

void CPrintJobDlg::OnChooseFile() {
    const auto profile = orv::Context::Default().Profile();
    const QString suggested =
        QString::fromStdString(orv::SuggestedRipFile(*profile, orv::ProgramFolder().string()));
    // The dialog gives the name the RIP file is written under, so that its
    // overwrite question is asked of that name.
    const auto ripName = [](const QString& name) {
        // An empty name means the chooser was cancelled. It must stay empty, since an added
        // extension would get it past the isEmpty test below.
        return name.isEmpty() ? name
                              : QString::fromStdString(orv::WithRipExtension(name.toStdString()));
    };
    const QString path = chooseFile
                             ? ripName(chooseFile(this, suggested))
                             : CFileDialog::GetSaveFileName(
                                   this, windowTitle(), suggested,
                                   orv::printui::Text(orv::printui::kIdsRipSaveFilter), ripName);
    if (path.isEmpty()) {
        return;
    }
    const std::string chosen = path.toStdString();
    m_ripPath->setText(QString::fromStdString(chosen));
    // Reached only with a chosen file, so cancelling leaves both the shown path and the remembered
    // folder as they were.
    orv::RememberRipFolder(*profile, chosen);
}

// Collects the answer in a local and stores it in m_choice once every check has passed. A refused
// check returns without calling QDialog::accept, so the dialog stays open with the user's entries.
void CPrintJobDlg::accept() {
    orv::PrintJobChoice choice;
    const orv::JobOutput output = Output();
    // Both flags come from the one output: RipFile gives false and true, Both gives true and true,
    // Printer gives true and false.
    choice.toPrinter = output != orv::JobOutput::RipFile;
    choice.toRipFile = output != orv::JobOutput::Printer;
    choice.copies = m_copies->value();
    choice.ripPath = m_ripPath->text().toStdString();
    bool ok = false;
    // The decimal sign is a point whatever the system's locale. Text that is not a number counts
    // as 0 and is not refused here.
    const double distance = QLocale::c().toDouble(m_distance->text().trimmed(), &ok);
    choice.copyDistance = orv::UnitToMm(ok ? distance : 0.0, m_unit);
    auto& context = orv::Context::Default();
    // A job that goes only to a RIP file skips the password check and keeps the default ids. Check
    // has already shown its message when it returns an id, so nothing more is said here.
    if (choice.toPrinter && m_connection) {
        orv::ProductionIds ids;
        if (Boxes().Check(*m_connection, ids) != 0) {
            return;
        }
        choice.operatorId = ids.operatorId;
        choice.materialId = ids.materialId;
        choice.printNumber = ids.printNumber;
    }
    if (const int refused = orv::CheckPrintJobChoice(choice); refused != 0) {
        context.ShowMessage(context.LoadString(refused), MB_OK | MB_ICONWARNING);
        return;
    }
    m_choice = choice;
    QDialog::accept();
}

CPrintJobPrompt::CPrintJobPrompt(std::function<QWidget*()> parent) : m_parent(std::move(parent)) {}

// Returns true only when the dialog was accepted; after a cancel the caller's choice is left
// untouched. The lambda may hold references to the arguments because the calling thread waits
// until it has run.
bool CPrintJobPrompt::AskPrintJob(const orv::PrintJobInfo& info, orv::PrintJobChoice& choice) {
    bool accepted = false;
    const auto ask = [&] {
        const int unit = FieldUnit();
        CPrintJobDlg dlg(info.database, unit, m_parent ? m_parent() : nullptr);
        dlg.SetJobInfo(info);
        accepted = dlg.exec() == QDialog::Accepted;
        if (accepted) {
            choice = dlg.Choice();
        }
    };
    // A blocking queued call to one's own thread would wait for itself for ever, so the prompt's
    // thread runs the dialog directly.
    if (QThread::currentThread() == thread()) {
        ask();
    } else {
        QMetaObject::invokeMethod(this, ask, Qt::BlockingQueuedConnection);
    }
    return accepted;
}

int CPrintJobPrompt::AskStopReason(CAdoConnection* connection) {
    const auto* stopReason = FindOwnedCommand<int(QWidget*, CAdoConnection*)>(ID_OWNED_STOP_REASON);
    if (stopReason == nullptr) {
        return -1;
    }
    // Stays -1 if the call below cannot be delivered, the same answer as without an installed
    // command.
    int reason = -1;
    const auto ask = [&] { reason = (*stopReason)(m_parent ? m_parent() : nullptr, connection); };
    if (QThread::currentThread() == thread()) {
        ask();
    } else {
        QMetaObject::invokeMethod(this, ask, Qt::BlockingQueuedConnection);
    }
    return reason;
}
