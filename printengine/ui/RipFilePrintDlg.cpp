/*
 * Lists RIP print jobs and drives them through a CRipPrintController, in one panel that serves
 * both a modal dialog and a dock bar. The user's actions go down to the controller; its reports
 * come back through the panel's host methods, which queue their work onto the panel's thread
 * before a widget is touched. The id in m_shownId names the job in the info boxes and the preview,
 * filters the progress reports and is what the menu commands other than Print act on. The
 * controller's threads have to end before the panel's widgets are destroyed, which StopThreads
 * sees to.
 */
#include "printengine/ui/RipFilePrintDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "halftone/Calibration.h"
#include "platform/Context.h"
#include "platform/Messages.h"
#include "printengine/ui/AddJobDlg.h"
#include "printengine/ui/JobDialogWidgets.h"
#include "printengine/ui/PrintUiStrings.h"
#include "printengine/ui/SizeDialogs.h"
#include "printers/PrinterBase.h"
#include "printers/PrinterList.h"
#include "printers/PrinterSetupHold.h"
#include "widgets/AppHost.h"
#include "widgets/AppStrings.h"
#include "widgets/CommandIds.h"
#include "widgets/CommandRegistry.h"
#include "widgets/DialogCommands.h"
#include "widgets/FittingStatusBar.h"
#include "widgets/ListCtrlEx.h"
#include "widgets/MainFrameHost.h"
#include "widgets/PreviewWnd.h"

namespace {

constexpr unsigned kIdRipFilePrint = 20147;
constexpr unsigned kIdOutputSizeAdjust = 20148;
// These five serve twice: as the entries of the job menu and as commands the bar registers in its
// constructor. Both ways end in OnMenuCommand.
constexpr int kMenuDelete = 20149;
constexpr int kMenuCancel = 20150;
constexpr int kMenuUpgrade = 20151;
constexpr int kMenuContinue = 20152;
constexpr int kMenuPrint = 20153;
constexpr int kJobListId = 1616;
// Has to agree with the cases of RowText, which answers for columns 0 to 4.
constexpr int kJobColumns = 5;
// The side of the preview's frame (1606), in pixels.
constexpr int kPreviewFrameSide = 168;

QString Tr(int id) {
    return QString::fromStdString(orv::Context::Default().LoadString(id));
}

// Units 1 and 3 have names of their own; every other number, 2 included, gets 61466.
int UnitNameId(int unit) {
    return unit == 1 ? 61465 : unit == 3 ? 61467 : 61466;
}

// The dialog and the bar wait on the same real clock.
orv::IRipJobClock& SteadyClock() {
    // Made at the first call and kept until the program ends, because it is handed out by
    // reference.
    static orv::SteadyRipJobClock clock;
    return clock;
}

int InstalledPrinters() {
    CPrinterList list;
    return list.LoadPrinterList();
}

// Looks only among the frame's direct children, where CreateRipFilePrintBar puts the bar. The
// result is null without a parent function, without a frame or before the bar is made.
CRipFilePrintBar* FindBar(const std::function<QWidget*()>& parent) {
    QWidget* frame = parent ? parent() : nullptr;
    return frame ? frame->findChild<CRipFilePrintBar*>(QString(), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

}  // namespace

CRipFilePrintPanel::CRipFilePrintPanel(orv::RipJobVariant variant,
                                       std::unique_ptr<CCalibration> calibration,
                                       orv::IRipJobClock& clock, QWidget* parent)
    : QWidget(parent), m_calibration(std::move(calibration)) {
    // The calibration is dereferenced here, so the caller must pass one that is not null.
    m_controller = std::make_unique<orv::CRipPrintController>(variant, *m_calibration,
                                                              orv::Context::Default(), clock);
    const bool dialog = variant == orv::RipJobVariant::Dialog;
    auto* top = new QVBoxLayout(this);

    auto* current = new QGroupBox(orv::printui::Text(orv::printui::kIdsCurrentPrint), this);
    auto* currentLayout = new QHBoxLayout(current);
    m_printerName = new QLabel(current);
    m_printerName->setObjectName("1602");
    m_resolution = new QLabel(current);
    m_resolution->setObjectName("1603");
    currentLayout->addWidget(m_printerName, 1);
    currentLayout->addWidget(m_resolution);
    top->addWidget(current);

    auto* middle = new QHBoxLayout;
    const InsetPreview preview = MakeInsetPreview(this, "1606", kPreviewFrameSide);
    m_previewFrame = preview.frame;
    m_preview = preview.window;
    middle->addWidget(m_previewFrame, 0, Qt::AlignTop);
    auto* info = new QGroupBox(orv::printui::Text(orv::printui::kIdsJobInfo), this);
    auto* grid = new QGridLayout(info);
    const auto addRow = [&](int row, int label, const char* id) {
        grid->addWidget(new QLabel(orv::printui::Text(label), info), row, 0);
        auto* value = new QLabel(info);
        value->setObjectName(id);
        grid->addWidget(value, row, 1);
        return value;
    };
    m_jobPrinter = addRow(0, orv::printui::kIdsPrintNameLabel, "1611");
    m_jobResolution = addRow(1, orv::printui::kIdsResolutionLabel, "1610");
    m_jobSize = addRow(2, orv::printui::kIdsSizeLabel, "1609");
    m_jobOffset = addRow(3, orv::printui::kIdsOffsetLabel, "1604");
    m_jobDistance = addRow(4, orv::printui::kIdsCopyDistanceLabel, "1579");
    m_jobCopies = addRow(5, orv::printui::kIdsCopiesLabel, "1580");
    m_jobFile = addRow(6, orv::printui::kIdsRipFileLabel, "1595");
    m_copy = addRow(7, orv::printui::kIdsCurrentCopyLabel, "1600");
    m_rate = addRow(8, orv::printui::kIdsRateLabel, "1601");
    m_copy->setText(orv::printui::Text(orv::printui::kIdsCopyIdle));
    m_rate->setText(QStringLiteral("100%"));
    middle->addWidget(info, 1);
    top->addLayout(middle);

    // Full-row selection is the list's own style.
    m_list = new CListCtrlEx(this);
    m_list->setObjectName("1616");
    m_list->SetColumns(orv::kIdsRipJobColumns);
    m_list->LoadState(kJobListId);
    top->addWidget(m_list, 1);
    // Skips the work when the selected job is already shown, as on the second half of a double
    // click.
    const auto showSelected = [this] {
        if (const int id = SelectedId(); id != m_shownId) {
            ShowJob(id);
        }
    };
    connect(m_list, &QAbstractItemView::clicked, this, showSelected);
    connect(m_list, &QAbstractItemView::doubleClicked, this, showSelected);

    // The piece controls and the exit button are made for the dialog only. In the bar these
    // pointers stay null, so code that both variants run must test them first.
    if (dialog) {
        auto* piece = new QHBoxLayout;
        m_pieceMode = new QCheckBox(orv::printui::Text(orv::printui::kIdsPieceMode), this);
        m_pieceMode->setObjectName("1721");
        m_browse = new QPushButton(orv::printui::Text(orv::printui::kIdsBrowse), this);
        m_browse->setObjectName("1598");
        m_pieceLabel = new QLabel(orv::printui::Text(orv::printui::kIdsPieceFile), this);
        m_pieceLabel->setObjectName("1723");
        m_pieceFile = new QLineEdit(this);
        m_pieceFile->setObjectName("1722");
        // Only displays the template's file; OnBrowse sets it, and OnPieceMode leaves it disabled.
        m_pieceFile->setEnabled(false);
        m_getPiece = new QPushButton(orv::printui::Text(orv::printui::kIdsGetPiece), this);
        m_getPiece->setObjectName("1597");
        piece->addWidget(m_pieceMode);
        piece->addWidget(m_browse);
        piece->addWidget(m_pieceLabel);
        piece->addWidget(m_pieceFile, 1);
        piece->addWidget(m_getPiece);
        top->addLayout(piece);
        connect(m_pieceMode, &QCheckBox::clicked, this, &CRipFilePrintPanel::OnPieceMode);
        connect(m_browse, &QPushButton::clicked, this, &CRipFilePrintPanel::OnBrowse);
        connect(m_getPiece, &QPushButton::clicked, this, &CRipFilePrintPanel::OnGetPiece);
    }

    auto* buttons = new QHBoxLayout;
    m_setup = new QPushButton(orv::printui::Text(orv::printui::kIdsSetup), this);
    m_setup->setObjectName("1605");
    m_addJob = new QPushButton(orv::printui::Text(orv::printui::kIdsAddJob), this);
    m_addJob->setObjectName("1594");
    m_continuous = new QPushButton(Tr(orv::kIdsRipContinuously), this);
    m_continuous->setObjectName("1618");
    m_cancelCurrent = new QPushButton(orv::printui::Text(orv::printui::kIdsCancelCurrent), this);
    m_cancelCurrent->setObjectName("1608");
    for (QPushButton* b : {m_setup, m_addJob, m_continuous, m_cancelCurrent}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    if (dialog) {
        m_exit = new QPushButton(orv::printui::Text(orv::printui::kIdsExit), this);
        m_exit->setObjectName("2");
        m_exit->setAutoDefault(false);
        buttons->addWidget(m_exit);
    }
    top->addLayout(buttons);
    connect(m_setup, &QPushButton::clicked, this, &CRipFilePrintPanel::OnSetup);
    connect(m_addJob, &QPushButton::clicked, this, &CRipFilePrintPanel::OnAddJob);
    connect(m_continuous, &QPushButton::clicked, this, &CRipFilePrintPanel::OnContinuous);
    connect(m_cancelCurrent, &QPushButton::clicked, this, &CRipFilePrintPanel::OnCancelCurrent);

    const int unit = FieldUnit();
    m_controller->SetUnit(unit, orv::Context::Default().LoadString(UnitNameId(unit)));
    if (dialog) {
        m_pieceMode->setChecked(m_controller->PieceMode());
        // setChecked does not send clicked, so this call brings the dependent buttons into line
        // with the controller's mode.
        OnPieceMode();
    }
    UpdateButtons(false);
    // Comes after all widgets are made, since the reports write to them, and before Start, so that
    // the watcher has a host from its first report on.
    m_controller->SetHost(this);
    // The bar is made with the main window, which a print from the command
    // line never shows: it takes up the printer once it is first shown.
    if (dialog) {
        Start();
    }
}

// Runs its body once. The flag is needed because showEvent comes at every showing, and because the
// dialog has already started in its constructor when it is first shown.
void CRipFilePrintPanel::Start() {
    if (m_started) {
        return;
    }
    m_started = true;
    // Loads the calibration's settings before the watcher thread begins.
    RefreshPrinterInfo();
    m_controller->StartWatcher();
}

void CRipFilePrintPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Start();
}

// The dialog and the bar have both called StopThreads by now, which makes this call return at
// once; it counts for a panel destroyed in another way. The host is taken away only afterwards,
// because the threads report to it until they end.
CRipFilePrintPanel::~CRipFilePrintPanel() {
    StopThreads();
    m_controller->SetHost(nullptr);
}

// Ends the controller's threads and returns only when they are gone. The first call does the work
// and later ones return at once, even while the first is still waiting in its event loop, so a
// caller that can be re-entered needs its own guard, as CRipFilePrintDlg::done has.
void CRipFilePrintPanel::StopThreads() {
    if (m_stopped) {
        return;
    }
    m_stopped = true;
    m_list->SaveState();
    m_controller->RequestClose();
    // The threads may be waiting for an answer from this thread (a message,
    // the stop reason): keep answering until both have ended.
    if (!m_controller->ThreadsGone()) {
        QEventLoop loop;
        // ThreadsEnded may emit the signal from another thread. Queued, the quit is delivered once
        // the loop is running; a direct quit before exec would have no effect and the wait would
        // not end.
        connect(this, &CRipFilePrintPanel::threadsGone, &loop, &QEventLoop::quit,
                Qt::QueuedConnection);
        // Asked a second time because the threads may have ended between the first test and the
        // connect. That signal would have reached nobody, and the loop would wait for ever.
        if (!m_controller->ThreadsGone()) {
            loop.exec();
        }
    }
    m_controller->FinishClose();
}

// Rereads the settings, so a printer changed in the set-up shows up here. Without a printer the
// labels keep their former texts.
void CRipFilePrintPanel::RefreshPrinterInfo() {
    m_calibration->LoadSettings();
    if (CPrinterBase* printer = m_calibration->Printer()) {
        std::string resolution;
        printer->FormatResolution(resolution);
        m_printerName->setText(QString::fromStdString(printer->Name()));
        m_resolution->setText(QString::fromStdString(resolution));
    }
}

void CRipFilePrintPanel::UpdateButtons(bool printing) {
    m_setup->setEnabled(!printing);
    // Null in the bar, which has no exit button.
    if (m_exit) {
        m_exit->setEnabled(!printing);
    }
    m_cancelCurrent->setEnabled(printing);
}

void CRipFilePrintPanel::OnSetup() {
    // The bar shares the printer with everything else: no set-up while a job
    // prints, and no job takes the printer while the set-up is open.
    const bool bar = m_controller->Variant() == orv::RipJobVariant::Bar;
    std::optional<orv::PrinterSetupHold> hold;
    if (bar) {
        hold.emplace();
        // The hold is refused when the printer is in use; the click is then dropped without a
        // message. The dialog variant takes no hold.
        if (!hold->Held()) {
            return;
        }
    }
    // Without an installed printer there is nothing to set up, so the user is told to install one
    // instead.
    if (InstalledPrinters() == 0) {
        orv::Context::Default().ShowMessage(
            orv::Context::Default().LoadString(orv::kIdsRipInstallPrinter), MB_OK | MB_ICONWARNING);
    } else if (const auto* printerSet =
                   FindOwnedCommand<RipPrinterSetCommand>(ID_OWNED_RIP_PRINTER_SET)) {
        (*printerSet)(this);
    }
    hold.reset();
    RefreshPrinterInfo();
}

// A command registered as ID_OWNED_RIP_ADD_JOB takes the place of the built-in dialog. The
// connection passed on is null when production is false, and the boxes that depend on the database
// then have nothing to work with.
std::optional<orv::RipJobRequest> CRipFilePrintPanel::AskJob(bool production) {
    CAdoConnection* connection = production ? m_calibration->Database() : nullptr;
    const auto* addJob = FindOwnedCommand<RipAddJobCommand>(ID_OWNED_RIP_ADD_JOB);
    return addJob ? (*addJob)(this, connection) : RunAddJobDialog(this, connection);
}

void CRipFilePrintPanel::OnAddJob() {
    // The bar logs nothing: its jobs carry no production data.
    const std::optional<orv::RipJobRequest> request =
        AskJob(m_controller->Variant() == orv::RipJobVariant::Dialog);
    if (request && !request->file.empty()) {
        orv::RipJobRequest plain = *request;
        // A job added here prints whole: a mask that came along with the request is dropped on a
        // copy.
        plain.pieceMask = nullptr;
        std::string whyNot;
        // An id of 0 means the job was not taken, and whyNot then holds the text for the user.
        if (m_controller->AddJob(plain, &whyNot) == 0) {
            orv::Context::Default().ShowMessage(whyNot, MB_OK | MB_ICONERROR);
        }
    }
}

void CRipFilePrintPanel::OnCancelCurrent() {
    // The question is handed over as a callback, so the controller decides whether and when it is
    // asked.
    m_controller->CancelCurrent([] {
        return orv::Context::Default().ShowMessage(orv::Context::Default().LoadString(216),
                                                   MB_YESNO | MB_ICONQUESTION) == IDYES;
    });
    // The label is read from the mode again in case the cancel has changed it.
    m_continuous->setText(
        Tr(m_controller->Continuous() ? orv::kIdsRipStopPrint : orv::kIdsRipContinuously));
}

void CRipFilePrintPanel::OnContinuous() {
    m_controller->SetContinuous(!m_controller->Continuous());
    // The button names what the next click does: the stop text while continuous printing is on,
    // the start text while it is off.
    m_continuous->setText(
        Tr(m_controller->Continuous() ? orv::kIdsRipStopPrint : orv::kIdsRipContinuously));
}

// Passes the check box on to the controller and enables the controls that make sense only in piece
// mode. Without the box, as in the bar, it does nothing.
void CRipFilePrintPanel::OnPieceMode() {
    if (!m_pieceMode) {
        return;
    }
    const bool on = m_pieceMode->isChecked();
    m_controller->SetPieceMode(on);
    m_browse->setEnabled(on);
    m_pieceLabel->setEnabled(on);
    m_getPiece->setEnabled(on);
}

void CRipFilePrintPanel::OnBrowse() {
    const auto request = AskJob(true);
    if (request && !request->file.empty()) {
        m_pieceFile->setText(QString::fromStdString(request->file));
        // The request is kept as the template for cut pieces and is not added to the job list.
        // OnGetPiece does nothing until one has been set.
        m_controller->SetPieceTemplate(*request);
    }
}

void CRipFilePrintPanel::OnGetPiece() {
    if (!m_controller->PieceTemplate()) {
        return;
    }
    const auto* getPiece = FindOwnedCommand<RipGetPieceCommand>(ID_OWNED_RIP_GET_PIECE);
    if (getPiece == nullptr) {
        orv::Context::Default().ShowMessage(
            orv::Context::Default().LoadString(orv::kIdsNotAvailable), MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The cut-piece dialog's keys act only while it is open.
    struct OpenMark {
        bool& open;
        explicit OpenMark(bool& flag) : open(flag) { open = true; }
        // Clearing the flag in a destructor also resets it when the command leaves by an
        // exception. Left set, it would let keyPressEvent go on sending piece commands.
        ~OpenMark() { open = false; }
    } mark(m_cutPieceOpen);
    (*getPiece)(this, *m_controller);
}

// Reads the id back from the text in column 0, because sorting moves rows and a row number says
// nothing about the job. Gives -1 without a selection.
int CRipFilePrintPanel::SelectedId() const {
    const int row = m_list->SelectedRow();
    return row < 0 ? -1 : std::atoi(m_list->CellText(row, 0).c_str());
}

// Compares column 0 as text, so it relies on RowText writing the id with std::to_string as well.
// Gives -1 when no row has the id.
int CRipFilePrintPanel::FindRow(int id) const {
    const std::string text = std::to_string(id);
    for (int row = 0; row < m_list->RowCount(); ++row) {
        if (m_list->CellText(row, 0) == text) {
            return row;
        }
    }
    return -1;
}

std::string CRipFilePrintPanel::RowText(const orv::RipPrintJob& job, int column) const {
    switch (column) {
        case 0:
            return std::to_string(job.id);
        case 1:
            return job.file;
        case 2:
            return orv::RipJobDistanceText(job.copyDistance, m_controller->UnitFactor(),
                                           m_controller->UnitName());
        case 3:
            return orv::RipJobCopiesText(job.copies);
        default:
            // A job's status is itself a string-table id, so the same number is compared in the
            // code and loaded as the text to show.
            return orv::Context::Default().LoadString(job.status);
    }
}

std::vector<std::string> CRipFilePrintPanel::RowTexts(const orv::RipPrintJob& job) const {
    std::vector<std::string> texts;
    for (int c = 0; c < kJobColumns; ++c) {
        texts.push_back(RowText(job, c));
    }
    return texts;
}

void CRipFilePrintPanel::Resort() {
    // Sorting rebuilds the list's rows, which drops the selection.
    const int selected = SelectedId();
    m_list->Resort();
    if (const int row = selected > 0 ? FindRow(selected) : -1; row >= 0) {
        m_list->selectRow(row);
    }
}

void CRipFilePrintPanel::RebuildList() {
    const int selected = SelectedId();
    m_list->DeleteAllRows();
    for (const auto& job : m_controller->Jobs()) {
        m_list->AddRow(RowTexts(job));
    }
    // The selection is restored before Resort, because Resort reads it at its start and carries it
    // over the sorting.
    if (const int row = selected > 0 ? FindRow(selected) : -1; row >= 0) {
        m_list->selectRow(row);
    }
    Resort();
}

// Brings one row into line with the controller: a row whose job is gone is deleted, an existing
// one is updated and a job without a row is added. With neither row nor job only the sorting is
// done.
void CRipFilePrintPanel::RefreshRow(int id) {
    const auto job = m_controller->FindJob(id);
    const int row = FindRow(id);
    if (row >= 0 && !job) {
        m_list->DeleteRow(row);
    } else if (row >= 0) {
        const std::vector<std::string> texts = RowTexts(*job);
        for (int c = 0; c < kJobColumns; ++c) {
            // Cells whose text has not changed are left alone, so a report that alters only the
            // status rewrites one cell of five.
            if (m_list->CellText(row, c) != texts[static_cast<std::size_t>(c)]) {
                m_list->SetCellText(row, c, texts[static_cast<std::size_t>(c)]);
            }
        }
    } else if (job) {
        m_list->AddRow(RowTexts(*job));
    }
    // A changed cell may belong to the column the list is sorted by, so the row's place is worked
    // out again.
    Resort();
}

// An id of 0 stands for the first job in the controller's list, a positive id for that job, and a
// negative one for none. With job 7 in front, ShowJob(0) shows job 7 and sets m_shownId to 7, not
// 0. When no job is found, the boxes and the preview are cleared and m_shownId becomes -1. The
// list's selection is not touched.
void CRipFilePrintPanel::ShowJob(int id) {
    std::optional<orv::RipPrintJob> job;
    if (id == 0) {
        const auto jobs = m_controller->Jobs();
        if (!jobs.empty()) {
            job = jobs.front();
        }
    } else if (id > 0) {
        job = m_controller->FindJob(id);
    }
    if (!job) {
        for (QLabel* l : {m_jobFile, m_jobSize, m_jobResolution, m_jobPrinter, m_jobOffset, m_rate,
                          m_copy, m_jobCopies, m_jobDistance}) {
            l->clear();
        }
        m_preview->SetImage(nullptr, 0, 0, false);
        m_shownId = -1;
        return;
    }
    m_jobFile->setText(QString::fromStdString(job->file));
    m_jobSize->setText(QString::fromStdString(job->sizeText));
    m_jobResolution->setText(QString::fromStdString(job->resolution));
    m_jobPrinter->setText(QString::fromStdString(job->printerName));
    m_jobOffset->setText(QString::fromStdString(job->offsetText));
    m_rate->setText(QStringLiteral("%1%").arg(job->percent));
    m_copy->setText(orv::printui::Text(orv::printui::kIdsCopyNumber).arg(job->currentCopy));
    m_jobCopies->setText(QString::fromStdString(RowText(*job, 3)));
    m_jobDistance->setText(QString::fromStdString(RowText(*job, 2)));
    // The bar shows the printed part of a printing job's picture inverted;
    // the dialog never does.
    const bool progress =
        m_controller->Variant() == orv::RipJobVariant::Bar && job->status == orv::kIdsRipPrinting;
    // The picture takes three bytes per pixel, so 100 by 50 needs 15000. Negative sides count as
    // 0, and a buffer shorter than its stated size is not shown, since SetImage would be given
    // more rows than there is data.
    const std::size_t bytes = static_cast<std::size_t>(std::max(job->previewWidth, 0)) *
                              static_cast<std::size_t>(std::max(job->previewHeight, 0)) * 3;
    if (bytes > 0 && job->preview.size() >= bytes) {
        m_preview->SetImage(job->preview.data(), job->previewWidth, job->previewHeight, progress);
        m_preview->SetProgressRow(job->previewRow);
    } else {
        m_preview->SetImage(nullptr, 0, 0, false);
    }
    m_shownId = job->id;
}

// Answers for the job shown, not for the selected row. The job menu and the bar's command updates
// both ask here, so they agree; an unknown command is disabled.
bool CRipFilePrintPanel::MenuCommandEnabled(int command) const {
    const orv::RipJobMenuState state = m_controller->MenuFor(m_shownId);
    switch (command) {
        case kMenuDelete:
            return state.deleteEnabled;
        case kMenuCancel:
            return state.cancelEnabled;
        case kMenuContinue:
            return state.continueEnabled;
        case kMenuUpgrade:
            return state.upgradeEnabled;
        case kMenuPrint:
            return state.printEnabled;
        default:
            return false;
    }
}

void CRipFilePrintPanel::FillJobMenu(QMenu& menu) {
    const struct {
        int text;
        int id;
    } items[] = {{orv::printui::kIdsMenuDelete, kMenuDelete},
                 {IDS_CANCEL, kMenuCancel},
                 {orv::printui::kIdsMenuContinue, kMenuContinue},
                 {orv::printui::kIdsMenuUpgrade, kMenuUpgrade},
                 {orv::printui::kIdsMenuPrint, kMenuPrint}};
    for (const auto& item : items) {
        QAction* action = menu.addAction(orv::printui::Text(item.text));
        action->setData(item.id);
        action->setEnabled(MenuCommandEnabled(item.id));
        // Copied out because the items array is gone by the time the action is triggered.
        const int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { OnMenuCommand(id); });
    }
}

// Shows the selected job first, since the menu's states and most of its commands go by m_shownId.
// With no row selected the id is -1 and the boxes are cleared.
void CRipFilePrintPanel::contextMenuEvent(QContextMenuEvent* event) {
    const int id = SelectedId();
    if (id != m_shownId) {
        ShowJob(id);
    }
    if (!m_controller->MenuFor(m_shownId).shown) {
        return;
    }
    QMenu menu(this);
    FillJobMenu(menu);
    menu.exec(event->globalPos());
}

void CRipFilePrintPanel::OnMenuCommand(int command) {
    const int id = m_shownId;
    switch (command) {
        case kMenuDelete:
            m_controller->RemoveJob(id);
            break;
        case kMenuCancel:
            m_controller->SetJobStatus(id, orv::kIdsRipCancel);
            break;
        case kMenuContinue:
            m_controller->SetJobStatus(id, orv::kIdsRipWaiting);
            break;
        case kMenuUpgrade:
            // Leaves out -1, which stands for no job shown, and also job 1.
            if (id > 1) {
                m_controller->MoveJobUp(id);
            }
            break;
        case kMenuPrint:
            // Print alone takes the selected row. It can differ from the shown job, because a
            // report with mode 2 shows the first job without moving the selection.
            if (const int selected = SelectedId(); selected > 0) {
                m_controller->PrintJobNow(selected);
            }
            break;
        default:
            break;
    }
}

// Mode 1 rebuilds the list and shows the job. The other modes refresh the one row, after which 2
// shows the first job, 3 shows the given job, and any other value shows it again only if it is the
// one on display. The work is queued, so the caller does not wait for it, and the guarded pointer
// covers a panel that is gone by then.
void CRipFilePrintPanel::JobListChanged(int jobId, int mode) {
    QPointer<CRipFilePrintPanel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, jobId, mode] {
            if (!self) {
                return;
            }
            if (mode == 1) {
                self->RebuildList();
                self->ShowJob(jobId);
            } else {
                self->RefreshRow(jobId);
                if (mode == 2) {
                    self->ShowJob(0);
                } else if (mode == 3 || jobId == self->m_shownId) {
                    self->ShowJob(jobId);
                }
            }
        },
        Qt::QueuedConnection);
}

void CRipFilePrintPanel::ProgressChanged(int jobId, int copy, int percent, int previewRow) {
    QPointer<CRipFilePrintPanel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, jobId, copy, percent, previewRow] {
            // Tested inside the queued call, because m_shownId belongs to the panel's thread and
            // may change before the call runs. Progress of a job that is not on display is
            // dropped.
            if (!self || jobId != self->m_shownId) {
                return;
            }
            const QString copyText = orv::printui::Text(orv::printui::kIdsCopyNumber).arg(copy);
            const QString rateText = QStringLiteral("%1%").arg(percent);
            // Reports can come often, so the labels are written only when their text differs.
            if (copyText != self->m_copy->text()) {
                self->m_copy->setText(copyText);
            }
            if (rateText != self->m_rate->text()) {
                self->m_rate->setText(rateText);
            }
            self->m_preview->SetProgressRow(previewRow);
        },
        Qt::QueuedConnection);
}

void CRipFilePrintPanel::PrintingChanged(bool printing) {
    QPointer<CRipFilePrintPanel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, printing] {
            if (self) {
                self->UpdateButtons(printing);
            }
        },
        Qt::QueuedConnection);
}

void CRipFilePrintPanel::JobEnded(const std::vector<std::string>& lines) {
    QPointer<CRipFilePrintPanel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, told = StatusBarLines(lines)] {
            for (QWidget* w = self; w != nullptr; w = w->parentWidget()) {
                if (auto* main = qobject_cast<QMainWindow*>(w)) {
                    main->statusBar()->showMessage(told);
                    return;
                }
            }
        },
        Qt::QueuedConnection);
}

void CRipFilePrintPanel::ThreadsEnded() {
    // Wakes the event loop in which StopThreads waits.
    emit threadsGone();
}

CRipFilePrintDlg::CRipFilePrintDlg(std::unique_ptr<CCalibration> calibration,
                                   orv::IRipJobClock& clock, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(orv::printui::Text(orv::printui::kIdsRipFilePrintCaption));
    auto* layout = new QVBoxLayout(this);
    m_panel =
        new CRipFilePrintPanel(orv::RipJobVariant::Dialog, std::move(calibration), clock, this);
    layout->addWidget(m_panel);
    // The exit button exists because the panel was made with the Dialog variant just above.
    connect(m_panel->m_exit, &QPushButton::clicked, this, &CRipFilePrintDlg::OnExit);
    resize(720, 560);
}

CRipFilePrintDlg::~CRipFilePrintDlg() {
    // Stopped while every widget is whole: the threads' last reports are
    // still delivered while they end.
    m_panel->StopThreads();
}

void CRipFilePrintDlg::OnExit() {
    done(QDialog::Rejected);
}

// Every way of closing the dialog comes through here, Escape included, since QDialog::reject calls
// done. StopThreads runs an event loop in which a second close can arrive; without m_closing that
// one would find the panel already marked as stopped and finish the dialog while threads are still
// running.
void CRipFilePrintDlg::done(int result) {
    if (m_closing) {
        return;
    }
    m_closing = true;
    m_panel->StopThreads();
    QDialog::done(result);
}

void CRipFilePrintDlg::closeEvent(QCloseEvent* event) {
    // The event is refused so that the window closes through done(), which ends the threads first.
    event->ignore();
    OnExit();
}

void CRipFilePrintDlg::keyPressEvent(QKeyEvent* event) {
    // The cut-piece dialog drives a running piece job with keys 20 to 25;
    // the same codes mean nothing while it is not open.
    const int key = event->key();
    if (key >= 20 && key <= 25) {
        if (m_panel->CutPieceOpen()) {
            m_panel->Controller().PieceCommand(key);
        }
        QDialog::keyPressEvent(event);
        return;
    }
    // Enter closes the dialog; the base class would look for a default button to press.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        OnExit();
        return;
    }
    QDialog::keyPressEvent(event);
}

CRipFilePrintBar::CRipFilePrintBar(std::unique_ptr<CCalibration> calibration,
                                   orv::IRipJobClock& clock, QWidget* parent)
    : QDockWidget(orv::printui::Text(orv::printui::kIdsRipFilePrintCaption), parent) {
    // QMainWindow::saveState and restoreState tell dock widgets apart by this name.
    setObjectName("RipFilePrintBar");
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    m_panel = new CRipFilePrintPanel(orv::RipJobVariant::Bar, std::move(calibration), clock, this);
    setWidget(m_panel);
    for (const int id : {kMenuDelete, kMenuCancel, kMenuUpgrade, kMenuContinue, kMenuPrint}) {
        OnCommand(static_cast<unsigned>(id), [this, id] { m_panel->OnMenuCommand(id); });
        OnUpdate(static_cast<unsigned>(id),
                 [this, id](CCmdUI& ui) { ui.Enable(m_panel->MenuCommandEnabled(id)); });
    }
}

CRipFilePrintBar::~CRipFilePrintBar() {
    // Done here while the panel and its child widgets still exist; the base class destructor
    // deletes them afterwards.
    m_panel->StopThreads();
}

void CRipFilePrintBar::RefreshPrinterInfo() {
    m_panel->RefreshPrinterInfo();
}

// The main window is the bar's parent and owns it. The frame also keeps the bare pointer, as a
// command handler and in the refresh callback, so the bar must not be deleted while the frame
// still uses either.
CRipFilePrintBar* CreateRipFilePrintBar(IMainFrameHost& frame, CalibrationFactory calibration) {
    auto* bar = new CRipFilePrintBar(calibration(), SteadyClock(), &frame.Window());
    frame.Window().addDockWidget(Qt::LeftDockWidgetArea, bar);
    frame.AddPreHandler(bar);
    frame.SetRefreshPrinterInfo([bar] { bar->RefreshPrinterInfo(); });
    return bar;
}

void RegisterRipPrintUi(CCommandRegistry& registry, std::function<QWidget*()> parent,
                        CalibrationFactory calibration) {
    registry.SetHandler(kIdRipFilePrint, CmdLevel::App, [parent, calibration] {
        // While a job holds the printer the list could only wait for it.
        if (g_printerBusy.load() != 0) {
            orv::Context::Default().ShowMessage(
                orv::Context::Default().LoadString(orv::kIdsRipPrinting), MB_OK);
            return;
        }
        // Each opening gets a calibration of its own from the factory, so nothing is carried over
        // from the last dialog or shared with the bar's object by this code.
        CRipFilePrintDlg dlg(calibration(), SteadyClock(), parent ? parent() : nullptr);
        dlg.exec();
    });
    registry.SetHandler(kIdOutputSizeAdjust, CmdLevel::App, [parent] {
        COutputSizeAdjustDlg dlg(parent ? parent() : nullptr);
        dlg.exec();
    });
    // The bar itself is made with the main window; the command shows or hides it.
    registry.SetHandler(
        ID_RIP_PRINT_BAR, CmdLevel::App,
        [parent] {
            // The bar is looked up anew each time, because it may be made after the commands are
            // registered. While there is none the command does nothing and is shown disabled and
            // unchecked.
            if (CRipFilePrintBar* bar = FindBar(parent)) {
                bar->setVisible(!bar->isVisible());
            }
        },
        [parent](CCmdUI& ui) {
            const CRipFilePrintBar* bar = FindBar(parent);
            ui.Enable(bar != nullptr);
            ui.SetCheck(bar != nullptr && bar->isVisible() ? 1 : 0);
        });
}
