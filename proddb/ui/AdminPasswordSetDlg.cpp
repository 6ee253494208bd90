/*
 * Asks for the current administrator password and a new one typed twice, then stores the new one
 * for the operator whose name the settings give as administrator. OnOK runs its checks in a fixed
 * order, and the first that fails warns and leaves the dialog open with the typed text in place.
 * The dialog closes as accepted only after the store has succeeded.
 */
#include "proddb/ui/AdminPasswordSetDlg.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "proddb/ProduceDB.h"
#include "proddb/ProductionAdmin.h"
#include "proddb/ProductionCsv.h"
#include "proddb/ProductionQuery.h"
#include "proddb/ui/ProduceDbUiSupport.h"
#include "widgets/AppStrings.h"

using orv::proddbui::MakePasswordEdit;
using orv::proddbui::Part;
using orv::proddbui::Tr;
using orv::proddbui::Warn;

namespace {

// One text split at '|': part 0 is the caption, 1 and 2 label the first two edits, and 3 is the
// line below the form.
constexpr int kStrAdminSetLabels = 64662;

}  // namespace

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
    // The lookup goes by name, and an id of 0 or less counts as not found, so the || skips the
    // store in that case.
    const auto id = OperatorIdByName(m_db.m_connection, m_db.Settings().adminName);
    if (id <= 0 || !m_db.SetOperatorPassword(static_cast<int>(id), m_new->text().toStdString())) {
        Warn(kStrPasswordNotStored);
        return;
    }
    accept();
}
