/*
 * Shows the mapped colours as a table and the block's image as a preview that can be clicked to
 * add a colour. Both work on the global g_mappedColors: the table model keeps no rows of its own,
 * so each change to the list has to be followed by Refresh. A click in the preview goes through
 * m_pList to AddColor, which does both. The row in m_nSel is the shared selection that the edit
 * and delete commands act on. The highlight may be set from another thread and reaches the paint
 * code through two atomics and a queued update.
 */
#include "color/ui/MappedColorWindows.h"

#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>

#include "color/MappingColors.h"
#include "color/ui/ColorUiText.h"

using orv::colorui::TrPart;

namespace {

constexpr unsigned ID_MAPPING_EDIT = 20192;
constexpr unsigned ID_MAPPING_DELETE = 20193;
constexpr int kStrColorMenu = 64631;  // "Color|Edit|Delete"

QPixmap Swatch(int red, int green, int blue) {
    QPixmap swatch(42, 20);
    swatch.fill(QColor(red, green, blue));
    return swatch;
}

// The pointer leads into the list's own storage, so it is good only until the list changes. A row
// outside the list gives null, which covers a view still asking for a row that went before the
// reset.
const MappedColor* Entry(int row) {
    return row >= 0 && row < g_mappedColors.Count()
               ? &g_mappedColors.m_colors[static_cast<std::size_t>(row)]
               : nullptr;
}

}  // namespace

// ---- Model -------------------------------------------------------------------------------------

int CMappedColorModel::rowCount(const QModelIndex& parent) const {
    // Qt asks with a valid parent for child rows; a flat table must answer 0.
    return parent.isValid() ? 0 : g_mappedColors.Count();
}

int CMappedColorModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant CMappedColorModel::data(const QModelIndex& index, int role) const {
    const MappedColor* entry = Entry(index.row());
    if (entry == nullptr) {
        return {};
    }
    int r = 0, g = 0, b = 0;
    switch (role) {
        case Qt::DisplayRole:
            if (index.column() == 0) {
                return QString::fromStdString(MappedSourceText(*entry, m_nImageMode));
            }
            if (index.column() == 1) {
                return QString::fromStdString(MappedInkText(*entry, m_bPercent));
            }
            return QString::number(entry->m_nTolerance);
        case Qt::DecorationRole:
            if (index.column() == 0) {
                MappedSourceAsRgb(*entry, m_nImageMode, r, g, b);
                return Swatch(r, g, b);
            }
            if (index.column() == 1) {
                MappedCmykAsRgb(*entry, r, g, b);
                return Swatch(r, g, b);
            }
            return {};
        case Qt::ForegroundRole:
            // The view's own selection is switched off, so red text is what marks the row in
            // m_nSel.
            return QColor(index.row() == g_mappedColors.m_nSel ? Qt::red : Qt::black);
        default:
            return {};
    }
}

QVariant CMappedColorModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
        case 0:
            // Part 0 is followed by part 1 in mode 3 and by part 2 in any other mode.
            return TrPart(kStrMappingHeaders, 0) +
                   TrPart(kStrMappingHeaders, m_nImageMode == 3 ? 1 : 2);
        case 1:
            return TrPart(kStrMappingHeaders, 3);
        default:
            return TrPart(kStrMappingHeaders, 4);
    }
}

// Nothing happens between the two calls because the rows in g_mappedColors have already changed;
// the pair makes the view drop what it knew and ask again.
void CMappedColorModel::Reset() {
    beginResetModel();
    endResetModel();
}

// ---- List --------------------------------------------------------------------------------------

CMappedColorListCtrl::CMappedColorListCtrl(QWidget* parent) : QTableView(parent), m_model(this) {
    // The list is global, so creating this control empties it, as destroying it does. Colours have
    // to be loaded after construction.
    g_mappedColors.Clear();
    setModel(&m_model);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(42, 20));
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(22);
    horizontalHeader()->setStretchLastSection(true);
}

void CMappedColorListCtrl::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    // The columns share the list's width, so the tolerance stays in sight:
    // three eighths for the original colour, half for the mapping, an eighth
    // for the tolerance.
    const int width = viewport()->width();
    // A width of 403 gives 151, 201 and 50; the pixel lost in rounding goes to the last column,
    // which stretches.
    setColumnWidth(0, width * 3 / 8);
    setColumnWidth(1, width / 2);
    setColumnWidth(2, width / 8);
}

CMappedColorListCtrl::~CMappedColorListCtrl() {
    g_mappedColors.Clear();
}

void CMappedColorListCtrl::LoadFromView() {
    g_mappedColors.LoadFromView();
    Refresh();
}

int CMappedColorListCtrl::AddColor(const BYTE* colour, int mode) {
    const int added = g_mappedColors.AddColor(colour, mode);
    // Refreshes even when the colour was refused; the caller learns that from the result.
    Refresh();
    return added;
}

void CMappedColorListCtrl::Refresh() {
    m_model.Reset();
}

void CMappedColorListCtrl::SetImageMode(int mode) {
    m_model.m_nImageMode = mode;
    Refresh();
}

void CMappedColorListCtrl::SetPercent(bool percent) {
    m_model.m_bPercent = percent;
    Refresh();
}

int CMappedColorListCtrl::RowAt(QPoint point) const {
    const QModelIndex index = indexAt(point);
    return index.isValid() ? index.row() : -1;
}

void CMappedColorListCtrl::mousePressEvent(QMouseEvent* event) {
    QTableView::mousePressEvent(event);
    const int row = RowAt(event->position().toPoint());
    // A press with any button selects, and one below the last row sets -1, which clears the
    // selection.
    g_mappedColors.m_nSel = row;
    // Asks for the repaint before the menu opens, so the row can turn red while exec() waits.
    viewport()->update();
    if (event->button() != Qt::RightButton || row < 0) {
        return;
    }
    QMenu menu(this);
    QAction* edit = menu.addAction(TrPart(kStrColorMenu, 1));
    QAction* remove = menu.addAction(TrPart(kStrColorMenu, 2));
    QAction* chosen = menu.exec(event->globalPosition().toPoint());
    // exec() gives null when the menu is dismissed. There are only two entries, so a choice that
    // isn't Edit is Delete.
    if (chosen != nullptr && m_onCommand) {
        m_onCommand(chosen == edit ? ID_MAPPING_EDIT : ID_MAPPING_DELETE);
    }
    (void)remove;
    // The owner's command may have changed the list, so the rows are read again.
    Refresh();
}

void CMappedColorListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    const int row = RowAt(event->position().toPoint());
    g_mappedColors.m_nSel = row;
    if (row >= 0) {
        // Works on the row just stored in m_nSel, so the selection has to be set first.
        EditSelectedMappedColor();
    }
    Refresh();
    QTableView::mouseDoubleClickEvent(event);
}

// ---- Preview -----------------------------------------------------------------------------------

CMappingColorPreview::CMappingColorPreview(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::CrossCursor);
}

void CMappingColorPreview::SetImage(QImage image) {
    // paintEvent compares and writes pixels as three bytes, red first, and relies on this format.
    m_image = image.convertToFormat(QImage::Format_RGB888);
    // The new image may have the same geometry as the old one, which would otherwise keep the old
    // fitted copy in use.
    m_fitted = QImage();
    update();
}

void CMappingColorPreview::SetHighlight(bool on, int red, int green, int blue) {
    // The colour is stored before the flag, so a paint that sees this call's flag has its colour
    // too. Red 255, green 128, blue 0 is packed as 0xFF8000.
    m_nHighlight = (red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF);
    m_bHighlight = on;
    // Widgets may be updated only on their own thread; the queued call moves the update there.
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

// Painting and clicking both work out the fit here, so a click lands on the pixel that is shown.
// With no block selected the source is worked out from the image size alone.
static MappingPreviewGeometry Geometry(const QImage& image, int width, int height) {
    MappingPreviewGeometry g;
    const auto block = SelectedMappingBlock();
    MappingPreviewSource(image.width(), image.height(), block ? &*block : nullptr, g);
    FitMappingPreview(width, height, g);
    return g;
}

bool CMappingColorPreview::ClientToImage(QPoint point, int& x, int& y) const {
    return MappingClientToImage(Geometry(m_image, width(), height()), point.x(), point.y(), x, y);
}

void CMappingColorPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_image.isNull()) {
        return;
    }
    const MappingPreviewGeometry g = Geometry(m_image, width(), height());
    if (g.fittedWidth <= 0 || g.fittedHeight <= 0) {
        return;
    }
    // The fitted copy is made once per size; a blink step only marks a copy of it.
    const auto same = [](const MappingPreviewGeometry& a, const MappingPreviewGeometry& b) {
        return a.sourceX == b.sourceX && a.sourceY == b.sourceY && a.sourceWidth == b.sourceWidth &&
               a.sourceHeight == b.sourceHeight && a.fittedWidth == b.fittedWidth &&
               a.fittedHeight == b.fittedHeight;
    };
    if (m_fitted.isNull() || !same(g, m_fittedGeometry)) {
        // scaled() uses its fast mode by default, which picks existing pixels and blends none; the
        // exact colour comparison below depends on that.
        m_fitted = m_image.copy(g.sourceX, g.sourceY, g.sourceWidth, g.sourceHeight)
                       .scaled(g.fittedWidth, g.fittedHeight);
        m_fittedGeometry = g;
    }
    if (!m_bHighlight) {
        painter.drawImage(g.offsetX, g.offsetY, m_fitted);
        return;
    }
    // Marking a copy leaves m_fitted as it was for the next blink step.
    QImage shown = m_fitted.copy();
    {
        // Read once, since another thread may change it while the loop runs.
        const int rgb = m_nHighlight;
        BYTE r = 0, gr = 0, b = 0;
        HighlightColour(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF, r, gr, b);
        for (int y = 0; y < shown.height(); ++y) {
            // Rows can be padded at the end, so each one is fetched by scanLine instead of running
            // on from the last.
            uchar* line = shown.scanLine(y);
            for (int x = 0; x < shown.width(); ++x) {
                uchar* p = line + x * 3;
                if ((p[0] << 16 | p[1] << 8 | p[2]) == rgb) {
                    p[0] = r;
                    p[1] = gr;
                    p[2] = b;
                }
            }
        }
    }
    painter.drawImage(g.offsetX, g.offsetY, shown);
}

void CMappingColorPreview::mouseReleaseEvent(QMouseEvent* event) {
    int x = 0, y = 0;
    // ClientToImage has to come before the range checks because it sets x and y. Column 0 and row
    // 0 add nothing, and without an image the width of 0 lets no x through.
    if (event->button() == Qt::LeftButton && m_pList != nullptr &&
        ClientToImage(event->position().toPoint(), x, y) && x >= 1 && x < m_image.width() &&
        y >= 1 && y < m_image.height()) {
        const auto block = SelectedMappingBlock();
        // A block that can supply its raster values gives the colour in its own channels, for
        // instance four bytes of ink; otherwise the shown RGB pixel is taken as mode 3.
        if (block && block->rasterChannels > 0 && block->getRasterPixel) {
            BYTE pixel[kMappingPixelBytes] = {};
            block->getRasterPixel(x, y, pixel);
            m_pList->AddColor(pixel, block->rasterChannels);
        } else {
            const QRgb rgb = m_image.pixel(x, y);
            const BYTE pixel[3] = {static_cast<BYTE>(qRed(rgb)), static_cast<BYTE>(qGreen(rgb)),
                                   static_cast<BYTE>(qBlue(rgb))};
            m_pList->AddColor(pixel, 3);
        }
        if (parentWidget() != nullptr) {
            parentWidget()->update();
        }
    }
    QWidget::mouseReleaseEvent(event);
}
