/*
 * Searches the job records by operator, print number and days, lists the matches, shows details of
 * the selected jobs and exports the result. OnQuery keeps its rows in m_rows and its range in
 * m_queriedRange, and OnExport writes from these without repeating the query. Column 0 of the job
 * list holds the print id, which OnJobListClick uses to look up details. The constructor loads the
 * choices and the first and last start days, then runs a first query; it stops at the first read
 * that fails.
 */
#include "proddb/ui/RecordQueryDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Strings.h"
#include "proddb/ProduceDB.h"
#include "proddb/ProduceDbDialogs.h"
#include "proddb/ProductionAdmin.h"
#include "proddb/ProductionCsv.h"
#include "proddb/ProductionQuery.h"
#include "proddb/ui/ProduceDbUiSupport.h"
#include "widgets/ListCtrlEx.h"

using orv::proddbui::ChooseFolder;
using orv::proddbui::FromQDate;
using orv::proddbui::MakeDateEdit;
using orv::proddbui::Part;
using orv::proddbui::SetUpList;
using orv::proddbui::ToQDate;
using orv::proddbui::Tr;
using orv::proddbui::Warn;

namespace {

constexpr int kStrQueryCaption = 64655;
// Parts 0 to 8 belong to the query box, and 9 to 11 to the details box below the job list.
constexpr int kStrQueryLabels = 64656;

}  // namespace

CRecordQueryDlg::CRecordQueryDlg(CProduceDB& db, QWidget* parent) : QDialog(parent), m_db(db) {
    setWindowTitle(Tr(kStrQueryCaption));
    m_operator = new QComboBox(this);
    m_printNo = new QComboBox(this);
    m_printNo->setEditable(true);
    // The edit takes free text as a filter, and NoInsert keeps Enter from adding that text to the
    // choices.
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
    // The notice appears only while the produce management flag is off.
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
    // The clicked signal carries a bool while OnExport takes a QString, so a lambda stands between
    // them.
    connect(m_export, &QPushButton::clicked, this, [this] { OnExport(); });
    connect(m_jobList, &CListCtrlEx::clicked, this, &CRecordQueryDlg::OnJobListClick);

    // Index 0 stands for all operators; OnQuery and OnExport take only an index above 0 as a
    // chosen name.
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
    // The order is that of text, not of numbers, so "10" comes before "9".
    sorted.sort();
    m_printNo->addItems(sorted);
    SetUpList(m_jobList, kStrJobColumns);
    std::optional<CalendarDay> first, last;
    if (!FirstAndLastStart(m_db.m_connection, first, last)) {
        Warn(kStrFailOpenJobs);
        return;
    }
    // With no jobs there are no days to take, and today serves as both ends of the range.
    m_firstStart = first.value_or(CalendarDay::Today());
    m_lastStart = last.value_or(CalendarDay::Today());
    SetUpList(m_inkList, kStrInkColumns);
    // OnReset puts the range into the date edits from which OnQuery then reads it, so the order
    // matters.
    OnReset();
    OnQuery();
}

DayRange CRecordQueryDlg::Range() const {
    return DayRange{FromQDate(m_from->date()), FromQDate(m_to->date())};
}

// Runs the query from the current state of the edits and refills the list. m_rows and the list are
// filled in the same order from the same result.
void CRecordQueryDlg::OnQuery() {
    m_jobList->DeleteAllRows();
    RecordFilter filter;
    filter.range = Range();
    // For index 0 the operator id keeps the value RecordFilter gave it.
    if (m_operator->currentIndex() > 0) {
        filter.operatorId =
            OperatorIdByName(m_db.m_connection, m_operator->currentText().toStdString());
    }
    filter.printNo = m_printNo->currentText().toStdString();
    filter.contains = m_contains->isChecked();
    // The old rows go and the new range is noted before the query runs, so that a query without
    // results leaves nothing of the previous one for OnExport.
    m_rows.clear();
    m_queriedRange = filter.range;
    QueryRecords(m_db.m_connection, filter, m_rows);
    for (const RecordRow& row : m_rows) {
        // The print id must stay in the first column, because OnJobListClick reads it back from
        // there.
        m_jobList->AddRow({std::to_string(row.printId), row.printNo, row.operatorName,
                           row.meterialName, SeededTextShown(row.reason), row.copies,
                           row.startTime});
    }
}

// Sets the edits back without running a query, so the list keeps its rows until OnQuery is called.
void CRecordQueryDlg::OnReset() {
    m_operator->setCurrentIndex(0);
    m_from->setDate(ToQDate(m_firstStart));
    m_to->setDate(ToQDate(m_lastStart));
    m_printNo->setCurrentIndex(-1);
    // Text that was typed and not picked can leave the index at -1 already. Setting -1 again then
    // changes nothing, and the text has to be cleared on its own.
    m_printNo->setEditText(QString());
}

// Shows details for the selection: a combined summary for two or more jobs, and inks and details
// for a single one.
void CRecordQueryDlg::OnJobListClick() {
    std::vector<std::int64_t> ids;
    for (const QModelIndex& index : m_jobList->selectionModel()->selectedRows()) {
        ids.push_back(std::strtoll(m_jobList->CellText(index.row(), 0).c_str(), nullptr, 10));
    }
    // With jobs 5 and 8 selected, ids holds both, the ink list is emptied and the text sums them
    // up. One selected job gives a size of 1 and goes on below.
    if (ids.size() >= 2) {
        m_inkList->DeleteAllRows();
        m_jobText->setText(
            QString::fromStdString(JobsSummaryText(QueryJobsSummary(m_db.m_connection, ids))));
        return;
    }
    const int row = m_jobList->SelectedRow();
    // With nothing selected, the details shown last stay in place.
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

// A folder passed in is used as it is, without opening the picker; an empty one asks the user.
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
    // The totals are requested by range alone, without the operator or print number filter, so
    // they may cover jobs that are not in m_rows.
    QueryInkTotals(m_db.m_connection, m_queriedRange, totals);
    // Writes the rows of the last query, even if the date edits have been changed since.
    const CsvWriteResult written = WriteProductionCsv(file, m_rows, totals);
    if (!written.ok) {
        ShowMessageBox(orv::FormatC(LoadString(kStrCsvWriteFailed).c_str(), file.string().c_str(),
                                    written.message.c_str()),
                       MB_OK | MB_ICONWARNING);
    }
}
