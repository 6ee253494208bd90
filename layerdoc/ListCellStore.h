#pragma once
// The editable report list's data without a window: the column text it is
// set up from, one row per item with a copy of every cell text and a text
// and background colour per cell, the comparison its header sort uses, and
// the byte block of column widths it keeps in the profile. CListCtrlEx
// (widgets/ListCtrlEx) shows and edits it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinTypes.h"

namespace orv {

struct ListColumn {
    std::string name;  // taken as written, blanks included
    int width = 0;     // pixels; 0 hides the column
};

// "name,width;name,width;..." (the last ";" optional; text after the last
// pair that holds no "," is ignored).
std::vector<ListColumn> ParseColumnList(std::string_view text);

// How a cell text sorts: numbers (digits and "." only, the empty text too),
// dates DD/MM/YYYY, then any other text.
enum class CellKind { Number = 0, Date = 1, Text = 2 };
CellKind KindOfCell(std::string_view text);
// -1, 0 or 1 for ascending order. Texts of different kinds sort by kind.
int CompareCells(std::string_view a, std::string_view b);

// The column widths as the profile keeps them: a 32-bit count, then one
// 32-bit width per column, little-endian.
std::vector<BYTE> EncodeColumnState(std::span<const int> widths);
// The widths when the block is whole and holds exactly columns widths.
std::optional<std::vector<int>> DecodeColumnState(std::span<const BYTE> block, int columns);

// The default colour of a cell: the list's own.
constexpr COLORREF kDefaultCellColour = 0xFFFFFFFFu;

class CListCellStore {
public:
    struct Row {
        std::vector<std::string> texts;
        std::vector<COLORREF> textColours;
        std::vector<COLORREF> backColours;
    };

    // Columns may change only while the store holds no rows.
    bool SetColumnCount(int count);
    int ColumnCount() const { return m_columns; }
    int RowCount() const { return static_cast<int>(m_rows.size()); }

    // Exactly one text per column; the new row's index.
    int AddRow(std::vector<std::string> texts);
    void DeleteRow(int row);
    void DeleteAllRows() { m_rows.clear(); }
    // False for a row or column outside the store.
    bool SetCellText(int row, int column, std::string text);
    // kDefaultCellColour (-1) for either colour means the list's default.
    bool SetCellColors(int row, int column, COLORREF text, COLORREF back);
    // "" outside the store (row -1 included).
    const std::string& Text(int row, int column) const;
    COLORREF TextColour(int row, int column) const;
    COLORREF BackColour(int row, int column) const;

    // Stable sort of the rows by one column; false for a column outside.
    bool Sort(int column, bool ascending);

private:
    int m_columns = 0;
    std::vector<Row> m_rows;
};

}  // namespace orv
