/*
 * Asks why a job stopped and keeps the answer as a database id. The constructor fills a combo box
 * with the reasons read over the given connection, and OnOK turns the selected entry into the id
 * of its row. The entries and m_rows share one order, so an index into one serves the other.
 * Cancelling leaves m_nStopReasonID at -1.
 */
#include "proddb/ui/StopReasonDlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "proddb/ProduceDB.h"
#include "proddb/ProductionAdmin.h"
#include "proddb/ProductionCsv.h"
#include "proddb/ProductionQuery.h"
#include "proddb/ui/ProduceDbUiSupport.h"
#include "widgets/AppStrings.h"

using orv::proddbui::IsEnter;
using orv::proddbui::Part;
using orv::proddbui::Tr;
using orv::proddbui::Warn;

namespace {

constexpr int kStrStopReasonLabels = 64660;

}  // namespace

CStopReasonDlg::CStopReasonDlg(CProduceDB& db, QWidget* parent)
    : CStopReasonDlg(db.m_connection, parent) {}

CStopReasonDlg::CStopReasonDlg(CAdoConnection& connection, QWidget* parent) : QDialog(parent) {
    setWindowTitle(Part(kStrStopReasonLabels, 0));
    m_reason = new QComboBox(this);
    m_ok = new QPushButton(Tr(IDS_OK), this);
    m_cancel = new QPushButton(Tr(IDS_CANCEL), this);
    // With auto-default off, Enter on a focused button does not press it, so the key reaches
    // keyPressEvent.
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
    // Filling an empty combo box selects its first entry; clearing that keeps OK from recording a
    // reason nobody chose.
    m_reason->setCurrentIndex(-1);
    connect(m_ok, &QPushButton::clicked, this, &CStopReasonDlg::OnOK);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CStopReasonDlg::OnOK() {
    const int index = m_reason->currentIndex();
    // Catches an untouched box and an empty reason list; the dialog then stays open.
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
    // QDialog would reject on Escape, so the key is dropped here.
    if (event->key() == Qt::Key_Escape) {
        return;
    }
    QDialog::keyPressEvent(event);
}
