/*
 * Shows thumbnails in a list view and returns the row chosen by double click. The model holds
 * blank items that serve as row numbers, while the delegate paints straight from the dialog's
 * m_entries and m_cell. RunBrowseDlg fills the entries, and DoModal prepares the list before
 * running the dialog, because the cell size and the rows must exist before anything is painted.
 * Row i is entry i throughout, so the entries must not change while the dialog is open.
 */
#include "imageio/ui/BrowseDlg.h"

#include <QImage>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "platform/Strings.h"

namespace {

constexpr int IDS_BROWSE_CAPTION = 62104;

// Draws one entry: its thumbnail centred in the cell, its information text
// and its shortened name (red when selected).
class BrowseDelegate : public QStyledItemDelegate {
public:
    BrowseDelegate(const CBrowseDlg& dialog, QObject* parent)
        : QStyledItemDelegate(parent), m_dialog(dialog) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int i = index.row();
        // The model and m_entries are separate, so a row without an entry is left unpainted.
        if (i < 0 || static_cast<std::size_t>(i) >= m_dialog.m_entries.size()) {
            return;
        }
        const BrowseEntry& e = m_dialog.m_entries[static_cast<std::size_t>(i)];
        const BrowseItemLayout l = BrowseLayout(m_dialog.m_cell, e.thumbnail);
        const QPoint origin = option.rect.topLeft();
        painter->save();
        // Long texts stop at their own cell.
        painter->setClipRect(option.rect);
        // The plain background is used for selected cells too; selection shows in the text colour
        // alone.
        painter->fillRect(option.rect, option.palette.base());
        const BrowseThumbnail& t = e.thumbnail;
        // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16. The
        // size test below keeps QImage from reading past the pixels.
        const auto stride = static_cast<qsizetype>((3 * t.width + 3) / 4 * 4);
        if (t.width > 0 && t.height > 0 &&
            t.pixels.size() >=
                static_cast<std::size_t>(stride) * static_cast<std::size_t>(t.height)) {
            // QImage wraps the entry's buffer without copying it, so the buffer must outlive the
            // drawing.
            const QImage image(t.pixels.data(), t.width, t.height, stride, QImage::Format_BGR888);
            painter->drawImage(origin + QPoint(l.thumbnailX, l.thumbnailY), image);
        }
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        painter->setPen(selected ? QColor(255, 0, 0) : QColor(0, 0, 0));
        const QFontMetrics metrics(option.font);
        // drawText takes the baseline, so the ascent is added to the layout's top edge.
        painter->drawText(origin + QPoint(l.infoX, l.infoY + metrics.ascent()),
                          QString::fromStdString(e.info));
        painter->drawText(origin + QPoint(l.nameX, l.nameY + metrics.ascent()),
                          QString::fromStdString(BrowseDisplayName(e.name)));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        const BrowseItemLayout l = BrowseLayout(m_dialog.m_cell, {});
        return {l.itemWidth, l.itemHeight};
    }

private:
    const CBrowseDlg& m_dialog;
};

}  // namespace

CBrowseDlg::CBrowseDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromStdString(LoadString(IDS_BROWSE_CAPTION)));
    m_list = new QListView(this);
    m_list->setObjectName("1116");
    m_list->setViewMode(QListView::IconMode);
    // Cells fill a column downwards and then wrap into the next column.
    m_list->setFlow(QListView::TopToBottom);
    m_list->setWrapping(true);
    m_list->setMovement(QListView::Static);
    m_list->setResizeMode(QListView::Adjust);
    // This holds because sizeHint ignores the row and gives one size for all.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view does not own its delegate; the parent passed here frees it.
    m_list->setItemDelegate(new BrowseDelegate(*this, m_list));
    m_model = new QStandardItemModel(this);
    m_list->setModel(m_model);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    // The dialog's 459 x 341 units at its font.
    setMinimumSize(690, 550);
    connect(m_list, &QListView::doubleClicked, this,
            [this](const QModelIndex& index) { OnDblclkList(index); });
}

CBrowseDlg::~CBrowseDlg() = default;

void CBrowseDlg::OnInitDialog() {
    // A cell size set by the owner is kept; one computed here is also reused if the dialog is
    // opened again.
    if (m_cell.width == 0 && m_cell.height == 0) {
        m_cell = BrowseCellSize(m_entries);
    }
    // Clearing first keeps a second opening from doubling the rows.
    m_model->clear();
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        auto* item = new QStandardItem;
        item->setEditable(false);
        m_model->appendRow(item);
    }
    const BrowseItemLayout l = BrowseLayout(m_cell, {});
    m_list->setGridSize(QSize(l.itemWidth, l.itemHeight));
    // A starting selection outside the entries, such as -1, selects nothing.
    if (m_nSelection >= 0 && static_cast<std::size_t>(m_nSelection) < m_entries.size()) {
        m_list->setCurrentIndex(m_model->index(m_nSelection, 0));
    }
}

int CBrowseDlg::DoModal() {
    OnInitDialog();
    const int result = exec();
    if (result == QDialog::Accepted) {
        // The list's current row decides the result, so OnDblclkList sets it before accepting.
        const QModelIndex current = m_list->currentIndex();
        m_nSelection = current.isValid() ? current.row() : -1;
    }
    return result;
}

void CBrowseDlg::OnDblclkList(const QModelIndex& index) {
    m_nSelection = index.isValid() ? index.row() : -1;
    // A row outside the entries leaves the dialog open.
    if (m_nSelection >= 0 && static_cast<std::size_t>(m_nSelection) < m_entries.size()) {
        m_list->setCurrentIndex(index);
        accept();
    }
}

int RunBrowseDlg(const std::vector<BrowseEntry>& entries, int selection, QWidget* parent) {
    CBrowseDlg dlg(parent);
    dlg.m_entries = entries;
    dlg.m_nSelection = selection;
    // After a cancel m_nSelection still holds the starting selection, so the result has to be
    // checked first.
    return dlg.DoModal() == QDialog::Accepted ? dlg.m_nSelection : -1;
}
