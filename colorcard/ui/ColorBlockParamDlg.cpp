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
    setWindowTitle("Color Block Parameter");
    auto* form = new QFormLayout;
    m_hor = Spin(this, 1512, 100);
    m_ver = Spin(this, 1513, 100);
    m_height = Spin(this, 1518, 1000);
    m_width = Spin(this, 1517, 1000);
    m_pageWidth = Spin(this, 1470, 100000);
    form->addRow("Hor.space(mm)", m_hor);
    form->addRow("Ver.space(mm)", m_ver);
    form->addRow("Height (mm)", m_height);
    form->addRow("Width [mm]", m_width);
    form->addRow("Paper width(mm):", m_pageWidth);

    auto* presets = new QHBoxLayout;
    const struct {
        int id;
        const char* text;
        ColorBlockParams::Preset preset;
    } buttons[] = {{1514, "Large", ColorBlockParams::kLarge},
                   {1515, "Middle", ColorBlockParams::kMiddle},
                   {1516, "Small", ColorBlockParams::kSmall}};
    for (const auto& b : buttons) {
        auto* button = new QPushButton(b.text, this);
        button->setObjectName(QString("button%1").arg(b.id));
        button->setAutoDefault(false);
        const auto preset = b.preset;
        connect(button, &QPushButton::clicked, this, [this, preset] { Preset(preset); });
        presets->addWidget(button);
    }

    auto* kind = new QGroupBox(this);
    auto* kindLayout = new QHBoxLayout(kind);
    const struct {
        int id;
        const char* text;
    } kinds[] = {{1523, "Both"}, {1520, "Ink value"}, {1519, "Color value"}};
    for (int i = 0; i < 3; ++i) {
        m_kind[i] = new QRadioButton(kinds[i].text, kind);
        m_kind[i]->setObjectName(QString("radio%1").arg(kinds[i].id));
        kindLayout->addWidget(m_kind[i]);
    }
    m_mirror = new QCheckBox("Mirror", this);
    m_mirror->setObjectName("check1488");

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(presets);
    layout->addWidget(kind);
    layout->addWidget(m_mirror);
    layout->addWidget(box);
    Fill();
}

void CColorBlockParamDlg::Fill() {
    m_hor->setValue(m_params.horSpace);
    m_ver->setValue(m_params.verSpace);
    m_height->setValue(m_params.blockHeight);
    m_width->setValue(m_params.blockWidth);
    m_pageWidth->setValue(m_params.pageWidth);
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
    Fill();
}

void CColorBlockParamDlg::accept() {
    Take();
    WriteColorBlockParams(m_profile, m_params);
    QDialog::accept();
}

bool RunColorBlockParamDialog(QWidget* parent) {
    auto profile = AppProfile();
    CColorBlockParamDlg dlg(*profile, parent);
    return dlg.exec() == QDialog::Accepted;
}
