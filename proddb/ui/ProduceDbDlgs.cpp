#include "proddb/ui/ProduceDbDlgs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Strings.h"
#include "proddb/ProduceDB.h"
#include "proddb/ProduceDbDialogs.h"
#include "proddb/ProductionCsv.h"
#include "widgets/AppStrings.h"
#include "widgets/ListCtrlEx.h"
#include "widgets/ViewDialogs.h"

namespace {

constexpr int kStrManageCaption = 64650;
constexpr int kStrManageLabels = 64651;
constexpr int kStrQueryCaption = 64655;
constexpr int kStrQueryLabels = 64656;
constexpr int kStrExportCaption = 64657;
constexpr int kStrExportLabels = 64658;
constexpr int kStrStopReasonLabels = 64660;
constexpr int kStrPasswordLabels = 64661;
constexpr int kStrAdminSetLabels = 64662;
constexpr int kRowHeight = 20;
constexpr unsigned ID_PARAMETER = 20199;
constexpr unsigned ID_RECORD_QUERY = 20200;
constexpr unsigned ID_DATA_MANAGE = 20201;

QString Tr(int id) {
    return QString::fromStdString(LoadString(id));
}

// Part index of a '|'-separated text ("" past the end).
QString Part(int id, int index) {
    return Tr(id).split('|').value(index);
}

void Warn(int id) {
    ShowMessageBox(LoadString(id), MB_OK | MB_ICONWARNING);
}

QDate ToQDate(const CalendarDay& day) {
    return QDate(day.year, day.month, day.day);
}

CalendarDay FromQDate(const QDate& date) {
    return CalendarDay{date.year(), date.month(), date.day()};
}

QDateEdit* MakeDateEdit(QWidget* parent) {
    auto* edit = new QDateEdit(parent);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat("yyyy-MM-dd");
    edit->setDate(ToQDate(CalendarDay::Today()));
    return edit;
}

QLineEdit* MakePasswordEdit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(kMaxOperatorPasswordChars);
    return edit;
}

void SetUpList(CListCtrlEx* list, int columnsId) {
    list->SetRowHeight(kRowHeight);
    list->SetColumns(columnsId);
    list->EnableSort(false);
}

bool IsEnter(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

std::filesystem::path ChooseFolder(QWidget* parent) {
    const QString folder = QFileDialog::getExistingDirectory(parent, Tr(kStrChooseFolder));
    return folder.isEmpty() ? std::filesystem::path() : std::filesystem::path(folder.toStdString());
}

}  // namespace

// ---- Database management -----------------------------------------------------------------------

CDatabaseManageDlg::CDatabaseManageDlg(CProduceDB& db, QWidget* parent)
    : QDialog(parent), m_db(db) {
    setWindowTitle(Tr(kStrManageCaption));
    m_tabs = new QTabBar(this);
    for (int tab = 0; tab < kManageTabCount; ++tab) {
        m_tabs->addTab(Tr(TabInfo(tab).captionId));
    }
    m_list = new CListCtrlEx(this);
    m_list->SetRowHeight(kRowHeight);
    m_list->EnableSort(false);
    m_list->EnableEdit(true);
    m_add = new QPushButton(Part(kStrManageLabels, 0), this);
    m_delete = new QPushButton(Part(kStrManageLabels, 1), this);
    m_prefix = new QLineEdit(this);
    m_washingInk = new QLineEdit(this);
    m_nozzleSize = new QLineEdit(this);
    m_inkList = new CListCtrlEx(this);
    SetUpList(m_inkList, kStrInkTableColumns);
    m_refresh = new QPushButton(Part(kStrManageLabels, 9), this);
    m_produceManage = new QCheckBox(Part(kStrManageLabels, 10), this);
    m_adminPassword = new QPushButton(Part(kStrManageLabels, 11), this);
    m_ok = new QPushButton(Tr(IDS_OK), this);
    m_cancel = new QPushButton(Tr(IDS_CANCEL), this);
    for (QPushButton* b : {m_add, m_delete, m_refresh, m_adminPassword, m_ok, m_cancel}) {
        b->setAutoDefault(false);
    }

    auto* tabButtons = new QHBoxLayout;
    tabButtons->addStretch();
    tabButtons->addWidget(m_add);
    tabButtons->addWidget(m_delete);
    auto* left = new QVBoxLayout;
    left->addWidget(m_tabs);
    left->addWidget(m_list, 1);
    left->addLayout(tabButtons);

    auto* parameters = new QGroupBox(Part(kStrManageLabels, 2), this);
    auto* form = new QGridLayout(parameters);
    form->addWidget(new QLabel(Part(kStrManageLabels, 3), parameters), 0, 0);
    form->addWidget(m_prefix, 0, 1);
    form->addWidget(new QLabel(Part(kStrManageLabels, 4), parameters), 1, 0);
    form->addWidget(m_washingInk, 1, 1);
    form->addWidget(new QLabel(Part(kStrManageLabels, 5), parameters), 1, 2);
    form->addWidget(new QLabel(Part(kStrManageLabels, 6), parameters), 2, 0);
    form->addWidget(m_nozzleSize, 2, 1);
    form->addWidget(new QLabel(Part(kStrManageLabels, 7), parameters), 2, 2);
    auto* inks = new QGroupBox(Part(kStrManageLabels, 8), this);
    auto* inkLayout = new QVBoxLayout(inks);
    inkLayout->addWidget(m_inkList);
    inkLayout->addWidget(m_refresh, 0, Qt::AlignRight);
    auto* right = new QVBoxLayout;
    right->addWidget(parameters);
    right->addWidget(inks, 1);
    right->addWidget(m_produceManage);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_adminPassword);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    right->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(right);
    resize(720, 440);

    connect(m_tabs, &QTabBar::currentChanged, this, &CDatabaseManageDlg::OnTabChange);
    connect(m_list, &CListCtrlEx::clicked, this, [this](const QModelIndex& index) {
        m_nClickedRow = index.isValid() ? index.row() : -1;
    });
    connect(m_list, &CListCtrlEx::cellCommitted, this, &CDatabaseManageDlg::OnCellEdited);
    connect(m_add, &QPushButton::clicked, this, &CDatabaseManageDlg::OnAdd);
    connect(m_delete, &QPushButton::clicked, this, &CDatabaseManageDlg::OnDelete);
    connect(m_refresh, &QPushButton::clicked, this, &CDatabaseManageDlg::OnRefresh);
    connect(m_adminPassword, &QPushButton::clicked, this, &CDatabaseManageDlg::OnAdminPassword);
    connect(m_ok, &QPushButton::clicked, this, &CDatabaseManageDlg::OnOK);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    OnTabChange(0);
    std::vector<std::vector<std::string>> inkRows;
    if (!ReadInkRows(m_db.m_connection, inkRows)) {
        Warn(kStrFailOpenInk);
        return;
    }
    for (const auto& row : inkRows) {
        m_inkList->AddRow(row);
    }
    m_bParametersRead = ReadSystemParameters(m_db.m_connection, m_parameters);
    if (m_bParametersRead) {
        m_prefix->setText(QString::fromStdString(m_parameters.prefix));
        m_washingInk->setText(QString::number(m_parameters.washingInk));
        m_nozzleSize->setText(QString::number(static_cast<double>(m_parameters.nozzleSize)));
    }
    m_produceManage->setChecked(g_produceManageOn.load() != 0);
}

void CDatabaseManageDlg::FillTabRows() {
    m_list->DeleteAllRows();
    std::vector<ManageRow> rows;
    ReadTabRows(m_db.m_connection, m_tabs->currentIndex(), m_db.Settings().adminName, rows);
    for (const ManageRow& row : rows) {
        std::vector<std::string> texts{std::to_string(row.id)};
        texts.insert(texts.end(), row.texts.begin(), row.texts.end());
        m_list->AddRow(texts);
    }
    m_nClickedRow = -1;
}

void CDatabaseManageDlg::OnTabChange(int tab) {
    m_nClickedRow = -1;
    if (m_list->Editing()) {
        m_list->EndEdit(0);
    }
    m_list->DeleteAllRows();
    m_list->SetColumns(TabInfo(tab).columnsId);
    FillTabRows();
}

void CDatabaseManageDlg::OnAdd() {
    AddTabRow(m_db.m_connection, m_tabs->currentIndex());
    FillTabRows();
}

void CDatabaseManageDlg::OnDelete() {
    if (m_nClickedRow < 0 || m_nClickedRow >= m_list->RowCount()) {
        return;
    }
    const std::int64_t id = std::strtoll(m_list->CellText(m_nClickedRow, 0).c_str(), nullptr, 10);
    DeleteTabRow(m_db.m_connection, m_tabs->currentIndex(), id);
    FillTabRows();
}

void CDatabaseManageDlg::OnCellEdited(int row, int column) {
    const int tab = m_tabs->currentIndex();
    const std::int64_t id = std::strtoll(m_list->CellText(row, 0).c_str(), nullptr, 10);
    if (tab == kTabOperator && column == 2) {
        switch (CommitPasswordCell(m_db.m_connection, id, m_list->CellText(row, 2))) {
            case PasswordOutcome::TooLong:
                Warn(kStrPasswordTooLong);
                break;
            case PasswordOutcome::Failed:
                Warn(kStrPasswordNotStored);
                break;
            default:
                break;
        }
        // The column shows the mask, never what was typed.
        FillTabRows();
        return;
    }
    if (column != 1 && (tab == kTabOperator || tab == kTabMeterial)) {
        return;
    }
    std::string stored;
    switch (RenameTabRow(m_db.m_connection, tab, id, m_list->CellText(row, 1), stored)) {
        case RenameOutcome::OpenFailed:
            Warn(TabInfo(tab).openFailedId);
            break;
        case RenameOutcome::Duplicate:
        case RenameOutcome::Refused:
            m_list->SetCellText(row, 1, stored);
            break;
        default:
            break;
    }
}

void CDatabaseManageDlg::OnRefresh() {
    RefreshInkTable(m_db.m_connection);
}

void CDatabaseManageDlg::OnAdminPassword() {
    CAdminPasswordSetDlg dialog(m_db, this);
    dialog.exec();
}

void CDatabaseManageDlg::OnOK() {
    // Every number is checked before anything is written.
    const auto washing = ParseWashingInk(m_washingInk->text().toStdString());
    const auto nozzle = ParseNozzleSize(m_nozzleSize->text().toStdString());
    QLineEdit* bad = !washing ? m_washingInk : !nozzle ? m_nozzleSize : nullptr;
    if (bad != nullptr) {
        ShowMessageBox(
            orv::FormatC(LoadString(kStrNotANumber).c_str(), bad->text().toStdString().c_str()),
            MB_OK | MB_ICONWARNING);
        bad->setFocus();
        bad->selectAll();
        return;
    }
    g_produceManageOn.store(m_produceManage->isChecked() ? 1 : 0);
    if (m_bParametersRead) {
        m_parameters.prefix = m_prefix->text().toStdString();
        m_parameters.washingInk = *washing;
        m_parameters.nozzleSize = *nozzle;
        m_parameters.produceManage = g_produceManageOn.load();
        WriteSystemParameters(m_db.m_connection, m_parameters);
    }
    accept();
}

void CDatabaseManageDlg::keyPressEvent(QKeyEvent* event) {
    if (IsEnter(event)) {
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- Record query ------------------------------------------------------------------------------

CRecordQueryDlg::CRecordQueryDlg(CProduceDB& db, QWidget* parent) : QDialog(parent), m_db(db) {
    setWindowTitle(Tr(kStrQueryCaption));
    m_operator = new QComboBox(this);
    m_printNo = new QComboBox(this);
    m_printNo->setEditable(true);
    m_printNo->setInsertPolicy(QComboBox::NoInsert);
    m_contains = new QCheckBox(Part(kStrQueryLabels, 3), this);
    m_from = MakeDateEdit(this);
    m_to = MakeDateEdit(this);
    m_query = new QPushButton(Part(kStrQueryLabels, 6), this);
    m_reset = new QPushButton(Part(kStrQueryLabels, 7), this);
    m_export = new QPushButton(Part(kStrQueryLabels, 8), this);
    m_jobList = new CListCtrlEx(this);
    m_jobList->SetMultiSelection(true);
    m_inkList = new CListCtrlEx(this);
    m_jobText = new QLabel(this);
    m_jobText->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_jobText->setWordWrap(true);
    m_jobText->setMinimumWidth(220);
    m_notKept = new QLabel(Tr(kStrRecordsNotKept), this);
    m_notKept->setObjectName("RecordsNotKept");
    m_notKept->setWordWrap(true);
    m_notKept->setVisible(m_db.IsProduceManageOn() == 0);

    auto* query = new QGroupBox(Part(kStrQueryLabels, 0), this);
    auto* q = new QGridLayout(query);
    q->addWidget(new QLabel(Part(kStrQueryLabels, 1), query), 0, 0);
    q->addWidget(m_operator, 0, 1);
    q->addWidget(new QLabel(Part(kStrQueryLabels, 2), query), 0, 2);
    q->addWidget(m_printNo, 0, 3);
    q->addWidget(m_contains, 0, 4);
    q->addWidget(new QLabel(Part(kStrQueryLabels, 4), query), 1, 0);
    q->addWidget(m_from, 1, 1);
    q->addWidget(new QLabel(Part(kStrQueryLabels, 5), query), 1, 2);
    q->addWidget(m_to, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_query);
    buttons->addWidget(m_reset);
    buttons->addWidget(m_export);
    q->addLayout(buttons, 1, 4);
    auto* info = new QGroupBox(Part(kStrQueryLabels, 9), this);
    auto* i = new QGridLayout(info);
    i->addWidget(new QLabel(Part(kStrQueryLabels, 10), info), 0, 0);
    i->addWidget(new QLabel(Part(kStrQueryLabels, 11), info), 0, 1);
    i->addWidget(m_inkList, 1, 0);
    i->addWidget(m_jobText, 1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_notKept);
    layout->addWidget(query);
    layout->addWidget(m_jobList, 1);
    layout->addWidget(info);
    resize(820, 620);

    connect(m_query, &QPushButton::clicked, this, &CRecordQueryDlg::OnQuery);
    connect(m_reset, &QPushButton::clicked, this, &CRecordQueryDlg::OnReset);
    connect(m_export, &QPushButton::clicked, this, [this] { OnExport(); });
    connect(m_jobList, &CListCtrlEx::clicked, this, &CRecordQueryDlg::OnJobListClick);

    m_operator->addItem(Tr(kStrAllOperators));
    bool opened = false;
    const auto operators = OperatorNames(m_db.m_connection, opened);
    if (!opened) {
        Warn(kStrFailOpenOperator);
        return;
    }
    for (const auto& name : operators) {
        m_operator->addItem(QString::fromStdString(name));
    }
    const auto numbers = CommonPrintNumbers(m_db.m_connection, opened);
    if (!opened) {
        Warn(kStrFailOpenPrintNo);
        return;
    }
    QStringList sorted;
    for (const auto& number : numbers) {
        sorted << QString::fromStdString(number);
    }
    sorted.sort();
    m_printNo->addItems(sorted);
    SetUpList(m_jobList, kStrJobColumns);
    std::optional<CalendarDay> first, last;
    if (!FirstAndLastStart(m_db.m_connection, first, last)) {
        Warn(kStrFailOpenJobs);
        return;
    }
    m_firstStart = first.value_or(CalendarDay::Today());
    m_lastStart = last.value_or(CalendarDay::Today());
    SetUpList(m_inkList, kStrInkColumns);
    OnReset();
    OnQuery();
}

DayRange CRecordQueryDlg::Range() const {
    return DayRange{FromQDate(m_from->date()), FromQDate(m_to->date())};
}

void CRecordQueryDlg::OnQuery() {
    m_jobList->DeleteAllRows();
    RecordFilter filter;
    filter.range = Range();
    if (m_operator->currentIndex() > 0) {
        filter.operatorId =
            OperatorIdByName(m_db.m_connection, m_operator->currentText().toStdString());
    }
    filter.printNo = m_printNo->currentText().toStdString();
    filter.contains = m_contains->isChecked();
    m_rows.clear();
    m_queriedRange = filter.range;
    QueryRecords(m_db.m_connection, filter, m_rows);
    for (const RecordRow& row : m_rows) {
        m_jobList->AddRow({std::to_string(row.printId), row.printNo, row.operatorName,
                           row.meterialName, row.reason, row.copies, row.startTime});
    }
}

void CRecordQueryDlg::OnReset() {
    m_operator->setCurrentIndex(0);
    m_from->setDate(ToQDate(m_firstStart));
    m_to->setDate(ToQDate(m_lastStart));
    m_printNo->setCurrentIndex(-1);
    m_printNo->setEditText(QString());
}

void CRecordQueryDlg::OnJobListClick() {
    std::vector<std::int64_t> ids;
    for (const QModelIndex& index : m_jobList->selectionModel()->selectedRows()) {
        ids.push_back(std::strtoll(m_jobList->CellText(index.row(), 0).c_str(), nullptr, 10));
    }
    if (ids.size() >= 2) {
        m_inkList->DeleteAllRows();
        m_jobText->setText(
            QString::fromStdString(JobsSummaryText(QueryJobsSummary(m_db.m_connection, ids))));
        return;
    }
    const int row = m_jobList->SelectedRow();
    if (row < 0) {
        return;
    }
    m_inkList->DeleteAllRows();
    const std::int64_t id = std::strtoll(m_jobList->CellText(row, 0).c_str(), nullptr, 10);
    const JobDetail detail = QueryJobDetail(m_db.m_connection, id);
    for (const JobInkRow& ink : detail.inks) {
        m_inkList->AddRow({ink.channel, ink.inkName, ink.amount});
    }
    m_jobText->setText(QString::fromStdString(JobDetailText(detail)));
}

void CRecordQueryDlg::OnExport(QString folder) {
    std::filesystem::path chosen =
        folder.isEmpty() ? ChooseFolder(this) : std::filesystem::path(folder.toStdString());
    if (chosen.empty()) {
        return;
    }
    const std::string operatorText = m_operator->currentIndex() > 0
                                         ? m_operator->currentText().toStdString()
                                         : LoadString(kStrAllOperators);
    // The file is named after the query it holds, not after edits made since.
    const auto file = QueryResultFileName(chosen, operatorText, m_queriedRange,
                                          m_printNo->currentText().toStdString());
    std::map<std::int64_t, double> totals;
    QueryInkTotals(m_db.m_connection, m_queriedRange, totals);
    const CsvWriteResult written = WriteProductionCsv(file, m_rows, totals);
    if (!written.ok) {
        ShowMessageBox(orv::FormatC(LoadString(kStrCsvWriteFailed).c_str(), file.string().c_str(),
                                    written.message.c_str()),
                       MB_OK | MB_ICONWARNING);
    }
}

// ---- Export tables -----------------------------------------------------------------------------

CExportTablesDlg::CExportTablesDlg(CProduceDB& db, QWidget* parent) : QDialog(parent), m_db(db) {
    setWindowTitle(Tr(kStrExportCaption));
    m_from = MakeDateEdit(this);
    m_to = MakeDateEdit(this);
    m_deleteExported = new QCheckBox(Part(kStrExportLabels, 3), this);
    m_folder = new QLineEdit(this);
    m_browse = new QPushButton(this);
    m_browse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_ok = new QPushButton(Tr(IDS_OK), this);
    m_cancel = new QPushButton(Tr(IDS_CANCEL), this);
    for (QPushButton* b : {m_browse, m_ok, m_cancel}) {
        b->setAutoDefault(false);
    }
    auto* options = new QGroupBox(Part(kStrExportLabels, 0), this);
    auto* grid = new QGridLayout(options);
    grid->addWidget(new QLabel(Part(kStrExportLabels, 1), options), 0, 0);
    grid->addWidget(m_from, 0, 1);
    grid->addWidget(new QLabel(Part(kStrExportLabels, 2), options), 1, 0);
    grid->addWidget(m_to, 1, 1);
    grid->addWidget(m_deleteExported, 2, 0, 1, 2);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(Part(kStrExportLabels, 4), this));
    fileRow->addWidget(m_folder, 1);
    fileRow->addWidget(m_browse);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(options);
    layout->addLayout(fileRow);
    layout->addWidget(m_progress);
    layout->addLayout(buttons);
    resize(460, 260);

    connect(m_browse, &QPushButton::clicked, this, &CExportTablesDlg::OnBrowse);
    connect(m_ok, &QPushButton::clicked, this, &CExportTablesDlg::OnOK);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    std::optional<CalendarDay> first, last;
    if (!FirstAndLastStart(m_db.m_connection, first, last)) {
        Warn(kStrFailOpenJobs);
        return;
    }
    m_folder->setText(QString::fromStdString(orv::ProgramFolder().string()));
    if (first) {
        m_from->setDate(ToQDate(*first));
    }
    if (last) {
        m_to->setDate(ToQDate(*last));
    }
}

void CExportTablesDlg::OnBrowse() {
    const auto folder = ChooseFolder(this);
    if (!folder.empty()) {
        m_folder->setText(QString::fromStdString(folder.string()));
    }
}

void CExportTablesDlg::OnOK() {
    const DayRange range{FromQDate(m_from->date()), FromQDate(m_to->date())};
    const auto file =
        RangeExportFileName(std::filesystem::path(m_folder->text().toStdString()), range);
    m_progress->setValue(0);
    const RangeExportResult result = ExportRange(
        m_db.m_connection, range, file, m_deleteExported->isChecked(),
        [this](std::size_t done, std::size_t total) {
            m_progress->setValue(total == 0 ? 100 : static_cast<int>(done * 100 / total));
        });
    m_lastExported = result.printIds;
    if (result.queried && !result.write.ok) {
        ShowMessageBox(orv::FormatC(LoadString(kStrCsvWriteFailed).c_str(), file.string().c_str(),
                                    result.write.message.c_str()),
                       MB_OK | MB_ICONWARNING);
    }
}

void CExportTablesDlg::keyPressEvent(QKeyEvent* event) {
    if (IsEnter(event) || event->key() == Qt::Key_Escape) {
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- Stop reason -------------------------------------------------------------------------------

CStopReasonDlg::CStopReasonDlg(CProduceDB& db, QWidget* parent)
    : CStopReasonDlg(db.m_connection, parent) {}

CStopReasonDlg::CStopReasonDlg(CAdoConnection& connection, QWidget* parent) : QDialog(parent) {
    setWindowTitle(Part(kStrStopReasonLabels, 0));
    m_reason = new QComboBox(this);
    m_ok = new QPushButton(Tr(IDS_OK), this);
    m_cancel = new QPushButton(Tr(IDS_CANCEL), this);
    m_ok->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(Part(kStrStopReasonLabels, 1), this));
    row->addWidget(m_reason, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    resize(320, 100);
    ReadStopReasons(connection, m_rows);
    for (const StopReasonRow& r : m_rows) {
        m_reason->addItem(QString::fromStdString(r.reason));
    }
    m_reason->setCurrentIndex(-1);
    connect(m_ok, &QPushButton::clicked, this, &CStopReasonDlg::OnOK);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CStopReasonDlg::OnOK() {
    const int index = m_reason->currentIndex();
    if (index < 0 || index >= static_cast<int>(m_rows.size())) {
        Warn(kStrSelectReason);
        return;
    }
    // By the row's id: two reasons may read alike in another letter case.
    m_nStopReasonID = static_cast<int>(m_rows[static_cast<std::size_t>(index)].id);
    accept();
}

void CStopReasonDlg::keyPressEvent(QKeyEvent* event) {
    if (IsEnter(event)) {
        OnOK();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- Passwords ---------------------------------------------------------------------------------

CPasswordDlg::CPasswordDlg(CProduceDB& db, QWidget* parent) : QDialog(parent), m_db(db) {
    setWindowTitle(Part(kStrPasswordLabels, 0));
    m_password = MakePasswordEdit(this);
    m_ok = new QPushButton(Tr(IDS_OK), this);
    m_ok->setDefault(true);
    auto* cancel = new QPushButton(Tr(IDS_CANCEL), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Part(kStrPasswordLabels, 1), this));
    layout->addWidget(m_password);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &CPasswordDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CPasswordDlg::OnOK() {
    if (m_db.CheckAdminPassword(m_password->text().toStdString())) {
        accept();
        return;
    }
    Warn(kStrIncorrectAdminPassword);
}

CAdminPasswordSetDlg::CAdminPasswordSetDlg(CProduceDB& db, QWidget* parent)
    : QDialog(parent), m_db(db) {
    setWindowTitle(Part(kStrAdminSetLabels, 0));
    m_old = MakePasswordEdit(this);
    m_new = MakePasswordEdit(this);
    m_again = MakePasswordEdit(this);
    m_ok = new QPushButton(Tr(IDS_OK), this);
    m_ok->setDefault(true);
    auto* cancel = new QPushButton(Tr(IDS_CANCEL), this);
    auto* form = new QFormLayout;
    form->addRow(Part(kStrAdminSetLabels, 1), m_old);
    form->addRow(Part(kStrAdminSetLabels, 2), m_new);
    form->addRow(QString(), m_again);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(Part(kStrAdminSetLabels, 3), this));
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &CAdminPasswordSetDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CAdminPasswordSetDlg::OnOK() {
    if (!m_db.CheckAdminPassword(m_old->text().toStdString())) {
        Warn(kStrIncorrectAdminPassword);
        return;
    }
    if (m_new->text() != m_again->text()) {
        Warn(kStrNewPasswordTwice);
        return;
    }
    const auto id = OperatorIdByName(m_db.m_connection, m_db.Settings().adminName);
    if (id <= 0 || !m_db.SetOperatorPassword(static_cast<int>(id), m_new->text().toStdString())) {
        Warn(kStrPasswordNotStored);
        return;
    }
    accept();
}

// ---- Registration ------------------------------------------------------------------------------

namespace {

class CQtProduceDbDialogs : public IProduceDbDialogs {
public:
    int RunParameterDialog(CProduceDB& db) override {
        CDatabaseManageDlg dialog(db, QApplication::activeWindow());
        return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
    }
    int RunRecordQueryDialog(CProduceDB& db) override {
        CRecordQueryDlg dialog(db, QApplication::activeWindow());
        dialog.exec();
        return IDCANCEL;
    }
    int RunDataManageDialog(CProduceDB& db) override {
        CExportTablesDlg dialog(db, QApplication::activeWindow());
        dialog.exec();
        return IDCANCEL;
    }
    int AskStopReason(CProduceDB& db) override {
        auto ask = [&db] {
            CStopReasonDlg dialog(db, nullptr);
            dialog.exec();
            return dialog.m_nStopReasonID;
        };
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) {
            return -1;
        }
        if (QThread::currentThread() == app->thread()) {
            return ask();
        }
        // The caller waits while the dialog runs on the GUI thread; its
        // connection is not used by anyone else meanwhile.
        int id = -1;
        QMetaObject::invokeMethod(
            app, [&] { id = ask(); }, Qt::BlockingQueuedConnection);
        return id;
    }
};

CQtProduceDbDialogs& Dialogs() {
    static CQtProduceDbDialogs dialogs;
    return dialogs;
}

// The administrator password first; then the dialog.
void BehindPassword(int (CProduceDB::*run)()) {
    CProduceDB db;
    CPasswordDlg password(db, QApplication::activeWindow());
    if (password.exec() == QDialog::Accepted) {
        (db.*run)();
    }
}

}  // namespace

void RegisterProduceDbUi() {
    SetProduceDbDialogs(&Dialogs());
    SetViewDialog(ID_PARAMETER, [] { BehindPassword(&CProduceDB::RunParameterDialog); });
    SetViewDialog(ID_RECORD_QUERY, [] {
        CProduceDB db;
        db.RunRecordQueryDialog();
    });
    SetViewDialog(ID_DATA_MANAGE, [] { BehindPassword(&CProduceDB::RunDataManageDialog); });
}

void UnregisterProduceDbUi() {
    SetViewDialog(ID_PARAMETER, {});
    SetViewDialog(ID_RECORD_QUERY, {});
    SetViewDialog(ID_DATA_MANAGE, {});
    SetProduceDbDialogs(nullptr);
}
