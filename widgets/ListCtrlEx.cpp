/*
 * Shows a table whose cells live in a store, with sorting by header click and editing in place,
 * and beside it a strip of numbered labels. The model holds no data: it reads the list's store,
 * headings and alignments, so whoever changes those must also notify the model. Sorting reorders
 * the store itself, after which row numbers mean different rows; an open edit is therefore ended
 * first. A double click places a line edit over the cell, whose finished signal leads to EndEdit,
 * which writes the text and announces it. The label strip has a store of its own and passes a
 * clicked row on to its target.
 */
#include "widgets/ListCtrlEx.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <cstdlib>

#include "platform/CLocale.h"
#include "platform/Profile.h"
#include "platform/Strings.h"

namespace {

constexpr int kStrColumn = 61454;  // "Column"
constexpr int kStrRow = 61456;     // "Row"

QColor FromColorRef(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

}  // namespace

// ---- The model over the cell store -------------------------------------------------------------

class CListCtrlEx::Model : public QAbstractTableModel {
public:
    // The list is the model's parent, so Qt deletes the model with it and the reference stays
    // valid for as long as the model is used.
    explicit Model(CListCtrlEx& list) : QAbstractTableModel(&list), m_list(list) {}
    int rowCount(const QModelIndex& parent) const override {
        // A valid parent would be a cell, and cells of a flat table have no children.
        return parent.isValid() ? 0 : m_list.m_store.RowCount();
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : m_list.m_store.ColumnCount();
    }
    // Expects a valid index, as the alignment is looked up without a range check.
    QVariant data(const QModelIndex& index, int role) const override {
        const int r = index.row();
        const int c = index.column();
        switch (role) {
            case Qt::DisplayRole:
                return QString::fromStdString(m_list.m_store.Text(r, c));
            case Qt::ForegroundRole: {
                const COLORREF colour = m_list.m_store.TextColour(r, c);
                // The default colour stands for "none set": an empty variant lets the view use its
                // palette.
                return colour == orv::kDefaultCellColour ? QVariant()
                                                         : QVariant(FromColorRef(colour));
            }
            case Qt::BackgroundRole: {
                const COLORREF colour = m_list.m_store.BackColour(r, c);
                return colour == orv::kDefaultCellColour ? QVariant()
                                                         : QVariant(FromColorRef(colour));
            }
            case Qt::TextAlignmentRole:
                return QVariant::fromValue(m_list.m_alignments[static_cast<std::size_t>(c)] |
                                           Qt::AlignVCenter);
            default:
                return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 ||
            section >= static_cast<int>(m_list.m_headings.size())) {
            return {};
        }
        if (role == Qt::DisplayRole) {
            return QString::fromStdString(m_list.m_headings[static_cast<std::size_t>(section)]);
        }
        if (role == Qt::TextAlignmentRole) {
            return QVariant::fromValue(m_list.m_alignments[static_cast<std::size_t>(section)] |
                                       Qt::AlignVCenter);
        }
        return {};
    }
    // Called once the store has already changed. The view forgets its selection and reads
    // everything anew.
    void Reset() {
        beginResetModel();
        endResetModel();
    }
    void RowsAppended(int row) {
        beginInsertRows({}, row, row);
        endInsertRows();
    }
    // Must come before the store drops the row, with EndRemove after it, so that the view can
    // adjust its selection and indexes against the old row count.
    void BeginRemove(int row) { beginRemoveRows({}, row, row); }
    void EndRemove() { endRemoveRows(); }
    void CellChanged(int row, int column) {
        const QModelIndex i = index(row, column);
        emit dataChanged(i, i);
    }

private:
    CListCtrlEx& m_list;
};

// ---- CListHeaderCtrl
// ------------------------------------------------------------------------------

CListHeaderCtrl::CListHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setObjectName("ListHeader");
    setSectionsClickable(true);
    // Without this the style's own minimum would keep narrow columns wider than asked.
    setMinimumSectionSize(0);
}

void CListHeaderCtrl::MarkColumn(int column, int ascending) {
    m_column = column;
    m_direction = ascending;
    // A header view paints on its viewport, so it is the viewport that must be updated.
    viewport()->update();
}

// Sections other than the marked one are left to Qt. The marked one is drawn by hand: background,
// label, then a triangle at the right whose size follows the header's height.
void CListHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (logicalIndex != m_column) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    painter->save();
    painter->setClipRect(rect);
    painter->fillRect(rect, palette().button());
    const int m = rect.height() / 4;
    // A quarter of the height is the unit: at 24 pixels m is 6, so the label starts 6 pixels in
    // and leaves 24 free on the right for the triangle.
    QRect text = rect.adjusted(m, 0, -m - 3 * m, 0);
    const QString label = model()->headerData(logicalIndex, Qt::Horizontal).toString();
    const auto align = Qt::Alignment(
        model()->headerData(logicalIndex, Qt::Horizontal, Qt::TextAlignmentRole).toInt());
    if (text.width() > 0) {
        painter->setPen(palette().buttonText().color());
        painter->drawText(text, (align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter,
                          fontMetrics().elidedText(label, Qt::ElideRight, text.width()));
    }
    const int r = rect.right();
    const int b = rect.bottom();
    const int t = rect.top();
    const QColor light = palette().light().color();
    const QColor dark = palette().dark().color();
    // Ascending points up. With a height of 24, top 0 and right edge 99, the apex is near (87, 6)
    // and the base runs from x 93 to 79 at y 16. Light right and bottom edges against a dark left
    // one give the relief.
    if (m_direction == 1) {
        painter->setPen(light);
        painter->drawLine(r - 2 * m, t + m, r - m, b - m - 1);
        painter->drawLine(r - m, b - m - 1, r - 3 * m - 2, b - m - 1);
        painter->setPen(dark);
        painter->drawLine(r - 3 * m - 1, b - m - 1, r - 2 * m, t + m - 1);
    } else {
        // Any other direction points down: the dark base lies along the top and the sides meet at
        // b - m.
        painter->setPen(light);
        painter->drawLine(r - m - 1, t + m, r - 2 * m - 1, b - m);
        painter->setPen(dark);
        painter->drawLine(r - 2 * m - 2, b - m, r - 3 * m - 1, t + m);
        painter->drawLine(r - 3 * m - 1, t + m, r - m - 1, t + m);
    }
    // Takes back the clip and pen, which would otherwise carry over to the sections painted next
    // with this painter.
    painter->restore();
}

// ---- CListEditCell
// ---------------------------------------------------------------------------------

CListEditCell::CListEditCell(QWidget* parent) : QLineEdit(parent) {
    setObjectName("ListEditCell");
    // The application's face at 12 pixels; Chinese texts take the CJK face
    // fontconfig puts behind it.
    QFont f = QApplication::font();
    f.setPixelSize(12);
    setFont(f);
}

// Return and Enter finish with 1, Escape with 0. These keys do not reach the base class and the
// event stays accepted, so a surrounding dialog does not act on them as well. m_done lets finished
// go out once only, although hiding the edit afterwards also costs it the focus.
void CListEditCell::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Escape) {
        m_bCommit = event->key() == Qt::Key_Escape ? 0 : 1;
        if (!m_done) {
            m_done = true;
            emit finished(m_bCommit);
        }
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CListEditCell::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (!m_done) {
        m_done = true;
        // Losing the focus cancels: the typed text is dropped unless Return or Enter came first.
        emit finished(0);
    }
}

// ---- CListCtrlEx
// -------------------------------------------------------------------------------------

CListCtrlEx::CListCtrlEx(QWidget* parent) : QTableView(parent) {
    setObjectName("ListCtrlEx");
    m_model = new Model(*this);
    setModel(m_model);
    m_header = new CListHeaderCtrl(this);
    setHorizontalHeader(m_header);
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Qt's own cell editors stay off because BeginEdit supplies the editor.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    connect(m_header, &QHeaderView::sectionClicked, this, &CListCtrlEx::OnHeaderClicked);
}

CListCtrlEx::~CListCtrlEx() = default;

// Appends the parsed columns after the existing ones, left-aligned. It stops with 0 at the first
// refusal, and the columns inserted until then remain.
int CListCtrlEx::SetColumns(const std::string& columns) {
    for (const orv::ListColumn& c : orv::ParseColumnList(columns)) {
        if (InsertColumn(ColumnCount(), c.name, Qt::AlignLeft, c.width) < 0) {
            return 0;
        }
    }
    return 1;
}

int CListCtrlEx::SetColumns(int stringId) {
    return SetColumns(LoadString(stringId));
}

int CListCtrlEx::InsertColumn(int index, const std::string& heading, Qt::Alignment alignment,
                              int width) {
    // The rows keep one text per column: the columns change only while none exist.
    if (index < 0 || m_store.RowCount() != 0) {
        return -1;
    }
    const int old = ColumnCount();
    // A column inserted among the others moves those from its index on one
    // place right; one at or past the end makes the count index + 1.
    const bool among = index < old;
    // With three columns, index 1 gives four, and index 5 gives six, of which 3 and 4 are blank
    // fillers.
    const int count = among ? old + 1 : index + 1;
    // The store is asked before headings and alignments are touched, so a refusal leaves them as
    // they were.
    if (!m_store.SetColumnCount(count)) {
        return -1;
    }
    // The header keeps widths and hidden flags by position and does not know which column moved.
    // They are read here, shifted along with the headings and set again after the reset.
    std::vector<int> widths;
    std::vector<bool> hidden;
    for (int c = 0; c < old; ++c) {
        widths.push_back(columnWidth(c));
        hidden.push_back(isColumnHidden(c));
    }
    const auto at = static_cast<std::size_t>(index);
    if (among) {
        m_headings.insert(m_headings.begin() + index, heading);
        m_alignments.insert(m_alignments.begin() + index, alignment);
        widths.insert(widths.begin() + index, width);
        // A width of zero or less means a hidden column, here as in LoadState.
        hidden.insert(hidden.begin() + index, width <= 0);
    } else {
        // Resizing also creates the fillers between the old end and index, with empty headings and
        // left alignment.
        m_headings.resize(static_cast<std::size_t>(count));
        m_alignments.resize(static_cast<std::size_t>(count), Qt::AlignLeft);
        m_headings[at] = heading;
        m_alignments[at] = alignment;
    }
    m_model->Reset();
    for (std::size_t c = 0; c < widths.size(); ++c) {
        setColumnWidth(static_cast<int>(c), widths[c]);
        setColumnHidden(static_cast<int>(c), hidden[c]);
    }
    setColumnWidth(index, width);
    setColumnHidden(index, width <= 0);
    return index;
}

int CListCtrlEx::AddRow(const std::vector<std::string>& texts) {
    const int row = m_store.AddRow(texts);
    m_model->RowsAppended(row);
    return row;
}

void CListCtrlEx::DeleteRow(int row) {
    if (row < 0 || row >= RowCount()) {
        return;
    }
    // The removal is announced before the store changes and completed after it; the model's begin
    // and end calls must enclose the deletion.
    m_model->BeginRemove(row);
    m_store.DeleteRow(row);
    m_model->EndRemove();
}

void CListCtrlEx::DeleteAllRows() {
    // The open edit refers to a row that is about to vanish, so it is closed without writing its
    // text.
    EndEdit(0);
    m_store.DeleteAllRows();
    m_model->Reset();
}

int CListCtrlEx::SetCellText(int row, int column, const std::string& text) {
    if (!m_store.SetCellText(row, column, text)) {
        return 0;
    }
    m_model->CellChanged(row, column);
    return 1;
}

void CListCtrlEx::SetCellColors(int row, int column, COLORREF text, COLORREF back) {
    if (m_store.SetCellColors(row, column, text, back)) {
        m_model->CellChanged(row, column);
    }
}

// The rectangle is in viewport coordinates. A hidden column yields an invalid one and so false,
// while a cell scrolled out of sight still has a valid one outside the viewport.
bool CListCtrlEx::GetCellRect(int row, int column, QRect& rect) const {
    if (row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount()) {
        return false;
    }
    rect = visualRect(m_model->index(row, column));
    return rect.isValid();
}

bool CListCtrlEx::SetSortColumn(int column) {
    if (column < 0 || column >= ColumnCount()) {
        return false;
    }
    // Only remembers the column; rows and header mark change at the next Sort or Resort.
    m_nSortColumn = column;
    return true;
}

int CListCtrlEx::Sort(int column, int ascending) {
    if (!m_bSortEnabled || column < 0 || column >= ColumnCount()) {
        return 0;
    }
    // The edit remembers its cell by row number, which the new order would point at another row.
    EndEdit(0);
    m_nSortColumn = column;
    m_nSortAscending = ascending;
    m_header->MarkColumn(column, ascending);
    // Only the value 1 sorts ascending; anything else is descending.
    m_store.Sort(column, ascending == 1);
    m_model->Reset();
    return 1;
}

// Repeats the last order, for use after texts have changed. A negative sort column means there is
// none yet, and nothing happens.
void CListCtrlEx::Resort() {
    if (m_nSortColumn >= 0) {
        Sort(m_nSortColumn, m_nSortAscending);
    }
}

void CListCtrlEx::OnHeaderClicked(int column) {
    // Another click on the column sorted ascending turns it descending; any other click starts
    // ascending. While sorting is disabled Sort stores nothing, so refused clicks do not flip the
    // direction.
    const int ascending = (column == m_nSortColumn && m_nSortAscending == 1) ? 0 : 1;
    Sort(column, ascending);
}

void CListCtrlEx::SetRowHeight(int pixels) {
    if (pixels > 0) {
        // The hidden vertical header still governs row heights. Its minimum is lowered first, to
        // at most the wanted height: 18 sets a minimum of 4, and 2 sets 2.
        verticalHeader()->setMinimumSectionSize(std::min(pixels, 4));
        verticalHeader()->setDefaultSectionSize(pixels);
    }
}

void CListCtrlEx::SetMultiSelection(bool on) {
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection
                        : QAbstractItemView::SingleSelection);
}

// The selection model promises no order, so the topmost row is searched for. The result is -1 when
// nothing is selected.
int CListCtrlEx::SelectedRow() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    int best = -1;
    for (const QModelIndex& i : rows) {
        if (best < 0 || i.row() < best) {
            best = i.row();
        }
    }
    return best;
}

void CListCtrlEx::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!m_bEditEnabled) {
        QTableView::mouseDoubleClickEvent(event);
        return;
    }
    // An edit still open elsewhere is dropped before the click is located, even if the click hits
    // no cell.
    EndEdit(0);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) {
        QTableView::mouseDoubleClickEvent(event);
        return;
    }
    BeginEdit(index.row(), index.column());
}

// Column 0 cannot be edited, and GetCellRect turns away cells out of range or hidden. An earlier
// edit is closed unsaved before the new row and column are recorded, since EndEdit reads those
// same fields.
bool CListCtrlEx::BeginEdit(int row, int column) {
    if (!m_bEditEnabled || column <= 0) {
        return false;
    }
    QRect rect;
    if (!GetCellRect(row, column, rect)) {
        return false;
    }
    EndEdit(0);
    m_nEditRow = row;
    m_nEditColumn = column;
    // The viewport is the parent because the cell's rectangle is in its coordinates.
    m_edit = new CListEditCell(viewport());
    m_edit->setGeometry(rect);
    m_edit->setText(QString::fromStdString(m_store.Text(row, column)));
    connect(m_edit, &CListEditCell::finished, this, [this](int commit) { EndEdit(commit); });
    m_edit->show();
    m_edit->setFocus();
    m_edit->selectAll();
    return true;
}

void CListCtrlEx::EndEdit(int commit) {
    if (m_edit == nullptr) {
        return;
    }
    CListEditCell* edit = m_edit;
    // Cleared before the edit is hidden: hiding can take its focus, which emits finished and
    // enters EndEdit again, where the null pointer stops it. Row and column are copied because a
    // receiver of cellCommitted may begin another edit.
    m_edit = nullptr;
    const int row = m_nEditRow;
    const int column = m_nEditColumn;
    if (commit) {
        std::string text = edit->text().toStdString();
        // A cell committed empty is stored as "0".
        if (text.empty()) {
            text = "0";
        }
        SetCellText(row, column, text);
        m_bModified = 1;
    }
    // The edit may be inside one of its own handlers: it goes once they return.
    edit->hide();
    edit->deleteLater();
    // Sent last, when the text is stored and no edit is open, so a receiver can read the cell or
    // call BeginEdit.
    if (commit) {
        emit cellCommitted(row, column);
    }
}

// The columns must have been inserted beforehand, since the saved block is decoded against their
// count. If it is absent, empty or cannot be decoded, the present widths stay.
void CListCtrlEx::LoadState() {
    const auto block = GetProfileBinary("ListCtrls", std::to_string(m_nControlId));
    if (!block || block->empty()) {
        return;
    }
    const auto widths = orv::DecodeColumnState(*block, ColumnCount());
    if (!widths) {
        return;
    }
    for (int c = 0; c < ColumnCount(); ++c) {
        const int w = (*widths)[static_cast<std::size_t>(c)];
        setColumnWidth(c, w);
        setColumnHidden(c, w <= 0);
    }
    m_header->viewport()->update();
}

void CListCtrlEx::SaveState() const {
    std::vector<int> widths;
    for (int c = 0; c < ColumnCount(); ++c) {
        // Hidden columns are saved as width 0, which LoadState turns back into hidden.
        widths.push_back(isColumnHidden(c) ? 0 : columnWidth(c));
    }
    const std::vector<BYTE> block = orv::EncodeColumnState(widths);
    WriteProfileBinary("ListCtrls", std::to_string(m_nControlId), block);
}

// ---- Label strips
// ------------------------------------------------------------------------------------

CLabelStrip::CLabelStrip(bool columns, QWidget* parent) : QWidget(parent), m_columns(columns) {
    setObjectName(columns ? "ColumnStrip" : "RowStrip");
    // The label text is read from column 1; the number in front of it comes from the row's
    // position.
    m_store.SetColumnCount(2);
    // Qt then leaves the background alone, so paintEvent has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int CLabelStrip::RowAt(QPoint point) const {
    // Negative y is refused before the division, which would round -1 towards zero and report row
    // 0.
    if (point.y() < 0 || point.x() < 0 || point.x() >= width()) {
        return -1;
    }
    const int row = point.y() / kRowHeight;
    return row < m_store.RowCount() ? row : -1;
}

void CLabelStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    for (int row = 0; row < m_store.RowCount(); ++row) {
        const QRect r(0, row * kRowHeight, width(), kRowHeight);
        const bool selected = row == m_selected;
        painter.fillRect(r, selected ? palette().highlight() : palette().base());
        painter.setPen(selected ? QColor(255, 255, 255) : QColor(0, 0, 0));
        painter.drawText(
            r.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop,
            QString::number(row + 1) + "     " + QString::fromStdString(m_store.Text(row, 1)));
    }
}

void CLabelStrip::mousePressEvent(QMouseEvent* event) {
    const int row = RowAt(event->position().toPoint());
    // A click beside the rows stores -1 and so clears the highlight, but the target is not told.
    m_selected = row;
    update();
    if (row < 0 || m_target == nullptr) {
        return;
    }
    // Rows count from 0 and labels from 1, so row 2 of a column strip gives "Column 3:" in
    // English.
    const std::string label =
        LoadString(m_columns ? kStrColumn : kStrRow) + " " + orv::FormatC("%d:", row + 1);
    // A text that does not begin with a number yields 0.
    const int value = std::atoi(m_store.Text(row, 1).c_str());
    m_target->SetStripSelection(m_columns, label, value);
    m_target->FocusStripEdit(m_columns);
}
