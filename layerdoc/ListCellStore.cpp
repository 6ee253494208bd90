/*
 * Holds the cells of a report list in memory and sorts them by what their texts look like. Rows
 * carry no stored type: a sort passes pairs of texts to the comparison, which classifies both and
 * then compares them as numbers, dates or locale text. The store's rows all have the width set by
 * the column count, so that count is fixed before the first row is added. The column text parser
 * and the width block functions stand apart from the store and share no state with it.
 */
#include "layerdoc/ListCellStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/CLocale.h"

namespace orv {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The decimal number at the start of a text (digits and one point); 0 when none.
double LeadingNumber(std::string_view text) {
    // Collecting stops at a second point, so "1.2.3" is compared as 1.2.
    std::string number;
    bool point = false;
    for (char c : text) {
        if (IsDigit(c)) {
            number += c;
        } else if (c == '.' && !point) {
            point = true;
            number += c;
        } else {
            break;
        }
    }
    const std::optional<double> v = ParseDouble(number);
    return v.value_or(0.0);
}

// Expects digits only; the date comparison calls it after KindOfCell has checked every digit
// position.
int Decimal(std::string_view text, std::size_t from, std::size_t count) {
    int v = 0;
    for (std::size_t i = from; i < from + count && i < text.size(); ++i) {
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

int Sign(int v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

}  // namespace

// Walks the text pair by pair, with p at the start of the next name. "Name,80;Qty,0" gives Name
// with 80, then Qty with 0.
std::vector<ListColumn> ParseColumnList(std::string_view text) {
    std::vector<ListColumn> columns;
    std::size_t p = 0;
    while (p <= text.size()) {
        const std::size_t comma = text.find(',', p);
        if (comma == std::string_view::npos) {
            break;
        }
        std::size_t end = text.find(';', comma + 1);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view width = text.substr(comma + 1, end - comma - 1);
        ListColumn c;
        c.name = std::string(text.substr(p, comma - p));
        // atoi needs a terminated string, which a view does not promise, hence the copy. A width
        // that does not start with a number becomes 0, a hidden column.
        c.width = std::atoi(std::string(width).c_str());
        columns.push_back(std::move(c));
        // Without a closing ";" this puts p past the end of the text, which ends the loop.
        p = end + 1;
    }
    return columns;
}

CellKind KindOfCell(std::string_view text) {
    // all_of is true for an empty range, which is what makes the empty text a number.
    if (std::all_of(text.begin(), text.end(), [](char c) { return IsDigit(c) || c == '.'; })) {
        return CellKind::Number;
    }
    // The length is tested first so that the fixed positions can be read. Only the shape counts:
    // 99/99/2020 is a date too.
    if (text.size() == 10 && text[2] == '/' && text[5] == '/') {
        bool digits = true;
        for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u, 8u, 9u}) {
            digits = digits && IsDigit(text[i]);
        }
        if (digits) {
            return CellKind::Date;
        }
    }
    return CellKind::Text;
}

int CompareCells(std::string_view a, std::string_view b) {
    const CellKind ka = KindOfCell(a);
    const CellKind kb = KindOfCell(b);
    // The enum's values are the sort order here, so reordering CellKind would reorder mixed
    // columns.
    if (ka != kb) {
        return ka < kb ? -1 : 1;
    }
    switch (ka) {
        case CellKind::Number: {
            const double x = LeadingNumber(a);
            const double y = LeadingNumber(b);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        case CellKind::Date: {
            // Year, month and day are compared in that order, the first difference deciding.
            // 05/03/2021 against 17/02/2021: the years tie, the months give 3 - 2, so the result
            // is 1.
            for (const auto& [from, count] :
                 {std::pair<std::size_t, std::size_t>{6, 4}, {3, 2}, {0, 2}}) {
                const int d = Decimal(a, from, count) - Decimal(b, from, count);
                if (d != 0) {
                    return Sign(d);
                }
            }
            return 0;
        }
        case CellKind::Text:
            break;
    }
    // The user's locale orders the texts, upper and lower case apart.
    return Sign(std::strcoll(std::string(a).c_str(), std::string(b).c_str()));
}

// Widths 80 and 0 give 12 bytes: the count 2 at offset 0, 80 at offset 4 and 0 at offset 8.
std::vector<BYTE> EncodeColumnState(std::span<const int> widths) {
    std::vector<BYTE> block(4 + 4 * widths.size());
    const auto count = static_cast<std::int32_t>(widths.size());
    std::memcpy(block.data(), &count, 4);
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const std::int32_t w = widths[i];
        std::memcpy(block.data() + 4 + 4 * i, &w, 4);
    }
    return block;
}

std::optional<std::vector<int>> DecodeColumnState(std::span<const BYTE> block, int columns) {
    if (block.size() < 4 || columns < 0) {
        return std::nullopt;
    }
    std::int32_t count = 0;
    std::memcpy(&count, block.data(), 4);
    // Comparing with columns, already known not to be negative, also rejects a negative count
    // before it is cast to a size. Bytes after the last width are ignored.
    if (count != columns || block.size() < 4 + 4 * static_cast<std::size_t>(count)) {
        return std::nullopt;
    }
    std::vector<int> widths(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < widths.size(); ++i) {
        std::int32_t w = 0;
        std::memcpy(&w, block.data() + 4 + 4 * i, 4);
        widths[i] = w;
    }
    return widths;
}

bool CListCellStore::SetColumnCount(int count) {
    // Existing rows were sized for the old count, and the accessors check a column against
    // m_columns alone, so a change now could index past a row's end.
    if (!m_rows.empty() || count < 0) {
        return false;
    }
    m_columns = count;
    return true;
}

int CListCellStore::AddRow(std::vector<std::string> texts) {
    // Missing texts become empty and surplus ones are dropped, which keeps the three vectors of a
    // row equally long.
    texts.resize(static_cast<std::size_t>(m_columns));
    Row row;
    row.texts = std::move(texts);
    row.textColours.assign(static_cast<std::size_t>(m_columns), kDefaultCellColour);
    row.backColours.assign(static_cast<std::size_t>(m_columns), kDefaultCellColour);
    m_rows.push_back(std::move(row));
    return RowCount() - 1;
}

// Later rows move up by one, so indices held for them go stale; an index outside the store does
// nothing.
void CListCellStore::DeleteRow(int row) {
    if (row >= 0 && row < RowCount()) {
        m_rows.erase(m_rows.begin() + row);
    }
}

bool CListCellStore::SetCellText(int row, int column, std::string text) {
    if (row < 0 || row >= RowCount() || column < 0 || column >= m_columns) {
        return false;
    }
    m_rows[static_cast<std::size_t>(row)].texts[static_cast<std::size_t>(column)] = std::move(text);
    return true;
}

bool CListCellStore::SetCellColors(int row, int column, COLORREF text, COLORREF back) {
    if (row < 0 || row >= RowCount() || column < 0 || column >= m_columns) {
        return false;
    }
    Row& r = m_rows[static_cast<std::size_t>(row)];
    r.textColours[static_cast<std::size_t>(column)] = text;
    r.backColours[static_cast<std::size_t>(column)] = back;
    return true;
}

const std::string& CListCellStore::Text(int row, int column) const {
    // Static, so that the returned reference stays valid after the call.
    static const std::string kEmpty;
    if (row < 0 || row >= RowCount() || column < 0 || column >= m_columns) {
        return kEmpty;
    }
    return m_rows[static_cast<std::size_t>(row)].texts[static_cast<std::size_t>(column)];
}

COLORREF CListCellStore::TextColour(int row, int column) const {
    if (row < 0 || row >= RowCount() || column < 0 || column >= m_columns) {
        return kDefaultCellColour;
    }
    return m_rows[static_cast<std::size_t>(row)].textColours[static_cast<std::size_t>(column)];
}

COLORREF CListCellStore::BackColour(int row, int column) const {
    if (row < 0 || row >= RowCount() || column < 0 || column >= m_columns) {
        return kDefaultCellColour;
    }
    return m_rows[static_cast<std::size_t>(row)].backColours[static_cast<std::size_t>(column)];
}

bool CListCellStore::Sort(int column, bool ascending) {
    if (column < 0 || column >= m_columns) {
        return false;
    }
    const auto c = static_cast<std::size_t>(column);
    // Whole rows move, so colours stay with their texts, while row indices change. Both directions
    // use a strict test, so equal rows keep their present order even when descending.
    std::stable_sort(m_rows.begin(), m_rows.end(), [c, ascending](const Row& x, const Row& y) {
        const int r = CompareCells(x.texts[c], y.texts[c]);
        return ascending ? r < 0 : r > 0;
    });
    return true;
}

}  // namespace orv
