/*
 * A table whose cells are edited in place by a line edit laid over the clicked cell. Fill loads a
 * flat, row-major list of texts whose first row holds the column titles, and ReadCells writes the
 * cells back in the same layout. A mouse release ends an open edit and starts the next through
 * BeginEdit, which toggles mark columns directly and opens an editor for the others. At most one
 * edit is tracked, in m_edit with its row and column; EndEdit commits it and runs before the table
 * is refilled, read, cleared or scrolled.
 */
#include "widgets/EditListCtrl.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "platform/Strings.h"

// The viewport is the parent so that the editor shares the coordinates visualRect returns.
CInPlaceEdit::CInPlaceEdit(CEditListCtrl* list) : QLineEdit(list->viewport()), m_list(list) {
    setObjectName("inPlaceEdit");
}

void CInPlaceEdit::keyPressEvent(QKeyEvent* event) {
    // There is no cancel: Esc, like Enter, ends the edit with what it holds.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        m_list->EndEdit();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CInPlaceEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    QHeaderView* header = m_list->horizontalHeader();
    // A pressed button with the pointer over the header means the focus went to a column drag, not
    // to another cell.
    if (QApplication::mouseButtons() != Qt::NoButton &&
        header->rect().contains(header->mapFromGlobal(QCursor::pos()))) {
        // A column divider is being dragged: stay over the cell and keep the edit.
        m_list->FollowEditedCell();
        setFocus();
        return;
    }
    m_list->EndEdit();
}

namespace {

constexpr int IDS_LIST_MARKED = 67275;    // "Y"
constexpr int IDS_LIST_UNMARKED = 67276;  // "N"

}  // namespace

CEditListCtrl::CEditListCtrl(QWidget* parent)
    : QTableWidget(parent),
      m_strChecked(LoadString(IDS_LIST_MARKED)),
      m_strUnchecked(LoadString(IDS_LIST_UNMARKED)),
      m_strChosen(m_strChecked),
      m_strNotChosen(m_strUnchecked) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Resizing a column moves or widens the edited cell, so the editor is placed again.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { FollowEditedCell(); });
}

CEditListCtrl::~CEditListCtrl() = default;

// Only these five spellings count; "yES" or a text with spaces around it is false.
bool CEditListCtrl::IsTrueText(const std::string& text) {
    return text == "y" || text == "Y" || text == "yes" || text == "YES" || text == "Yes";
}

int CEditListCtrl::KindOf(int column) const {
    // Columns without a known kind are centred and edited as text.
    return column >= 0 && column < static_cast<int>(m_pKinds.size())
               ? m_pKinds[static_cast<std::size_t>(column)]
               : kCentred;
}

std::string CEditListCtrl::Text(int row, int column) const {
    const QTableWidgetItem* cell = item(row, column);
    return cell != nullptr ? cell->text().toStdString() : std::string();
}

Qt::Alignment CEditListCtrl::AlignmentOf(int column) const {
    switch (KindOf(column)) {
        case kLeft:
            return Qt::AlignLeft | Qt::AlignVCenter;
        case kRight:
            return Qt::AlignRight | Qt::AlignVCenter;
        default:
            return Qt::AlignHCenter | Qt::AlignVCenter;
    }
}

void CEditListCtrl::SetTypedCells(int rows, int columns, const std::vector<int>& kinds,
                                  const std::vector<int>& readOnly,
                                  const std::vector<std::string>& cells) {
    Fill(rows, columns, kinds, readOnly, cells, true);
}

void CEditListCtrl::SetCells(int rows, int columns, const std::vector<int>& kinds,
                             const std::vector<int>& readOnly,
                             const std::vector<std::string>& cells) {
    Fill(rows, columns, kinds, readOnly, cells, false);
}

void CEditListCtrl::Fill(int rows, int columns, const std::vector<int>& kinds,
                         const std::vector<int>& readOnly, const std::vector<std::string>& cells,
                         bool typed) {
    // Ends the edit while its cell still exists; later the old text would land in the new
    // contents.
    EndEdit();
    // Negative counts become 0 before the casts below, which would turn them into huge sizes.
    rows = std::max(rows, 0);
    columns = std::max(columns, 0);
    m_pKinds.assign(static_cast<std::size_t>(columns), kCentred);
    m_pReadOnly.assign(static_cast<std::size_t>(columns), 0);
    // Short lists leave the remaining columns centred and editable; surplus entries are ignored.
    std::copy_n(kinds.begin(), std::min<std::size_t>(kinds.size(), m_pKinds.size()),
                m_pKinds.begin());
    std::copy_n(readOnly.begin(), std::min<std::size_t>(readOnly.size(), m_pReadOnly.size()),
                m_pReadOnly.begin());
    auto cellText = [&](int r, int c) -> std::string {
        // With 3 columns, table row 1, column 2 is asked for as row 2 and found at 2 * 3 + 2 = 8.
        // A list that is too short yields empty cells.
        const auto i = static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) +
                       static_cast<std::size_t>(c);
        return i < cells.size() ? cells[i] : std::string();
    };
    setColumnCount(columns);
    setRowCount(rows);
    QStringList titles;
    for (int c = 0; c < columns; ++c) {
        titles << QString::fromStdString(cellText(0, c));
    }
    setHorizontalHeaderLabels(titles);
    for (int c = 0; c < columns; ++c) {
        const int kind = KindOf(c);
        // A choice column shows exactly one chosen row: the first with a true text, or the last
        // row if there is none. With 4 rows and no mark, row 3 is chosen.
        int chosen = -1;
        if (typed && kind == kChoice) {
            for (int r = 0; r < rows && chosen < 0; ++r) {
                if (IsTrueText(cellText(r + 1, c))) {
                    chosen = r;
                }
            }
            if (chosen < 0) {
                chosen = rows - 1;
            }
        }
        for (int r = 0; r < rows; ++r) {
            std::string text = cellText(r + 1, c);
            if (typed && kind == kCheck) {
                text = IsTrueText(text) ? m_strChecked : m_strUnchecked;
            } else if (typed && kind == kChoice) {
                text = r == chosen ? m_strChosen : m_strNotChosen;
            }
            auto* cell = new QTableWidgetItem(QString::fromStdString(text));
            cell->setTextAlignment(AlignmentOf(c));
            setItem(r, c, cell);
        }
    }
    SizeColumns(!typed);
}

// Shares the viewport's width among the columns by their widest text, title included. Weighting
// shifts room from the first column to the second: texts 100, 100 and 200 wide in a viewport of
// 800 give a scale of 2 and widths of 80, 320 and 400.
void CEditListCtrl::SizeColumns(bool weighted) {
    const int columns = columnCount();
    if (columns == 0) {
        return;
    }
    const QFontMetrics metrics(font());
    std::vector<double> widest(static_cast<std::size_t>(columns), 0.0);
    double sum = 0.0;
    for (int c = 0; c < columns; ++c) {
        const QTableWidgetItem* title = horizontalHeaderItem(c);
        int w = title != nullptr ? metrics.horizontalAdvance(title->text()) : 0;
        for (int r = 0; r < rowCount(); ++r) {
            w = std::max(w, metrics.horizontalAdvance(QString::fromStdString(Text(r, c))));
        }
        double share = w;
        if (weighted && c < 2) {
            share *= c == 0 ? 0.4 : 1.6;
        }
        widest[static_cast<std::size_t>(c)] = share;
        // The sum takes the unweighted width, so the weights do not change the scale.
        sum += w;
    }
    // Without any text there is nothing to divide by, and the columns keep their widths.
    if (sum <= 0.0) {
        return;
    }
    const double scale = viewport()->width() / sum;
    for (int c = 0; c < columns; ++c) {
        setColumnWidth(c, static_cast<int>(widest[static_cast<std::size_t>(c)] * scale));
    }
}

int CEditListCtrl::ReadCells(std::vector<std::string>& cells) {
    // Commits the open edit so that its text is among the cells read.
    EndEdit();
    const int columns = columnCount();
    const std::size_t needed =
        static_cast<std::size_t>(rowCount() + 1) * static_cast<std::size_t>(columns);
    // The list only grows: entries past the table stay, and so do the titles in the first row,
    // which the loop below does not write.
    if (cells.size() < needed) {
        cells.resize(needed);
    }
    for (int r = 0; r < rowCount(); ++r) {
        for (int c = 0; c < columns; ++c) {
            std::string text = Text(r, c);
            // Only mark columns map their labels: an ink named "Y" stays "Y".
            const int kind = KindOf(c);
            if (kind == kCheck || kind == kChoice) {
                if (text == m_strChecked || text == m_strChosen) {
                    text = "y";
                } else if (text == m_strUnchecked || text == m_strNotChosen) {
                    text = "n";
                }
            }
            cells[static_cast<std::size_t>(r + 1) * static_cast<std::size_t>(columns) +
                  static_cast<std::size_t>(c)] = std::move(text);
        }
    }
    return columns;
}

void CEditListCtrl::ClearList() {
    // The edit ends first, while its cell and position are still valid.
    EndEdit();
    setRowCount(0);
    setColumnCount(0);
    m_pKinds.clear();
    m_pReadOnly.clear();
}

void CEditListCtrl::BeginEdit(int row, int column) {
    QTableWidgetItem* cell = item(row, column);
    if (cell == nullptr) {
        return;
    }
    const int kind = KindOf(column);
    // A mark flips at once without an editor; any text other than the checked label becomes
    // checked.
    if (kind == kCheck) {
        cell->setText(QString::fromStdString(
            cell->text().toStdString() == m_strChecked ? m_strUnchecked : m_strChecked));
        return;
    }
    // Clicking a row chooses it and clears all others; clicking the chosen row again leaves it
    // chosen.
    if (kind == kChoice) {
        for (int r = 0; r < rowCount(); ++r) {
            if (QTableWidgetItem* other = item(r, column)) {
                other->setText(QString::fromStdString(r == row ? m_strChosen : m_strNotChosen));
            }
        }
        return;
    }
    // The position must be set before FollowEditedCell, which places the editor by it. An earlier
    // edit has to be ended by then, because m_edit is overwritten.
    m_nEditRow = row;
    m_nEditCol = column;
    m_edit = new CInPlaceEdit(this);
    m_edit->setAlignment(AlignmentOf(column));
    m_edit->setFont(font());
    m_edit->setText(cell->text());
    FollowEditedCell();
    m_edit->show();
    m_edit->setFocus();
    m_edit->selectAll();
}

void CEditListCtrl::FollowEditedCell() {
    if (m_edit == nullptr) {
        return;
    }
    QRect rect = visualRect(model()->index(m_nEditRow, m_nEditCol));
    // Insets the editor by 5 pixels on each side, so a cell 60 wide gets an editor 50 wide. Cells
    // of 10 or less are covered fully, as the inset would leave no width.
    if (rect.width() > 10) {
        rect.adjust(5, 0, -5, 0);
    }
    m_edit->setGeometry(rect);
}

void CEditListCtrl::EndEdit() {
    if (m_edit == nullptr) {
        return;
    }
    CInPlaceEdit* edit = m_edit;
    // Cleared before the editor is hidden: hiding takes its focus away, and the EndEdit called
    // from focusOutEvent then returns at once instead of committing twice.
    m_edit = nullptr;
    // If the cell is gone, the text is dropped.
    if (QTableWidgetItem* cell = item(m_nEditRow, m_nEditCol)) {
        cell->setText(edit->text());
    }
    m_nEditRow = -1;
    m_nEditCol = -1;
    edit->hide();
    // Deleted later: EndEdit may run inside the editor's own focus or key event.
    edit->deleteLater();
}

void CEditListCtrl::mousePressEvent(QMouseEvent* event) {
    // The list never selects by a click; the release edits.
    event->accept();
}

void CEditListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base class is not called; the release that follows edits as after a single click.
    event->accept();
}

void CEditListCtrl::mouseReleaseEvent(QMouseEvent* event) {
    // The previous edit is committed first, even when the click hits a read-only cell or no cell.
    EndEdit();
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid()) {
        const auto column = static_cast<std::size_t>(index.column());
        // A nonzero entry blocks marks as well as text; a column beyond the list is editable.
        if (column >= m_pReadOnly.size() || m_pReadOnly[column] == 0) {
            BeginEdit(index.row(), index.column());
        }
        event->accept();
        return;
    }
    QTableWidget::mouseReleaseEvent(event);
}

void CEditListCtrl::scrollContentsBy(int dx, int dy) {
    // Commits before the cells move, as the editor is placed for the old scroll position.
    EndEdit();
    QTableWidget::scrollContentsBy(dx, dy);
}
