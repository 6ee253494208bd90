#pragma once
// CListCtrlEx: the editable report list most dialogs use. A table view over
// its own cell store (layerdoc/ListCellStore): every cell's text and its
// text and background colour, columns set up from one text
// ("name,width;name,width"), a header click sorts (numbers, dates, texts)
// and marks the column with an arrow, a double-click edits a cell in place,
// and the column widths can be kept in the profile section "ListCtrls".
//
// For owners:
//   SetColumns("ID,0;Name,120") -> 1, or 0 when a column cannot be made;
//   AddRow({...}) one text per column -> the row's index;
//   SetCellText, SetCellColors (kDefaultCellColour: the list's own), CellText
//   (row -1 gives "");
//   EnableEdit(true): a double-click on a cell of column 1 or later opens a
//   line edit over it; Enter commits (an empty text stores "0") and
//   cellCommitted(row, column) follows; Esc and a click elsewhere discard;
//   EnableSort, Sort(column, ascending), Resort; SetMultiSelection;
//   SetControlId then LoadState / SaveState for the widths.
//
// CColumnStrip and CRowStrip are the Tile dialog's column-width and
// row-height lists: a click on a row hands "Column 3:" and the row's number
// to the dialog through ITileStripTarget.

#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <initializer_list>
#include <string>
#include <vector>

#include "layerdoc/ListCellStore.h"

class CListCtrlEx;

// The header: paints the sort arrow on the marked column.
class CListHeaderCtrl : public QHeaderView {
    Q_OBJECT
public:
    explicit CListHeaderCtrl(QWidget* parent = nullptr);
    // ascending: 1 up, 0 down.
    void MarkColumn(int column, int ascending);
    int MarkedColumn() const { return m_column; }
    int MarkedDirection() const { return m_direction; }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    int m_column = -1;
    int m_direction = 1;
};

// The in-place edit: Enter commits, Esc and a loss of focus discard.
class CListEditCell : public QLineEdit {
    Q_OBJECT
public:
    explicit CListEditCell(QWidget* parent);
    int m_bCommit = 0;

signals:
    void finished(int commit);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool m_done = false;
};

class CListCtrlEx : public QTableView {
    Q_OBJECT
public:
    explicit CListCtrlEx(QWidget* parent = nullptr);
    ~CListCtrlEx() override;

    int SetColumns(const std::string& columns);
    int SetColumns(int stringId);
    // Inserts a column (alignment Qt::AlignLeft, AlignHCenter or AlignRight)
    // while the list holds no rows: before the column at the index, which
    // moves right with those after it, or, at or past the end, as column
    // index (the count grows to index + 1).
    int InsertColumn(int index, const std::string& heading, Qt::Alignment alignment, int width);
    int ColumnCount() const { return m_store.ColumnCount(); }

    int AddRow(const std::vector<std::string>& texts);
    int AddRow(std::initializer_list<std::string> texts) {
        return AddRow(std::vector<std::string>(texts));
    }
    void DeleteRow(int row);
    void DeleteAllRows();
    int RowCount() const { return m_store.RowCount(); }
    int SetCellText(int row, int column, const std::string& text);
    void SetCellColors(int row, int column, COLORREF text, COLORREF back);
    std::string CellText(int row, int column) const { return m_store.Text(row, column); }
    // The cell's rectangle in the viewport; false outside the list.
    bool GetCellRect(int row, int column, QRect& rect) const;

    void EnableSort(bool on) { m_bSortEnabled = on; }
    bool SetSortColumn(int column);
    int Sort(int column, int ascending);
    void Resort();
    int SortColumn() const { return m_nSortColumn; }
    int SortAscending() const { return m_nSortAscending; }

    void EnableEdit(bool on) { m_bEditEnabled = on; }
    // Starts the in-place edit of a cell (as a double-click does); false
    // when editing is off, the cell is outside or in column 0.
    bool BeginEdit(int row, int column);
    void EndEdit(int commit);
    CListEditCell* EditCell() const { return m_edit; }
    bool Editing() const { return m_edit != nullptr; }

    void SetRowHeight(int pixels);
    void SetMultiSelection(bool on);
    // The selected row (the first of several), -1 when none.
    int SelectedRow() const;

    void SetControlId(int id) { m_nControlId = id; }
    void LoadState();
    // The same for a list known by its control id.
    void LoadState(int controlId) {
        SetControlId(controlId);
        LoadState();
    }
    void SaveState() const;

    CListHeaderCtrl* Header() const { return m_header; }
    const orv::CListCellStore& Store() const { return m_store; }
    int m_bModified = 0;

signals:
    // An in-place edit was committed (message 1001).
    void cellCommitted(int row, int column);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    class Model;
    void OnHeaderClicked(int column);

    orv::CListCellStore m_store;
    std::vector<std::string> m_headings;
    std::vector<Qt::Alignment> m_alignments;
    Model* m_model;
    CListHeaderCtrl* m_header;
    CListEditCell* m_edit = nullptr;
    int m_nEditRow = -1;
    int m_nEditColumn = -1;
    bool m_bEditEnabled = false;
    bool m_bSortEnabled = true;
    int m_nSortColumn = -1;
    int m_nSortAscending = 1;
    int m_nControlId = 0;
};

// What the two label strips write into: the Tile dialog of the print layout.
class ITileStripTarget {
public:
    virtual ~ITileStripTarget() = default;
    // A strip's row was chosen: its label ("Column 3:") and the number its
    // row shows; columns: the column strip, else the row strip. The dialog
    // refreshes its controls.
    virtual void SetStripSelection(bool columns, const std::string& label, int value) = 0;
    // The focus goes to the strip's edit (1564 or 1567) with its text selected.
    virtual void FocusStripEdit(bool columns) = 0;
};

// The owner-drawn strip of rows "n     size" (the text of column 1).
class CLabelStrip : public QWidget {
    Q_OBJECT
public:
    CLabelStrip(bool columns, QWidget* parent = nullptr);
    void SetTarget(ITileStripTarget* target) { m_target = target; }
    orv::CListCellStore& Store() { return m_store; }
    int SelectedRow() const { return m_selected; }
    static constexpr int kRowHeight = 16;
    int RowAt(QPoint point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool m_columns;
    ITileStripTarget* m_target = nullptr;
    orv::CListCellStore m_store;
    int m_selected = -1;
};

class CColumnStrip : public CLabelStrip {
    Q_OBJECT
public:
    explicit CColumnStrip(QWidget* parent = nullptr) : CLabelStrip(true, parent) {}
};

class CRowStrip : public CLabelStrip {
    Q_OBJECT
public:
    explicit CRowStrip(QWidget* parent = nullptr) : CLabelStrip(false, parent) {}
};
