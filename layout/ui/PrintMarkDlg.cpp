/*
 * Builds the mark settings dialog by hand and carries its values between the widgets and one of
 * two stores, a given layout or the profile. The constructor loads the settings once and fills the
 * widgets. ReadFields is the single way back, shared by OK and the Default button, and a number it
 * can't read stops either before anything is stored. One field menu serves both texts, so the
 * target flag has to be set before the menu opens.
 */
#include "layout/ui/PrintMarkDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include "layout/LayoutModel.h"
#include "layout/MarkText.h"
#include "layout/ui/LayoutSizeDlgs.h"
#include "platform/CLocale.h"
#include "platform/Strings.h"
#include "widgets/DialogTexts.h"
#include "widgets/Dialogs.h"

namespace pm = PrintMarkRules;

namespace {

constexpr int kStrCaption = 64350;
constexpr int kStrHeader = 64351;
constexpr int kStrFooter = 64352;
constexpr int kStrPrintMarks = 64353;
constexpr int kStrDistance = 64354;
constexpr int kStrFontSize = 64355;
constexpr int kStrGap = 64356;
constexpr int kStrField = 64357;
constexpr int kStrDefault = 64358;

// Keeps an edit's text within what the layout's fields hold.
void LimitText(QPlainTextEdit* edit) {
    // The limit counts UTF-8 bytes, the form in which the text leaves the dialog, so an accented
    // letter such as é uses up two of them. The edit is also the context object, which ends the
    // connection with it.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit] {
        const QString text = edit->toPlainText();
        if (text.toUtf8().size() > static_cast<qsizetype>(kMaxMarkText)) {
            QString cut = text;
            // Characters go from the end, wherever the typing happened: an insertion in the middle
            // of a full text pushes out its last characters.
            while (cut.toUtf8().size() > static_cast<qsizetype>(kMaxMarkText)) {
                cut.chop(1);
            }
            // setPlainText emits textChanged again and so re-enters this handler; the cut text
            // already fits, which ends the recursion. It also resets the cursor to the start,
            // hence the move to the end.
            edit->setPlainText(cut);
            edit->moveCursor(QTextCursor::End);
        }
    });
}

}  // namespace

CPrintMarkDlg::CPrintMarkDlg(CProfile& profile, CLayoutModel* layout, QWidget* parent)
    : QDialog(parent), m_profile(profile), m_layout(layout) {
    setWindowTitle(DialogText(kStrCaption));
    m_header = new QPlainTextEdit(this);
    m_header->setObjectName("1677");
    m_footer = new QPlainTextEdit(this);
    m_footer->setObjectName("1678");
    // The limit is connected before the texts are filled in below, so a loaded text that is too
    // long is cut as well.
    for (QPlainTextEdit* e : {m_header, m_footer}) {
        e->setFixedHeight(60);
        LimitText(e);
    }
    m_print = new QCheckBox(DialogText(kStrPrintMarks), this);
    m_print->setObjectName("1681");
    const auto edit = [this](const char* id) {
        auto* e = new QLineEdit(this);
        e->setObjectName(id);
        e->setFixedWidth(80);
        return e;
    };
    m_distance = edit("1686");
    m_fontSize = edit("1634");
    m_gap = edit("1687");
    m_headerField = new QPushButton(DialogText(kStrField), this);
    m_headerField->setObjectName("1680");
    m_footerField = new QPushButton(DialogText(kStrField), this);
    m_footerField->setObjectName("1679");
    m_default = new QPushButton(DialogText(kStrDefault), this);
    m_default->setObjectName("1688");
    // Push buttons in a QDialog are auto-default; without this, Enter in a number field could
    // press one of these.
    for (QPushButton* b : {m_headerField, m_footerField, m_default}) {
        b->setAutoDefault(false);
    }

    // Menu 450.
    m_fieldMenu = new QMenu(this);
    // The id is captured for the click and also stored as the action's data, so a caller of
    // FieldMenu() can find an action by its command id.
    const auto item = [this](QMenu* menu, const QString& text, unsigned id) {
        QAction* a = menu->addAction(text);
        a->setData(id);
        connect(a, &QAction::triggered, this, [this, id] { InsertField(id); });
    };
    QMenu* image = m_fieldMenu->addMenu(QtText(IDS_DT_IMAGE));
    item(image, QtText(IDS_DT_NAME), 20168);
    item(image, QtText(IDS_DT_PATH), 20169);
    item(image, QtText(IDS_DT_SIZE), 20170);
    item(image, QtText(IDS_DT_AREA), 20171);
    QMenu* environment = m_fieldMenu->addMenu(QtText(IDS_DT_ENVIRONMENT));
    item(environment, QtText(IDS_DT_RESOLUTION), 20172);
    QMenu* general = m_fieldMenu->addMenu(QtText(IDS_DT_GENERAL));
    item(general, QtText(IDS_DT_DATE), 20173);
    item(general, QtText(IDS_DT_TIME), 20174);
    item(m_fieldMenu, QtText(IDS_DT_NEW_LINE), 20175);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(DialogText(kStrHeader), this), 0, 0);
    grid->addWidget(m_headerField, 0, 1, Qt::AlignRight);
    grid->addWidget(m_header, 1, 0, 1, 2);
    grid->addWidget(new QLabel(DialogText(kStrFooter), this), 2, 0);
    grid->addWidget(m_footerField, 2, 1, Qt::AlignRight);
    grid->addWidget(m_footer, 3, 0, 1, 2);
    auto* form = new QFormLayout;
    form->addRow(m_print);
    form->addRow(DialogText(kStrDistance), m_distance);
    form->addRow(DialogText(kStrGap), m_gap);
    form->addRow(DialogText(kStrFontSize), m_fontSize);
    auto* buttons = OkCancel(this);
    // The action role triggers neither accepted nor rejected, so pressing Default leaves the
    // dialog open.
    buttons->addButton(m_default, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (OnOK()) {
            accept();
        }
    });
    auto* layoutBox = new QVBoxLayout(this);
    layoutBox->addLayout(grid);
    layoutBox->addLayout(form);
    layoutBox->addWidget(buttons);

    // A given layout wins: the profile's values are then not loaded, and the profile is written
    // only by the Default button.
    const pm::MarkSettings s = layout != nullptr ? pm::FromLayout(*layout) : pm::Load(profile);
    // Without a layout OK itself writes the profile, so Default would add nothing.
    if (layout == nullptr) {
        m_default->hide();
        m_default->setEnabled(false);
    }
    m_header->setPlainText(QString::fromStdString(s.headText));
    m_footer->setPlainText(QString::fromStdString(s.footText));
    m_print->setChecked(s.print != 0);
    m_distance->setText(DialogNumber(s.distance));
    m_fontSize->setText(DialogNumber(s.fontSize));
    m_gap->setText(DialogNumber(s.gap));
    // setChecked does not emit clicked, so the first enabled state has to be set by hand.
    EnableTexts(s.print != 0);

    connect(m_print, &QCheckBox::clicked, this, [this](bool on) { EnableTexts(on); });
    connect(m_headerField, &QPushButton::clicked, this,
            [this] { OpenFieldMenu(true, m_headerField); });
    connect(m_footerField, &QPushButton::clicked, this,
            [this] { OpenFieldMenu(false, m_footerField); });
    // Stores what is typed now as the profile's defaults; the layout stays untouched until OK.
    connect(m_default, &QPushButton::clicked, this, [this] {
        pm::MarkSettings v;
        if (ReadFields(v)) {
            pm::Save(m_profile, v);
        }
    });
}

// Only the texts and their field buttons follow the check box; distance, gap and font size stay
// editable. Disabled texts keep their content and ReadFields still reads them, so switching the
// marks off does not lose them.
void CPrintMarkDlg::EnableTexts(bool on) {
    for (QWidget* w :
         {static_cast<QWidget*>(m_header), static_cast<QWidget*>(m_footer),
          static_cast<QWidget*>(m_headerField), static_cast<QWidget*>(m_footerField)}) {
        w->setEnabled(on);
    }
}

// The target is noted first because exec blocks until the menu closes, and a chosen action reaches
// InsertField by way of that flag. The menu opens at the button's lower right corner.
void CPrintMarkDlg::OpenFieldMenu(bool header, QPushButton* button) {
    m_fieldTargetHeader = header;
    m_fieldMenu->exec(button->mapToGlobal(QPoint(button->width(), button->height())));
}

// An id without a code leaves the text alone. The insertion emits textChanged, so the byte limit
// applies to it too.
void CPrintMarkDlg::InsertField(unsigned commandId) {
    const std::string code = pm::FieldCode(commandId);
    if (code.empty()) {
        return;
    }
    QPlainTextEdit* target = m_fieldTargetHeader ? m_header : m_footer;
    target->textCursor().insertText(QString::fromStdString(code));
}

// Stops at the first number that can't be read. By then s may already hold earlier fields, so
// callers pass a local and drop it on false.
bool CPrintMarkDlg::ReadFields(pm::MarkSettings& s) {
    if (!ReadNumberField(m_distance, s.distance) || !ReadNumberField(m_fontSize, s.fontSize) ||
        !ReadNumberField(m_gap, s.gap)) {
        return false;
    }
    s.print = m_print->isChecked() ? 1 : 0;
    s.headText = m_header->toPlainText().toStdString();
    s.footText = m_footer->toPlainText().toStdString();
    return true;
}

bool CPrintMarkDlg::OnOK() {
    pm::MarkSettings s;
    if (!ReadFields(s)) {
        return false;
    }
    if (m_layout == nullptr) {
        pm::Save(m_profile, s);
    } else {
        // ApplyToLayout runs first, as the argument, so the settings are on the layout before
        // ActOnMarks acts on its result.
        pm::ActOnMarks(*m_layout, pm::ApplyToLayout(*m_layout, s));
    }
    return true;
}
