#pragma once
// The mapped-colour records a print-layout block carries: a source colour
// printed with a fixed ink recipe instead of going through the colour engine.
// Plain records; their lists belong to whoever holds them.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/WinTypes.h"

// One ink of a recipe: a name of at most 19 characters and its amount.
struct MappedInk {
    std::array<char, 20> m_szName{};  // zero-terminated
    std::int32_t m_nValue = 0;
};

// A source colour (four bytes), its CMYK colour (four bytes), its ink recipe
// and the tolerance within which other source colours count as this one.
struct MappedColor {
    std::array<BYTE, 4> m_source{};
    std::array<BYTE, 4> m_cmyk{};
    std::vector<MappedInk> m_inks;
    std::int32_t m_nTolerance = 0;
};

using MappedColorList = std::vector<MappedColor>;
