/*
 * Lets the user pick a colour by field, slider, number, measuring device or colour book. All ways
 * of input end in m_model, which holds the new and the old colour and reports a change through
 * m_onChanged; Refresh then brings the edits, radio buttons and painted parts into line with it.
 * The field and slider only paint, while the dialog handles their mouse input in its own
 * coordinates. PickColor wraps the whole run: it loads the caller's colour, shows the dialog and
 * writes a result only after OK.
 */
#include "color/ui/PickColorDlg.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "color/ColorBooksModel.h"
#include "color/ui/ColorBooksDlg.h"
#include "color/ui/ColorUiText.h"
#include "color/ui/PickerPaint.h"
#include "platform/Messages.h"
#include "widgets/AppStrings.h"

using orv::colorui::Tr;
using orv::colorui::TrPart;

namespace {

constexpr int kStrPickCaption = 64614;
constexpr int kStrPickLabels = 64615;  // H:|S:|B:|R:|G:|B:|L:|a:|b:|C:|M:|Y:|K:|o|%
constexpr int kStrColorBooksButton = 64616;
constexpr int kFieldSide = 256;
constexpr int kSliderReach = 12;

}  // namespace

// ---- Field, slider and swatch ------------------------------------------------------------------

CPickerField::CPickerField(CPickColorDlg& dialog) : QWidget(&dialog), m_dialog(dialog) {
    // Less the one-pixel frame on each side this leaves 257 by 256 pixels, the size paintEvent
    // renders and FieldRect reports.
    setFixedSize(kFieldSide + 3, kFieldSide + 2);
}

void CPickerField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The picture is rendered once and reused while m_valid holds; the marker is drawn over it at
    // every paint and never becomes part of it.
    if (!m_valid) {
        const int w = width() - 2;
        const int h = height() - 2;
        m_picture = FromBgr(m_dialog.m_model.RenderField(w, h), w, h);
        m_valid = true;
    }
    painter.drawImage(1, 1, m_picture);
    DrawSunkenFrame(painter, rect());
    int x = 0, y = 0;
    m_dialog.m_model.FieldMarker(m_dialog.FieldRect(), x, y);
    // FieldRect is in dialog coordinates, so the marker comes back in them too and has to be
    // mapped into this widget.
    const QPoint at = mapFromParent(QPoint(x, y));
    // A marker that shows on any colour, as an XOR pen would.
    painter.setCompositionMode(QPainter::CompositionMode_Difference);
    // White in difference mode inverts what lies below: a channel of 200 becomes 55.
    painter.setPen(Qt::white);
    painter.drawEllipse(QRect(at.x() - 6, at.y() - 6, 13, 13));
}

CPickerSlider::CPickerSlider(CPickColorDlg& dialog) : QWidget(&dialog), m_dialog(dialog) {
    setFixedSize(22, kFieldSide + 2);
}

void CPickerSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width() - 2;
    const int h = height() - 2;
    // One colour per pixel row, from the top down; the loop needs at least h of them.
    const auto rows = m_dialog.m_model.RenderSlider(h);
    for (int y = 0; y < h; ++y) {
        painter.fillRect(QRect(1, 1 + y, w, 1), ToQColor(rows[static_cast<std::size_t>(y)]));
    }
    DrawSunkenFrame(painter, rect());
}

CPickerSwatch::CPickerSwatch(std::function<QColor(bool)> colour, std::function<QString(bool)> tip,
                             std::function<void()> click, QWidget* parent)
    : QWidget(parent),
      m_colour(std::move(colour)),
      m_tip(std::move(tip)),
      m_click(std::move(click)) {
    setFixedSize(72, 72);
}

void CPickerSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    // The inner square is 70 pixels high, so the upper half covers rows 1 to 35 and the lower one
    // the rest. The tooltip splits at 72 / 2 = 36, which is the same edge.
    const int half = inner.height() / 2;
    painter.fillRect(QRect(inner.left(), inner.top(), inner.width(), half), m_colour(true));
    painter.fillRect(QRect(inner.left(), inner.top() + half, inner.width(), inner.height() - half),
                     m_colour(false));
    painter.setPen(Qt::black);
    // An outline is drawn one pixel beyond the rectangle's width and height, so both are cut by
    // one to keep it inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Either half and any button will do. The base class isn't called, so the press counts as handled
// and doesn't go on to the dialog.
void CPickerSwatch::mousePressEvent(QMouseEvent*) {
    m_click();
}

bool CPickerSwatch::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // The text is chosen by the half under the pointer, which a single tooltip set on the
        // widget could not do.
        QToolTip::showText(help->globalPos(), m_tip(help->pos().y() < height() / 2), this);
        return true;
    }
    return QWidget::event(event);
}

// ---- The dialog
// ----------------------------------------------------------------------------------

CPickColorDlg::CPickColorDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Tr(kStrPickCaption));
    m_field = new CPickerField(*this);
    m_slider = new CPickerSlider(*this);
    // The callbacks read the model when they are called, so the swatch needs only an update() to
    // show a new colour.
    m_swatch = new CPickerSwatch(
        [this](bool upper) { return ToQColor(upper ? m_model.m_newRgb : m_model.m_oldRgb); },
        [this](bool upper) {
            return QString::fromStdString(upper ? m_model.NewColorTip() : m_model.OldColorTip());
        },
        [this] { m_model.RestoreOld(); }, this);
    m_measure = new QToolButton(this);
    m_measure->setCheckable(true);
    m_measure->setIcon(MeasureIcon(false));
    m_measure->setIconSize(QSize(24, 24));
    m_measure->hide();
    m_colorBooks = new QPushButton(Tr(kStrColorBooksButton), this);
    m_ok = new QPushButton(Tr(IDS_OK), this);
    m_cancel = new QPushButton(Tr(IDS_CANCEL), this);
    m_ok->setDefault(true);

    m_modelGroup = new QButtonGroup(this);
    // One number serves as label part, array index and button id, and it is also the m_nModelSel
    // value that OnModelSelection stores.
    for (int i = 0; i < 9; ++i) {
        m_radios[static_cast<std::size_t>(i)] = new QRadioButton(TrPart(kStrPickLabels, i), this);
        m_modelGroup->addButton(m_radios[static_cast<std::size_t>(i)], i);
    }
    for (auto& edit : m_edits) {
        edit = new QLineEdit(this);
        edit->setFixedWidth(48);
    }
    auto unit = [this](int part) { return new QLabel(TrPart(kStrPickLabels, part), this); };
    using M = CPickColorModel;
    auto* grid = new QGridLayout;
    // The edits are stored in the model's order, not in screen order; these tables give the edit
    // for each row.
    const int hsbRgb[6] = {M::kEditHue, M::kEditSat, M::kEditBri, M::kEditR, M::kEditG, M::kEditB};
    for (int i = 0; i < 6; ++i) {
        grid->addWidget(m_radios[static_cast<std::size_t>(i)], i, 0);
        grid->addWidget(m_edits[static_cast<std::size_t>(hsbRgb[i])], i, 1);
        // Hue gets the degree sign, saturation and brightness get the percent sign, and the three
        // RGB rows have no unit.
        if (i == 0) {
            grid->addWidget(unit(13), i, 2);
        } else if (i < 3) {
            grid->addWidget(unit(14), i, 2);
        }
    }
    const int lab[3] = {M::kEditL, M::kEditA, M::kEditBStar};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(m_radios[static_cast<std::size_t>(6 + i)], i, 3);
        grid->addWidget(m_edits[static_cast<std::size_t>(lab[i])], i, 4);
    }
    // In the Lab column only L, in row 0, has a unit.
    grid->addWidget(unit(14), 0, 5);
    const int cmyk[4] = {M::kEditC, M::kEditM, M::kEditY, M::kEditK};
    for (int i = 0; i < 4; ++i) {
        // The inks have plain labels, as no field view can be chosen by them. They fill rows 3 to
        // 6, below Lab.
        grid->addWidget(new QLabel(TrPart(kStrPickLabels, 9 + i), this), 3 + i, 3);
        grid->addWidget(m_edits[static_cast<std::size_t>(cmyk[i])], 3 + i, 4);
        grid->addWidget(unit(14), 3 + i, 5);
    }

    auto* swatchRow = new QHBoxLayout;
    swatchRow->addWidget(m_swatch);
    swatchRow->addWidget(m_measure, 0, Qt::AlignTop);
    swatchRow->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_colorBooks);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* right = new QVBoxLayout;
    right->addLayout(swatchRow);
    right->addLayout(grid);
    right->addStretch();
    right->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_field, 0, Qt::AlignTop);
    // Leaves room on both sides of the slider for the markers the dialog paints and for the
    // presses InSliderReach accepts.
    layout->addSpacing(kSliderReach);
    layout->addWidget(m_slider, 0, Qt::AlignTop);
    layout->addSpacing(kSliderReach);
    layout->addLayout(right);

    m_radios[0]->setChecked(true);
    connect(m_modelGroup, &QButtonGroup::idClicked, this, &CPickColorDlg::OnModelSelection);
    for (int i = 0; i < CPickColorModel::kEditCount; ++i) {
        // textEdited comes only from typing, so a text set by the program doesn't run OnEdit.
        connect(m_edits[static_cast<std::size_t>(i)], &QLineEdit::textEdited, this,
                [this, i] { OnEdit(i); });
    }
    connect(m_measure, &QToolButton::clicked, this, &CPickColorDlg::OnMeasure);
    connect(m_colorBooks, &QPushButton::clicked, this, &CPickColorDlg::OnColorBooks);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &CPickColorDlg::OnTimer);
    m_timer.start();

    // Refresh touches the widgets, so the callback is set only when they all exist.
    m_model.m_onChanged = [this] { Refresh(); };
    m_model.m_bWindowExists = true;
    Refresh();
}

CPickColorDlg::~CPickColorDlg() {
    // The callback holds this dialog's pointer; it is cleared before the members and child widgets
    // go.
    m_model.m_onChanged = nullptr;
}

int CPickColorDlg::DoModal() {
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

// The picture without its frame, in dialog coordinates, with right and bottom one past the last
// pixel. A field at left 10 is 259 wide and gives 11 to 268.
PickerRect CPickColorDlg::FieldRect() const {
    const QRect g = m_field->geometry();
    return {g.left() + 1, g.top() + 1, g.left() + g.width() - 1, g.top() + g.height() - 1};
}

PickerRect CPickColorDlg::SliderRect() const {
    const QRect g = m_slider->geometry();
    return {g.left() + 1, g.top() + 1, g.left() + g.width() - 1, g.top() + g.height() - 1};
}

bool CPickColorDlg::InSliderReach(QPoint p) const {
    // The reach is 12 pixels to either side, so a press on the markers moves the slider too.
    const PickerRect s = SliderRect();
    return p.y() >= s.top && p.y() <= s.bottom && p.x() >= s.left - kSliderReach &&
           p.x() <= s.right + kSliderReach;
}

void CPickColorDlg::Refresh() {
    const auto texts = m_model.EditTexts();
    for (int i = 0; i < CPickColorModel::kEditCount; ++i) {
        QLineEdit* edit = m_edits[static_cast<std::size_t>(i)];
        const QString text = QString::fromStdString(texts[static_cast<std::size_t>(i)]);
        // setText() moves the cursor to the end, so an edit that already shows the right text is
        // left alone and typing in it isn't disturbed.
        if (edit->text() != text) {
            // The edits' own notifications would run the edit rules again.
            const QSignalBlocker quiet(edit);
            edit->setText(text);
        }
    }
    // There are nine radio buttons; the clamp keeps an index outside 0 to 8 from running past the
    // array.
    const int sel = std::clamp(m_model.m_nModelSel, 0, 8);
    if (!m_radios[static_cast<std::size_t>(sel)]->isChecked()) {
        m_radios[static_cast<std::size_t>(sel)]->setChecked(true);
    }
    m_field->Invalidate();
    m_slider->Invalidate();
    m_swatch->update();
    // The slider's markers are painted on the dialog itself, so it needs a repaint as well as the
    // child widgets.
    update();
}

// Hands all the texts to the model in one go and then runs the rule for the colour model the
// edited field belongs to. The rule runs after a message too.
void CPickColorDlg::OnEdit(int field) {
    std::array<std::string, CPickColorModel::kEditCount> texts;
    for (int i = 0; i < CPickColorModel::kEditCount; ++i) {
        texts[static_cast<std::size_t>(i)] =
            m_edits[static_cast<std::size_t>(i)]->text().toStdString();
    }
    int failed = -1;
    // The result is the string id of a message, or 0 when there is none; failed stays -1 unless
    // the model names an edit to go back to.
    if (const int message = m_model.ExchangeEdits(texts, &failed); message != 0) {
        ShowMessageBox(LoadString(message), MB_OK | MB_ICONWARNING);
        if (failed >= 0) {
            m_edits[static_cast<std::size_t>(failed)]->setFocus();
        }
    }
    using M = CPickColorModel;
    switch (field) {
        case M::kEditHue:
        case M::kEditSat:
        case M::kEditBri:
            m_model.OnHsbEdit();
            break;
        case M::kEditR:
        case M::kEditG:
        case M::kEditB:
            m_model.OnRgbEdit();
            break;
        case M::kEditC:
        case M::kEditM:
        case M::kEditY:
        case M::kEditK:
            m_model.OnCmykEdit();
            break;
        default:
            m_model.OnLabEdit();
            break;
    }
}

void CPickColorDlg::OnModelSelection(int selection) {
    m_model.m_nModelSel = selection;
    Refresh();
}

void CPickColorDlg::OnColorBooks() {
    if (m_pParentBooksDlg != nullptr) {
        // Opened by a books dialog: hand it the colour and go back to it.
        m_pParentBooksDlg->m_model.m_lab = m_model.m_newLab;
        m_pParentBooksDlg->m_model.SetColor(kModelLab, 0);
        // The colour has already been handed over, so the picker can close as cancelled; the books
        // dialog doesn't depend on the result.
        reject();
        return;
    }
    CColorBooksDlg books(parentWidget());
    books.m_model.m_lab = m_model.m_newLab;
    books.m_model.SetColor(kModelLab, 1);
    // The two dialogs are linked both ways while the books dialog is open.
    books.m_model.m_pParentPicker = &m_model;
    books.m_pParentPickerDlg = this;
    m_model.m_pChildBooks = &books.m_model;
    if (books.DoModal() == IDOK) {
        m_model.m_newLab = books.m_model.m_lab;
        m_model.UpdateColor(kModelLab, 0);
        // accept() only sets the result and ends the modal loop, so the code below still runs.
        accept();
    }
    // books is a local object, so the pointer to its model must not outlast this call.
    m_model.m_pChildBooks = nullptr;
}

// The leading :: is needed: without it the method would find itself instead of the free function
// of the same name.
void CPickColorDlg::ApplyMeasureLook() {
    ::ApplyMeasureLook(m_measure, m_measureButton.Look());
}

void CPickColorDlg::TakeLab(PickerLab lab) {
    // UpdateColor is told that Lab is the source, so m_newLab has to be set first.
    m_model.m_newLab = lab;
    m_model.UpdateColor(kModelLab, 0);
}

void CPickColorDlg::OnTimer() {
    // Runs once a second. A colour comes back only when there is one to take, but the button's
    // look is brought up to date each time.
    const auto lab = m_measureButton.OnTimer();
    ApplyMeasureLook();
    if (lab) {
        TakeLab(*lab);
    }
}

void CPickColorDlg::OnMeasure() {
    const auto lab = m_measureButton.OnClick();
    ApplyMeasureLook();
    if (lab) {
        TakeLab(*lab);
    }
}

void CPickColorDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown more than once; the measuring button gets its first call only the
    // first time.
    if (!m_bPainted) {
        m_bPainted = true;
        m_measureButton.OnFirstPaint();
        ApplyMeasureLook();
    }
}

void CPickColorDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    const PickerRect s = SliderRect();
    // The markers lie outside the slider widget, one pixel beyond its inner edges, so the dialog
    // has to draw them.
    DrawSideMarkers(painter, s.left - 1, s.right + 1, m_model.SliderMarker(s));
}

void CPickColorDlg::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    if (FieldRect().Contains(p.x(), p.y())) {
        // 1 stands for a drag in the field and 2 for one on the slider; 0 means none, and moves
        // are then ignored.
        m_nDrag = 1;
        m_model.FieldClick(FieldRect(), p.x(), p.y());
    } else if (InSliderReach(p)) {
        m_nDrag = 2;
        m_model.SliderClick(SliderRect(), p.y());
    }
}

void CPickColorDlg::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (m_nDrag == 1) {
        const PickerRect f = FieldRect();
        // A pointer that leaves the field keeps dragging along its edge. With the field spanning
        // 11 to 268, an x of 300 counts as 267. A slider drag instead pauses outside the reach and
        // goes on when the pointer returns.
        m_model.FieldClick(f, std::clamp(p.x(), f.left, f.right - 1),
                           std::clamp(p.y(), f.top, f.bottom - 1));
    } else if (m_nDrag == 2 && InSliderReach(p)) {
        m_model.SliderClick(SliderRect(), p.y());
    }
}

void CPickColorDlg::mouseReleaseEvent(QMouseEvent* event) {
    m_nDrag = 0;
    QDialog::mouseReleaseEvent(event);
}

int PickColor(const void* colourIn, int inLayout, void* colourOut, int outLayout) {
    CPickColorDlg dialog(nullptr);
    int model = 0;
    if (dialog.m_model.SetFromLayout(colourIn, inLayout, model)) {
        dialog.m_model.UpdateColor(model, 0);
    }
    // Taken after the conversion, so both halves of the swatch start with the same colour, even
    // when the layout gave none and the model keeps its initial one.
    dialog.m_model.m_oldRgb = dialog.m_model.m_newRgb;
    // m_oldRgb was set directly, without a change report from the model, so the window is brought
    // up to date by hand.
    dialog.Refresh();
    const int result = dialog.DoModal();
    // On any other result colourOut is left untouched.
    if (result == IDOK) {
        dialog.m_model.WriteLayout(colourOut, outLayout);
    }
    return result;
}
