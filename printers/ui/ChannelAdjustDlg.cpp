/*
 * Edits four ink strengths and a curve file name for one printer, with the model holding the
 * values and the widgets mirroring them. A handler first copies the lock box and the typed path
 * into the model, then lets the model change, then shows the model again, so what the model
 * decides for locked inks reaches the sliders. SetPrinter has to be called before the dialog first
 * appears, because that first show loads the model. OK stores the values through the model, and
 * Curve Adjust opens a second dialog on the same curve file.
 */
#include "printers/ui/ChannelAdjustDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "platform/Profile.h"
#include "printers/ui/DensityAdjustDlg.h"
#include "printers/ui/PrinterUiStrings.h"

using orv::printerui::Tr;

CAdjustSliderCtrl::CAdjustSliderCtrl(QWidget* parent) : QSlider(Qt::Vertical, parent) {}

void CAdjustSliderCtrl::mouseReleaseEvent(QMouseEvent* event) {
    // The owner learns first that a drag has ended, then the slider ends it.
    emit buttonReleased();
    QSlider::mouseReleaseEvent(event);
}

// m_model is constructed from *m_profile, and members are built in the order the class declares
// them, so m_profile must stay declared ahead of m_model.
CChannelAdjustDlg::CChannelAdjustDlg(QWidget* parent)
    : QDialog(parent),
      m_askFile(orv::printerui::QtFileDialog(this)),
      m_runDialog(orv::printerui::ExecDialog),
      m_profile(AppProfilePtr()),
      m_model(*m_profile) {
    setWindowTitle(Tr(IDS_CA_CAPTION));
    auto* group = new QGroupBox(Tr(IDS_CA_CAPTION), this);
    auto* grid = new QGridLayout(group);
    static const char* const kLetters[4] = {"C", "M", "Y", "K"};
    for (int i = 0; i < 4; ++i) {
        auto* slider = new CAdjustSliderCtrl(this);
        slider->setRange(0, 100);
        slider->setSingleStep(5);
        slider->setPageStep(10);
        slider->setInvertedAppearance(false);
        slider->setMinimumHeight(160);
        auto* value = new QLabel(QStringLiteral("100%"), this);
        value->setAlignment(Qt::AlignCenter);
        m_sliders[static_cast<std::size_t>(i)] = slider;
        m_values[static_cast<std::size_t>(i)] = value;
        grid->addWidget(new QLabel(QString::fromLatin1(kLetters[i]), this), 0, i, Qt::AlignHCenter);
        grid->addWidget(slider, 1, i, Qt::AlignHCenter);
        grid->addWidget(value, 2, i);
        // The loop index is also the ink, so kLetters, the slider array and the model's strengths
        // must all keep the order C, M, Y, K.
        const auto ink = static_cast<CChannelAdjustModel::Ink>(i);
        connect(slider, &QSlider::valueChanged, this,
                [this, ink](int v) { OnSliderMoved(ink, v); });
        connect(slider, &CAdjustSliderCtrl::buttonReleased, this,
                &CChannelAdjustDlg::OnButtonReleased);
    }
    m_lock = new QCheckBox(Tr(IDS_CA_LOCK), this);
    m_curveFile = new QLineEdit(this);
    m_curveFile->setMinimumWidth(280);
    m_selectCurve = new QPushButton(Tr(IDS_CA_SELECT_CURVE), this);
    m_curveAdjust = new QPushButton(Tr(IDS_CA_CURVE_ADJUST), this);
    m_ok = new QPushButton(Tr(IDS_CA_OK), this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(Tr(IDS_CA_CANCEL), this);

    auto* curveRow = new QHBoxLayout;
    curveRow->addWidget(new QLabel(Tr(IDS_CA_CURVE), this));
    curveRow->addWidget(m_curveFile, 1);
    auto* curveButtons = new QHBoxLayout;
    curveButtons->addWidget(m_selectCurve);
    curveButtons->addWidget(m_curveAdjust);
    curveButtons->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(m_lock);
    layout->addLayout(curveRow);
    layout->addLayout(curveButtons);
    layout->addLayout(buttons);

    // ShowModel's setChecked can fire this too, but then it only writes back the value the model
    // already has.
    connect(m_lock, &QCheckBox::toggled, this, [this](bool on) { m_model.locked = on; });
    connect(m_selectCurve, &QPushButton::clicked, this, &CChannelAdjustDlg::OnSelectCurve);
    connect(m_curveAdjust, &QPushButton::clicked, this, &CChannelAdjustDlg::OnCurveAdjust);
    connect(m_ok, &QPushButton::clicked, this, &CChannelAdjustDlg::OnOK);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CChannelAdjustDlg::~CChannelAdjustDlg() = default;

void CChannelAdjustDlg::SetPrinter(const std::string& name) {
    m_model.SetPrinter(name);
}

void CChannelAdjustDlg::showEvent(QShowEvent* event) {
    // Loading waits for the first show so that SetPrinter can name the printer first. Hiding the
    // dialog and showing it again keeps the edits instead of loading over them.
    if (!m_initialised) {
        m_initialised = true;
        const bool loaded = m_model.Init();
        setWindowTitle(Tr(IDS_CA_CAPTION) + QString::fromStdString(m_model.PrinterName()));
        ShowModel();
        // Without a printer nothing may be stored.
        m_ok->setEnabled(loaded && m_model.CanSave());
    }
    QDialog::showEvent(event);
}

void CChannelAdjustDlg::ShowModel() {
    for (int i = 0; i < 4; ++i) {
        const int v = m_model.strengths[static_cast<std::size_t>(i)];
        {
            // Without the block, setValue would emit valueChanged and run OnSliderMoved, so the
            // model would take a value it had just set for a move by the operator, and ShowModel
            // would be entered again from inside its own loop.
            const QSignalBlocker block(m_sliders[static_cast<std::size_t>(i)]);
            m_sliders[static_cast<std::size_t>(i)]->setValue(v);
        }
        m_values[static_cast<std::size_t>(i)]->setText(
            QString::fromStdString(CChannelAdjustModel::ValueText(v)));
    }
    m_lock->setChecked(m_model.locked);
    m_curveFile->setText(QString::fromStdString(m_model.curveFile));
}

// Takes the lock and the path but not the strengths, which arrive through SliderMoved or
// OnButtonReleased. No signal reports typing in the path field, so this has to run before
// ShowModel or the typed text would be overwritten.
void CChannelAdjustDlg::TakeControls() {
    m_model.locked = m_lock->isChecked();
    m_model.curveFile = m_curveFile->text().toStdString();
}

void CChannelAdjustDlg::OnSliderMoved(CChannelAdjustModel::Ink ink, int value) {
    TakeControls();
    m_model.SliderMoved(ink, value);
    ShowModel();
}

// Writes the slider positions straight into the strengths, without SliderMoved, so the lock is not
// applied a second time to sliders that have already been moved together.
void CChannelAdjustDlg::OnButtonReleased() {
    TakeControls();
    for (int i = 0; i < 4; ++i) {
        m_model.strengths[static_cast<std::size_t>(i)] =
            m_sliders[static_cast<std::size_t>(i)]->value();
    }
    ShowModel();
}

void CChannelAdjustDlg::mouseReleaseEvent(QMouseEvent* event) {
    OnButtonReleased();
    QDialog::mouseReleaseEvent(event);
}

void CChannelAdjustDlg::OnSelectCurve() {
    TakeControls();
    // An open dialog that also takes a curve file not made yet: Curve
    // Adjust makes it.
    FileDialogRequest request;
    request.save = false;
    request.mustExist = false;
    request.defaultExtension = "cha";
    request.initialPath = m_model.DefaultCurveFile();
    request.filter = "cha File(*.cha)|*.cha||";
    // A cancelled file dialog leaves the model's curve file as TakeControls read it, and ShowModel
    // then changes nothing the operator typed.
    if (const auto chosen = m_askFile(request)) {
        m_model.curveFile = *chosen;
    }
    ShowModel();
}

// Opens the curve dialog on the path as it is typed now, stored or not. The dialog gets this one's
// file chooser, so a replaced m_askFile serves both. It lives on the stack, so m_runDialog must
// not return before the dialog has finished.
void CChannelAdjustDlg::OnCurveAdjust() {
    TakeControls();
    CDensityAdjustDlg dialog(this);
    dialog.m_askFile = m_askFile;
    dialog.LoadCurveFile(m_model.curveFile, m_model.PrinterName());
    m_runDialog(dialog);
}

void CChannelAdjustDlg::OnOK() {
    TakeControls();
    OnButtonReleased();
    // When the model does not save, the dialog stays open with its values in place.
    if (m_model.Save()) {
        accept();
    }
}
