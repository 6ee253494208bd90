/*
 * Asks the user for the resolution, the pages and the consent to a large image during a PostScript
 * import. CQtPsImportPrompt copies the caller's data into a dialog, runs it through DoModal and
 * copies the answers back after OK, so a cancelled dialog leaves the caller's data as it was.
 * Inside each dialog m_data is the working copy: the scale dialog updates it as valid numbers are
 * typed, and the pages dialog passes its controls through it at each click.
 */
#include "imageio/ui/PsImportDialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/CLocale.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Strings.h"
#include "widgets/AppStrings.h"
#include "widgets/Dialogs.h"

namespace {

constexpr int IDS_SCALE_CAPTION = 62150;
constexpr int IDS_SCALE_IMAGE_SIZE = 62151;
constexpr int IDS_SCALE_DPIX = 62152;
constexpr int IDS_SCALE_DPIY = 62153;
constexpr int IDS_PAGES_CAPTION = 62154;
constexpr int IDS_PAGES_ALL = 62155;
constexpr int IDS_PAGES_FOLLOWING = 62156;
constexpr int IDS_PAGES_EXAMPLE = 62157;
constexpr int IDS_ENTER_NUMBER = 62158;
constexpr int IDS_LARGE_IMAGE = 62159;

QString Tr(int id) {
    return QString::fromStdString(LoadString(id));
}

// A field on its way to a number (empty, a sign or a point alone) is not
// yet wrong; anything else that is no number is.
bool Unfinished(const QString& text) {
    // This is asked after ParseDouble has refused the text. While typing, "-" passes quietly, but
    // a stray letter brings the message.
    const QString t = text.trimmed();
    return t.isEmpty() || t == "-" || t == "+" || t == "." || t == "-." || t == "+.";
}

QString NumberText(float value) {
    return QString::fromStdString(orv::FormatDouble(static_cast<double>(value)));
}

}  // namespace

// ---- Scale ------------------------------------------------------------------------------

CScaleDlg::CScaleDlg(float xResolution, float yResolution, int pageCount, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(Tr(IDS_SCALE_CAPTION));
    // The start values equal the resolution unless they are replaced before DoModal, as askScale
    // does.
    m_data.xResolution = m_data.startX = xResolution;
    m_data.yResolution = m_data.startY = yResolution;
    m_data.pageCount = pageCount;
    m_size = new QLabel(this);
    m_size->setObjectName("1518");
    m_size->setMinimumWidth(160);
    m_dpiX = new QLineEdit(this);
    m_dpiX->setObjectName("1521");
    m_dpiY = new QLineEdit(this);
    m_dpiY->setObjectName("1523");
    auto* form = new QFormLayout;
    form->addRow(Tr(IDS_SCALE_IMAGE_SIZE), m_size);
    form->addRow(Tr(IDS_SCALE_DPIX), m_dpiX);
    form->addRow(Tr(IDS_SCALE_DPIY), m_dpiY);
    auto* buttons = OkCancel(this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // A refused number keeps the dialog open with the faulty field selected.
        if (OnOK()) {
            accept();
        }
    });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // textEdited fires for the user's typing and not for setText, so filling the fields in DoModal
    // does not run these handlers.
    connect(m_dpiX, &QLineEdit::textEdited, this, [this] { OnChangeDpiX(); });
    connect(m_dpiY, &QLineEdit::textEdited, this, [this] { OnChangeDpiY(); });
}

int CScaleDlg::DoModal() {
    m_dpiX->setText(NumberText(m_data.xResolution));
    m_dpiY->setText(NumberText(m_data.yResolution));
    // At the starting resolution the size text is the page's own size.
    ShowSize();
    return exec();
}

void CScaleDlg::ShowSize() {
    m_size->setText(QString::fromStdString(m_data.SizeText()));
}

// Both fields are checked before either is stored, so m_data never holds a new X beside an
// unreadable Y. With prompt false an unfinished field fails silently and the size text keeps its
// last value; with prompt true it brings the message as well.
bool CScaleDlg::ReadFields(bool prompt) {
    for (QLineEdit* field : {m_dpiX, m_dpiY}) {
        const std::optional<double> v = orv::ParseDouble(field->text().toStdString());
        if (!v) {
            if (prompt || !Unfinished(field->text())) {
                ShowMessageBox(LoadString(IDS_ENTER_NUMBER), MB_OK | MB_ICONWARNING);
                field->setFocus();
                field->selectAll();
            }
            return false;
        }
    }
    // The loop has shown that both texts parse, so the results can be dereferenced.
    m_data.xResolution = static_cast<float>(*orv::ParseDouble(m_dpiX->text().toStdString()));
    m_data.yResolution = static_cast<float>(*orv::ParseDouble(m_dpiY->text().toStdString()));
    return true;
}

void CScaleDlg::OnChangeDpiX() {
    if (ReadFields(false)) {
        ShowSize();
    }
}

void CScaleDlg::OnChangeDpiY() {
    if (ReadFields(false)) {
        ShowSize();
    }
}

bool CScaleDlg::OnOK() {
    // Reading again with the prompt on catches an empty field or a lone sign that was tolerated
    // during typing.
    return ReadFields(true);
}

// ---- Pages ------------------------------------------------------------------------------

CPagesDlg::CPagesDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Tr(IDS_PAGES_CAPTION));
    m_prompt = new QLabel(this);
    m_prompt->setObjectName("1592");
    m_prompt->setWordWrap(true);
    // Qt makes radio buttons with the same parent exclude each other, so the pair works although
    // the two sit in different layouts.
    m_all = new QRadioButton(Tr(IDS_PAGES_ALL), this);
    m_all->setObjectName("1118");
    m_following = new QRadioButton(Tr(IDS_PAGES_FOLLOWING), this);
    m_following->setObjectName("1119");
    m_pages = new QLineEdit(this);
    m_pages->setObjectName("1591");
    auto* buttons = OkCancel(this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    auto* following = new QHBoxLayout;
    following->addWidget(m_following);
    following->addWidget(m_pages);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_prompt);
    layout->addWidget(m_all);
    layout->addLayout(following);
    layout->addWidget(new QLabel(Tr(IDS_PAGES_EXAMPLE), this));
    layout->addWidget(buttons);
    // clicked is not sent by setChecked, so WriteControls can set the buttons without calling
    // these handlers again.
    connect(m_all, &QRadioButton::clicked, this, [this] { OnAll(); });
    connect(m_following, &QRadioButton::clicked, this, [this] { OnFollowing(); });
}

int CPagesDlg::DoModal() {
    // Each run starts with all pages and an empty field; pageCount, set by the caller beforehand,
    // is kept.
    m_data.choice = 0;
    m_data.pageText.clear();
    WriteControls();
    m_prompt->setText(QString::fromStdString(m_data.Prompt()));
    return exec();
}

void CPagesDlg::ReadControls() {
    m_data.choice = m_following->isChecked() ? 1 : 0;
    // The text is read for either choice, so it survives a switch to all pages and back.
    m_data.pageText = m_pages->text().toStdString();
}

void CPagesDlg::WriteControls() {
    // A choice other than 1 counts as all pages, so one button is always checked.
    m_all->setChecked(m_data.choice != 1);
    m_following->setChecked(m_data.choice == 1);
    m_pages->setText(QString::fromStdString(m_data.pageText));
    m_pages->setEnabled(m_data.choice == 1);
}

void CPagesDlg::OnAll() {
    // Reading and writing back greys out the field and keeps its text: "2-4" is still there when
    // the other button is clicked again.
    ReadControls();
    WriteControls();
}

void CPagesDlg::OnFollowing() {
    ReadControls();
    WriteControls();
    // The focus comes last because a disabled field cannot take it, and WriteControls has just
    // enabled this one.
    m_pages->setFocus();
}

void CPagesDlg::OnOK() {
    // The text is not examined here: the import reads it.
    ReadControls();
    accept();
}

// ---- Prompts ----------------------------------------------------------------------------

CQtPsImportPrompt::CQtPsImportPrompt(std::function<QWidget*()> parent)
    : m_parent(std::move(parent)) {}

bool CQtPsImportPrompt::askScale(orv::ps::ScaleDialogData& dialog) {
    CScaleDlg dlg(dialog.xResolution, dialog.yResolution, dialog.pageCount, Parent());
    // The page size and start values have to be in place before DoModal, which builds the first
    // size text from m_data.
    dlg.m_data.pageWidth = dialog.pageWidth;
    dlg.m_data.pageHeight = dialog.pageHeight;
    dlg.m_data.startX = dialog.startX;
    dlg.m_data.startY = dialog.startY;
    if (dlg.DoModal() != QDialog::Accepted) {
        return false;
    }
    dialog.xResolution = dlg.m_data.xResolution;
    dialog.yResolution = dlg.m_data.yResolution;
    return true;
}

bool CQtPsImportPrompt::askPages(orv::ps::PagesDialogData& dialog) {
    CPagesDlg dlg(Parent());
    dlg.m_data.pageCount = dialog.pageCount;
    if (dlg.DoModal() != QDialog::Accepted) {
        return false;
    }
    dialog.choice = dlg.m_data.choice;
    dialog.pageText = dlg.m_data.pageText;
    return true;
}

bool CQtPsImportPrompt::askLargeImage(std::uint64_t bytes) {
    // The size is rounded up to whole units of 2^20 bytes: 1048576 gives 1 and 1048577 gives 2.
    const orv::ErrorArg megabytes(std::to_string((bytes + (1u << 20) - 1) >> 20));
    const std::string text =
        orv::FormatArgs(LoadString(IDS_LARGE_IMAGE), std::span<const orv::ErrorArg>(&megabytes, 1));
    // An answer other than Yes counts as a refusal.
    return ShowMessageBox(text, MB_YESNO | MB_ICONQUESTION) == IDYES;
}
