/*
 * Mouse and key events become calls on the one CColorBooksModel, and Refresh, hooked to its
 * m_onChanged, copies the model's texts into the labels and repaints. The list, the strip and the
 * swatch read the model when they are drawn. OnPick passes the colour to a picker, either the one
 * that opened this dialog or a new one. OpenColorBooks fills the model from the caller's colour,
 * runs the dialog and writes a result back on OK.
 */
#include "color/ui/ColorBooksDlg.h"

#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstring>

#include "color/ColorBook.h"
#include "color/ui/ColorUiText.h"
#include "color/ui/PickColorDlg.h"
#include "color/ui/PickerPaint.h"
#include "platform/Messages.h"
#include "widgets/AppStrings.h"

using orv::colorui::Tr;

namespace {

constexpr int kStrBooksCaption = 64622;
constexpr int kStrBookLabel = 64623;
constexpr int kStrPickButton = 64624;
constexpr int kStrTypeHint = 64626;
// Sizes inside the frame. The widgets add a pixel on each side, which the mouse handlers take off
// again with y - 1 and height() - 2.
constexpr int kListWidth = 220;
constexpr int kListHeight = 300;
constexpr int kStripWidth = 22;

}  // namespace

// ---- List and strip ----------------------------------------------------------------------------

CBookColorList::CBookColorList(CColorBooksDlg& dialog) : QWidget(&dialog), m_dialog(dialog) {
    setFixedSize(kListWidth + 2, kListHeight + 2);
}

void CBookColorList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    painter.fillRect(inner, Qt::white);
    auto& model = m_dialog.m_model;
    const auto bands = model.PageBands();
    // At least one row, so that the division below is valid. With 7 rows a band is 300 / 7 = 42
    // pixels high, and the 6 pixels left at the bottom stay white.
    const int rows = std::max(model.m_nRows, 1);
    const int band = inner.height() / rows;
    for (int i = 0; i < static_cast<int>(bands.size()); ++i) {
        const auto& b = bands[static_cast<std::size_t>(i)];
        const QRect r(inner.left(), inner.top() + i * band, inner.width(), band);
        // The chip takes a third of the 220 pixels, 73, starting 4 in; the label then runs from x
        // 85 to 219, just inside the frame.
        const QRect chip(r.left() + 4, r.top() + 2, r.width() / 3, r.height() - 4);
        painter.fillRect(chip, ToQColor(b.rgb));
        painter.setPen(Qt::black);
        painter.drawText(
            QRect(chip.right() + 8, r.top(), r.width() - chip.width() - 12, r.height()),
            Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(b.label));
    }
    if (const int row = model.SelectedRow(); row >= 0 && row < rows) {
        // The frame shows on any colour, as an XOR pen would.
        painter.setCompositionMode(QPainter::CompositionMode_Difference);
        // In Difference mode a white pen leaves 255 minus the colour beneath it, so white turns
        // black and a red of 200 turns 55.
        painter.setPen(QPen(Qt::white, 3));
        painter.drawRect(
            QRect(inner.left() + 2, inner.top() + row * band, inner.width() - 3, band));
    }
    // Back to normal drawing before the border, which would otherwise be mixed with the pixels
    // beneath it.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    DrawSunkenFrame(painter, rect());
}

void CBookColorList::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dialog.m_model.ListClick(event->position().toPoint().y() - 1, 0, height() - 2);
    }
}

// Qt sends moves only while a button is held, as mouse tracking stays off. A y below 0 or from 300
// up goes to the model as a drag past the edge, not as a click.
void CBookColorList::mouseMoveEvent(QMouseEvent* event) {
    const int y = event->position().toPoint().y() - 1;
    if (y >= 0 && y < height() - 2) {
        m_dialog.m_model.ListClick(y, 0, height() - 2);
    } else {
        m_dialog.m_model.DragOutsideList(y, 0);
    }
}

CBookPageStrip::CBookPageStrip(CColorBooksDlg& dialog) : QWidget(&dialog), m_dialog(dialog) {
    setFixedSize(kStripWidth + 2, kListHeight + 2);
}

void CBookPageStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    auto& model = m_dialog.m_model;
    painter.fillRect(inner, Qt::white);
    // Each pixel row asks the model for its own colour; a negative index leaves the row white.
    for (int y = 0; y < inner.height(); ++y) {
        if (const int index = model.StripColorIndex(y, inner.height()); index >= 0) {
            painter.fillRect(QRect(inner.left(), inner.top() + y, inner.width(), 1),
                             ToQColor(model.ColorRgb(index)));
        }
    }
    DrawSunkenFrame(painter, rect());
}

void CBookPageStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dialog.m_model.StripClick(event->position().toPoint().y() - 1, 0, height() - 2);
    }
}

// Holds the drag to rows 0 to 299, the last being 302 - 3, so pulling beyond either end stays on
// the first or last row.
void CBookPageStrip::mouseMoveEvent(QMouseEvent* event) {
    m_dialog.m_model.StripClick(std::clamp(event->position().toPoint().y() - 1, 0, height() - 3), 0,
                                height() - 2);
}

// ---- The dialog --------------------------------------------------------------------------------

CColorBooksDlg::CColorBooksDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Tr(kStrBooksCaption));
    m_book = new QComboBox(this);
    // Entries go in table order because the box's index is used directly as the model's book
    // index.
    for (const auto& entry : g_colorBookTable) {
        m_book->addItem(QString::fromUtf8(entry.text));
    }
    auto* bookLabel = new QLabel(Tr(kStrBookLabel), this);
    bookLabel->setBuddy(m_book);
    m_list = new CBookColorList(*this);
    m_strip = new CBookPageStrip(*this);
    m_pageUp = new QToolButton(this);
    // The page buttons show arrows, which need no words in any language.
    m_pageUp->setArrowType(Qt::UpArrow);
    m_pageUp->setAutoRaise(true);
    m_pageDown = new QToolButton(this);
    m_pageDown->setArrowType(Qt::DownArrow);
    m_pageDown->setAutoRaise(true);
    // The swatch gets callbacks rather than colours. Its upper half is the selected book colour,
    // or white while m_nSel is negative; the lower half is the target Lab, converted to RGB on
    // each request.
    m_swatch = new CPickerSwatch(
        [this](bool upper) {
            return ToQColor(upper ? (m_model.m_nSel >= 0 ? m_model.ColorRgb(m_model.m_nSel)
                                                         : PickerBgr{255, 255, 255})
                                  : [this] {
                                        PickerBgr rgb{};
                                        m_model.Setup()->LabToRgb(m_model.m_target, rgb.data());
                                        return rgb;
                                    }());
        },
        [this](bool upper) {
            return QString::fromStdString(upper ? m_model.NewColorTip() : m_model.OldColorTip());
        },
        [this] { m_model.SwatchClick(); }, this);
    for (auto& label : m_data) {
        label = new QLabel(this);
        label->setMinimumWidth(90);
    }
    m_name = new QLabel(this);
    m_name->setObjectName("Name");
    // The chosen colour's name stands out: the dialog font at its heaviest,
    // 20 pixels high, in dark red on the dialog's own background.
    QFont heavy = m_name->font();
    heavy.setWeight(QFont::Black);
    heavy.setPixelSize(20);
    m_name->setFont(heavy);
    QPalette red = m_name->palette();
    red.setColor(QPalette::WindowText, QColor(192, 0, 0));
    m_name->setPalette(red);
    m_typed = new QLabel(this);
    m_typed->setAlignment(Qt::AlignCenter);
    m_typed->setToolTip(Tr(kStrTypeHint));
    m_pick = new QPushButton(Tr(kStrPickButton), this);
    m_measure = new QToolButton(this);
    m_measure->setCheckable(true);
    m_measure->setIcon(MeasureIcon(false));
    m_measure->setIconSize(QSize(24, 24));
    m_measure->hide();
    m_ok = new QPushButton(Tr(IDS_OK), this);
    m_cancel = new QPushButton(Tr(IDS_CANCEL), this);
    m_ok->setDefault(true);

    auto* bookRow = new QHBoxLayout;
    bookRow->addWidget(bookLabel);
    bookRow->addWidget(m_book, 1);
    auto* stripColumn = new QVBoxLayout;
    stripColumn->addWidget(m_pageUp);
    stripColumn->addWidget(m_strip);
    stripColumn->addWidget(m_pageDown);
    auto* lists = new QHBoxLayout;
    lists->addWidget(m_list, 0, Qt::AlignTop);
    // Room for the page marker either side of the strip.
    lists->addSpacing(10);
    lists->addLayout(stripColumn);
    lists->addSpacing(10);
    auto* left = new QVBoxLayout;
    left->addLayout(bookRow);
    left->addLayout(lists);
    auto* swatchRow = new QHBoxLayout;
    swatchRow->addWidget(m_swatch);
    swatchRow->addWidget(m_measure, 0, Qt::AlignTop);
    swatchRow->addStretch();
    auto* right = new QVBoxLayout;
    right->addLayout(swatchRow);
    right->addWidget(m_name);
    for (auto* label : m_data) {
        right->addWidget(label);
    }
    right->addWidget(m_typed);
    right->addStretch();
    right->addWidget(m_pick);
    right->addWidget(m_ok);
    right->addWidget(m_cancel);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(right);

    m_book->setCurrentIndex(m_model.m_nBookIndex);
    connect(m_book, &QComboBox::activated, this, &CColorBooksDlg::OnBookChange);
    connect(m_pageUp, &QToolButton::clicked, this, [this] { m_model.PageUp(); });
    connect(m_pageDown, &QToolButton::clicked, this, [this] { m_model.PageDown(); });
    connect(m_pick, &QPushButton::clicked, this, &CColorBooksDlg::OnPick);
    connect(m_measure, &QToolButton::clicked, this, &CColorBooksDlg::OnMeasure);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &CColorBooksDlg::OnTimer);
    m_timer.start();
    m_typedTimer.setSingleShot(true);
    m_typedTimer.setInterval(1500);
    connect(&m_typedTimer, &QTimer::timeout, this, [this] { m_model.TypedNumberDone(); });

    // Set only now that the widgets Refresh writes to exist, since a change in the model can call
    // it at once.
    m_model.m_onChanged = [this] { Refresh(); };
    m_model.m_bWindowExists = true;
    // The colour given so far is the target; its nearest book colour shows.
    m_model.SetColor(kModelLab, 1);
    Refresh();
}

// The callback holds this, so it is cut before the widgets and members it uses are destroyed.
CColorBooksDlg::~CColorBooksDlg() {
    m_model.m_onChanged = nullptr;
}

int CColorBooksDlg::DoModal() {
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CColorBooksDlg::Refresh() {
    for (std::size_t i = 0; i < m_data.size(); ++i) {
        m_data[i]->setText(QString::fromStdString(m_model.m_strData[i]));
    }
    m_name->setText(QString::fromStdString(m_model.m_strName));
    m_typed->setText(QString::fromStdString(m_model.m_strTyped));
    // The box follows the model's book here, and the blocker keeps the move from raising signals
    // as if the user had chosen.
    if (m_book->currentIndex() != m_model.m_nBookIndex) {
        const QSignalBlocker quiet(m_book);
        m_book->setCurrentIndex(m_model.m_nBookIndex);
    }
    m_list->update();
    m_strip->update();
    m_swatch->update();
    // The page marker is painted by the dialog beside the strip, so updating the strip alone would
    // leave the old marker standing.
    update();
}

void CColorBooksDlg::OnBookChange(int index) {
    m_model.ChangeBook(index);
    Refresh();
}

void CColorBooksDlg::OnPick() {
    hide();
    if (m_pParentPickerDlg != nullptr) {
        // Opened by a picker: hand it the colour and go back to it.
        m_pParentPickerDlg->m_model.m_newLab = m_model.m_lab;
        m_pParentPickerDlg->m_model.UpdateColor(kModelLab, 0);
        // The colour has already been handed over, so this dialog ends as cancelled and its
        // DoModal gives IDCANCEL.
        reject();
        return;
    }
    CPickColorDlg picker(parentWidget());
    picker.m_model.m_newLab = m_model.m_lab;
    picker.m_model.UpdateColor(kModelLab, 0);
    // Copied after UpdateColor has worked on the Lab handed over, so that the picker's old and new
    // colours start out equal.
    picker.m_model.m_oldRgb = picker.m_model.m_newRgb;
    picker.m_model.m_pParentBooks = &m_model;
    picker.m_pParentBooksDlg = this;
    // The two models point at each other while the picker runs. The picker is a local object, so
    // this pointer must be cleared once DoModal returns, before the book model is used again.
    m_model.m_pChildPicker = &picker.m_model;
    const int result = picker.DoModal();
    m_model.m_pChildPicker = nullptr;
    if (result == IDOK) {
        m_model.m_lab = picker.m_model.m_newLab;
        m_model.SetColor(kModelLab, 0);
        // The name is looked up after SetColor, from the Lab the model then holds, so that
        // OpenColorBooks can return it for the name layout.
        m_model.m_strColorName = m_model.NameOfLab(m_model.m_lab);
        accept();
        return;
    }
    show();
}

// The button's look is set on each tick, with or without a reading; only a tick that yields a Lab
// value changes the colour.
void CColorBooksDlg::OnTimer() {
    const auto lab = m_measureButton.OnTimer();
    ApplyMeasureLook(m_measure, m_measureButton.Look());
    if (lab) {
        m_model.TakeLab(*lab);
    }
}

void CColorBooksDlg::OnMeasure() {
    const auto lab = m_measureButton.OnClick();
    ApplyMeasureLook(m_measure, m_measureButton.Look());
    if (lab) {
        m_model.TakeLab(*lab);
    }
}

void CColorBooksDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Showing the dialog again after OnPick hid it brings another show event, and the flag keeps
    // the button's first-time step from being repeated.
    if (!m_bPainted) {
        m_bPainted = true;
        m_measureButton.OnFirstPaint();
        ApplyMeasureLook(m_measure, m_measureButton.Look());
    }
}

void CColorBooksDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    const QRect strip = m_strip->geometry();
    // A page past the last whole one (a short last page) keeps the marker
    // at the strip's end instead of below it.
    const int y =
        std::min(m_model.PageMarkerY(strip.top() + 1, strip.height() - 2), strip.bottom() - 1);
    DrawSideMarkers(painter, strip.left(), strip.right() + 1, y);
}

// Qt brings a key here only if the focused child left it unhandled. Page, Up and Down keys move
// through the model, catalogue characters are collected there, and other keys, such as Escape, go
// on to QDialog.
void CColorBooksDlg::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    switch (key) {
        case Qt::Key_PageUp:
            m_model.PageUp();
            return;
        case Qt::Key_PageDown:
            m_model.PageDown();
            return;
        case Qt::Key_Up:
            m_model.KeyUp();
            return;
        case Qt::Key_Down:
            m_model.KeyDown();
            return;
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Left:
        case Qt::Key_Right:
            return;
        default:
            break;
    }
    // For these keys Qt's codes equal the ASCII codes, with letters as capitals, so Key_A is 65
    // and the cast below gives 'A'. A key added here needs a code that fits a char.
    const bool typed = (key >= Qt::Key_0 && key <= Qt::Key_9) ||
                       (key >= Qt::Key_A && key <= Qt::Key_Z) || key == Qt::Key_Space ||
                       key == Qt::Key_Minus || key == Qt::Key_Period || key == Qt::Key_Slash;
    if (typed) {
        // Letters count as typed upper case, whatever the shift state.
        m_model.TypeChar(static_cast<char>(key));
        m_typedTimer.start();
        Refresh();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The layout alone says what a pointer refers to, so with kLayoutName it must be a std::string.
// The output is written only after OK; on Cancel it keeps its old contents.
int OpenColorBooks(const void* colourIn, int inLayout, void* colourOut, int outLayout) {
    CColorBooksDlg dialog(nullptr);
    if (inLayout == kLayoutName) {
        dialog.m_model.m_strColorName = *static_cast<const std::string*>(colourIn);
        dialog.m_model.SetColor(6, 1);
    } else {
        PickerColour c;
        int model = 0;
        // If the colour cannot be read in this layout, the dialog opens on what the model already
        // held after its constructor.
        if (ReadColourLayout(colourIn, inLayout, c, model)) {
            dialog.m_model.m_rgb = c.rgb;
            dialog.m_model.m_lab = c.lab;
            dialog.m_model.m_cmyk = c.cmyk;
            dialog.m_model.SetColor(model, 1);
        }
    }
    dialog.m_model.ApplySelection();
    const int result = dialog.DoModal();
    if (result != IDOK) {
        return result;
    }
    if (outLayout == kLayoutName) {
        *static_cast<std::string*>(colourOut) = dialog.m_model.m_strColorName;
    } else {
        PickerColour c;
        c.rgb = dialog.m_model.m_rgb;
        c.lab = dialog.m_model.m_lab;
        c.cmyk = dialog.m_model.m_cmyk;
        WriteColourLayout(colourOut, outLayout, c);
    }
    return result;
}
