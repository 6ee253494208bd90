/*
 * Asks for the administrator password and reports through the result of exec whether it was right.
 * OnOK passes the typed text to CheckAdminPassword and accepts on a match; otherwise it warns and
 * leaves the dialog open for another try. Cancel rejects, so a caller has to compare the result
 * with Accepted before it goes on.
 */
#include "proddb/ui/PasswordDlg.h"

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

// Part 0 is the caption and part 1 the prompt above the edit.
constexpr int kStrPasswordLabels = 64661;

}  // namespace

CPasswordDlg::CPasswordDlg(CProduceDB& db, QWidget* parent) : QDialog(parent), m_db(db) {
    setWindowTitle(Part(kStrPasswordLabels, 0));
    m_password = MakePasswordEdit(this);
    m_ok = new QPushButton(Tr(IDS_OK), this);
    // As the default button it is clicked by Enter in the password edit.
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
