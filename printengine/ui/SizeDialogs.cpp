/*
 * Builds three modal dialogs: one edits a repeat layout, one edits the measured output size ratio,
 * and one lists printed area records. In the repeat dialog each edit goes into m_rules, and Show
 * then writes the resulting state back to the widgets, so the rules object holds the truth and the
 * widgets only mirror it. The size dialog works the other way: its edits hold the values until OK
 * parses and saves them through the default context's profile. The record list is read once and is
 * not changed here.
 */
#include "printengine/ui/SizeDialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "printengine/PrintJobOptions.h"
#include "printengine/PrintedArea.h"
#include "printengine/ui/PrintUiStrings.h"
#include "widgets/AppHost.h"

namespace {

// "%g" keeps six significant digits, so 1234.5678 is shown as 1234.57. Whatever is later parsed
// from an edit is this rounded text, not the value it came from.
QString Number(double v) {
    return QString::fromStdString(orv::FormatC("%g", v));
}

// Counterpart of Number. The edits have no validator, so any text the user leaves in them arrives
// here.
double Parse(const QLineEdit* edit) {
    return orv::AtofC(edit->text().trimmed().toStdString());
}

// The id becomes the object name, by which the widget can be looked up; changing one breaks such a
// lookup. The parent owns the edit.
QLineEdit* Edit(QWidget* parent, const char* id) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(id);
    return e;
}

}  // namespace

// The widgets are built first, then connected, then filled by Show; m_filling is cleared last,
// which opens the handlers to user edits.
CRepeatDlg::CRepeatDlg(const orv::RepeatDialogValues& values, int unit, QWidget* parent)
    : QDialog(parent), m_rules(values, unit) {
    setWindowTitle(orv::printui::Text(orv::printui::kIdsRepeatCaption));
    // Units 1 and 3 have their own labels; every other value falls back to 61466.
    const QString unitText =
        QString::fromStdString(orv::Context::Default().LoadString(unit == 1   ? 61465
                                                                  : unit == 3 ? 61467
                                                                              : 61466));
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_countAcross = Edit(this, "1620");
    m_countDown = Edit(this, "1621");
    m_sizeAcross = Edit(this, "1622");
    m_sizeDown = Edit(this, "1623");
    form->addRow(orv::printui::Text(orv::printui::kIdsCountAcross), m_countAcross);
    form->addRow(orv::printui::Text(orv::printui::kIdsCountDown), m_countDown);
    // The returned row has no parent yet; addRow hands it to the form, which then owns it.
    const auto withUnit = [&](QLineEdit* e, const char* id) {
        auto* row = new QHBoxLayout;
        row->addWidget(e, 1);
        auto* l = new QLabel(unitText, this);
        l->setObjectName(id);
        row->addWidget(l);
        return row;
    };
    form->addRow(orv::printui::Text(orv::printui::kIdsSizeAcross), withUnit(m_sizeAcross, "1582"));
    form->addRow(orv::printui::Text(orv::printui::kIdsSizeDown), withUnit(m_sizeDown, "1583"));
    m_numerator = new QSpinBox(this);
    m_numerator->setObjectName("1624");
    m_denominator = new QSpinBox(this);
    m_denominator->setObjectName("1625");
    // Zero is within the range, so a denominator of 0 can be entered here; accept is what refuses
    // to close on it.
    for (QSpinBox* s : {m_numerator, m_denominator}) {
        s->setRange(0, 999);
    }
    form->addRow(orv::printui::Text(orv::printui::kIdsNumerator), m_numerator);
    form->addRow(orv::printui::Text(orv::printui::kIdsDenominator), m_denominator);
    m_horizontal = new QRadioButton(orv::printui::Text(orv::printui::kIdsHorizontal), this);
    m_horizontal->setObjectName("1118");
    m_vertical = new QRadioButton(orv::printui::Text(orv::printui::kIdsVertical), this);
    m_vertical->setObjectName("1119");
    auto* group = new QButtonGroup(this);
    group->addButton(m_horizontal);
    group->addButton(m_vertical);
    auto* direction = new QHBoxLayout;
    direction->addWidget(m_horizontal);
    direction->addWidget(m_vertical);
    form->addRow(direction);
    top->addLayout(form);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    top->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &CRepeatDlg::accept);
    connect(box, &QDialogButtonBox::rejected, this, &CRepeatDlg::reject);

    // Each edit takes effect when it loses the focus; nothing while filling.
    const auto onLeave = [this](QLineEdit* e, auto apply) {
        // The edit and the rule are captured by copy because the connection outlives this call's
        // parameters. Show refreshes every field afterwards, since one edit may change other
        // values as well.
        connect(e, &QLineEdit::editingFinished, this, [this, e, apply] {
            if (!m_filling) {
                apply(Parse(e));
                Show();
            }
        });
    };
    onLeave(m_countAcross, [this](double v) { m_rules.CountAcrossEdited(v); });
    onLeave(m_sizeAcross, [this](double v) { m_rules.SizeAcrossEdited(v); });
    onLeave(m_countDown, [this](double v) { m_rules.CountDownEdited(v); });
    onLeave(m_sizeDown, [this](double v) { m_rules.SizeDownEdited(v); });
    // valueChanged also fires during typing: entering 12 reports 1 and then 12. Leaving the box is
    // reported separately through editingFinished below, so the rules can treat a half-typed
    // number differently from a finished one.
    connect(m_denominator, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_filling) {
            m_rules.DenominatorTyped(v);
            Show();
        }
    });
    connect(m_numerator, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_filling) {
            m_rules.NumeratorTyped(v);
            Show();
        }
    });
    connect(m_denominator, &QSpinBox::editingFinished, this, [this] {
        if (!m_filling) {
            m_rules.DenominatorLeft(m_denominator->value());
            Show();
        }
    });
    connect(m_numerator, &QSpinBox::editingFinished, this, [this] {
        if (!m_filling) {
            m_rules.NumeratorLeft(m_numerator->value());
            Show();
        }
    });
    // Has to run before the flag is cleared, as the first fill is not a user edit.
    Show();
    (Values().vertical ? m_vertical : m_horizontal)->setChecked(true);
    m_filling = false;
}

CRepeatDlg::~CRepeatDlg() = default;

// Copies the rules' state into the widgets. setValue emits valueChanged when the number changes,
// which without the flag would feed the fill back into the rules and call Show again. The earlier
// flag value is put back instead of false, so a call made during construction does not open the
// handlers early.
void CRepeatDlg::Show() {
    const bool filling = m_filling;
    m_filling = true;
    const orv::RepeatDialogValues& v = m_rules.Values();
    m_countAcross->setText(Number(v.countAcross));
    m_countDown->setText(Number(v.countDown));
    m_sizeAcross->setText(Number(m_rules.ShownSizeAcross()));
    m_sizeDown->setText(Number(m_rules.ShownSizeDown()));
    m_numerator->setValue(v.numerator);
    m_denominator->setValue(v.denominator);
    m_filling = filling;
}

// With a denominator below 1 the dialog stays open and the focus returns to that box. The
// direction has no handler of its own, so it enters the rules only here, just before closing.
void CRepeatDlg::accept() {
    if (m_denominator->value() < 1) {
        m_denominator->setFocus();
        return;
    }
    m_rules.SetVertical(m_vertical->isChecked());
    QDialog::accept();
}

// The argument is both input and result: it is overwritten only after OK, and a cancelled dialog
// leaves it untouched and returns false.
bool RunRepeatDialog(orv::RepeatDialogValues& values) {
    const int unit = FieldUnit();
    CRepeatDlg dlg(values, unit);
    if (dlg.exec() != QDialog::Accepted) {
        return false;
    }
    values = dlg.Values();
    return true;
}

COutputSizeAdjustDlg::COutputSizeAdjustDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(orv::printui::Text(orv::printui::kIdsOutputSizeCaption));
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_softWidth = Edit(this, "1615");
    m_trueWidth = Edit(this, "1613");
    m_softLength = Edit(this, "1614");
    m_trueLength = Edit(this, "1105");
    form->addRow(orv::printui::Text(orv::printui::kIdsSoftWidth), m_softWidth);
    form->addRow(orv::printui::Text(orv::printui::kIdsOutputWidth), m_trueWidth);
    form->addRow(orv::printui::Text(orv::printui::kIdsSoftLength), m_softLength);
    form->addRow(orv::printui::Text(orv::printui::kIdsOutputLength), m_trueLength);
    // The unit only names what the user measured in: the ratio is what counts.
    auto* unit = new QComboBox(this);
    unit->setObjectName("1121");
    // In the order of the sorted English list, inches chosen; each named in
    // the interface's language.
    for (const int u : {2, 3, 1}) {
        unit->addItem(
            QString::fromStdString(orv::Context::Default().LoadString(orv::UnitLabelId(u))));
    }
    // Index 1 is the second entry added, unit 3. The box is a local that accept does not read, so
    // the choice is not saved.
    unit->setCurrentIndex(1);
    form->addRow(orv::printui::Text(orv::printui::kIdsUnitLabel), unit);
    top->addLayout(form);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    top->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &COutputSizeAdjustDlg::accept);
    connect(box, &QDialogButtonBox::rejected, this, &COutputSizeAdjustDlg::reject);
    // The edits start from the values stored in the profile, shown through Number's rounding.
    const orv::OutputSizeAdjust v = orv::ReadOutputSizeAdjust(*orv::Context::Default().Profile());
    m_softWidth->setText(Number(v.softWidth));
    m_trueWidth->setText(Number(v.trueWidth));
    m_softLength->setText(Number(v.softLength));
    m_trueLength->setText(Number(v.trueLength));
}

COutputSizeAdjustDlg::~COutputSizeAdjustDlg() = default;

// The save itself decides whether the values are accepted: 0 closes the dialog, 2 shows a warning
// first, and any other result keeps it open without a message. After a refusal the typed text
// stays in place for correction.
void COutputSizeAdjustDlg::accept() {
    orv::OutputSizeAdjust v;
    v.softWidth = Parse(m_softWidth);
    v.trueWidth = Parse(m_trueWidth);
    v.softLength = Parse(m_softLength);
    v.trueLength = Parse(m_trueLength);
    const int refused = orv::SaveOutputSizeAdjust(*orv::Context::Default().Profile(), v);
    if (refused == 2) {
        orv::Context::Default().ShowMessage(orv::kOutputSizeNotPositive, MB_OK | MB_ICONWARNING);
    }
    if (refused != 0) {
        return;
    }
    QDialog::accept();
}

// An empty file name selects the default record file. The lines are read once, during
// construction, and listed in the order they are returned, so records added while the dialog is
// open do not appear.
CPrintedAreaDlg::CPrintedAreaDlg(QWidget* parent, const QString& file) : QDialog(parent) {
    setWindowTitle(orv::printui::Text(orv::printui::kIdsDialogCaption));
    auto* top = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName("1116");
    top->addWidget(m_list);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    top->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &CPrintedAreaDlg::accept);
    const std::filesystem::path path =
        file.isEmpty() ? orv::PrintedAreaRecordFile() : std::filesystem::path(file.toStdString());
    for (const std::string& line : orv::PrintedAreaRecordLines(path)) {
        m_list->addItem(QString::fromStdString(line));
    }
}

CPrintedAreaDlg::~CPrintedAreaDlg() = default;
