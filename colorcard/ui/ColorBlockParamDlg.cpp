/*
 * Lets the user edit the colour block settings kept in a profile. The settings are read into
 * m_params when the dialog is built, Fill shows them in the widgets and Take reads them back.
 * Presets change only m_params and the widgets; the profile is written on OK alone, so Cancel
 * leaves it as it was.
 */
#include "colorcard/ui/ColorBlockParamDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/Profile.h"
#include "widgets/DialogTexts.h"

namespace {

QSpinBox* Spin(QWidget* parent, int id, int maximum) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString("edit%1").arg(id));
    box->setRange(0, maximum);
    return box;
}

}  // namespace

CColorBlockParamDlg::CColorBlockParamDlg(CProfile& profile, QWidget* parent)
    : QDialog(parent), m_params(ReadColorBlockParams(profile)), m_profile(profile) {
    setWindowTitle(QtText(IDS_DT_COLOR_BLOCK_PARAMETER));
    auto* form = new QFormLayout;
    m_hor = Spin(this, 1512, 100);
    m_ver = Spin(this, 1513, 100);
    m_height = Spin(this, 1518, 1000);
    m_width = Spin(this, 1517, 1000);
    m_pageWidth = Spin(this, 1470, 100000);
    form->addRow(QtText(IDS_DT_HOR_SPACE_MM), m_hor);
    form->addRow(QtText(IDS_DT_VER_SPACE_MM), m_ver);
    form->addRow(QtText(IDS_DT_HEIGHT_MM), m_height);
    form->addRow(QtText(IDS_DT_WIDTH_MM), m_width);
    form->addRow(QtText(IDS_DT_PAPER_WIDTH_MM), m_pageWidth);

    auto* presets = new QHBoxLayout;
    const struct {
        int id;
        int text;
        ColorBlockParams::Preset preset;
    } buttons[] = {{1514, IDS_DT_LARGE, ColorBlockParams::kLarge},
                   {1515, IDS_DT_MIDDLE, ColorBlockParams::kMiddle},
                   {1516, IDS_DT_SMALL, ColorBlockParams::kSmall}};
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QtText(b.text), this);
        button->setObjectName(QString("button%1").arg(b.id));
        // In a dialog, push buttons are auto-default, so Enter could otherwise press a preset
        // instead of OK.
        button->setAutoDefault(false);
        // Copied for the lambda, because the buttons array is gone once the constructor returns.
        const auto preset = b.preset;
        connect(button, &QPushButton::clicked, this, [this, preset] { Preset(preset); });
        presets->addWidget(button);
    }

    auto* kind = new QGroupBox(this);
    auto* kindLayout = new QHBoxLayout(kind);
    const struct {
        int id;
        int text;
    } kinds[] = {{1523, IDS_DT_BOTH}, {1520, IDS_DT_INK_VALUE}, {1519, IDS_DT_COLOR_VALUE}};
    // The index is the value stored in colorOrInk: 0 both, 1 ink value, 2 colour value. Reordering
    // kinds would change what saved settings mean.
    for (int i = 0; i < 3; ++i) {
        m_kind[i] = new QRadioButton(QtText(kinds[i].text), kind);
        m_kind[i]->setObjectName(QString("radio%1").arg(kinds[i].id));
        kindLayout->addWidget(m_kind[i]);
    }
    m_mirror = new QCheckBox(QtText(IDS_DT_MIRROR), this);
    m_mirror->setObjectName("check1488");

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accept is virtual, so this reaches the override below, which saves first.
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(presets);
    layout->addWidget(kind);
    layout->addWidget(m_mirror);
    layout->addWidget(box);
    // Comes last because it sets all the widgets created above.
    Fill();
}

void CColorBlockParamDlg::Fill() {
    m_hor->setValue(m_params.horSpace);
    m_ver->setValue(m_params.verSpace);
    m_height->setValue(m_params.blockHeight);
    m_width->setValue(m_params.blockWidth);
    m_pageWidth->setValue(m_params.pageWidth);
    // A stored value outside 0 to 2 would index past m_kind, so 7 selects the last button. The
    // spin boxes likewise pull numbers into their own ranges, and OK then saves the adjusted
    // values.
    m_kind[std::clamp(m_params.colorOrInk, 0, 2)]->setChecked(true);
    m_mirror->setChecked(m_params.mirror != 0);
}

void CColorBlockParamDlg::Take() {
    m_params.horSpace = m_hor->value();
    m_params.verSpace = m_ver->value();
    m_params.blockHeight = m_height->value();
    m_params.blockWidth = m_width->value();
    m_params.pageWidth = m_pageWidth->value();
    for (int i = 0; i < 3; ++i) {
        if (m_kind[i]->isChecked()) {
            m_params.colorOrInk = i;
        }
    }
    m_params.mirror = m_mirror->isChecked() ? 1 : 0;
}

void CColorBlockParamDlg::Preset(ColorBlockParams::Preset preset) {
    // Values typed but not yet taken give way to the preset.
    m_params.ApplyPreset(preset);
    // Rewrites all the widgets from m_params, so unsaved edits are lost even in fields the preset
    // leaves alone.
    Fill();
}

void CColorBlockParamDlg::accept() {
    Take();
    WriteColorBlockParams(m_profile, m_params);
    QDialog::accept();
}

bool RunColorBlockParamDialog(QWidget* parent) {
    // Declared before the dialog so that it outlives it; accept still writes to the profile while
    // exec runs.
    auto profile = AppProfile();
    CColorBlockParamDlg dlg(*profile, parent);
    return dlg.exec() == QDialog::Accepted;
}
