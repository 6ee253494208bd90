/*
 * Edits the settings of a printed colour sample in a box of controls that other dialogs can embed.
 * Fill copies a settings record into the controls and Take builds a new record from them. The
 * dialog here fills the box from the block and the profile, takes it back on OK, and stays open if
 * a sample to be printed has a size out of range. Accepted settings go to the profile when
 * printing is ticked, and to the caller in either case.
 */
#include "colorcard/ui/PrintColorSampleDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include "colorcard/ColorCardStrings.h"
#include "layout/PrintBlock.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "widgets/DialogTexts.h"

namespace {

QDoubleSpinBox* Edit(QWidget* parent, int id) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QString("edit%1").arg(id));
    box->setDecimals(2);
    // The range lets in negative and very large sizes, so the size check can answer them with a
    // message. Values are rounded to two decimals: a stored 0.254 comes back from Take as 0.25.
    box->setRange(-1000, 1000);
    box->setSingleStep(0.1);
    return box;
}

}  // namespace

CColorSampleBox::CColorSampleBox(QWidget* parent) : QWidget(parent) {
    m_print = new QCheckBox(QtText(IDS_DT_PRINT_COLOR_SAMPLE), this);
    m_print->setObjectName("check1124");
    m_width = Edit(this, 1061);
    m_height = Edit(this, 1630);
    m_distance = Edit(this, 1664);
    m_fontSize = Edit(this, 1634);
    m_gapBlocks = Edit(this, 1635);
    m_gapBlockFont = Edit(this, 1636);
    auto* form = new QFormLayout;
    form->addRow(QtText(IDS_DT_WIDTH_CM), m_width);
    form->addRow(QtText(IDS_DT_HEIGHT_CM), m_height);
    form->addRow(QtText(IDS_DT_DISTANCE_TO_IMAGE_CM), m_distance);
    form->addRow(QtText(IDS_DT_FONT_SIZE_CM), m_fontSize);
    form->addRow(QtText(IDS_DT_SPACE_BETWEEN_BLOCKS_CM), m_gapBlocks);
    form->addRow(QtText(IDS_DT_SPACE_BLOCK_TO_FONT_CM), m_gapBlockFont);
    auto* positions = new QHBoxLayout;
    const struct {
        int id;
        int text;
    } radios[] = {
        {1663, IDS_DT_UP}, {1148, IDS_DT_DOWN}, {1120, IDS_DT_LEFT}, {1028, IDS_DT_RIGHT}};
    // The index of a button is the side number that Fill and Take use: 0 up, 1 down, 2 left, 3
    // right. Reordering the table would change the meaning of stored settings.
    for (int i = 0; i < 4; ++i) {
        m_position[i] = new QRadioButton(QtText(radios[i].text), this);
        m_position[i]->setObjectName(QString("radio%1").arg(radios[i].id));
        positions->addWidget(m_position[i]);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_print);
    layout->addLayout(form);
    layout->addLayout(positions);
    connect(m_print, &QCheckBox::toggled, this, [this](bool on) { EnableSettings(on); });
}

void CColorSampleBox::EnableSettings(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_width, m_height, m_distance, m_fontSize, m_gapBlocks, m_gapBlockFont, m_position[0],
             m_position[1], m_position[2], m_position[3]}) {
        w->setEnabled(on);
    }
}

void CColorSampleBox::Fill(const ColorSampleSettings& v) {
    m_print->setChecked(v.print);
    m_width->setValue(v.patchWidth);
    m_height->setValue(v.patchHeight);
    m_distance->setValue(v.distance);
    m_fontSize->setValue(v.fontSize);
    m_gapBlocks->setValue(v.patchSpace);
    m_gapBlockFont->setValue(v.labelSpace);
    // A side outside 0 to 3 picks the nearest button: 7 becomes 3, right, and -1 becomes 0, up.
    m_position[std::clamp(v.side, 0, 3)]->setChecked(true);
    // toggled fires only on a change. An unticked box filled with print off would otherwise leave
    // the settings enabled.
    EnableSettings(v.print);
}

ColorSampleSettings CColorSampleBox::Take() const {
    ColorSampleSettings v;
    v.print = m_print->isChecked();
    v.patchWidth = m_width->value();
    v.patchHeight = m_height->value();
    v.distance = m_distance->value();
    v.fontSize = m_fontSize->value();
    v.patchSpace = m_gapBlocks->value();
    v.labelSpace = m_gapBlockFont->value();
    for (int i = 0; i < 4; ++i) {
        // If no button is checked, as before the first Fill, side keeps the record's default.
        if (m_position[i]->isChecked()) {
            v.side = i;
        }
    }
    return v;
}

// m_values is declared before m_profile and so is initialised first; its initialiser must use the
// parameter, as m_profile is not bound yet.
CPrintColorSampleDlg::CPrintColorSampleDlg(CProfile& profile, const PrintBlock* block,
                                           QWidget* parent)
    : QDialog(parent), m_values(ColorSampleFromBlock(block, profile)), m_profile(profile) {
    setWindowTitle(QtText(IDS_DT_PRINT_COLOR_SAMPLE));
    m_box = new CColorSampleBox(this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_box);
    layout->addWidget(buttons);
    m_box->Fill(m_values);
}

void CPrintColorSampleDlg::accept() {
    m_values = m_box->Take();
    // A width that rounds to nothing would drop the sample and a negative
    // size would reach the marks: the same range as Color Combine.
    if (m_values.print && !CheckColorSampleSize(m_values).empty()) {
        // The focus goes to the width if that is outside 0.1 to 100, as with 0.05; with a width of
        // 5 it goes to the height.
        ShowMessageBox(LoadString(kIdsSampleSizeRange), MB_ICONWARNING);
        (m_values.patchWidth < 0.1 || m_values.patchWidth > 100 ? m_box->m_width : m_box->m_height)
            ->setFocus();
        return;
    }
    // With the tick off, the profile keeps its former settings, while the caller still gets the
    // new values.
    if (m_values.print) {
        WriteColorSampleProfile(m_profile, m_values);
    }
    QDialog::accept();
}

std::optional<ColorSampleSettings> RunPrintColorSampleDialog(const PrintBlock* block,
                                                             QWidget* parent) {
    auto profile = AppProfile();
    CPrintColorSampleDlg dlg(*profile, block, parent);
    if (dlg.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dlg.m_values;
}
