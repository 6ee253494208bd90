/*
 * Edits the side, strength, width and distance of a check bar in the operator's unit, while the
 * caller keeps the lengths in millimetres. RunCheckBarSetDialog converts the lengths, places them
 * in the dialog's public members and runs it. The first show copies the members into the controls,
 * and OK copies them back once every field has been read. Only then are the lengths converted to
 * millimetres and given to the caller.
 */
#include "printers/ui/CheckBarSetDlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Messages.h"
#include "printers/CheckBarUnits.h"
#include "printers/ui/PrinterUi.h"
#include "printers/ui/PrinterUiStrings.h"
#include "printers/ui/PrinterUiSupport.h"
#include "widgets/AppHost.h"
#include "widgets/AppStrings.h"

using orv::printerui::Tr;

// The unit only chooses the label beside the two lengths; the dialog converts nothing, so the
// members must already be in that unit.
CCheckBarSetDlg::CCheckBarSetDlg(int unit, QWidget* parent) : QDialog(parent), m_unit(unit) {
    setWindowTitle(Tr(IDS_CB_CAPTION));
    m_comboPos = new QComboBox(this);
    m_comboPos->addItems(orv::printerui::TrList(IDS_CB_SIDES));
    m_color = new QLineEdit(this);
    m_distance = new QLineEdit(this);
    m_width = new QLineEdit(this);
    const QString unitText = Tr(CheckBarUnitOf(unit).textId);
    m_distanceUnit = new QLabel(unitText, this);
    m_widthUnit = new QLabel(unitText, this);
    m_ok = new QPushButton(Tr(IDS_OK), this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(Tr(IDS_CANCEL), this);

    // The row is made without a parent; the form takes ownership when addRow receives it.
    auto withUnit = [this](QLineEdit* field, QWidget* unitLabel) {
        auto* row = new QHBoxLayout;
        row->addWidget(field, 1);
        row->addWidget(unitLabel);
        return row;
    };
    auto* form = new QFormLayout;
    form->addRow(Tr(IDS_CB_POSITION), m_comboPos);
    form->addRow(Tr(IDS_PU_COLOR), withUnit(m_color, new QLabel(QStringLiteral("%"), this)));
    form->addRow(Tr(IDS_CB_WIDTH), withUnit(m_width, m_widthUnit));
    form->addRow(Tr(IDS_CB_DISTANCE), withUnit(m_distance, m_distanceUnit));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &CCheckBarSetDlg::OnOK);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CCheckBarSetDlg::showEvent(QShowEvent* event) {
    // The caller sets the members after construction, so they are copied at the first show. A
    // later show must not write them over what the operator has typed.
    if (!m_shown) {
        m_shown = true;
        ShowMembers();
    }
    QDialog::showEvent(event);
}

void CCheckBarSetDlg::ShowMembers() {
    // The position is the plain index into the list of sides, so reordering those texts would
    // change the meaning of stored values.
    m_comboPos->setCurrentIndex(m_nPos);
    m_color->setText(QString::number(m_nColor));
    m_width->setText(orv::printerui::RealText(m_dWidth));
    m_distance->setText(orv::printerui::RealText(m_dDistance));
}

void CCheckBarSetDlg::OnOK() {
    // The fields are read into locals first, so a field that fails leaves all members as they were
    // and the dialog open. The limits of width and distance are wide enough to count as none, and
    // negative lengths are within them.
    int color = 0;
    double width = 0;
    double distance = 0;
    if (!orv::printerui::ReadInt(m_color, 0, 100, color) ||
        !orv::printerui::ReadReal(m_width, -1e300, 1e300, width) ||
        !orv::printerui::ReadReal(m_distance, -1e300, 1e300, distance)) {
        return;
    }
    m_nColor = color;
    m_dWidth = width;
    m_dDistance = distance;
    m_nPos = m_comboPos->currentIndex();
    accept();
}

int RunCheckBarSetDialog(CheckBarValues& values, QWidget* parent,
                         const std::function<int(CCheckBarSetDlg&)>& run) {
    // The unit is read once and used for both conversions, so lengths come back by the same unit
    // in which they were shown.
    const int unit = FieldUnit();
    CCheckBarSetDlg dialog(unit, parent);
    dialog.m_nPos = values.position;
    dialog.m_nColor = values.colorPercent;
    dialog.m_dWidth = CheckBarToShown(values.widthMm, unit);
    dialog.m_dDistance = CheckBarToShown(values.distanceMm, unit);
    // A given run function takes the place of exec and must return IDOK for the values to be taken
    // over; with any other result the caller's values stay unchanged.
    const int result = run ? run(dialog) : (dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL);
    if (result == IDOK) {
        values.position = dialog.m_nPos;
        values.colorPercent = dialog.m_nColor;
        values.widthMm = CheckBarToMillimetres(dialog.m_dWidth, unit);
        values.distanceMm = CheckBarToMillimetres(dialog.m_dDistance, unit);
    }
    return result;
}
