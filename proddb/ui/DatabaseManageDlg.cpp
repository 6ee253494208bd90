/*
 * Edits several tables through one shared list whose columns and rows follow the selected tab,
 * beside the ink table and the system parameters. Adding, deleting and cell edits go to the
 * database as they happen, and Cancel does not take them back; the parameters stay in their edits
 * until OnOK checks and writes them. FillTabRows reloads the list after a tab change, an add, a
 * delete or a password edit, so that column 0 holds the ids from which later edits and deletes
 * find their row.
 */
#include "proddb/ui/DatabaseManageDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Strings.h"
#include "proddb/ProduceDB.h"
#include "proddb/ProductionAdmin.h"
#include "proddb/ProductionCsv.h"
#include "proddb/ProductionQuery.h"
#include "proddb/ui/AdminPasswordSetDlg.h"
#include "proddb/ui/ProduceDbUiSupport.h"
#include "widgets/AppStrings.h"
#include "widgets/ListCtrlEx.h"

using orv::proddbui::IsEnter;
using orv::proddbui::kRowHeight;
using orv::proddbui::Part;
using orv::proddbui::SetUpList;
using orv::proddbui::Tr;
using orv::proddbui::Warn;

namespace {

constexpr int kStrManageCaption = 64650;
constexpr int kStrManageLabels = 64651;

}  // namespace

CDatabaseManageDlg::CDatabaseManageDlg(CProduceDB& db, QWidget* parent)
    : QDialog(parent), m_db(db) {
    setWindowTitle(Tr(kStrManageCaption));
    m_tabs = new QTabBar(this);
    // The first addTab makes tab 0 current and emits currentChanged. The signal is connected
    // further down, so OnTabChange cannot run before m_list exists.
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
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in an edit could
    // then click one of them.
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
    // Remembers the row for OnDelete, which has no index of its own to go by.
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

    // Tab 0 became current before the signal was connected, so its columns and rows have to be
    // loaded by hand.
    OnTabChange(0);
    std::vector<std::vector<std::string>> inkRows;
    // A failed read ends the set-up here. m_bParametersRead is then still false, which keeps OnOK
    // from writing parameters that were never loaded.
    if (!ReadInkRows(m_db.m_connection, inkRows)) {
        Warn(kStrFailOpenInk);
        return;
    }
    for (const auto& row : inkRows) {
        m_inkList->AddRow(row);
    }
    m_bParametersRead = ReadSystemParameters(m_db.m_connection, m_parameters);
    if (m_bParametersRead) {
        m_prefix->setText(QString::fromStdString(SeededTextShown(m_parameters.prefix)));
        m_washingInk->setText(QString::number(m_parameters.washingInk));
        m_nozzleSize->setText(QString::number(static_cast<double>(m_parameters.nozzleSize)));
    }
    // The box shows the flag in memory, not the value in the record just read.
    m_produceManage->setChecked(g_produceManageOn.load() != 0);
}

// Rebuilds the list from the current tab's table, with the id in column 0 and the row's texts
// after it: id 7 with texts "A" and "B" becomes "7", "A", "B". Row numbers may mean other records
// afterwards, so the remembered click is dropped.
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

// Switches the list to another table. FillTabRows takes the tab from m_tabs and not from this
// argument, so the two must agree, as they do when QTabBar reports a change and in the
// constructor's call with 0.
void CDatabaseManageDlg::OnTabChange(int tab) {
    m_nClickedRow = -1;
    // An open cell editor belongs to the old tab's rows, so it is ended before they are deleted.
    if (m_list->Editing()) {
        m_list->EndEdit(0);
    }
    m_list->DeleteAllRows();
    m_list->SetColumns(TabInfo(tab).columnsId);
    FillTabRows();
}

// Inserts into the table first and then reloads, so the new row appears with the id it has in the
// database.
void CDatabaseManageDlg::OnAdd() {
    AddTabRow(m_db.m_connection, m_tabs->currentIndex());
    FillTabRows();
}

void CDatabaseManageDlg::OnDelete() {
    // The row is -1 until something is clicked after a reload, so a second press of Delete does
    // nothing without a new click.
    if (m_nClickedRow < 0 || m_nClickedRow >= m_list->RowCount()) {
        return;
    }
    // The id is read back from the text in column 0: "12" gives 12, and text that does not start
    // with a number gives 0.
    const std::int64_t id = std::strtoll(m_list->CellText(m_nClickedRow, 0).c_str(), nullptr, 10);
    DeleteTabRow(m_db.m_connection, m_tabs->currentIndex(), id);
    FillTabRows();
}

// Stores a cell the user has just edited. Column 2 of the operator tab is a password and takes its
// own path; what remains is a rename that uses the text of column 1.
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
    // On these two tabs only column 1 can be renamed. The other tabs pass this test whichever
    // column was edited.
    if (column != 1 && (tab == kTabOperator || tab == kTabMeterial)) {
        return;
    }
    std::string stored;
    switch (RenameTabRow(m_db.m_connection, tab, id, m_list->CellText(row, 1), stored)) {
        case RenameOutcome::OpenFailed:
            Warn(TabInfo(tab).openFailedId);
            break;
        // The table did not take the new name, so the cell is set back to the text RenameTabRow
        // returned in stored.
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

// The result of exec is not needed, because the dialog stores the new password itself and nothing
// shown here depends on it.
void CDatabaseManageDlg::OnAdminPassword() {
    CAdminPasswordSetDlg dialog(m_db, this);
    dialog.exec();
}

void CDatabaseManageDlg::OnOK() {
    // Every number is checked before anything is written.
    const auto washing = ParseWashingInk(m_washingInk->text().toStdString());
    const auto nozzle = ParseNozzleSize(m_nozzleSize->text().toStdString());
    // The washing ink is tested first: if both edits are bad, only that one is reported, focused
    // and selected, and the nozzle size has its turn at the next OK.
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
    // Without a successful read, m_parameters holds no stored values, and writing it would replace
    // the record with defaults.
    if (m_bParametersRead) {
        m_parameters.prefix = PrefixToStore(m_prefix->text().toStdString());
        // Both optionals hold a value here, since an empty one has already led to the return
        // above.
        m_parameters.washingInk = *washing;
        m_parameters.nozzleSize = *nozzle;
        m_parameters.produceManage = g_produceManageOn.load();
        WriteSystemParameters(m_db.m_connection, m_parameters);
    }
    accept();
}

// Drops Enter before QDialog can treat it as a press of the default button, so typing in an edit
// does not close the dialog. Other keys pass through, and Escape still cancels.
void CDatabaseManageDlg::keyPressEvent(QKeyEvent* event) {
    if (IsEnter(event)) {
        return;
    }
    QDialog::keyPressEvent(event);
}
