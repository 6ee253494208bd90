/*
 * Lets the user pick a RIP file and the values to print it with, and turns them into a job
 * request. The edits hold text while m_values holds the numbers: handlers connected in the
 * constructor carry typed copies, output height and offset into it and write back the field that
 * depends on them. The distance has no handler, so it is read when a file is loaded and again on
 * OK. Result reads m_values and the ids filled by accept, so it is meant to be called after the
 * dialog was accepted.
 */
#include "printengine/ui/AddJobDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "printengine/ui/JobDialogWidgets.h"
#include "printengine/ui/PrintUiStrings.h"
#include "widgets/AppHost.h"
#include "widgets/AppStrings.h"
#include "widgets/FileDialog.h"
#include "widgets/PreviewWnd.h"

namespace {

constexpr int kIdsRangeReal = 62043;  // "Please enter a number between %g and %g."
// The side of the preview frame, in pixels.
constexpr int kPreviewFrameSide = 148;

// Six significant digits: 2.3456789 shows as 2.34568. Since accept reads the text back, the number
// on the screen is the one that goes into the job.
QString Number(double v) {
    return QString::fromStdString(orv::FormatC("%g", v));
}

// Reads with the C locale, so the decimal sign is a point whatever the interface language. Empty
// or malformed text gives the fallback: callers pass the stored value to keep it, or NAN where bad
// text must be noticed.
double ParseNumber(const QLineEdit* edit, double fallback) {
    bool ok = false;
    const double v = QLocale::c().toDouble(edit->text().trimmed(), &ok);
    return ok ? v : fallback;
}

}  // namespace

// The connection is kept as a plain pointer and used again in accept, so it must outlive the
// dialog. The unit is fixed here for the dialog's whole life.
CAddJobDlg::CAddJobDlg(CAdoConnection* connection, int unit, QWidget* parent)
    : QDialog(parent), m_connection(connection), m_values(unit) {
    setWindowTitle(orv::printui::Text(orv::printui::kIdsAddJobCaption));
    // Unit 1 takes text 61465, unit 3 takes 61467, and any other value takes 61466. The text is
    // kept because ShowFileInfo needs it again for the height and width.
    m_unitText = orv::Context::Default().LoadString(unit == 1 ? 61465 : unit == 3 ? 61467 : 61466);
    const QString unitText = QString::fromStdString(m_unitText);
    auto* top = new QVBoxLayout(this);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(orv::printui::Text(orv::printui::kIdsRipFileNameLabel), this));
    m_file = new QLabel(this);
    m_file->setObjectName("1595");
    fileRow->addWidget(m_file, 1);
    auto* browse = new QPushButton(tr("->"), this);
    browse->setObjectName("1594");
    // Push buttons in a dialog are auto-default unless told otherwise. With this off, Enter goes
    // to OK even while the browse button has the focus.
    browse->setAutoDefault(false);
    fileRow->addWidget(browse);
    top->addLayout(fileRow);

    auto* middle = new QHBoxLayout;
    const InsetPreview preview = MakeInsetPreview(this, "1078", kPreviewFrameSide);
    m_previewFrame = preview.frame;
    m_preview = preview.window;
    middle->addWidget(m_previewFrame, 0, Qt::AlignTop);
    auto* form = new QFormLayout;
    m_height = new QLabel(this);
    m_height->setObjectName("1653");
    m_width = new QLabel(this);
    m_width->setObjectName("1655");
    form->addRow(orv::printui::Text(orv::printui::kIdsHeightLabel), m_height);
    form->addRow(orv::printui::Text(orv::printui::kIdsWidthLabel), m_width);
    // Sets the member through the reference and returns a row of the edit and its unit label, so
    // the member pointer is valid only once this has run.
    const auto withUnit = [&](QLineEdit*& edit, const char* id) {
        edit = new QLineEdit(this);
        edit->setObjectName(id);
        auto* row = new QHBoxLayout;
        row->addWidget(edit, 1);
        row->addWidget(new QLabel(unitText, this));
        return row;
    };
    m_copies = new QLineEdit(this);
    m_copies->setObjectName("1580");
    form->addRow(orv::printui::Text(orv::printui::kIdsCopiesLabel), m_copies);
    form->addRow(orv::printui::Text(orv::printui::kIdsCopyDistanceLabel),
                 withUnit(m_distance, "1579"));
    form->addRow(orv::printui::Text(orv::printui::kIdsOutputHeightLabel),
                 withUnit(m_outputHeight, "1658"));
    form->addRow(orv::printui::Text(orv::printui::kIdsOffsetLabel), withUnit(m_offset, "1659"));
    m_operator = new QComboBox(this);
    m_operator->setObjectName("1754");
    m_password = new QLineEdit(this);
    m_password->setObjectName("1004");
    m_password->setEchoMode(QLineEdit::Password);
    m_material = new QComboBox(this);
    m_material->setObjectName("1009");
    m_printNumber = new QComboBox(this);
    m_printNumber->setObjectName("1030");
    // A number missing from the list can be typed; the check on OK reads the box's current text,
    // not its index.
    m_printNumber->setEditable(true);
    form->addRow(orv::printui::Text(orv::printui::kIdsOperatorLabel), m_operator);
    form->addRow(orv::printui::Text(orv::printui::kIdsPasswordLabel), m_password);
    form->addRow(orv::printui::Text(orv::printui::kIdsMediaTypeLabel), m_material);
    form->addRow(orv::printui::Text(orv::printui::kIdsJobIdShortLabel), m_printNumber);
    middle->addLayout(form, 1);
    top->addLayout(middle);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    top->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &CAddJobDlg::accept);
    connect(box, &QDialogButtonBox::rejected, this, &CAddJobDlg::reject);
    connect(browse, &QPushButton::clicked, this, &CAddJobDlg::OnBrowse);

    // Copies and output height follow each other while a file is loaded.
    connect(m_copies, &QLineEdit::textEdited, this, [this] {
        // While the text is empty or half typed, the stored copies are handed back in, and the
        // output height is worked out from them.
        m_values.SetCopies(ParseNumber(m_copies, m_values.Copies()));
        m_outputHeight->setText(Number(m_values.OutputHeight()));
    });
    // textEdited comes only from the user's typing, not from setText, so writing the copies here
    // does not start the copies handler and the two fields cannot chase each other.
    connect(m_outputHeight, &QLineEdit::textEdited, this, [this] {
        m_values.SetOutputHeight(ParseNumber(m_outputHeight, m_values.OutputHeight()));
        m_copies->setText(Number(m_values.Copies()));
    });
    connect(m_offset, &QLineEdit::textEdited, this, [this] {
        const double typed = ParseNumber(m_offset, NAN);
        m_values.SetOffset(typed);
        // NAN differs from everything, so text that is not a number is replaced at once by the
        // stored offset, as is a number that SetOffset changed. A number stored as typed leaves
        // the text alone: rewriting "1.0" as "1" would keep the user from going on to "1.05".
        if (m_values.Offset() != typed) {
            m_offset->setText(Number(m_values.Offset()));
        }
    });

    // Both calls need the widgets made above. Fill may show a message, which then comes before the
    // dialog itself appears.
    Boxes().Fill(m_connection);
    ShowValues();
}

CAddJobDlg::~CAddJobDlg() = default;

// The pointers are matched by position. Swapping two of the combo boxes would still compile and
// send one choice in the place of another.
ProductionBoxes CAddJobDlg::Boxes() const {
    return {m_operator, m_password, m_material, m_printNumber};
}

// Overwrites whatever is typed in these fields, so text not yet in m_values must be stored first,
// as LoadFile does.
void CAddJobDlg::ShowValues() {
    m_file->setText(QString::fromStdString(m_values.Path()));
    m_copies->setText(Number(m_values.Copies()));
    m_distance->setText(Number(m_values.CopyDistance()));
    m_outputHeight->setText(Number(m_values.OutputHeight()));
    m_offset->setText(Number(m_values.Offset()));
}

void CAddJobDlg::ShowFileInfo() {
    const RipFileHeader* h = m_values.Header();
    if (!h) {
        return;
    }
    m_height->setText(QString::fromStdString(m_values.HeightText(m_unitText)));
    m_width->setText(QString::fromStdString(m_values.WidthText(m_unitText)));
    // The preview's size comes from the file: a preview shorter than its
    // dimensions say is not shown.
    const bool whole = h->m_nPreviewWidth > 0 && h->m_nPreviewHeight > 0 &&
                       h->m_pPreview.size() / 3 / static_cast<std::size_t>(h->m_nPreviewWidth) >=
                           static_cast<std::size_t>(h->m_nPreviewHeight);
    // Three bytes make a pixel: a 100 by 50 preview needs 15000 bytes, and with 14999 the
    // divisions give 4999, then 49 rows, which is too few. Dividing the size avoids a product of
    // dimensions that could overflow, and the tests for sizes above 0 run first, so the width is
    // never a zero divisor.
    m_preview->SetImage(whole ? h->m_pPreview.data() : nullptr, whole ? h->m_nPreviewWidth : 0,
                        whole ? h->m_nPreviewHeight : 0, false);
}

void CAddJobDlg::OnBrowse() {
    const auto profile = orv::Context::Default().Profile();
    std::string folder = profile->GetProfileString("RIPFile", "RecentDir", "");
    // The folder is joined to the name as plain text, so it must end in a separator; LoadFile
    // stores it that way.
    const QString suggested = QString::fromStdString(
        folder.empty() ? (orv::ProgramFolder() / "default").string() : folder + "default.rip");
    const QString path = chooseFile ? chooseFile(this, suggested)
                                    : CFileDialog::GetOpenFileName(
                                          this, windowTitle(), suggested,
                                          orv::printui::Text(orv::printui::kIdsRipOpenFilter));
    if (!path.isEmpty()) {
        LoadFile(path);
    }
}

void CAddJobDlg::LoadFile(const QString& path) {
    // ShowValues below rewrites the fields, so the typed copies and distance are stored first.
    // When the load fails, the method returns before that: the fields keep their text and the
    // recent folder stays as it was.
    m_values.SetCopies(ParseNumber(m_copies, m_values.Copies()));
    m_values.SetCopyDistance(ParseNumber(m_distance, m_values.CopyDistance()));
    if (!m_values.LoadFile(path.toStdString())) {
        orv::Context::Default().ShowMessage(
            orv::Context::Default().LoadString(orv::kIdsRipOpenError), MB_OK | MB_ICONWARNING);
        return;
    }
    const std::filesystem::path chosen = path.toStdString();
    // Appending an empty name leaves a trailing separator: /jobs/a.rip is stored as /jobs/, from
    // which OnBrowse makes /jobs/default.rip.
    orv::Context::Default().Profile()->WriteProfileString("RIPFile", "RecentDir",
                                                          (chosen.parent_path() / "").string());
    ShowValues();
    ShowFileInfo();
}

// Returning without QDialog::accept is what keeps the dialog open. A refused production choice has
// already been shown by Check, so no message is added here.
void CAddJobDlg::accept() {
    if (m_connection && Boxes().Check(*m_connection, m_ids) != 0) {
        return;
    }
    // Copies no job could print (below 0, beyond the largest count, not a
    // number) keep the dialog open on the field.
    const double copies = ParseNumber(m_copies, NAN);
    // The field is parsed afresh because its handler falls back on the stored copies for bad text;
    // asking m_values would let "abc" pass as the number before it.
    if (!orv::RipCopiesAllowed(copies)) {
        orv::Context::Default().ShowMessage(FormatId(kIdsRangeReal, 0.0, orv::kRipMaxCopies),
                                            MB_OK | MB_ICONWARNING);
        m_copies->setFocus();
        m_copies->selectAll();
        return;
    }
    m_values.SetCopies(copies);
    m_values.SetCopyDistance(ParseNumber(m_distance, m_values.CopyDistance()));
    m_values.SetOffset(ParseNumber(m_offset, NAN));
    QDialog::accept();
}

// Distance and offset are held in the field unit and leave here in millimetres; copies are a count
// and need no conversion. Without a connection accept skips the check, so the ids keep their
// initial values.
orv::RipJobRequest CAddJobDlg::Result() const {
    orv::RipJobRequest r;
    r.file = m_values.Path();
    r.copies = m_values.Copies();
    r.copyDistance = m_values.CopyDistanceMm();
    r.leftOffset = m_values.OffsetMm();
    r.operatorId = m_ids.operatorId;
    r.materialId = m_ids.materialId;
    r.printNumber = m_ids.printNumber;
    return r;
}

// Blocks until the dialog closes. An empty result means it was cancelled and there is no job to
// add.
std::optional<orv::RipJobRequest> RunAddJobDialog(QWidget* parent, CAdoConnection* connection) {
    const int unit = FieldUnit();
    CAddJobDlg dlg(connection, unit, parent);
    if (dlg.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dlg.Result();
}
