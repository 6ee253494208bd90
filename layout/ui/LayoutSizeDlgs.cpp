/*
 * Builds the layout's small dialogs and turns what is typed into numbers. Each constructor lays
 * out the widgets and shows the start values; on the forms with OK and Cancel, OK runs OnOK, which
 * reads the fields into a member and lets the dialog close only if that succeeds. The caller
 * fetches the values after exec. Shared helpers parse a field, and on bad input warn and return
 * the focus to it. Where a unit can be picked, the values are converted in place and the fields
 * rewritten.
 */
#include "layout/ui/LayoutSizeDlgs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>

#include "layout/LayoutModel.h"
#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Strings.h"
#include "widgets/Dialogs.h"

namespace r = LayoutDialogRules;

namespace {

constexpr int kStrEnterInteger = 61712;
constexpr int kStrEnterNumber = 61713;
constexpr int kStrPosition = 64301;
constexpr int kStrH = 64302;
constexpr int kStrV = 64303;
constexpr int kStrMillimeter = 64304;
constexpr int kStrCentimeter = 64305;
constexpr int kStrInch = 64306;
constexpr int kStrOutputSize = 64307;
constexpr int kStrConstrain = 64308;
constexpr int kStrWidth = 64309;
constexpr int kStrHeight = 64310;
constexpr int kStrBlockInfo = 64311;
constexpr int kStrImageInformation = 64365;
constexpr int kStrPositionLabel = 64312;
constexpr int kStrSizeLabel = 64313;
constexpr int kStrImageMetric = 64314;
constexpr int kStrMm = 64315;
constexpr int kStrCm = 64316;
constexpr int kStrImageMargin = 64317;
constexpr int kStrTop = 64318;
constexpr int kStrBottom = 64319;
constexpr int kStrLeft = 64320;
constexpr int kStrRight = 64321;
constexpr int kStrDuplicate = 64322;
constexpr int kStrDuplicateTile = 64323;
constexpr int kStrDuplicateTimes = 64324;
constexpr int kStrUnit = 64325;

QLineEdit* Field(QWidget* parent, const char* id) {
    auto* f = new QLineEdit(parent);
    // The id becomes the object name, under which the widget can be found with findChild.
    f->setObjectName(id);
    return f;
}

QComboBox* UnitCombo(QWidget* parent, const char* id) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(id);
    // The order matters, because the item's index is used as the unit: 0 is millimetres, 1
    // centimetres and 2 inches. The dialogs pass this index to ConvertComboUnit and hand it back
    // with their values.
    combo->addItems({DialogText(kStrMillimeter), DialogText(kStrCentimeter), DialogText(kStrInch)});
    return combo;
}

// The focus is moved once the message box has closed, and the whole text is selected so that
// typing replaces it.
void Refuse(QLineEdit* field, int textId) {
    ShowMessageBox(LoadString(textId), MB_OK | MB_ICONWARNING);
    field->setFocus();
    field->selectAll();
}

// OK runs the dialog's check and closes only when it passes.
template <class D>
void ConnectOk(D* dlg, QDialogButtonBox* buttons) {
    // The dialog is also the context object, so the connection ends when the dialog is destroyed.
    // A failed check has already told the user why, and nothing more happens here.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dlg, [dlg] {
        if (dlg->OnOK()) {
            dlg->accept();
        }
    });
}

}  // namespace

QString DialogText(int id) {
    return QString::fromStdString(LoadString(id));
}

QString DialogNumber(double value) {
    return QString::fromStdString(orv::FormatDouble(value));
}

// On failure the user has been warned, the field has the focus and value is unchanged, so callers
// need only return.
bool ReadNumberField(QLineEdit* field, double& value) {
    const std::optional<double> v = orv::ParseDouble(field->text().trimmed().toStdString());
    // The finite test also turns away an infinity or a NaN, should the parser accept one.
    if (!v || !std::isfinite(*v)) {
        Refuse(field, kStrEnterNumber);
        return false;
    }
    value = *v;
    return true;
}

// Works like ReadNumberField but needs a whole number that fits an int: " 12 " gives 12, while an
// empty text, "3.5" and "12a" are refused.
bool ReadIntegerField(QLineEdit* field, int& value) {
    bool ok = false;
    const int v = field->text().trimmed().toInt(&ok);
    if (!ok) {
        Refuse(field, kStrEnterInteger);
        return false;
    }
    value = v;
    return true;
}

// ---- Position -----------------------------------------------------------------------------

CPositionDlg::CPositionDlg(const DialogValuePair& start, QWidget* parent)
    : QDialog(parent), m_values(start) {
    setWindowTitle(DialogText(kStrPosition));
    m_h = Field(this, "1580");
    m_v = Field(this, "1581");
    m_unit = UnitCombo(this, "1573");
    auto* form = new QFormLayout;
    form->addRow(DialogText(kStrH), m_h);
    form->addRow(DialogText(kStrV), m_v);
    form->addRow(DialogText(kStrUnit), m_unit);
    auto* buttons = OkCancel(this);
    ConnectOk(this, buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    ShowFields();
    // The index is set before the signal is connected, so showing the start unit does not run
    // OnUnitChanged.
    m_unit->setCurrentIndex(m_values.unitIndex);
    connect(m_unit, &QComboBox::currentIndexChanged, this, &CPositionDlg::OnUnitChanged);
    m_h->setFocus();
    m_h->selectAll();
}

void CPositionDlg::ShowFields() {
    m_h->setText(DialogNumber(m_values.first));
    m_v->setText(DialogNumber(m_values.second));
}

// Both fields are parsed into locals first, so a bad V does not leave a new H beside an old V.
// Reading stops at the first bad field, so there is one message at a time.
bool CPositionDlg::ReadFields() {
    double h = 0, v = 0;
    if (!ReadNumberField(m_h, h) || !ReadNumberField(m_v, v)) {
        return false;
    }
    m_values.first = h;
    m_values.second = v;
    return true;
}

void CPositionDlg::OnUnitChanged(int index) {
    // The fields are read first so that typed but unconfirmed numbers are converted too. The
    // conversion needs the old index as its source, so unitIndex may be overwritten only
    // afterwards.
    if (ReadFields()) {
        m_values.first = r::ConvertComboUnit(m_values.first, m_values.unitIndex, index);
        m_values.second = r::ConvertComboUnit(m_values.second, m_values.unitIndex, index);
    }
    m_values.unitIndex = index;
    ShowFields();
}

bool CPositionDlg::OnOK() {
    return ReadFields();
}

// ---- Output Size --------------------------------------------------------------------------

COutputSizeDlg::COutputSizeDlg(CLayoutModel& model, const r::OutputSizeState& start,
                               QWidget* parent)
    : QDialog(parent), m_model(model), m_state(start) {
    setWindowTitle(DialogText(kStrOutputSize));
    m_constrain = new QCheckBox(DialogText(kStrConstrain), this);
    m_constrain->setObjectName("1582");
    m_width = Field(this, "1583");
    m_height = Field(this, "1584");
    m_unit = UnitCombo(this, "1574");
    auto* form = new QFormLayout;
    form->addRow(DialogText(kStrWidth), m_width);
    form->addRow(DialogText(kStrHeight), m_height);
    form->addRow(DialogText(kStrUnit), m_unit);
    form->addRow(m_constrain);
    auto* buttons = OkCancel(this);
    ConnectOk(this, buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    ShowFields();
    // The fields and the unit are filled in before the connections below are made, so none of the
    // handlers runs during construction.
    m_unit->setCurrentIndex(m_state.unitIndex);
    connect(m_unit, &QComboBox::currentIndexChanged, this, &COutputSizeDlg::OnUnitChanged);
    // The clicked signal is sent for the user's action and not for setChecked, so ShowFields can
    // set the box without coming back here.
    connect(m_constrain, &QCheckBox::clicked, this, [this](bool on) { m_state.constrain = on; });
    // The textChanged signal is sent for setText as well as for typing, so OnSideEdited has to
    // tell the two apart by the focus.
    connect(m_width, &QLineEdit::textChanged, this, [this] { OnSideEdited(true); });
    connect(m_height, &QLineEdit::textChanged, this, [this] { OnSideEdited(false); });
    m_width->setFocus();
    m_width->selectAll();
}

void COutputSizeDlg::ShowFields() {
    m_constrain->setChecked(m_state.constrain);
    m_width->setText(DialogNumber(m_state.width));
    m_height->setText(DialogNumber(m_state.height));
}

// As in the Position dialog, the state changes only when both fields hold a number. The constrain
// flag is not read here, because its click handler keeps it current.
bool COutputSizeDlg::ReadFields() {
    double w = 0, h = 0;
    if (!ReadNumberField(m_width, w) || !ReadNumberField(m_height, h)) {
        return false;
    }
    m_state.width = w;
    m_state.height = h;
    return true;
}

// Keeps the proportions while one side is being typed: the typed side is parsed, the other is
// worked out from it, and both go into the state before the other field is rewritten.
void COutputSizeDlg::OnSideEdited(bool widthEdited) {
    QLineEdit* typed = widthEdited ? m_width : m_height;
    // The program's own writes (the field without focus) do not drive back.
    if (!m_state.constrain || focusWidget() != typed) {
        return;
    }
    // A field on its way to a number is left alone until it is one.
    const std::optional<double> v = orv::ParseDouble(typed->text().trimmed().toStdString());
    // ReadNumberField would raise a message box on each unfinished keystroke, so the text is
    // parsed directly and a failure passes in silence. OK still reports it.
    if (!v) {
        return;
    }
    // The ratio comes from the initial size and not from the last shown one, so rounding does not
    // build up from keystroke to keystroke. The two initial sides swap places when the height is
    // typed.
    const std::optional<double> other =
        widthEdited ? r::Proportional(*v, m_state.initialWidth, m_state.initialHeight)
                    : r::Proportional(*v, m_state.initialHeight, m_state.initialWidth);
    // Without a result neither side of the state is touched, and the other field keeps its text.
    if (!other) {
        return;
    }
    (widthEdited ? m_state.width : m_state.height) = *v;
    (widthEdited ? m_state.height : m_state.width) = *other;
    char text[64];
    // The field gets two decimals while the state keeps the full number for the moment: 6.6667 is
    // shown as 6.67. OK and a change of unit read the fields again, so 6.67 is what counts from
    // then on.
    std::snprintf(text, sizeof text, "%.2f", *other);
    (widthEdited ? m_height : m_width)->setText(text);
}

void COutputSizeDlg::OnUnitChanged(int index) {
    if (ReadFields()) {
        // Both sides are converted before the new index is stored, since the old one names the
        // unit they are in. The initial width and height keep their starting figures.
        m_state.width = r::ConvertComboUnit(m_state.width, m_state.unitIndex, index);
        m_state.height = r::ConvertComboUnit(m_state.height, m_state.unitIndex, index);
    }
    m_state.unitIndex = index;
    ShowFields();
}

bool COutputSizeDlg::OnOK() {
    // ReadNumberField has already shown its message, so no second one follows.
    if (!ReadFields()) {
        return false;
    }
    // The size is tested against the model only after the fields were read, because the check
    // works on the state. A refused size keeps the dialog open with the width selected.
    if (!r::OutputSizeOk(m_model, m_state)) {
        ShowMessageBox(LoadString(61471), MB_OK | MB_ICONWARNING);
        m_width->setFocus();
        m_width->selectAll();
        return false;
    }
    // Rewrites the fields from the accepted state, so spaces around a typed number disappear.
    ShowFields();
    return true;
}

// ---- Image Block Information --------------------------------------------------------------

CImageBlockInfoDlg::CImageBlockInfoDlg(const r::BlockInfoTexts& texts, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(DialogText(kStrBlockInfo));
    m_path = new QLabel(QString::fromStdString(texts.path), this);
    m_path->setObjectName("1555");
    m_path->setWordWrap(true);
    // Wrapping and a minimum area keep a long path readable without stretching the dialog to its
    // full length.
    m_path->setMinimumSize(320, 60);
    m_path->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_path->setFrameShape(QFrame::StyledPanel);
    m_position = new QLabel(QString::fromStdString(texts.position), this);
    m_position->setObjectName("1550");
    m_size = new QLabel(QString::fromStdString(texts.size), this);
    m_size->setObjectName("1551");
    auto* form = new QFormLayout;
    form->addRow(DialogText(kStrPositionLabel), m_position);
    form->addRow(DialogText(kStrSizeLabel), m_size);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_path);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// ---- Image Information --------------------------------------------------------------------

CImageInfoDlg::CImageInfoDlg(const r::ImageInfoTexts* texts, QWidget* parent) : QDialog(parent) {
    setObjectName("242");
    setWindowTitle(DialogText(kStrImageInformation));
    // Ids, values and labels are matched by position, so the three lists must keep the same order,
    // which is also the order on the screen. The loop runs over m_lines, which must not have more
    // than these eight entries.
    const char* ids[8] = {"1268", "1158", "1170", "1175", "1171", "1172", "1173", "1174"};
    // Starts as all null, so a null texts yields eight empty labels and not a missing dialog.
    const std::string* values[8] = {};
    if (texts != nullptr) {
        const std::string* filled[8] = {&texts->fileName,   &texts->separation, &texts->resolution,
                                        &texts->bitCount,   &texts->size,       &texts->memory,
                                        &texts->repeatMode, &texts->masking};
        std::copy(std::begin(filled), std::end(filled), std::begin(values));
    }
    auto* layout = new QVBoxLayout(this);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        // The label makes its own copy of the text, so the caller's strings need to live only as
        // long as this constructor.
        m_lines[i] =
            new QLabel(values[i] != nullptr ? QString::fromStdString(*values[i]) : QString(), this);
        m_lines[i]->setObjectName(ids[i]);
        m_lines[i]->setMinimumWidth(300);
        layout->addWidget(m_lines[i]);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

// ---- Image Metric -------------------------------------------------------------------------

CImageMetricDlg::CImageMetricDlg(int choice, QWidget* parent) : QDialog(parent), m_nChoice(choice) {
    setWindowTitle(DialogText(kStrImageMetric));
    const int texts[3] = {kStrMm, kStrCm, kStrInch};
    const char* ids[3] = {"1027", "1052", "1053"};
    auto* group = new QButtonGroup(this);
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < 3; ++i) {
        m_radios[i] = new QRadioButton(DialogText(texts[i]), this);
        m_radios[i]->setObjectName(ids[i]);
        // The button's id in the group equals the choice, so checkedId can be stored as it is: the
        // middle button gives 1.
        group->addButton(m_radios[i], i);
        layout->addWidget(m_radios[i]);
    }
    // A choice outside 0 to 2 leaves all three buttons unchecked.
    if (choice >= 0 && choice < 3) {
        m_radios[choice]->setChecked(true);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this, group] {
        // With no button checked the id is -1, and the choice given to the constructor is kept.
        // Closing with Esc skips this handler and keeps it too.
        if (group->checkedId() >= 0) {
            m_nChoice = group->checkedId();
        }
        accept();
    });
    layout->addWidget(buttons);
}

int CImageMetricDlg::Choice() const {
    return m_nChoice;
}

// ---- Image Margin -------------------------------------------------------------------------

CImageMarginDlg::CImageMarginDlg(const ImageMarginValues& cm, int unitSetting, QWidget* parent)
    : QDialog(parent), m_unit(unitSetting), m_cm(cm) {
    setWindowTitle(DialogText(kStrImageMargin));
    m_top = Field(this, "1665");
    m_bottom = Field(this, "1666");
    m_left = Field(this, "1667");
    m_right = Field(this, "1668");
    const QString unitName = QString::fromStdString(LoadString(r::UnitNameId(unitSetting)));
    // Unit labels, side labels and fields share the index i, which is also the grid row: 0 is the
    // top margin, 3 the right one.
    const char* unitIds[4] = {"1582", "1583", "1584", "1585"};
    const int labels[4] = {kStrTop, kStrBottom, kStrLeft, kStrRight};
    QLineEdit* fields[4] = {m_top, m_bottom, m_left, m_right};
    auto* grid = new QGridLayout;
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(new QLabel(DialogText(labels[i]), this), i, 0);
        grid->addWidget(fields[i], i, 1);
        auto* unit = new QLabel(unitName, this);
        unit->setObjectName(unitIds[i]);
        grid->addWidget(unit, i, 2);
    }
    // The margins come in as centimetres and are converted only for display; m_cm holds the
    // originals until OK.
    const ImageMarginValues shown = r::MarginsToUnit(cm, unitSetting);
    m_top->setText(DialogNumber(shown.top));
    m_bottom->setText(DialogNumber(shown.bottom));
    m_left->setText(DialogNumber(shown.left));
    m_right->setText(DialogNumber(shown.right));
    auto* buttons = OkCancel(this);
    ConnectOk(this, buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
}

bool CImageMarginDlg::OnOK() {
    ImageMarginValues shown;
    // All four go into a local set first, so one bad field leaves m_cm as it was. The chain stops
    // at the first bad field, and only that one is reported.
    if (!ReadNumberField(m_top, shown.top) || !ReadNumberField(m_bottom, shown.bottom) ||
        !ReadNumberField(m_left, shown.left) || !ReadNumberField(m_right, shown.right)) {
        return false;
    }
    // Converts back with the unit the fields were shown in, so m_cm is in centimetres whatever
    // unit the user worked in.
    m_cm = r::MarginsToCm(shown, m_unit);
    return true;
}

// ---- Duplicate ----------------------------------------------------------------------------

CDuplicateDlg::CDuplicateDlg(bool tileOffered, QWidget* parent) : QDialog(parent) {
    setWindowTitle(DialogText(kStrDuplicate));
    m_tile = new QCheckBox(DialogText(kStrDuplicateTile), this);
    m_tile->setObjectName("1578");
    m_tile->setLayoutDirection(Qt::RightToLeft);  // its text on the left
    // When tiling is not offered the box cannot be ticked; it starts unticked, so tileGroup then
    // comes out false.
    m_tile->setEnabled(tileOffered);
    m_count = Field(this, "1579");
    // The suggested count of 1 is selected below, so OK at once asks for one copy and typing
    // replaces it.
    m_count->setText("1");
    auto* form = new QFormLayout;
    form->addRow(DialogText(kStrDuplicateTimes), m_count);
    auto* buttons = OkCancel(this);
    ConnectOk(this, buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tile, 0, Qt::AlignLeft);
    layout->addLayout(form);
    layout->addWidget(buttons);
    m_count->setFocus();
    m_count->selectAll();
}

bool CDuplicateDlg::OnOK() {
    int count = 0;
    if (!ReadIntegerField(m_count, count)) {
        return false;
    }
    // The choice is filled in only after the count was read, so a refused entry changes neither of
    // its values.
    m_choice.count = count;
    m_choice.tileGroup = m_tile->isChecked();
    return true;
}
