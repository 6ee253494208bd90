/*
 * Runs a crop through two windows that share one CCropPreviewState, owned by the preview: the
 * mouse changes it there, and the dialog's edits change it through State(). CCropDlg::Open
 * computes the setup, fills the edits and passes the setup to the preview, which creates the state
 * and a scaled copy of the picture to paint from. A mouse release writes the rectangle back to the
 * edits, while typing moves or sizes the rectangle and repaints the preview. OK reads the four
 * edits, not the rectangle, and hands them in centimetres to the cut. The state exists only after
 * Open, so the preview's handlers test for it first.
 */
#include "layout/ui/CropDlg.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "core/ops/Stretch.h"
#include "layout/LayoutDialogRules.h"
#include "layout/LayoutModel.h"
#include "layout/LayoutRepeat.h"
#include "layout/ui/LayoutSizeDlgs.h"
#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Strings.h"

namespace r = LayoutDialogRules;
using CropRules::CCropPreviewState;

namespace {

constexpr int kStrCrop = 64347;
constexpr int kStrX = 64348;
constexpr int kStrY = 64349;
constexpr int kStrWidth = 64309;
constexpr int kStrHeight = 64310;

}  // namespace

// Draws the part (sx, sy, sw, sh) of the image scaled into dest of the 32-bit copy.
void StretchImageInto(QImage& copy, const CTiledImage& image, QRect dest, int sx, int sy, int sw,
                      int sh) {
    // Callers may pass a part that came out empty after clamping; nothing is drawn then and the
    // copy keeps what it had.
    if (dest.isEmpty() || sw <= 0 || sh <= 0) {
        return;
    }
    BITMAPINFOHEADER header{};
    // Describes the QImage's own memory as a bitmap, so the stretch writes straight into it. The
    // negative height marks the rows as top-down, the order QImage stores them in. At 32 bits a
    // pixel each row is already a multiple of 4 bytes, so neither side needs padding.
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biWidth = copy.width();
    header.biHeight = -copy.height();
    const std::span<BYTE> bits(copy.bits(), static_cast<std::size_t>(copy.sizeInBytes()));
    StretchToDC(image, header, bits, dest.x(), dest.y(), dest.width(), dest.height(), sx, sy, sw,
                sh, 0, 0);
}

// ---- Preview ------------------------------------------------------------------------------

CCropPreviewDlg::CCropPreviewDlg(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("444");
    // Without tracking, moves with no button held would not arrive and UpdateCursor would never
    // run.
    setMouseTracking(true);
    // paintEvent covers its area from the display copy, so Qt need not clear the background first,
    // which would flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The model is kept by pointer and read again at each resize, so it must outlive the preview's use
// of it.
void CCropPreviewDlg::Open(CLayoutModel& model, const CropWindowSetup& setup, CCropDlg* dialog) {
    m_model = &model;
    m_setup = setup;
    m_dialog = dialog;
    // A new state for each crop, so no mode or rectangle is left over from the previous one. It
    // has to exist before the resize below, because resizeEvent works on it.
    m_state = std::make_unique<CCropPreviewState>(setup.clientWidth, setup.clientHeight,
                                                  setup.extentWidth, setup.extentHeight);
    m_state->left = setup.selLeft;
    m_state->top = setup.selTop;
    m_state->right = setup.selRight;
    m_state->bottom = setup.selBottom;
    setWindowTitle(QString::fromStdString(setup.title));
    resize(setup.clientWidth, setup.clientHeight);
    move(setup.windowX, setup.windowY);
    // Called directly because a hidden window gets its resize event only when it is shown, and
    // because a new picture can come with an unchanged window size.
    RenderDisplayCopy();
}

void CCropPreviewDlg::RenderDisplayCopy() {
    // The lower bound of 1 keeps the image valid when the window has no width or height.
    m_display = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    m_display.fill(Qt::white);
    if (m_model == nullptr || m_setup.image == nullptr) {
        return;
    }
    const CTiledImage& image = *m_setup.image;
    const CLayoutModel& m = *m_model;
    // A selected block, or the lack of a repeat set, shows the whole picture over the whole
    // window.
    if (m.m_pSel != nullptr || m.m_pSelGroup == nullptr) {
        StretchImageInto(m_display, image, m_display.rect(), 0, 0, image.m_nWidth, image.m_nHeight);
        return;
    }
    // A repeat set: every member's part of the anchor's picture at its place in the set.
    double gx0 = 0, gx1 = 0, gy0 = 0, gy1 = 0;
    m.Placement().GetBlockBound(*m.m_pSelGroup, gx0, gx1, gy0, gy1, false);
    // Pixels per layout unit: a set 30 units wide in a 600 pixel window gives 20. The tiny lower
    // bound prevents a division by zero for a set without extent.
    const double sx = m_display.width() / std::max(1e-9, gx1 - gx0);
    const double sy = m_display.height() / std::max(1e-9, gy1 - gy0);
    for (const auto& b : m.m_pBlocks) {
        // Members of other groups are passed over, and so are members that hold another picture
        // than the one being cropped.
        if (b->m_nGroup != m.m_pSelGroup->m_nGroup || b->m_pImage != m_setup.image) {
            continue;
        }
        // Both edges are rounded from their positions, not the width on its own, so that
        // neighbours meet without gap or overlap. At 20 pixels a unit a block from 0 to 10.02 ends
        // at pixel 200 - 1 = 199, and the next one starts at 200. The - 1 is needed because a
        // QRect made of two points includes both.
        const QRect dest(
            QPoint(static_cast<int>(std::lround((b->m_dX - gx0) * sx)),
                   static_cast<int>(std::lround((b->m_dY - gy0) * sy))),
            QPoint(static_cast<int>(std::lround((b->m_dX + b->m_dWidth - gx0) * sx)) - 1,
                   static_cast<int>(std::lround((b->m_dY + b->m_dHeight - gy0) * sy)) - 1));
        const PixelRect& c = b->m_rcCrop;
        // The crop's right and bottom are inclusive and are limited to the picture. For a picture
        // 100 pixels wide a crop from 10 to 120 gives min(120, 99) - 10 + 1 = 90 pixels.
        const int left = std::clamp(c.left, 0, image.m_nWidth - 1);
        const int top = std::clamp(c.top, 0, image.m_nHeight - 1);
        StretchImageInto(m_display, image, dest, left, top,
                         std::min(c.right, image.m_nWidth - 1) - left + 1,
                         std::min(c.bottom, image.m_nHeight - 1) - top + 1);
    }
}

void CCropPreviewDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_state == nullptr || m_setup.extentWidth <= 0) {
        return;
    }
    // The client keeps the reference proportions.
    const int h =
        static_cast<int>(std::lround(width() * m_setup.extentHeight / m_setup.extentWidth));
    // The corrected size sends another resize event, in which the height fits and the work below
    // is done; this pass stops so that it isn't done twice. With an extent of 40 by 30, a width of
    // 800 asks for a height of 600.
    if (h != height()) {
        resize(width(), h);
        return;
    }
    m_state->Resize(width(), height());
    RenderDisplayCopy();
    update();
}

void CCropPreviewDlg::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // The copy has the size of the client area, so each exposed part is taken from the same
    // coordinates without scaling.
    for (const QRect& area : event->region()) {
        p.drawImage(area.topLeft(), m_display, area);
    }
    if (m_state == nullptr) {
        return;
    }
    // Outlines and handles invert what lies under them.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    // Under XOR a white pen flips every colour bit, so the outline turns black on white and white
    // on black.
    p.setPen(QColor(255, 255, 255));
    p.setBrush(Qt::NoBrush);
    const CCropPreviewState& s = *m_state;
    // During a move just the travelling outline is drawn, without handles, and it comes from
    // MoveRect instead of the rectangle's own fields.
    if (s.CurrentMode() == CCropPreviewState::Mode::Move) {
        const auto r = s.MoveRect();
        p.drawRect(QRect(QPoint(r[0], r[1]), QPoint(r[2] - 1, r[3] - 1)));
    } else if (!s.IsEmpty()) {
        // The - 1 makes the QRect's width exactly right - left: from 10 to 110 it is 100, not 101.
        p.drawRect(QRect(QPoint(s.left, s.top), QPoint(s.right - 1, s.bottom - 1)));
        for (const CropRules::Point& h : s.Handles()) {
            p.fillRect(QRect(h.x - 3, h.y - 3, 7, 7), QColor(160, 160, 160));
        }
    } else if (s.CurrentMode() == CCropPreviewState::Mode::Draw ||
               s.CurrentMode() == CCropPreviewState::Mode::Resize) {
        // A rectangle that still counts as empty is shown while it is being drawn or resized.
        // Without the - 1 it keeps at least one pixel: left and right both at 50 give a width of
        // 1.
        p.drawRect(QRect(QPoint(s.left, s.top), QPoint(s.right, s.bottom)));
    }
}

void CCropPreviewDlg::UpdateCursor(QPoint p) {
    if (m_state == nullptr) {
        return;
    }
    // Asked before the handles, so where both would answer, the move cursor wins.
    if (m_state->Inside(p.x(), p.y())) {
        setCursor(Qt::SizeAllCursor);
        return;
    }
    // Opposite handles have numbers 4 apart and share a cursor; a result outside 0 to 7 restores
    // the default one.
    switch (m_state->HitHandle(p.x(), p.y())) {
        case 0:
        case 4:
            setCursor(Qt::SizeFDiagCursor);
            break;
        case 1:
        case 5:
            setCursor(Qt::SizeVerCursor);
            break;
        case 2:
        case 6:
            setCursor(Qt::SizeBDiagCursor);
            break;
        case 3:
        case 7:
            setCursor(Qt::SizeHorCursor);
            break;
        default:
            unsetCursor();
    }
}

void CCropPreviewDlg::mousePressEvent(QMouseEvent* event) {
    if (m_state == nullptr || event->button() != Qt::LeftButton) {
        return;
    }
    m_state->Press(event->position().toPoint().x(), event->position().toPoint().y());
    update();
}

void CCropPreviewDlg::mouseMoveEvent(QMouseEvent* event) {
    if (m_state == nullptr) {
        return;
    }
    const QPoint p = event->position().toPoint();
    // No drag is under way, so the move changes the cursor and leaves the rectangle alone.
    if (m_state->CurrentMode() == CCropPreviewState::Mode::None) {
        UpdateCursor(p);
        return;
    }
    // Only the bands the outline covered before and covers now are painted
    // again: the picture inside an outline does not change while it moves.
    const QRegion before = OutlineArea();
    // The old band must be taken before this call, because OutlineArea reads the rectangle that
    // Drag changes; otherwise the former outline would stay on the screen.
    m_state->Drag(p.x(), p.y());
    update(before.united(OutlineArea()));
}

QRegion CCropPreviewDlg::OutlineArea() const {
    const CCropPreviewState& s = *m_state;
    const auto r = s.CurrentMode() == CCropPreviewState::Mode::Move
                       ? s.MoveRect()
                       : std::array<int, 4>{s.left, s.top, s.right, s.bottom};
    // The handles stand 3 pixels beyond the rectangle and reach 3 inside it.
    const QRect edge = QRect(QPoint(r[0], r[1]), QPoint(r[2], r[3])).normalized();
    // For a rectangle from 100 to 200 the outer edge runs from 96 to 204 and the inner from 104 to
    // 196, which leaves bands of 8 pixels. From 100 to 107 no inner part remains, and the whole
    // outer rectangle is painted again.
    const QRect outer = edge.adjusted(-4, -4, 4, 4);
    const QRect inner = edge.adjusted(4, 4, -4, -4);
    return inner.isValid() ? QRegion(outer).subtracted(QRegion(inner)) : QRegion(outer);
}

void CCropPreviewDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (m_state == nullptr || event->button() != Qt::LeftButton ||
        m_state->CurrentMode() == CCropPreviewState::Mode::None) {
        return;
    }
    m_state->Release();
    update();
    if (m_dialog != nullptr) {
        m_dialog->ShowRectangle();
    }
}

void CCropPreviewDlg::closeEvent(QCloseEvent* event) {
    // The close box ends the crop: both windows go.
    if (m_dialog != nullptr && m_dialog->isVisible()) {
        m_dialog->hide();
    }
    QWidget::closeEvent(event);
}

// ---- Dialog -------------------------------------------------------------------------------

CCropDlg::CCropDlg(QWidget* parent) : QDialog(parent, Qt::Window) {
    setObjectName("445");
    setWindowTitle(DialogText(kStrCrop));
    setWindowModality(Qt::ApplicationModal);
    // A window of the dialog's own: the dialog's modality blocks the main
    // window, never its preview.
    m_preview = new CCropPreviewDlg(this);
    const auto edit = [this](const char* id) {
        auto* e = new QLineEdit(this);
        e->setObjectName(id);
        return e;
    };
    m_x = edit("1665");
    m_y = edit("1666");
    m_width = edit("1662");
    m_height = edit("1663");
    auto* grid = new QGridLayout;
    const int labels[4] = {kStrX, kStrY, kStrWidth, kStrHeight};
    QLineEdit* fields[4] = {m_x, m_y, m_width, m_height};
    const char* unitIds[4] = {"1582", "1583", "1584", "1585"};
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(new QLabel(DialogText(labels[i]), this), i, 0);
        grid->addWidget(fields[i], i, 1);
        auto* unit = new QLabel(this);
        unit->setObjectName(unitIds[i]);
        grid->addWidget(unit, i, 2);
    }
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QDialogButtonBox::Ok);
    m_ok->setObjectName("1664");
    // Auto-default buttons take the Enter key in a dialog, whereas Enter steps through the fields
    // here.
    m_ok->setAutoDefault(false);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setAutoDefault(false);
    connect(m_ok, &QPushButton::clicked, this, [this] {
        if (OnCropOK()) {
            m_preview->hide();
            accept();
        }
    });
    connect(cancel, &QPushButton::clicked, this, &CCropDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
    // textEdited reports typing only and not setText, so the dialog can fill its own fields
    // without these handlers running again.
    connect(m_x, &QLineEdit::textEdited, this, &CCropDlg::OnPositionEdited);
    connect(m_y, &QLineEdit::textEdited, this, &CCropDlg::OnPositionEdited);
    connect(m_width, &QLineEdit::textEdited, this, &CCropDlg::OnSizeEdited);
    connect(m_height, &QLineEdit::textEdited, this, &CCropDlg::OnSizeEdited);
}

void CCropDlg::Open(CLayoutModel& model, int unitSetting, int screenWidth, int screenHeight) {
    CropWindowSetup setup;
    // Nothing has been stored or shown yet, so a selection that gives no setup leaves the dialog
    // as it was.
    if (!ComputeCropWindowSetup(model, screenWidth, screenHeight, 0, 0, setup)) {
        return;
    }
    m_model = &model;
    m_unit = unitSetting;
    const QString unitName = DialogText(r::UnitNameId(unitSetting));
    // These names must match the ones the constructor gives the labels, since findChild returns
    // null for an unknown name.
    for (const char* id : {"1582", "1583", "1584", "1585"}) {
        findChild<QLabel*>(id)->setText(unitName);
    }
    m_x->setText(DialogNumber(CropValueInUnit(setup.x, unitSetting)));
    m_y->setText(DialogNumber(CropValueInUnit(setup.y, unitSetting)));
    m_width->setText(DialogNumber(CropValueInUnit(setup.width, unitSetting)));
    m_height->setText(DialogNumber(CropValueInUnit(setup.height, unitSetting)));
    m_preview->Open(model, setup, this);
    m_preview->show();
    adjustSize();
    // Centres the dialog 8 pixels below the preview's client area: a client 600 wide at x 100 and
    // a dialog 200 wide give 100 + 400 / 2 = 300. adjustSize has to come first, because width() is
    // used here.
    move(setup.windowX + (setup.clientWidth - width()) / 2, setup.windowY + setup.clientHeight + 8);
    show();
}

// Converts all four fields to centimetres and stops at the first that is not a finite number.
// Earlier outputs are already written by then, so the values count only when the result is true.
bool CCropDlg::ParseAll(double& x, double& y, double& w, double& h) const {
    double* out[4] = {&x, &y, &w, &h};
    const QLineEdit* fields[4] = {m_x, m_y, m_width, m_height};
    for (int i = 0; i < 4; ++i) {
        const std::optional<double> v = orv::ParseDouble(fields[i]->text().trimmed().toStdString());
        if (!v || !std::isfinite(*v)) {
            return false;
        }
        *out[i] = r::UnitToCm(*v, m_unit);
    }
    return true;
}

// Leaves Width and Height alone, so a size being typed is not rewritten under the caret.
void CCropDlg::ShowPosition() {
    const CCropPreviewState& s = m_preview->State();
    m_x->setText(DialogNumber(CropRules::ShownValue(s.PxToCmX(s.left), m_unit)));
    m_y->setText(DialogNumber(CropRules::ShownValue(s.PxToCmY(s.top), m_unit)));
}

void CCropDlg::OnPositionEdited() {
    double x = 0, y = 0, w = 0, h = 0;
    if (!ParseAll(x, y, w, h)) {
        return;  // a field on its way to a number
    }
    // All four fields must be readable even though only X and Y are used here. When the state
    // returns true, its resulting position replaces the typed one.
    if (m_preview->State().MoveTo(x, y)) {
        ShowPosition();
    }
    m_preview->update();
}

void CCropDlg::OnSizeEdited() {
    double x = 0, y = 0, w = 0, h = 0;
    if (!ParseAll(x, y, w, h)) {
        return;
    }
    // Setting a size can call for X and Y to be shown again; the typed size itself stays as it is.
    if (m_preview->State().SizeTo(w, h)) {
        ShowPosition();
    }
    m_preview->update();
}

void CCropDlg::ShowRectangle() {
    const std::array<double, 4> cm = m_preview->State().ValuesCm();
    QLineEdit* fields[4] = {m_x, m_y, m_width, m_height};
    // ValuesCm has the same order as the fields: X, Y, width, height.
    for (int i = 0; i < 4; ++i) {
        fields[i]->setText(DialogNumber(r::CmToUnit(cm[i], m_unit)));
    }
}

bool CCropDlg::OnCropOK() {
    double v[4] = {};
    QLineEdit* fields[4] = {m_x, m_y, m_width, m_height};
    for (int i = 0; i < 4; ++i) {
        if (!ReadNumberField(fields[i], v[i])) {
            return false;
        }
        v[i] = r::UnitToCm(v[i], m_unit);
    }
    // Without a model there is nothing to cut, and true lets the dialog close.
    if (m_model == nullptr) {
        return true;
    }
    // A selected block takes precedence over a repeat set, the same choice RenderDisplayCopy makes
    // for the picture.
    const CropRules::CropResult result =
        m_model->m_pSel != nullptr ? CropRules::CropBlock(*m_model, v[0], v[1], v[2], v[3])
                                   : CropRules::CropGroup(*m_model, v[0], v[1], v[2], v[3]);
    // This result alone keeps the dialog open for another value; any other one closes it.
    if (result == CropRules::CropResult::TooSmall) {
        ShowMessageBox(kImageTooSmall, MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

void CCropDlg::keyPressEvent(QKeyEvent* event) {
    // Enter steps to the next field; the dialog stays open.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        focusNextChild();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Cancel and Escape both arrive here. The preview is a window of its own and does not vanish with
// the dialog, so it is hidden explicitly.
void CCropDlg::reject() {
    m_preview->hide();
    QDialog::reject();
}
