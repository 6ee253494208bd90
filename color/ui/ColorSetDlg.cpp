/*
 * Lets the user choose the input and output profiles, the embedded-profile switches and the
 * intent, with CColorSetModel holding the state. The constructor loads the model and fills the
 * widgets from it. A choice in a profile list goes to the model at once and the list is rebuilt,
 * while the check boxes and the intent are read back only in OnOK.
 */
#include "color/ui/ColorSetDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "color/ColorManager.h"
#include "color/ui/ColorUiText.h"
#include "platform/Messages.h"
#include "widgets/AppStrings.h"

using orv::colorui::Tr;
using orv::colorui::TrList;
using orv::colorui::TrPart;

namespace {
constexpr int kStrColorSetCaption = 64600;
constexpr int kStrColorSetLabels = 64601;  // Input|Output|RGB|CMYK|Use Embed Profile|Intent
}  // namespace

CColorSetDlg::CColorSetDlg(QWidget* parent, CProfile* settings, std::filesystem::path programFolder)
    : QDialog(parent), m_model(settings, std::move(programFolder)) {
    setWindowTitle(Tr(kStrColorSetCaption));
    m_inputRgb = new QComboBox(this);
    m_inputCmyk = new QComboBox(this);
    m_outputCmyk = new QComboBox(this);
    m_intent = new QComboBox(this);
    for (QComboBox* box : {m_inputRgb, m_inputCmyk, m_outputCmyk}) {
        box->setMinimumWidth(260);
        // Sizes the box by its minimum length instead of its longest entry, so a long profile name
        // does not widen the dialog.
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    }
    // TrPart counts the parts of the string from 0, so 4 is "Use Embed Profile"; reordering the
    // text would swap labels.
    m_useRgbEmbed = new QCheckBox(TrPart(kStrColorSetLabels, 4), this);
    m_useCmykEmbed = new QCheckBox(TrPart(kStrColorSetLabels, 4), this);
    m_intent->addItems(TrList(kStrIntentNames));

    auto* input = new QGroupBox(TrPart(kStrColorSetLabels, 0), this);
    auto* inputGrid = new QGridLayout(input);
    inputGrid->addWidget(new QLabel(TrPart(kStrColorSetLabels, 2), input), 0, 0);
    inputGrid->addWidget(m_inputRgb, 0, 1);
    inputGrid->addWidget(m_useRgbEmbed, 1, 1);
    inputGrid->addWidget(new QLabel(TrPart(kStrColorSetLabels, 3), input), 2, 0);
    inputGrid->addWidget(m_inputCmyk, 2, 1);
    inputGrid->addWidget(m_useCmykEmbed, 3, 1);
    auto* output = new QGroupBox(TrPart(kStrColorSetLabels, 1), this);
    auto* outputGrid = new QGridLayout(output);
    outputGrid->addWidget(new QLabel(TrPart(kStrColorSetLabels, 3), output), 0, 0);
    outputGrid->addWidget(m_outputCmyk, 0, 1);
    auto* intentRow = new QHBoxLayout;
    intentRow->addWidget(new QLabel(TrPart(kStrColorSetLabels, 5), this));
    intentRow->addWidget(m_intent, 1);

    auto* ok = new QPushButton(Tr(IDS_OK), this);
    auto* cancel = new QPushButton(Tr(IDS_CANCEL), this);
    ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(input);
    layout->addWidget(output);
    layout->addLayout(intentRow);
    layout->addLayout(buttons);

    // Has to come before the loop and the settings below, which read the lists, the selections and
    // the switches from the model.
    m_model.OnInitDialog();
    for (int l = 0; l < CColorSetModel::kListCount; ++l) {
        const auto list = static_cast<CColorSetModel::List>(l);
        Refill(list);
        // Only the user's choices: filling the box must not ask for a file.
        connect(Box(list), &QComboBox::activated, this, [this, list](int index) {
            m_model.OnSelChange(list, index);
            // The model decides what a choice leads to, so the box is rebuilt from it and shows
            // the model's selection rather than the entry clicked.
            Refill(list);
        });
    }
    m_useRgbEmbed->setChecked(m_model.m_nUseRgbEmbed != 0);
    m_useCmykEmbed->setChecked(m_model.m_nUseCmykEmbed != 0);
    m_intent->setCurrentIndex(m_model.m_nIntent);
    connect(ok, &QPushButton::clicked, this, &CColorSetDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CColorSetDlg::~CColorSetDlg() = default;

QComboBox* CColorSetDlg::Box(CColorSetModel::List list) const {
    switch (list) {
        case CColorSetModel::kInputRgb:
            return m_inputRgb;
        case CColorSetModel::kInputCmyk:
            return m_inputCmyk;
        // Covers the output list, and would also catch a list added later, which then needs a case
        // of its own.
        default:
            return m_outputCmyk;
    }
}

void CColorSetDlg::Refill(CColorSetModel::List list) {
    QComboBox* box = Box(list);
    // Clearing and filling move the current index, and the blocker keeps those moves from being
    // signalled.
    const QSignalBlocker quiet(box);
    box->clear();
    for (const auto& item : m_model.Items(list)) {
        box->addItem(QString::fromStdString(item));
    }
    box->setCurrentIndex(m_model.Selection(list));
}

void CColorSetDlg::OnOK() {
    m_model.m_nUseCmykEmbed = m_useCmykEmbed->isChecked() ? 1 : 0;
    m_model.m_nUseRgbEmbed = m_useRgbEmbed->isChecked() ? 1 : 0;
    // A box with nothing selected reports -1, which is stored as 0, the first intent. The three
    // values must be in the model before its OnOK runs.
    m_model.m_nIntent = std::max(m_intent->currentIndex(), 0);
    m_model.OnOK();
    accept();
}

int CColorSetDlg::DoModal() {
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

// The colour manager reloads its settings after Cancel as well as after OK.
int RunColorSetDialog(QWidget* parent) {
    CColorSetDlg dialog(parent);
    const int result = dialog.DoModal();
    CurrentColorManager().LoadSettings();
    return result;
}

// Runs the same dialog without the reload, so a caller that needs the new settings in the current
// colour manager has to load them itself.
int OpenColorSetDialog(QWidget* parent) {
    CColorSetDlg dialog(parent);
    return dialog.DoModal();
}
