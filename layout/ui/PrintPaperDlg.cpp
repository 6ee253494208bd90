/*
 * Builds the paper settings dialog in code and runs its values through one PaperSet. The state
 * loaded at opening is kept in m_open for the dialog's whole life: ShowFields puts its shown
 * values into the widgets, and ReadFields later reads the widgets over a copy of them. OK reads,
 * checks and then writes, passing the opening state along with the new one. A click on the picture
 * box check makes the same round trip without storing anything.
 */
#include "layout/ui/PrintPaperDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "layout/LayoutDialogRules.h"
#include "layout/ui/LayoutSizeDlgs.h"
#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "widgets/Dialogs.h"

namespace p = PaperSetRules;

namespace {

constexpr int kStrRange = 61714;
constexpr int kStrCaption = 64330;
constexpr int kStrPaperWidth = 64331;
constexpr int kStrLeftMargin = 64332;
constexpr int kStrRightMargin = 64333;
constexpr int kStrAutoTileSet = 64334;
constexpr int kStrOverlapWidth = 64335;
constexpr int kStrCheckBar = 64336;
constexpr int kStrColor = 64337;
constexpr int kStrWidth = 64309;
constexpr int kStrDistance = 64338;
constexpr int kStrPosition = 64312;
constexpr int kStrMirror = 64339;
constexpr int kStrImageMargin = 64317;
constexpr int kStrTop = 64318;
constexpr int kStrBottom = 64319;
constexpr int kStrLeft = 64320;
constexpr int kStrRight = 64321;
constexpr int kStrHighRes = 64340;
constexpr int kStrPictureBoxSet = 64341;
constexpr int kStrPixels = 64342;
constexpr int kStrInk = 64343;
constexpr int kStrValue = 64344;
constexpr int kStrTooWide = 64345;
// The combo box items in one string, split at the bars. The item's index is the stored position,
// so the order matters: Left is 1 and Both is 3.
constexpr int kStrBarPositions = 64346;  // "none|Left|Right|Both"

// The object name is the id in decimal, so the field with id 1562 is found as "1562".
QLineEdit* Edit(QWidget* parent, int id) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    e->setFixedWidth(80);
    return e;
}

// Both ends are allowed: 0 and 100 pass, while 101 brings the message and false. The value has
// already been overwritten by then, so a caller must not use it after a failure.
bool ReadPercent(QLineEdit* field, int& value) {
    if (!ReadIntegerField(field, value)) {
        return false;
    }
    if (value < 0 || value > 100) {
        ShowMessageBox(DialogText(kStrRange).replace("%1", "0").replace("%2", "100").toStdString(),
                       MB_OK | MB_ICONWARNING);
        // The faulty text is left selected, so that the next typing replaces it.
        field->setFocus();
        field->selectAll();
        return false;
    }
    return true;
}

}  // namespace

CPrintPaperDlg::CPrintPaperDlg(CProfile& profile, int unitValue, QWidget* parent)
    : QDialog(parent), m_profile(profile), m_unitValue(unitValue) {
    setWindowTitle(DialogText(kStrCaption));
    // Has to come before the widgets are filled, and is not changed afterwards: OnPictureBox and
    // OnOK both start from its shown values.
    m_open = p::Load(profile, unitValue);
    // The ids stand in the order of the length indexes, so entry i names the field of length i,
    // and reordering the indexes means reordering this list. 1562 and 1564 are left out because
    // the bar colour edit and the bar position box use them.
    const int editIds[p::kLengthCount] = {1558, 1559, 1560, 1561, 1563, 1565, 1566,
                                          1567, 1568, 1569, 1570, 1571, 1572, 1573};
    for (int i = 0; i < p::kLengthCount; ++i) {
        m_lengths[i] = Edit(this, editIds[i]);
    }
    // Units 1 and 3 keep their own name; any other value shows the name of unit 2.
    const QString unitName =
        DialogText(LayoutDialogRules::UnitNameId(p::CurrentUnit(unitValue) == 1   ? 1
                                                 : p::CurrentUnit(unitValue) == 3 ? 3
                                                                                  : 2));
    // Counts up through the row calls below, so the unit labels are numbered by the order of those
    // calls: the media rows get 1582 to 1584, the overlap 1585. Moving or adding a length row
    // renames the labels after it.
    int unitLabel = 1582;
    // One row of a group: label, edit and, for lengths, the unit's name.
    const auto row = [&](QGridLayout* grid, int r, int label, QWidget* field, bool length) {
        grid->addWidget(new QLabel(DialogText(label), this), r, 0);
        grid->addWidget(field, r, 1);
        if (length) {
            auto* unit = new QLabel(unitName, this);
            unit->setObjectName(QString::number(unitLabel++));
            grid->addWidget(unit, r, 2);
        }
    };

    auto* media = new QGridLayout;
    row(media, 0, kStrPaperWidth, m_lengths[p::kMediaWidth], true);
    row(media, 1, kStrLeftMargin, m_lengths[p::kMediaLeftMargin], true);
    row(media, 2, kStrRightMargin, m_lengths[p::kMediaRightMargin], true);

    auto* tile = new QGroupBox(DialogText(kStrAutoTileSet), this);
    auto* tileGrid = new QGridLayout(tile);
    row(tileGrid, 0, kStrOverlapWidth, m_lengths[p::kAutoTileOverlap], true);

    auto* bar = new QGroupBox(DialogText(kStrCheckBar), this);
    auto* barGrid = new QGridLayout(bar);
    m_barColor = Edit(this, 1562);
    m_barPos = new QComboBox(this);
    m_barPos->setObjectName("1564");
    m_barPos->addItems(DialogText(kStrBarPositions).split('|'));
    // Laid out without the row helper because its third column holds a percent sign, which must
    // not use up a unit label number.
    barGrid->addWidget(new QLabel(DialogText(kStrColor), this), 0, 0);
    barGrid->addWidget(m_barColor, 0, 1);
    barGrid->addWidget(new QLabel("%", this), 0, 2);
    row(barGrid, 1, kStrWidth, m_lengths[p::kTestBarWidth], true);
    row(barGrid, 2, kStrDistance, m_lengths[p::kTestBarDis], true);
    // Not a length, so it gets no unit label and the image margins go on with 1588.
    row(barGrid, 3, kStrPosition, m_barPos, false);

    auto* margin = new QGroupBox(DialogText(kStrImageMargin), this);
    auto* marginGrid = new QGridLayout(margin);
    row(marginGrid, 0, kStrLeft, m_lengths[p::kImageLeftMargin], true);
    row(marginGrid, 1, kStrRight, m_lengths[p::kImageRightMargin], true);
    row(marginGrid, 2, kStrTop, m_lengths[p::kImageTopMargin], true);
    row(marginGrid, 3, kStrBottom, m_lengths[p::kImageBottomMargin], true);

    auto* box = new QGroupBox(DialogText(kStrPictureBoxSet), this);
    auto* boxGrid = new QGridLayout(box);
    m_box = new QCheckBox(this);
    m_box->setObjectName("1762");
    boxGrid->addWidget(m_box, 0, 0);
    row(boxGrid, 1, kStrLeft, m_lengths[p::kPictureBoxLeft], true);
    row(boxGrid, 2, kStrRight, m_lengths[p::kPictureBoxRight], true);
    row(boxGrid, 3, kStrTop, m_lengths[p::kPictureBoxTop], true);
    row(boxGrid, 4, kStrBottom, m_lengths[p::kPictureBoxBottom], true);
    m_boxPixel = Edit(this, 1753);
    boxGrid->addWidget(new QLabel(DialogText(kStrWidth), this), 5, 0);
    boxGrid->addWidget(m_boxPixel, 5, 1);
    boxGrid->addWidget(new QLabel(DialogText(kStrPixels), this), 5, 2);
    m_boxInk = new QComboBox(this);
    m_boxInk->setObjectName("1812");
    // The index is what is stored as the ink, so C is 0 and K is 3.
    m_boxInk->addItems({"C", "M", "Y", "K"});
    boxGrid->addWidget(new QLabel(DialogText(kStrInk), this), 6, 0);
    boxGrid->addWidget(m_boxInk, 6, 1);
    m_boxInkValue = Edit(this, 1811);
    boxGrid->addWidget(new QLabel(DialogText(kStrValue), this), 7, 0);
    boxGrid->addWidget(m_boxInkValue, 7, 1);
    boxGrid->addWidget(new QLabel("%", this), 7, 2);

    m_mirror = new QCheckBox(DialogText(kStrMirror), this);
    m_mirror->setObjectName("1662");
    m_highRes = new QCheckBox(DialogText(kStrHighRes), this);
    m_highRes->setObjectName("1734");

    auto* left = new QVBoxLayout;
    left->addLayout(media);
    left->addWidget(tile);
    left->addWidget(bar);
    left->addWidget(m_mirror);
    left->addWidget(m_highRes);
    auto* right = new QVBoxLayout;
    right->addWidget(margin);
    right->addWidget(box);
    auto* columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);
    auto* buttons = OkCancel(this);
    // A failed check returns false from OnOK, and the dialog stays open with the typed values.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (OnOK()) {
            accept();
        }
    });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addWidget(buttons);
    // Connected to clicked, not toggled: ShowFields and OnPictureBox set the box themselves, and
    // setChecked does not emit clicked, so they don't call the handler again.
    connect(m_box, &QCheckBox::clicked, this, &CPrintPaperDlg::OnPictureBox);
    ShowFields(m_open.shown);
}

void CPrintPaperDlg::EnableBoxControls(bool on) {
    for (QWidget* w : {static_cast<QWidget*>(m_boxPixel), static_cast<QWidget*>(m_boxInk),
                       static_cast<QWidget*>(m_boxInkValue)}) {
        w->setEnabled(on);
    }
    // Relies on the four picture box lengths having consecutive indexes, from left to bottom.
    for (int i = p::kPictureBoxLeft; i <= p::kPictureBoxBottom; ++i) {
        m_lengths[i]->setEnabled(on);
    }
}

// Fills every field from v and sets the picture box controls to match its flag. It replaces
// whatever was typed, so OnPictureBox reads the fields before calling it.
void CPrintPaperDlg::ShowFields(const p::PaperSet& v) {
    for (int i = 0; i < p::kLengthCount; ++i) {
        m_lengths[i]->setText(DialogNumber(v.lengths[i]));
    }
    m_barColor->setText(QString::number(v.testBarColor));
    m_barPos->setCurrentIndex(v.testBarPos);
    m_mirror->setChecked(v.mirror != 0);
    m_highRes->setChecked(v.highResolutionView != 0);
    m_box->setChecked(v.pictureBox != 0);
    m_boxPixel->setText(QString::number(v.pictureBoxPixel));
    m_boxInk->setCurrentIndex(v.pictureBoxInk);
    m_boxInkValue->setText(QString::number(v.pictureBoxInkValue));
    EnableBoxControls(v.pictureBox != 0);
}

// The reverse of ShowFields. It stops at the first field that fails, with v perhaps partly
// changed, so callers work on a copy. Disabled picture box fields are read too and must still hold
// valid numbers.
bool CPrintPaperDlg::ReadFields(p::PaperSet& v) {
    for (int i = 0; i < p::kLengthCount; ++i) {
        if (!ReadNumberField(m_lengths[i], v.lengths[i])) {
            return false;
        }
    }
    // Colour and ink value must lie within 0 to 100; the pixel width is only read as an integer
    // here.
    if (!ReadPercent(m_barColor, v.testBarColor) ||
        !ReadIntegerField(m_boxPixel, v.pictureBoxPixel) ||
        !ReadPercent(m_boxInkValue, v.pictureBoxInkValue)) {
        return false;
    }
    v.testBarPos = m_barPos->currentIndex();
    v.mirror = m_mirror->isChecked() ? 1 : 0;
    v.highResolutionView = m_highRes->isChecked() ? 1 : 0;
    v.pictureBox = m_box->isChecked() ? 1 : 0;
    v.pictureBoxInk = m_boxInk->currentIndex();
    return true;
}

// Qt has already switched the box when this runs, so the state read here is the one the user
// wants. If a field can't be read, the rule is skipped and the typed texts stay, but the controls
// still follow the box.
void CPrintPaperDlg::OnPictureBox() {
    p::PaperSet v = m_open.shown;
    const bool on = m_box->isChecked();
    if (ReadFields(v)) {
        p::ApplyPictureBoxRule(v);
        // Redisplay what was typed, so untouched lengths still match their shown values.
        ShowFields(v);
    }
    // ShowFields set the box from v, which the rule may have changed, so the user's choice is put
    // back here together with the matching enabled state.
    m_box->setChecked(on);
    EnableBoxControls(on);
}

bool CPrintPaperDlg::OnOK() {
    p::PaperSet v = m_open.shown;
    if (!ReadFields(v)) {
        return false;
    }
    // The check gets the same unit value as the load and the write, since the lengths are numbers
    // in the unit shown. Only a width that is too large has its own message here.
    const p::Check check = p::CheckForOk(v, m_unitValue);
    if (check == p::Check::WidthTooLarge) {
        ShowMessageBox(LoadString(kStrTooWide), MB_OK);
        return false;
    }
    if (check != p::Check::Ok) {
        return false;  // the ranges were checked while reading
    }
    // Reached only when all fields were read and the check passed, so a refused OK leaves the
    // profile as it was. The opening state goes along so that the new values can be told from
    // those first shown.
    p::Write(m_profile, m_unitValue, v, m_open);
    return true;
}
