/*
 * Edits the density curves of a printer and keeps them in a channel curve file. The points exist
 * twice, in the curve control, where the operator moves them, and in m_curves, which loads, resets
 * and saves them. TakeCurve carries them from the control to the model and ShowCurve carries them
 * back, so edits must be taken before the channel changes or the file is written. The read-outs
 * show input and output values, either for the mouse position or for a level looked up on the
 * curve.
 */
#include "printers/ui/DensityAdjustDlg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/CLocale.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "printers/ui/PrinterUiStrings.h"
#include "widgets/AppStrings.h"
#include "widgets/DialogCommands.h"

using orv::printerui::Tr;

CDensityCurveCtrl::CDensityCurveCtrl(QWidget* parent) : CCurveCtrl(parent) {}

// A marker is matched by its exact place: toggling (10, 20) twice leaves none, while (10, 21)
// would add a second one.
void CDensityCurveCtrl::ToggleMarker(int x, int y) {
    const QPoint p(x, y);
    const auto it = std::find(m_markers.begin(), m_markers.end(), p);
    if (it != m_markers.end()) {
        m_markers.erase(it);
    } else {
        m_markers.push_back(p);
    }
    update();
}

void CDensityCurveCtrl::paintEvent(QPaintEvent* event) {
    // The base class paints first so that the markers lie on top of the curve, and its painting
    // must be over before another painter opens on this widget.
    CCurveCtrl::paintEvent(event);
    QPainter painter(this);
    // A factor of 120 makes the colour 1.2 times as bright, which lifts the grey from 192 to about
    // 230.
    painter.setPen(QPen(QColor(192, 192, 192).lighter(120), 1));
    painter.setBrush(Qt::NoBrush);
    for (const QPoint& m : m_markers) {
        // Drawing-area places sit inside the one-pixel frame.
        painter.drawEllipse(QPoint(m.x() + 1, m.y() + 1), 4, 4);
    }
}

CDensityAdjustDlg::CDensityAdjustDlg(QWidget* parent)
    : QDialog(parent), m_askFile(orv::printerui::QtFileDialog(this)) {
    setWindowTitle(Tr(IDS_DA_CAPTION));
    m_comboChannel = new QComboBox(this);
    m_comboChannel->addItems(orv::printerui::TrList(IDS_DA_CHANNELS));
    m_curve = new CDensityCurveCtrl(this);
    m_curve->setFixedSize(kCurveSide, kCurveSide);
    auto readout = [this] {
        auto* l = new QLabel(this);
        l->setMinimumWidth(48);
        return l;
    };
    m_input = readout();
    m_output = readout();
    m_inputPercent = readout();
    m_outputPercent = readout();
    for (QLabel* l : {m_inputPercent, m_outputPercent}) {
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }
    m_save = new QPushButton(Tr(IDS_DA_SAVE), this);
    m_resetCurrent = new QPushButton(Tr(IDS_DA_RESET_CURRENT), this);
    m_resetAll = new QPushButton(Tr(IDS_DA_RESET_ALL), this);
    m_saveAs = new QPushButton(Tr(IDS_PU_SAVE_AS), this);
    m_cancel = new QPushButton(Tr(IDS_CANCEL), this);

    auto* channel = new QGroupBox(Tr(IDS_DA_CHANNEL), this);
    auto* channelLayout = new QVBoxLayout(channel);
    channelLayout->addWidget(m_comboChannel);
    auto* side = new QVBoxLayout;
    side->addWidget(channel);
    auto* inputRow = new QHBoxLayout;
    inputRow->addWidget(new QLabel(Tr(IDS_DA_INPUT), this));
    inputRow->addWidget(m_input);
    inputRow->addWidget(m_inputPercent);
    auto* outputRow = new QHBoxLayout;
    outputRow->addWidget(new QLabel(Tr(IDS_DA_OUTPUT), this));
    outputRow->addWidget(m_output);
    outputRow->addWidget(m_outputPercent);
    side->addLayout(inputRow);
    side->addLayout(outputRow);
    side->addStretch(1);
    for (QPushButton* b : {m_save, m_resetCurrent, m_resetAll, m_saveAs, m_cancel}) {
        side->addWidget(b);
    }
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_curve);
    layout->addLayout(side);

    // activated reports only choices made by the operator, so the setCurrentIndex call below does
    // not run OnSelchangeChannel.
    connect(m_comboChannel, &QComboBox::activated, this, &CDensityAdjustDlg::OnSelchangeChannel);
    connect(m_curve, &CCurveCtrl::mouseMoved, this, &CDensityAdjustDlg::OnCurveMouseMove);
    // Save writes the file but does not close the dialog; it is left through reject.
    connect(m_save, &QPushButton::clicked, this, &CDensityAdjustDlg::OnOK);
    connect(m_resetCurrent, &QPushButton::clicked, this, &CDensityAdjustDlg::OnResetCurrent);
    connect(m_resetAll, &QPushButton::clicked, this, &CDensityAdjustDlg::OnResetAll);
    connect(m_saveAs, &QPushButton::clicked, this, &CDensityAdjustDlg::OnSaveAs);
    connect(m_cancel, &QPushButton::clicked, this, &CDensityAdjustDlg::reject);

    m_comboChannel->setCurrentIndex(0);
    ShowCurve();
}

// The loaded points replace those in the control without a TakeCurve, so edits that were not saved
// are dropped here.
void CDensityAdjustDlg::LoadCurveFile(const std::string& path, const std::string& colorName) {
    m_curves.LoadCurveFile(path, colorName);
    m_curves.ShowCurve(m_curves.Channel());
    ShowCurve();
}

bool CDensityAdjustDlg::SaveCurveFile(const std::string& path) {
    if (m_curves.SaveCurveFile(path)) {
        return true;
    }
    // An empty path stands for the file named after the colour name in the program folder, so the
    // message spells that path out. With the colour name "Plain" it ends in "Plain.cha".
    const std::string shown =
        path.empty() ? (orv::ProgramFolder() / (m_curves.ColorName() + ".cha")).string() : path;
    ShowFileError(CFileException(CFileException::accessDenied, 0, shown));
    return false;
}

void CDensityAdjustDlg::TakeCurve() {
    // GetPoints is given no buffer size, so the array must have room for the most points a curve
    // can hold.
    POINT points[CCurvePoints::kMaxPoints] = {};
    int count = 0;
    m_curve->GetPoints(points, count);
    // SetPoints has to come first: the SelectChannel call after it stores these points under the
    // channel that is still current.
    m_curves.SetPoints(points, count);
    // Copies them into the shown curve's storage and shows it again.
    m_curves.SelectChannel(m_curves.Channel());
}

void CDensityAdjustDlg::ShowCurve() {
    const std::vector<POINT>& points = m_curves.GetPoints();
    m_curve->SetPoints(points.data(), static_cast<int>(points.size()));
    m_curve->update();
}

void CDensityAdjustDlg::OnSelchangeChannel(int channel) {
    // The points are taken while the model still names the old channel; after SelectChannel they
    // would be stored as the new channel's curve.
    TakeCurve();
    m_curves.SelectChannel(channel);
    ShowCurve();
}

// There is no TakeCurve here, since the points in the control are the ones being thrown away.
// ShowCurve then replaces them with the reset curve.
void CDensityAdjustDlg::OnResetCurrent() {
    m_curves.ResetCurrent();
    ShowCurve();
}

void CDensityAdjustDlg::OnResetAll() {
    m_curves.ResetAll();
    ShowCurve();
}

void CDensityAdjustDlg::OnOK() {
    TakeCurve();
    // The result can be ignored, because SaveCurveFile has already reported a failure and the
    // dialog stays open either way.
    SaveCurveFile(m_curves.CurveFile().string());
}

void CDensityAdjustDlg::OnSaveAs() {
    FileDialogRequest request;
    request.save = true;
    request.defaultExtension = "cha";
    request.initialPath = (orv::ProgramFolder() / (m_curves.ColorName() + ".cha")).string();
    request.filter = "cha File(*.cha)|*.cha||";
    request.promptOverwrite = false;
    if (const auto chosen = m_askFile(request)) {
        // The curve is taken only after a file has been chosen, so cancelling leaves the model as
        // it was.
        TakeCurve();
        SaveCurveFile(*chosen);
    }
}

void CDensityAdjustDlg::ShowReadout(const DensityReadout& r) {
    m_input->setText(QString::number(r.input));
    m_output->setText(QString::number(r.output));
    m_inputPercent->setText(QString::fromStdString(orv::FormatC("%d%%", r.inputPercent)));
    m_outputPercent->setText(QString::fromStdString(orv::FormatC("%d%%", r.outputPercent)));
}

// Works from the mouse position and the plot size alone, without the curve, so unlike ShowLevel it
// needs no TakeCurve.
void CDensityAdjustDlg::OnCurveMouseMove(int x, int y) {
    ShowReadout(CursorReadout(x, y, m_curve->PlotWidth(), m_curve->PlotHeight()));
}

void CDensityAdjustDlg::ShowLevel(int level) {
    // Brings edits not yet saved into the model, so that the table and the marker follow the curve
    // as it is drawn.
    TakeCurve();
    const LevelReadout r =
        ReadLevel(level, DisplayTable(m_curves), m_curve->PlotWidth(), m_curve->PlotHeight());
    ShowReadout(r.values);
    // Asking for the same level again on an unchanged curve removes its marker. Once the curve has
    // moved there, the marker lands at a new place and the old one remains.
    m_curve->ToggleMarker(r.markerX, r.markerY);
}

void CDensityAdjustDlg::reject() {
    // The dialog is closed before the command runs, and when no such command is registered,
    // closing is all that happens.
    QDialog::reject();
    if (const auto* clearAllTools = FindOwnedCommand<void(QWidget*)>(ID_OWNED_CLEAR_ALL_TOOLS)) {
        (*clearAllTools)(this);
    }
}
