/*
 * Builds the set-up dialogs for the Epson, file, Mimaki and Mutoh printers and carries settings
 * between their controls and a model object. Each constructor creates the controls, then loads the
 * model and shows it. While a dialog is open, a choice that affects other lists goes to the model
 * at once and the dependent lists are refilled; most other controls are read only at OK, which
 * copies them into the model, saves it and closes the dialog. The base class holds the profile
 * that the models are constructed with, so it has to be initialised before them.
 */
#include "printers/ui/ModelSetupDlgs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "printers/ui/PrinterUiStrings.h"
#include "widgets/AppStrings.h"

using orv::printerui::ShowList;
using orv::printerui::TakeList;
using orv::printerui::Tr;
using orv::printerui::TrPart;

namespace {

// A group of radio buttons with the given captions, one above the other.
QGroupBox* RadioGroup(QWidget* parent, const QString& title,
                      std::initializer_list<std::pair<QRadioButton**, QString>> buttons) {
    // Each new button is stored through the pointer the caller passed, so members such as m_bi are
    // set when this returns. The button group makes the choice exclusive: checking one button
    // clears the others, and the code that shows a model relies on that.
    auto* group = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(group);
    auto* exclusive = new QButtonGroup(group);
    for (const auto& [button, caption] : buttons) {
        *button = new QRadioButton(caption, group);
        exclusive->addButton(*button);
        layout->addWidget(*button);
    }
    return group;
}

QComboBox* ListBox(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setMinimumWidth(160);
    return box;
}

// The Mutoh models' print direction.
QGroupBox* BiUniGroup(QWidget* parent, QRadioButton** bi, QRadioButton** uni) {
    return RadioGroup(parent, Tr(IDS_MS_DIRECTION_GROUP),
                      {{bi, TrPart(IDS_MS_DIRECTIONS, 0)}, {uni, TrPart(IDS_MS_DIRECTIONS, 1)}});
}

}  // namespace

// ---- Shared ------------------------------------------------------------------------------------

CModelSetupDlg::CModelSetupDlg(QWidget* parent) : QDialog(parent), m_profile(AppProfilePtr()) {
    m_ok = new QPushButton(Tr(IDS_OK), this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(Tr(IDS_CANCEL), this);
    // Cancel needs nothing from the derived dialog, so it is connected here. OK is left to each
    // dialog, whose own OnOK must read the controls and save before it accepts.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CModelSetupDlg::~CModelSetupDlg() = default;

// Constructing the outer layout with this installs it as the dialog's layout. A widget can have
// only one, so each constructor calls this once, after its content is complete.
void CModelSetupDlg::FinishLayout(QLayout* content) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(content);
    layout->addLayout(buttons);
}

QComboBox* CModelSetupDlg::AddList(QFormLayout* form, int label, orv::SetupList& list) {
    QComboBox* box = ListBox(this);
    form->addRow(Tr(label), box);
    // The table keeps the list's address, so the list must stay in place for as long as the dialog
    // lives. Callers pass members of their own m_model, which meets this.
    m_lists.emplace_back(box, &list);
    return box;
}

// Overwrites the bound boxes from the model, so a choice not yet read by TakeLists is lost.
void CModelSetupDlg::ShowLists() {
    for (const auto& [box, list] : m_lists) {
        ShowList(box, *list);
    }
}

void CModelSetupDlg::TakeLists() {
    for (const auto& [box, list] : m_lists) {
        TakeList(box, *list);
    }
}

// ---- Epson -------------------------------------------------------------------------------------

CEpsonSetupDlg::CEpsonSetupDlg(QWidget* parent) : CModelSetupDlg(parent), m_model(Profile()) {
    setWindowTitle(TrPart(IDS_MS_CAPTIONS, kCaptionEpson));
    auto* form = new QFormLayout;
    m_media = AddList(form, IDS_MS_MEDIA, m_model.media);
    m_weave = AddList(form, IDS_MS_MICRO_WEAVE, m_model.weave);
    m_resolution = AddList(form, IDS_MS_RESOLUTION, m_model.resolution);
    m_compression = new QCheckBox(Tr(IDS_MS_COMPRESSION), this);
    auto* content = new QVBoxLayout;
    content->addLayout(form);
    content->addWidget(RadioGroup(this, Tr(IDS_MS_DIRECTION_GROUP),
                                  {{&m_bi, TrPart(IDS_MS_DIRECTIONS, 0)},
                                   {&m_uni, TrPart(IDS_MS_DIRECTIONS, 1)},
                                   {&m_automatic, TrPart(IDS_MS_DIRECTIONS, 2)}}));
    content->addWidget(m_compression);
    FinishLayout(content);
    // Qt emits activated for a user's choice but not for a change made by code, so the refill in
    // ShowModel does not call the handler again.
    connect(m_resolution, &QComboBox::activated, this, &CEpsonSetupDlg::OnResolutionClosed);
    connect(m_ok, &QPushButton::clicked, this, &CEpsonSetupDlg::OnOK);
    m_model.Load();
    ShowModel();
}

void CEpsonSetupDlg::ShowModel() {
    ShowLists();
    // In an exclusive group, setChecked(false) on the checked button has no effect; the one
    // setChecked(true) moves the mark. If Bi is shown and the model says Uni, the first call is
    // ignored and the second clears Bi.
    m_bi->setChecked(m_model.direction == CEpsonSetupModel::Bi);
    m_uni->setChecked(m_model.direction == CEpsonSetupModel::Uni);
    m_automatic->setChecked(m_model.direction == CEpsonSetupModel::Automatic);
    m_compression->setChecked(m_model.compression);
}

void CEpsonSetupDlg::TakeControls() {
    TakeLists();
    // Automatic is the fallback when neither of the other buttons is checked.
    m_model.direction = m_bi->isChecked()    ? CEpsonSetupModel::Bi
                        : m_uni->isChecked() ? CEpsonSetupModel::Uni
                                             : CEpsonSetupModel::Automatic;
    m_model.compression = m_compression->isChecked();
}

void CEpsonSetupDlg::OnResolutionClosed() {
    // The refresh below rewrites every control from the model, so all of them are read first.
    // Otherwise choices made since the dialog opened would be thrown away.
    TakeControls();
    m_model.ResolutionClosed();
    ShowModel();
}

void CEpsonSetupDlg::OnOK() {
    TakeControls();
    m_model.Save();
    accept();
}

// ---- File printer -------------------------------------------------------------------------------

CFilePrinterDlg::CFilePrinterDlg(QWidget* parent) : CModelSetupDlg(parent), m_model(Profile()) {
    setWindowTitle(TrPart(IDS_MS_CAPTIONS, kCaptionFilePrinter));
    // Neither box goes through AddList: the resolution is free text with suggestions, not a bound
    // list. This dialog therefore calls ShowList and TakeList for the media itself.
    m_media = ListBox(this);
    m_resolution = ListBox(this);
    m_resolution->setEditable(true);
    // Typed text is not added to the drop-down list; OnOK gets it from currentText.
    m_resolution->setInsertPolicy(QComboBox::NoInsert);
    m_colorCount = new QLineEdit(this);
    m_compression = new QCheckBox(Tr(IDS_MS_COMPRESSION), this);
    auto* form = new QFormLayout;
    form->addRow(Tr(IDS_MS_MEDIA), m_media);
    form->addRow(Tr(IDS_MS_RESOLUTION), m_resolution);
    form->addRow(Tr(IDS_PU_COLOR), m_colorCount);
    auto* content = new QVBoxLayout;
    content->addLayout(form);
    content->addWidget(m_compression);
    FinishLayout(content);
    connect(m_ok, &QPushButton::clicked, this, &CFilePrinterDlg::OnOK);

    m_model.Load();
    ShowList(m_media, m_model.media);
    for (const std::string& r : m_model.resolutions) {
        m_resolution->addItem(QString::fromStdString(r));
    }
    m_resolution->setCurrentIndex(
        m_resolution->findText(QString::fromStdString(m_model.resolutionText)));
    m_colorCount->setText(QString::number(m_model.colorCount));
    m_compression->setChecked(m_model.compression);
}

void CFilePrinterDlg::OnOK() {
    int count = 0;
    // The count must be 1 to 100. An entry of 0 or 101 ends here, with the dialog still open and
    // the model untouched.
    if (!orv::printerui::ReadInt(m_colorCount, 1, 100, count)) {
        return;
    }
    TakeList(m_media, m_model.media);
    m_model.colorCount = count;
    m_model.resolutionText = m_resolution->currentText().toStdString();
    m_model.compression = m_compression->isChecked();
    // The resolution can be any typed text, so Save judges it. The model already holds the new
    // values by then, but a refusal keeps the dialog open and the next OK overwrites them from the
    // controls.
    switch (m_model.Save()) {
        case CFilePrinterModel::SaveResult::BadResolution:
            ShowMessageBox(LoadString(IDS_FP_RESOLUTION), MB_OK | MB_ICONWARNING);
            m_resolution->setFocus();
            return;
        case CFilePrinterModel::SaveResult::ColorCountOutOfRange:
            return;
        case CFilePrinterModel::SaveResult::Saved:
        case CFilePrinterModel::SaveResult::NoPrinter:
            accept();
            return;
    }
}

// ---- Mimaki ------------------------------------------------------------------------------------

CMimakiSetupDlg::CMimakiSetupDlg(QWidget* parent)
    : CMimakiSetupDlg("MiMaki_Tx_1600S", 7, kCaptionMimaki, parent) {}

// Reuses the whole dialog through the protected constructor. This one passes 8 channels and the
// other 7, each with its own printer name and caption.
CMimakiTx2SetupDlg::CMimakiTx2SetupDlg(QWidget* parent)
    : CMimakiSetupDlg("MiMaki_Tx2_1600", 8, kCaptionMimakiTx2, parent) {}

CMimakiSetupDlg::CMimakiSetupDlg(const char* modelName, int channels, int captionIndex,
                                 QWidget* parent)
    : CModelSetupDlg(parent), m_model(Profile(), modelName, channels) {
    setWindowTitle(TrPart(IDS_MS_CAPTIONS, captionIndex));
    auto* form = new QFormLayout;
    m_media = AddList(form, IDS_MS_MEDIA, m_model.media);
    m_band = AddList(form, IDS_MS_BAND, m_model.band);
    m_resolution = AddList(form, IDS_MS_RESOLUTION, m_model.resolution);
    m_compression = new QCheckBox(Tr(IDS_MS_COMPRESSION), this);

    // A group of "Control Panel" and a value with its edit and slider.
    auto valueGroup = [this](int title, QRadioButton*& panel, QRadioButton*& value,
                             QLineEdit*& edit, QSlider*& slider, int low, int high) {
        // The new controls are handed back through references to the pointer members, so the
        // groups must be built before the signals further down are connected.
        auto* group = new QGroupBox(Tr(title), this);
        auto* grid = new QGridLayout(group);
        auto* exclusive = new QButtonGroup(group);
        panel = new QRadioButton(Tr(IDS_MS_CONTROL_PANEL), group);
        value = new QRadioButton(group);
        exclusive->addButton(panel);
        exclusive->addButton(value);
        edit = new QLineEdit(group);
        edit->setMaximumWidth(60);
        slider = new QSlider(Qt::Horizontal, group);
        // Set before any value arrives, because setValue clamps to the range in force. A range of
        // 1 to 9 also lifts the slider's initial 0 to 1, which does no harm to the model as
        // valueChanged is not connected yet.
        slider->setRange(low, high);
        grid->addWidget(panel, 0, 0, 1, 3);
        grid->addWidget(value, 1, 0);
        grid->addWidget(edit, 1, 1);
        grid->addWidget(slider, 1, 2);
        return group;
    };
    auto* content = new QVBoxLayout;
    content->addLayout(form);
    content->addWidget(RadioGroup(this, Tr(IDS_MS_DIRECTION_GROUP),
                                  {{&m_directionPanel, Tr(IDS_MS_CONTROL_PANEL)},
                                   {&m_bi, TrPart(IDS_MS_DIRECTIONS, 0)},
                                   {&m_uni, TrPart(IDS_MS_DIRECTIONS, 1)}}));
    // Sliders hold whole numbers, so this one counts tenths of a second: 0 to 99 covers the 0.0 to
    // 9.9 that OnOK accepts. The other two sliders use their values directly.
    content->addWidget(
        valueGroup(IDS_MS_SCAN_DRY, m_scanPanel, m_scanValue, m_scanEdit, m_scanSlider, 0, 99));
    content->addWidget(
        valueGroup(IDS_MS_FILE_DRY, m_filePanel, m_fileValue, m_fileEdit, m_fileSlider, 0, 999));
    content->addWidget(valueGroup(IDS_MS_OVER_PRINTINGS, m_overPanel, m_overValue, m_overEdit,
                                  m_overSlider, 1, 9));
    content->addWidget(m_compression);
    FinishLayout(content);

    connect(m_band, &QComboBox::activated, this, &CMimakiSetupDlg::OnBandClosed);
    // Qt emits clicked for a press but not for setChecked, which is why ShowModel calls
    // EnableGroups itself.
    for (QRadioButton* r :
         {m_scanPanel, m_scanValue, m_filePanel, m_fileValue, m_overPanel, m_overValue}) {
        connect(r, &QRadioButton::clicked, this, &CMimakiSetupDlg::EnableGroups);
    }
    // An edit that loses the focus moves its slider; a moved slider sets its edit.
    connect(m_scanEdit, &QLineEdit::editingFinished, this, [this] {
        // The model takes the typed seconds as they are, while the slider can show only whole
        // steps. Blocking its signal stops valueChanged from turning that step back into seconds
        // and replacing the typed value. Text that does not parse is left for OnOK to check.
        if (const auto v = orv::ParseDouble(m_scanEdit->text().toStdString())) {
            m_model.scanDryTime = *v;
            const QSignalBlocker block(m_scanSlider);
            m_scanSlider->setValue(CMimakiSetupModel::ScanSliderPosition(*v));
        }
    });
    connect(m_fileEdit, &QLineEdit::editingFinished, this, [this] {
        // Typing 1200 stores 1200 in the model while the slider stops at 999. With its signal
        // blocked the edit still shows 1200, and OnOK refuses it; unblocked, the slider would put
        // 999 in its place.
        if (const auto v = orv::ParseInt(m_fileEdit->text().toStdString())) {
            m_model.fileDryTime = static_cast<int>(*v);
            const QSignalBlocker block(m_fileSlider);
            m_fileSlider->setValue(m_model.fileDryTime);
        }
    });
    connect(m_overEdit, &QLineEdit::editingFinished, this, [this] {
        // The model must have the value even though OnOK reads the edit again: moving any of the
        // sliders calls ShowValues, which rewrites all three edits from the model.
        if (const auto v = orv::ParseInt(m_overEdit->text().toStdString())) {
            m_model.overPrinting = static_cast<int>(*v);
            const QSignalBlocker block(m_overSlider);
            m_overSlider->setValue(m_model.overPrinting);
        }
    });
    connect(m_scanSlider, &QSlider::valueChanged, this, [this](int v) {
        m_model.scanDryTime = CMimakiSetupModel::ScanSeconds(v);
        ShowValues();
    });
    connect(m_fileSlider, &QSlider::valueChanged, this, [this](int v) {
        m_model.fileDryTime = v;
        ShowValues();
    });
    connect(m_overSlider, &QSlider::valueChanged, this, [this](int v) {
        m_model.overPrinting = v;
        ShowValues();
    });
    connect(m_ok, &QPushButton::clicked, this, &CMimakiSetupDlg::OnOK);

    m_model.Load();
    ShowModel();
}

void CMimakiSetupDlg::ShowValues() {
    m_scanEdit->setText(orv::printerui::RealText(m_model.scanDryTime));
    m_fileEdit->setText(QString::number(m_model.fileDryTime));
    m_overEdit->setText(QString::number(m_model.overPrinting));
}

void CMimakiSetupDlg::ShowModel() {
    ShowLists();
    m_directionPanel->setChecked(m_model.direction == CMimakiSetupModel::Panel);
    m_bi->setChecked(m_model.direction == CMimakiSetupModel::Bi);
    m_uni->setChecked(m_model.direction == CMimakiSetupModel::Uni);
    (m_model.overPrintingPanel ? m_overPanel : m_overValue)->setChecked(true);
    (m_model.scanDryPanel ? m_scanPanel : m_scanValue)->setChecked(true);
    (m_model.fileDryPanel ? m_filePanel : m_fileValue)->setChecked(true);
    {
        // Unblocked, each slider would write its position back into the model and refresh the
        // edits halfway through. A file time of 1500 in the model would become 999 merely by being
        // shown.
        const QSignalBlocker a(m_scanSlider);
        const QSignalBlocker b(m_fileSlider);
        const QSignalBlocker c(m_overSlider);
        m_scanSlider->setValue(CMimakiSetupModel::ScanSliderPosition(m_model.scanDryTime));
        m_fileSlider->setValue(m_model.fileDryTime);
        m_overSlider->setValue(m_model.overPrinting);
    }
    ShowValues();
    m_compression->setChecked(m_model.compression);
    EnableGroups();
}

// An edit and its slider can be used only while Control Panel is not chosen. Disabling them does
// not clear them: OnOK still reads, checks and stores their values.
void CMimakiSetupDlg::EnableGroups() {
    m_scanEdit->setEnabled(!m_scanPanel->isChecked());
    m_scanSlider->setEnabled(!m_scanPanel->isChecked());
    m_fileEdit->setEnabled(!m_filePanel->isChecked());
    m_fileSlider->setEnabled(!m_filePanel->isChecked());
    m_overEdit->setEnabled(!m_overPanel->isChecked());
    m_overSlider->setEnabled(!m_overPanel->isChecked());
}

void CMimakiSetupDlg::OnBandClosed() {
    // Only the resolution is shown again afterwards, so the remaining controls need not be read
    // first, unlike in the Epson handler.
    TakeList(m_band, m_model.band);
    TakeList(m_resolution, m_model.resolution);
    m_model.BandClosed();
    ShowList(m_resolution, m_model.resolution);
}

void CMimakiSetupDlg::OnOK() {
    int over = 0;
    double scan = 0;
    int file = 0;
    // The checks stop at the first failure and run even where Control Panel is chosen. Reading
    // into locals means the model takes the three numbers only when all have passed: with 5, 12.0
    // and 20 the scan time fails and none is copied.
    if (!orv::printerui::ReadInt(m_overEdit, 1, 9, over) ||
        !orv::printerui::ReadReal(m_scanEdit, 0.0, 9.9, scan) ||
        !orv::printerui::ReadInt(m_fileEdit, 0, 999, file)) {
        return;
    }
    m_model.overPrinting = over;
    m_model.scanDryTime = scan;
    m_model.fileDryTime = file;
    TakeLists();
    m_model.direction = m_directionPanel->isChecked() ? CMimakiSetupModel::Panel
                        : m_bi->isChecked()           ? CMimakiSetupModel::Bi
                                                      : CMimakiSetupModel::Uni;
    m_model.overPrintingPanel = m_overPanel->isChecked();
    m_model.scanDryPanel = m_scanPanel->isChecked();
    m_model.fileDryPanel = m_filePanel->isChecked();
    m_model.compression = m_compression->isChecked();
    m_model.Save();
    accept();
}

// ---- Mutoh -------------------------------------------------------------------------------------

CMutohSetupDlg::CMutohSetupDlg(QWidget* parent) : CModelSetupDlg(parent), m_model(Profile()) {
    setWindowTitle(TrPart(IDS_MS_CAPTIONS, kCaptionMutoh));
    auto* form = new QFormLayout;
    m_media = AddList(form, IDS_MS_MEDIA, m_model.media);
    m_pass = AddList(form, IDS_MS_PASS, m_model.pass);
    m_resolution = AddList(form, IDS_MS_RESOLUTION, m_model.resolution);
    m_dot = AddList(form, IDS_MS_DOT_SIZE, m_model.dot);
    m_compression = new QCheckBox(Tr(IDS_MS_COMPRESSION), this);
    auto* content = new QVBoxLayout;
    content->addLayout(form);
    content->addWidget(BiUniGroup(this, &m_bi, &m_uni));
    content->addWidget(m_compression);
    FinishLayout(content);
    connect(m_ok, &QPushButton::clicked, this, &CMutohSetupDlg::OnOK);

    // No handler links one list to another here, so the model is shown once and read back once, at
    // OK.
    m_model.Load();
    ShowLists();
    (m_model.uni ? m_uni : m_bi)->setChecked(true);
    m_compression->setChecked(m_model.compression);
}

void CMutohSetupDlg::OnOK() {
    TakeLists();
    m_model.uni = !m_bi->isChecked();
    m_model.compression = m_compression->isChecked();
    m_model.Save();
    accept();
}

// ---- Mutoh 8000 --------------------------------------------------------------------------------

CMutoh8000SetupDlg::CMutoh8000SetupDlg(QWidget* parent)
    : CModelSetupDlg(parent), m_model(Profile()) {
    setWindowTitle(TrPart(IDS_MS_CAPTIONS, kCaptionMutoh8000));
    auto* form = new QFormLayout;
    m_media = AddList(form, IDS_MS_MEDIA, m_model.media);
    m_pass = AddList(form, IDS_MS_PASS, m_model.pass);
    m_resolution = AddList(form, IDS_MS_RESOLUTION, m_model.resolution);
    m_dot = AddList(form, IDS_MS_DOT_SIZE, m_model.dot);
    auto* qualityForm = new QFormLayout;
    m_overlap = AddList(qualityForm, IDS_MS_OVERLAP, m_model.overlap);
    m_compression = new QCheckBox(Tr(IDS_MS_DATA_COMPRESS), this);
    auto* quality = new QGroupBox(Tr(IDS_MS_PRINT_QUALITY), this);
    // AddList made the overlap box a child of the dialog; setLayout moves it under the group box.
    // Its binding to the model's list is not affected.
    quality->setLayout(qualityForm);
    auto* content = new QVBoxLayout;
    content->addLayout(form);
    content->addWidget(quality);
    content->addWidget(BiUniGroup(this, &m_bi, &m_uni));
    content->addWidget(m_compression);
    FinishLayout(content);
    // Unlike activated, currentIndexChanged also reports changes made by code, so a
    // setCurrentIndex on this box runs the handler unless its signals are blocked. The handler
    // refills only the dot sizes, so it does not set itself off.
    connect(m_resolution, &QComboBox::currentIndexChanged, this,
            &CMutoh8000SetupDlg::OnResolutionChanged);
    connect(m_ok, &QPushButton::clicked, this, &CMutoh8000SetupDlg::OnOK);

    m_model.Load();
    ShowLists();
    (m_model.uni ? m_uni : m_bi)->setChecked(true);
    m_compression->setChecked(m_model.compression);
}

void CMutoh8000SetupDlg::OnResolutionChanged() {
    // The model must have the new resolution before ResolutionChanged runs, and the dot sizes are
    // shown only after it has finished with them.
    TakeList(m_resolution, m_model.resolution);
    m_model.ResolutionChanged();
    ShowList(m_dot, m_model.dot);
}

void CMutoh8000SetupDlg::OnOK() {
    TakeLists();
    m_model.uni = !m_bi->isChecked();
    m_model.compression = m_compression->isChecked();
    m_model.Save();
    accept();
}

// ---- Mutoh VJ ----------------------------------------------------------------------------------

CMutohVJSetupDlg::CMutohVJSetupDlg(CMutohVJPrinter::Model model, QWidget* parent)
    : CModelSetupDlg(parent), m_model(Profile(), model) {
    // Indexed by the enum's numeric value, so the entries must follow the order of
    // CMutohVJPrinter::Model: value 1 picks kCaptionVJ1618x4. A model added to the enum needs an
    // entry at the matching place.
    static constexpr int kCaptions[] = {kCaptionVJ1604, kCaptionVJ1618x4, kCaptionVJ1618x8,
                                        kCaptionVJ1628x8};
    setWindowTitle(TrPart(IDS_MS_CAPTIONS, kCaptions[static_cast<int>(model)]));
    auto* form = new QFormLayout;
    m_mode = AddList(form, IDS_MS_PRINT_MODE, m_model.mode);
    m_mode->setMinimumWidth(240);
    m_dot = AddList(form, IDS_MS_DOT_SIZE, m_model.dot);
    m_overlap = AddList(form, IDS_MS_OVERLAP, m_model.overlap);
    m_wave = AddList(form, IDS_MS_WAVE, m_model.wave);
    // Where the model lacks a feature, no row is made: the box pointer stays null and the list is
    // not bound, so ShowLists and TakeLists pass over it. These questions are asked before Load,
    // so the answers must not depend on loaded settings.
    if (m_model.HasHeaters()) {
        m_preheater = AddList(form, IDS_MS_PREHEATER, m_model.preheater);
        m_platen = AddList(form, IDS_MS_PLATEN, m_model.platen);
        m_dryer = AddList(form, IDS_MS_DRYER, m_model.dryer);
    }
    if (m_model.HasDirection()) {
        m_direction = AddList(form, IDS_MS_DIRECTION, m_model.direction);
    }
    if (m_model.HasShuffleWidth()) {
        m_shuffle = AddList(form, IDS_MS_SHUFFLE, m_model.shuffle);
    }
    FinishLayout(form);
    connect(m_mode, &QComboBox::currentIndexChanged, this, &CMutohVJSetupDlg::OnModeChanged);
    connect(m_ok, &QPushButton::clicked, this, &CMutohVJSetupDlg::OnOK);
    m_model.Load();
    ShowModel();
}

void CMutohVJSetupDlg::ShowModel() {
    ShowLists();
}

// Gives the new mode to the model, then refills the lists that ModeChanged may alter. The mode box
// is not refilled, so its signal is not raised again from here. The direction box is null on
// models without that row.
void CMutohVJSetupDlg::OnModeChanged() {
    TakeList(m_mode, m_model.mode);
    m_model.ModeChanged();
    ShowList(m_dot, m_model.dot);
    if (m_direction != nullptr) {
        ShowList(m_direction, m_model.direction);
    }
}

void CMutohVJSetupDlg::OnOK() {
    // Every setting in this dialog is a bound list, so TakeLists gathers them all.
    TakeLists();
    m_model.Save();
    accept();
}
