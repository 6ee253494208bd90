/*
 * Divides the selected block into columns and rows, through numbers typed in a dialog or
 * boundaries dragged over a picture of the block. Both windows share one TileGrid held by the
 * dialog: the preview reads it to paint and hit-test, and changes it when a drag ends.
 * CTileDlg::Open has to come first, since it fills the grid from the model and hands the preview
 * its picture. Each later edit passes through TileRules, which updates the grid, and the lists and
 * the preview are then refreshed from it. The model's block is cut only by OnTileApply, so leaving
 * by another way cuts nothing.
 */
#include "layout/ui/TileDlg.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegion>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "layout/LayoutDialogRules.h"
#include "layout/LayoutModel.h"
#include "layout/ui/CropDlg.h"
#include "layout/ui/LayoutSizeDlgs.h"
#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Strings.h"

namespace r = LayoutDialogRules;
namespace t = TileRules;

namespace {

constexpr int kStrColumn = 61454;
constexpr int kStrWidthHeading = 61455;
constexpr int kStrRow = 61456;
constexpr int kStrHeightHeading = 61458;
constexpr int kStrTooManyTiles = 64359;
constexpr int kStrTile = 64360;
constexpr int kStrVertical = 64361;
constexpr int kStrHorizontal = 64362;
constexpr int kStrOverlap = 64363;
constexpr int kStrTotal = 64364;

// The edits get this rounded text, and OnEnter reads it back: a column of 33.3333 shows as 33.33,
// and pressing Enter on it enters 33.33.
QString TwoDecimals(double v) {
    return QString::fromStdString(orv::FormatC("%.2f", v));
}

// The label is also where the selected index is kept. SelectedIndex reads the number after the
// first space, so the text for textId must not contain a space itself.
QString SelectionLabel(int textId, int k) {
    return DialogText(textId) + QString::fromStdString(orv::FormatC(" %d:", k));
}

// The heading over a strip: the number's column and the size's column.
QWidget* StripHeading(int numberId, int sizeId, int listWidth, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* number = new QLabel(DialogText(numberId), box);
    // With the 180 pixel lists this gives 180 / 2 - 28 = 62 pixels to the number heading and
    // leaves 118 for the size.
    number->setFixedWidth(listWidth / 2 - 28);
    row->addWidget(number);
    row->addWidget(new QLabel(DialogText(sizeId), box), 1);
    return box;
}

}  // namespace

// ---- Preview ------------------------------------------------------------------------------

CTilePreviewDlg::CTilePreviewDlg(CTileDlg* dialog) : QWidget(dialog, Qt::Window), m_dialog(dialog) {
    setObjectName("10019");
    // Moves must arrive without a pressed button too, or the split cursor could not appear before
    // a drag.
    setMouseTracking(true);
    // paintEvent covers the exposed area with the picture, so Qt need not erase the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CTilePreviewDlg::Open(const t::TileDialogStart& start) {
    m_start = start;
    m_dragStart = m_last = QPoint(-1, -1);
    m_dragColumn = m_dragRow = -1;
    setWindowTitle(QString::fromStdString(start.title));
    RenderDisplayCopy();
}

// Renders the picture at the widget's current size, because paintEvent copies it pixel for pixel
// without scaling. The size is kept at 1 x 1 or more so that the QImage is valid, and without a
// source image the copy stays white.
void CTilePreviewDlg::RenderDisplayCopy() {
    m_display = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    m_display.fill(Qt::white);
    if (m_start.image == nullptr) {
        return;
    }
    const CTiledImage& image = *m_start.image;
    const t::SourceRect src = t::PreviewSource(m_start, image.m_nWidth, image.m_nHeight);
    StretchImageInto(m_display, image, m_display.rect(), src.x, src.y, src.width, src.height);
}

void CTilePreviewDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The height follows from the width, to keep the proportions of the full block. The inner
    // resize brings another resize event with the right height, and that one renders, so this pass
    // returns early. A height of 0 or less is not applied.
    const int h = t::PreviewClientHeight(width(), m_start.fullWidth, m_start.fullHeight);
    if (h != height() && h > 0) {
        resize(width(), h);
        return;
    }
    RenderDisplayCopy();
    update();
}

void CTilePreviewDlg::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // The picture must be drawn before the bands, since the inversion works on the pixels already
    // there. A partial repaint also starts from clean pixels this way, instead of inverting old
    // bands back.
    p.drawImage(event->rect().topLeft(), m_display, event->rect());
    const t::TileGrid& g = m_dialog->Grid();
    // Bands and lines invert what lies under them.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    // XOR with white turns a channel value of 200 into 55. Where two fills cross, the second
    // undoes the first and the picture's own colour shows again.
    const QColor invert(255, 255, 255);
    const int w = width();
    const int h = height();
    for (const t::Band& b : t::BoundaryBands(g.columns, g.overlapX, g.totalWidth, w)) {
        // A QRect made from two points includes both corners, so a band from 10 to 12 is 3 pixels
        // wide; hence also h - 1 for the last line.
        p.fillRect(QRect(QPoint(b.from, 0), QPoint(b.to, h - 1)), invert);
    }
    for (const t::Band& b : t::BoundaryBands(g.rows, g.overlapY, g.totalHeight, h)) {
        p.fillRect(QRect(QPoint(0, b.from), QPoint(w - 1, b.to)), invert);
    }
    if (m_dragColumn >= 0 || m_dragRow >= 0) {
        p.fillRect(DragLineArea(), invert);
    }
}

// The grid stays unchanged during a drag, so the press point and m_last fully determine the line.
// This lets mouseMoveEvent compute the old place again before it stores the new one.
QRect CTilePreviewDlg::DragLineArea() const {
    const t::TileGrid& g = m_dialog->Grid();
    if (m_dragColumn >= 0) {
        const double target = t::DragTarget(g.columns, g.overlapX, g.totalWidth, width(),
                                            m_dragColumn, m_dragStart.x(), m_last.x());
        return QRect(t::DragLine(target, g.totalWidth, width()), 0, 1, height());
    }
    if (m_dragRow >= 0) {
        const double target = t::DragTarget(g.rows, g.overlapY, g.totalHeight, height(), m_dragRow,
                                            m_dragStart.y(), m_last.y());
        return QRect(0, t::DragLine(target, g.totalHeight, height()), width(), 1);
    }
    return {};
}

// Columns are tried first, so where a column and a row boundary cross, the column is taken. A
// negative index from HotBoundary means that no boundary is near.
bool CTilePreviewDlg::HotAt(QPoint p, bool& column, int& index) const {
    if (!rect().contains(p)) {
        return false;
    }
    const t::TileGrid& g = m_dialog->Grid();
    index = t::HotBoundary(g.columns, g.overlapX, g.totalWidth, width(), p.x());
    if (index >= 0) {
        column = true;
        return true;
    }
    index = t::HotBoundary(g.rows, g.overlapY, g.totalHeight, height(), p.y());
    column = false;
    return index >= 0;
}

void CTilePreviewDlg::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    bool column = false;
    int index = -1;
    if (event->button() != Qt::LeftButton || !HotAt(p, column, index)) {
        return;
    }
    // Both points start equal, so the line begins with no displacement. Only one of the two drag
    // indexes is set, and the other stays at -1.
    m_dragStart = m_last = p;
    (column ? m_dragColumn : m_dragRow) = index;
    update();
}

void CTilePreviewDlg::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (m_dragColumn >= 0 || m_dragRow >= 0) {
        // Only the line's old and new place are painted again.
        const QRect before = DragLineArea();
        // DragLineArea depends on m_last, so the old rectangle has to be taken before this
        // assignment; otherwise the old line would stay on the screen.
        m_last = p;
        update(QRegion(before).united(DragLineArea()));
        return;
    }
    bool column = false;
    int index = -1;
    if (HotAt(p, column, index)) {
        setCursor(column ? Qt::SplitHCursor : Qt::SplitVCursor);
    } else {
        unsetCursor();
    }
}

void CTilePreviewDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || (m_dragColumn < 0 && m_dragRow < 0)) {
        return;
    }
    const QPoint p = event->position().toPoint();
    // Grid() returns a reference, so ApplyDrag changes the dialog's own grid. It takes the press
    // and release positions together with the window's extent, as the boundary is moved only here,
    // not during the drag.
    t::TileGrid& g = m_dialog->Grid();
    if (m_dragColumn >= 0) {
        t::ApplyDrag(g.columns, g.overlapX, g.totalWidth, width(), m_dragColumn, m_dragStart.x(),
                     p.x());
        m_dialog->FillColumnList();
    } else {
        t::ApplyDrag(g.rows, g.overlapY, g.totalHeight, height(), m_dragRow, m_dragStart.y(),
                     p.y());
        m_dialog->FillRowList();
    }
    // Cleared only after ApplyDrag has used the values; the repaint that follows then finds no
    // drag line.
    m_dragStart = m_last = QPoint(-1, -1);
    m_dragColumn = m_dragRow = -1;
    update();
}

void CTilePreviewDlg::closeEvent(QCloseEvent* event) {
    // The close box ends the tiling: both windows go.
    if (m_dialog->isVisible()) {
        // Hiding bypasses OnTileApply, so no tiles are cut.
        m_dialog->hide();
    }
    QWidget::closeEvent(event);
}

// ---- Dialog -------------------------------------------------------------------------------

CTileDlg::CTileDlg(QWidget* parent) : QDialog(parent, Qt::Window) {
    setObjectName("10018");
    setWindowTitle(DialogText(kStrTile));
    // Modality blocks the program's other windows, but the preview stays usable because it is a
    // child of this dialog.
    setWindowModality(Qt::ApplicationModal);
    m_preview = new CTilePreviewDlg(this);
    const auto edit = [this](const char* id, bool readOnly) {
        auto* e = new QLineEdit(this);
        e->setObjectName(id);
        e->setReadOnly(readOnly);
        return e;
    };
    m_totalWidth = edit("1563", true);
    m_colWidth = edit("1564", false);
    m_overlapX = edit("1572", false);
    m_totalHeight = edit("1566", true);
    m_rowHeight = edit("1567", false);
    m_overlapY = edit("1576", false);
    const int listWidth = 180;
    m_colList = new CColumnStrip(this);
    m_colList->setObjectName("1575");
    m_rowList = new CRowStrip(this);
    m_rowList->setObjectName("1577");
    for (CLabelStrip* strip :
         {static_cast<CLabelStrip*>(m_colList), static_cast<CLabelStrip*>(m_rowList)}) {
        strip->setFixedSize(listWidth, CLabelStrip::kRowHeight * 8);
        // The strips report back through ITileStripTarget, which ends in SetStripSelection and
        // FocusStripEdit.
        strip->SetTarget(this);
    }
    m_colLabel = new QLabel(SelectionLabel(kStrColumn, 1), this);
    m_colLabel->setObjectName("1570");
    m_rowLabel = new QLabel(SelectionLabel(kStrRow, 1), this);
    m_rowLabel->setObjectName("1569");

    // One group per direction: its list, total, selected size and overlap.
    const auto group = [&](int titleId, int numberId, int sizeId, CLabelStrip* strip,
                           QLineEdit* total, QLabel* selLabel, QLineEdit* size, QLineEdit* overlap,
                           const char* const units[3]) {
        // The grid layout has the heading in row 0, the strip in row 1 and the three label, edit
        // and unit lines in rows 2 to 4. Widgets created with the dialog as parent move to the
        // group box when they are added.
        auto* box = new QGroupBox(DialogText(titleId), this);
        auto* grid = new QGridLayout(box);
        grid->addWidget(StripHeading(numberId, sizeId, listWidth, box), 0, 0, 1, 3);
        grid->addWidget(strip, 1, 0, 1, 3);
        const std::pair<QWidget*, QLineEdit*> rows[3] = {
            {new QLabel(DialogText(kStrTotal), box), total},
            {selLabel, size},
            {new QLabel(DialogText(kStrOverlap), box), overlap}};
        for (int i = 0; i < 3; ++i) {
            grid->addWidget(rows[i].first, i + 2, 0);
            grid->addWidget(rows[i].second, i + 2, 1);
            auto* unit = new QLabel(box);
            // Open finds the unit labels by these names, so they must match the list of ids there.
            unit->setObjectName(units[i]);
            grid->addWidget(unit, i + 2, 2);
        }
        return box;
    };
    static const char* const kColUnits[3] = {"1583", "1584", "1585"};
    static const char* const kRowUnits[3] = {"1586", "1587", "1590"};
    auto* groups = new QHBoxLayout;
    groups->addWidget(group(kStrHorizontal, kStrColumn, kStrWidthHeading, m_colList, m_totalWidth,
                            m_colLabel, m_colWidth, m_overlapX, kColUnits));
    groups->addWidget(group(kStrVertical, kStrRow, kStrHeightHeading, m_rowList, m_totalHeight,
                            m_rowLabel, m_rowHeight, m_overlapY, kRowUnits));
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QDialogButtonBox::Ok);
    m_ok->setObjectName("1557");
    // Enter belongs to the edits (see keyPressEvent), so neither button is made an automatic
    // default.
    m_ok->setAutoDefault(false);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName("2");
    cancel->setAutoDefault(false);
    connect(m_ok, &QPushButton::clicked, this, [this] {
        if (OnTileApply()) {
            m_preview->hide();
            accept();
        }
    });
    connect(cancel, &QPushButton::clicked, this, &CTileDlg::reject);
    // textEdited is sent for typing only, so the setText calls in Open do not run OnOverlapEdited.
    connect(m_overlapX, &QLineEdit::textEdited, this, [this] { OnOverlapEdited(true); });
    connect(m_overlapY, &QLineEdit::textEdited, this, [this] { OnOverlapEdited(false); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addWidget(buttons);
}

// If StartTileDialog refuses, nothing is shown and the state of the previous opening stays as it
// was.
void CTileDlg::Open(CLayoutModel& model, int unitSetting, int screenWidth, int screenHeight) {
    t::TileDialogStart start;
    if (!t::StartTileDialog(model, unitSetting, start)) {
        return;
    }
    m_model = &model;
    m_unit = unitSetting;
    // A copy: edits change this grid and leave the model alone until the tiles are cut.
    m_grid = start.grid;
    const QString unitName = DialogText(r::UnitNameId(unitSetting));
    for (const char* id : {"1583", "1584", "1585", "1586", "1587", "1590"}) {
        findChild<QLabel*>(id)->setText(unitName);
    }
    m_totalWidth->setText(DialogNumber(m_grid.totalWidth));
    m_totalHeight->setText(DialogNumber(m_grid.totalHeight));
    m_overlapX->setText(DialogNumber(m_grid.overlapX));
    m_overlapY->setText(DialogNumber(m_grid.overlapY));
    m_ok->setEnabled(true);
    FillColumnList();
    FillRowList();
    SelectColumn(1);
    SelectRow(1);
    // Replaces the two-decimal text that SelectColumn has just set. front() relies on a started
    // grid having at least one column and one row.
    m_colWidth->setText(DialogNumber(r::RoundShown(m_grid.columns.front())));
    m_rowHeight->setText(DialogNumber(r::RoundShown(m_grid.rows.front())));

    // The dialog needs its final size here, since its width and height go into the placement
    // below.
    adjustSize();
    // The frame's share of the window: 816 outside and 800 inside give 16. Negative differences
    // are cut to 0 in the call.
    const int fx = m_preview->frameGeometry().width() - m_preview->width();
    const int fy = m_preview->frameGeometry().height() - m_preview->height();
    const t::TileWindows w =
        t::PlaceTileWindows(screenWidth, screenHeight, std::max(0, fx), std::max(0, fy), width(),
                            height(), start.fullWidth, start.fullHeight);
    // Comes before the resize because resizeEvent takes the block's proportions from the start
    // data stored here.
    m_preview->Open(start);
    m_preview->resize(w.clientWidth, w.clientHeight);
    m_preview->move(w.previewX, w.previewY);
    move(w.dialogX, w.dialogY);
    m_preview->show();
    show();
    m_colWidth->setFocus();
    m_colWidth->selectAll();
}

int CTileDlg::SelectedIndex(const QLabel* label) const {
    const QString text = label->text();
    const int space = text.indexOf(' ');
    // For a label ending in " 3:" the rest is "3:", and atoi stops at the colon and gives 3. A
    // label without a space counts as index 1.
    return space < 0 ? 1 : std::atoi(text.mid(space + 1).toStdString().c_str());
}

// Rebuilds the whole list from the grid and repaints what depends on it. The preview calls this
// too after a drag. The selection label and the size edit are not touched, so callers set them
// where needed.
void CTileDlg::FillColumnList() {
    orv::CListCellStore& store = m_colList->Store();
    store.DeleteAllRows();
    for (double v : m_grid.columns) {
        store.AddRow({"T", orv::FormatC("%7.2f", v)});
    }
    m_colList->update();
    m_preview->update();
    // There is no model until Open has succeeded once.
    if (m_model != nullptr) {
        m_model->Host().Invalidate();
    }
}

void CTileDlg::FillRowList() {
    orv::CListCellStore& store = m_rowList->Store();
    store.DeleteAllRows();
    for (double v : m_grid.rows) {
        store.AddRow({"T", orv::FormatC("%7.2f", v)});
    }
    m_rowList->update();
    m_preview->update();
    if (m_model != nullptr) {
        m_model->Host().Invalidate();
    }
}

void CTileDlg::SelectColumn(int k) {
    const int n = static_cast<int>(m_grid.columns.size());
    // The index is 1-based: with 3 columns, 5 becomes 3 and reads element 2. The inner max keeps
    // the upper bound at 1 for an empty list, as std::clamp needs bounds in order.
    k = std::clamp(k, 1, std::max(1, n));
    m_colLabel->setText(SelectionLabel(kStrColumn, k));
    if (n > 0) {
        m_colWidth->setText(TwoDecimals(m_grid.columns[static_cast<std::size_t>(k) - 1]));
    }
}

void CTileDlg::SelectRow(int k) {
    const int n = static_cast<int>(m_grid.rows.size());
    k = std::clamp(k, 1, std::max(1, n));
    m_rowLabel->setText(SelectionLabel(kStrRow, k));
    if (n > 0) {
        m_rowHeight->setText(TwoDecimals(m_grid.rows[static_cast<std::size_t>(k) - 1]));
    }
}

void CTileDlg::SetStripSelection(bool columns, const std::string& label, int /*value*/) {
    // The edit shows the listed size itself, not the strip's whole number.
    const QString text = QString::fromStdString(label);
    // Without a space indexOf gives -1, so the whole text is read from position 0. Text that is no
    // number gives 0, which the select methods raise to 1.
    const int k = std::atoi(text.mid(text.indexOf(' ') + 1).toStdString().c_str());
    if (columns) {
        SelectColumn(k);
    } else {
        SelectRow(k);
    }
}

void CTileDlg::FocusStripEdit(bool columns) {
    QLineEdit* e = columns ? m_colWidth : m_rowHeight;
    e->setFocus();
    e->selectAll();
}

void CTileDlg::OnEnter(bool columns) {
    double size = 0;
    double overlapX = 0;
    double overlapY = 0;
    // All three fields are read before the grid is touched, so a refused one leaves it unchanged.
    if (!ReadNumberField(columns ? m_colWidth : m_rowHeight, size) ||
        !ReadNumberField(m_overlapX, overlapX) || !ReadNumberField(m_overlapY, overlapY)) {
        return;
    }
    // Stored before the size is entered, so that the rule works with the overlaps now in the
    // edits.
    m_grid.overlapX = overlapX;
    m_grid.overlapY = overlapY;
    const int k = SelectedIndex(columns ? m_colLabel : m_rowLabel);
    const bool done =
        columns ? t::EnterColumnWidth(m_grid, k, size) : t::EnterRowHeight(m_grid, k, size);
    if (!done) {
        ShowMessageBox(LoadString(kStrTooManyTiles), MB_OK | MB_ICONWARNING);
    }
    // A reference to the grid's own list, so it shows the sizes as they are after the entry.
    const std::vector<double>& list = columns ? m_grid.columns : m_grid.rows;
    // The entry may have shortened the list: if 4 was selected and 3 columns remain, the third is
    // shown. The list must hold at least one size.
    const int shown = std::min(k, static_cast<int>(list.size()));
    if (columns) {
        FillColumnList();
        m_colLabel->setText(SelectionLabel(kStrColumn, shown));
        m_colWidth->setText(TwoDecimals(list[static_cast<std::size_t>(shown) - 1]));
    } else {
        FillRowList();
        m_rowLabel->setText(SelectionLabel(kStrRow, shown));
        m_rowHeight->setText(TwoDecimals(list[static_cast<std::size_t>(shown) - 1]));
    }
    FocusStripEdit(columns);
}

// Runs at each keystroke, so text that is not yet a number is passed over silently and the grid
// keeps its last overlap.
void CTileDlg::OnOverlapEdited(bool horizontal) {
    const std::optional<double> v =
        orv::ParseDouble((horizontal ? m_overlapX : m_overlapY)->text().trimmed().toStdString());
    if (!v || !std::isfinite(*v)) {
        return;  // a field on its way to a number
    }
    (horizontal ? m_grid.overlapX : m_grid.overlapY) = *v;
    const t::OverlapResult res =
        horizontal ? t::HorizontalOverlapChanged(m_grid) : t::VerticalOverlapChanged(m_grid);
    m_ok->setEnabled(res.okEnabled);
    if (res.tooMany) {
        ShowMessageBox(LoadString(kStrTooManyTiles), MB_OK | MB_ICONWARNING);
        return;
    }
    // The preview already shows the new overlap, while the lists keep their former rows until a
    // usable value is typed.
    if (!res.okEnabled) {
        m_preview->update();
        return;
    }
    if (horizontal) {
        // The change may have altered the number of columns, so the selection goes back to the
        // first one.
        FillColumnList();
        SelectColumn(1);
    } else {
        FillRowList();
        SelectRow(1);
    }
}

// The values read are only a check. CutTiles works from m_grid, which receives sizes through
// OnEnter or a drag and overlaps while they are typed.
bool CTileDlg::OnTileApply() {
    double v = 0;
    for (QLineEdit* e : {m_colWidth, m_rowHeight, m_overlapX, m_overlapY}) {
        if (!ReadNumberField(e, v)) {
            return false;
        }
    }
    if (m_model != nullptr) {
        t::CutTiles(*m_model, m_grid, m_unit);
    }
    return true;
}

void CTileDlg::keyPressEvent(QKeyEvent* event) {
    // Enter is not passed on to QDialog, which would press a default button. In a size edit it
    // enters the size; in an overlap edit it only moves the focus, as the overlap was taken over
    // during typing.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QWidget* focus = focusWidget();
        if (focus == m_colWidth || focus == m_rowHeight) {
            OnEnter(focus == m_colWidth);
        } else if (focus == m_overlapX || focus == m_overlapY) {
            focusNextChild();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

// Cancel, Escape and the dialog's close box all come through here, so the preview disappears with
// the dialog. hide() sends no close event, so the preview's closeEvent does not run.
void CTileDlg::reject() {
    m_preview->hide();
    QDialog::reject();
}
