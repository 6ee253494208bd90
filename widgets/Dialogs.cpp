/*
 * Holds four modal dialogs, for a new picture, the grid, overwriting a file and memory use, with
 * the helpers they share. The picture and memory dialogs keep their values in members, fill the
 * fields from them in showEvent and close on OK only when OnOK accepts the input. The grid dialog
 * instead changes the caller's settings and the profile with every edit, and RunGridParameter puts
 * both back on Cancel. The overwrite dialog closes on any of its four buttons and leaves the
 * answer in m_nResult.
 */
#include "widgets/Dialogs.h"

#include <unistd.h>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <fstream>
#include <sstream>

#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "widgets/AppStrings.h"

namespace {

QString Tr(int id) {
    return QString::fromStdString(LoadString(id));
}

// The list index doubles as the unit number passed to the conversions and saved as GridUnit, with
// pixels at 0. The four string ids must therefore stay consecutive and in this order.
QComboBox* UnitBox(QWidget* parent) {
    auto* box = new QComboBox(parent);
    for (int i = 0; i < 4; ++i) {
        box->addItem(Tr(IDS_UNIT_PIXEL + i));
    }
    return box;
}

// access returns 0 when the right is granted. CMemorySetupDlg passes this test to
// ScratchFolderChoices.
bool IsWritable(const std::string& path) {
    return ::access(path.c_str(), W_OK) == 0;
}

}  // namespace

// Only Cancel is connected here. Each caller connects accepted itself, either straight to accept
// or through a check that can keep the dialog open.
QDialogButtonBox* OkCancel(QDialog* dlg) {
    auto* buttons = new QDialogButtonBox(dlg);
    buttons->addButton(Tr(IDS_OK), QDialogButtonBox::AcceptRole);
    buttons->addButton(Tr(IDS_CANCEL), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    return buttons;
}

// Writes value only on success, so the caller's variable is untouched after a failure. Both limits
// are allowed: with 1 to 24, " 24 " passes, while "25", "abc" and an empty field show the message.
// The field then gets the focus with its text selected, ready to be retyped.
bool CheckIntRange(QWidget* parent, QLineEdit* field, int low, int high, int& value) {
    bool ok = false;
    const int v = field->text().trimmed().toInt(&ok);
    if (!ok || v < low || v > high) {
        ShowMessageBox(FormatId(IDS_RANGE_INT, low, high), MB_OK | MB_ICONWARNING);
        (void)parent;
        field->setFocus();
        field->selectAll();
        return false;
    }
    value = v;
    return true;
}

// ---- New Picture ------------------------------------------------------------------

CNewPictureDlg::CNewPictureDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Tr(IDS_NEWPIC_CAPTION));
    m_width = new QLineEdit(this);
    m_height = new QLineEdit(this);
    m_widthUnit = UnitBox(this);
    m_heightUnit = UnitBox(this);
    m_bitCount = new QLineEdit(this);
    // The validator only keeps out letters and overlong numbers; the real range of 1 to 24 is
    // checked in OnOK.
    m_bitCount->setValidator(new QIntValidator(0, 99999, m_bitCount));
    m_resolution = new QLineEdit(this);
    m_resolution->setValidator(new QIntValidator(0, 99999, m_resolution));

    auto* form = new QFormLayout;
    auto row = [&](QWidget* a, QWidget* b) {
        auto* h = new QHBoxLayout;
        h->addWidget(a);
        h->addWidget(b);
        return h;
    };
    form->addRow(Tr(IDS_NEWPIC_WIDTH), row(m_width, m_widthUnit));
    form->addRow(Tr(IDS_NEWPIC_HEIGHT), row(m_height, m_heightUnit));
    form->addRow(Tr(IDS_NEWPIC_BITCOUNT), row(m_bitCount, new QLabel(Tr(IDS_NEWPIC_BIT), this)));
    form->addRow(Tr(IDS_NEWPIC_RESOLUTION),
                 row(m_resolution, new QLabel(Tr(IDS_NEWPIC_DPI), this)));
    auto* buttons = OkCancel(this);
    // accept is called only after OnOK succeeds, so a bad number leaves the dialog open with the
    // other entries intact.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (OnOK()) {
            accept();
        }
    });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(m_width, &QLineEdit::editingFinished, this, [this] { ConvertToPixels(); });
    connect(m_height, &QLineEdit::editingFinished, this, [this] { ConvertToPixels(); });
    connect(m_resolution, &QLineEdit::editingFinished, this, [this] { ConvertToPixels(); });
    // activated fires only when the user picks an entry, so the index reset in showEvent does not
    // run this conversion.
    connect(m_widthUnit, &QComboBox::activated, this, [this] { ShowInUnit(true); });
    connect(m_heightUnit, &QComboBox::activated, this, [this] { ShowInUnit(false); });
}

// The fields lose the focus while the base class destroys them; their
// handlers must not run on the half-destroyed dialog.
CNewPictureDlg::~CNewPictureDlg() {
    // Disconnecting by receiver reaches the lambdas too, because they were connected with this
    // dialog as their context object.
    for (QLineEdit* e : findChildren<QLineEdit*>()) {
        e->disconnect(this);
    }
}

void CNewPictureDlg::showEvent(QShowEvent* event) {
    // The members hold pixels, so the unit boxes go back to pixels before the numbers are shown.
    // Otherwise a reopened dialog would read a pixel count in the unit chosen last time.
    m_widthUnit->setCurrentIndex(0);
    m_heightUnit->setCurrentIndex(0);
    m_width->setText(QString::number(m_nWidthPixels));
    m_height->setText(QString::number(m_nHeightPixels));
    m_bitCount->setText(QString::number(m_nBitCount));
    m_resolution->setText(QString::number(m_nResolution));
    QDialog::showEvent(event);
}

int CNewPictureDlg::DoModal() {
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

bool CNewPictureDlg::ReadResolution(int& r) const {
    r = orv::AtoiLeading(m_resolution->text().toStdString());
    return r > 0;
}

// Makes the pixel members follow the fields. If the resolution is not above zero, a message
// appears and all three members keep their old values. The leading :: is needed because this
// method hides the global function of the same name.
void CNewPictureDlg::ConvertToPixels() {
    int r = 0;
    if (!ReadResolution(r)) {
        ShowMessageBox(LoadString(IDS_DPI_ZERO));
        return;
    }
    m_nResolution = r;
    m_nWidthPixels =
        ::ConvertToPixels(m_width->text().toStdString(), m_widthUnit->currentIndex(), r);
    m_nHeightPixels =
        ::ConvertToPixels(m_height->text().toStdString(), m_heightUnit->currentIndex(), r);
}

// Converts from the stored pixel count, not from the text: the box already shows the new unit
// while the text is still in the old one. The stored size itself is not changed here.
void CNewPictureDlg::ShowInUnit(bool width) {
    int r = 0;
    if (!ReadResolution(r)) {
        return;
    }
    if (width) {
        m_width->setText(
            QString::fromStdString(::ShowInUnit(m_nWidthPixels, m_widthUnit->currentIndex(), r)));
    } else {
        m_height->setText(
            QString::fromStdString(::ShowInUnit(m_nHeightPixels, m_heightUnit->currentIndex(), r)));
    }
}

bool CNewPictureDlg::OnOK() {
    // The sizes are read once more in case a field was edited without its editingFinished having
    // run.
    ConvertToPixels();
    int bits = 0;
    int res = 0;
    if (!CheckIntRange(this, m_bitCount, 1, 24, bits) ||
        !CheckIntRange(this, m_resolution, 4, 2400, res)) {
        return false;
    }
    m_nBitCount = bits;
    m_nResolution = res;
    return true;
}

// ---- Grid parameter -----------------------------------------------------------------

void WriteGridSettings(const GridSettings& s) {
    // Writes all five values under the same keys as the edit handlers, so one call replaces
    // whatever a series of edits left in the profile. RunGridParameter relies on this to undo
    // them.
    WriteProfileString("ParameterGrid", "Color", orv::FormatC("%0d", s.color));
    WriteProfileInt("ParameterGrid", "LineStyle", s.lineStyle);
    WriteProfileString("ParameterGrid", "Distance", orv::FormatC("%0.4f", s.distance));
    WriteProfileInt("ParameterGrid", "GridUnit", s.unit);
    WriteProfileInt("ParameterGrid", "GridSmall", s.small);
}

// The dialog keeps a reference to settings, so that object must outlive it. repaint is called
// without a test and must not be empty.
CGridParamDlg::CGridParamDlg(GridSettings& settings, std::function<void()> repaint, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_repaint(std::move(repaint)) {
    setWindowTitle(Tr(IDS_GRID_CAPTION));
    m_swatch = new QWidget(this);
    m_swatch->setFixedSize(48, 20);
    // The swatch is a plain QWidget; eventFilter paints it and handles its clicks.
    m_swatch->installEventFilter(this);
    m_style = new QComboBox(this);
    for (int i = 0; i < 3; ++i) {
        m_style->addItem(Tr(IDS_GRID_STYLE_FIRST + i));
    }
    m_unit = UnitBox(this);
    m_distance = new QLineEdit(this);
    m_distance->setMaxLength(15);
    m_small = new QLineEdit(this);
    m_small->setVisible(false);

    // These initial values cause no profile writes: activated and textEdited react to the user,
    // not to calls from code.
    m_style->setCurrentIndex(settings.lineStyle);
    m_unit->setCurrentIndex(settings.unit);
    m_distance->setText(QString::fromStdString(orv::FormatC("%0.3f", settings.distance)));
    m_small->setText(QString::number(settings.small));

    auto* form = new QFormLayout;
    form->addRow(Tr(IDS_GRID_COLOR), m_swatch);
    form->addRow(Tr(IDS_GRID_STYLE), m_style);
    auto* space = new QHBoxLayout;
    space->addWidget(m_distance);
    space->addWidget(m_unit);
    form->addRow(Tr(IDS_GRID_SPACE), space);
    auto* buttons = OkCancel(this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(m_style, &QComboBox::activated, this, &CGridParamDlg::OnStyleChanged);
    connect(m_unit, &QComboBox::activated, this, &CGridParamDlg::OnUnitChanged);
    connect(m_distance, &QLineEdit::textEdited, this, &CGridParamDlg::OnDistanceEdited);
    connect(m_small, &QLineEdit::textEdited, this, &CGridParamDlg::OnSmallEdited);
}

void CGridParamDlg::OnStyleChanged(int index) {
    m_settings.lineStyle = index;
    WriteProfileInt("ParameterGrid", "LineStyle", index);
    m_repaint();
}

void CGridParamDlg::OnUnitChanged(int index) {
    m_settings.unit = index;
    WriteProfileInt("ParameterGrid", "GridUnit", index);
    m_repaint();
}

// Runs on every keystroke. Text with no leading number, such as a field just cleared, is ignored,
// and the last good distance stays in force. The limited value goes to the settings and the
// profile, but the field keeps what was typed, so typing is not disturbed.
void CGridParamDlg::OnDistanceEdited(const QString& text) {
    double d = 0;
    if (orv::ScanC(text.left(200).toStdString().c_str(), "%lf", &d) != 1) {
        return;
    }
    m_settings.distance = ClampGridDistance(d, m_unit->currentIndex());
    WriteProfileString("ParameterGrid", "Distance", orv::FormatC("%0.4f", m_settings.distance));
    m_repaint();
}

void CGridParamDlg::OnSmallEdited(const QString& text) {
    int n = 0;
    if (orv::ScanC(text.toStdString().c_str(), "%d", &n) != 1) {
        return;
    }
    // Typing 0 stores 1, and typing 250 stores 100.
    m_settings.small = std::clamp(n, 1, 100);
    WriteProfileInt("ParameterGrid", "GridSmall", m_settings.small);
    m_repaint();
}

void CGridParamDlg::SetColour(int colorRef) {
    m_settings.color = colorRef;
    WriteProfileString("ParameterGrid", "Color", orv::FormatC("%0d", colorRef));
    m_swatch->update();
    m_repaint();
}

bool CGridParamDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_swatch && event->type() == QEvent::Paint) {
        QPainter p(m_swatch);
        const int c = m_settings.color;
        p.setPen(Qt::black);
        // Red sits in the low byte, then green, then blue: 0x0080FF gives red 255, green 128 and
        // blue 0. The code that stores a chosen colour packs it in the same order.
        p.setBrush(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
        p.drawRect(m_swatch->rect().adjusted(0, 0, -1, -1));
        // Returning true stops the event here, so the swatch does not handle it as well.
        return true;
    }
    if (watched == m_swatch && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const int c = m_settings.color;
        const QColor chosen =
            QColorDialog::getColor(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF), this);
        // The colour is invalid when the user cancels the picker, and the old one then stays.
        if (chosen.isValid()) {
            SetColour(chosen.red() | chosen.green() << 8 | chosen.blue() << 16);
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// When given, run replaces the modal loop and decides the result, so the dialog can be driven
// without exec. Any result other than IDOK counts as Cancel.
int RunGridParameter(GridSettings& settings, const std::function<void()>& repaint, QWidget* parent,
                     const std::function<int(CGridParamDlg&)>& run) {
    // The copy must be taken before the dialog runs, since every edit goes straight into settings.
    const GridSettings before = settings;
    CGridParamDlg dlg(settings, repaint, parent);
    const int result = run ? run(dlg) : (dlg.exec() == QDialog::Accepted ? IDOK : IDCANCEL);
    if (result == IDOK) {
        // The handlers saved only the values the user touched; this stores the untouched ones as
        // well.
        WriteGridSettings(settings);
    } else {
        WriteGridSettings(before);
        settings = before;
    }
    // After a Cancel, the view still shows the last edit until this repaint.
    repaint();
    return result;
}

// ---- OverWrite File Info ------------------------------------------------------------

COverwriteDlg::COverwriteDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Tr(IDS_OVW_CAPTION));
    m_message = new QLabel(this);
    // Plain text keeps a file name containing something like <b> from being read as markup.
    m_message->setTextFormat(Qt::PlainText);
    auto* buttons = new QHBoxLayout;
    const int ids[] = {IDS_OVW_YES, IDS_OVW_YES_ALL, IDS_OVW_NO, IDS_OVW_NO_ALL};
    // These match ids by position. Adding 2 means overwrite and adding 1 means for all files: yes
    // is 2, yes to all 3, no 0 and no to all 1.
    const int results[] = {2, 3, 0, 1};
    for (int i = 0; i < 4; ++i) {
        auto* b = new QPushButton(Tr(ids[i]), this);
        const int result = results[i];
        connect(b, &QPushButton::clicked, this, [this, result] { Answer(result); });
        buttons->addWidget(b);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addLayout(buttons);
}

void COverwriteDlg::SetFileName(const std::string& name) {
    m_fileName = name;
}

void COverwriteDlg::showEvent(QShowEvent* event) {
    // The text is built when the dialog is shown, so SetFileName has to be called before DoModal.
    m_message->setText(QString::fromStdString(FormatOverwriteText(m_fileName)));
    QDialog::showEvent(event);
}

void COverwriteDlg::Answer(int result) {
    m_nResult = result;
    // The two no buttons accept as well, so DoModal returns IDOK for them. The caller must look at
    // m_nResult to learn the answer.
    accept();
}

int COverwriteDlg::DoModal() {
    // Clearing the last answer means that closing the dialog without a button leaves 0, the same
    // as no.
    m_nResult = 0;
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

// ---- Memory and cache setup ---------------------------------------------------------

CMemorySetupDlg::CMemorySetupDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Tr(IDS_MEM_CAPTION));
    // The division drops the fraction and 1 is added: 8200000000 bytes give 7820 and so 7821 MB.
    // An exact 4 GB shows as 4097.
    m_nPhysical = static_cast<unsigned>(orv::PhysicalMemoryBytes() / 1048576) + 1;
    m_strScratch = GetProfileString("SystemSetUp", "TmpDisk", orv::SystemTempFolder().string());
    m_nGreyLevels = static_cast<unsigned>(GetProfileInt("SystemSetUp", "GrayscaleLevels", 256));

    m_scratch = new QComboBox(this);
    m_free = new QLineEdit(this);
    m_free->setValidator(new QIntValidator(0, 1 << 30, m_free));
    m_systemUse = new QLineEdit(this);
    m_systemUse->setValidator(new QIntValidator(0, 100, m_systemUse));
    m_physical = new QLineEdit(this);
    m_physical->setReadOnly(true);
    m_grey = new QLineEdit(this);
    // Though hidden, this field carries the grey levels: ShowFields fills it, and ReadFields and
    // OnOK take the number back from its text.
    m_grey->setVisible(false);

    auto* buffer = new QGroupBox(Tr(IDS_MEM_BUFFER_GROUP), this);
    auto* bufferForm = new QFormLayout(buffer);
    bufferForm->addRow(Tr(IDS_MEM_DISK), m_scratch);
    auto* usage = new QGroupBox(Tr(IDS_MEM_USAGE_GROUP), this);
    auto* usageForm = new QFormLayout(usage);
    // A unit id of 0 stands for the percent sign.
    auto unitRow = [&](QLineEdit* e, int unit) {
        auto* h = new QHBoxLayout;
        h->addWidget(e);
        h->addWidget(new QLabel(unit ? Tr(unit) : QStringLiteral("%"), this));
        return h;
    };
    usageForm->addRow(Tr(IDS_MEM_PHYSICAL), unitRow(m_physical, IDS_MEM_MBYTES));
    usageForm->addRow(Tr(IDS_MEM_FREE), unitRow(m_free, IDS_MEM_MBYTES));
    usageForm->addRow(Tr(IDS_MEM_SYSTEM_USE), unitRow(m_systemUse, 0));
    auto* buttons = OkCancel(this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (OnOK()) {
            accept();
        }
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buffer);
    layout->addWidget(usage);
    layout->addWidget(new QLabel(Tr(IDS_MEM_NEXT_RUN), this));
    layout->addWidget(buttons);

    connect(m_free, &QLineEdit::editingFinished, this, &CMemorySetupDlg::OnFreeMemoryKillFocus);
    connect(m_systemUse, &QLineEdit::editingFinished, this, &CMemorySetupDlg::OnSystemUseKillFocus);
}

// As in CNewPictureDlg, fields losing the focus during destruction must not call the handlers
// below.
CMemorySetupDlg::~CMemorySetupDlg() {
    for (QLineEdit* e : findChildren<QLineEdit*>()) {
        e->disconnect(this);
    }
}

void CMemorySetupDlg::showEvent(QShowEvent* event) {
    // The percentage is derived from the free memory, which must hold its value before the dialog
    // is shown.
    m_nSystemUse = MemorySetupMath{m_nPhysical}.SystemUse(m_nFreeMemory);
    std::ifstream mounts("/proc/mounts");
    std::stringstream text;
    text << mounts.rdbuf();
    // Without this, showing the dialog again would list the folders twice.
    m_scratch->clear();
    for (const std::string& folder : ScratchFolderChoices(text.str(), m_strScratch, &IsWritable)) {
        m_scratch->addItem(QString::fromStdString(folder));
    }
    // If the saved folder is not in the list, findText returns -1 and nothing is selected.
    // ReadFields then leaves m_strScratch as it was.
    m_scratch->setCurrentIndex(m_scratch->findText(QString::fromStdString(m_strScratch)));
    ShowFields();
    QDialog::showEvent(event);
}

int CMemorySetupDlg::DoModal() {
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CMemorySetupDlg::ShowFields() {
    m_free->setText(QString::number(m_nFreeMemory));
    m_systemUse->setText(QString::number(m_nSystemUse));
    m_physical->setText(QString::number(m_nPhysical));
    m_grey->setText(QString::number(m_nGreyLevels));
}

void CMemorySetupDlg::ReadFields() {
    // An empty field reads as 0, which the focus handlers then pass through the memory
    // calculation.
    m_nFreeMemory = m_free->text().toUInt();
    m_nSystemUse = m_systemUse->text().toUInt();
    m_nGreyLevels = m_grey->text().toUInt();
    if (m_scratch->currentIndex() >= 0) {
        m_strScratch = m_scratch->currentText().toStdString();
    }
}

void CMemorySetupDlg::OnFreeMemoryKillFocus() {
    ReadFields();
    const MemorySetupMath math{m_nPhysical};
    // The amount is limited first and the percentage worked out from the result, so the two fields
    // describe the same setting.
    m_nFreeMemory = math.ClampFree(m_nFreeMemory);
    m_nSystemUse = math.SystemUse(m_nFreeMemory);
    ShowFields();
}

void CMemorySetupDlg::OnSystemUseKillFocus() {
    ReadFields();
    const MemorySetupMath math{m_nPhysical};
    m_nFreeMemory = math.FreeFromSystemUse(m_nSystemUse);
    // Works the percentage out again from the resulting amount, so the field shows what that
    // amount really stands for, not simply what was typed.
    m_nSystemUse = math.SystemUse(m_nFreeMemory);
    ShowFields();
}

bool CMemorySetupDlg::OnOK() {
    ReadFields();
    int grey = 0;
    // The check comes before the first write, so a refused value leaves the profile unchanged.
    if (!CheckIntRange(this, m_grey, 128, 256, grey)) {
        return false;
    }
    WriteProfileString("SystemSetUp", "TmpDisk", m_strScratch);
    // Only the amount is saved; the percentage is worked out again at the next showing.
    WriteProfileInt("SystemSetUp", "FreeMem", static_cast<int>(m_nFreeMemory));
    WriteProfileInt("SystemSetUp", "GrayscaleLevels", grey);
    return true;
}
