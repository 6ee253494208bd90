/*
 * Exports a range of days to a file whose name is built from the chosen folder and the range. The
 * constructor presets the days to the first and last job start and the folder to the program's
 * own. OnOK hands the range, the file and the delete choice to ExportRange, which reports its
 * progress through a callback. An export does not close the dialog, so several ranges can be
 * exported one after another.
 */
#include "proddb/ui/ExportTablesDlg.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Strings.h"
#include "proddb/ProduceDB.h"
#include "proddb/ProductionAdmin.h"
#include "proddb/ProductionCsv.h"
#include "proddb/ProductionQuery.h"
#include "proddb/ui/ProduceDbUiSupport.h"
#include "widgets/AppStrings.h"

using orv::proddbui::ChooseFolder;
using orv::proddbui::FromQDate;
using orv::proddbui::IsEnter;
using orv::proddbui::MakeDateEdit;
using orv::proddbui::Part;
using orv::proddbui::ToQDate;
using orv::proddbui::Tr;
using orv::proddbui::Warn;

namespace {

constexpr int kStrExportCaption = 64657;
// Part 0 titles the group, 1 and 2 label the dates, 3 is the check box and 4 labels the folder.
constexpr int kStrExportLabels = 64658;

}  // namespace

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
    // A day that is not set, as with no jobs to take it from, leaves the edit on today's date from
    // MakeDateEdit.
    if (first) {
        m_from->setDate(ToQDate(*first));
    }
    if (last) {
        m_to->setDate(ToQDate(*last));
    }
}

void CExportTablesDlg::OnBrowse() {
    const auto folder = ChooseFolder(this);
    // An empty path means the picker was cancelled, and the folder already entered stays.
    if (!folder.empty()) {
        m_folder->setText(QString::fromStdString(folder.string()));
    }
}

void CExportTablesDlg::OnOK() {
    const DayRange range{FromQDate(m_from->date()), FromQDate(m_to->date())};
    const auto file =
        RangeExportFileName(std::filesystem::path(m_folder->text().toStdString()), range);
    // Clears the bar left full by an earlier export in the same dialog.
    m_progress->setValue(0);
    const RangeExportResult result = ExportRange(
        m_db.m_connection, range, file, m_deleteExported->isChecked(),
        [this](std::size_t done, std::size_t total) {
            // A total of 0 counts as finished, which also avoids a division by zero. Otherwise the
            // division rounds down: 1 of 3 shows 33, and 199 of 200 shows 99, so the bar is not
            // full before the last job.
            m_progress->setValue(total == 0 ? 100 : static_cast<int>(done * 100 / total));
        });
    // Replaced on each run, so ids from an earlier export do not linger.
    m_lastExported = result.printIds;
    // The write result has a meaning only if the query ran, so queried is tested first.
    if (result.queried && !result.write.ok) {
        ShowMessageBox(orv::FormatC(LoadString(kStrCsvWriteFailed).c_str(), file.string().c_str(),
                                    result.write.message.c_str()),
                       MB_OK | MB_ICONWARNING);
    }
}

// Drops Enter and also Escape, which QDialog would take as a cancel. Leaving the dialog therefore
// takes the Cancel button or closing the window.
void CExportTablesDlg::keyPressEvent(QKeyEvent* event) {
    if (IsEnter(event) || event->key() == Qt::Key_Escape) {
        return;
    }
    QDialog::keyPressEvent(event);
}
