/*
 * Shows the colour set-up's lists as combo boxes and hands the user's choices to m_model, which
 * keeps the entries and the chosen indexes. The constructor builds the controls, has the model
 * fill its lists and copies them into the boxes. An RGB or CMYK choice goes to the model first and
 * Refill then copies all the lists back, so the boxes show what the model made of the choice, not
 * simply what was clicked.
 */
#include "color/ui/ColorSetupDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "color/ui/ColorUiText.h"
#include "platform/Messages.h"
#include "widgets/AppStrings.h"

using orv::colorui::Tr;
using orv::colorui::TrPart;

namespace {
constexpr int kStrSetupCaption = 64607;
constexpr int kStrSetupLabels =
    64608;  // WorkSpace|RGB(&R):|CMYK(&C):|Gray(&G):|Spotcolor(&O):|Intent(&I):

void Fill(QComboBox* box, const std::vector<std::string>& items, int index) {
    // clear() and the first addItem() move the current index by themselves, so the box's signals
    // are held back until the final index is set.
    const QSignalBlocker quiet(box);
    box->clear();
    for (const auto& item : items) {
        box->addItem(QString::fromStdString(item));
    }
    box->setCurrentIndex(index);
}
}  // namespace

CColorSetupDlg::CColorSetupDlg(CColorSetupBase& setup, QWidget* parent)
    : QDialog(parent), m_model(setup) {
    setWindowTitle(Tr(kStrSetupCaption));
    m_rgb = new QComboBox(this);
    m_cmyk = new QComboBox(this);
    m_gray = new QComboBox(this);
    m_spot = new QComboBox(this);
    m_intent = new QComboBox(this);
    // Gray and spot are filled by Refill but have no handler, so they stay disabled.
    m_gray->setEnabled(false);
    m_spot->setEnabled(false);
    for (QComboBox* box : {m_rgb, m_cmyk, m_gray, m_spot, m_intent}) {
        box->setMinimumWidth(240);
    }
    auto* group = new QGroupBox(TrPart(kStrSetupLabels, 0), this);
    auto* form = new QFormLayout(group);
    form->addRow(TrPart(kStrSetupLabels, 1), m_rgb);
    form->addRow(TrPart(kStrSetupLabels, 2), m_cmyk);
    form->addRow(TrPart(kStrSetupLabels, 3), m_gray);
    form->addRow(TrPart(kStrSetupLabels, 4), m_spot);
    auto* intent = new QFormLayout;
    intent->addRow(TrPart(kStrSetupLabels, 5), m_intent);
    auto* ok = new QPushButton(Tr(IDS_OK), this);
    auto* cancel = new QPushButton(Tr(IDS_CANCEL), this);
    ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(intent);
    layout->addLayout(buttons);

    // The model needs its lists before Refill reads them.
    m_model.OnInit();
    Refill();
    // activated comes only from the user, so filling the boxes can't lead back here. If the model
    // keeps its old index, Refill puts the box back on it.
    connect(m_rgb, &QComboBox::activated, this, [this](int index) {
        m_model.OnSelChangeRgb(index);
        Refill();
    });
    connect(m_cmyk, &QComboBox::activated, this, [this](int index) {
        m_model.OnSelChangeCmyk(index);
        Refill();
    });
    connect(m_intent, &QComboBox::activated, this,
            [this](int index) { m_model.OnSelChangeIntent(index); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CColorSetupDlg::~CColorSetupDlg() = default;

void CColorSetupDlg::Refill() {
    Fill(m_rgb, m_model.m_rgbItems, m_model.m_nRgbIndex);
    Fill(m_cmyk, m_model.m_cmykItems, m_model.m_nCmykIndex);
    Fill(m_gray, m_model.m_grayItems, 0);
    Fill(m_spot, m_model.m_dotGainItems, 0);
    Fill(m_intent, m_model.m_intentItems, m_model.m_nIntentIndex);
}

int CColorSetupDlg::DoModal() {
    // Escape and the window's close button end exec() as a rejection too, so they also give
    // IDCANCEL.
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

int RunColorSetupDialog(CColorSetupBase& setup) {
    CColorSetupDlg dialog(setup, QApplication::activeWindow());
    return dialog.DoModal();
}
