#pragma once
// Widens a row of a block's source values to its output columns, each
// column taking the value its column map names. Where the map enlarges,
// eight neighbouring columns take at most eight neighbouring values: the
// eight are one load and one byte shuffle instead of eight indexed loads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class CColumnExpansion {
public:
    // How many values past the last one a row's map names Expand may read
    // (and not use): the row's buffer must hold them.
    static constexpr std::size_t kReadPast = 8;

    CColumnExpansion() = default;
    // columns[c]: the source value of output column c. Any map works;
    // only an enlarging one is taken in groups.
    explicit CColumnExpansion(std::vector<std::int32_t> columns);

    std::size_t Columns() const { return m_columns.size(); }
    // The column map itself.
    std::span<const std::int32_t> Map() const { return m_columns; }
    // row[c] = values[columns[c]] for every column c.
    void Expand(const std::uint16_t* values, std::uint16_t* row) const;
    // Whether Expand takes whole groups of eight columns at a time here.
    bool InGroups() const;

private:
    std::vector<std::int32_t> m_columns;
    // Per whole group of eight columns: its first column's value, and the
    // bytes of the shuffle that spreads the group's eight values. Empty when
    // some group takes values more than eight apart (a reduction).
    std::vector<std::int32_t> m_groupFirst;
    std::vector<std::array<std::uint8_t, 16>> m_groupBytes;
};
